// The planet spark and thunder bomb, glaciation and ice crystals, ice rows,
// stones and the special fire, heals, crosses, the combo and the aria: the
// moments their timelines act, their caps (one long step makes what many
// short ones make), what their rows hand back, the repeats and durations
// read from a request, and what ClearEffects leaves of a special fire.
#include <tuple>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/blocks/fades_lights.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/engine/lightning.h"
#include "effects/spells/combo_aria.h"
#include "effects/spells/fire_shots.h"
#include "effects/spells/heal.h"
#include "effects/spells/ice_crystals.h"
#include "effects/spells/ice_pillars.h"
#include "effects/spells/planet_spark.h"
#include "effects/spells/stones_fire.h"
#include "effects/spells/thunder_beam.h"
#include "olib/effect_services.h"

namespace {

using effects_test::made_t;
using namespace efEffect;

// The three components differ, so a recipe that mixes up its axes gives a wrong position.
constexpr float at[3] = {1, 2, 3};

// Tests drive one effect with run_to, which takes an absolute time and returns false once the
// effect has ended, or the whole table with step. They then read the log of made sprites and
// models, the registered effects and the recorded cues. RunClearEffects resets the effects between
// passes; tests that count cues in a loop empty that list themselves.
class IceHealTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"circle_02", "circle_10", "circle_17", "effect06", "ball_02", "ball_05", "thunder_04",
                        "ice_00", "shine_00", "ring00", "explo_16", "stone_01", "beam_00", "beam_02"});
    }
    static std::size_t count(std::string_view picture) { return count_sprites(made_log(), picture); }
    // A and B default to 0, which some rows replace with a value of their own, such as a radius of
    // 1 or a duration of 1.2 s.
    static EffectRequest request(std::int32_t id, float a = 0, float b = 0) {
        EffectRequest r;
        r.id = id;
        for (int i = 0; i < 3; ++i) r.position[i] = at[i];
        r.param_a = a;
        r.param_b = b;
        return r;
    }
    std::size_t cue_count(std::string_view name) const {
        return std::size_t(std::count_if(cues.begin(), cues.end(), [&](const auto& c) { return c.name == name; }));
    }
};

// ---------------------------------------------------------------- combo

// One 0.25 s step and fifteen of 1/60 s make the same burst: the flash, a
// streak per 0.02 s, the cup rings of 0.1 and 0.2 s and all three wide
// rings, planes and ring models alike.
TEST_F(IceHealTest, OneLongStepOnANewComboMakesWhatShortStepsMake) {
    for (int steps : {1, 15}) {
        RunClearEffects();
        auto* combo = new CCombo(1, at, 0x64C85050u, 0x78C83232u, 1, 5);
        // Multiplying before dividing makes the last time exactly 0.25 in both passes, so they end
        // on the same clock.
        for (int i = 1; i <= steps; ++i) ASSERT_TRUE(run_to(*combo, 0.25 * i / steps));
        const std::vector<made_t> log = made_log();
        EXPECT_EQ(count_sprites(log, "circle_02"), 1u) << steps;
        // 0.25 / 0.02 is 12.5, so twelve whole intervals have passed; the long step must catch up
        // on all of them.
        EXPECT_EQ(count_sprites(log, "effect06"), 12u) << steps;
        EXPECT_EQ(combo->cup_rings, 2) << steps;
        EXPECT_EQ(combo->wide_rings, 3) << steps;
        // Two cup rings and three wide rings each make one plane and one model, five of either
        // kind.
        EXPECT_EQ(count_sprites(log, "circle_18"), 5u) << steps;
        EXPECT_EQ(count_models(log), 5u) << steps;
    }
}

