// The thunder strikes, the railgun and the thunder beam: the storm's
// strikes, glows and end, in one long step and in many short ones, and its
// uncounted fallback; the volt's delay, ground warning and rectangle; the
// lightning volt's registration and short runs; id 660's fixed delays; the
// railgun's waves and its rings up to 0.9 T; the beam's spiral ends and
// its finish; and the easing curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "effect_engine_fixture.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/lightning.h"
#include "effects/spells/railgun.h"
#include "effects/spells/thunder.h"
#include "effects/spells/thunder_beam.h"
#include "olib/random.h"

namespace {

using namespace efEffect;

class ThunderTest : public effects_test::effect_pictures_test_t {
protected:
    void SetUp() override {
        effect_pictures_test_t::SetUp();
        write_pictures({"ball_02", "circle_11", "circle_02", "thunder_04", "thunder_00", "shine_00", "ball_03",
                        "beam_00", "beam_02", "effect09"});
    }
    template <class T>
    static std::vector<T*> registered() {
        std::vector<T*> found;
        for (CEffect* e : Effects().entries)
            if (auto* t = dynamic_cast<T*>(e); t && typeid(*e) == typeid(T)) found.push_back(t);
        return found;
    }
    static int pictures(const char* name, std::int32_t kind = 5) {
        int n = 0;
        for (CBillboard* s : made(kind))
            if (picture_of(s) == name) ++n;
        return n;
    }
};

constexpr float origin[3] = {0, 0, 0};

// Struck in one step of a second or in steps of 1/60 s: 35 strikes of three
// bolts, 17 glows, never the centre cell, and the storm ends with the 35th.
TEST_F(ThunderTest, TheStormStrikesThirtyFiveCellsWithSeventeenGlowsAndEndsWithTheLast) {
    for (const double dt : {1.0, 1.0 / 60}) {
        SCOPED_TRACE(dt);
        RunClearEffects();
        auto* storm = new CThunder(origin, 40, 0.65f, 0.65f);
        storm->flags |= effect_owner_keeps;
        bool alive = storm->Update(0);
        int updates = 0;
        while (alive && updates < 1000) {
            storm->time += dt;
            alive = storm->Update(dt);
            ++updates;
            if (alive) EXPECT_LT(storm->strikes, 36);
        }
        EXPECT_FALSE(alive);
        EXPECT_EQ(storm->strikes, 36);
        for (std::int32_t cell = 0; cell < CThunder::cells; ++cell) EXPECT_EQ(storm->struck[cell], 1) << cell;
        const auto bolts = registered<::CLightningVolt>();
        ASSERT_EQ(bolts.size(), 35u * 3);
        for (const ::CLightningVolt* bolt : bolts) {
            EXPECT_FALSE(bolt->end[0] == 3 && bolt->end[2] == 3) << "cell 21";
            EXPECT_EQ(bolt->start[1] - bolt->end[1], 40);
        }
        EXPECT_EQ(pictures("circle_11"), 17);
        EXPECT_EQ(registered<CThunderBall>().size(), 35u);
        if (dt == 1.0) EXPECT_EQ(updates, 1) << "all 35 in one step";
        storm->Unregister();
        delete storm;
    }
}

// With every cell struck the 10000 draws fail: the strike lands in the disc
// of radius 18 and is not counted.
TEST_F(ThunderTest, TheStormsFallbackStrikeIsNotCounted) {
    auto* storm = new CThunder(origin, 40, 1, 1);
    std::fill(std::begin(storm->struck), std::end(storm->struck), 1);
    storm->time = 0.01;
    EXPECT_TRUE(storm->Update(0.01));
    EXPECT_EQ(storm->strikes, 1);
    const auto bolts = registered<::CLightningVolt>();
    ASSERT_EQ(bolts.size(), 3u);
    EXPECT_LE(std::hypot(bolts[0]->end[0], bolts[0]->end[2]), 18.0f);
}

TEST_F(ThunderTest, AVoltWarnsDuringItsDelayAndReportsItsColumnAfterIt) {
    for (const double delay : {0.0, 0.5}) {
        SCOPED_TRACE(delay);
        RunClearEffects();
        auto* volt = new CThunderVolt(origin, delay, 0, 2);
        volt->flags |= effect_owner_keeps;
        EXPECT_EQ(made().size() - std::size_t(pictures("circle_11")), delay > 0 ? 1u : 0u) << "the ground warning";
        std::vector<effect_rect_t> rects;
        EXPECT_TRUE(volt->Update(0));
        volt->CollectRects(rects);
        ASSERT_EQ(rects.size(), delay > 0 ? 0u : 1u);
        volt->time += delay + 0.5;
        EXPECT_TRUE(volt->Update(delay + 0.5));
        rects.clear();
        volt->CollectRects(rects);
        ASSERT_EQ(rects.size(), 1u);
        // Half size (1, 40) standing on the point, twice as wide.
        EXPECT_FLOAT_EQ(rects[0].left, -2);
        EXPECT_FLOAT_EQ(rects[0].right, 2);
        EXPECT_FLOAT_EQ(rects[0].bottom, 0);
        EXPECT_FLOAT_EQ(rects[0].top, 80);
        volt->time += 0.6;
        EXPECT_FALSE(volt->Update(0.6)) << "1.0 s after the delay";
        volt->Unregister();
        delete volt;
    }
}

// Flag 0 leaves the volt to its builder; a length below 2 gives its runs
// the automatic segment count, and its life is 0.02 L.
TEST_F(ThunderTest, TheLightningVoltBurstHandsBackAnUnregisteredVoltWithItsFan) {
    EffectRequest r;
    r.id = 103;
    r.param_a = 1;
    CEffect* made_effect = SpawnEffectById(r);
    auto* volt = dynamic_cast<efEffect::CLightningVolt*>(made_effect);
    ASSERT_NE(volt, nullptr);
    EXPECT_FALSE(volt->flags & effect_registered);
    EXPECT_NEAR(volt->held->duration, 0.02, 1e-7);
    const auto runs = registered<CLightningRun>();
    ASSERT_EQ(runs.size(), 8u + 3);
    for (std::size_t i = 8; i < runs.size(); ++i) EXPECT_EQ(runs[i]->segments, 1) << "automatic for L 1";
    delete volt;
    auto* kept = new efEffect::CLightningVolt(origin, 1, 0, 0, 10, 1);
    EXPECT_TRUE(kept->flags & effect_registered);
}

// Id 660 draws its sixteen delays from a fixed state, and the generator
// goes on afterwards as if the row had not run.
TEST_F(ThunderTest, IdSixHundredSixtyKeepsItsDelaysAndLeavesTheGeneratorAsItWas) {
    EffectRequest r;
    r.id = 660;
    r.scale[0] = 2;
    std::vector<double> first;
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        RunClearEffects();
        xorshift128_engine() = {1u + call, 2u, 3u, 4u};
        const xorshift128_state_t before = xorshift128_engine();
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        const xorshift128_state_t after = xorshift128_engine();
        EXPECT_TRUE(after.x == before.x && after.y == before.y && after.z == before.z && after.w == before.w);
        std::vector<double> delays;
        for (const CThunderVolt* volt : registered<CThunderVolt>()) delays.push_back(volt->time);
        ASSERT_EQ(delays.size(), 16u);
        if (call == 0) first = delays;
        else EXPECT_EQ(delays, first);
    }
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](double t) { return t < 0; }));
}

