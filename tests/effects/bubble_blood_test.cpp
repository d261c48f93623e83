// Bubble poison, blood and the first character skill: the bubbles' turn
// onto their direction (upright, along the ground, straight down), their
// count per step and end; the flash sweep's third flash; the blood sizes
// and the drops' delay; the scale-0 sizes of ids 541 and 545; and what the
// thrust ids hand back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/engine/maker_parts.h"
#include "effects/skills/bubble_blood.h"
#include "effects/skills/upper_hits.h"
#include "platform/math.h"

namespace {

using effects_test::made_t;
namespace math = platform::math;

class BubbleBloodTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"ball_02", "ball_05", "bubble_00", "blood_00", "blood_01", "hit1", "ice_01", "spark_ball",
                        "effect06", "explo_00", "shine_00"});
    }
    static constexpr float at[3] = {1, 2, 3};
    static EffectRequest request(std::int32_t id, float scale, float angle = 0) {
        EffectRequest r;
        r.id = id;
        for (int i = 0; i < 3; ++i) r.position[i] = at[i];
        r.scale[0] = r.scale[1] = r.scale[2] = scale;
        r.orientation[0] = angle;
        return r;
    }
    static std::vector<made_t> sprites(const std::string& texture) {
        std::vector<made_t> out;
        for (const made_t& m : made_log())
            if (!m.model && m.texture == texture) out.push_back(m);
        return out;
    }
};

// ---------------------------------------------------------- bubble poison

// (0, 1, 0) onto D: upright is no turn, straight down a half turn about
// (-1, 0, 0), along the ground a quarter turn.
TEST_F(BubbleBloodTest, TheBubblesTurnTheUprightOntoTheirDirection) {
    struct row_t {
        float d[3];
        math::vector3_t up_goes_to, x_goes_to;
    };
    for (const row_t& row : {row_t{{0, 1, 0}, {0, 1, 0}, {1, 0, 0}}, row_t{{0, -1, 0}, {0, -1, 0}, {1, 0, 0}},
                             row_t{{1, 0, 0}, {1, 0, 0}, {0, -1, 0}}, row_t{{0, 0, 1}, {0, 0, 1}, {1, 0, 0}}}) {
        SCOPED_TRACE(testing::Message() << row.d[0] << " " << row.d[1] << " " << row.d[2]);
        efEffect::CBubblePoison bubbles(at, row.d, 2, 0xC832C832u);
        const math::vector3_t up = math::transform_normal({0, 1, 0}, bubbles.turn);
        const math::vector3_t x = math::transform_normal({1, 0, 0}, bubbles.turn);
        EXPECT_NEAR(up.x, row.up_goes_to.x, 1e-6);
        EXPECT_NEAR(up.y, row.up_goes_to.y, 1e-6);
        EXPECT_NEAR(up.z, row.up_goes_to.z, 1e-6);
        EXPECT_NEAR(x.x, row.x_goes_to.x, 1e-6);
        EXPECT_NEAR(x.y, row.x_goes_to.y, 1e-6);
        for (const auto& r : bubbles.turn.m)
            for (const float v : r) EXPECT_TRUE(std::isfinite(v));
    }
    const float down[3] = {0, -1, 0};
    efEffect::CBubblePoison bubbles(at, down, 2, 0xC832C832u);
    const math::matrix_t half = math::rotation_axis({-1, 0, 0}, float(efEffect::parts::pi_f));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(bubbles.turn.m[i][j], half.m[i][j], 1e-6) << i << j;
}

// One step across two multiples of 0.1 s makes 20 bubbles of kind 2
// holding their last frame; the poison ends with the update reaching 1.
TEST_F(BubbleBloodTest, ALongStepMakesTenBubblesPerTenthCrossed) {
    const float d[3] = {1, 0, 0};
    auto* bubbles = new efEffect::CBubblePoison(at, d, 2, 0xC832C832u);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef807z", "ef703", "ef061"}));
    EXPECT_TRUE(run_to(*bubbles, 0));
    EXPECT_TRUE(made(2).empty());
    EXPECT_TRUE(run_to(*bubbles, 0.25));
    const std::vector<CBillboard*> made_bubbles = made(2);
    ASSERT_EQ(made_bubbles.size(), 20u);
    for (CBillboard* b : made_bubbles) {
        EXPECT_EQ(static_cast<CBBSprite*>(b)->anim.mode, 2);
        EXPECT_GT(b->position_track.first[0], at[0]) << "thrown along +x";
    }
    EXPECT_TRUE(run_to(*bubbles, 0.99));
    EXPECT_FALSE(run_to(*bubbles, 1.0));
    delete bubbles;
}

// -------------------------------------------------------------- flash sweep