// Steps of 1/64 s keep the frame times exact.
TEST_F(IceHealTest, AComboEndsWithItsFourthCupRingAndRingsTakeTheirColoursAlpha) {
    auto* combo = new CCombo(1, at, 0x64C85050u, 0x78C83232u, 0, 2);
    std::vector<int> cup_frames, wide_frames;
    int frame = 0;
    bool alive = true;
    // The frame limit keeps a combo that fails to end from looping forever.
    while (alive && frame < 60) {
        ++frame;
        // The counts are taken before the step, so a change afterwards pins the ring to this
        // frame.
        const int cups = combo->cup_rings, wides = combo->wide_rings;
        alive = run_to(*combo, frame / 64.0);
        if (combo->cup_rings != cups) cup_frames.push_back(frame);
        if (combo->wide_rings != wides) wide_frames.push_back(frame);
    }
    // Cup rings come every 0.1 s, which is 6.4 frames: 6.4, 12.8, 19.2 and 25.6 round up to these
    // frames. The wide rings' frames fit multiples of 0.07 s, at 4.48, 8.96 and 13.44.
    EXPECT_EQ(cup_frames, (std::vector<int>{7, 13, 20, 26}));
    EXPECT_EQ(wide_frames, (std::vector<int>{5, 9, 14}));
    EXPECT_FALSE(alive);
    EXPECT_EQ(frame, 26) << "ends in the frame that passes 0.4 s";
    EXPECT_TRUE(cues.empty()) << "no cue with the flag off";
    std::size_t cup_models = 0;
    for (const made_t& m : made_log()) {
        EXPECT_EQ(m.kind, 2) << m.texture;
        if (m.model && m.color >> 24 == 80) ++cup_models;
        // Alpha 0x64 picks out the cup planes, since the wide rings' colour has alpha 0x78.
        if (!m.model && m.texture == "circle_18" && m.color >> 24 == 0x64) EXPECT_EQ(m.color, 0x64C85050u);
    }
    EXPECT_EQ(cup_models, 4u) << "0.8 of the alpha 100";
    // run_to reports the end without deleting the effect, so the combo could still be read above
    // and is freed here.
    delete combo;
}

// The rows build in update group 2 and leave the group at 0.
TEST_F(IceHealTest, ComboRowsBuildInGroupTwoAndLeaveItAtZero) {
    for (std::int32_t id : {178, 179, 331, 654}) {
        RunClearEffects();
        // The group starts at 1 so that a row which merely leaves it alone fails the check for 0.
        EffectSpawnGroup2 = 1;
        CEffect* returned = SpawnEffectById(request(id, 3));
        EXPECT_EQ(EffectSpawnGroup2, 0) << id;
        const auto combos = registered<CCombo>();
        ASSERT_EQ(combos.size(), 1u) << id;
        // An effect takes its mask from the group at the moment it is made: 2 while the group is
        // set, 1 otherwise.
        EXPECT_EQ(combos[0]->update_mask, 2) << id;
        if (id == 654) {
            auto* enchant = dynamic_cast<CEffectEnchant*>(returned);
            ASSERT_NE(enchant, nullptr);
            EXPECT_EQ(enchant->update_mask, 1) << "made after the group went back to 0";
            // Alpha 0x64 is half of 0xC8.
            EXPECT_EQ(enchant->color, 0x6432C832u) << "the fallback colour, alpha halved";
            delete enchant;
        } else {
            EXPECT_EQ(returned, nullptr);
            EXPECT_EQ(cue_count("ef109"), std::size_t(1)) << id;
        }
        cues.clear();
    }
    EffectSpawnGroup2 = 0;
}

// ----------------------------------------------------------------- aria

TEST_F(IceHealTest, AnAriaPulsesOnlyBetweenItsEdgesAndSitsBelowItsPoint) {
    struct case_t {
        double duration;
        std::vector<int> pulse_frames;
    };
    // Pulses fall at 0.4 and 0.6 s, which are 25.6 and 38.4 frames rounded up. None comes at 0.2
    // s, too near the start, nor at 0.8 s, the end. The 0.5 s aria has no pulse at all, although
    // 0.4 s lies within its life.
    for (const case_t& c : {case_t{0.8, {26, 39}}, case_t{0.5, {}}}) {
        RunClearEffects();
        CAria* aria = SpawnAria(at, 2, 10, c.duration);
        // SpawnAria lowers the point by 1 along the third axis, from 3 to 2; SetPosition, checked
        // at the end of the loop, does not.
        EXPECT_FLOAT_EQ(aria->position[2], at[2] - 1);
        EXPECT_FLOAT_EQ(aria->size, 7.5f);
        std::vector<int> frames;
        int frame = 0;
        bool alive = true;
        while (alive && frame < 120) {
            const std::size_t before = count("circle_17");
            alive = run_to(*aria, ++frame / 64.0);
            if (count("circle_17") != before) frames.push_back(frame);
        }
        EXPECT_EQ(frames, c.pulse_frames) << c.duration;
        // 0.8 s is 51.2 frames and ends in frame 52. 0.5 s is exactly 32 frames and ends in frame
        // 32, so reaching the duration is enough.
        EXPECT_EQ(frame, int(std::ceil(c.duration * 64))) << "ends at its duration";
        aria->SetPosition(at);
        EXPECT_FLOAT_EQ(aria->position[2], at[2]) << "the setter takes the point as it is";
        delete aria;
    }
}