// The count goes through RequestCount: NaN makes one wave, a huge T the cap.
TEST_F(ThunderTest, TheRailgunMakesMaxOfOneAndNineTenthsTOverTwoTenthsWaves) {
    struct case_t {
        float t;
        std::size_t waves;
    };
    for (const case_t c : {case_t{0.1f, 1}, case_t{1.5f, 6}, case_t{std::numeric_limits<float>::quiet_NaN(), 1},
                          case_t{1e6f, std::size_t(request_count_cap)}}) {
        SCOPED_TRACE(c.t);
        RunClearEffects();
        EffectRequest r;
        r.id = 104;
        r.param_a = c.t;
        EXPECT_NE(SpawnEffectById(r), nullptr);
        EXPECT_EQ(registered<CLightningRun>().size(), 8 * c.waves);
    }
}

// One step from 0.82 to 0.99 of T passes three multiples of 0.05 s; the
// third would be at 0.92, past 0.9 T, and is not made. A step starting at
// 0.9 T makes none.
TEST_F(ThunderTest, RailgunRingsStopAtNineTenthsOfItsTime) {
    struct case_t {
        double from, to;
        std::size_t rings;
    };
    for (const case_t c : {case_t{0.82, 0.99, 2}, case_t{0.0, 0.12, 2}, case_t{0.91, 0.99, 0}}) {
        SCOPED_TRACE(c.from);
        RunClearEffects();
        auto* railgun = new CRailgun(origin, 1, 0, 1.0, 1, 150);
        railgun->held->time = railgun->time = c.from;
        const std::size_t beam_and_before = made().size();
        railgun->time = c.to;
        ASSERT_TRUE(railgun->Update(c.to - c.from));
        EXPECT_EQ(made().size() - beam_and_before, c.rings);
        EXPECT_EQ(registered<CEffectModel>().size(), c.rings);
    }
}

