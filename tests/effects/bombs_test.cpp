// Bombs: the two easing curves, the fire bomb's timeline (33 spots at the
// burst, the centre fireball landing at 4.3 s and ending at 4.9 s), the
// flash ring and burst in one step, the burning spots' flames, glow and
// launch, the fireballs' beam points and cues, and the ice bomb's seven
// crystals bursting once and ending together at 3.9 s.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/engine/lightning.h"
#include "effects/spells/combo_aria.h"
#include "effects/status/bombs.h"
#include "effects/status/explosion.h"

namespace {

class BombsTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"s_ring0", "ball_02", "ball_05", "beam_00", "stone_01", "effect06", "explo_00", "ice_00",
                        "circle_17"});
    }
    static constexpr float at[3] = {1, 0, 3};
    // The bombs do not read the scale.
    static EffectRequest request(std::int32_t id) { return request_at(id, at, 5); }
    static std::size_t sprites(const std::string& texture) { return count_sprites(made_log(), texture); }
    // The table stepped by `dt` from `from` until `to`; returns the time.
    static double step_until(double from, double to, double dt) {
        double t = from;
        while (t + 1e-9 < to) {
            step(dt);
            t += dt;
        }
        return t;
    }
};

TEST_F(BombsTest, TheFuseCurvesHoldThenRamp) {
    struct row_t {
        double u;
        float late, quick;
    };
    for (const row_t row : {row_t{0, 0, 0}, row_t{0.1, 0, 0.70710678f}, row_t{0.2, 0, 1}, row_t{0.35, 0.5f, 1},
                            row_t{0.5, 1, 1}, row_t{1, 1, 1}}) {
        SCOPED_TRACE(row.u);
        EXPECT_NEAR(efEffect::EaseLateRamp(row.u), row.late, 1e-6);
        EXPECT_NEAR(efEffect::EaseQuickSqrt(row.u), row.quick, 1e-6);
    }
}

// Id 211: a chant circle 4 above the point and the fire bomb; 33 spots at
// the burst (0.9 s); the centre fireball lands at 4.3 s in an explosion of
// 5 w and ends at 4.9 s. In the table each of the bomb, the spot and the
// fireball may start its clock a frame after it was made (its first update
// has a step of 0), so the landing comes up to 4 steps late.
TEST_F(BombsTest, TheFireBombsCentreFireballLandsAt43AndEndsAt49) {
    EXPECT_EQ(SpawnEffectById(request(211)), nullptr);
    const auto arias = registered<efEffect::CAria>();
    ASSERT_EQ(arias.size(), 1u);
    EXPECT_FLOAT_EQ(arias[0]->position[1], at[1] + 4);
    ASSERT_EQ(registered<efEffect::COstraBomb>().size(), 1u);
    constexpr double dt = 0.05;
    double t = step_until(0, 0.85, dt);
    EXPECT_EQ(registered<efEffect::COstraBombFire>().size(), 0u);
    t = step_until(t, 0.95, dt);
    EXPECT_EQ(registered<efEffect::COstraBomb>().size(), 0u);
    EXPECT_EQ(registered<efEffect::COstraBombFire>().size(), 33u);
    bool sky_seen = false;
    double landed = -1, ended = -1;
    while (t < 5.2 && ended < 0) {
        step(dt);
        t += dt;
        bool sky = false;
        for (auto* m : registered<efEffect::COstraBombMeteo>()) sky = sky || m->from_sky;
        sky_seen = sky_seen || sky;
        if (landed < 0)
            for (auto* e : registered<efEffect::CExplosion>()) {
                landed = t;
                EXPECT_FLOAT_EQ(e->size, 5 * 0.7f * 0.3f * 17);
            }
        if (sky_seen && !sky) ended = t;
    }
    EXPECT_GE(landed, 4.3);
    EXPECT_LE(landed, 4.3 + 4 * dt + 1e-6);
    EXPECT_NEAR(ended - landed, 0.6, dt + 1e-6);
}