TEST_F(IceHealTest, AnAriasAlphaLevelAndColoursReachItsSparks) {
    // The colours' own alpha bytes, 0x00, 0x11 and 0x22, must not reach the sparks, whose alpha
    // lies between 160 and 254.
    auto* aria = new CAria(4, at, 0x00C86432u, 0x11C85032u, 0x22C83232u, 5);
    ASSERT_TRUE(run_to(*aria, 0.1));
    std::vector<CBillboard*> sparks = made(5);
    // 0.1 s holds three intervals of 0.03 s, and each makes one spark of each colour in turn.
    ASSERT_EQ(sparks.size(), 9u) << "three sparks per 0.03 s";
    for (std::size_t i = 0; i < sparks.size(); ++i) {
        const std::uint32_t rgb = sparks[i]->base.color & 0xFFFFFFu;
        const std::uint32_t expected[3] = {0xC86432u, 0xC85032u, 0xC83232u};
        EXPECT_EQ(rgb, expected[i % 3]);
        EXPECT_GE(sparks[i]->base.color >> 24, 160u);
        EXPECT_LE(sparks[i]->base.color >> 24, 254u);
    }
    aria->SetVisible(0);
    // Hiding the aria only changes the alpha of its sparks; it stays active, and SetActive is what
    // stops the pulses.
    EXPECT_FALSE(aria->active == 0);
    aria->SetActive(false, 0);
    // This runs past 0.4 and 0.6 s, the times at which the active aria of the test above pulses.
    ASSERT_TRUE(run_to(*aria, 0.7));
    sparks = made(5);
    // The first nine sparks were made before the aria was hidden and keep their alpha, so the
    // check starts after them.
    for (std::size_t i = 9; i < sparks.size(); ++i) EXPECT_EQ(sparks[i]->base.color >> 24, 0u);
    EXPECT_EQ(count("circle_17"), 0u) << "no pulse while inactive";
    delete aria;
}

// A duration from the request that is not a number or negative ends the
// aria at its first update; the rows hand the aria back. Id 645 reads its
// seconds from A; 129 and 332 their variant from A and their seconds from
// B, 1.2 s when B is 0.
TEST_F(IceHealTest, AriaRowsReturnTheAriaAndABadDurationEndsIt) {
    for (std::int32_t id : {129, 332, 645}) {
        for (float seconds : {std::numeric_limits<float>::quiet_NaN(), -2.0f, 0.8f}) {
            CEffect* aria = SpawnEffectById(id == 645 ? request(id, seconds) : request(id, 3.7f, seconds));
            ASSERT_NE(dynamic_cast<CAria*>(aria), nullptr) << id;
            // A comparison with NaN is false, so this one expression expects an end for NaN and -2
            // and survival for 0.8.
            EXPECT_EQ(run_to(*aria, 1 / 60.0), seconds > 0) << id << " " << seconds;
            delete aria;
        }
    }
    // The two times bracket the expected end: 1.2 s for B = 0, and 2.5 s for B = 2.5.
    for (auto [b, alive_at, ended_by] : {std::tuple{0.0f, 1.15, 1.25}, std::tuple{2.5f, 2.45, 2.55}}) {
        CEffect* aria = SpawnEffectById(request(129, 3.7f, b));
        ASSERT_NE(aria, nullptr);
        EXPECT_TRUE(run_to(*aria, alive_at)) << b;
        EXPECT_FALSE(run_to(*aria, ended_by)) << b;
        delete aria;
    }
}

// --------------------------------------------------------- planet spark

