// Skill hits, rotate attack and sword skill: the skill hit's bands and
// wind flashes placed along the direction by their own times in one long
// step, its end at 0.35 s or with a band that cannot be built, its start
// delay; the sword skill's three strokes at most; the rotate attack ending
// with its rotating hit; the spark flyout; and the rows of their ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/engine/effect_model.h"
#include "effects/skills/rotate_hits.h"
#include "effects/skills/skill_hits.h"
#include "effects/spells/thunder_beam.h"
#include "olib/graphics_services.h"
#include "platform/gpu.h"

namespace {

namespace gpu = platform::gpu;
using effects_test::made_t;

class SkillHitsTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"ball_02", "ball_05", "effect01", "effect06", "hit2", "beam_00", "shine_00", "thunder_04"});
    }
    static constexpr float at[3] = {1, 2, 3};
    static constexpr float up[3] = {0, 1, 0};

    // The models of a picture whose y scale starts at `y`.
    static std::vector<made_t> models(const std::string& texture, float y) {
        std::vector<made_t> out;
        for (const made_t& m : made_log())
            if (m.model && m.texture == texture && m.size[1] == y) out.push_back(m);
        return out;
    }
    static std::vector<made_t> sprites(const std::string& texture) {
        std::vector<made_t> out;
        for (const made_t& m : made_log())
            if (!m.model && m.texture == texture) out.push_back(m);
        return out;
    }
    static std::vector<float> heights(std::vector<made_t> log) {
        std::vector<float> out;
        for (const made_t& m : log) out.push_back(m.position[1]);
        std::sort(out.begin(), out.end());
        return out;
    }
    static EffectRequest request(std::int32_t id, float scale, float angle = 0) {
        EffectRequest r;
        r.id = id;
        for (int i = 0; i < 3; ++i) r.position[i] = at[i];
        r.scale[0] = r.scale[1] = r.scale[2] = scale;
        r.orientation[0] = angle;
        return r;
    }
};

// ---------------------------------------------------------------- skill hit

// One step from 0 to 0.17 s crosses 0.08 and 0.16: two ring bands at the
// distances of tau = 0 and 0.08 along n, and eleven wind flashes 0.01 s
// apart in their own time; two cones 0.8 up from the origin.
TEST_F(SkillHitsTest, ALongStepPlacesEachBandByItsOwnTime) {
    const float a = 0.5f, r = 12 * a;
    auto* hit = new efEffect::CSkillHit10(at, up, 1, a);
    EXPECT_TRUE(run_to(*hit, 0));
    EXPECT_TRUE(made_log().empty());
    EXPECT_TRUE(run_to(*hit, 0.17));
    const auto w = [](double tau) { return float(std::min(tau, 0.35) / 0.35); };
    const std::vector<float> bands = heights(models("effect06", -1));
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_FLOAT_EQ(bands[0], at[1]);
    EXPECT_FLOAT_EQ(bands[1], at[1] + 0.9f * r * w(0.08));
    const std::vector<float> cones = heights(models("effect06", -2));
    ASSERT_EQ(cones.size(), 2u);
    EXPECT_FLOAT_EQ(cones[0], at[1] + 0.8f);
    const std::vector<float> winds = heights(sprites("wind_00"));
    ASSERT_EQ(winds.size(), 11u);
    for (int k = 0; k < 11; ++k) EXPECT_NEAR(winds[k], at[1] + 0.9f * r * w(0.01 * k), 1e-4) << k;
    // Three fans of eight sparks (0.045, 0.09, 0.135), dust bands below 0.3.
    EXPECT_EQ(sprites("ball_03").size() + sprites("ball_05").size(), 24u);
    EXPECT_EQ(models("effect01", 0).size(), 2u);
    const auto names = cue_names();
    EXPECT_EQ(names, (std::vector<std::string>{"ef910", "ef911", "ef060", "ef073", "ef704"}));
    EXPECT_TRUE(run_to(*hit, 0.34));
    EXPECT_FALSE(run_to(*hit, 0.35));
    delete hit;
}