// One step passing 0.2 T and 0.3 T makes the flash ring and the burst; the
// fuse ring's first (of two) rings closes in, the flash ring spreads.
TEST_F(BombsTest, OneStepMakesTheFlashRingAndTheBurst) {
    auto* fire = new efEffect::COstraBomb(at, 17, 3.0);
    EXPECT_EQ(sprites("s_ring0"), 1u);
    EXPECT_FALSE(run_to(*fire, 1.0));
    EXPECT_EQ(sprites("s_ring0"), 2u);
    EXPECT_EQ(registered<efEffect::COstraBombFire>().size(), 33u);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef063", "ef064", "ef077"}));
    delete fire;
    RunClearEffects();
    auto* ice = new efEffect::CCorviaBomb(at, 17, 3.0);
    EXPECT_EQ(sprites("s_ring0"), 3u);
    EXPECT_FALSE(run_to(*ice, 1.0));
    EXPECT_EQ(sprites("s_ring0"), 4u);
    EXPECT_EQ(registered<efEffect::CCorviaBombFire>().size(), 32u);
    EXPECT_EQ(registered<efEffect::CCrushIce>().size(), 7u);
    delete ice;
}

// A step passing several 0.05 s marks makes that many flames at the spot; a
// step passing A - 0.5 and A makes the glow and the launch; the centre spot
// spits no flames.
TEST_F(BombsTest, BurningSpotsFlameGlowAndLaunch) {
    auto* spot = new efEffect::COstraBombFire(1.0, at, 1.7f, 0, 1);
    EXPECT_TRUE(run_to(*spot, 0));
    EXPECT_TRUE(run_to(*spot, 0.16));
    EXPECT_EQ(sprites("ball_02"), 3u);
    EXPECT_EQ(sprites("ball_03"), 0u);
    EXPECT_FALSE(run_to(*spot, 1.1));
    EXPECT_EQ(sprites("ball_03"), 1u) << "the glow";
    EXPECT_EQ(sprites("ball_05"), 4u) << "the spark spray";
    EXPECT_EQ(registered<efEffect::COstraBombMeteo>().size(), 1u);
    delete spot;
    RunClearEffects();
    auto* centre = new efEffect::COstraBombFire(2.4, at, 5.1f, 1, 1);
    EXPECT_TRUE(run_to(*centre, 0));
    EXPECT_TRUE(run_to(*centre, 1.0));
    EXPECT_EQ(sprites("ball_02"), 0u);
    delete centre;
    RunClearEffects();
    auto* ice = new efEffect::CCorviaBombFire(0.2, at, 1.7f, 0xC83232C8u);
    EXPECT_TRUE(run_to(*ice, 0));
    EXPECT_FALSE(run_to(*ice, 0.21));
    EXPECT_EQ(sprites("ball_02"), 4u);
    EXPECT_EQ(made()[0]->base.color, 0xC83232C8u);
    delete ice;
}

// At most one beam point per update however long the step, more at the
// impact point after the impact; the sky fireball adds none before half
// its fall; the cues by the cue flag and the kind of fireball.
TEST_F(BombsTest, FireballsAddOneBeamPointPerUpdateAndCueByTheirFlags) {
    auto* ground = new efEffect::COstraBombMeteo(at, 1.0, 0.119f, 30, 0, 1);
    CEffectBeam* beam = ground->Beam();
    EXPECT_EQ(beam->last_index, 0);
    EXPECT_TRUE(run_to(*ground, 0.5));
    EXPECT_EQ(beam->last_index, 1);
    EXPECT_FLOAT_EQ(beam->points[1][1], at[1] + 30);
    EXPECT_TRUE(run_to(*ground, 1.05));
    EXPECT_TRUE(run_to(*ground, 1.2));
    EXPECT_EQ(beam->last_index, 3);
    EXPECT_NEAR(beam->points[3][1], at[1], 1e-4);
    EXPECT_FALSE(run_to(*ground, 1.6));
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef933", "ef060", "ef061"}));
    delete ground;
    RunClearEffects();
    cues.clear();
    auto* quiet = new efEffect::COstraBombMeteo(at, 1.0, 0.119f, 30, 0, 0);
    EXPECT_TRUE(run_to(*quiet, 1.05));
    EXPECT_TRUE(cues.empty());
    delete quiet;
    RunClearEffects();
    auto* sky = new efEffect::COstraBombMeteo(at, 1.0, 1.07f, 30, 1, 1);
    EXPECT_FLOAT_EQ(sky->Beam()->points[0][1], at[1] + 30);
    EXPECT_TRUE(run_to(*sky, 0.45));
    EXPECT_EQ(sky->Beam()->last_index, 0);
    EXPECT_EQ(count_sprites(made_log(), "effect06"), 0u);
    EXPECT_TRUE(run_to(*sky, 0.6));
    EXPECT_EQ(sky->Beam()->last_index, 1);
    EXPECT_GT(count_sprites(made_log(), "effect06"), 0u) << "streaks from half the fall on";
    cues.clear();
    EXPECT_TRUE(run_to(*sky, 1.0));
    EXPECT_EQ(registered<efEffect::CExplosion>().size(), 1u);
    EXPECT_TRUE(cues.empty()) << "the explosion plays its own at its first update";
    delete sky;
}

