// Weapon impacts: the charge ring's delay and depth flag, the rotating
// hit's gusts, the directional impact's train of cones, the wave impact
// and down hit, the projectile's arrival for flight times that are not
// positive, its spin and its single trail batch, the crush's rise, bursts,
// fade and release (with a device state that cannot be read), and the
// critical hit's two strikes in one long step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/engine/effect_model.h"
#include "effects/skills/charge_ring.h"
#include "effects/skills/crush.h"
#include "effects/skills/projectile.h"
#include "effects/skills/rotate_hits.h"
#include "app/d3d_application.h"
#include "graphics/d3d_object.h"
#include "graphics/graphics_fixture.h"
#include "olib/log_capture.h"
#include "platform/gpu.h"
#include "platform/gpu_observer.h"

namespace {

namespace gpu = platform::gpu;
using effects_test::made_t;

class ImpactsTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"ball_02", "ball_05", "circle_02", "effect01", "effect06", "hit1", "hit2", "recite_0",
                        "throw", "explo_00", "shine_00"});
    }
    static constexpr float at[3] = {1, 2, 3};

    void write_mesh(const char* name) {
        std::filesystem::create_directories(program_ / "mesh/obj");
        std::ofstream(program_ / "mesh/obj" / (std::string(name) + ".x"), std::ios::binary) << quad_x_file;
    }
    static std::size_t models_with(const std::vector<made_t>& log, const std::string& texture) {
        std::size_t n = 0;
        for (const made_t& m : log) n += m.model && m.texture == texture;
        return n;
    }
};

// ------------------------------------------------------------ charge ring

// A start time of -0.5 puts every one of the 11 sprites (beam, two ground
// rings, eight sparks) at -0.5; the depth flag reaches every one of them.
TEST_F(ImpactsTest, TheChargeRingDelaysAndDepthTestsEverySprite) {
    for (const std::uint8_t depth : {std::uint8_t(0), std::uint8_t(1)}) {
        SCOPED_TRACE(int(depth));
        RunClearEffects();
        EXPECT_TRUE(efEffect::SpawnChargeRing(at, depth, 3, 6, 0.3, -0.5));
        const auto log = made_log();
        ASSERT_EQ(log.size(), 11u);
        for (const made_t& m : log) {
            EXPECT_DOUBLE_EQ(m.time, -0.5) << m.texture;
            EXPECT_EQ(m.depth_test, depth) << m.texture;
        }
        EXPECT_EQ(count_sprites(log, "ball_05"), 1u);
        EXPECT_EQ(count_sprites(log, "ball_02"), 8u);
        EXPECT_EQ(count_sprites(log, "circle_02") + count_sprites(log, "circle_04"), 2u);
    }
}

// ---------------------------------------------------------- rotating hits

// Two bands at once; one 0.1 s step makes four gusts; the hit ends at its
// duration while the bands live on.
TEST_F(ImpactsTest, TheRotatingHitMakesAGustPerQuarterTick) {
    auto* hit = new efEffect::CRotateHit(at, 0xC86464C8u, 0.3, 12);
    EXPECT_EQ(models_with(made_log(), "effect01"), 2u);
    EXPECT_TRUE(run_to(*hit, 0));
    EXPECT_EQ(count_sprites(made_log(), "wind_00"), 0u);
    EXPECT_TRUE(run_to(*hit, 0.1));
    EXPECT_EQ(count_sprites(made_log(), "wind_00"), 4u);
    EXPECT_FALSE(run_to(*hit, 0.3));
    delete hit;
    EXPECT_EQ(models_with(made_log(), "effect01"), 2u);
}

// The opening cone, then one per 0.04 s; the update passing 0.32 s makes
// the eighth and ends the impact. One 0.1 s step makes two.
TEST_F(ImpactsTest, TheDirectionalImpactEndsWithItsEighthCone) {
    const float n[3] = {0, 0, 1};
    auto* impact = new efEffect::CDirImpact(at, n, 15);
    EXPECT_EQ(models_with(made_log(), "effect06"), 1u);
    EXPECT_TRUE(run_to(*impact, 0));
    EXPECT_TRUE(run_to(*impact, 0.1));
    EXPECT_EQ(models_with(made_log(), "effect06"), 3u);
    bool alive = true;
    for (int k = 11; k <= 32 && alive; ++k) {
        alive = run_to(*impact, k / 100.0);
        if (k < 32) EXPECT_TRUE(alive) << k;
    }
    EXPECT_FALSE(alive);
    EXPECT_EQ(impact->rings_made, 8);
    EXPECT_EQ(models_with(made_log(), "effect06"), 9u);
    delete impact;
}

