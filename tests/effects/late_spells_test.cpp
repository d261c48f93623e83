// The galaxy ball, energy ball, magma, magic circle, world end, cure column
// and pentagram: their colours by variant, the early tracks, the effects
// that never end handed back unregistered, and the world end's doubled
// clock, whatever the step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/skills/upper_storm.h"
#include "effects/blocks/fades_lights.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/engine/lightning.h"
#include "effects/skills/fire.h"
#include "effects/engine/maker_parts.h"
#include "effects/spells/big_spells.h"
#include "effects/spells/capture.h"
#include "effects/spells/fire_spiral.h"
#include "effects/spells/wind.h"
#include "graphics/field_map.h"
#include "effects/spells/galaxy_ball.h"
#include "effects/spells/stones_fire.h"
#include "effects/spells/trap.h"
#include "effects/spells/world_end.h"
#include "effects/status/cure_revival.h"
#include "olib/effect_services.h"

namespace {

using effects_test::made_t;
using namespace efEffect;

// The position request() gives each effect. Its three coordinates all differ, so a result that
// mixes up two axes does not match.
constexpr float spot[3] = {1, 2, 3};

// SetUp runs once per test, not once per row. A test that loops over rows therefore calls
// RunClearEffects itself, and clears cues too where it counts them, or one row's sprites and
// sounds would be counted in the next.
class LateSpellsTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"circle_02", "circle_17", "effect06", "ball_02", "ball_05", "thunder_04", "ring00",
                        "galaxy01", "magic_00", "magic_01", "magic_02", "s_ring0", "fuda", "smoke_00", "effect01", "hit1", "hit2", "wind_03"});
    }
    // Fields not set here keep the defaults of EffectRequest. Tests that need a scale or param_a
    // set it on the returned copy before they spawn.
    static EffectRequest request(std::int32_t id, std::int32_t variant = 0) {
        EffectRequest r;
        r.id = id;
        for (int i = 0; i < 3; ++i) r.position[i] = spot[i];
        r.variant = variant;
        return r;
    }
    // Keeps the order of the log and its duplicates, so the size is the number of sprites made
    // with that picture and index 0 is the first one made. Models are left out, and a picture
    // nobody used gives an empty list.
    static std::vector<std::uint32_t> colors_of(const std::vector<made_t>& log, std::string_view picture) {
        std::vector<std::uint32_t> out;
        for (const made_t& m : log)
            if (!m.model && m.texture == picture) out.push_back(m.color);
        return out;
    }
    // Counts exact name matches among the cues gathered since the list was last cleared. "ef075"
    // does not count "ef075b".
    std::size_t cue_count(std::string_view name) const {
        return std::size_t(std::count_if(cues.begin(), cues.end(), [&](const auto& c) { return c.name == name; }));
    }
};

// ---------------------------------------------------------------- early tracks

TEST_F(LateSpellsTest, EarlyTracksArriveAtTheirFractionAndHold) {
    const track_curve_t linear(EaseLinear);
    // With a duration of 2, the fraction 0.5 puts the arrival at 1 s. At 0.5 s the track is
    // halfway there: 0 to 10 gives 5 and 1 to 5 gives 3. From 1 s on the end values must hold.
    const float start[2] = {0, 1}, end[2] = {10, 5}, fraction[2] = {0.5f, 0};
    struct row_t {
        double t;
        float one, two[2];
    };
    for (const row_t& row : {row_t{0, 0, {0, 1}}, row_t{0.5, 5, {5, 3}}, row_t{1, 10, {10, 5}},
                             row_t{1.6, 10, {10, 5}}, row_t{2, 10, {10, 5}}}) {
        // No row expects -1, so a track that returns true without writing its output still fails.
        float one = -1, two[2] = {-1, -1};
        EXPECT_TRUE(TrackLerp1Early(&one, start, row.t, 2, linear, end, fraction));
        EXPECT_TRUE(TrackLerp2Early(two, start, row.t, 2, linear, end, fraction));
        EXPECT_FLOAT_EQ(one, row.one) << row.t;
        EXPECT_FLOAT_EQ(two[0], row.two[0]) << row.t;
        EXPECT_FLOAT_EQ(two[1], row.two[1]) << row.t;
    }
}

// ---------------------------------------------------------------- galaxy ball

// 648 is golden with textured bolts; 424 and 717 violet with plain ones;
// 424 lasts 3 s, the others 2 s, and the ball waits out the gathering.
TEST_F(LateSpellsTest, GalaxyBallsTakeTheirVariantsColoursBoltsAndDurations) {
    struct row_t {
        std::int32_t id;
        std::uint32_t mote, glow;
        bool textured;
        double duration;
    };
    // 424 and 717 share their colours and plain bolts and differ only in duration, so the colour
    // cannot be derived from the duration or the other way round.
    for (const row_t& row : {row_t{424, 0xB46450DCu, 0xF06464C8u, false, 3.0},
                             row_t{648, 0xB4C8B450u, 0xA0969632u, true, 2.0},
                             row_t{717, 0xB46450DCu, 0xF06464C8u, false, 2.0}}) {
        RunClearEffects();
        cues.clear();
        EXPECT_EQ(SpawnEffectById(request(row.id)), nullptr);
        const std::vector<made_t> log = made_log();
        // The gathering motes and the single glow share one picture, so 101 is 100 motes and 1
        // glow. Only the colours tell them apart.
        const std::vector<std::uint32_t> balls = colors_of(log, "ball_05");
        ASSERT_EQ(balls.size(), 101u) << row.id;
        EXPECT_EQ(std::count(balls.begin(), balls.end(), row.mote), 100) << row.id;
        EXPECT_EQ(std::count(balls.begin(), balls.end(), row.glow), 1) << row.id;
        const auto galaxy = registered<CGalaxyBall>();
        ASSERT_EQ(galaxy.size(), 1u);
        EXPECT_DOUBLE_EQ(galaxy[0]->duration, row.duration);
        // A negative time is a start delay, and this one scales with the duration: 0.7 s for the 3
        // s ball, about 0.47 s for the 2 s ones.
        EXPECT_DOUBLE_EQ(galaxy[0]->time, -0.7 * row.duration / 3);
        EXPECT_FLOAT_EQ(galaxy[0]->centre[1], spot[1] + 12);
        const auto bolts = registered<::CLightningVolt>();
        ASSERT_EQ(bolts.size(), 48u) << row.id;
        for (const ::CLightningVolt* bolt : bolts) {
            EXPECT_EQ(picture_of(bolt->texture), row.textured ? "thunder_04" : "") << row.id;
            // The bolts start spread over a window of 0.2 s rather than together. For a duration
            // of 3 the delay runs from 2.7 s up to, but not including, 2.9 s.
            EXPECT_LE(bolt->time, -0.9 * row.duration);
            EXPECT_GT(bolt->time, -0.9 * row.duration - 0.2);
        }
        EXPECT_EQ(registered<CThunderBall>().size(), 16u);
        EXPECT_EQ(cue_count("ef940"), 1u);
    }
}