TEST_F(IceHealTest, ThePlanetSparkBeamsFourTimesBurstsAt1_4AndEndsAt3_2) {
    // The constructor already fires the first beam, so the loop sees only the remaining three of
    // four.
    CPlanetThunderSpark spark(at, 0);
    EXPECT_EQ(registered<CThunderBeam>().size(), 1u);
    std::vector<int> beam_frames;
    int frame = 0, burst = 0;
    bool alive = true;
    while (alive && frame < 400) {
        ++frame;
        // Both counts go into one number, the beam count weighted by 1000, so that a change in
        // either marks the frame.
        const std::size_t beams = registered<CThunderBeam>().size() + spark.beam_count * 1000;
        alive = run_to(spark, frame / 64.0);
        if (registered<CThunderBeam>().size() + spark.beam_count * 1000 != beams) beam_frames.push_back(frame);
        if (!burst && !registered<CThunderBomb>().empty()) burst = frame;
    }
    // Beams at 0.2, 0.4 and 0.6 s are 12.8, 25.6 and 38.4 frames, rounded up. In the same way the
    // burst at 1.4 s (89.6) falls in frame 90 and the end at 3.2 s (204.8) in frame 205.
    EXPECT_EQ(beam_frames, (std::vector<int>{13, 26, 39}));
    EXPECT_EQ(spark.beam_count, 4u);
    EXPECT_EQ(burst, 90);
    EXPECT_EQ(frame, 205);
    EXPECT_EQ(cue_count("ef803"), 1u);
}

TEST_F(IceHealTest, OneStepFromBeforeTheBurstToPastTheEndDoesBoth) {
    CPlanetThunderSpark spark(at, 0);
    ASSERT_TRUE(run_to(spark, 1.3));
    EXPECT_EQ(spark.beam_count, 2u) << "one further beam at most in a frame, however many multiples it passed";
    EXPECT_TRUE(registered<CThunderBomb>().empty());
    // This step passes both the burst at 1.4 s and the end at 3.2 s. The burst must be handled
    // before the end is reported, or its bombs and explosions would be lost.
    EXPECT_FALSE(run_to(spark, 3.3));
    EXPECT_EQ(registered<CThunderBomb>().size(), 2u);
    EXPECT_EQ(registered<CExplode>().size(), 2u);
    // Beams are not caught up like a combo's streaks: the second long step also adds just one.
    EXPECT_EQ(spark.beam_count, 3u);
}

TEST_F(IceHealTest, AThunderBombStepOf0_05MakesArcsBoltsAndTenSparksTwoBright) {
    auto* bomb = new CThunderBomb(at, 2);
    // The runs are counted from here, so that any already registered are left out of the arcs and
    // bolts of this step.
    const std::size_t runs_before = registered<CLightningRun>().size();
    ASSERT_TRUE(run_to(*bomb, 0.05));
    const std::size_t runs = registered<CLightningRun>().size() - runs_before;
    EXPECT_GE(runs, 2u);
    EXPECT_LE(runs, 3u + 5u);
    std::vector<std::uint32_t> colours;
    for (const made_t& m : made_log())
        if (m.texture == "ball_02") colours.push_back(m.color);
    ASSERT_EQ(colours.size(), 10u);
    // The log keeps the order of making, so the two bright sparks are the first two; the other
    // eight share the duller colour.
    EXPECT_EQ(colours[0], 0xC85032u);
    EXPECT_EQ(colours[1], 0xC85032u);
    EXPECT_EQ(std::count(colours.begin(), colours.end(), 0x969632u), 8);
    EXPECT_FALSE(run_to(*bomb, 0.71));
    delete bomb;
}

// ---------------------------------------------------------- glaciation

TEST_F(IceHealTest, GlaciationCrystalsStartUprightAndStopAtTwentyFive) {
    auto* g = new CGlaciation(2, at, 0, 1.3, 0);
    ASSERT_TRUE(run_to(*g, 0));
    ASSERT_TRUE(run_to(*g, 0.05));
    EXPECT_EQ(g->crystal_count, 5u);
    const auto models = registered<CEffectModel>();
    ASSERT_FALSE(models.empty());
    const CEffectModel* first = models.front();
    EXPECT_FLOAT_EQ(first->axis[1], 1);
    // The scale passed in is 2, and 24 * 2 = 48.
    EXPECT_FLOAT_EQ(first->scale_track.first[1], 48) << "24 times the scale";
    EXPECT_EQ(first->end_data, 34u);
    for (double t : {0.35, 0.65, 0.95}) ASSERT_TRUE(run_to(*g, t));
    EXPECT_EQ(g->crystal_count, 25u);
    const auto& d = GlaciationDirections();
    // Entries 19 to 24 have no vertical part, so the crystals that use them point sideways.
    for (std::size_t i = 19; i < 25; ++i) EXPECT_NEAR(d[i][1], 0, 1e-6) << "the last six lie flat";
    delete g;
}