// One step past 0.2 s makes the second and third rings and ends the wave.
TEST_F(ImpactsTest, TheWaveImpactMakesItsRingsInOneLongStep) {
    auto* wave = new efEffect::CWaveImpact(at, 4);
    EXPECT_EQ(count_models(made_log()), 1u);
    EXPECT_TRUE(run_to(*wave, 0));
    EXPECT_FALSE(run_to(*wave, 0.25));
    EXPECT_EQ(count_models(made_log()), 3u);
    delete wave;
}

// Size 2.5 is the first that streaks and plays the heavy cues; below it
// the down hit ends at once. The recipe takes a scale of 0 as 6.
TEST_F(ImpactsTest, TheDownHitStreaksFromSizeTwoAndAHalf) {
    struct row_t {
        float size;
        bool streaks;
    };
    for (const row_t row : {row_t{2.4f, false}, row_t{2.5f, true}}) {
        SCOPED_TRACE(row.size);
        RunClearEffects();
        cues.clear();
        auto* hit = new efEffect::CDownHitEx(at, row.size);
        const auto names = cue_names();
        EXPECT_EQ(std::count(names.begin(), names.end(), "ef078b"), row.streaks ? 1 : 0);
        EXPECT_EQ(run_to(*hit, 0), row.streaks);
        EXPECT_EQ(run_to(*hit, 0.05), row.streaks);
        EXPECT_EQ(made(2).size(), row.streaks ? 5u : 0u) << "streaks are kind 2";
        delete hit;
    }
    RunClearEffects();
    efEffect::CDownHitEx* hit = efEffect::SpawnDownHitEx(at, 0);
    ASSERT_NE(hit, nullptr);
    EXPECT_FLOAT_EQ(hit->size, 3);
}

// ------------------------------------------------------------- projectiles

// A flight time of 0, below 0 or NaN has arrived at once: the fire arrow
// makes its impact on its first update, the plain arrow rests at the end
// (a finite matrix there) and ends 0.2 s later. A type outside 0 to 9
// makes no projectile and says so.
TEST_F(ImpactsTest, AProjectileWithoutAFlightTimeArrivesAtOnce) {
    const float from[3] = {0, 0, 0}, middle[3] = {4, 3, 0}, to[3] = {8, 0, 0};
    for (const double t : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        for (const std::int32_t type : {0, 2}) {
            SCOPED_TRACE(std::to_string(t) + " type " + std::to_string(type));
            RunClearEffects();
            auto* shot = efEffect::MakeProjectile(type, from, middle, to, 1, t);
            ASSERT_NE(shot, nullptr);
            const bool alive = run_to(*shot, 0);
            EXPECT_EQ(alive, type == 0);
            EXPECT_EQ(count_sprites(made_log(), "circle_04"), type == 2 ? 1u : 0u);
            if (type == 0) {
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(shot->world.m[r][c]));
                EXPECT_FLOAT_EQ(shot->world.m[3][0], to[0] + 0.6f * shot->world.m[1][0]);
                EXPECT_TRUE(run_to(*shot, 0.1));
                EXPECT_FALSE(run_to(*shot, 0.2));
            }
            delete shot;
        }
    }
    // The largest flight time a request carries spins by a count held to
    // the int range.
    efEffect::CProjectile slow(0, from, middle, to, 1, std::numeric_limits<float>::max());
    slow.Unregister();
    EXPECT_TRUE(run_to(slow, 1));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(slow.world.m[r][c]));
    olib_test::log_capture_t log;
    for (const std::int32_t type : {-1, 10}) EXPECT_EQ(efEffect::MakeProjectile(type, from, middle, to, 1, 1), nullptr);
    EXPECT_NE(log.debug_text().find(u"CProjectile: type 10 is not a projectile"), std::u16string::npos);
}

// T = 0.5: the arrow turns by 32 half turns over the flight, the shuriken
// by 8; one half turn flips the model's x axis.
TEST_F(ImpactsTest, TheSpinFollowsTheFlightTime) {
    const float from[3] = {0, 0, 0}, middle[3] = {0, 0, 5}, to[3] = {0, 0, 10};
    struct row_t {
        std::int32_t type;
        double half_turn;  // the share of the flight one half turn takes
    };
    for (const row_t row : {row_t{0, 1.0 / 32}, row_t{4, 1.0 / 8}}) {
        SCOPED_TRACE(row.type);
        efEffect::CProjectile shot(row.type, from, middle, to, 2, 0.5);
        shot.Unregister();
        for (const int k : {1, 2, 3}) {
            (void)run_to(shot, k * row.half_turn * 0.5);
            EXPECT_NEAR(shot.world.m[0][0], k % 2 ? -2.0f : 2.0f, 1e-3f) << k;
        }
    }
}

