// The background scene: its emission count, its particle streams and their
// reuse, the camera it swaps in and puts back, its batches and the service
// the scripts reach it through.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "app/d3d_application.h"
#include "effect_engine_fixture.h"
#include "effects/scene/scene_mgr.h"
#include "olib/graphics_services.h"

namespace {

using effects_test::effect_device_test_t;
using effects_test::effect_pictures_test_t;

// Drives the background scene through its global settings and camera, the service the scripts use
// and the shared effect table, then reads back the current scene, the device cache and a draw
// counter. The usual order is settings, then exec, which makes or restarts the scene, then table
// steps, which advance the clock, emit particles and turn the camera. This state is global, so the
// fixtures reset it before a test and clear the effects after it. The first test needs none of
// that: it passes a clock, a step and an interval straight to the emission count.
TEST(SceneEmissionCount, CountsTheIntervalsPassedClampedAndCapped) {
    struct row_t {
        double clock, dt, interval;
        std::uint32_t emitted;
    } rows[] = {
        {1.1, 0.1, 0.025, 4},           // density 2 in mode 0
        {1.0, 0.1, 0.1, 1},
        {1.1, 0.1, 0, 0},               // no interval
        {1.1, 0.1, -0.025, 0},          // a negative density
        {0.0, 0.1, 0.025, 4},           // the warm start of a fresh scene
        {1e9, 1e9, 1e-9, scene_max_emissions_per_update},
        {1.1, 0.1, std::nan(""), 0},
        {1.1, 0.1, 1e-300, scene_max_emissions_per_update},
    };
    // The rows share one assertion, so the three inputs are streamed to tell which row failed.
    for (const row_t& r : rows)
        EXPECT_EQ(SceneEmissionCount(r.clock, r.dt, r.interval), r.emitted)
            << r.clock << " " << r.dt << " " << r.interval;
}

class SceneMgrTest : public effect_device_test_t {
protected:
    void SetUp() override {
        effect_device_test_t::SetUp();
        // The camera swap goes through the device owner; lend it this
        // test's device.
        ASSERT_TRUE(shell::D3DApplication::CreateD3D(false));
        // Two owners hold the same device from here on. TearDown must call release() on this one
        // before the application goes, or the device would be destroyed twice.
        shell::GetD3DApplication()->device.reset(device.get());
        SceneParticleSettings = {};
        SceneCamera = {};
        SceneFieldOfView = 0;
        InstallSceneManager();
        // A fixed generator state gives each test the same random sequence, whatever ran before
        // it.
        xorshift128_engine() = {123456789u, 362436069u, 521288629u, 88675123u};
    }
    void TearDown() override {
        // The effects go first, while the service and the lent device are still in place.
        RunClearEffects();
        SceneService.uninstall();
        SceneParticleSettings = {};
        SceneCamera = {};
        SceneFieldOfView = 0;
        (void)shell::GetD3DApplication()->device.release();
        // Comes after the lent device has been let go, so that only the fixture's own teardown
        // destroys it.
        shell::D3DApplication::Release();
        effect_device_test_t::TearDown();
    }
    // Writes the global settings, which a running scene also reads at its next step. The area is
    // taken from the mode's table entry; a mode without an entry leaves the area of the previous
    // call in place.
    static void settings(std::int32_t mode, float speed, float size, double density) {
        scene_particle_settings_t& s = GetSceneParticleSettings();
        s.mode = mode;
        s.speed = speed;
        s.size = size;
        s.density = density;
        if (const scene_mode_t* m = SceneMode(mode)) {
            s.area_extent_x = m->area[0], s.area_top = m->area[1];
            s.area_extent_z = m->area[2], s.area_base = m->area[3];
        }
    }
    // The scripts' _SceneExec, and the table's first step of the new
    // scene (which runs with no time).
    static void exec(bool warm_up) {
        SceneService->exec(warm_up);
        RunEffectUpdates(0);
    }
    // One step of the effect table, as the scenario's update runs it.
    static void step(double dt) { RunEffectUpdates(dt); }
};

TEST_F(SceneMgrTest, ModeZeroAtDensityTwoEmitsFourInATenthFromClockOne) {
    settings(0, 10, 1, 2);
    exec(false);
    ASSERT_NE(CurrentScene, nullptr);
    // Set by hand so that the step ends at 1.1. With an interval of 0.025 s the marks passed are
    // 1.025, 1.05, 1.075 and 1.1, hence four particles.
    CurrentScene->time = 1.0;
    step(0.1);
    EXPECT_NEAR(CurrentScene->time, 1.1, 1e-12);
    EXPECT_EQ(CurrentScene->AliveCount(), 4u);
}

TEST_F(SceneMgrTest, EveryStreamEmitsItsOwnParticlesAndOtherModesNone) {
    struct row_t {
        std::int32_t mode;
        std::uint32_t red, green, blue, alpha_low, alpha_high;
    } rows[] = {
        {0, 255, 255, 255, 102, 203},
        {1, 255, 255, 255, 160, 254},
        {2, 200, 100, 40, 128, 254},
        {3, 100, 100, 200, 102, 203},
    };
    for (const row_t& r : rows) {
        settings(r.mode, 10, 2, 1);
        exec(false);
        // Called directly, past the interval count, so each mode gives one particle whose colour
        // can be checked. The alpha is drawn at random, which is why it is checked as a range
        // while red, green and blue are exact.
        CBillboard* p = CurrentScene->EmitParticle();
        ASSERT_NE(p, nullptr) << r.mode;
        EXPECT_EQ(p->kind, 5);
        EXPECT_EQ(p->flags & CSceneMgr::particle_alive, CSceneMgr::particle_alive);
        EXPECT_EQ((p->base.color >> 16) & 0xFF, r.red) << r.mode;
        EXPECT_EQ((p->base.color >> 8) & 0xFF, r.green) << r.mode;
        EXPECT_EQ(p->base.color & 0xFF, r.blue) << r.mode;
        EXPECT_GE(p->base.color >> 24, r.alpha_low) << r.mode;
        EXPECT_LE(p->base.color >> 24, r.alpha_high) << r.mode;
        EXPECT_GT(p->duration, 0) << r.mode;
        // Without the release the next exec would restart this same scene with its particle still
        // in it, instead of making a fresh one.
        SceneService->release();
    }
    // Mode 4, the mode at start, with a running scene: nothing, whatever
    // the density, and no warm start.
    settings(4, 10, 2, 0.001);
    exec(true);
    EXPECT_EQ(CurrentScene->EmitParticle(), nullptr);
    step(1.0);
    EXPECT_TRUE(CurrentScene->particles.empty());
    // The counter only grows, so it is compared with its value from before the draw. Draw still
    // reports success when there is nothing to draw.
    const std::uint64_t draws = SceneParticleDrawCount();
    EXPECT_TRUE(CurrentScene->Draw());
    EXPECT_EQ(SceneParticleDrawCount(), draws);
}

TEST_F(SceneMgrTest, ANegativeOrHugeDensityNeverAsksForAHugeCount) {
    settings(0, 10, 1, -2);
    // Even the warm start must emit nothing here, since a negative density gives a negative
    // interval and that counts as no emissions.
    exec(true);
    step(0.5);
    EXPECT_EQ(CurrentScene->AliveCount(), 0u);
    // Changes the density under the running scene, without another exec. No particle was alive
    // before, so the alive count after one step is exactly the cap for one update.
    settings(3, 10, 1, 1e12);
    step(0.01);
    EXPECT_EQ(CurrentScene->AliveCount(), scene_max_emissions_per_update);
}

// A step of 0.05 s at one particle every 0.01 s emits about five, and they have outlived their
// 0.01 s by the next step. Fifty steps emit about 250 in all, yet the list may hold ten at most,
// because a dead entry is filled again before the list grows.
TEST_F(SceneMgrTest, DeadParticlesAreReusedInPlace) {
    settings(3, 100, 1, 0.5);  // streaks living 0.01 s, one every 0.01 s
    exec(false);
    for (int i = 0; i < 50; ++i) step(0.05);
    const std::size_t grown = CurrentScene->particles.size();
    // The address is kept as well as the size: an equal size alone would not show that the object
    // itself was reused rather than replaced.
    const CBillboard* first = CurrentScene->particles.front();
    for (int i = 0; i < 50; ++i) step(0.05);
    EXPECT_EQ(CurrentScene->particles.size(), grown);
    EXPECT_EQ(CurrentScene->particles.front(), first);
    EXPECT_GT(grown, 0u);
    EXPECT_LE(grown, 10u);
}

// The table step inside exec passes no time, so whatever is alive here came from the warm start.
TEST_F(SceneMgrTest, AWarmStartFillsAFreshScene) {
    settings(1, 2, 1, 1);
    exec(true);
    EXPECT_GT(CurrentScene->AliveCount(), 0u);
    EXPECT_EQ(CurrentScene->time, 0);  // the pre-run leaves the clock alone
}

TEST_F(SceneMgrTest, TheCameraTurnsOverItsDurationAndTheWorldViewAndProjectionComeBack) {
    orvik::graphic::device_cache_t& cache = orvik::graphic::DeviceCache();
    const platform::math::matrix_t world = platform::math::translation(1, 2, 3);
    const platform::math::matrix_t view = platform::math::translation(4, 5, 6);
    const platform::math::matrix_t projection = platform::math::scaling(2, 2, 1);
    // Three different matrices, none of them the identity, so that a transform left unrestored or
    // put back in the wrong slot shows up below.
    shell::D3D_SetTransform(platform::gpu::ts::world, world);
    shell::D3D_SetTransform(platform::gpu::ts::view, view);
    shell::D3D_SetTransform(platform::gpu::ts::projection, projection);
    settings(4, 0, 0, 0);
    exec(false);
    // A quarter turn of yaw over 2 s, from yaw 0.
    SceneCamera.to[0] = 1.5707964f;
    // One second of two is half way, so the yaw should be half of the quarter turn, 0.7853982.
    SceneCamera.duration = 2;
    step(1.0);
    EXPECT_EQ(SceneCamera.time, 1.0);
    // The view target is the third column of the slerped rotation.
    const platform::math::matrix_t half = platform::math::rotation_y(0.7853982f);
    EXPECT_NEAR(cache.camera.target.x, half.m[0][2], 1e-5);
    EXPECT_NEAR(cache.camera.target.z, half.m[2][2], 1e-5);
    EXPECT_NEAR(cache.camera.up.y, 1, 1e-5);
    EXPECT_EQ(cache.camera.eye.x, 0);
    // The three transforms are back after the step, while the camera, field of view, aspect and
    // depth range in the cache keep the scene's values. That is what lets the checks around this
    // one read them.
    EXPECT_EQ(cache.world, world);
    EXPECT_EQ(cache.view, view);
    EXPECT_EQ(cache.projection, projection);
    // A field of view of 0 is 60 degrees, at the screen's aspect.
    EXPECT_FLOAT_EQ(cache.field_of_view, 1.0471976f);
    EXPECT_FLOAT_EQ(cache.aspect, 1280.0f / 720.0f);
    EXPECT_EQ(cache.near_z, 1.0f);
    EXPECT_EQ(cache.far_z, 2000.0f);
    // The camera's clock would reach 4 s but stops at its duration of 2, which holds the rotation
    // at its end angle.
    step(3.0);
    EXPECT_EQ(SceneCamera.time, 2.0);
    EXPECT_NEAR(cache.camera.target.x, platform::math::rotation_y(1.5707964f).m[0][2], 1e-5);
    // Drawing swaps the camera in a second time, so the view and projection are checked again
    // after it.
    EXPECT_TRUE(CurrentScene->Draw());
    EXPECT_EQ(cache.view, view);
    EXPECT_EQ(cache.projection, projection);
    // A field of view other than 0 is used as it stands, in radians, from the next step on.
    SceneFieldOfView = SceneRadians(30);
    step(0.1);
    EXPECT_FLOAT_EQ(cache.field_of_view, SceneRadians(30));
}

TEST_F(SceneMgrTest, ParticlesAreDrawnInBatchesOfTwoHundredFiftySixQuads) {
    settings(4, 0, 0, 0);
    exec(false);
    // DrawParticles is called directly below, so the camera, the projection and the screen context
    // are set up by hand first. The context is refreshed last because it reads the other two.
    CurrentScene->UpdateCamera();
    shell::SetProjectionFov(1.0471976f, 16.0f / 9, 1, 2000);
    ScreenContext::Refresh();
    for (int i = 0; i < 600; ++i) {
        SpriteInit init;
        // Depths run from 10 to 15.99, between the near plane at 1 and the far plane at 2000.
        init.position[2] = 10 + 0.01f * float(i);
        init.size[0] = init.size[1] = 0.5f;
        init.color = 0xFFFFFFFFu;
        auto* p = new CBillboard(init, 10, 5);
        // These particles do not come from EmitParticle, so the alive flag has to be set here or
        // the draw would skip them.
        p->flags |= CSceneMgr::particle_alive;
        CurrentScene->particles.push_back(p);
    }
    CurrentScene->particles[3]->flags &= ~CSceneMgr::particle_alive;  // a dead one is skipped
    const std::uint64_t before = SceneParticleDrawCount();
    CurrentScene->DrawParticles();
    // One of the 600 is dead, which leaves 599 quads: two full batches of 256 and a last one of
    // 87.
    EXPECT_EQ(SceneParticleDrawCount() - before, 3u);  // 256, 256, 87
    // Hidden: nothing drawn.
    SceneService->set_visible(false);
    EXPECT_TRUE(CurrentScene->Draw());
    EXPECT_EQ(SceneParticleDrawCount() - before, 3u);
}

TEST_F(SceneMgrTest, APausedSceneIsDrawnAndItsParticlesStandStill) {
    settings(0, 10, 1, 2);
    exec(true);
    ASSERT_GT(CurrentScene->AliveCount(), 0u);
    SceneService->set_active(false);
    const CBillboard* p = CurrentScene->particles.front();
    const double time = p->time;
    const std::size_t alive = CurrentScene->AliveCount();
    // Half a second at an interval of 0.025 s would emit about twenty particles if the scene were
    // running; paused, neither the count nor a particle's age moves.
    step(0.5);
    EXPECT_EQ(p->time, time);
    EXPECT_EQ(CurrentScene->AliveCount(), alive);
    const std::uint64_t before = SceneParticleDrawCount();
    EXPECT_TRUE(CurrentScene->Draw());
    EXPECT_GT(SceneParticleDrawCount(), before);
}

TEST_F(SceneMgrTest, TheServiceMakesFlagsAndReleasesTheOneScene) {
    EXPECT_FALSE(SceneService->exists());
    settings(1, 1, 1, 1);
    exec(false);
    CSceneMgr* scene = CurrentScene;
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->kind, 5);
    EXPECT_EQ(scene->update_mask, effect_group_scenario);
    EXPECT_EQ(scene->draw_mask, effect_group_scenario);
    EXPECT_TRUE(SceneService->active() && SceneService->visible());
    exec(false);  // the same scene started again
    // A second exec without a release keeps the object, so a pointer to the scene stays good
    // across restarts.
    EXPECT_EQ(CurrentScene, scene);
    SceneService->release();
    EXPECT_EQ(CurrentScene, nullptr);
    // With no scene the service answers false to both questions rather than failing.
    EXPECT_FALSE(SceneService->active());
    EXPECT_FALSE(SceneService->visible());
    // The end of a scene's effects takes the background scene too.
    exec(false);
    RunClearEffects();
    EXPECT_EQ(CurrentScene, nullptr);
}

