// The pillar skills and the spark bursts: skill 7's delay glow and its
// ninth band, the houmeizan's twentieth step and its strokes across the
// plane facing any camera, the spark angle rule and turn, the members'
// follow-ups, delays and cues, the lightning runs' timings, recipe 712's
// doubled pieces, and the rows of their ids (id 144's flare burst handed
// back unregistered).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/catalogue/skill_entries.h"
#include "effects/engine/lightning.h"
#include "effects/engine/screen_context.h"
#include "effects/skills/pillar_sparks.h"
#include "effects/skills/upper_hits.h"
#include "effects/spells/held_sprites.h"
#include "olib/graphics_services.h"

namespace {

using effects_test::made_t;
using platform::math::vector3_t;

class PillarSparksTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"beam_00", "beam_02", "ball_02", "thunder_00", "thunder_04", "circle_19", "spark_ball",
                        "hit1", "hit2", "effect06", "ice_01", "shine_00"});
        saved_camera = orvik::graphic::DeviceCache().camera;
        saved_forward = ScreenContext::Context().forward;
    }
    void TearDown() override {
        orvik::graphic::DeviceCache().camera = saved_camera;
        ScreenContext::Context().forward = saved_forward;
        catalogue_test_t::TearDown();
    }
    static constexpr float at[3] = {1, 2, 3};
    static EffectRequest request(std::int32_t id, float scale) { return request_at(id, at, scale); }
    static std::size_t sprites(const std::string& texture) { return count_sprites(made_log(), texture); }
    // The start times of the sprites of a picture, in order.
    static std::vector<double> times(const std::string& texture) {
        std::vector<double> out;
        for (const made_t& m : made_log())
            if (!m.model && m.texture == texture) out.push_back(m.time);
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<CBillboard*> pictured(const std::string& texture) {
        std::vector<CBillboard*> out;
        for (CBillboard* s : made())
            if (picture_of(s) == texture) out.push_back(s);
        return out;
    }
    // The spark bursts' streaks: "spark_ball" sprites on the picture's last
    // quarter (the spark balls of the starbursts take its first).
    static std::vector<CBillboard*> streaks() {
        std::vector<CBillboard*> out;
        for (CBillboard* s : pictured("spark_ball"))
            if (s->base.rect[0] == 0.75f) out.push_back(s);
        return out;
    }
    static void expect_times(const std::string& texture, const std::vector<double>& expected) {
        const std::vector<double> got = times(texture);
        ASSERT_EQ(got.size(), expected.size()) << texture;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-12) << texture;
    }
    decltype(orvik::graphic::DeviceCache().camera) saved_camera;
    platform::gpu::vector3_t saved_forward;
};

// ---------------------------------------------------------------- skill 7

// Everything but the delay's ground glow waits the delay, drawn over the
// scene; the glow comes only with a delay and lasts it and 1 s more. The
// orange pillar gives its bolts "thunder_04", the blue one leaves theirs.
TEST_F(PillarSparksTest, TheSkillSevenWaitsItsDelayUnderAGroundGlow) {
    struct case_t {
        std::uint8_t variant;
        double delay;
    };
    for (const case_t c : {case_t{0, 0}, case_t{1, 0.5}}) {
        SCOPED_TRACE(c.delay);
        RunClearEffects();
        cues.clear();
        new efEffect::CPeradiSkill7(at, c.variant, c.delay, 4);
        std::vector<double> glow_lives;
        for (CBillboard* s : pictured("ball_02")) {
            glow_lives.push_back(s->duration);
            EXPECT_EQ(s->depth_test, 0);
            EXPECT_DOUBLE_EQ(s->time, s->duration == 1.3 ? -c.delay : 0);
        }
        std::sort(glow_lives.begin(), glow_lives.end());
        std::vector<double> expected{1.3, 1.3, 1.3};
        if (c.delay > 0) expected.push_back(c.delay + 1);
        EXPECT_EQ(glow_lives, expected);
        const std::string beam = c.variant == 0 ? "beam_02" : "beam_00";
        ASSERT_EQ(pictured(beam).size(), 1u);
        EXPECT_DOUBLE_EQ(pictured(beam)[0]->time, -c.delay);
        const auto bolts = registered<::CLightningVolt>();
        ASSERT_EQ(bolts.size(), 4u);
        for (const ::CLightningVolt* bolt : bolts) {
            EXPECT_DOUBLE_EQ(bolt->time, -c.delay);
            EXPECT_EQ(bolt->depth_test, 0);
            EXPECT_EQ(picture_of(bolt->texture), c.variant == 0 ? "thunder_04" : "");
            EXPECT_FLOAT_EQ(bolt->start[1] - bolt->end[1], 40);
        }
        ASSERT_EQ(cues.size(), 6u);
        for (const auto& cue : cues) EXPECT_DOUBLE_EQ(cue.delay, c.delay);
    }
}