TEST_F(IceHealTest, ASmallGlaciationsHeldSpriteGrowsAndALargeOnesIsFixed) {
    // The two scales lie on either side of the switch. Below it the held sprite starts at 0 and
    // grows to 12 times the scale, 12 * 0.9 = 10.8; at 1 it has size 100 at once and no size
    // track.
    CGlaciation small(0.9f, at, 0, 1.3, 0), large(1.0f, at, 0, 1.3, 0);
    EXPECT_FLOAT_EQ(small.held->size_track.first[0], 10.8f);
    EXPECT_FLOAT_EQ(small.held->base.size[0], 0);
    EXPECT_FLOAT_EQ(large.held->base.size[0], 100);
    EXPECT_EQ(large.held->size_track.interpolator, TrackNone);
}

// As the needles' shards, the crystal's keep its texture rectangle.
TEST_F(IceHealTest, CrystalShardsAreMappedThroughTheCrystalsRectangle) {
    const float up[3] = {0, 1, 0};
    CEffectModel* crystal = MakeIceCrystal({at, 1, up, 0.8, 4, 0});
    ASSERT_NE(crystal, nullptr);
    // The rectangle runs from (0.3, 0.5) to (2.3, 3.5), well away from the unit square, so shards
    // mapped from 0 to 1 would be noticed.
    const float rect[4] = {0.3f, 0.5f, 2.3f, 3.5f};
    std::copy_n(rect, 4, crystal->rect);
    // Shattering returns false and leaves the crystal itself alive, so the test deletes it at the
    // end.
    EXPECT_FALSE(IceCrystalShatter(crystal));
    // The limits start inside out, so the first shard's coordinates replace all four.
    float low_u = 1e9f, low_v = 1e9f, high_u = -1e9f, high_v = -1e9f;
    std::size_t shards = 0;
    for (CBillboard* s : made(5))
        if (auto* shard = dynamic_cast<CTriangle*>(s)) {
            ++shards;
            for (const auto& uv : shard->uv_offsets) {
                low_u = std::min(low_u, uv[0]);
                low_v = std::min(low_v, uv[1]);
                high_u = std::max(high_u, uv[0]);
                high_v = std::max(high_v, uv[1]);
            }
        }
    ASSERT_GT(shards, 0u);
    // Taken together the shards must reach every edge of the rectangle and pass none of them.
    EXPECT_NEAR(low_u, 0.3f, 1e-5);
    EXPECT_NEAR(low_v, 0.5f, 1e-5);
    EXPECT_NEAR(high_u, 2.3f, 1e-5);
    EXPECT_NEAR(high_v, 3.5f, 1e-5);
    delete crystal;
}

TEST_F(IceHealTest, EasingCurvesOfTheIceAndTheCross) {
    struct case_t {
        ease_curve_t curve;
        double u;
        float expected;
    };
    // The first curve is a square root that reaches 1 at 0.15: 0.0375 / 0.15 = 0.25, whose root is
    // 0.5. The second is a square that reaches 1 at 0.5: (0.25 / 0.5) squared is 0.25. The third
    // rises like the first, holds 1 and is back at 0 at the end.
    for (const case_t& c : {case_t{EaseSqrtTo015, 0.0375, 0.5f}, case_t{EaseSqrtTo015, 0.5, 1},
                            case_t{EaseSquareTo05, 0.25, 0.25f}, case_t{EaseSquareTo05, 0.75, 1},
                            case_t{EaseRiseHoldFall, 0.0375, 0.5f}, case_t{EaseRiseHoldFall, 0.4, 1},
                            case_t{EaseRiseHoldFall, 0.8, 0.5f}, case_t{EaseRiseHoldFall, 1, 0}})
        EXPECT_NEAR(c.curve(c.u), c.expected, 1e-6) << c.u;
}

