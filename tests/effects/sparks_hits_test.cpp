// The spark, slash and hit makers: which sprites each one makes (class,
// texture, duration, delay, depth test, tracks), a seeded run of a streak
// fan replayed from its draws in order, the gravity and size clamp of the
// ball scatter, counts that make nothing, and the triple hit spark laid
// across the plane that faces the camera.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "effect_engine_fixture.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/engine/sprites.h"
#include "effects/engine/tracks.h"
#include "effects/engine/vertex_mgr.h"
#include "graphics/d3d_texture.h"
#include "graphics/program_folder_fixture.h"
#include "olib/graphics_services.h"
#include "olib/random.h"
#include "platform/gpu.h"
#include "platform/image.h"
#include "platform/math.h"
#include "platform/text.h"

namespace {

// Pi is rounded to float first and then widened, so the expected angles start from the float value
// and not from the double one. A draw times this constant is an angle: a draw of 0.25 gives a
// quarter turn.
constexpr double two_pi_f = 2 * double(3.14159265358979f);
// The three components differ, so a maker that swaps or drops an axis changes an expected
// position.
constexpr float at[3] = {1, 2, 3};

// The effect engine over an empty table, with a program folder holding a
// small picture for every name the makers use, so each sprite's texture
// tells which picture it asked for.
class SparksHitsTest : public effects_test::effect_pictures_test_t {
protected:
    // The list holds each picture name that the tests below expect back from picture_of. A maker
    // that starts to ask for another picture needs its name added here.
    void SetUp() override {
        effect_pictures_test_t::SetUp();
        write_pictures({"hit1", "hit2", "ball_02", "ball_03", "shine_00", "spark_ball", "circle_11",
                        "circle_30"});
    }