TEST_F(LateSpellsTest, TheBallMakesItsFourSpritesOnceAndEndsAtItsDuration) {
    // Built directly instead of spawned by id, so the test drives the ball through run_to and must
    // delete it. A false result from run_to only says that the ball has ended.
    auto* ball = new CGalaxyBall(2.0, spot, 5, 0.6f, 0.98f, 0, 0);
    ASSERT_TRUE(run_to(*ball, 0.005));
    EXPECT_EQ(colors_of(made_log(), "galaxy01").size(), 0u);
    // run_to takes the time to reach, not a length. The sprites are absent at 0.005 s, and the
    // further run to 1 s would add to the counts if they were made on more than one step.
    ASSERT_TRUE(run_to(*ball, 0.02));
    ASSERT_TRUE(run_to(*ball, 1.0));
    EXPECT_EQ(colors_of(made_log(), "galaxy01").size(), 3u);
    EXPECT_EQ(colors_of(made_log(), "circle_02").size(), 1u);
    EXPECT_FALSE(registered<::CLightningVolt>().empty());
    EXPECT_FALSE(run_to(*ball, 2.0));
    delete ball;
}

// ---------------------------------------------------------------- energy ball, magma

// One long first step makes a mote per 0.02 s and a pulse per 0.25 s
// passed; a variant outside 1, 4, 5 and 7 takes the other colours.
TEST_F(LateSpellsTest, EnergyBallsCatchUpOnALongStepInTheirVariantsColours) {
    struct row_t {
        std::int32_t variant;
        std::uint32_t mote, spin;
    };
    // Variants 9 and 0 lie outside the four special values, one above and one below, and must
    // share the same pair of colours.
    for (const row_t& row : {row_t{1, 0xC6C85032u, 0xB4C85032u}, row_t{7, 0xB46464C8u, 0xB487CDEBu},
                             row_t{9, 0xB432C832u, 0xB464FA14u}, row_t{0, 0xB432C832u, 0xB464FA14u}}) {
        RunClearEffects();
        CEffect* made = SpawnEffectById(request(666, row.variant));
        ASSERT_NE(made, nullptr);
        EXPECT_FALSE(made->flags & effect_registered) << "its receiver registers it";
        // A single step to 0.5 s passes 0.5 / 0.02 = 25 mote marks and 0.5 / 0.25 = 2 pulse marks.
        // An effect that made at most one of each per step would fail here.
        EXPECT_TRUE(run_to(*made, 0.5));
        const std::vector<made_t> log = made_log();
        const std::vector<std::uint32_t> motes = colors_of(log, "ball_05");
        EXPECT_EQ(motes.size(), 25u) << row.variant;
        EXPECT_EQ(std::count(motes.begin(), motes.end(), row.mote), 25) << row.variant;
        const std::vector<std::uint32_t> spins = colors_of(log, "galaxy01");
        // Six sprites from two pulses is three a pulse. Only two of the six wear the spin colour,
        // so the others must not be expected to match it.
        EXPECT_EQ(spins.size(), 6u) << row.variant;
        EXPECT_EQ(std::count(spins.begin(), spins.end(), row.spin), 2) << row.variant;
        EXPECT_TRUE(run_to(*made, 100)) << "it never ends by itself";
        delete made;
    }
}

TEST_F(LateSpellsTest, MagmaSpitsEightDropletsAndTwoPlanesPerTenthAndFollowsItsPosition) {
    CEffect* made = SpawnEffectById(request(668));
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->flags & effect_registered);
    // Three whole tenths fit into 0.35 s, which gives 3 x 8 = 24 droplets and 3 x 2 = 6 planes.
    // The remaining 0.05 s must be carried over, because the run to 0.4 s below relies on it for
    // the fourth tenth.
    EXPECT_TRUE(run_to(*made, 0.35));
    std::vector<made_t> log = made_log();
    EXPECT_EQ(colors_of(log, "ball_02").size(), 24u);
    EXPECT_EQ(colors_of(log, "circle_02").size(), 6u);
    for (std::uint32_t c : colors_of(log, "ball_02")) {
        EXPECT_EQ(c & 0xFFFFFFu, 0xC86432u);
        EXPECT_GE(c >> 24, 140u);
        EXPECT_LT(c >> 24, 255u);
    }
    const float moved[3] = {9, 9, 9};
    made->SetPosition(moved);
    // The clear drops the sprites made so far but not the magma, which is not registered. The log
    // that follows then holds only what was made after the move.
    RunClearEffects();
    EXPECT_TRUE(run_to(*made, 0.4));
    log = made_log();
    ASSERT_EQ(colors_of(log, "ball_02").size(), 8u);
    for (const made_t& m : log) EXPECT_FLOAT_EQ(m.position[0], 9);
    delete made;
}

// A caller without a holder deletes what it was handed: nothing stays.
TEST_F(LateSpellsTest, DeletingTheNeverEndingEffectsLeavesTheTableEmpty) {
    for (std::int32_t id : {666, 668}) {
        CEffect* made = SpawnEffectById(request(id));
        ASSERT_NE(made, nullptr);
        delete made;
    }
    // The deferred spawn is called on the spot and its result goes to no holder, so the call
    // itself has to dispose of the effect it gets back.
    DeferredEffectSpawn{request(666), 0}();
    DeferredEffectSpawn{request(668), 0}();
    EXPECT_TRUE(table_empty());
}

