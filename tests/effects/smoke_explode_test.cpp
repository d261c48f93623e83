// The smoke, charge and explosion emitters: how many items a step makes,
// when each emitter ends, where its puffs go, the order of its random
// draws, the makers' cues and arguments, the landing dust's update group,
// and the pictures and cues the sample game gives them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/settings.h"
#include "effect_engine_fixture.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/engine/sound_cues.h"
#include "effects/engine/vertex_mgr.h"
#include "files/pak_archive.h"
#include "olib/random.h"
#include "platform/text.h"

namespace {

using efEffect::CConcentrate;
using efEffect::CExplode;
using efEffect::CSmoke;
using efEffect::CSmokeBall;

// The sprites the manager of a kind holds, in slot order.
std::vector<CBillboard*> sprites_of(int kind) {
    std::vector<CBillboard*> out;
    if (CVertexMgr* m = SpriteManagers()[std::size_t(kind)])
        for (CBillboard* s : m->sprites)
            if (s) out.push_back(s);
    return out;
}

bool registered(const CEffect* effect) {
    for (const CEffect* e : Effects().entries)
        if (e == effect) return true;
    return false;
}

float horizontal_distance(const float* a, const float* b) { return std::hypot(a[0] - b[0], a[2] - b[2]); }

class SmokeExplodeTest : public effects_test::effect_device_test_t {
protected:
    void SetUp() override {
        effect_device_test_t::SetUp();
        saved_engine_ = xorshift128_engine();
        xorshift128_engine() = {123456789u, 362436069u, 521288629u, 88675123u};
        saved_level_ = ProcessSettings().sound_level;
        ProcessSettings().sound_level = 10000;
    }
    void TearDown() override {
        ProcessSettings().sound_level = saved_level_;
        xorshift128_engine() = saved_engine_;
        effect_device_test_t::TearDown();
    }
    static constexpr float origin[3] = {1, 2, 3};

private:
    xorshift128_state_t saved_engine_{};
    std::int32_t saved_level_ = 0;
};

TEST(IntervalCrossings, CountsTheMultiplesPassedInTheStep) {
    struct case_t {
        double time, dt, interval;
        std::int32_t crossings;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const case_t cases[] = {
        {0.375, 0.375, 0.125, 3},  // one long step, three multiples
        {0.375, 0.25, 0.125, 2},
        {0.3125, 0.0625, 0.125, 0},  // 2.5 and 2 both truncate to 2
        {0.25, 0.0625, 0.125, 1},    // landing on a multiple counts it
        {0.3, 0.05, 0.125, 0},       // inside one interval
        {0.5, 0.5, 0, 0},            // interval 0: nothing
        {0.5, 0.5, nan, 0},
        {1e300, 1, 1e-300, 0},       // no whole number holds it
        {0.4, 0, 0.015, 0},          // a first update (dt 0) makes nothing
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::to_string(c.time) + " " + std::to_string(c.dt) + " " + std::to_string(c.interval));
        EXPECT_EQ(efEffect::IntervalCrossings(c.time, c.dt, c.interval), c.crossings);
    }
}

TEST_F(SmokeExplodeTest, SmokeWithItsClockAt04StartsTwoThirdsOutAndLives02Seconds) {
    auto* smoke = new CSmoke(1, 0, origin, 3, 0xA0F0F0F0u, nullptr, 0.015);
    smoke->time = 0.4;
    ASSERT_TRUE(registered(smoke));
    EXPECT_EQ(smoke->base_alpha, 0xA0u);

    // Its first crossing after 0.4 s: the ring is at 2/3 of its spread,
    // radius 0 + 2/3 (3 - 0) = 2 (the clock moves less than an interval).
    smoke->time = 0.41;
    EXPECT_TRUE(smoke->Update(0.01));
    std::vector<CBillboard*> puffs = sprites_of(2);
    ASSERT_EQ(puffs.size(), 1u);
    EXPECT_NEAR(horizontal_distance(puffs[0]->base.position, origin), 2.0f * 0.41f / 0.4f, 1e-4);
    EXPECT_EQ(puffs[0]->base.position[1], origin[1]);
    EXPECT_EQ(puffs[0]->depth_test, 1);
    EXPECT_EQ(puffs[0]->base.color & 0x00FFFFFFu, 0xF0F0F0u);
    EXPECT_GE(puffs[0]->base.color >> 24, 0x80u);  // 0.8 to 1.2 of its alpha
    EXPECT_LE(puffs[0]->base.color >> 24, 0xC0u);
    smoke->time = 0.4;

    RunEffectUpdates(0.05);  // the first update: dt 0
    for (int step = 0; step < 3; ++step) {
        RunEffectUpdates(0.05);
        ASSERT_TRUE(registered(smoke)) << "ended after " << step + 1 << " steps";
    }
    RunEffectUpdates(0.05);
    EXPECT_EQ(Effects().kind_counts[effect_kind_logic], 0) << "ends at 0.6 s of its own clock";
    EXPECT_GT(sprites_of(2).size(), 10u) << "its puffs live on";
}

TEST_F(SmokeExplodeTest, SmokeWithoutIntervalMakesNothingAndStillEndsAt06) {
    new CSmoke(1, 0, origin, 3, 0xFFFFFFFFu, nullptr, 0);
    for (int step = 0; step < 12; ++step) RunEffectUpdates(0.05);  // to 0.55 s
    EXPECT_EQ(Effects().kind_counts[effect_kind_logic], 1);
    RunEffectUpdates(0.05);
    EXPECT_EQ(Effects().kind_counts[effect_kind_logic], 0);
    EXPECT_TRUE(sprites_of(2).empty());
}

TEST_F(SmokeExplodeTest, SmokePuffsDriftWithTheVelocityGiven) {
    const float wind[3] = {4, 0, 0};
    auto* smoke = new CSmoke(1, 1, origin, 1, 0xFFFFFFFFu, wind, 0.125);
    EXPECT_EQ(smoke->has_velocity, 1);
    smoke->time = 0.625;  // k = 1: the outward speed is down to H = 0.3 B
    smoke->Update(0.125);
    const std::vector<CBillboard*> puffs = sprites_of(2);
    ASSERT_EQ(puffs.size(), 1u);
    const float* v = puffs[0]->position_track.first;
    const float* p = puffs[0]->base.position;
    // Its own outward speed is 0.3 along its direction from the centre, on
    // a ring of radius 1.
    EXPECT_NEAR(v[0] - 4, 0.3f * (p[0] - origin[0]), 1e-4);
    EXPECT_NEAR(v[2], 0.3f * (p[2] - origin[2]), 1e-4);
    EXPECT_EQ(puffs[0]->position_track.second[1], 0.25f) << "full rise G = B / 4 at the end of the spread";
}

TEST_F(SmokeExplodeTest, ExplodeWithDurationZeroEndsWithoutAPuff) {
    auto* boom = new CExplode(3, 0, origin, 5, 0, 0xFFC85032u, -1, 0, 0);
    RunEffectUpdates(0.5);
    EXPECT_FALSE(registered(boom));
    EXPECT_EQ(Effects().kind_counts[effect_kind_logic], 0);
    EXPECT_TRUE(sprites_of(5).empty());
}

TEST_F(SmokeExplodeTest, ExplodeMakesFourPuffsPerIntervalCrossed) {
    auto* boom = new CExplode(2, 1.5f, origin, CExplode::fill, 0, 0xFFFFFFFFu, -1, 1, 1.0);
    EXPECT_EQ(boom->interval, 0.1);
    RunEffectUpdates(0.35);  // first update: dt 0
    EXPECT_EQ(boom->puff_count, 0u);
    RunEffectUpdates(0.35);  // 0 -> 0.35: three intervals
    EXPECT_EQ(boom->puff_count, 12u);
    RunEffectUpdates(0.02);  // 0.35 -> 0.37: none
    EXPECT_EQ(boom->puff_count, 12u);

    const std::vector<CBillboard*> puffs = sprites_of(5);
    ASSERT_EQ(puffs.size(), 12u);
    for (CBillboard* puff : puffs) {
        // A flat fill: on the disc of radius A, at the centre's height.
        EXPECT_LE(horizontal_distance(puff->base.position, origin), 1.5f + 1e-5f);
        EXPECT_EQ(puff->base.position[1], origin[1]);
        EXPECT_EQ(puff->base.size[0], 0.0f);
        EXPECT_EQ(puff->depth_test, 1);
        EXPECT_EQ(puff->draw_mask, -1);
    }
    EXPECT_EQ(CExplode(2, 1, origin, 2, 1, 0, 1, 1, 1).interval, 0.05) << "spherical";
}

TEST_F(SmokeExplodeTest, ExplodeShellGrowsLinearlyAndAStepWithoutCrossingKeepsItAlive) {
    // A = 0, B = 4 over 0.8 s: crossing j sits at radius 4 k, k its time over
    // the duration, jittered by 0.8 to 1.2.
    auto* boom = new CExplode(2, 0, origin, 4, 0, 0xFFFFFFFFu, 1, 0, 0.8);
    boom->time = 0.4;
    EXPECT_TRUE(boom->Update(0.1));  // 0.3 -> 0.4: one crossing at 0.3 s
    for (CBillboard* puff : sprites_of(5)) {
        const float d = horizontal_distance(puff->base.position, origin);
        EXPECT_GE(d, 0.8f * 1.5f - 1e-4f);
        EXPECT_LE(d, 1.2f * 1.5f + 1e-4f);
    }

    // A duration shorter than the interval: the first step past it crosses
    // none, so no puff yet and it lives on; the crossing then ends it.
    auto* brief = new CExplode(2, 0, origin, 4, 0, 0xFFFFFFFFu, 1, 0, 0.05);
    brief->time = 0.06;
    EXPECT_TRUE(brief->Update(0.06));
    EXPECT_EQ(brief->puff_count, 0u);
    brief->time = 0.1;
    EXPECT_FALSE(brief->Update(0.04));
    EXPECT_EQ(brief->puff_count, 4u);
}

TEST_F(SmokeExplodeTest, ExplodePuffsJoinGroupTwoWhileTheSpawnGroupIsSet) {
    auto* boom = new CExplode(2, 1, origin, CExplode::fill, 0, 0xFFFFFFFFu, 1, 0, 1.0);
    EffectSpawnGroup2 = 1;
    boom->SpawnPuff(origin);
    EffectSpawnGroup2 = 0;
    boom->SpawnPuff(origin);
    const std::vector<CBillboard*> puffs = sprites_of(5);
    ASSERT_EQ(puffs.size(), 2u);
    EXPECT_EQ(puffs[0]->color >> 24, 0u) << "nothing shows before its first update";
    EXPECT_EQ(puffs[0]->update_mask, 2);
    EXPECT_EQ(puffs[1]->update_mask, 1);
    EXPECT_EQ(puffs[0]->draw_mask, 1);
}

TEST_F(SmokeExplodeTest, SmokeBallColoursGoBThenAThenB) {
    auto* ball = new CSmokeBall(origin, 0x111111u, 0x222222u, 1.0);
    for (int i = 0; i < 3; ++i) ball->EmitCluster();
    const std::vector<CBillboard*> puffs = sprites_of(2);
    ASSERT_EQ(puffs.size(), 9u) << "three sprites per cluster";
    const std::uint32_t expected[3] = {0x222222u, 0x111111u, 0x222222u};
    for (std::size_t i = 0; i < puffs.size(); ++i) {
        EXPECT_EQ(puffs[i]->base.color & 0x00FFFFFFu, expected[i / 3]) << i;
        EXPECT_GE(puffs[i]->base.color >> 24, 70u);
        EXPECT_LT(puffs[i]->base.color >> 24, 140u);
        EXPECT_EQ(puffs[i]->color >> 24, 0u);
        EXPECT_EQ(puffs[i]->depth_test, 0);
    }

    // Interval 0.02 s at speed 2 is 0.01 s; it ends at 0.5 s.
    auto* fast = new CSmokeBall(origin, 0x111111u, 0x222222u, 2.0);
    fast->time = 0.055;
    EXPECT_TRUE(fast->Update(0.05));
    EXPECT_EQ(sprites_of(2).size(), 9u + 15u);
    fast->time = 0.5;
    EXPECT_FALSE(fast->Update(0));
}

TEST_F(SmokeExplodeTest, SmokeBallSpawnPlaysItsCueAndRaisesItsScreen) {
    const std::int32_t cues = EffectSoundPlayCount(u"ef072");
    CSmokeBall* ball = efEffect::SpawnSmokeBall(origin);
    ASSERT_TRUE(registered(ball));
    EXPECT_EQ(EffectSoundPlayCount(u"ef072"), cues + 1);
    EXPECT_EQ(ball->colour_a, 0xF0F0F0u);
    EXPECT_EQ(ball->colour_b, 0xB4B4B4u);
    EXPECT_EQ(ball->speed, 1.0);
    // The ball makes its clusters from its first update on; what is there
    // at once is the screen, three puffs a step.
    EXPECT_EQ(sprites_of(2).size(), 3u * efEffect::smoke_screen_steps);
    EXPECT_EQ(ball->toggle, 0);
    for (int step = 0; step < 21; ++step) RunEffectUpdates(0.05);
    EXPECT_FALSE(registered(ball)) << "1 s at speed 1";
}

TEST_F(SmokeExplodeTest, ConcentrateShootsRaysForItsDuration) {
    auto* rays = new CConcentrate(63, 0.2f, origin, 0x78FFFFFFu, 5, 0.15, 0.005);
    rays->time = 0.1;
    EXPECT_TRUE(rays->Update(0.1));
    const std::vector<CBillboard*> made = sprites_of(5);
    EXPECT_GE(made.size(), 19u);  // 0.1 / 0.005, give or take the rounding of the quotients
    EXPECT_LE(made.size(), 21u);
    for (CBillboard* ray : made) {
        EXPECT_GE(ray->base.anchor[1], 1.1f);
        EXPECT_LE(ray->base.anchor[1], 1.8f + 1e-5f);
        EXPECT_EQ(ray->base.size[1], 0.0f);
        EXPECT_LE(ray->size_track.first[0], 0.2f + 1e-6f);
        EXPECT_LE(ray->size_track.first[1], 63.0f + 1e-4f);
        EXPECT_EQ(ray->depth_test, 0);
        EXPECT_LE(ray->base.color >> 24, 0x78u * 254u / 255u);
    }
    rays->time = 0.15;
    EXPECT_FALSE(rays->Update(0.05));
}

// Replays the engine from the state a maker started from, in the order the
// maker is meant to draw, so any change in that order shows.
TEST_F(SmokeExplodeTest, SmokePuffDrawsInItsOrderFromAFixedSeed) {
    const xorshift128_state_t start = xorshift128_engine();
    const float velocity[3] = {0.5f, 0, 0};
    ASSERT_TRUE(efEffect::SpawnSmokePuff(origin, 0xA0F0F0F0u, 2, velocity, 0.25));
    const std::vector<CBillboard*> puffs = sprites_of(2);
    ASSERT_EQ(puffs.size(), 2u);

    xorshift128_engine() = start;
    const random_float_range_t unit{0, 1};
    float u[7];
    for (float& v : u) v = random_float(unit);
    const float pi = 3.14159265f;
    // First: size, duration; then angle, distance, size factor; second: size, duration.
    EXPECT_FLOAT_EQ(puffs[0]->base.size[0], 2 * (0.4f + 0.2f * u[0]));
    EXPECT_DOUBLE_EQ(puffs[0]->duration, 0.7 + 0.2 * double(u[1]));
    EXPECT_FLOAT_EQ(puffs[0]->base.position[1], origin[1] + 0.5f);
    const float t = 2 * pi * u[2], r = 0.7f - 0.2f * u[3], m = 0.5f + 0.2f * u[4];
    EXPECT_FLOAT_EQ(puffs[1]->base.position[0], origin[0] + r * 2 * std::cos(t));
    EXPECT_FLOAT_EQ(puffs[1]->base.position[2], origin[2] + r * 2 * std::sin(t));
    EXPECT_FLOAT_EQ(puffs[1]->base.size[0], m * 2 * (0.4f + 0.2f * u[5]));
    EXPECT_DOUBLE_EQ(puffs[1]->duration, 0.7 + 0.2 * double(u[6]));
    for (CBillboard* puff : puffs) {
        EXPECT_EQ(puff->time, 0.25);
        EXPECT_EQ(puff->position_track.first[0], 0.5f);
        EXPECT_EQ(puff->base.color, 0xA0F0F0F0u);
    }
}

TEST_F(SmokeExplodeTest, ExplodeMakersPlayTheirCuesAndScaleWithTheRadius) {
    struct case_t {
        CExplode* (*maker)(const float*, float);
        float radius;
        std::uint32_t colour;
        float puff_size;
        double duration;
    };
    const case_t cases[] = {
        {efEffect::SpawnExplode489, 4, 0xFF969632u, 3, 0.4},
        {efEffect::SpawnExplode480, 10, 0xFFC85032u, 5, 0.8},
        {efEffect::SpawnExplode483, 20, 0xFF643296u, 10, 0.8},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.radius);
        ClearEffects();  // lets the cue names start again
        const std::int32_t thuds = EffectSoundPlayCount(u"ef060"), crackles = EffectSoundPlayCount(u"ef061");
        CExplode* boom = c.maker(origin, c.radius);
        ASSERT_TRUE(registered(boom));
        EXPECT_EQ(EffectSoundPlayCount(u"ef060"), thuds + 1);
        EXPECT_EQ(EffectSoundPlayCount(u"ef061"), crackles + 1);
        EXPECT_EQ(boom->colour, c.colour);
        EXPECT_EQ(boom->puff_size, c.puff_size);
        EXPECT_NEAR(boom->duration, c.duration, 1e-9);
        EXPECT_EQ(boom->start_radius, 0.0f);
        EXPECT_EQ(boom->end_radius, c.radius);
        EXPECT_EQ(boom->spherical, 0);
        EXPECT_EQ(boom->depth_test, 0);
        EXPECT_EQ(boom->group_mask, -1);
    }
}