    // The alpha is the top byte of the colour: 0xC8C86432 gives 0xC8, which is 200.
    static std::uint32_t alpha_of(std::uint32_t argb) { return argb >> 24; }
};

// What one maker makes, sprite by sprite in the order made.
struct expected_sprite_t {
    const char* texture;
    double duration;
    // The sprite's clock when it is made. A delay is held as a negative clock, so a delay of 0.1
    // is written as -0.1 here.
    double time;
    // True when the sprite is a CPrimitive and not a plain billboard. The rows of the table below
    // all expect false; the streak makers, whose sprites are CPrimitives, have tests of their own.
    bool world_quad;
};
struct maker_case_t {
    const char* name;
    // A call with its arguments already fixed, so that makers with different parameter lists fit
    // in one table. It runs only after the table of effects has been cleared for its case.
    std::function<void()> spawn;
    std::vector<expected_sprite_t> sprites;
};

// Each case is compared by index, so the order in which a maker makes its sprites is part of what
// is checked, and an empty list means that the call must make nothing.
TEST_F(SparksHitsTest, EachMakerMakesItsSpritesWithTexturesDurationsAndDelays) {
    const auto flash = [](double delay) {
        return std::vector<expected_sprite_t>{{"ball_03", 0.2, -delay, false},
                                              {"ball_02", 0.2, -delay, false},
                                              {"ball_02", 0.2, -delay, false},
                                              {"hit1", 0.2, -delay, false}};
    };
    const auto shine = [](double duration, double delay) {
        return std::vector<expected_sprite_t>{{"shine_00", duration, -delay, false},
                                              {"shine_00", duration, -delay, false},
                                              {"ball_03", duration, -delay, false}};
    };
    // The first list is taken by value, so it can be extended and handed back while the caller's
    // own list stays as it was. The order matters: the sprites of b must come after those of a.
    const auto join = [](std::vector<expected_sprite_t> a, const std::vector<expected_sprite_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // With slashes on, the same four flash sprites come first and two "hit2" sprites follow, the
    // second 0.05 later than the first: clocks -0.1 and -0.15 for the delay 0.1.
    std::vector<expected_sprite_t> slashed = flash(0.1);
    slashed.push_back({"hit2", 0.2, -0.1, false});
    slashed.push_back({"hit2", 0.2, -0.15, false});
    // Two shine bursts make the first six sprites. Each circle picture then adds two rings, with
    // clocks -0.05 * 0 - 0.1 = -0.1 and -0.05 * 1 - 0.1 = -0.15, so the full list has ten entries.
    std::vector<expected_sprite_t> rings = join(shine(0.2, 0.1), shine(0.2, 0.1));
    for (const char* texture : {"circle_11", "circle_30"})
        for (int i = 0; i < 2; ++i) rings.push_back({texture, 0.3, -0.05 * i - 0.1, false});

    // A count of 0 does not mean the same for every maker: the circle rings still make their two
    // shine bursts and leave out only the rings, while the slash and ball makers make nothing for
    // 0 or for a negative count.
    const maker_case_t cases[] = {
        {"hit spark without slashes",
         [] { efEffect::SpawnHitSpark(at, 0xA0112233u, 2, 0.3f, 0xDC445566u, 2, 0, 0.1); },
         flash(0.1)},
        {"hit spark with slashes",
         [] { efEffect::SpawnHitSpark(at, 0xA0112233u, 2, 0.3f, 0xDC445566u, 2, 1, 0.1); },
         slashed},
        {"ball hit", [] { efEffect::SpawnBallHit(at, 0xDC445566u, 2, 0.1); },
         {{"ball_02", 0.2, -0.1, false}, {"ball_02", 0.2, -0.1, false}, {"hit1", 0.2, -0.1, false}}},
        {"shine burst", [] { efEffect::SpawnShineBurst(at, 0xC86432u, 2, 0x00C83232u, 0.5, 0.1); },
         shine(0.5, 0.1)},
        {"circle rings", [] { efEffect::SpawnCircleRings(at, 0xF0C85032u, 1, 2, 1, 0.1); }, rings},
        {"circle rings, count 0", [] { efEffect::SpawnCircleRings(at, 0xF0C85032u, 1, 0, 1, 0.1); },
         join(shine(0.2, 0.1), shine(0.2, 0.1))},
        {"circle ring pair", [] { efEffect::SpawnCircleRingPair(at, 0xC8C85032u, 1, 0.1); },
         {{"circle_11", 0.4, -0.1, false}, {"circle_11", 0.4, -0.15, false}}},
        {"slash hit, count 0", [] { efEffect::SpawnSlashHit(at, 0xF0C83232u, 1, 0, 1, 1, 0); }, {}},
        {"slash sparks, negative count", [] { efEffect::SpawnSlashSparks(at, 0xF0C83232u, 1, -5, 1, 1, 0); }, {}},
        {"ball sparks, count 0", [] { efEffect::SpawnBallSparks(at, 0xF0C83232u, 1, 1, 0, 1, 0); }, {}},
    };
    for (const maker_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the clear, made() would also return the sprites of the case before, and the
        // counts and indices would no longer match.
        RunClearEffects();
        c.spawn();
        const std::vector<CBillboard*> sprites = made();
        // This has to be an ASSERT, because the loop below indexes both lists with the same i and
        // would run past the end of the expected one if the maker made more.
        ASSERT_EQ(sprites.size(), c.sprites.size());
        for (std::size_t i = 0; i < sprites.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(picture_of(sprites[i]), c.sprites[i].texture);
            EXPECT_NEAR(sprites[i]->duration, c.sprites[i].duration, 1e-9);
            EXPECT_NEAR(sprites[i]->time, c.sprites[i].time, 1e-9);
            EXPECT_EQ(dynamic_cast<CPrimitive*>(sprites[i]) != nullptr, c.sprites[i].world_quad);
            EXPECT_EQ(sprites[i]->depth_test, 0);
        }
    }
}

TEST_F(SparksHitsTest, HitSparkWidensOnlyForAnAspectAboveOneAndHalvesTheSlashAlpha) {
    // The first element fixes the list's type as a pair of floats, which lets the second be plain
    // braces. An aspect of 0.5 must leave the glow width as it is (factor 1), and an aspect of 2
    // must multiply it by 1.3.
    for (const auto& [aspect, widen] : {std::pair{0.5f, 1.0f}, {2.0f, 1.3f}}) {
        SCOPED_TRACE(aspect);
        RunClearEffects();
        efEffect::SpawnHitSpark(at, 0xA0112233u, 2, 0.3f, 0xDD445566u, aspect, 1, 0);
        const std::vector<CBillboard*> s = made();
        // The indices below rest on this order: s[0] is the flash, s[1] to s[3] are the glows, and
        // s[4] and s[5] are the slashes.
        ASSERT_EQ(s.size(), 6u);
        // The flash: (0.3 size aspect, 0) to (0, 5 size), linear.
        EXPECT_FLOAT_EQ(s[0]->base.size[0], 0.6f * aspect);
        EXPECT_EQ(s[0]->size_track.curve.ease, EaseLinear);
        EXPECT_FLOAT_EQ(s[0]->size_track.first[1], 10);
        EXPECT_EQ(s[0]->color, 0xA0112233u);
        EXPECT_FLOAT_EQ(s[0]->alpha_track.first[0], 0.1f);
        // The glows grow from 0 by the square root to k size (B, aspect).
        const float k[] = {0.4f, 0.9f, 1.2f};
        // For the size 2 and the aspect 2, the first glow reaches a width of 0.4 * 2 * 1.3 = 1.04
        // and a height of 0.4 * 2 * 2 = 1.6. The height follows the aspect directly, and only the
        // width goes through the widening factor.
        for (int g = 0; g < 3; ++g) {
            EXPECT_EQ(s[1 + g]->base.size[0], 0);
            EXPECT_EQ(s[1 + g]->size_track.curve.ease, EaseSqrt);
            EXPECT_NEAR(s[1 + g]->size_track.first[0], k[g] * 2 * widen, 1e-5);
            EXPECT_NEAR(s[1 + g]->size_track.first[1], k[g] * 2 * aspect, 1e-5);
            EXPECT_EQ(s[1 + g]->color, 0xDD445566u);
            EXPECT_FLOAT_EQ(s[1 + g]->rotation, 0.3f);
        }
        for (int i = 0; i < 2; ++i) {
            const CBillboard& slash = *s[4 + i];
            // The given alpha 0xDD is 221, an odd number, so halving it also shows the rounding:
            // 110, or 0x6E, is rounded down. The red, green and blue bytes stay as given.
            EXPECT_EQ(slash.color, 0x6E445566u);
            EXPECT_FLOAT_EQ(slash.anchor[1], 2.5f + 0.5f * float(i));
            EXPECT_FLOAT_EQ(slash.base.size[0], 0.6f * aspect);
            EXPECT_FLOAT_EQ(slash.size_track.first[0], 0.2f * aspect);
            EXPECT_FLOAT_EQ(slash.size_track.first[1], 3);
        }
    }
}

TEST_F(SparksHitsTest, ShineBurstTakesItsAlphasAndFadesItsColourToTheFadeColour) {
    efEffect::SpawnShineBurst(at, 0xFFC86432u, 2, 0x00C83232u, 0.5, 0);
    const std::vector<CBillboard*> s = made();
    ASSERT_EQ(s.size(), 3u);
    // The call passes the alpha 0xFF, which is none of these, so the test shows that each sprite
    // gets its own alpha in place of the caller's.
    const std::uint32_t alphas[] = {0xC8, 0x64, 0xF0};
    const float halves[] = {1.2f, 2.8f, 0.8f};
    const float rotations[] = {0, 0.1f, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s[i]->color, alphas[i] << 24 | 0xC86432u);
        EXPECT_FLOAT_EQ(s[i]->size[0], halves[i]);
        EXPECT_FLOAT_EQ(s[i]->rotation, rotations[i]);
        // There is no separate alpha track, because the fade colour 0x00C83232 has alpha 0 and the
        // colour's own change takes the sprite out.
        EXPECT_EQ(s[i]->alpha_track.interpolator, TrackNone);
        // Half way the colour is half way to the fade colour, alpha included.
        s[i]->time = 0.25;
        // The clock is set by hand to half of the duration 0.5, and an update by 0 then works out
        // the colour at that moment without moving on.
        ASSERT_TRUE(s[i]->Update(0));
        EXPECT_NEAR(double(alpha_of(s[i]->color)), alphas[i] / 2.0, 1.0);
        // Blue is 0x32 in both the start and the fade colour, so it must stay near 50. The
        // tolerance of 1 here and for the alpha allows for rounding to whole bytes.
        EXPECT_NEAR(double(s[i]->color & 0xFF), (0x32 + 0x32) / 2.0, 1.0);
    }
}

TEST_F(SparksHitsTest, SlashRingReplaysItsDrawsInOrderFromASeed) {
    const double time_scale = 0.6, delay = 0.1;
    const float thickness = 0.15f, reach = 2;
    // Taken before the maker runs, these are the numbers it will draw itself: seven for each of
    // the twelve streaks. One draw added, dropped or moved in the maker shifts every value after
    // it and breaks the comparison.
    const std::vector<float> u = draws(12 * 7);
    efEffect::SpawnSlashRing12(at, 0xC8C86432u, thickness, reach, time_scale, delay);
    const std::vector<CBillboard*> s = made();
    ASSERT_EQ(s.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        // The draws of one streak in order: start offset, the two direction angles, width, length,
        // travel and roll.
        const float* v = &u[7 * i];
        auto* streak = dynamic_cast<CPrimitive*>(s[i]);
        ASSERT_NE(streak, nullptr);
        EXPECT_EQ(picture_of(streak), "hit2");
        EXPECT_NEAR(streak->duration, 0.35 * time_scale, 1e-9);
        // The random offset scales with the time scale, but the delay does not. A first draw of
        // 0.5 gives -(0.05 * 0.6 * 0.5) - 0.1 = -0.115.
        EXPECT_NEAR(streak->time, -(0.05 * time_scale * v[0]) - delay, 1e-6);
        const double a = two_pi_f * v[1], b = two_pi_f * v[2];
        // A unit vector for any a and b: a tilts it up or down, and b turns it about the y axis.
        // Because its length is 1, the travel below is a true distance.
        const double d[3] = {std::cos(a) * std::cos(b), std::sin(a), std::cos(a) * std::sin(b)};
        const float w = (1.4f + 0.7f * v[3]) * thickness;
        const float length = (0.4f + 0.2f * v[4]) * reach;
        const float travel = (1.2f + 0.6f * v[5]) * reach;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(streak->axis[k], d[k], 1e-5);
            // The track's point lies on the far side of the centre from the axis, hence the minus
            // sign: the streak's axis points against its flight.
            EXPECT_NEAR(streak->position_track.first[k], at[k] - travel * d[k], 1e-4);
        }
        EXPECT_NEAR(streak->base.size[0], w, 1e-6);
        EXPECT_EQ(streak->base.size[1], 0);
        // The streak narrows from w to a third of it while its length grows from 0. With a width
        // draw of 0.5, w is (1.4 + 0.35) * 0.15 = 0.2625 and ends at 0.0875.
        EXPECT_NEAR(streak->size_track.first[0], w / 3, 1e-6);
        EXPECT_NEAR(streak->size_track.first[1], length, 1e-5);
        EXPECT_NEAR(streak->rotation, two_pi_f * v[6], 1e-5);
        EXPECT_EQ(streak->orientation_mode, 1);
        EXPECT_EQ(streak->face_camera, 1);
        EXPECT_EQ(streak->depth_test, 0);
        EXPECT_EQ(streak->size_track.interpolator, TrackLerp2);
        EXPECT_EQ(streak->position_track.interpolator, TrackLerp3);
        EXPECT_EQ(streak->position_track.curve.ease, EaseLinear);
        EXPECT_FLOAT_EQ(streak->alpha_track.second[0], 0.8f);
    }
}