// ---------------------------------------------------------------- ice rows

TEST_F(IceHealTest, IceRowsLieFiveToThirtyUnitsAlongTheAxisWhateverTheScale) {
    for (float scale : {0.5f, 0.7f, 0.9f}) {
        RunClearEffects();
        cues.clear();
        CIce* ice = SpawnIce534(at, 0, scale);
        ASSERT_TRUE(run_to(*ice, 0));
        ASSERT_TRUE(run_to(*ice, 0.05));
        EXPECT_EQ(ice->row_count, 5u);
        ASSERT_TRUE(run_to(*ice, 0.1));
        EXPECT_EQ(ice->row_count, 6u);
        std::vector<float> along;
        // Only models with the centre's x lie on the axis; any others that belong to a row are
        // left out.
        for (const CEffectModel* m : registered<CEffectModel>())
            if (std::fabs(m->base.position[0] - at[0]) < 1e-4f) along.push_back(m->base.position[2] - at[2]);
        // The distances are small whole numbers, which float holds exactly, so the vectors can be
        // compared without a tolerance.
        EXPECT_EQ(along, (std::vector<float>{5, 10, 15, 20, 25, 30})) << scale;
        EXPECT_FALSE(run_to(*ice, 0.8));
        // The scale decides the cues: 0.5 plays neither, 0.7 plays only ef806 and 0.9 plays both.
        EXPECT_EQ(cue_count("ef806"), scale >= 0.6f ? 1u : 0u) << scale;
        EXPECT_EQ(cue_count("ef803"), scale >= 0.8f ? 1u : 0u) << scale;
        delete ice;
    }
}

TEST_F(IceHealTest, IceRecipesMakeTheirPillars) {
    (void)SpawnEffectById(request(487));
    EXPECT_EQ(registered<CEffectModel>().size(), 3u);
    EXPECT_EQ(cue_count("ef376"), 6u);
    RunClearEffects();
    SpawnIce336(at, 5, 6, 0);
    const auto five = registered<CEffectModel>();
    ASSERT_EQ(five.size(), 5u);
    // Equal offsets in x and z hold for the centre, where both are 0, and for the diagonals, but
    // not for a pillar placed straight along one axis.
    for (const CEffectModel* m : five)
        EXPECT_NEAR(std::fabs(m->base.position[0] - at[0]), std::fabs(m->base.position[2] - at[2]), 1e-5)
            << "the centre and the diagonals";
    RunClearEffects();
    SpawnIce650(at, 5, 6, 0);
    const auto spears = registered<CEffectModel>();
    ASSERT_EQ(spears.size(), 5u);
    // The first spear stands highest, 20 above the point; the four others lie 14 to 18 above it.
    EXPECT_FLOAT_EQ(spears[0]->base.position[1], at[1] + 20);
    for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_GE(spears[i]->base.position[1], at[1] + 14);
        EXPECT_LE(spears[i]->base.position[1], at[1] + 18);
    }
}

// ------------------------------------------------------ stones and fire

TEST_F(IceHealTest, ClearingASpecialFireLeavesNothingBehind) {
    auto* fire = new CSpecialFire(1, -0.47f, at);
    // About one second of steps gives the fire time to register children, while it is still well
    // within its 3.2 s.
    for (int i = 0; i <= 30; ++i) step(1 / 30.0);
    ASSERT_TRUE(in_table(fire));
    EXPECT_FALSE(registered<CSpFire>().empty());
    RunClearEffects();
    EXPECT_TRUE(table_empty());
    auto* second = new CSpecialFire(1, -0.47f, at);
    // Deleting the fire directly starts the field fade from its destructor. Clearing must not
    // leave that fade behind, which is why the table had to be empty above.
    delete second;
    EXPECT_EQ(registered<CFieldFade>().size(), 1u) << "its end starts the field fade";
}