// ---------------------------------------------------------------- magic circle

TEST_F(LateSpellsTest, TheMagicCircleTurnsEarlyAndFlashesLate) {
    EXPECT_EQ(SpawnEffectById(request(415)), nullptr);
    const std::vector<CBillboard*> light = made(5), dark = made(6);
    ASSERT_EQ(light.size(), 3u);
    ASSERT_EQ(dark.size(), 2u);
    CBillboard& circle = *light[0];
    // The function's address is compared, which pins the kind of track as well as the angles
    // checked below.
    EXPECT_EQ(circle.rotation_track.interpolator, &TrackLerp1Early);
    circle.time = 1.2;  // 60 % of its 2 s
    // Update(0) evaluates the tracks at the time set by hand without moving the clock, so a moment
    // can be sampled without stepping up to it.
    ASSERT_TRUE(circle.Update(0));
    const float turned = circle.rotation;
    circle.time = 1.9;
    ASSERT_TRUE(circle.Update(0));
    EXPECT_FLOAT_EQ(circle.rotation, turned);
    // 4 pi is two full turns, reached at 0.6 x 2 = 1.2 s. The third light sprite has a delay of
    // the same 1.2 s, so it starts as the turning stops.
    EXPECT_NEAR(turned, 4 * M_PI, 1e-4);
    EXPECT_DOUBLE_EQ(light[2]->time, -1.2);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef096b", "ef098"}));
}

// ---------------------------------------------------------------- world end

// Run through the table: 3.25 real seconds whatever the step (and a start
// delay passes at the real rate), every moment reached once, the fade at
// the end in colour B.
TEST_F(LateSpellsTest, AWorldEndLastsThreeAndAQuarterRealSecondsAndFadesInColourB) {
    struct row_t {
        std::int32_t id;
        double step, delay;
        std::uint32_t fade;
    };
    // Both steps are exact binary fractions, so adding them up brings no rounding error. 3.25 s is
    // 208 steps of 1/64 or 13 steps of 0.25, and the row with a delay of 0.5 s takes 240 steps of
    // 1/64.
    for (const row_t& row : {row_t{419, 1 / 64.0, 0, 0xFFFFFFu}, row_t{420, 1 / 64.0, 0, 0x000000u},
                             row_t{419, 0.25, 0, 0xFFFFFFu}, row_t{420, 1 / 64.0, 0.5, 0x000000u}}) {
        RunClearEffects();
        cues.clear();
        ASSERT_EQ(SpawnEffectById(request(row.id)), nullptr);
        ASSERT_EQ(registered<CWorldEnd>().size(), 1u);
        // The delay is written into the clock before the first real step. If the doubled rate also
        // applied below zero, the 0.5 s delay would pass in 0.25 s and the total would come out
        // short.
        registered<CWorldEnd>()[0]->time = -row.delay;
        step(0);
        int steps = 0;
        // The list is fetched anew on each pass because the table drops the effect when it ends,
        // which makes an older pointer unusable. The limit of 1000 lies well above the 240 steps
        // needed and keeps an effect that never ends from hanging the test.
        while (!registered<CWorldEnd>().empty() && steps < 1000) {
            step(row.step);
            ++steps;
        }
        const std::string label = std::to_string(row.id) + " " + std::to_string(row.step);
        EXPECT_NEAR(steps * row.step, 3.25 + row.delay, 1e-9) << label;
        // The fade outlives the world end that started it, so it is still registered once the loop
        // is over. Only the low 24 bits are compared with the row's colour; the peak alpha has its
        // own check.
        const auto fades = registered<CScreenFade>();
        ASSERT_EQ(fades.size(), 1u) << label;
        EXPECT_EQ(fades[0]->colour & 0xFFFFFFu, row.fade) << label;
        EXPECT_EQ(fades[0]->peak_alpha, 0xFFu) << label;
        EXPECT_EQ(cue_count("ef082"), 3u) << label << ": one per ring";
        EXPECT_EQ(cue_count("ef933"), 1u) << label << ": one burst";
        EXPECT_EQ(cue_count("ef104"), 3u) << label << ": at the start, at 1 and at 2";
    }
}

// One long step and many short ones make the same rings and burst; the
// flames rise in pairs from the phase change on.
TEST_F(LateSpellsTest, AWorldEndsMomentsComeOutTheSameForOneLongStep) {
    for (double dt : {1 / 64.0, 0.6}) {
        RunClearEffects();
        auto* end = new CWorldEnd(spot, 1.5f, 0xA0D2F0u, 0xFFFFFFu);
        while (end->time < 4.6) {
            // This world end is driven by hand and not by the table, so the loop moves the clock
            // itself before each Update. With steps of 0.6 a single call can pass several moments,
            // and each must still come out once.
            end->time += dt;
            ASSERT_TRUE(end->Update(dt));
        }
        EXPECT_EQ(end->phase, 1);
        EXPECT_EQ(registered<CEffectModel>().size(), 3u) << dt;
        const std::vector<made_t> log = made_log();
        EXPECT_EQ(colors_of(log, "circle_17").size(), 1u) << dt;
        EXPECT_EQ(colors_of(log, "ring00").size(), 1u) << dt;
        for (const made_t& m : log)
            if (m.model) EXPECT_EQ(m.color, 0xFFA0D2F0u);
        delete end;
    }
}

// ---------------------------------------------------------------- cure column, pentagram

