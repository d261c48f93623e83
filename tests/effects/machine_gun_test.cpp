// Skill hit 1, machine gun and shear hit: the skill hit's extra shock ring
// from scale 2.5, its camera-facing bands without NaN for any camera; the
// machine gun handed back unregistered, its start delay, its one collected
// rectangle and its tracer; the shear hit's marks; and the rows of their
// ids.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/engine/effect_model.h"
#include "effects/skills/machine_gun.h"
#include "olib/graphics_services.h"

namespace {

using effects_test::made_t;

class MachineGunTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"ball_02", "ball_05", "effect06", "hit1", "hit2", "shine_00", "recite_0", "explo_00",
                        "explo_16", "spark_ball"});
    }
    static constexpr float at[3] = {1, 2, 3};
    static EffectRequest request(std::int32_t id, float scale) { return request_at(id, at, scale); }
    static std::size_t sprites(const std::string& texture) { return count_sprites(made_log(), texture); }
};

// ------------------------------------------------------------ skill hit 1

// The shock ring comes with the constructor from scale 2.5 on; the rest on
// the first update, which ends the hit.
TEST_F(MachineGunTest, TheSkillHitRingsFromScaleTwoAndAHalf) {
    for (const float k : {2.4f, 2.5f}) {
        SCOPED_TRACE(k);
        RunClearEffects();
        auto* hit = new efEffect::CSkillHit1(at, k);
        EXPECT_FLOAT_EQ(hit->size, 7 * k);
        EXPECT_EQ(count_models(made_log()), k >= 2.5f ? 1u : 0u);
        EXPECT_FALSE(run_to(*hit, 0));
        EXPECT_EQ(count_models(made_log()), k >= 2.5f ? 3u : 2u);
        EXPECT_EQ(sprites("circle_18"), 1u);
        EXPECT_EQ(sprites("ball_05") + sprites("ball_03"), 15u) << "ten motes and five rays";
        delete hit;
    }
}

// Straight down, straight up or no camera: the bands' world matrices stay
// finite; with a camera they turn to its view direction.
TEST_F(MachineGunTest, TheSkillHitBandsFaceAnyCameraWithoutNaN) {
    using platform::math::vector3_t;
    for (const vector3_t view : {vector3_t{0, -1, 0}, vector3_t{0, 1, 0}, vector3_t{0, 0, 0},
                                 vector3_t{0, -0.6f, 0.8f}}) {
        SCOPED_TRACE(view.y);
        RunClearEffects();
        orvik::graphic::DeviceCache().camera.camera_direction = view;
        auto* hit = new efEffect::CSkillHit1(at, 1);
        (void)run_to(*hit, 0);
        delete hit;
        std::size_t bands = 0;
        for (CEffect* e : Effects().entries)
            if (auto* band = dynamic_cast<CEffectModel*>(e)) {
                ++bands;
                EXPECT_EQ(band->tilt_to_axis, view.y != 0 ? 1 : 0);
                if (view.y != 0) EXPECT_FLOAT_EQ(band->axis[1], view.y);
                const auto m = band->GetWorldMatrix();
                for (const auto& row : m.m)
                    for (const float v : row) EXPECT_TRUE(std::isfinite(v));
            }
        EXPECT_EQ(bands, 2u);
    }
}

// ------------------------------------------------------------ machine gun

// Id 209 hands back an unregistered machine gun whose flashes, motes, glow
// and streak are the vertex managers' already; its clock is the request's
// start time, unchanged.
TEST_F(MachineGunTest, TheMachineGunComesBackUnregisteredWithItsStartTime) {
    EffectRequest r = request(209, 2);
    r.param_a = 6;
    r.start_time = -0.2;
    CEffect* made = SpawnEffectById(r);
    auto* gun = dynamic_cast<efEffect::CMachineGun*>(made);
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(gun->index, -1);
    EXPECT_FALSE(gun->flags & effect_registered);
    EXPECT_TRUE(registered<efEffect::CMachineGun>().empty());
    EXPECT_DOUBLE_EQ(gun->time, -0.2);
    EXPECT_EQ(sprites("hit1") + sprites("shine_00") + sprites("ball_02"), 3u);
    EXPECT_EQ(sprites("ball_03") + sprites("ball_05"), 6u) << "five motes and the streak";
    EXPECT_EQ(cue_names(), std::vector<std::string>{"ef044"});
    // Registered by its taker, it waits out the 0.2 s before its tracer moves.
    gun->Register(register_reuse_slot);
    step(0.1);
    step(0.1);
    EXPECT_NEAR(gun->time, 0, 1e-12);
    EXPECT_EQ(gun->tracer->time, 0);
    step(0.05);
    step(0.05);
    EXPECT_GT(gun->tracer->time, 0);
    delete gun;
    EXPECT_TRUE(registered<efEffect::CMachineGun>().empty());
}