// Adds a written picture named firefly to the scene setup. The camera globals are left alone, as
// no test here turns the camera.
class ScenePictureTest : public effect_pictures_test_t {
protected:
    void SetUp() override {
        effect_pictures_test_t::SetUp();
        write_pictures({"firefly"});
        SceneParticleSettings = {};
        InstallSceneManager();
    }
    void TearDown() override {
        RunClearEffects();
        SceneService.uninstall();
        SceneParticleSettings = {};
        effect_pictures_test_t::TearDown();
    }
};

TEST_F(ScenePictureTest, TheParticlePictureStaysInsideTheGameData) {
    struct row_t {
        const char16_t* name;
        bool loaded;
    } rows[] = {
        {u"firefly", true},
        {u"..\\..\\bmp\\effect\\firefly", false},
        {u"\\bmp\\effect\\firefly", false},
        {u"/tmp/firefly", false},
        {u"C:\\firefly", false},
        {u"missing", false},
    };
    // One scene is restarted for each name, without a release between. The first row loads a
    // picture, so the second also shows that a refused name drops the texture held before.
    for (const row_t& r : rows) {
        GetSceneParticleSettings().sprite_name = r.name;
        SceneService->exec(false);
        // The names are plain ASCII, so narrowing each 16-bit unit to a char keeps them readable
        // in the message.
        EXPECT_EQ(CurrentScene->texture != nullptr, r.loaded)
            << std::string(r.name, r.name + std::char_traits<char16_t>::length(r.name));
        // The scene runs on without one.
        EXPECT_TRUE(SceneService->active());
    }
    // The last row named a missing picture, so the texture is null here and its picture name comes
    // back empty. The good name that follows shows that a failed load does not stop a later one.
    EXPECT_EQ(picture_of(CurrentScene->texture), "");
    GetSceneParticleSettings().sprite_name = u"firefly";
    SceneService->exec(false);
    EXPECT_EQ(picture_of(CurrentScene->texture), "firefly");
}

}  // namespace
