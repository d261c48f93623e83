// The column heal and the point cure: the sprite size, the spiral's steps
// over short and long steps, the burst, the twinkle ticks on their own
// clock, the strength that ends the heal, the cure's rings and bloom, the
// cues, and the ids that build them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/skills/healing.h"

namespace {

using efEffect::CHealing;
using efEffect::CPointCure;
using effects_test::made_t;

class HealingTest : public effects_test::catalogue_test_t {
protected:
    static constexpr float origin[3] = {1, 2, 3};

    static EffectRequest request(std::int32_t id, float scale, float height = 4) {
        EffectRequest r;
        r.id = id;
        for (int i = 0; i < 3; ++i) r.position[i] = origin[i];
        r.scale[0] = r.scale[1] = r.scale[2] = scale;
        r.param_a = height;
        return r;
    }
    // The only effect of the class in the table.
    template <class effect_t>
    static effect_t* only() {
        effect_t* found = nullptr;
        for (CEffect* e : Effects().entries)
            if (auto* c = dynamic_cast<effect_t*>(e)) {
                EXPECT_EQ(found, nullptr) << "one effect of the class";
                found = c;
            }
        return found;
    }
    // Steps of `dt` until the effect leaves the table; the time it had
    // then (its clock after the last step).
    static double run_to_end(CEffect* effect, double dt) {
        double clock = 0;
        step(dt);  // the first update runs with 0
        for (int i = 0; i < 10000 && in_table(effect); ++i) {
            step(dt);
            clock += dt;
        }
        EXPECT_FALSE(in_table(effect));
        return clock;
    }
};

TEST_F(HealingTest, TheSpriteSizeGrowsWithTheRadiusPastThree) {
    struct case_t {
        float radius, factor, size;
    };
    for (const case_t& c : {case_t{0, 1, 1}, case_t{3, 0.9f, 0.9f}, case_t{6, 1, 1.5f}, case_t{9, 1, 2}}) {
        CHealing heal(origin, c.radius, 4, c.factor, 0xC86464C8u, 0, 0);
        EXPECT_FLOAT_EQ(heal.sprite_size, c.size) << c.radius;
    }
}

// Id 21 twinkles for 4 ticks of 0.05 s after the burst: 8 crosses, "ef071"
// then "ef108"; id 22 adds the large cross of 3.6 S and "ef112" for 6
// ticks; id 91 ends with the burst after "ef071" alone.
TEST_F(HealingTest, TheIdsEndAfterTheirTicksWithTheirCrossesAndCues) {
    struct case_t {
        std::int32_t id;
        std::size_t crosses;  // "cross_01" sprites
        double end;
        std::vector<std::string> cues;
    };
    const double dt = 1.0 / 600;
    const case_t cases[] = {
        {21, 8, CHealing::burst_time + 4 * 0.05, {"ef071", "ef108"}},
        {22, 13, CHealing::burst_time + 6 * 0.05, {"ef071", "ef112"}},
        {91, 0, CHealing::burst_time, {"ef071"}},
        {601, 8, CHealing::burst_time + 4 * 0.05, {"ef071", "ef108"}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.id);
        cues.clear();
        EXPECT_EQ(SpawnEffectById(request(c.id, 9)), nullptr);
        CHealing* heal = only<CHealing>();
        ASSERT_NE(heal, nullptr);
        EXPECT_FLOAT_EQ(heal->sprite_size, c.id == 91 ? 1.8f : 2.0f);
        const double end = run_to_end(heal, dt);
        EXPECT_NEAR(end, c.end, 1.5 * dt);
        const auto log = made_log();
        EXPECT_EQ(count_sprites(log, "cross_01"), c.crosses);
        EXPECT_EQ(count_sprites(log, "circle_01"), c.crosses);
        EXPECT_EQ(cue_names(), c.cues);
        if (c.id == 22) {
            const auto big = std::count_if(log.begin(), log.end(), [](const made_t& m) {
                return m.texture == "cross_01" && std::abs(m.size_target[0] - 3.6f * 9) < 1e-4f;
            });
            EXPECT_EQ(big, 1);
        }
        ClearEffects();
    }
}

// The spiral's steps: none on the first update, one pair per 1/150 s
// passed, each at its own progress; a long step makes every step it passed,
// capped at the top, then the burst.
TEST_F(HealingTest, TheSpiralMakesAPairForEachStepPassed) {
    struct case_t {
        const char* what;
        std::vector<double> steps;
        std::size_t sparks;  // "cross_00"
        bool alive;
    };
    const case_t cases[] = {
        {"dt 0", {0.0}, 0, true},
        {"a tenth of a second", {0.0, 0.1}, 2 * 15, true},
        {"to the burst exactly", {0.0, 70.0 / 150}, 2 * 70 + 32, false},
        {"one long step", {0.0, 1.0}, 2 * 150 + 32, false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        auto* heal = new CHealing(origin, 3, 4, 1, 0xC86464C8u, 0, 0);
        for (double dt : c.steps) step(dt);
        const auto log = made_log();
        EXPECT_EQ(count_sprites(log, "cross_00"), c.sparks);
        EXPECT_EQ(in_table(heal), c.alive);
        // No spark stands above the top of the column.
        for (const made_t& m : log) EXPECT_LE(m.position[1], origin[1] + 4 + 1e-4f);
        ClearEffects();
    }
}

TEST_F(HealingTest, StrengthZeroEndsTheHealWithoutABurst) {
    auto* faded = new CHealing(origin, 3, 4, 1, 0x006464C8u, 4, 0);
    step(0);
    EXPECT_FALSE(in_table(faded));
    auto* hidden = new CHealing(origin, 3, 4, 1, 0xC86464C8u, 4, 0);
    step(0);
    step(0.1);
    const std::size_t before = made_log().size();
    hidden->SetVisible(0);
    step(0.5);
    EXPECT_FALSE(in_table(hidden));
    EXPECT_EQ(made_log().size(), before);
}

// One step from 0 to 0.5 s: past the rings, the burst (32 balls and a
// cross) and the end; id 214 adds a second cross, the ring and "ef014",
// and hands the cure back, raised by S.
TEST_F(HealingTest, APointCureBurstsOnceAtItsEnd) {
    struct case_t {
        std::int32_t id;
        std::size_t crosses, rings;
        const char* cue;
        bool returned;
    };
    for (const case_t& c : {case_t{672, 1, 0, "ef228", false}, case_t{214, 2, 1, "ef014", true}}) {
        SCOPED_TRACE(c.id);
        cues.clear();
        CEffect* back = SpawnEffectById(request(c.id, 2));
        CPointCure* cure = only<CPointCure>();
        ASSERT_NE(cure, nullptr);
        EXPECT_EQ(back == cure, c.returned);
        EXPECT_FLOAT_EQ(cure->centre[1], origin[1] + (c.returned ? 2 : 0));
        step(0);
        step(0.5);
        EXPECT_FALSE(in_table(cure));
        const auto log = made_log();
        EXPECT_EQ(count_sprites(log, "wind_00"), 0u);
        EXPECT_EQ(count_sprites(log, "ball_03"), 32u);
        EXPECT_EQ(count_sprites(log, "cross_01"), c.crosses);
        EXPECT_EQ(count_sprites(log, "circle_30"), c.rings);
        for (const made_t& m : log)
            if (m.texture != "ball_03") EXPECT_EQ(m.depth_test, 0) << m.texture;
        ASSERT_EQ(cues.size(), 2u);
        EXPECT_EQ(cues[0].name, "ef70z");
        EXPECT_EQ(cues[1].name, c.cue);
        EXPECT_DOUBLE_EQ(cues[1].delay, 0.1);
        ClearEffects();
    }
}

TEST_F(HealingTest, APointCureLaysARingPerStepBelowAThirdOfASecond) {
    auto* cure = new CPointCure(origin, 2, 0xC864FA14u, 0, 1);
    step(0);
    step(0.1);  // 0.03, 0.06, 0.09
    EXPECT_EQ(count_sprites(made_log(), "wind_00"), 3u);
    step(0.25);  // 0.35: past the ring phase
    EXPECT_EQ(count_sprites(made_log(), "wind_00"), 3u);
    cure->SetVisible(0x40);
    EXPECT_EQ(cure->color, 0x4064FA14u);
    cure->SetPosition(origin);
    step(0.1);
    EXPECT_FALSE(in_table(cure));
}

// From a fixed seed the first spiral pair takes its draws in order:
// duration, size, rotation, sink, turn, then a word for the turn's sense
// and one for the alpha, the second spark starting on the eighth draw.
TEST_F(HealingTest, TheSpiralDrawsInOrder) {
    const std::vector<float> u = draws(8);
    auto* heal = new CHealing(origin, 3, 4, 1, 0xC86464C8u, 0, 0);
    step(0);
    step(1.0 / 150);
    const auto log = made_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_DOUBLE_EQ(log[0].duration, (u[0] * 0.3 + 0.5) * 2);
    EXPECT_FLOAT_EQ(log[0].size[0], 0.6f * u[1] + 0.4f);
    EXPECT_FLOAT_EQ(log[0].rotation, float(2 * 3.14159265358979f) * u[2]);
    EXPECT_EQ(log[0].color, 0x006464C8u) << "alpha 0, the flicker brings it up";
    const auto& manager = *SpriteManagers()[5];
    EXPECT_FLOAT_EQ(manager.sprites[0]->position_track.first[1], log[0].position[1] - (1 + u[3]));
    EXPECT_DOUBLE_EQ(log[1].duration, (u[7] * 0.3 + 0.5) * 2);
    // The pair stands on opposite sides of the column at the start.
    EXPECT_FLOAT_EQ(log[0].position[0] + log[1].position[0], 2 * origin[0]);
    EXPECT_FLOAT_EQ(log[0].position[0], origin[0] - 3);
    (void)heal;
}

}  // namespace