// One long step makes every band it crosses but stops with the ninth.
TEST_F(PillarSparksTest, TheSkillSevenEndsWithItsNinthBand) {
    auto* pillar = new efEffect::CPeradiSkill7(at, 1, 0, 4);
    EXPECT_TRUE(run_to(*pillar, 0));
    EXPECT_EQ(count_models(made_log()), 0u);
    EXPECT_TRUE(run_to(*pillar, 0.25));
    EXPECT_EQ(count_models(made_log()), 2u);
    EXPECT_EQ(sprites("circle_11") + sprites("circle_04"), 3u) << "the flashes on crossing 0.01";
    EXPECT_FALSE(run_to(*pillar, 2.0));
    EXPECT_EQ(pillar->rings, 9);
    EXPECT_EQ(count_models(made_log()), 9u);
    EXPECT_EQ(sprites("circle_11") + sprites("circle_04"), 3u);
    delete pillar;
}

// -------------------------------------------------------------- houmeizan

// At 1/50 s a frame the houmeizan ends on its 20th step at 0.4 s with its
// fifth band; one long step ends it at the 20th step too.
TEST_F(PillarSparksTest, TheHoumeizanEndsWithItsTwentiethStep) {
    auto* beam = new efEffect::CHoumeizan(at, 6);
    EXPECT_EQ(registered<::CLightningVolt>().size(), 4u);
    EXPECT_TRUE(run_to(*beam, 0));
    int frame = 1;
    while (run_to(*beam, frame / 50.0)) ++frame;
    EXPECT_EQ(frame, 20);
    EXPECT_EQ(beam->steps, 20);
    EXPECT_EQ(count_models(made_log()), 5u);
    EXPECT_EQ(sprites("circle_19"), 5u);
    delete beam;

    RunClearEffects();
    beam = new efEffect::CHoumeizan(at, 6);
    EXPECT_TRUE(run_to(*beam, 0));
    EXPECT_TRUE(run_to(*beam, 0.05));
    EXPECT_FALSE(run_to(*beam, 1.0));
    EXPECT_EQ(beam->steps, 20);
    EXPECT_EQ(registered<::CLightningVolt>().size(), 4u + 40u) << "two strokes a step";
    std::size_t balls = 0;
    for (CBillboard* s : pictured("ball_02")) balls += dynamic_cast<CPrimitive*>(s) == nullptr;
    EXPECT_EQ(balls, 120u);
    delete beam;
}

// The strokes lie across the view direction; straight down, straight up or
// without a camera they lie flat, never NaN.
TEST_F(PillarSparksTest, TheHoumeizanThrowsItsStrokesAcrossAnyView) {
    for (const vector3_t view : {vector3_t{0, -1, 0}, vector3_t{0, 1, 0}, vector3_t{0, 0, 0},
                                 vector3_t{0, -0.6f, 0.8f}}) {
        SCOPED_TRACE(view.z);
        RunClearEffects();
        ScreenContext::Context().forward = view;
        auto* beam = new efEffect::CHoumeizan(at, 2);
        (void)run_to(*beam, 0);
        (void)run_to(*beam, 0.02);
        const auto volts = registered<::CLightningVolt>();
        ASSERT_EQ(volts.size(), 6u);
        for (std::size_t i = 4; i < volts.size(); ++i) {
            const vector3_t v{volts[i]->end[0] - at[0], volts[i]->end[1] - at[1], volts[i]->end[2] - at[2]};
            ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
            const float reach = platform::math::length(v);
            EXPECT_GE(reach, 40 - 1e-3f);
            EXPECT_LT(reach, 60 + 1e-3f);
            EXPECT_NEAR(platform::math::dot(v, view), 0, 1e-3f);
            if (view.z == 0) EXPECT_FLOAT_EQ(volts[i]->end[1], at[1]);
            EXPECT_EQ(volts[i]->depth_test, 0);
        }
        delete beam;
    }
}