// The column and helix are made here; the cures belong to a unit not
// built, which says so once and makes nothing. The pentagram's 157 pillars
// are uppers on layer 5, each with its cues.
TEST_F(LateSpellsTest, TheCureColumnAndPentagramMakeTheirOwnPartsOnly) {
    // The id hands nothing back: its parts are all registered, so they are read from the log and
    // the table.
    EXPECT_EQ(SpawnEffectById(request(421)), nullptr);
    std::vector<made_t> log = made_log();
    EXPECT_EQ(colors_of(log, "wind_00").size(), 200u);
    EXPECT_EQ(colors_of(log, "cross_00").size(), 1500u);
    for (std::uint32_t c : colors_of(log, "cross_00")) EXPECT_EQ(c, 0x006464C8u) << "sparkles blink up from 0";
    // Its two status cures (size 16 a, spread 2 a) each say "ef109" at once.
    EXPECT_EQ(cue_names(),
              (std::vector<std::string>{"ef109", "ef109", "ef048", "ef071", "ef075", "ef108", "ef112", "ef121"}));
    const auto cures = registered<efEffect::CCureBadStatus>();
    ASSERT_EQ(cures.size(), 2u);
    // The second cure waits 0.5 s. Its centre is checked against the first one's rather than
    // against the spot, so the test fixes the gap between them and not their absolute height.
    EXPECT_DOUBLE_EQ(cures[1]->time, -0.5);
    EXPECT_FLOAT_EQ(cures[1]->centre[1] - cures[0]->centre[1], 3.6f);
    RunClearEffects();
    cues.clear();
    EXPECT_EQ(SpawnEffectById(request(423)), nullptr);
    log = made_log();
    ASSERT_EQ(colors_of(log, "magic_00").size(), 1u);
    EXPECT_EQ(colors_of(log, "magic_00")[0], 0xC8C83232u);
    const auto pillars = registered<efEffect::CUpper>();
    // Five groups of 11 and two of 51 make 55 + 102 = 157 pillars. The "ef802" count below is two
    // more than that, 159, so the pentagram plays it twice besides once per pillar.
    ASSERT_EQ(pillars.size(), 5u * 11u + 2u * 51u);
    for (const efEffect::CUpper* p : pillars) EXPECT_EQ(p->layer, 5);
    EXPECT_EQ(cue_count("ef802"), 2u + pillars.size());
    EXPECT_EQ(cue_count("ef104"), 2u);
}

// ---------------------------------------------------------------- trap

// Id 472's black colour shows white marks of kind 6 at its own alpha,
// "ball_03" motes and the lighter shadow; it comes back unregistered.
TEST_F(LateSpellsTest, ABlackTrapShowsWhiteMarksOfKindSix) {
    CEffect* made = SpawnEffectById(request(472));
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->flags & effect_registered);
    // SpawnEffectById returns the base type. The cast gives null for another kind of effect, and
    // the assertion stops the test before its fields are read.
    auto* trap = dynamic_cast<CTrap*>(made);
    ASSERT_NE(trap, nullptr);
    EXPECT_EQ(trap->sprite_kind, 6);
    EXPECT_TRUE(run_to(*trap, 0.25));
    const std::vector<made_t> log = made_log();
    // The shadow stays black at alpha 0x3C, half of the trap's 0x78. It is also the one mark left
    // out of the check on kind 6 below.
    ASSERT_EQ(colors_of(log, "circle_02"), (std::vector<std::uint32_t>{0x3C000000u}));
    const std::vector<std::uint32_t> rings = colors_of(log, "s_ring0");
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings[0], 0x48FFFFFFu);  // 0x78 x 0.6
    EXPECT_EQ(colors_of(log, "ball_03").size(), 2u);
    EXPECT_EQ(colors_of(log, "ball_02").size(), 0u);
    for (const made_t& m : log)
        if (m.texture != "circle_02") EXPECT_EQ(m.kind, 6) << m.texture;
    delete made;
}

// Opacity 128 over alpha 0xB4 gives Ao = 90: rings at 54, 27 with bands.
// The opacity is held to 0..255, and 0 stops every mark.
TEST_F(LateSpellsTest, TheTrapsOpacityScalesItsMarksAndIsHeldToAByte) {
    struct row_t {
        std::int32_t shown, held;
        std::uint8_t bands;
        std::uint32_t ring_alpha;
    };
    // 0xB4 is 180. Opacity 128 of 255 leaves 90, so a ring has 90 x 0.6 = 54, or half of that with
    // bands. A request of 1000 is held at 255, which keeps the full 180 and gives 180 x 0.6 = 108.
    for (const row_t& row : {row_t{128, 128, 0, 54}, row_t{128, 128, 1, 27}, row_t{1000, 255, 0, 108},
                             row_t{-5, 0, 0, 0}}) {
        RunClearEffects();
        // A local trap is not in the table, so RunClearEffects does not touch it. It is destroyed
        // at the end of each row, while the marks it made stay registered until the next clear.
        CTrap trap(spot, 0xB4F01414u, 1, row.bands, 1);
        trap.SetVisible(row.shown);
        EXPECT_EQ(trap.opacity, row.held) << row.shown;
        EXPECT_LE(TrapAlpha(trap.color, trap.opacity), 0xB4u) << row.shown;
        EXPECT_TRUE(run_to(trap, 0.15));
        const std::vector<made_t> log = made_log();
        const std::vector<std::uint32_t> rings = colors_of(log, "s_ring0");
        // Checked ahead of the ring count, because at opacity 0 there is no ring whose alpha could
        // be read.
        if (row.held == 0) {
            EXPECT_TRUE(log.empty()) << "nothing while the opacity is 0";
            continue;
        }
        ASSERT_EQ(rings.size(), 1u) << row.shown;
        EXPECT_EQ(rings[0] >> 24, row.ring_alpha) << row.shown;
        EXPECT_EQ(rings[0] & 0xFFFFFFu, 0xF01414u);
        // Bands replace the mote of a step: a trap with bands makes two models and no "ball_02"
        // sprite, one without makes the sprite and no model.
        EXPECT_EQ(count_models(log), row.bands ? 2u : 0u) << "the first step's bands";
        EXPECT_EQ(colors_of(log, "ball_02").size(), row.bands ? 0u : 1u);
    }
}