TEST_F(SparksHitsTest, SlashFansLieFlatOrUprightTurnedByTheirDirectionAngle) {
    struct fan_t {
        const char* name;
        // Both fan makers share this signature, so one loop can check them through a plain
        // function pointer. The call below passes size 2, count 5, thickness 0.5, time scale 0.8
        // and delay 0.
        void (*spawn)(const float*, std::uint32_t, float, std::int32_t, float, double, double);
        int flat_axis;  // the component that stays 0
    };
    // The slash hit keeps y at 0, so its fan lies flat, and the slash sparks keep z at 0, so
    // theirs stands upright.
    for (const fan_t& fan : {fan_t{"slash hit", efEffect::SpawnSlashHit, 1},
                             fan_t{"slash sparks", efEffect::SpawnSlashSparks, 2}}) {
        SCOPED_TRACE(fan.name);
        RunClearEffects();
        const std::vector<float> u = draws(5 * 4);
        fan.spawn(at, 0xF0C83232u, 2, 5, 0.5f, 0.8, 0);
        const std::vector<CBillboard*> s = made();
        ASSERT_EQ(s.size(), 5u);
        for (int i = 0; i < 5; ++i) {
            const auto& streak = *static_cast<CPrimitive*>(s[i]);
            // Each streak uses four draws, so the stride must be 4 even though only the first
            // three are compared here.
            const float* v = &u[4 * i];
            // One angle serves twice: it gives the direction within the fan's plane and also the
            // sprite's rotation, so the two must agree.
            const double r = two_pi_f * v[1];
            const float length = (0.8f + 0.4f * v[2]) * 2;
            EXPECT_EQ(streak.axis[fan.flat_axis], 0);
            EXPECT_NEAR(streak.axis[0], std::sin(r), 1e-5);
            EXPECT_NEAR(streak.rotation, r, 1e-5);
            // The width follows the streak's own random length. A length draw of 0.5 gives a
            // length of 2, so the width goes from 0.21 * 2 * 0.5 = 0.21 down to 0.07.
            EXPECT_NEAR(streak.base.size[0], 0.21f * length * 0.5f, 1e-5);
            EXPECT_NEAR(streak.size_track.first[0], 0.07f * length * 0.5f, 1e-5);
            EXPECT_NEAR(streak.size_track.first[1], length, 1e-5);
            EXPECT_NEAR(streak.time, -(0.05 * 0.8 * v[0]), 1e-6);
            EXPECT_FLOAT_EQ(streak.alpha_track.second[0], 0.7f);
        }
    }
}