// ----------------------------------------------------------- spark bursts

// The angle in degrees: below 0 it gets 360 added once, then a negative
// side mirrors it; the streaks turn by it.
TEST_F(PillarSparksTest, TheSparkAngleIsNormalisedOnceAndMirroredByTheSide) {
    struct case_t {
        float angle, side, degrees;
    };
    for (const case_t c : {case_t{-30, 1, 330}, case_t{-30, -1, 30}, case_t{-30, 0, 330}, case_t{-90, 1, 270},
                           case_t{90, -1, 270}}) {
        SCOPED_TRACE(testing::Message() << c.angle << " " << c.side);
        RunClearEffects();
        efEffect::SpawnSpark144(at, 0, 2, c.angle, c.side, 1, 0, 0, 0);
        const auto shot = streaks();
        ASSERT_EQ(shot.size(), 3u);
        for (const CBillboard* s : shot) EXPECT_NEAR(s->base.rotation, c.degrees * 0.017453292f, 1e-5f);
    }
}

// The streaks shoot through the point, 2 a x 1.5 S long, for any camera:
// straight down, straight up or none gives no NaN.
TEST_F(PillarSparksTest, TheSparkStreaksShootThroughThePointForAnyCamera) {
    auto& camera = orvik::graphic::DeviceCache().camera;
    for (const vector3_t view : {vector3_t{0, -1, 0}, vector3_t{0, 1, 0}, vector3_t{0, 0, 0},
                                 vector3_t{0, -0.6f, 0.8f}}) {
        SCOPED_TRACE(view.z);
        RunClearEffects();
        camera.camera_direction = view;
        camera.up = {0, 1, 0};
        efEffect::SpawnSpark144(at, 0, 2, 45, 1, 1.4f, 0, 0, 0);
        for (const CBillboard* s : streaks()) {
            const float* to = s->position_track.first;
            for (int i = 0; i < 3; ++i) {
                ASSERT_TRUE(std::isfinite(s->base.position[i]) && std::isfinite(to[i]));
                EXPECT_NEAR((s->base.position[i] + to[i]) / 2, at[i], 1e-4f);
            }
            const vector3_t d{to[0] - s->base.position[0], to[1] - s->base.position[1], to[2] - s->base.position[2]};
            EXPECT_NEAR(platform::math::length(d), 2 * 1.4f * 1.5f * 2, 1e-3f);
        }
    }
}

// What every member makes, and its follow-up only when b > 0: the smoke
// spiral (144), ice shards (308) or lightning runs (321); the ring flag
// adds the circle flashes.
TEST_F(PillarSparksTest, TheMembersMakeTheirFollowUpOnlyWithALength) {
    enum class member_t { spark144, spark308, spark321 };
    struct case_t {
        member_t member;
        float b;
        std::uint8_t ring;
        std::size_t smoke, ice, runs;
    };
    for (const case_t c : {case_t{member_t::spark144, 0, 0, 0, 0, 0}, case_t{member_t::spark144, 3, 1, 160, 0, 0},
                           case_t{member_t::spark308, 0, 1, 0, 0, 0}, case_t{member_t::spark308, 3, 0, 0, 12, 0},
                           case_t{member_t::spark321, 0, 0, 0, 0, 0}, case_t{member_t::spark321, 3, 1, 0, 0, 30}}) {
        SCOPED_TRACE(testing::Message() << int(c.member) << " b " << c.b);
        RunClearEffects();
        if (c.member == member_t::spark144) efEffect::SpawnSpark144(at, 1, 2, 10, 1, 1, c.b, c.ring, 0);
        if (c.member == member_t::spark308) efEffect::SpawnSpark308(at, 1, 2, 10, 1, 1, c.b, c.ring);
        if (c.member == member_t::spark321) efEffect::SpawnSpark321(at, 1, 2, 10, 1, 1, c.b, c.ring, 4, 0);
        EXPECT_EQ(streaks().size(), 3u);
        EXPECT_EQ(count_models(made_log()), 2u) << "two shock rings";
        EXPECT_EQ(sprites("hit1"), 2u);
        EXPECT_EQ(sprites("hit2"), 12u);
        EXPECT_EQ(sprites("circle_11") + sprites("circle_04"), c.ring ? 3u : 0u);
        EXPECT_EQ(sprites("smoke_00"), c.smoke);
        EXPECT_EQ(sprites("ice_01"), c.ice);
        EXPECT_EQ(registered<CLightningRun>().size(), c.runs);
    }
}