TEST_F(LateSpellsTest, HidingATrapStopsItsMarksButKeepsItsClock) {
    CTrap trap(spot, 0xF02828FFu, 1, 0, 1);
    EXPECT_TRUE(run_to(trap, 0.6));
    const std::size_t before = made_log().size();
    EXPECT_GT(before, 0u);
    EXPECT_EQ(colors_of(made_log(), "circle_04").size(), 1u);
    EXPECT_EQ(colors_of(made_log(), "cross_00").size(), 2u);
    // The log keeps what was made earlier, so the same size at 2.0 s means that nothing was added
    // in 1.4 s. The clock must run on meanwhile, so that a trap shown again does not resume from
    // the moment it was hidden.
    trap.SetVisible(0);
    EXPECT_TRUE(run_to(trap, 2.0));
    EXPECT_EQ(made_log().size(), before);
    EXPECT_DOUBLE_EQ(trap.time, 2.0);
}

// ---------------------------------------------------------------- talismans

TEST_F(LateSpellsTest, TalismansStickOrFallInTheirIndexsColour) {
    struct row_t {
        std::int32_t id, variant;
        float a;
        std::uint32_t color;
        std::size_t cards, flashes;
        const char* last_cue;
    };
    for (const row_t& row : {row_t{641, 1, 1, 0xFFFA5A32u, 3, 2, "ef014"}, row_t{642, 0, 0, 0xFFFFFFFFu, 4, 0, "se023"},
                             row_t{643, 8, 1, 0xFFFFFFFFu, 9, 6, "ef014"}}) {
        RunClearEffects();
        cues.clear();
        EffectRequest r = request(row.id, row.variant);
        // param_a chooses the ending: the rows with 1 have flashes and end on "ef014", the row
        // with 0 has no flash and ends on "se023".
        r.param_a = row.a;
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        const std::vector<made_t> log = made_log();
        const std::vector<std::uint32_t> cards = colors_of(log, "fuda");
        EXPECT_EQ(cards.size(), row.cards) << row.id;
        EXPECT_EQ(cards[0], row.color) << row.id;
        EXPECT_EQ(colors_of(log, "cross_01").size(), row.flashes) << row.id;
        // front() and back() are undefined on an empty vector, so the test must stop here if no
        // cue was played.
        ASSERT_FALSE(cues.empty());
        EXPECT_EQ(cues.front().name, "ef037");
        EXPECT_EQ(cues.back().name, row.last_cue) << row.id;
        // Each id after 641 delays its last cue by another 0.08 s: 0.70 s for 641, 0.78 s for 642
        // and 0.86 s for 643.
        EXPECT_NEAR(cues.back().delay, 0.7 + 0.08 * (row.id - 641), 1e-9) << row.id;
    }
}

// ---------------------------------------------------------------- fire spiral, wind swirls

TEST_F(LateSpellsTest, SizeThenAndHoldTracksTurnAtTheirFraction) {
    const track_curve_t linear(EaseLinear);
    // The last pair holds the fraction of the duration at which the size turns and the value both
    // sides then head for. At 2.5 s, halfway between 1 s and 4 s, the sides stand at 5 (from 3 to
    // 7) and 6 (from 5 to 7), while the held track stays at 3.
    const float start[2] = {1, 1}, pair[2] = {3, 5}, then[2] = {0.25f, 7};
    struct row_t {
        double t;
        float size[2], held;
    };
    // duration 4: the turn at 1 s
    for (const row_t& row : {row_t{0, {1, 1}, 1}, row_t{0.5, {2, 3}, 2}, row_t{1, {3, 5}, 3},
                             row_t{2.5, {5, 6}, 3}, row_t{4, {7, 7}, 3}}) {
        float size[2], held;
        const float end = 3, fraction[1] = {0.25f};
        EXPECT_TRUE(TrackSize2Then(size, start, row.t, 4, linear, pair, then));
        EXPECT_TRUE(TrackLerp1Hold(&held, start, row.t, 4, linear, &end, fraction));
        EXPECT_FLOAT_EQ(size[0], row.size[0]) << row.t;
        EXPECT_FLOAT_EQ(size[1], row.size[1]) << row.t;
        EXPECT_FLOAT_EQ(held, row.held) << row.t;
    }
}

// Id 662 runs twice as fast as 428: its last fires start at 1.0 s, not
// 2.0; 663 adds three rings of eight fires.
TEST_F(LateSpellsTest, TheFireSpiralsSpeedDividesItsDelays) {
    struct row_t {
        std::int32_t id;
        std::size_t fires;
        double last;
    };
    // The three extra rings of 663 bring 3 x 8 = 24 more fires, 126 in all. They also start later
    // than the two blazes, which is why its last start is 1.65 s while its blazes keep to 1.0 s.
    for (const row_t& row : {row_t{428, 102, 2.0}, row_t{662, 102, 1.0}, row_t{663, 126, 1.65}}) {
        RunClearEffects();
        EXPECT_EQ(SpawnEffectById(request(row.id)), nullptr);
        const auto fires = registered<CFire>();
        EXPECT_EQ(fires.size(), row.fires) << row.id;
        double latest = 0;
        std::size_t blazes = 0;
        for (const CFire* f : fires) {
            // A waiting fire has a negative time, so turning the sign gives its delay. Starting
            // the maximum at 0 leaves fires without a delay out of the result.
            latest = std::max(latest, -f->time);
            blazes += f->ember_count == 36;
        }
        EXPECT_NEAR(latest, row.last, 1e-9) << row.id;
        EXPECT_EQ(blazes, 2u) << row.id;
        for (const CFire* f : fires)
            if (f->ember_count == 36) EXPECT_NEAR(-f->time, row.id == 428 ? 2.0 : 1.0, 1e-9);
    }
}

TEST_F(LateSpellsTest, WindSwirlsMakeThreeSpritesEachAndNothingForNoCount) {
    struct row_t {
        std::int32_t count;
        float growth;
        std::size_t sprites;
    };
    // Without growth a swirl has two sprites instead of three, so five swirls make 10. A count of
    // zero or below must make none, and the negative row guards against it being taken as a large
    // unsigned number.
    for (const row_t& row : {row_t{3, 3.2f, 9}, row_t{5, 0, 10}, row_t{0, 3.2f, 0}, row_t{-2, 3.2f, 0}}) {
        RunClearEffects();
        SpawnWind441(spot, 0xC8C85032u, 2, row.count, row.growth);
        const std::vector<made_t> log = made_log();
        EXPECT_EQ(log.size(), row.sprites) << row.count;
        if (row.sprites) {
            // The second sprite of a swirl keeps the colour and takes 0.4 of the alpha: 0xC8 is
            // 200, and 200 x 0.4 = 80, which is 0x50.
            EXPECT_EQ(colors_of(log, "wind_00")[1], 0x50C85032u) << "B at 0.4 of the alpha";
        }
    }
}