// Four multiples of 0.04 s in one step: three flashes, then false.
TEST_F(BubbleBloodTest, TheFlashSweepEndsWithItsThirdFlash) {
    auto* sweep = new efEffect::CMirelSkill1(at, 40, 0x78C85032u, -0.1f);
    EXPECT_TRUE(run_to(*sweep, 0));
    EXPECT_FALSE(run_to(*sweep, 0.17));
    EXPECT_EQ(sweep->flashes, 3);
    const std::vector<made_t> flashes = sprites("ball_03");
    ASSERT_EQ(flashes.size(), 3u);
    for (const made_t& f : flashes) {
        EXPECT_FLOAT_EQ(f.size_target[0], 40);
        EXPECT_FLOAT_EQ(f.rotation, -0.1f);
    }
    delete sweep;
}

// ------------------------------------------------------------------ blood

// Id 26 is a third of id 513 for one scale; the drops of both follow the
// splash 0.28 s later, 0.02 s apart; id 467 splashes once from its own sheet.
TEST_F(BubbleBloodTest, BloodSplashesAndItsDropsFollow) {
    struct row_t {
        std::int32_t id;
        float splash;
    };
    for (const row_t row : {row_t{26, 2.8f * 3 / 9}, row_t{513, 2.8f}}) {
        SCOPED_TRACE(row.id);
        RunClearEffects();
        EXPECT_EQ(SpawnEffectById(request(row.id, 3)), nullptr);
        std::vector<made_t> blood = sprites("blood_00");
        ASSERT_EQ(blood.size(), 25u);
        std::sort(blood.begin(), blood.end(), [](const made_t& a, const made_t& b) { return a.time > b.time; });
        EXPECT_EQ(blood[0].time, 0);
        EXPECT_FLOAT_EQ(blood[0].size[0], row.splash);
        for (int i = 1; i < 25; ++i) EXPECT_NEAR(blood[i].time, -(0.28 + 0.02 * (i - 1)), 1e-9) << i;
    }
    RunClearEffects();
    (void)SpawnEffectById(request(467, 3));
    EXPECT_EQ(sprites("blood_01").size(), 1u);
    EXPECT_TRUE(sprites("blood_00").empty());
}

// ------------------------------------------------------------------- rows

// Scale 0 stands for 6 in ids 541 and for 12 in 545 (the rings of 1.5 s).
TEST_F(BubbleBloodTest, IdsFiveFortyOneAndFiveFortyFiveTakeAScaleOfNothingAsTheirOwn) {
    struct row_t {
        std::int32_t id;
        float scale, size;
        float width;
    };
    for (const row_t row : {row_t{541, 0, 6, 40}, row_t{541, 2, 2, 40}, row_t{545, 0, 12, 80}, row_t{545, 2, 2, 80}}) {
        SCOPED_TRACE(testing::Message() << row.id << " " << row.scale);
        RunClearEffects();
        EXPECT_EQ(SpawnEffectById(request(row.id, row.scale)), nullptr);
        const std::vector<made_t> rings = sprites("circle_30");
        ASSERT_EQ(rings.size(), 3u);
        for (const made_t& r : rings) EXPECT_FLOAT_EQ(r.size_target[0], 1.5f * row.size);
        ASSERT_EQ(registered<efEffect::CMirelSkill1>().size(), 1u);
        EXPECT_FLOAT_EQ(registered<efEffect::CMirelSkill1>()[0]->width, row.width);
    }
}

// Ids 137 and 138 hand back their registered thrust (138's blue); the
// others hand back nothing.
TEST_F(BubbleBloodTest, TheThrustIdsHandBackTheirThrust) {
    for (const std::int32_t id : {137, 138}) {
        SCOPED_TRACE(id);
        RunClearEffects();
        CEffect* made_effect = SpawnEffectById(request(id, 4, 2));
        auto* thrust = dynamic_cast<efEffect::CHitThrust2*>(made_effect);
        ASSERT_NE(thrust, nullptr);
        EXPECT_TRUE(thrust->flags & effect_registered);
        EXPECT_EQ(thrust->blue, id == 138 ? 1 : 0);
        EXPECT_FLOAT_EQ(thrust->direction[0], 2);
        EXPECT_EQ(sprites("spark_ball").size(), 24u);
        EXPECT_EQ(sprites("ice_01").size(), id == 138 ? 12u : 0u);
    }
    for (const std::int32_t id : {141, 540, 576, 577}) {
        SCOPED_TRACE(id);
        RunClearEffects();
        EXPECT_EQ(SpawnEffectById(request(id, 4)), nullptr);
    }
    EXPECT_EQ(registered<efEffect::CBubblePoison>()[0]->colour, 0xC8C86432u);
    RunClearEffects();
    (void)SpawnEffectById(request(141, 4));
    std::vector<double> delays;
    for (const made_t& m : sprites("ball_02")) delays.push_back(-m.time);
    std::sort(delays.begin(), delays.end());
    ASSERT_EQ(delays.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_NEAR(delays[i], 0.05 * i, 1e-9);
}

}  // namespace