TEST_F(SparksHitsTest, BallScatterGravityAndSizeFollowTheSize) {
    struct scatter_t {
        float size;
        float gravity;
        // The size as used for the balls themselves: 1 is raised to 1.5, 3 passes unchanged and 5
        // is cut to 4.5.
        float clamp;
    };
    for (const scatter_t& c : {scatter_t{1, -3, 1.5f}, scatter_t{3, -23, 3}, scatter_t{5, -33, 4.5f}}) {
        SCOPED_TRACE(c.size);
        RunClearEffects();
        const std::vector<float> u = draws(16 * 5);
        efEffect::SpawnBallScatter16(at, 0xC8C86432u, c.size);
        const std::vector<CBillboard*> s = made();
        ASSERT_EQ(s.size(), 16u);
        for (int i = 0; i < 16; ++i) {
            const float* v = &u[5 * i];
            EXPECT_NEAR(s[i]->duration, 0.25 + 0.1 * v[0], 1e-6);
            EXPECT_NEAR(s[i]->size[0], (0.05f + 0.07f * v[1]) * c.clamp, 1e-6);
            // The throw uses the size as given and not the clamped one, so at size 1 the balls are
            // drawn as for 1.5 but thrown as for 1.
            const float m = (0.6f + 0.6f * v[2]) * c.size;
            const double a = two_pi_f * v[3];
            // The added 3 * size lifts the whole scatter. At size 1, with a speed draw of 0.5 and
            // an angle draw of 0.25, m is 0.9 and the result is 2.7 + 3 = 5.7.
            EXPECT_NEAR(s[i]->position_track.first[1], 3 * m * std::sin(a) + 3 * c.size, 1e-4);
            EXPECT_FLOAT_EQ(s[i]->position_track.second[1], c.gravity);
            EXPECT_EQ(s[i]->position_track.interpolator, TrackAccel3);
            EXPECT_EQ(s[i]->position_track.curve.ease, EaseSqrt);
            EXPECT_EQ(s[i]->time, 0);
        }
    }
}