TEST_F(LateSpellsTest, TheWhiteTigersSpotsAreMadeHere) {
    EXPECT_EQ(SpawnEffectById(request(429)), nullptr);
    const std::vector<made_t> log = made_log();
    EXPECT_EQ(colors_of(log, "ball_05").size(), 30u);
    EXPECT_EQ(cue_count("ef933"), 15u);
    EXPECT_EQ(cues.back().name, "ef104");
}

// ---------------------------------------------------------------- element strikes

// Power below 4 still spaces the strikes 4 apart; level 1 plays only the
// strike's own cues.
TEST_F(LateSpellsTest, ElementStrikesLineUpAtLeastFourApartWithTheirLevelsCues) {
    struct row_t {
        std::int32_t id;
        float power;
        std::vector<float> xs;
        std::vector<std::string> cues;
    };
    const float x = spot[0];
    // A power of 2 is raised to a spacing of 4, while 6 is used as it is. The strikes alternate to
    // both sides of the centre, so level 2 with 5 strikes reaches 8 either way and level 3 with 7
    // strikes reaches 18.
    for (const row_t& row :
         {row_t{631, 2, {x}, {"ef075b", "ef933", "ef810"}},
          row_t{632, 2, {x, x + 4, x - 4, x + 8, x - 8}, {"ef075b", "ef933", "ef810", "ef121"}},
          row_t{633, 6, {x, x + 6, x - 6, x + 12, x - 12, x + 18, x - 18}, {"ef075b", "ef933", "ef810", "ef121", "ef077"}}}) {
        RunClearEffects();
        cues.clear();
        EffectRequest r = request(row.id);
        r.scale[0] = row.power;
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        std::vector<float> xs;
        for (const CWindSonic* w : registered<CWindSonic>()) xs.push_back(w->position[0]);
        // Both lists are sorted because the places matter here and not the order in which the
        // strikes are made. The positions are small whole numbers that a float holds exactly, so
        // plain equality is enough.
        std::sort(xs.begin(), xs.end());
        std::vector<float> expected = row.xs;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(xs, expected) << row.id;
        // The wind strikes' own cues repeat; the row's level cues follow.
        std::vector<std::string> distinct;
        // Keeps the first appearance of each name in playing order, so the result does not depend
        // on how many strikes repeat the same cues.
        for (const std::string& n : cue_names())
            if (std::find(distinct.begin(), distinct.end(), n) == distinct.end()) distinct.push_back(n);
        EXPECT_EQ(distinct, row.cues) << row.id;
    }
}

// An element or level outside the tables, or a power that is not a number,
// makes nothing.
TEST_F(LateSpellsTest, AnUnknownElementOrLevelOrANaNPowerMakesNothing) {
    struct row_t {
        std::int32_t element, level;
        float power;
    };
    // Element 3 is a good one, so its rows fail by level 0 or 4 alone. NaN compares false with
    // everything, so a plain lower limit of 4 does not reliably catch it and it needs a test of
    // its own.
    for (const row_t& row : {row_t{5, 1, 1}, row_t{0, 2, 1}, row_t{8, 3, 1}, row_t{3, 0, 1}, row_t{3, 4, 1},
                             row_t{1, 2, std::nanf("")}, row_t{3, 1, std::nanf("")}}) {
        // Nothing is cleared between the rows, because each one must leave the table, the log and
        // the cues as empty as it found them.
        SpawnRecipe593(spot, row.element, row.power, row.level);
        EXPECT_TRUE(table_empty()) << row.element << " " << row.level;
        EXPECT_TRUE(made_log().empty()) << row.element << " " << row.level;
        EXPECT_TRUE(cues.empty()) << row.element << " " << row.level;
    }
    SpawnRecipe593(spot, 1, 1, 3);
    EXPECT_EQ(registered<CFire>().size(), 7u) << "the same call with a good power";
}

TEST_F(LateSpellsTest, CaptureRingsTurnAgainstEachOtherInTheVariantsColour) {
    struct row_t {
        std::int32_t variant;
        std::uint32_t color;
    };
    // Variants 0 and 8 both fall back to the same grey, so a variant without a colour of its own
    // still makes the full effect.
    for (const row_t& row : {row_t{2, 0x823C3CFAu}, row_t{0, 0x64787878u}, row_t{8, 0x64787878u}}) {
        RunClearEffects();
        EXPECT_EQ(SpawnEffectById(request(587, row.variant)), nullptr);
        const auto columns = registered<CHokaku>();
        ASSERT_EQ(columns.size(), 2u);
        // The first column has half the alpha of the second: 0x64 is 100, so it gets 50. The motes
        // further down take 0.6 of the same alpha, which gives 60.
        EXPECT_EQ(columns[0]->color, parts::WithAlpha(row.color, (row.color >> 24) / 2)) << row.variant;
        EXPECT_EQ(columns[1]->color, row.color) << row.variant;
        EXPECT_EQ(columns[0]->spin, -1);
        EXPECT_EQ(columns[1]->spin, 1);
        const std::vector<made_t> log = made_log();
        EXPECT_EQ(colors_of(log, "ball_02").size(), 120u);
        EXPECT_EQ(colors_of(log, "ball_03").size(), 120u);
        EXPECT_EQ(colors_of(log, "ball_02")[0], parts::WithAlpha(row.color, std::uint32_t((row.color >> 24) * 0.6)));
    }
    RunClearEffects();
    CHokaku column(spot, 0x64787878u, -1, 1.0, 2);
    EXPECT_TRUE(run_to(column, 0.35));
    const std::vector<made_t> rings = made_log();
    ASSERT_EQ(rings.size(), 3u) << "one per 0.1 s";
    // The ring's angle is the spin times the column's clock at the end of the step, -1 x 0.35. It
    // is not taken from the 0.1 s mark at which the ring was due.
    EXPECT_FLOAT_EQ(rings[0].rotation, -0.35f);
    EXPECT_FALSE(run_to(column, 1.0));
}

