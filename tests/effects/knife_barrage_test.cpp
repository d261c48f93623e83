// Knife skill 04 and the knife recipes: the barrages' strike counts and
// intervals (their defaults and the request cap), the turning and circling
// knives, the swirl's delayed burst, the rotate blow's curtain, the thrust's
// stones along its direction, the ring columns, and every id cleared
// leaving nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/skills/knife_barrage.h"
#include "effects/skills/knife_skill.h"
#include "effects/skills/upper_hits.h"
#include "olib/log_capture.h"

namespace {

constexpr std::int32_t knife_ids[] = {62,  66,  188, 192, 206, 207, 228, 229, 230, 234,
                                      235, 236, 246, 247, 258, 262, 263, 377, 378, 389};

class KnifeBarrageTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"ball_02", "effect01", "effect06", "hit1", "hit2", "spark_ball", "stone_01", "s_ring0"});
    }
    static constexpr float at[3] = {1, 2, 3};
    static EffectRequest request(std::int32_t id, float scale, float e1 = 0, float e2 = 0, float angle = 0) {
        EffectRequest r;
        r.id = id;
        std::copy_n(at, 3, r.position);
        r.scale[0] = r.scale[1] = r.scale[2] = scale;
        r.param_a = e1;
        r.param_b = e2;
        r.orientation[0] = angle;
        return r;
    }
    static std::size_t sprites(const std::string& texture) { return count_sprites(made_log(), texture); }
    // The knives' start delays in the order they were made.
    static std::vector<double> knife_delays() {
        std::vector<double> out;
        for (const auto* k : registered<efEffect::CKnifeSkill>()) out.push_back(-k->time);
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST(KnifeRows, TheRowsAreNamedAfterTheirRecipes) {
    for (std::int32_t id : {66, 389}) EXPECT_STREQ(EffectRowName(id), "SpawnKnifeSkill66") << id;
    for (std::int32_t id : {62, 192}) EXPECT_STREQ(EffectRowName(id), "SpawnHitThrust262") << id;
    for (std::int32_t id : {236, 263, 377}) EXPECT_STREQ(EffectRowName(id), "SpawnRing") << id;
    EXPECT_STREQ(EffectRowName(206), "SpawnKnifeSkill04");
    EXPECT_STREQ(EffectRowName(262), "SpawnRecipe235");
}

// Strikes and their spacing from the two extra floats; 0, negative, NaN
// and counts below 1 take the recipe's default.
TEST_F(KnifeBarrageTest, TheBarragesStrikeTheirCountAtTheirInterval) {
    struct row_t {
        std::int32_t id;
        float e1, e2;
        std::size_t strikes;
        double interval;
    };
    for (const row_t row : {row_t{228, 0, 0, 2, 0.2}, row_t{228, 4, 0.1f, 4, 0.1f}, row_t{228, -3, -1, 2, 0.2},
                            row_t{228, NAN, NAN, 2, 0.2}, row_t{229, 0, 0, 6, 0.06}, row_t{246, 0.5f, 0, 6, 0.06},
                            row_t{246, 3, 0.25f, 3, 0.25f}, row_t{246, NAN, NAN, 6, 0.06}, row_t{230, 0, 0, 16, 0.03},
                            row_t{378, 1e9f, 0.001f, 256, 0.001f},
                            row_t{378, -2, -0.5f, 16, 0.03}, row_t{207, 5, 1, 16, 0.03}, row_t{66, 5, 1, 16, 0.03},
                            row_t{389, 0, 0, 24, 0.03}}) {
        SCOPED_TRACE(testing::Message() << row.id << " " << row.e1 << " " << row.e2);
        RunClearEffects();
        cues.clear();
        EXPECT_EQ(SpawnEffectById(request(row.id, 2, row.e1, row.e2)), nullptr);
        const std::vector<double> delays = knife_delays();
        ASSERT_EQ(delays.size(), row.strikes);
        for (std::size_t i = 0; i < delays.size(); ++i) EXPECT_NEAR(delays[i], i * row.interval, 1e-6) << i;
        ASSERT_EQ(cues.size(), row.strikes);
        EXPECT_EQ(cues.back().name, "ef908");
        EXPECT_NEAR(cues.back().delay, (row.strikes - 1) * row.interval, 1e-6);
        // Two flashes a strike, the second 0.05 s after the first.
        EXPECT_EQ(sprites("hit1"), 2 * row.strikes);
    }
}

TEST_F(KnifeBarrageTest, Id228TurnsItsKnivesAQuarterTurnAStrike) {
    EXPECT_EQ(SpawnEffectById(request(228, 2, 4, 0.1f)), nullptr);
    const auto knives = registered<efEffect::CKnifeSkill>();
    ASSERT_EQ(knives.size(), 4u);
    const float degrees[] = {45, 135, 225, 315};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(knives[i]->rotation * 180 / 3.14159265f, degrees[i], 1e-3) << i;
        EXPECT_FLOAT_EQ(knives[i]->length, 15);
        EXPECT_EQ(knives[i]->colour, 0x786464C8u);
        EXPECT_FLOAT_EQ(knives[i]->position[1], at[1]);
    }
}