TEST_F(SparksHitsTest, BallBurstThrowsSixteenBallsThenAShineBurst) {
    const std::vector<float> u = draws(16 * 5);
    efEffect::SpawnBallBurst16(at, 0xC8C86432u, 2, 0.1);
    const std::vector<CBillboard*> s = made();
    // Sixteen balls and the three sprites of a shine burst. The balls are made first, so the burst
    // starts at s[16].
    ASSERT_EQ(s.size(), 19u);
    for (int i = 0; i < 16; ++i) {
        const float* v = &u[5 * i];
        EXPECT_EQ(picture_of(s[i]), "ball_03");
        EXPECT_NEAR(s[i]->duration, 0.35 + 0.15 * v[0], 1e-6);
        EXPECT_NEAR(s[i]->size[0], 0.2f + 0.3f * v[1], 1e-6);
        const float m = (0.6f + 0.6f * v[2]) * 2;
        const double a = two_pi_f * v[3], b = two_pi_f * v[4];
        EXPECT_NEAR(s[i]->position_track.first[0], 2.5 * m * std::cos(a) * std::cos(b), 1e-4);
        // The angle a sets the rise and b spreads the throw around the y axis. A speed draw of 0.5
        // gives m = 1.8, so a ball thrown level (a = 0) still has the upward part 3.6.
        EXPECT_NEAR(s[i]->position_track.first[1], 2.5 * m * std::sin(a) + 3.6, 1e-4);
        EXPECT_FLOAT_EQ(s[i]->position_track.second[1], -20);
        // The balls have no random offset: they all start at the given delay.
        EXPECT_NEAR(s[i]->time, -0.1, 1e-12);
        EXPECT_FLOAT_EQ(s[i]->alpha_track.first[0], 0.2f);
        EXPECT_FLOAT_EQ(s[i]->alpha_track.second[0], 0.8f);
    }
    EXPECT_EQ(picture_of(s[16]), "shine_00");
    EXPECT_EQ(s[16]->color, 0xC8C86432u);
    EXPECT_NEAR(s[16]->duration, 0.2, 1e-12);
}

