// Ball and cross makers: the blink curve, the thrown ball replayed from a
// seed (size, spin, flight over its duration, colour blend and fade), the
// ring of balls, the flying ball and the blinking cross with afterimages,
// and a refused ball that draws no further values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "effect_engine_fixture.h"
#include "effects/blocks/balls_crosses.h"
#include "effects/engine/sprites.h"
#include "effects/engine/tracks.h"
#include "effects/engine/vertex_mgr.h"
#include "graphics/d3d_texture.h"
#include "graphics/program_folder_fixture.h"
#include "olib/random.h"
#include "platform/gpu.h"
#include "platform/image.h"
#include "platform/text.h"

namespace {

// Checks the makers by taking the random values a maker is about to draw, calling it, and working
// out the same size, spin and flight by hand. The draws have to be taken just before the call, and
// their order is part of what is tested. Motion and colour are then sampled by setting a sprite's
// clock and updating it by zero seconds. Angles use pi rounded to float and widened, so a full
// turn is 6.28318548 rather than 6.28318531.
constexpr double two_pi_f = 2 * double(3.14159265358979f);
constexpr float at[3] = {1, 2, 3};

// The effect engine over an empty table, with a program folder holding the
// makers' pictures, so a texture tells which picture was asked for.
class BallsCrossesTest : public effects_test::effect_pictures_test_t {
protected:
    void SetUp() override {
        effect_pictures_test_t::SetUp();
        write_pictures({"ball_02", "cross_00"});
    }
    // Updating by 0 evaluates the tracks at exactly t. The update must report the sprite as still
    // running, so callers stay below its duration. A failed assert leaves only this helper, not
    // the calling test.
    static void run_to(CBillboard& s, double t) {
        s.time = t;
        ASSERT_TRUE(s.Update(0));
    }
};

TEST_F(BallsCrossesTest, TheBlinkCurveIsZeroAtEveryTenthAndOneBetween) {
    for (int i = 0; i <= 10; ++i) {
        EXPECT_NEAR(efEffect::EaseAbsSin10(i / 10.0), 0, 1e-5) << i;
        if (i < 10) {
            EXPECT_NEAR(efEffect::EaseAbsSin10(i / 10.0 + 0.05), 1, 1e-6) << i;
        }
    }
    // The angle here is pi / 4, whose sine is sqrt(0.5); a triangle wave with the same zeros and
    // peaks would give 0.5.
    EXPECT_NEAR(efEffect::EaseAbsSin10(0.025), std::sqrt(0.5), 1e-6);
}

TEST_F(BallsCrossesTest, TheThrownBallReplaysItsDrawsAndFliesOverItsDuration) {
    const float size = 2;
    const double duration = 0.5;
    // In draw order: size, spin, heading, sideways speed, slowing and rise.
    const std::vector<float> u = draws(6);
    CBillboard* ball = efEffect::SpawnBall568(at, size, 0xC0102030u, 0x40506070u, 6, duration);
    ASSERT_NE(ball, nullptr);
    ASSERT_EQ(made(6).size(), 1u);
    EXPECT_EQ(picture_of(ball), "ball_02");
    EXPECT_EQ(ball->duration, duration);
    const float s0 = (0.8f + 0.2f * u[0]) * size;
    EXPECT_FLOAT_EQ(ball->size[0], s0);
    EXPECT_NEAR(ball->rotation, two_pi_f * u[1], 1e-5);
    EXPECT_FLOAT_EQ(ball->size_track.first[1], 1.6f * s0);

    // At the end of its duration the ball has travelled V + a / 2.
    const double q = two_pi_f * u[2], r = 5.0 * u[3], g = -1.3 - 0.3 * u[4];
    // Flight time counts from 0 to 1 over the duration, so the 0.5 s does not enter the distance.
    // With u[4] = 0, g is -1.3 and the sideways travel is 1 - 0.65 = 0.35 of vx.
    const double vx = r * std::cos(q) * size, vz = r * std::sin(q) * size;
    const double rise = size + (7.5 + 4.5 * u[5]) * size / 2;
    run_to(*ball, duration * 0.999999);
    EXPECT_NEAR(ball->position[0], at[0] + vx * (1 + g / 2), 1e-3);
    EXPECT_NEAR(ball->position[1], at[1] + rise, 1e-3);
    EXPECT_NEAR(ball->position[2], at[2] + vz * (1 + g / 2), 1e-3);
    EXPECT_NEAR(ball->size[0], 1.6f * s0, 1e-4);

    // Half way the colour is half way from the start to the end colour; the
    // alpha follows its own fade: in over the first 20 %, out from 60 %.
    run_to(*ball, duration * 0.5);
    EXPECT_NEAR(double(ball->color >> 16 & 0xFF), (0x10 + 0x50) / 2.0, 1.0);
    EXPECT_NEAR(double(ball->color & 0xFF), (0x30 + 0x70) / 2.0, 1.0);
    // Full alpha is the start colour's 0xC0; the end colour's 0x40 takes no part in it.
    EXPECT_EQ(ball->color >> 24, 0xC0u);
    run_to(*ball, duration * 0.1);
    EXPECT_NEAR(double(ball->color >> 24), 0xC0 / 2.0, 1.0);
    run_to(*ball, duration * 0.8);
    EXPECT_NEAR(double(ball->color >> 24), 0xC0 / 2.0, 1.0);
}

TEST_F(BallsCrossesTest, ABallOfTheSameColoursKeepsItsColourAndStillFades) {
    CBillboard* ball = efEffect::SpawnBall568(at, 1, 0xFF336699u, 0xFF336699u, 5, 1.0);
    ASSERT_NE(ball, nullptr);
    for (const double t : {0.05, 0.4, 0.9}) {
        run_to(*ball, t);
        EXPECT_EQ(ball->color & 0x00FFFFFFu, 0x336699u) << t;
    }
    // Reads the state the last pass left at 0.9, where the fade is down to 0.1 / 0.4 of 255, about
    // 64.
    EXPECT_LT(ball->color >> 24, 0x80u);
}

TEST_F(BallsCrossesTest, ARefusedBallReturnsNullAndDrawsNothingForItsFlight) {
    // One more value than a refused ball uses: the third is what the generator must still give
    // afterwards.
    const std::vector<float> u = draws(3);
    EXPECT_EQ(efEffect::SpawnBall568(at, 1, 0xFFFFFFFFu, 0, 16, 1.0), nullptr);
    for (CVertexMgr* manager : SpriteManagers()) EXPECT_EQ(manager, nullptr);
    EXPECT_EQ(random_float({0, 1}), u[2]) << "only the size and spin were drawn";
}

TEST_F(BallsCrossesTest, TheRingThrowsTenPairsOfBallsAroundItsCentre) {
    const float radius = 3, size = 1;
    // Thirteen draws per pair: one angle shared by both balls, then six for the ball behind and
    // six for the one in front, hence the size draws at offsets 1 and 7.
    const std::vector<float> u = draws(10 * 13);
    CBillboard* last = efEffect::SpawnBallRing10(at, radius, size);
    const std::vector<CBillboard*> behind = made(2), front = made(5);
    ASSERT_EQ(behind.size(), 10u);
    ASSERT_EQ(front.size(), 10u);
    EXPECT_EQ(last, front.back());
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const double q = two_pi_f * u[13 * i];
        for (CBillboard* ball : {behind[i], front[i]}) {
            EXPECT_NEAR(ball->position[0], at[0] + radius * std::cos(q), 1e-4);
            EXPECT_NEAR(ball->position[1], at[1] + 0.6f, 1e-6);
            EXPECT_NEAR(ball->position[2], at[2] + radius * std::sin(q), 1e-4);
            EXPECT_EQ(ball->duration, 1.0);
        }
        EXPECT_FLOAT_EQ(behind[i]->size[0], (0.8f + 0.2f * u[13 * i + 1]) * size);
        EXPECT_FLOAT_EQ(front[i]->size[0], (0.8f + 0.2f * u[13 * i + 7]) * size);
        EXPECT_EQ(behind[i]->color, 0x646464C8u);
        EXPECT_EQ(front[i]->color, 0x1E6464C8u);
        // The track holds the colour blended towards: the ball behind goes from alpha 0x64 to
        // 0x32, the one in front from 0x1E to 0.
        EXPECT_FLOAT_EQ(behind[i]->color_track.first[3], float(0x32) / 255);
        EXPECT_EQ(front[i]->color_track.first[3], 0);
    }
}