TEST_F(SmokeExplodeTest, SmokeRingMakersSetCentreIntervalAndClock) {
    ASSERT_TRUE(efEffect::SpawnSmoke140(origin, 0xA0F0F0F0u, 2, nullptr, 0.4));
    ASSERT_TRUE(efEffect::SpawnSmoke578(origin, 0x80FFFFFFu, 3));
    std::vector<CSmoke*> rings;
    for (CEffect* e : Effects().entries)
        if (auto* s = dynamic_cast<CSmoke*>(e)) rings.push_back(s);
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings[0]->position[1], origin[1] + 0.5f);
    EXPECT_EQ(rings[0]->interval, 0.015);
    EXPECT_EQ(rings[0]->time, 0.4);
    EXPECT_EQ(rings[1]->position[1], origin[1]);
    EXPECT_EQ(rings[1]->interval, 0.012);
    EXPECT_EQ(rings[1]->time, 0.2);
    EXPECT_EQ(rings[1]->has_velocity, 0);
}

TEST_F(SmokeExplodeTest, LandingDustJoinsGroupTwoAndPutsTheSpawnGroupBack) {
    for (const bool moving : {false, true}) {
        SCOPED_TRACE(moving);
        ClearEffects();
        const float velocity[3] = {1, 0, -1};
        CSmoke* ring = efEffect::SpawnLandingDust(origin, 2, moving ? velocity : nullptr);
        EXPECT_EQ(EffectSpawnGroup2, 0);
        ASSERT_TRUE(registered(ring));
        const float radius = 1.25f * std::pow(2.0f, 1.25f);
        EXPECT_FLOAT_EQ(ring->radius, radius);
        EXPECT_FLOAT_EQ(ring->position[1], origin[1] + radius / 4);
        EXPECT_EQ(ring->time, 0.4);
        EXPECT_EQ(ring->update_mask, 2);
        EXPECT_EQ(ring->colour, 0xA0F0F0F0u);
        EXPECT_EQ(ring->has_velocity, moving ? 1 : 0);
        const std::vector<CBillboard*> puffs = sprites_of(2);
        ASSERT_EQ(puffs.size(), 2u);
        for (CBillboard* puff : puffs) {
            EXPECT_EQ(puff->update_mask, 2);
            EXPECT_EQ(puff->time, 0.0);
            EXPECT_FLOAT_EQ(puff->base.position[1], origin[1] + 2.5f * 2 / 4);
        }
        EXPECT_EQ(puffs[0]->position_track.interpolator, moving ? TrackVelocity3 : TrackNone);
    }
}