TEST_F(SparksHitsTest, HitComboMakesSixFlashesAndTwentyStreaksAllDelayed) {
    efEffect::SpawnHitCombo167(at, 2, 0.5f, 0.3);
    std::vector<CBillboard*> s = made();
    ASSERT_EQ(s.size(), 26u);
    int streaks = 0;
    for (CBillboard* sprite : s) {
        // An upper bound and not an equality, because streaks add a random offset of their own to
        // the delay and may start later. The small slack covers rounding.
        EXPECT_LE(sprite->time, -0.3 + 1e-12);
        if (dynamic_cast<CPrimitive*>(sprite)) ++streaks;
    }
    EXPECT_EQ(streaks, 20);
    EXPECT_EQ(s[0]->color, 0xA0C85032u);
    EXPECT_EQ(s[6]->color, 0x8CC86432u);   // the first ball spark
    EXPECT_EQ(s[14]->color, 0xF0C85032u);  // the first slash spark
    EXPECT_NEAR(s[14]->duration, 0.35 * 0.8, 1e-9);

    // The sprites of the first combo must go before the second is made, or the count of 26 and the
    // fixed indices below would not hold.
    RunClearEffects();
    efEffect::SpawnHitCombo171(at, 2, 0.5f);
    s = made();
    ASSERT_EQ(s.size(), 26u);
    EXPECT_EQ(s[0]->color, 0x8C5A5AE6u);
    EXPECT_EQ(s[1]->color, 0xC85A5AE6u);
    EXPECT_EQ(s[6]->color, 0x8C6464C8u);
    EXPECT_EQ(s[14]->color, 0xF03232C8u);
    // This combo takes no delay, so its first flash starts at clock 0.
    EXPECT_EQ(s[0]->time, 0);
}

TEST_F(SparksHitsTest, SingleSparksCarryTheirRectanglesAnchorsAndFlight) {
    CBillboard* ball = efEffect::SpawnSparkBall(at, 0xFF102030u, 0.5, 2, 4, 0.3f, 1.5f);
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(picture_of(ball), "spark_ball");
    EXPECT_FLOAT_EQ(ball->rect[2], 0.25f);
    EXPECT_FLOAT_EQ(ball->size[0], 1.4f);
    EXPECT_FLOAT_EQ(ball->anchor_track.first[1], 1.5f);
    // Eased by the square root, the anchor moves fast at first: after a quarter of the time it has
    // gone half of the way.
    EXPECT_EQ(ball->anchor_track.curve.ease, EaseSqrt);
    EXPECT_FLOAT_EQ(ball->rotation, 0.3f);

    CBillboard* gather = efEffect::SpawnSparkGather(at, 0xFF102030u, 2, 4, 0.3f, -1.0f, 0.5);
    ASSERT_NE(gather, nullptr);
    EXPECT_FLOAT_EQ(gather->rect[1], 1);
    EXPECT_FLOAT_EQ(gather->rect[3], 0);
    EXPECT_FLOAT_EQ(gather->anchor[1], -1);
    EXPECT_FLOAT_EQ(gather->size_track.first[1], 1.6f);
    EXPECT_EQ(gather->anchor_track.curve.ease, EaseSquare);
    // The anchor track starts from the given anchor.
    gather->time = 0;
    ASSERT_TRUE(gather->Update(0));
    EXPECT_FLOAT_EQ(gather->anchor[1], -1);

    const float up[3] = {0, 1, 0};
    CBillboard* plane = efEffect::MakeBallSparkPlane(at, 0xFF102030u, 2, 4, up, 3, 0.5);
    ASSERT_NE(plane, nullptr);
    // Nothing was cleared since the ball and the gather were made, yet made(2) holds just one
    // sprite, so the plane spark is kept apart from those two.
    ASSERT_EQ(made(2).size(), 1u);
    auto* quad = dynamic_cast<CPrimitive*>(plane);
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(picture_of(quad), "ball_03");
    EXPECT_EQ(quad->face_camera, 1);
    EXPECT_EQ(quad->depth_test, 1);
    // The end point is the start height 2 plus the distance 3 along the given direction, which
    // points straight up here.
    EXPECT_FLOAT_EQ(quad->position_track.first[1], 5);
    EXPECT_FLOAT_EQ(quad->size[1], 2.8f);
    EXPECT_FLOAT_EQ(quad->size_track.first[1], 4);
}