// The count goes through the request cap, whose line is logged once.
TEST_F(KnifeBarrageTest, AHugeStrikeCountIsCappedAndLoggedOnce) {
    efEffect::ForgetRequestCountCapLog();
    olib_test::log_capture_t log;
    EXPECT_EQ(SpawnEffectById(request(228, 1, 1e9f, 0.01f)), nullptr);
    EXPECT_EQ(registered<efEffect::CKnifeSkill>().size(), std::size_t(efEffect::request_count_cap));
    RunClearEffects();
    EXPECT_EQ(SpawnEffectById(request(228, 1, 1e9f, 0.01f)), nullptr);
    const std::u16string text = log.debug_text();
    const std::u16string line = u"SpawnEffectById: id 228 count 1000000000 capped at 256";
    const std::size_t first = text.find(line);
    ASSERT_NE(first, std::u16string::npos);
    EXPECT_EQ(text.find(u"capped at", first + line.size()), std::u16string::npos);
}

// The knives of ids 66 and 389 circle the target 11.2 out and 5.6 above
// (size 8 whatever the scale); only 389 adds 16 slash sparks a strike to
// the slash ring's 12 streaks, in the knife colour at three quarters alpha.
TEST_F(KnifeBarrageTest, TheCirclingBarragesStrikeRoundTheTarget) {
    struct row_t {
        std::int32_t id;
        std::size_t strikes, streaks_each;
    };
    for (const row_t row : {row_t{66, 16, 12}, row_t{389, 24, 28}}) {
        SCOPED_TRACE(row.id);
        RunClearEffects();
        (void)SpawnEffectById(request(row.id, 3));
        const auto knives = registered<efEffect::CKnifeSkill>();
        ASSERT_EQ(knives.size(), row.strikes);
        for (const auto* k : knives) {
            EXPECT_NEAR(std::hypot(k->position[0] - at[0], k->position[2] - at[2]), 11.2f, 1e-4);
            EXPECT_NEAR(k->position[1] - at[1], 5.6f, 1e-5);
            EXPECT_FLOAT_EQ(k->length, 60);
            EXPECT_EQ(k->colour, 0x786464C8u);
        }
        EXPECT_EQ(sprites("hit2"), row.strikes * row.streaks_each);
    }
}