TEST_F(BallsCrossesTest, TheFlyingBallAndCrossFlyToTheirEndAndBlinkUpToTheirAlpha) {
    const float end[3] = {5, 6, 7};
    CBillboard* ball = efEffect::MakeBall(at, 2, end, 0xCC102030u, 1.0);
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(picture_of(ball), "ball_02");
    EXPECT_EQ(ball->kind, 5);
    EXPECT_EQ(ball->depth_test, 1);
    // The sprite starts with alpha 0, while the wanted 0xCC waits in the alpha track as 0.8 for
    // the blink to scale.
    EXPECT_EQ(ball->color, 0x00102030u);
    EXPECT_EQ(ball->alpha_track.curve.ease, EaseRandomBlink);
    EXPECT_FLOAT_EQ(ball->alpha_track.first[0], float(0xCC) / 255);
    run_to(*ball, 0.25);
    // sqrt(0.25) = 0.5, so y = 2 + (6 - 2) * 0.5 = 4.
    EXPECT_FLOAT_EQ(ball->position[1], 2 + 4 * 0.5f) << "half way at a quarter of the time";

    CBBAfter* cross = efEffect::MakeCrossAfter(at, 2, end, 0xCC102030u, 1.0);
    ASSERT_NE(cross, nullptr);
    EXPECT_EQ(picture_of(cross), "cross_00");
    EXPECT_EQ(cross->depth_test, 0);
    EXPECT_EQ(cross->after_duration, 1.0);
    // A float 0.1 widened to double differs from the double 0.1, so the expected value is widened
    // too.
    EXPECT_EQ(cross->interval, double(0.1f));
    EXPECT_EQ(cross->position_track.curve.ease, EaseSqrt);
    run_to(*cross, 0.05);
    EXPECT_EQ(cross->color >> 24, 0xCCu);
    run_to(*cross, 0.1);
    EXPECT_LE(cross->color >> 24, 1u);
}

TEST_F(BallsCrossesTest, AFlyingBallWithoutAlphaStaysInvisible) {
    const float end[3] = {5, 6, 7};
    CBillboard* ball = efEffect::MakeBall(at, 2, end, 0x00FFFFFFu, 1.0);
    ASSERT_NE(ball, nullptr);
    for (const double t : {0.0, 0.3, 0.6, 0.99}) {
        run_to(*ball, t);
        EXPECT_EQ(ball->color >> 24, 0u) << t;
    }
}

}  // namespace
