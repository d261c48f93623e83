// The held-sprite areas: the blizzard's streaks and flakes per update at 60
// updates a second and its halt under a foreign update mask, the black
// hole's burst made once on crossing 0.01 s however long the step, the
// shared rectangle and update functions, and durations from request data
// that are NaN or negative.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "effect_engine_fixture.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/engine/lightning.h"
#include "effects/spells/held_sprites.h"
#include "olib/effect_services.h"

namespace {

using namespace efEffect;

class HeldSpritesTest : public effects_test::effect_pictures_test_t {
protected:
    void SetUp() override {
        effect_pictures_test_t::SetUp();
        write_pictures({"spark_ball", "ball_02", "circle_11", "circle_19", "circle_02"});
    }
    // The sprites of the kind not in `seen`, by picture; `seen` takes them.
    static std::map<std::string, int> fresh(std::set<CBillboard*>& seen, std::int32_t kind = 5) {
        std::map<std::string, int> out;
        for (CBillboard* s : made(kind))
            if (seen.insert(s).second) ++out[picture_of(s)];
        return out;
    }
    template <class T>
    static int registered() {
        int n = 0;
        for (CEffect* e : Effects().entries)
            if (dynamic_cast<T*>(e)) ++n;
        return n;
    }
};

constexpr float centre[3] = {1, 2, 3};
constexpr double frame = 1.0 / 60;

// Held or registered, each update makes 4 streaks and 1 flake for every
// 0.01 s passed: at 60 a second one or two multiples, so 4 or 8 and 1 or 2.
TEST_F(HeldSpritesTest, ABlizzardAtSixtyUpdatesASecondMakesFourOrEightStreaksAndOneOrTwoFlakes) {
    for (const bool registered_blizzard : {true, false}) {
        SCOPED_TRACE(registered_blizzard);
        RunClearEffects();
        auto* blizzard = new CBlizzard(centre, registered_blizzard, true, 3, 0, 2, 4);
        std::set<CBillboard*> seen;
        std::set<int> streak_counts;
        EXPECT_TRUE(blizzard->Update(0));
        EXPECT_TRUE(fresh(seen).empty()) << "the first update has dt 0";
        for (int k = 1; k <= 12; ++k) {
            blizzard->time += frame;
            ASSERT_TRUE(blizzard->Update(frame));
            const int n = IntervalCrossings(blizzard->time, frame, 0.01);
            auto by_picture = fresh(seen);
            EXPECT_EQ(by_picture["spark_ball"], 4 * n) << "update " << k;
            EXPECT_EQ(by_picture["ball_02"], n) << "update " << k;
            streak_counts.insert(by_picture["spark_ball"]);
        }
        EXPECT_EQ(streak_counts, (std::set<int>{4, 8}));
        if (!registered_blizzard) delete blizzard;
    }
}

// The streaks of one update alternate between -110 and 70 degrees by
// their index within it: even first.
TEST_F(HeldSpritesTest, TheStreaksOfAnUpdateAlternateTheirTwoHeadings) {
    auto* blizzard = new CBlizzard(centre, true, true, 3, 0, 2, 4);
    blizzard->time = 0.02;
    ASSERT_TRUE(blizzard->Update(0.02));
    std::vector<float> turns;
    for (CBillboard* s : made())
        if (picture_of(s) == "spark_ball") turns.push_back(s->base.rotation);
    ASSERT_EQ(turns.size(), 8u);
    for (std::size_t i = 0; i < turns.size(); ++i)
        EXPECT_NEAR(turns[i], i % 2 ? -1.9198622f : 3.14159265f - 1.9198622f, 1e-5f) << i;
}

TEST_F(HeldSpritesTest, AHeldBlizzardUnderAForeignUpdateMaskStandsStill) {
    auto* blizzard = new CBlizzard(centre, false, true, 3, 0, 2, 4);
    EffectUpdateMask = effect_group_real_time;  // the blizzard is in group 1
    blizzard->time += 0.1;
    EXPECT_TRUE(blizzard->Update(0.1));
    EXPECT_TRUE(made().empty());
    EXPECT_EQ(blizzard->held->time, 0);
    EffectUpdateMask = -1;
    delete blizzard;
}

// One step from 0 to 0.5 s and 30 steps of 1/60 s alike make the thunder
// ball and the three discs once.
TEST_F(HeldSpritesTest, ABlackHoleMakesItsBurstOnceOnCrossingTheFirstHundredth) {
    for (const int steps : {1, 30}) {
        SCOPED_TRACE(steps);
        RunClearEffects();
        auto* hole = new CBlackHole(centre, 0, 3, 2);
        const double dt = 0.5 / steps;
        EXPECT_TRUE(UpdateEffect(hole));
        for (int k = 0; k < steps; ++k) {
            const double before = EffectFrameTime;
            EffectFrameTime = dt;
            EXPECT_TRUE(UpdateEffect(hole));
            EffectFrameTime = before;
        }
        EXPECT_EQ(registered<CThunderBall>(), 1);
        std::set<CBillboard*> seen;
        auto five = fresh(seen, 5);
        auto six = fresh(seen, 6);
        EXPECT_EQ(five["circle_19"], 1);
        EXPECT_EQ(six["circle_02"], 2);
    }
}

TEST_F(HeldSpritesTest, TheRectangleFunctionsReportTheHeldSpriteOrNothing) {
    CFlareBurst burst(centre, 0.6, 0, 1, 2);
    std::vector<effect_rect_t> rects;
    burst.CollectRects(rects);
    ASSERT_EQ(rects.size(), 1u);
    // Half size (2.8, 2.4), anchor (-0.6, 0) around (1, 2).
    EXPECT_NEAR(rects[0].left, 1 - 0.4f * 2.8f, 1e-5f);
    EXPECT_NEAR(rects[0].right, 1 + 1.6f * 2.8f, 1e-5f);
    EXPECT_FLOAT_EQ(rects[0].top, 2 + 2.4f);
    EXPECT_FLOAT_EQ(rects[0].bottom, 2 - 2.4f);
    CollectHeldSpriteRectTall(burst.held, rects);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_FLOAT_EQ(rects[1].top, 2 + 2 * 2.4f);
    EXPECT_FLOAT_EQ(rects[1].bottom, 2 - 2 * 2.4f);
    EXPECT_FLOAT_EQ(rects[1].left, rects[0].left);
    CollectHeldSpriteRect(nullptr, rects);
    CollectHeldSpriteRectTall(nullptr, rects);
    EXPECT_EQ(rects.size(), 2u);
    EXPECT_FALSE(UpdateHeldSprite(burst, nullptr, 0.1));
    // Its held sprite decides its life: 0.6 s.
    burst.time = 0.3;
    EXPECT_TRUE(burst.Update(0.3));
    burst.time = 0.6;
    EXPECT_FALSE(burst.Update(0.3));
}

// A duration from request data that is NaN or negative ends the effect at
// its first update, as does the railgun's time.
TEST_F(HeldSpritesTest, ANaNOrNegativeDurationEndsTheEffectAtItsFirstUpdate) {
    for (const float a : {std::numeric_limits<float>::quiet_NaN(), -1.0f}) {
        for (const std::int32_t id : {100, 107, 104}) {
            SCOPED_TRACE(std::to_string(id) + " A " + std::to_string(a));
            RunClearEffects();
            EffectRequest r;
            r.id = id;
            r.param_a = a;
            CEffect* made_effect = SpawnEffectById(r);
            ASSERT_NE(made_effect, nullptr);
            EXPECT_FALSE(made_effect->Update(0));
            if (!(made_effect->flags & effect_registered)) delete made_effect;
        }
    }
}

}  // namespace