TEST_F(LateSpellsTest, TheResonanceCyclesSevenColoursAndEndsAfterItsSeventhPulse) {
    EXPECT_EQ(SpawnEffectById(request(583)), nullptr);
    const auto resonance = registered<CResonance>();
    ASSERT_EQ(resonance.size(), 1u);
    EXPECT_TRUE(run_to(*resonance[0], 0.5));
    EXPECT_EQ(resonance[0]->color_index, 5);
    // The step from 0.5 s to 2.0 s has to make up the two pulses still missing and then end.
    // run_to drives the effect outside the table, so the pointer stays good and the index can be
    // read afterwards.
    EXPECT_FALSE(run_to(*resonance[0], 2.0)) << "one long step ends it";
    EXPECT_EQ(resonance[0]->color_index, 7);
    std::vector<std::uint32_t> quads = colors_of(made_log(), "circle_18");
    ASSERT_EQ(quads.size(), 7u);
    EXPECT_EQ(quads[0], ResonanceColor(0));
    EXPECT_EQ(quads[6], ResonanceColor(6));
    EXPECT_EQ(colors_of(made_log(), "circle_11").size(), 2u);
}

TEST_F(LateSpellsTest, TheCircleFlashAndTheSlashHitMakeTheirPieces) {
    EXPECT_EQ(SpawnEffectById(request(579)), nullptr);
    EXPECT_EQ(colors_of(made_log(), "circle_02").size(), 3u);
    EXPECT_EQ(colors_of(made_log(), "circle_11").size(), 3u);
    RunClearEffects();
    cues.clear();
    EXPECT_EQ(SpawnEffectById(request(584)), nullptr);
    EXPECT_EQ(colors_of(made_log(), "hit1").size(), 4u);
    EXPECT_EQ(colors_of(made_log(), "hit2").size(), 24u);
    EXPECT_EQ(registered<CEffectModel>().size(), 4u);
    // An assertion rather than an expectation, since the next line reads the third cue and needs
    // it to exist.
    ASSERT_EQ(cues.size(), 4u);
    EXPECT_NEAR(cues[2].delay, 0.25, 1e-9);
}

// ---------------------------------------------------------------- iceberg, catastrophe, tempest

// A box 140 wide and deep and 60 high standing on the origin: the iceberg,
// the funnel and the stones in the program folder.
constexpr const char* box_x_file = R"(xof 0303txt 0032
Frame Box {
 FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;; }
 Mesh BoxMesh {
  8;
  -70.0;0.0;-70.0;, 70.0;0.0;-70.0;, 70.0;0.0;70.0;, -70.0;0.0;70.0;,
  -70.0;60.0;-70.0;, 70.0;60.0;-70.0;, 70.0;60.0;70.0;, -70.0;60.0;70.0;;
  4;
  3;0,1,5;, 3;0,5,4;, 3;2,3,7;, 3;2,7,6;;
  MeshMaterialList { 1; 4; 0,0,0,0;
   Material { 1.0;1.0;1.0;1.0;; 1.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }
  }
 }
}
)";

// Adds to the pictures of its base a mesh folder in which every name holds the same box, so the
// expected sizes can be worked out from 140 and 60.
class LateSpellMeshTest : public LateSpellsTest {
protected:
    void SetUp() override {
        LateSpellsTest::SetUp();
        write_pictures({"explo_16", "ice_04", "ice_05", "circle_11"});
        // A file stream does not create missing folders, so the path has to exist before the
        // meshes are written.
        std::filesystem::create_directories(program_ / "mesh/effect");
        for (const char* name : {"ice04", "eftest_tornad", "space_stone01", "space_stone02"})
            std::ofstream(program_ / "mesh/effect" / (std::string(name) + ".x"), std::ios::binary) << box_x_file;
    }
};

TEST_F(LateSpellMeshTest, AtScaleOneTheIcebergIs49WideAnd15HighAndBurstsOnceAt4_9) {
    EXPECT_EQ(SpawnEffectById(request(425)), nullptr);
    const auto icebergs = registered<CIceberg>();
    ASSERT_EQ(icebergs.size(), 1u);
    CIceberg& iceberg = *icebergs[0];
    // Half the box's width of 140 times 0.7 is 49, and its height of 60 times 0.25 is 15. The size
    // of 0.35 is half of 0.7.
    EXPECT_FLOAT_EQ(iceberg.radius, 49);
    EXPECT_FLOAT_EQ(iceberg.height, 15);
    EXPECT_FLOAT_EQ(iceberg.size, 0.35f);
    ASSERT_NE(iceberg.mesh.map, nullptr) << "the mesh loaded";
    EXPECT_TRUE(run_to(iceberg, 4.89));
    EXPECT_EQ(iceberg.bursts, 0);
    // The step starts at 4.89 s and passes the burst by more than a second. It stops short of 6.2
    // s, so the model must still be drawn.
    EXPECT_TRUE(run_to(iceberg, 6.0)) << "one step across 4.9";
    EXPECT_EQ(iceberg.bursts, 1);
    EXPECT_TRUE(iceberg.mesh.map->model->flags & graphics::CModel::drawn);
    EXPECT_TRUE(run_to(iceberg, 6.3));
    EXPECT_FALSE(iceberg.mesh.map->model->flags & graphics::CModel::drawn) << "hidden from 6.2 s";
    EXPECT_EQ(iceberg.bursts, 1);
    EXPECT_FALSE(run_to(iceberg, 6.8));
}