TEST_F(IceHealTest, SpecialFireExplosionGroupsAlternateOnEvery0_05Boundary) {
    auto* fire = new CSpecialFire(1, -0.47f, at);
    int frame = 0;
    bool alive = true;
    std::vector<int> groups;
    // A step of 1/30 s is shorter than 0.05 s, so no step passes more than one boundary.
    while (alive && frame < 200) {
        const std::int32_t before = fire->burst_count;
        alive = run_to(*fire, ++frame / 30.0);
        if (fire->burst_count != before) groups.push_back(fire->burst_count - before);
    }
    // 24 groups at 0.05 s each fill 1.2 s of the fire's 3.2 s.
    EXPECT_EQ(fire->burst_count, 24);
    EXPECT_EQ(frame, 96) << "lives 3.2 s";
    EXPECT_EQ(cue_count("ef077b"), 1u);
    EXPECT_EQ(registered<CExplode>().size(), 12u) << "every other group is of the debris variant";
    delete fire;
}

TEST_F(IceHealTest, ExplosionSheetsWaitForTheirStartClockAndDebrisKeepsItsAlpha) {
    EXPECT_TRUE(SpawnExplosion667(at, 0, 0.7, 2, -0.12));
    const auto early = made(2);
    ASSERT_EQ(early.size(), 1u);
    EXPECT_DOUBLE_EQ(early[0]->time, -0.12);
    auto* sheet = dynamic_cast<CBBSprite*>(early[0]);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->anim.count, 16);
    SpawnDebrisSpray(u"stone_01", at, 1, 1, 1, 0xFFC86432u, 2, 40, 0, 0);
    // The spray was given alpha 255, and 178 is 0.7 of that rounded down, the lowest a piece may
    // have.
    for (CBillboard* s : made(2))
        if (picture_of(s) == "stone_01") EXPECT_GE(s->base.color >> 24, 178u);
}

// ------------------------------------------------------------------ heals

TEST_F(IceHealTest, AHealWithFourRepeatsMakesItsPairsOnTheBoundariesOfItsSecondPhase) {
    auto* heal = new CHeal(1, 1, at, 0xC8969632u, 4, 1);
    int frame = 0;
    while (heal->phase == 0 && frame < 60) ASSERT_TRUE(run_to(*heal, ++frame / 30.0));
    EXPECT_EQ(cue_count("ef108"), 1u);
    EXPECT_EQ(count("cross_00"), std::size_t(70 + 32)) << "35 pairs of the spiral and the fountain";
    std::vector<int> pair_frames;
    bool alive = true;
    // The frame count starts again because the second phase is timed from its own beginning.
    int k = 0;
    while (alive && k < 30) {
        const std::size_t before = count("cross_01");
        alive = run_to(*heal, ++k / 30.0);
        if (count("cross_01") != before) pair_frames.push_back(k);
    }
    // The boundaries lie every 0.05 s, or 1.5 frames: 1.5, 3, 4.5 and 6 round up to these frames.
    EXPECT_EQ(pair_frames, (std::vector<int>{2, 3, 5, 6}));
    EXPECT_EQ(k, 6) << "ends in the frame of the fourth";
    EXPECT_EQ(count("cross_01"), 8u);
    delete heal;
}

// Repeats come from A through the request count: not a number and below
// zero make none.
TEST_F(IceHealTest, HealRowsReadTheirRepeatsThroughTheRequestCount) {
    struct case_t {
        float a;
        std::int32_t repeats;
    };
    for (std::int32_t id : {348, 349})
        for (const case_t& c : {case_t{std::numeric_limits<float>::quiet_NaN(), 0}, case_t{-3, 0}, case_t{2.9f, 2}}) {
            auto* heal = dynamic_cast<CHeal*>(SpawnEffectById(request(id, c.a)));
            ASSERT_NE(heal, nullptr) << id;
            EXPECT_EQ(heal->repeats, c.repeats) << c.a;
            EXPECT_EQ(heal->cross_mode, 1);
            RunClearEffects();
        }
    EXPECT_EQ(SpawnEffectById(request(318)), nullptr);
    // The row returns nothing, so its heal has to be found among the registered effects.
    const auto balls = registered<CHeal>();
    ASSERT_EQ(balls.size(), 1u);
    EXPECT_FLOAT_EQ(balls[0]->radius, 1) << "B of 0 is taken as 1";
    // Two seconds of steps show that this variant plays no heal cue and makes no crosses.
    for (int i = 1; i <= 60; ++i) step(1 / 30.0);
    EXPECT_EQ(cue_count("ef108"), 0u);
    EXPECT_EQ(count("cross_00"), 0u);
}