TEST_F(ThunderTest, TheThunderBeamsArmsEndOppositeAcrossTheCentreAndTheBeamFinishes) {
    const float p[3] = {1, 2, 3};
    auto* beam = new CThunderBeam(0.35f, 20, p, 0, 1, 1, 1.0);
    float a1[3], a2[3];
    beam->ArmPoint(0, 1.0, a1);
    beam->ArmPoint(1, 1.0, a2);
    EXPECT_NEAR(a1[0], 1, 1e-4f);
    EXPECT_NEAR(a1[2], 3 - 20, 1e-4f);
    EXPECT_NEAR(a2[0], 1, 1e-4f);
    EXPECT_NEAR(a2[2], 3 + 20, 1e-4f);
    EXPECT_EQ(a1[1], 2);
    beam->ArmPoint(0, 0.01, a1);
    EXPECT_GT(a1[2], 3) << "arm 1 leaves towards +z";
    for (CEffectBeam* ribbon : beam->beams) {
        EXPECT_FALSE(ribbon->flags & effect_registered);
        EXPECT_TRUE(ribbon->flags & effect_owner_keeps);
    }
    bool alive = beam->Update(0);
    double done_at = -1;
    for (int k = 0; k < 600 && alive; ++k) {
        beam->time += 1.0 / 60;
        alive = beam->Update(1.0 / 60);
        if (beam->done && done_at < 0) done_at = beam->time;
    }
    EXPECT_FALSE(alive);
    EXPECT_GE(done_at, 1.0);
    EXPECT_LE(done_at, 1.6 + 0.07);
}

// A step passing three multiples of 0.06 s makes three sets: twelve bolts
// and thirty glitter sprites.
TEST_F(ThunderTest, OneLongStepOfTheThunderBeamMakesABoltSetForEachMultiple) {
    auto* beam = new CThunderBeam(0.35f, 20, origin, 0, 0, 0, 1.0);
    ASSERT_TRUE(beam->Update(0));
    beam->time = 0.18;
    ASSERT_TRUE(beam->Update(0.18));
    EXPECT_EQ(registered<::CLightningVolt>().size(), 12u);
    EXPECT_EQ(pictures("ball_02"), 30);
    EXPECT_FALSE(beam->done);
}

TEST(ThunderCurves, TheRiseAndFallCurvesHoldOneBetween) {
    struct case_t {
        float (*curve)(double);
        double u;
        float value;
    };
    for (const case_t c : {case_t{EaseRiseHalfFall15, 0.25, 0.5f}, case_t{EaseRiseHalfFall15, 0.5, 1},
                           case_t{EaseRiseHalfFall15, 0.85, 1}, case_t{EaseRiseHalfFall15, 1, 0},
                           case_t{EaseRise5Fall10, 0.025, 0.5f}, case_t{EaseRise5Fall10, 0.05, 1},
                           case_t{EaseRise5Fall10, 0.9, 1}, case_t{EaseRise5Fall10, 0.95, 0.5f},
                           case_t{EaseRise5Fall10, 1, 0}})
        EXPECT_NEAR(c.curve(c.u), c.value, 1e-5f) << c.u;
}

}  // namespace