// Without the cue flag the cones come silently; a band that cannot be
// built ends the skill hit at once, leaving what it made.
TEST_F(SkillHitsTest, ABandThatCannotBeBuiltEndsTheHit) {
    auto* hit = new efEffect::CSkillHit10(at, up, 0, 0.5f);
    EXPECT_TRUE(run_to(*hit, 0.02));
    EXPECT_TRUE(cues.empty());
    const std::size_t before = made_log().size();
    gpu::device_t* device = orvik::graphic::Device();
    orvik::graphic::SetDevice(nullptr);
    const bool alive = run_to(*hit, 0.09);
    orvik::graphic::SetDevice(device);
    EXPECT_FALSE(alive);
    EXPECT_TRUE(models("effect06", -1).empty()) << "the band of 0.08 s is gone";
    EXPECT_GE(made_log().size(), before);
    delete hit;
}

// The recipe's hit and its planes wait out the delay under the engine's
// driver, then start as if made then.
TEST_F(SkillHitsTest, ADelayedSkillHitMakesNothingUntilItsDelayHasRun) {
    efEffect::CSkillHit10* hit = efEffect::SpawnSkillHit10181(at, 5, 0.2);
    EXPECT_DOUBLE_EQ(hit->time, -0.2);
    EXPECT_FLOAT_EQ(hit->size, 0.5f);
    std::vector<double> planes;
    for (const made_t& m : sprites("circle_04")) planes.push_back(m.time);
    std::sort(planes.begin(), planes.end());
    ASSERT_EQ(planes.size(), 2u);
    EXPECT_NEAR(planes[0], -0.28, 1e-9);
    EXPECT_NEAR(planes[1], -0.2, 1e-9);
    step(0.1);
    step(0.1);
    EXPECT_EQ(count_models(made_log()), 0u);
    EXPECT_TRUE(cues.empty());
    step(0.005);
    step(0.01);
    EXPECT_EQ(models("effect06", -2).size(), 2u);
    EXPECT_EQ(cues.size(), 5u);
}

// ---------------------------------------------------------- rotate attack

// Two bands turning apart and a rotating hit of D - 0.3; with D = 1.3 the
// attack ends after 1.0 s together with its rotating hit.
TEST_F(SkillHitsTest, TheRotateAttackEndsWithItsRotatingHit) {
    efEffect::CRotateAttack* attack = efEffect::SpawnRotateAttack182(at, 6);
    ASSERT_EQ(registered<efEffect::CRotateHit>().size(), 1u);
    EXPECT_DOUBLE_EQ(registered<efEffect::CRotateHit>()[0]->duration, 1.0);
    EXPECT_FLOAT_EQ(attack->band_size, 2);
    const std::vector<made_t> bands = models("effect09", 3);  // radius c, height 1.5 c
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(models("effect09", 2).size(), 1u);  // radius 1.5 c, height c
    step(0);
    for (int i = 0; i < 99; ++i) step(0.01);
    EXPECT_EQ(registered<efEffect::CRotateAttack>().size(), 1u);
    EXPECT_FALSE(sprites("hit2").empty());
    step(0.011);
    EXPECT_TRUE(registered<efEffect::CRotateAttack>().empty());
    EXPECT_TRUE(registered<efEffect::CRotateHit>().empty());
}

// ------------------------------------------------------------ sword skill

// One step across 0.1 to 0.35 s makes three strokes, and no later step a
// fourth; streaks rise from 0.1 s on and face the camera.
TEST_F(SkillHitsTest, TheSwordSkillMakesThreeStrokesAtMost) {
    auto* sword = new efEffect::CSwordSkill(at, 0.5f, 0, 4, 6);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef908", "ef933", "ef060"}));
    EXPECT_TRUE(run_to(*sword, 0));
    EXPECT_TRUE(run_to(*sword, 0.05));
    EXPECT_EQ(sword->strokes, 0);
    EXPECT_TRUE(run_to(*sword, 0.45));
    EXPECT_EQ(sword->strokes, 3);
    EXPECT_TRUE(run_to(*sword, 0.59));
    EXPECT_EQ(sword->strokes, 3);
    EXPECT_EQ(models("effect09", 0.4f).size(), 3u);
    EXPECT_EQ(sprites("ball_02").size(), 3u);
    EXPECT_EQ(sprites("circle_11").size(), 3u);
    const float q[3] = {at[0] + 4 * std::sin(0.5f), at[1], at[2] + 4 * std::cos(0.5f)};
    for (const made_t& m : sprites("ball_02")) EXPECT_FLOAT_EQ(m.position[0], q[0]);
    const std::vector<CBillboard*> all = made();
    std::size_t streaks = 0;
    for (CBillboard* s : all)
        if (picture_of(s) == "effect06") {
            ++streaks;
            EXPECT_EQ(static_cast<CPrimitive*>(s)->face_camera, 1);
        }
    EXPECT_EQ(streaks, 27u) << "one per 0.02 s crossed by the steps that end at 0.1 or later";
    EXPECT_FALSE(run_to(*sword, 0.6));
    delete sword;
}