// The swirl turns at the attacker; 0.15 s later the burst flares 0.8 s
// ahead along the angle and its effect ends.
TEST_F(KnifeBarrageTest, KnifeSkill04BurstsAheadAfterItsDelay) {
    EXPECT_EQ(SpawnEffectById(request(206, 2, 0, 0, 1.5707964f)), nullptr);
    EXPECT_EQ(sprites("wind_00"), 1u);
    const auto bursts = registered<efEffect::CKnifeSkill04>();
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_NEAR(bursts[0]->position[0], at[0] + 1.6f, 1e-5);
    EXPECT_NEAR(bursts[0]->position[2], at[2], 1e-5);
    EXPECT_EQ(cue_names(), std::vector<std::string>{"ef907"});
    step(0);
    step(0.1);
    EXPECT_EQ(sprites("circle_11") + sprites("circle_30"), 0u);
    EXPECT_TRUE(in_table(bursts[0]));
    step(0.06);
    EXPECT_FALSE(in_table(bursts[0]));
    EXPECT_EQ(sprites("circle_11"), 3u);
    EXPECT_EQ(sprites("circle_04"), 2u);
    EXPECT_EQ(sprites("circle_30"), 3u);
    EXPECT_EQ(sprites("ball_02"), 32u) << "the motes";
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef907", "ef909", "ef933", "ef044", "ef703"}));
}

// The curtain's streaks and sparks start within the first 0.8 s; the red
// blow; "ef810" twice, the second 0.3 s later.
TEST_F(KnifeBarrageTest, TheRotateBlowsCurtainStartsOverItsFirstMoment) {
    EXPECT_EQ(SpawnEffectById(request(188, 2)), nullptr);
    const auto blows = registered<efEffect::CRotateBlow>();
    ASSERT_EQ(blows.size(), 1u);
    EXPECT_FALSE(blows[0]->blue);
    std::size_t streaks = 0, sparks = 0;
    double latest = 0;
    for (const effects_test::made_t& m : made_log()) {
        if (m.model || (m.texture != "ball_03" && m.texture != "effect06")) continue;
        (m.texture == "ball_03" ? streaks : sparks) += 1;
        EXPECT_LE(m.time, 0);
        EXPECT_GE(m.time, -0.8);
        latest = std::max(latest, -m.time);
        const float r = std::hypot(m.position[0] - at[0], m.position[2] - at[2]);
        if (m.texture == "ball_03") {
            EXPECT_GT(r, 1.0f - 1e-5f);
            EXPECT_LE(r, 2.0f + 1e-5f);
        } else {
            EXPECT_GT(r, 1.4f - 1e-5f);
            EXPECT_LE(r, 2.8f + 1e-5f);
        }
    }
    EXPECT_EQ(streaks, 40u);
    EXPECT_EQ(sparks, 40u);
    EXPECT_GT(latest, 0.4) << "the starts spread over 0.8 s";
    std::vector<double> ef810;
    for (const auto& c : cues)
        if (c.name == "ef810") ef810.push_back(c.delay);
    EXPECT_EQ(ef810, (std::vector<double>{0, 0.3}));
}