// A fireball whose beam ends first (a long last step, the beam updated
// before it) adds no point to the gone beam and ends as it should.
TEST_F(BombsTest, AFireballOutlivedByNoBeamLeavesItAlone) {
    // Two freed slots, so that the fireball takes the upper one and its
    // beam, made next, the lower one: the beam updates first.
    auto* lower = new efEffect::CCorviaBombFire(1, at, 1, 0);
    auto* upper = new efEffect::CCorviaBombFire(1, at, 1, 0);
    delete lower;
    delete upper;
    auto* fireball = new efEffect::COstraBombMeteo(at, 1.0, 0.119f, 30, 0, 0);
    ASSERT_EQ(registered<CEffectBeam>().size(), 1u);
    step(0);
    step(0.9);
    step(0.8);
    EXPECT_TRUE(registered<CEffectBeam>().empty());
    EXPECT_TRUE(registered<efEffect::COstraBombMeteo>().empty());
    (void)fireball;  // deleted by the table
}

// A crystal bursts once even when one step passes several 0.01 s marks; a
// crystal that is not the last ends silently at D; the last plays its four
// breaking cues.
TEST_F(BombsTest, CrystalsBurstOnceAndOnlyTheLastCuesItsEnd) {
    const float up[3] = {0, 1, 0};
    auto* crystal = new efEffect::CCrushIce(at, up, 6.8f, 0, 1.0);
    EXPECT_TRUE(run_to(*crystal, 0));
    EXPECT_EQ(crystal->bursts, 0);
    EXPECT_TRUE(run_to(*crystal, 0.05));
    EXPECT_EQ(crystal->bursts, 1);
    const auto first = made_log();
    EXPECT_EQ(count_models(first), 1u);
    EXPECT_EQ(count_sprites(first, "wind_00"), 4u);
    EXPECT_TRUE(run_to(*crystal, 0.08));
    EXPECT_EQ(made_log().size(), first.size());
    cues.clear();
    EXPECT_FALSE(run_to(*crystal, 1.0));
    EXPECT_TRUE(cues.empty());
    delete crystal;
    RunClearEffects();
    auto* last = new efEffect::CCrushIce(at, up, 10.2f, 1, 1.0);
    EXPECT_TRUE(run_to(*last, 0));
    EXPECT_TRUE(run_to(*last, 0.5));
    cues.clear();
    EXPECT_FALSE(run_to(*last, 1.0));
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef095", "ef376", "ef806", "ef803"}));
    delete last;
}

// Id 212: the seven crystals start from 1.8 s (first) to 3.36 s (centre)
// and all end at 3.9 s: each one's delay and duration add up to the fuse
// after the burst, and in the table they end within a step of each other
// (a new effect may start its clock a frame late, as above).
TEST_F(BombsTest, TheIceBombsCrystalsAllEndAt39) {
    EXPECT_EQ(SpawnEffectById(request(212)), nullptr);
    constexpr double dt = 0.05;
    double t = step_until(0, 0.95, dt);
    const auto crystals = registered<efEffect::CCrushIce>();
    ASSERT_EQ(crystals.size(), 7u);
    EXPECT_EQ(crystals.back()->last, 1);
    EXPECT_NEAR(-crystals.front()->time, 0.9, 1e-9);
    EXPECT_NEAR(-crystals.back()->time, 2.46, 1e-9);
    for (const auto* c : crystals) EXPECT_NEAR(c->duration - c->time, 3.0, 1e-9);
    double first_end = -1, last_end = -1;
    while (t < 4.2 && last_end < 0) {
        step(dt);
        t += dt;
        const std::size_t left = registered<efEffect::CCrushIce>().size();
        if (left < 7 && first_end < 0) first_end = t;
        if (left == 0) last_end = t;
    }
    EXPECT_GE(first_end, 3.9);
    EXPECT_LE(first_end, 3.9 + 2 * dt + 1e-6);
    EXPECT_LE(last_end - first_end, dt + 1e-6);
}

}  // namespace