// One long step and many short ones make the same sparkles, shards and
// streaks: every mark lies in its window whatever the step.
TEST_F(LateSpellMeshTest, TheIcebergsTimelineIsTheSameForOneLongStepAndManyShortOnes) {
    std::vector<std::size_t> counts[2];
    for (int pass = 0; pass < 2; ++pass) {
        RunClearEffects();
        cues.clear();
        const float mesh_scale[3] = {0.7f, 0.25f, 0.7f};
        CIceberg iceberg(spot, mesh_scale, 0.35f);
        if (pass == 0) {
            // 384 steps of 1/64 s end exactly at 6.0 s, the time the other pass reaches in one
            // step.
            for (int i = 1; i <= 384; ++i) ASSERT_TRUE(run_to(iceberg, i / 64.0));
        } else {
            ASSERT_TRUE(run_to(iceberg, 6.0));
        }
        const std::vector<made_t> log = made_log();
        // The shards use two pictures, and only their sum is compared. The factor is 1 for
        // "ice_04", the one name here that starts with an i, and 0 for the others, so the split
        // between the two may differ from pass to pass.
        for (const char* picture : {"cross_00", "ball_02", "ice_04", "circle_11", "cross_01"})
            counts[pass].push_back(colors_of(log, picture).size() + colors_of(log, "ice_05").size() * (picture[0] == 'i'));
        counts[pass].push_back(cue_count("ef005"));
        counts[pass].push_back(cue_count("ef933"));
    }
    EXPECT_EQ(counts[0], counts[1]);
    EXPECT_EQ(counts[1][0], 127u + 64u) << "a sparkle per 0.01 s up to 1.27, then 64 afterimage shards";
}

TEST_F(LateSpellMeshTest, ATempestFadesItsFunnelInFromTheTopAndStrikesInsideIt) {
    EXPECT_EQ(SpawnEffectById(request(427)), nullptr);
    const auto tempests = registered<CTempest>();
    ASSERT_EQ(tempests.size(), 1u);
    CTempest& tempest = *tempests[0];
    ASSERT_NE(tempest.mesh.map, nullptr);
    EXPECT_FLOAT_EQ(tempest.height, 0.6f * 60);
    // The radius reaches the corners of the box and not its sides: half the diagonal of a square
    // of 140 is about 99, and 0.6 of that is about 59.4.
    EXPECT_NEAR(tempest.radius, 0.6f * 0.5f * std::sqrt(2.0f) * 140, 1e-3);
    EXPECT_FLOAT_EQ(tempest.mesh.a, 0) << "hidden before it starts";
    // The tempest's own time u runs 0.8 s behind the clock, so 1.8 s is u = 1 and 6.8 s is u = 6.
    // The funnel is halfway through its fade at both moments, coming in at the first and going out
    // at the second.
    EXPECT_TRUE(run_to(tempest, 1.8));  // u = 1: x = 0.5
    EXPECT_FLOAT_EQ(tempest.mesh.a, 1);
    EXPECT_NEAR(tempest.mesh.b, 0, 1e-6);
    EXPECT_EQ(registered<CFieldFade>().size(), 1u) << "the field dims at u = 0.7";
    EXPECT_TRUE(run_to(tempest, 4.0));
    EXPECT_FLOAT_EQ(tempest.mesh.a, 1);
    EXPECT_FLOAT_EQ(tempest.mesh.b, 1);
    // At 4.0 s u is 3.2. The marks 1.4, 1.6 and so on up to 3.2 are ten, both ends included, and
    // the single step from 1.8 s has to make the bolts of them all.
    const std::size_t bolts = registered<::CLightningVolt>().size();
    EXPECT_EQ(bolts, 2u * 10) << "two bolts per 0.2 s of u from 1.4 to 3.2";
    EXPECT_TRUE(run_to(tempest, 6.8));  // u = 6: x = 0.5
    EXPECT_FLOAT_EQ(tempest.mesh.a, 1);
    EXPECT_NEAR(tempest.mesh.b, 0, 1e-6);
    EXPECT_FALSE(run_to(tempest, 7.0));
}

// The field fades their destructors start are cleared too: a ClearEffects
// while all three run leaves nothing behind.
TEST_F(LateSpellMeshTest, ClearingTheIcebergTempestAndCatastropheLeavesNothingBehind) {
    for (std::int32_t id : {425, 426, 427}) EXPECT_EQ(SpawnEffectById(request(id)), nullptr);
    // Sixty steps of 1/30 s bring all three effects to 2 s, where they still run and the
    // catastrophe has stones out. The clear then meets effects in full use and not merely waiting
    // ones.
    for (int i = 0; i < 60; ++i) step(1 / 30.0);
    EXPECT_EQ(registered<CIceberg>().size(), 1u);
    EXPECT_EQ(registered<CCatastrophe>().size(), 1u);
    EXPECT_EQ(registered<CTempest>().size(), 1u);
    EXPECT_FALSE(registered<CCatasStone>().empty());
    RunClearEffects();
    EXPECT_TRUE(table_empty());
    const float mesh_scale[3] = {1, 1, 1};
    // The destructor starts its fade even for an effect that was never updated, so these three
    // lines alone must leave three fades in the table.
    delete new CIceberg(spot, mesh_scale, 1);
    delete new CTempest(spot, 1);
    delete new CCatastrophe(spot, 1);
    EXPECT_EQ(registered<CFieldFade>().size(), 3u) << "each end starts the field fade back";
}

TEST_F(LateSpellMeshTest, TheCatastrophesStonesAndGroupsCatchUpOnALongStep) {
    std::int32_t groups[2] = {0, 0};
    std::size_t stones[2] = {0, 0};
    for (int pass = 0; pass < 2; ++pass) {
        RunClearEffects();
        CCatastrophe storm(spot, 0.4f);
        if (pass == 0)
            for (int i = 1; i <= 64; ++i) ASSERT_TRUE(run_to(storm, i / 64.0));
        else
            ASSERT_TRUE(run_to(storm, 1.0));
        // Read while the storm is alive, since it is a local that goes at the end of each pass.
        // Its stones are registered separately and are counted from the table.
        groups[pass] = storm.group_count;
        stones[pass] = registered<CCatasStone>().size();
    }
    // Each pass is held to the fixed totals and not only to the other pass, so an error that
    // shifts both in the same way still shows.
    EXPECT_EQ(groups[0], 5);
    EXPECT_EQ(groups[1], 5);
    EXPECT_EQ(stones[0], 33u);
    EXPECT_EQ(stones[1], 33u);
}

}  // namespace