// ------------------------------------------------------------ spark flyout

// Alpha 128 + word mod 127, the picture by the next word's low bit, shown
// transparent until its first update; the depth flag as given.
TEST_F(SkillHitsTest, TheSparkFlyoutDrawsItsAlphaAndPictureFromTheEngine) {
    for (const std::uint8_t depth : {std::uint8_t(0), std::uint8_t(1)}) {
        seed();
        const std::uint32_t alpha = 128 + xorshift128_next() % 127;
        const bool ball5 = xorshift128_next() & 1u;
        seed();
        CBillboard* spark = efEffect::SpawnSparkFlyout(at, 0xFFC86432u, 0.3, 0.2f, 2, depth);
        ASSERT_NE(spark, nullptr);
        EXPECT_EQ(spark->base.color, alpha << 24 | 0xC86432u);
        EXPECT_EQ(spark->color, 0xC86432u);
        EXPECT_EQ(picture_of(spark), ball5 ? "ball_05" : "ball_03");
        EXPECT_EQ(spark->depth_test, depth);
        float d2 = 0;
        for (int i = 0; i < 3; ++i) d2 += (spark->position_track.first[i] - at[i]) * (spark->position_track.first[i] - at[i]);
        EXPECT_GE(std::sqrt(d2), 1.6f - 1e-4f);
        EXPECT_LE(std::sqrt(d2), 2.4f + 1e-4f);
    }
}

// ------------------------------------------------------------------- rows

// What each id builds through the dispatcher: the number of skill hits,
// rotate attacks, sword skills and thunder beams, none returned.
TEST_F(SkillHitsTest, TheRowsBuildTheirEffects) {
    struct row_t {
        std::int32_t id;
        std::size_t hits, attacks, swords, beams;
    };
    for (const row_t row : {row_t{181, 1, 0, 0, 0}, row_t{184, 7, 0, 0, 0}, row_t{223, 1, 0, 0, 0},
                            row_t{224, 7, 0, 0, 0}, row_t{374, 7, 0, 0, 0}, row_t{433, 7, 0, 0, 0},
                            row_t{182, 0, 1, 0, 0}, row_t{240, 0, 1, 0, 0}, row_t{241, 0, 2, 0, 0},
                            row_t{242, 0, 2, 0, 1}, row_t{194, 0, 0, 1, 0}, row_t{195, 0, 0, 1, 0}}) {
        SCOPED_TRACE(row.id);
        RunClearEffects();
        EXPECT_EQ(SpawnEffectById(request(row.id, 3, 0.25f)), nullptr);
        EXPECT_EQ(registered<efEffect::CSkillHit10>().size(), row.hits);
        EXPECT_EQ(registered<efEffect::CRotateAttack>().size(), row.attacks);
        EXPECT_EQ(registered<efEffect::CSwordSkill>().size(), row.swords);
        EXPECT_EQ(registered<efEffect::CThunderBeam>().size(), row.beams);
    }
    RunClearEffects();
    (void)SpawnEffectById(request(195, 2, 0.25f));
    const efEffect::CSwordSkill* sword = registered<efEffect::CSwordSkill>()[0];
    EXPECT_FLOAT_EQ(sword->length, 5);
    EXPECT_FLOAT_EQ(sword->angle, 0.25f);
    // Id 224's ring of six waits 0.3 s; its middle hit starts at once.
    RunClearEffects();
    (void)SpawnEffectById(request(224, 3));
    std::size_t delayed = 0;
    for (const auto* hit : registered<efEffect::CSkillHit10>()) delayed += hit->time == -0.3;
    EXPECT_EQ(delayed, 6u);
}

}  // namespace
