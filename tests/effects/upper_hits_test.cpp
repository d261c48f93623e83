// Upper and thrust hits: the blooms of one long step, the side they climb
// toward, the end with the bloom whose u reaches 1, the volt's bloom count
// read as a request count, the lightning run's delay, the thrust facing
// along its id's angle and its spikes, and the hits the dispatcher hands
// back deleted exactly once through a deferred spawn.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/lightning.h"
#include "effects/skills/twinkle_bom.h"
#include "effects/skills/upper_hits.h"
#include "effects/spells/thunder.h"

namespace {

class UpperHitsTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"ball_02", "effect01", "effect06", "explo_00", "spark_ball", "stone_01", "shine_00",
                        "thunder_04"});
    }
    static constexpr float at[3] = {1, 2, 3};

    static EffectRequest request(std::int32_t id, float scale, float x, float a = 0, float b = 0) {
        EffectRequest r;
        r.id = id;
        for (int i = 0; i < 3; ++i) r.position[i] = at[i];
        r.scale[0] = r.scale[1] = r.scale[2] = scale;
        r.orientation[0] = x;
        r.param_a = a;
        r.param_b = b;
        return r;
    }
};

// A step over two multiples of 0.05 s makes two blooms in one update, the
// second 0.1 further in u; with side -1 they climb toward negative x.
TEST_F(UpperHitsTest, OneStepMakesTwoBloomsOnTheStrikesSide) {
    for (const float side : {1.0f, -1.0f}) {
        SCOPED_TRACE(side);
        RunClearEffects();
        auto* hit = new efEffect::CUpperHitEx(at, side, 2, 1, 1);
        EXPECT_TRUE(run_to(*hit, 0.05));
        EXPECT_TRUE(run_to(*hit, 0.16));
        const auto blooms = registered<efEffect::CTwinkleBom>();
        ASSERT_EQ(blooms.size(), 3u);
        // u = 2 (0.05 c + t - dt): 0 for the first, then 0.2 and 0.3.
        const float f = 2 * side * 0.55f;
        EXPECT_NEAR(blooms[1]->position[0] - at[0], f * 0.2f, 1e-5f);
        EXPECT_NEAR(blooms[2]->position[0] - at[0], f * 0.3f, 1e-5f);
        EXPECT_GT(blooms[2]->position[1], blooms[1]->position[1]);
        delete hit;
    }
}

// The hit ends with the bloom whose u reaches 1, and no later; straight up
// for the second upper hit.
TEST_F(UpperHitsTest, TheUpperHitEndsWithTheBloomAtTheTop) {
    auto* hit = new efEffect::CUpperHitEx2(at, 2, 0, 1);
    EXPECT_TRUE(cues.empty()) << "no cue flag";
    bool alive = true;
    int steps = 0;
    for (; alive && steps < 100; ++steps) alive = run_to(*hit, steps / 60.0);
    EXPECT_FALSE(alive);
    const auto blooms = registered<efEffect::CTwinkleBom>();
    ASSERT_FALSE(blooms.empty());
    EXPECT_FLOAT_EQ(blooms.back()->position[0], at[0]);
    EXPECT_GE(blooms.back()->position[1], at[1] + 3 * 2 * 1.0f - 1e-4f);
    EXPECT_LT(blooms[blooms.size() - 2]->position[1], at[1] + 3 * 2);
    EXPECT_LT(steps, 30) << "about 0.3 s at 60 frames a second";
    delete hit;
}

// The volt's bloom count is A / 3 read as a request count: none below 3,
// one per three units, at most the cap; the volt is handed back.
TEST_F(UpperHitsTest, TheVoltsBloomsAreARequestCount) {
    struct row_t {
        float a;
        std::size_t blooms;
    };
    for (const row_t row : {row_t{2.9f, 0}, row_t{9, 3}, row_t{1e7f, std::size_t(efEffect::request_count_cap)}}) {
        SCOPED_TRACE(row.a);
        RunClearEffects();
        CEffect* volt = SpawnEffectById(request(136, 2, 0, row.a));
        EXPECT_NE(dynamic_cast<efEffect::CLightningVolt*>(volt), nullptr);
        EXPECT_EQ(registered<efEffect::CTwinkleBom>().size(), row.blooms);
    }
}

// Id 135 with A = 0 still makes its four smokes and twelve streaks.
TEST_F(UpperHitsTest, TheSmokeStreaksWithoutAHeight) {
    EXPECT_EQ(SpawnEffectById(request(135, 2, 1)), nullptr);
    EXPECT_EQ(registered<efEffect::CSmoke>().size(), 4u);
    EXPECT_EQ(count_sprites(made_log(), "spark_ball"), 12u);
}

// Id 151 with B = 0.5 delays its bolts and its shine by 0.5 s; the smoke
// recipe it ends with is not delayed.
TEST_F(UpperHitsTest, TheLightningRunWaitsForItsDelay) {
    EXPECT_EQ(SpawnEffectById(request(151, 2, 1, 6, 0.5f)), nullptr);
    const auto bolts = registered<CLightningRun>();
    ASSERT_EQ(bolts.size(), 11u);
    for (const CLightningRun* bolt : bolts) EXPECT_DOUBLE_EQ(bolt->time, -0.5);
    for (const CBillboard* s : made())
        if (picture_of(s) == "shine_00") EXPECT_DOUBLE_EQ(s->time, -0.5);
    for (const efEffect::CSmoke* smoke : registered<efEffect::CSmoke>()) EXPECT_DOUBLE_EQ(smoke->time, 0.2);
    EXPECT_EQ(registered<efEffect::CSmoke>().size(), 1u);
}

// Id 573 with X = 0 faces (0, 0, 1); one update over several 0.035 s
// boundaries makes a spike for each, beyond four.
TEST_F(UpperHitsTest, TheThrustFacesItsAngleAndStabsPerBoundary) {
    EXPECT_EQ(SpawnEffectById(request(573, 2, 0)), nullptr);
    const auto thrusts = registered<efEffect::CHitThrust2>();
    ASSERT_EQ(thrusts.size(), 1u);
    efEffect::CHitThrust2& thrust = *thrusts[0];
    EXPECT_FLOAT_EQ(thrust.direction[0], 0);
    EXPECT_FLOAT_EQ(thrust.direction[2], 1);
    EXPECT_TRUE(run_to(thrust, 0));
    EXPECT_TRUE(run_to(thrust, 0.2));
    EXPECT_EQ(thrust.spikes, 5u);
    EXPECT_TRUE(run_to(thrust, 0.3));
    EXPECT_EQ(thrust.spikes, 5u) << "no spike once four are made";
    EXPECT_FALSE(run_to(thrust, 0.35));
}

// The hits handed back, dropped by a deferred spawn, end in the table and
// are deleted once (AddressSanitizer checks the once).
TEST_F(UpperHitsTest, ADeferredSpawnLeavesTheHandedBackHitsToTheTable) {
    for (const std::int32_t id : {131, 133, 136, 153, 156}) {
        SCOPED_TRACE(id);
        DeferredEffectSpawn{request(id, 2, 1, 6), 0}();
        for (int i = 0; i < 90; ++i) step(1.0 / 30);
        RunClearEffects();
        EXPECT_TRUE(table_empty());
    }
}

}  // namespace