// Type 0 with T = 1 rests until the first update at or after 1.2 s.
TEST_F(ImpactsTest, APlainArrowRestsTwoTenthsAtTheEnd) {
    const float from[3] = {0, 0, 0}, middle[3] = {5, 2, 0}, to[3] = {10, 0, 0};
    auto* shot = efEffect::MakeProjectile(0, from, middle, to, 1, 1.0);
    bool alive = true;
    for (int k = 0; k <= 12 && alive; ++k) {
        alive = run_to(*shot, k / 10.0);
        if (k < 12) EXPECT_TRUE(alive) << k;
    }
    EXPECT_FALSE(alive);
    delete shot;
}

// The glowing arrow's trail: one long step makes one batch (a glow and two
// crosses), and its launch cues play once.
TEST_F(ImpactsTest, OneLongStepMakesOneTrailBatch) {
    const float from[3] = {0, 0, 0}, to[3] = {10, 0, 0};
    auto* shot = efEffect::SpawnProjectile(from, to, 1, 1.0);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->kind, 5);
    EXPECT_TRUE(run_to(*shot, 0));
    EXPECT_TRUE(made().empty());
    EXPECT_TRUE(run_to(*shot, 0.5));
    EXPECT_EQ(count_sprites(made_log(), "ball_02"), 1u);
    EXPECT_EQ(count_sprites(made_log(), "cross_00"), 2u);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef933", "ef037"}));
    delete shot;
}

// ------------------------------------------------------------------ crush

class CrushTest : public ImpactsTest {
protected:
    static constexpr float size[3] = {1, 2, 1};
    efEffect::CCrush* crush_with_mesh() {
        write_mesh("crush_break");
        auto* crush = new efEffect::CCrush(at, size);
        EXPECT_TRUE(efEffect::LoadCrushMesh(*crush));
        return crush;
    }
    static void draw_at(efEffect::CCrush& crush, double t) {
        (void)run_to(crush, t);
        (void)crush.Draw();
    }
    static std::int32_t mesh_alpha(const efEffect::CCrush& crush) {
        for (auto* f = crush.mesh->root_frame; f; f = f->child_frame())
            if (f->container()) return f->container()->alpha;
        return -1;
    }
};

// The mesh rises from 2.6 V.y below the centre to 0.6 V.y below at 0.15 s
// and stays; the balls burst at 0.15 s (24) and 0.95 s (12, with the
// plane); the mesh is half faded at 2.2 s and released at 2.45 s, after
// which the crush's update ends it.
TEST_F(CrushTest, TheCrushRisesBurstsFadesAndIsReleased) {
    efEffect::CCrush* crush = crush_with_mesh();
    ASSERT_NE(crush->mesh, nullptr);
    draw_at(*crush, 0);
    EXPECT_FLOAT_EQ(crush->mesh->position.y, at[1] - 2.6f * size[1]);
    EXPECT_EQ(count_sprites(made_log(), "ball_02"), 0u);
    draw_at(*crush, 0.15);
    EXPECT_FLOAT_EQ(crush->mesh->position.y, at[1] - 0.6f * size[1]);
    EXPECT_EQ(count_sprites(made_log(), "ball_02"), 24u);
    draw_at(*crush, 0.5);
    EXPECT_FLOAT_EQ(crush->mesh->position.y, at[1] - 0.6f * size[1]);
    EXPECT_EQ(crush->crack_clock, 0);
    draw_at(*crush, 0.95);
    EXPECT_EQ(count_sprites(made_log(), "ball_02"), 36u);
    EXPECT_EQ(count_sprites(made_log(), "circle_11"), 1u);
    (void)run_to(*crush, 1.0);
    EXPECT_NEAR(crush->crack_clock, 0.05, 1e-9);
    draw_at(*crush, 1.9);
    EXPECT_EQ(mesh_alpha(*crush), 255);
    draw_at(*crush, 2.2);
    EXPECT_EQ(mesh_alpha(*crush), 127);
    EXPECT_TRUE(run_to(*crush, 2.44));
    (void)crush->Draw();
    ASSERT_NE(crush->mesh, nullptr);
    draw_at(*crush, 2.45);
    EXPECT_EQ(crush->mesh, nullptr);
    EXPECT_FALSE(run_to(*crush, 2.46));
    delete crush;
}

