// The twinkle bloom: its two blooms, the spark bursts that the crossings of
// 0.15 D bring once 0.6 D is reached, and its end at 0.9 D.
#include <gtest/gtest.h>

#include <cmath>

#include "catalogue_fixture.h"
#include "effects/skills/twinkle_bom.h"

namespace {

using efEffect::CTwinkleBom;
using effects_test::made_t;

class TwinkleBomTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"explo_00", "ball_02"});
    }
    static constexpr float spot[3] = {1, 2, 3};
    static constexpr std::uint32_t color = 0xC8FFC864u;
};

// The first update blooms twice, half the scale growing to the whole, in
// the bomb's colour and without the depth test; nothing more until 0.24 s.
TEST_F(TwinkleBomTest, TheFirstUpdateMakesTwoBloomsAndNoSparks) {
    (void)new CTwinkleBom(spot, color, 1.1f * 2, 0.4, 2);
    step(0);
    step(0.2);
    const auto log = made_log();
    ASSERT_EQ(count_sprites(log, "explo_00"), 2u);
    EXPECT_EQ(count_sprites(log, "ball_02"), 0u);
    for (const made_t& m : log) {
        EXPECT_FLOAT_EQ(m.size[0], 1.0f);
        EXPECT_FLOAT_EQ(m.size_target[0], 2.0f);
        EXPECT_EQ(m.color, color);
        EXPECT_EQ(m.depth_test, 0);
        EXPECT_DOUBLE_EQ(m.duration, 0.4);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(m.position[i], spot[i]);
    }
}

// One step across 0.24 s and 0.3 s makes both bursts at once; the sparks
// start within half the spread and live 0.6 D.
TEST_F(TwinkleBomTest, AStepCrossingTwoBurstTimesMakesFortySparks) {
    const float spread = 2.2f;
    (void)new CTwinkleBom(spot, color, spread, 0.4, 2);
    step(0);
    step(0.2);
    step(0.12);
    const auto log = made_log();
    ASSERT_EQ(count_sprites(log, "ball_02"), 40u);
    for (const made_t& m : log) {
        if (m.texture != "ball_02") continue;
        const float d = std::hypot(m.position[0] - spot[0], m.position[1] - spot[1], m.position[2] - spot[2]);
        EXPECT_LE(d, 0.5f * spread + 1e-4f);
        EXPECT_DOUBLE_EQ(m.duration, 0.24);
        EXPECT_GE(m.size_target[0], 0.05f * 2 - 1e-6f);
        EXPECT_LT(m.size_target[0], 0.4f * 2);
        EXPECT_FLOAT_EQ(m.size[0], m.size_target[0] / 2);
    }
}

// At 60 frames a second the bursts come at 0.24, 0.3 and 0.36 s, and the
// update that passes 0.36 s makes the last and ends the effect.
TEST_F(TwinkleBomTest, ThreeBurstsComeBeforeItEndsAtNineTenthsOfItsDuration) {
    auto* bomb = new CTwinkleBom(spot, color, 1.1f, 0.4, 1);
    step(0);
    int frames = 0;
    while (in_table(bomb) && frames < 100) {
        step(1.0 / 60);
        ++frames;
    }
    EXPECT_EQ(frames, 22) << "0.36 s at 60 frames a second";
    EXPECT_EQ(count_sprites(made_log(), "ball_02"), 60u);
}

}  // namespace