// The sample game's archive holds every picture and cue these effects name.
TEST(EffectDemoAssets, TheSampleGameHoldsTheEffectPicturesAndCues) {
    orvik::pak::registry_t archive;
    const std::string path = HALVORINE_DEMO_ARCHIVE;
    ASSERT_NE(archive.mount_archive(platform::text::utf8_to_utf16(path), nullptr), 0);
    const char* const members[] = {
        "bmp/effect/smoke.png",     "bmp/effect/smoke_00.png",  "bmp/effect/explo_00.png",
        "bmp/effect/hit1.png",      "bmp/effect/hit2.png",      "bmp/effect/ball_02.png",
        "bmp/effect/ball_05.png",   "bmp/effect/shine_00.png",  "bmp/effect/spark_ball.png",
        "bmp/effect/circle_11.png", "bmp/effect/circle_18.png", "bmp/effect/circle_30.png",
        "bmp/effect/cross_00.png",  "sound/ef060.wav",          "sound/ef061.wav",
        "sound/ef072.wav",          "sound/sb006.wav",
    };
    for (const char* member : members) {
        SCOPED_TRACE(member);
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(archive.load_member(platform::text::utf8_to_utf16(member), 16, bytes));
        ASSERT_EQ(bytes.size(), 16u);
        const std::string head(bytes.begin(), bytes.begin() + 4);
        EXPECT_EQ(head, std::string(member).ends_with(".png") ? "\x89PNG" : "RIFF");
    }
}

}  // namespace