// The breaking animation stands still until the second burst, then shows
// the crack clock's time: set 0 is put back to its start every draw and
// advanced by the whole clock, not by the clock on top of the last draw.
TEST_F(CrushTest, TheMeshShowsItsAnimationAtTheCrackClock) {
    std::filesystem::create_directories(program_ / "mesh/obj");
    std::ofstream(program_ / "mesh/obj/crush_break.x", std::ios::binary) << R"(xof 0303txt 0032
Frame Slab {
 FrameTransformMatrix { 1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;; }
 Mesh Quad {
  4;
  0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;, 1.0; 1.0; 0.0;;
  2;
  3;0,2,1;, 3;1,2,3;;
 }
}
AnimationSet break {
 Animation {
  { Slab }
  AnimationKey { 2; 2; 0; 3; 0.0, 0.0, 0.0;;, 4800; 3; 10.0, 0.0, 0.0;;; }
 }
}
)";
    auto* crush = new efEffect::CCrush(at, size);
    ASSERT_TRUE(efEffect::LoadCrushMesh(*crush));
    draw_at(*crush, 0.5);
    EXPECT_DOUBLE_EQ(crush->mesh->animation_time, 0);
    draw_at(*crush, 0.95);
    for (const double t : {1.0, 1.2, 1.3}) {
        draw_at(*crush, t);
        EXPECT_NEAR(crush->mesh->animation_time, t - 0.95, 1e-9) << t;
    }
    delete crush;
}

// A first draw after 0.95 s makes both bursts at once.
TEST_F(CrushTest, ALateFirstDrawMakesBothBursts) {
    efEffect::CCrush* crush = crush_with_mesh();
    draw_at(*crush, 1.0);
    EXPECT_EQ(count_sprites(made_log(), "ball_02"), 36u);
    delete crush;
}

// Without "crush_break" the crush ends at its first update; its glow and
// three flame bands still play.
TEST_F(CrushTest, WithoutItsMeshTheCrushEndsAtOnce) {
    auto* crush = new efEffect::CCrush(at, size);
    EXPECT_FALSE(efEffect::LoadCrushMesh(*crush));
    EXPECT_FALSE(run_to(*crush, 0));
    delete crush;
    const auto log = made_log();
    EXPECT_EQ(count_sprites(log, "circle_18"), 1u);
    EXPECT_EQ(models_with(log, "effect09"), 3u);
}

// The fading draw: the five states are set for the render and put back;
// one the device cannot read is neither set nor changed.
TEST_F(CrushTest, AStateThatCannotBeReadIsLeftAlone) {
    efEffect::CCrush* crush = crush_with_mesh();
    gpu::device_t& device = *shell::GetD3DDevice();
    ASSERT_EQ(device.set_render_state(gpu::rs::zwriteenable, 1), gpu::ok);
    ASSERT_EQ(device.set_render_state(gpu::rs::alphablendenable, 0), gpu::ok);
    device.set_get_failure([](gpu::get_kind_t kind, std::uint32_t a, std::uint32_t) {
        return kind == gpu::get_kind_t::render_state && a == gpu::rs::zwriteenable;
    });
    std::uint32_t blend_in_draw = 7, writes_in_draw = 7;
    gpu::set_draw_observer([&](gpu::device_t& d, std::uint32_t, std::uint32_t) {
        d.set_get_failure({});
        (void)d.get_render_state(gpu::rs::alphablendenable, blend_in_draw);
        (void)d.get_render_state(gpu::rs::zwriteenable, writes_in_draw);
    });
    draw_at(*crush, 2.2);
    gpu::set_draw_observer({});
    device.set_get_failure({});
    EXPECT_EQ(blend_in_draw, 1u);
    EXPECT_EQ(writes_in_draw, 1u) << "never set";
    std::uint32_t v = 9;
    (void)device.get_render_state(gpu::rs::alphablendenable, v);
    EXPECT_EQ(v, 0u) << "put back";
    (void)device.get_render_state(gpu::rs::zwriteenable, v);
    EXPECT_EQ(v, 1u);
    delete crush;
}

// --------------------------------------------------------------- critical

// No strike on the first update; one step over 0.01 s and 0.15 s makes
// both, the first before the second, and ends the hit.
TEST_F(ImpactsTest, OneStepOverBothMarksMakesBothStrikes) {
    auto* hit = new efEffect::CCriticalHit(at, 0x7864B4DCu, 0xA06464C8u, 1);
    EXPECT_TRUE(run_to(*hit, 0));
    EXPECT_EQ(hit->strikes, 0);
    EXPECT_FALSE(run_to(*hit, 0.2));
    EXPECT_EQ(hit->strikes, 2);
    // Per strike: the slash and two rings of kind 5 and one ring of kind 6.
    EXPECT_EQ(count_sprites(made_log(), "recite_0"), 8u);
    EXPECT_EQ(count_sprites(made_log(), "ball_03"), 48u);
    // The second strike's rings are made last: 1.2 times as long a slash.
    delete hit;
}

}  // namespace