// The 308 cues with both flags; 321 without an angle makes no streaks but
// everything else, each piece and delayed cue d later, green in mode 3.
TEST_F(PillarSparksTest, TheMembersCuesAndTheDelayedBurstWithoutAngle) {
    efEffect::SpawnSpark308(at, 1, 2, 10, 1, 1, 0, 1);
    EXPECT_EQ(cue_names(),
              (std::vector<std::string>{"ef909", "ef376", "ef933", "ef095", "ef082", "ef703", "ef806"}));
    RunClearEffects();
    cues.clear();
    efEffect::SpawnSpark321(at, 1, 2, efEffect::spark_no_angle, efEffect::spark_no_angle, 3, 0, 1, 3, 0.3);
    EXPECT_EQ(streaks().size(), 0u);
    expect_times("hit1", {-0.45, -0.4});
    expect_times("circle_11", {-0.48, -0.4});
    expect_times("circle_04", {-0.4});
    std::vector<double> rings;
    for (const made_t& m : made_log())
        if (m.model) rings.push_back(m.time);
    std::sort(rings.begin(), rings.end());
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_NEAR(rings[0], -0.47, 1e-12);
    EXPECT_NEAR(rings[1], -0.4, 1e-12);
    for (CBillboard* s : pictured("hit1")) EXPECT_EQ(s->base.color, 0xC832D732u);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef909", "ef060", "ef061", "ef933", "ef063", "ef064", "ef082",
                                                     "ef703", "ef704"}));
    for (const auto& cue : cues) EXPECT_DOUBLE_EQ(cue.delay, cue.name == "ef909" || cue.name == "ef933" ||
                                                                     cue.name == "ef082"
                                                                 ? 0
                                                                 : 0.4);
}

// Equal timings, or T1 below T2, add nothing to the random 0 to 0.3 s
// delays; T1 above T2 adds the difference. The flag picks "thunder_00".
TEST_F(PillarSparksTest, TheLightningRunsWaitTheTimingsDifference) {
    struct case_t {
        double t1, t2, added;
        std::uint8_t flag;
    };
    for (const case_t c : {case_t{0.1, 0.1, 0, 0}, case_t{0, 0.1, 0, 1}, case_t{0.5, 0.1, 0.4, 0}}) {
        SCOPED_TRACE(c.t1);
        RunClearEffects();
        efEffect::SpawnLightningRun658(at, c.flag, 2, c.t1, c.t2);
        const auto runs = registered<CLightningRun>();
        ASSERT_EQ(runs.size(), 30u);
        for (const CLightningRun* run : runs) {
            EXPECT_LE(run->time, -c.added + 1e-12);
            EXPECT_GT(run->time, -(c.added + 0.3));
            EXPECT_EQ(run->depth_test, 0);
            EXPECT_EQ(picture_of(run->texture), c.flag ? "thunder_00" : "thunder_04");
        }
    }
}

// Recipe 712 makes each ball scatter, pair of circle rings and fan of slash
// sparks twice, at the same moment.
TEST_F(PillarSparksTest, TheRecipe712MakesItsPiecesTwiceAtOnce) {
    efEffect::SpawnRecipe712(at, 2);
    EXPECT_EQ(streaks().size(), 0u);
    expect_times("circle_30", {-0.05, -0.05, 0, 0});
    EXPECT_EQ(sprites("hit2"), 12u + 24u) << "the burst's slash ring and two fans";
    EXPECT_EQ(registered<CLightningRun>().size(), 30u);
    const auto names = cue_names();
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
              (std::vector<std::string>{"sb005", "sb002", "sb006"}));
}

// ------------------------------------------------------------------- rows