// Id 62 is size 15 whatever the scale; the forward stones start on a ring
// of 0.6 s square to the direction and fly along it; the thrust points
// along the angle.
TEST_F(KnifeBarrageTest, TheThrustThrowsItsStonesAlongItsDirection) {
    struct row_t {
        std::int32_t id;
        float scale, size;
    };
    const float angle = 0.7f;
    const float d[3] = {std::sin(angle), 0, std::cos(angle)};
    for (const row_t row : {row_t{62, 1, 15}, row_t{62, 4, 15}, row_t{192, 4, 4}}) {
        SCOPED_TRACE(testing::Message() << row.id << " " << row.scale);
        RunClearEffects();
        (void)SpawnEffectById(request(row.id, row.scale, 0, 0, angle));
        const auto thrusts = registered<efEffect::CHitThrust2>();
        ASSERT_EQ(thrusts.size(), 1u);
        EXPECT_FLOAT_EQ(thrusts[0]->size, 0.5f * row.size);
        EXPECT_EQ(thrusts[0]->blue, 0);
        EXPECT_NEAR(thrusts[0]->direction[0], d[0], 1e-6);
        EXPECT_NEAR(thrusts[0]->direction[2], d[2], 1e-6);
        std::size_t forward = 0, stones = 0;
        for (const CBillboard* s : made()) {
            if (picture_of(s) != "stone_01") continue;
            ++stones;
            const float v[3] = {s->base.position[0] - at[0], s->base.position[1] - at[1],
                                s->base.position[2] - at[2]};
            if (std::hypot(v[0], v[1], v[2]) < 1e-4f) continue;  // a sideways stone
            ++forward;
            EXPECT_NEAR(std::hypot(v[0], v[1], v[2]), 0.6f * row.size, 1e-3 * row.size);
            EXPECT_NEAR(v[0] * d[0] + v[2] * d[2], 0, 1e-3 * row.size) << "square to the direction";
            const float* to = s->position_track.first;
            const float w[3] = {to[0] - s->base.position[0], to[1] - s->base.position[1],
                                to[2] - s->base.position[2]};
            const float reach = std::hypot(w[0], w[1], w[2]);
            EXPECT_NEAR(w[0] * d[0] + w[2] * d[2], reach, 1e-3 * reach) << "along the direction";
            EXPECT_GE(reach, 1.2f * row.size - 1e-3f);
        }
        EXPECT_EQ(stones, 24u);
        EXPECT_EQ(forward, 12u);
    }
}

// Ten rings a column climbing 9 units, 0.06 s apart; one, two or three
// balls a step; the ring's five small columns of 0.4 s round its own.
TEST_F(KnifeBarrageTest, TheRingColumnsStackTheirRingsAndBalls) {
    struct row_t {
        std::int32_t id;
        std::size_t rings, circles, balls;
    };
    for (const row_t row : {row_t{234, 10, 0, 10}, row_t{235, 10, 0, 20}, row_t{247, 10, 0, 20},
                            row_t{262, 10, 0, 20}, row_t{236, 50, 10, 30}, row_t{377, 50, 10, 30}}) {
        SCOPED_TRACE(row.id);
        RunClearEffects();
        cues.clear();
        (void)SpawnEffectById(request(row.id, 3));
        const auto log = made_log();
        EXPECT_EQ(count_sprites(log, "s_ring0"), row.rings);
        EXPECT_EQ(count_sprites(log, "circle_04"), row.circles);
        EXPECT_EQ(count_sprites(log, "ball_02"), row.balls);
        for (const effects_test::made_t& m : log) {
            if (m.texture == "s_ring0" || m.texture == "circle_04") {
                const double i = std::round((m.position[1] - at[1]) / 0.9);
                EXPECT_NEAR(m.position[1] - at[1], 0.9 * i, 1e-4);
                EXPECT_NEAR(m.time, -0.06 * i, 1e-6);
                EXPECT_NEAR(m.rotation, 0.06 * i, 1e-6);
                EXPECT_EQ(m.depth_test, 1);
            } else if (m.texture == "ball_02") {
                EXPECT_NEAR(m.position[1] - at[1], 1.8f, 1e-5);
                EXPECT_LE(std::hypot(m.position[0] - at[0], m.position[2] - at[2]), 1.2f * 3 + 1e-4f);
                EXPECT_FLOAT_EQ(m.size_target[0], 0.5f);
                EXPECT_FLOAT_EQ(m.size_target[1], 2.0f);
            }
        }
        ASSERT_GE(cues.size(), 3u);
        EXPECT_EQ(cues[0].name, "ef805");
    }
}

// Every id spawned, run for a second in steps of 1/30 s and cleared leaves
// the table and every kind count empty.
TEST_F(KnifeBarrageTest, EveryIdLeavesNothingOnceCleared) {
    for (std::int32_t id : knife_ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(SpawnEffectById(request(id, 3, 3, 0.05f, 0.4f)), nullptr);
        for (int i = 0; i < 30; ++i) step(1.0 / 30);
        ClearEffects();
        EXPECT_TRUE(table_empty());
    }
}

}  // namespace