// The tracer's rectangle cut to its middle 60 % in height, its left half
// for a direction of 0 or more and its right half below 0; one rectangle a
// call, none without a tracer.
TEST_F(MachineGunTest, TheMachineGunCollectsOneRectangle) {
    for (const float direction : {1.0f, 0.0f, -1.0f}) {
        SCOPED_TRACE(direction);
        efEffect::CMachineGun gun(at, 4, 0.25, 0, direction, 0.5f);
        ASSERT_NE(gun.tracer, nullptr);
        (void)run_to(gun, 0);
        (void)run_to(gun, 0.2);
        graphics::float_rect_t whole;
        gun.tracer->GetScreenRect(whole);
        ASSERT_GT(whole.right - whole.left, 0);
        std::vector<effect_rect_t> rects;
        gun.CollectRects(rects);
        ASSERT_EQ(rects.size(), 1u);
        const float h = whole.bottom - whole.top, middle = (whole.left + whole.right) / 2;
        EXPECT_FLOAT_EQ(rects[0].top, whole.top + 0.2f * h);
        EXPECT_FLOAT_EQ(rects[0].bottom, whole.bottom - 0.2f * h);
        EXPECT_FLOAT_EQ(rects[0].left, direction >= 0 ? whole.left : middle);
        EXPECT_FLOAT_EQ(rects[0].right, direction >= 0 ? middle : whole.right);
        delete gun.tracer;
        gun.tracer = nullptr;
        gun.CollectRects(rects);
        EXPECT_EQ(rects.size(), 1u);
        EXPECT_FALSE(run_to(gun, 0.21)) << "no tracer, no life";
    }
}

// The tracer is never handed to a manager; the gun ends at its duration.
TEST_F(MachineGunTest, TheMachineGunEndsAtItsDurationAndOwnsItsTracer) {
    efEffect::CMachineGun gun(at, 4, 0.25, 0, 1, 0.5f);
    EXPECT_FALSE(gun.tracer->flags & CBillboard::in_manager);
    EXPECT_EQ(gun.tracer->texture, nullptr);
    EXPECT_TRUE(run_to(gun, 0));
    EXPECT_TRUE(run_to(gun, 0.24));
    EXPECT_FLOAT_EQ(gun.tracer->size[0], 4 * 0.24f / 0.25f);
    EXPECT_FALSE(run_to(gun, 0.25));
}

// ---------------------------------------------------------------- shear hit

TEST_F(MachineGunTest, TheShearHitMakesItsMarksOnce) {
    const float up[3] = {0, 1, 0};
    auto* hit = new efEffect::CShearHit(at, up, 0.5f);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef073", "ef060", "ef061", "ef704", "ef803"}));
    EXPECT_FALSE(run_to(*hit, 0));
    delete hit;
    std::vector<float> sizes;
    for (const made_t& m : made_log())
        if (m.texture == "recite_0") sizes.push_back(m.size_target[0] + 100 * m.kind);
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<float>{503.75f, 506, 606}));
    EXPECT_EQ(sprites("ball_03"), 24u);
}

// ------------------------------------------------------------------- rows

TEST_F(MachineGunTest, TheRowsBuildTheirEffects) {
    struct row_t {
        std::int32_t id;
        std::size_t skill_hits, shear_hits, concentrates;
    };
    for (const row_t row : {row_t{185, 1, 0, 0}, row_t{186, 0, 1, 0}, row_t{465, 0, 1, 0}, row_t{187, 0, 0, 1},
                            row_t{277, 0, 0, 1}, row_t{386, 0, 0, 2}}) {
        SCOPED_TRACE(row.id);
        RunClearEffects();
        EXPECT_EQ(SpawnEffectById(request(row.id, 3)), nullptr);
        EXPECT_EQ(registered<efEffect::CSkillHit1>().size(), row.skill_hits);
        EXPECT_EQ(registered<efEffect::CShearHit>().size(), row.shear_hits);
        EXPECT_EQ(registered<efEffect::CConcentrate>().size(), row.concentrates);
        if (row.id == 185) EXPECT_EQ(sprites("hit2"), 12u);
    }
    // Through the deferred spawn, which holds nothing, the machine gun is
    // deleted at once.
    RunClearEffects();
    DeferredEffectSpawn{request(209, 2), 0}();
    EXPECT_TRUE(registered<efEffect::CMachineGun>().empty());
}

}  // namespace