TEST_F(PillarSparksTest, TheRowsBuildTheirPillars) {
    struct row_t {
        std::int32_t id;
        float scale;
        std::size_t pillars, beams;
        float first_size;
        double first_time;
    };
    for (const row_t row : {row_t{196, 3, 1, 0, 3, 0}, row_t{344, 2, 1, 0, 3.5f, -0.5}, row_t{463, 2, 8, 0, 2, -1},
                            row_t{613, 0, 6, 0, 6, 0}, row_t{546, 2, 0, 1, 6, 0}, row_t{612, 0, 0, 1, 6, 0}}) {
        SCOPED_TRACE(row.id);
        RunClearEffects();
        EffectRequest r = request(row.id, row.scale);
        r.param_a = 0.5f;
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        const auto pillars = registered<efEffect::CPeradiSkill7>();
        const auto beams = registered<efEffect::CHoumeizan>();
        ASSERT_EQ(pillars.size(), row.pillars);
        ASSERT_EQ(beams.size(), row.beams);
        if (!pillars.empty()) {
            EXPECT_FLOAT_EQ(pillars[0]->size, row.first_size);
            EXPECT_DOUBLE_EQ(pillars[0]->time, row.first_time);
        } else {
            EXPECT_FLOAT_EQ(beams[0]->size, row.first_size);
        }
        if (row.id == 613) EXPECT_FLOAT_EQ(pillars[5]->size, 9);
    }
}

// The spark rows and their neighbours: streaks where an angle is given,
// the yellow bursts of 610 and 611 without, 398's dark charge-up.
TEST_F(PillarSparksTest, TheSparkRowsBuildTheirBursts) {
    struct row_t {
        std::int32_t id;
        std::size_t streaks, rings;
    };
    for (const row_t row : {row_t{252, 3, 2}, row_t{434, 3, 2}, row_t{199, 3, 2}, row_t{307, 3, 2}, row_t{248, 3, 2},
                            row_t{309, 3, 2}, row_t{323, 3, 2}, row_t{591, 0, 2}, row_t{610, 0, 2},
                            row_t{611, 0, 2}, row_t{656, 0, 0}, row_t{657, 0, 0}, row_t{712, 0, 2}}) {
        SCOPED_TRACE(row.id);
        RunClearEffects();
        EffectRequest r = request(row.id, 2);
        r.param_a = 30;
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        EXPECT_EQ(streaks().size(), row.streaks);
        EXPECT_EQ(count_models(made_log()), row.rings);
        EXPECT_GE(sprites("hit2"), 12u);
    }
    RunClearEffects();
    EXPECT_EQ(SpawnEffectById(request(398, 2)), nullptr);
    const auto charge = registered<efEffect::CConcentrate>();
    ASSERT_EQ(charge.size(), 1u);
    EXPECT_EQ(charge[0]->sprite_kind, 2);
    EXPECT_FLOAT_EQ(charge[0]->length, 16);
    EXPECT_EQ(charge[0]->colour, 0xA0000000u);
}

// Id 144 hands back its flare burst unregistered, its clock the request's
// start time unchanged; registered by its taker it waits that out. Through
// the deferred spawn, which holds nothing, it is deleted at once.
TEST_F(PillarSparksTest, TheFlareBurstComesBackUnregisteredWithItsStartTime) {
    EffectRequest r = request(144, 2);
    r.orientation[0] = 1;
    r.start_time = -0.2;
    CEffect* made = SpawnEffectById(r);
    auto* flare = dynamic_cast<efEffect::CFlareBurst*>(made);
    ASSERT_NE(flare, nullptr);
    EXPECT_EQ(flare->index, -1);
    EXPECT_FALSE(flare->flags & effect_registered);
    EXPECT_TRUE(registered<efEffect::CFlareBurst>().empty());
    EXPECT_DOUBLE_EQ(flare->time, -0.2);
    EXPECT_EQ(registered<efEffect::CHitThrust2>().size(), 1u);
    const auto shot = streaks();
    ASSERT_EQ(shot.size(), 3u);
    EXPECT_NEAR(shot[0]->base.rotation, 1.5707964f * 0.017453292f, 1e-6f) << "1.5707964 x X degrees, not 90";
    EXPECT_EQ(sprites("smoke_00"), 160u) << "the spiral of 1.5 S";
    flare->Register(register_reuse_slot);
    step(0.1);
    step(0.1);
    EXPECT_NEAR(flare->time, 0, 1e-12);
    EXPECT_EQ(flare->held->time, 0);
    step(0.05);
    EXPECT_GT(flare->held->time, 0);
    delete flare;
    EXPECT_TRUE(registered<efEffect::CFlareBurst>().empty());

    RunClearEffects();
    DeferredEffectSpawn{request(144, 2), 0}();
    EXPECT_TRUE(registered<efEffect::CFlareBurst>().empty());
    EXPECT_EQ(registered<efEffect::CHitThrust2>().size(), 1u);
}

}  // namespace