// The test points the shared camera in several directions and works out where the three sparks
// must stand: one at the centre and one on either side along D.
TEST_F(SparksHitsTest, TripleHitSparkRunsAcrossThePlaneFacingTheCamera) {
    struct case_t {
        const char* name;
        platform::math::vector3_t view;
        float rotation;
        platform::math::vector3_t across;  // D
    };
    // The angle A in the case names is the rotation less a fifth of a turn (2 pi / 5 = 1.2566371),
    // so passing exactly that value means A = 0.
    constexpr float quarter_turn = 1.5707964f, fifth = 1.2566371f;
    // The views are not unit vectors and most tilt downwards, yet D comes out as a clean unit
    // axis, so only the view's horizontal heading counts. Straight down has no heading, and the
    // expected D is then the one for looking along +z.
    const case_t cases[] = {
        {"looking along +x, A = 0", {2, -1, 0}, fifth, {0, 1, 0}},
        {"looking along +x, A = pi / 2", {2, -1, 0}, fifth + quarter_turn, {0, 0, -1}},
        {"looking along -z, A = 0", {0, -1, -3}, fifth, {0, -1, 0}},
        {"looking along +z, D unturned", {0, -1, 3}, fifth + quarter_turn, {1, 0, 0}},
        {"looking straight down", {0, -1, 0}, fifth + quarter_turn, {1, 0, 0}},
    };
    platform::math::vector3_t& view = orvik::graphic::DeviceCache().camera.camera_direction;
    // The camera belongs to the shared device cache, so its direction is copied here and put back
    // after the loop for whatever runs next.
    const platform::math::vector3_t kept = view;
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        RunClearEffects();
        view = c.view;
        // The returned value equals the step between one spark and the next, as the delays 0,
        // 0.025 and 0.05 below show.
        EXPECT_EQ(efEffect::SpawnHitSparkTriple(at, 0x8CDC4669u, 2, c.rotation, 0xC8DC4669u), 0.025);
        const std::vector<CBillboard*> s = made();
        ASSERT_EQ(s.size(), 18u);
        // The outer sparks stand 1.2 from the centre. With D = (0, 1, 0) and the centre at y = 2,
        // the three heights are 0.8, 2 and 3.2.
        const float h = 0.6f * 2;
        const float sign[3] = {-1, 0, 1};
        const double delay[3] = {0, 0.025, 0.05};
        const float size[3] = {1.1f, 0.8f, 0.6f};
        for (int k = 0; k < 3; ++k) {
            // Each hit spark makes six sprites (flash, three glows, two slashes), so spark k
            // starts at index 6 * k, and index 6 * k + 5 is its second slash.
            const CBillboard& flash = *s[6 * k];
            EXPECT_NEAR(flash.position[0], at[0] + sign[k] * h * c.across.x, 1e-5);
            EXPECT_NEAR(flash.position[1], at[1] + sign[k] * h * c.across.y, 1e-5);
            EXPECT_NEAR(flash.position[2], at[2] + sign[k] * h * c.across.z, 1e-5);
            EXPECT_NEAR(flash.time, -delay[k], 1e-12);
            EXPECT_FLOAT_EQ(flash.size[0], 0.3f * size[k] * 2);
            EXPECT_EQ(flash.color, 0x8CDC4669u);
            EXPECT_EQ(s[6 * k + 1]->color, 0xC8DC4669u);
            EXPECT_FLOAT_EQ(flash.rotation, c.rotation);
            EXPECT_EQ(picture_of(s[6 * k + 5]), "hit2") << "slashed";
        }
    }
    view = kept;
}

}  // namespace