TEST_F(IceHealTest, ASimpleHealMakesTwoPairsAndEndsAt0_4) {
    auto* heal = dynamic_cast<CSimpleHeal*>(SpawnEffectById(request(281)));
    ASSERT_NE(heal, nullptr);
    // The heal is not in the effect table, so clearing would not free it; whoever receives it must
    // delete it.
    EXPECT_FALSE(heal->flags & effect_registered);
    std::vector<int> frames;
    int frame = 0;
    bool alive = true;
    while (alive && frame < 30) {
        const std::size_t before = count("cross_01");
        alive = run_to(*heal, ++frame / 30.0);
        if (count("cross_01") != before) frames.push_back(frame);
    }
    // The pairs at 0.1 and 0.2 s fall on frames 3 and 6, and the end at 0.4 s on frame 12.
    EXPECT_EQ(frames, (std::vector<int>{3, 6}));
    EXPECT_EQ(frame, 12);
    delete heal;
}

TEST_F(IceHealTest, StreaksWithoutAColourWalkTheSevenColourCycle) {
    std::vector<std::uint32_t> rgb;
    // The colour part is 0, which asks for the next colour of the cycle, and the alpha 0x64 is
    // kept. Eight streaks are one more than the cycle has colours, so the wrap is covered too.
    for (int i = 0; i < 8; ++i)
        if (CPrimitive* streak = SpawnBall670(at, 0x64000000u, 1, 1)) rgb.push_back(streak->base.color);
    ASSERT_EQ(rgb.size(), 8u);
    const std::uint32_t cycle[7] = {0xC83232u, 0xC86432u, 0x969632u, 0x32C832u, 0x5FBEFFu, 0x3232C8u, 0x643296u};
    // Where the cycle stands when the test begins is not assumed; the first streak's colour tells.
    // A colour outside the cycle gives 7 and stops the test.
    const auto start = std::find(std::begin(cycle), std::end(cycle), rgb[0] & 0xFFFFFFu) - std::begin(cycle);
    ASSERT_LT(start, 7);
    for (std::size_t i = 0; i < rgb.size(); ++i) EXPECT_EQ(rgb[i], 0x64000000u | cycle[(start + i) % 7]) << i;
    CPrimitive* coloured = SpawnBall670(at, 0x64C86432u, 1, 1);
    ASSERT_NE(coloured, nullptr);
    EXPECT_EQ(coloured->base.color, 0x64C86432u);
}

TEST_F(IceHealTest, AHolyCrossFlashesItsFivePiecesAndTheRingComesLate) {
    (void)SpawnEffectById(request(558));
    const std::vector<made_t> log = made_log();
    EXPECT_EQ(count_sprites(log, "cross_01"), 1u);
    EXPECT_EQ(count_sprites(log, "shine_00"), 2u);
    for (const made_t& m : log) {
        if (m.texture == "circle_01") EXPECT_EQ(m.color, 0x42FF4646u);
        if (m.texture == "ring00") {
            EXPECT_EQ(m.color, 0x64FFFFFFu);
            EXPECT_DOUBLE_EQ(m.time, -0.05);
        }
        EXPECT_EQ(m.depth_test, 0);
    }
    // Comparing the whole list also proves that no second cue is played.
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef906"}));
}

// Every id of these units runs its own recipe now.
TEST_F(IceHealTest, TheUnitsIdsRunTheirRecipes) {
    for (std::int32_t id : {49,  98,  101, 105, 129, 146, 147, 177, 178, 179, 281, 318, 319, 331,
                            332, 336, 337, 338, 348, 349, 372, 382, 407, 408, 487, 514, 519, 525,
                            534, 535, 536, 558, 562, 563, 645, 649, 650, 651, 652, 654, 667, 669, 670}) {
        EXPECT_EQ(EffectRowName(id), nullptr) << id;
        CEffect* made = SpawnEffectById(request(id, 1, 1));
        // A registered effect is freed by the clearing that follows, so only an unregistered one
        // is deleted here; deleting both ways would free it twice.
        if (made && !(made->flags & effect_registered)) delete made;
        RunClearEffects();
        EXPECT_TRUE(table_empty()) << id;
    }
}

}  // namespace
