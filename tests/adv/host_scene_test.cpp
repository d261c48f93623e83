// The scripts' background scene functions, called by Lua chunks in a real
// script host whose API the scenario's start-up completed: the particle
// settings, camera and field of view they keep, and what they ask of the
// scene service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adv/adv_start.h"
#include "common/service_fakes.h"
#include "olib/effect_services.h"
#include "script/script_fixture.h"

namespace {

// Lua chunks run in a host set up by the adv start-up, and the tests then read the globals the
// scene functions write and the calls that reach the scene service. Particle settings, camera and
// field of view are global state, so the fixture clears them before and after each test. The
// service fake logs its calls in order and keeps a small scene of its own: exec makes it, release
// ends it, and the queries answer true only while it is made.
struct recording_scene_t : null_scene_service_t {
    std::vector<std::string> calls;
    bool made = false, updating = false, drawing = false;
    bool exists() override { return made; }
    bool active() override { return made && updating; }
    bool visible() override { return made && drawing; }
    // A call without a scene is logged but changes nothing, so "active on" before exec has no
    // lasting effect.
    void set_active(bool on) override { calls.push_back(on ? "active on" : "active off"); if (made) updating = on; }
    void set_visible(bool on) override { calls.push_back(on ? "visible on" : "visible off"); if (made) drawing = on; }
    void release() override {
        // The two texts tell the release of a made scene from a repeated one, so a second call
        // shows in the log. The other two flags may stay set, because the queries also test made.
        calls.push_back(made ? "release" : "release none");
        made = false;
    }
    void exec(bool warm_up) override {
        // The sprite name is read from the settings at the moment of the call, so the entry shows
        // that the script's settings were stored before the scene was made. Copying UTF-16 units
        // into bytes like this suits ASCII names only.
        calls.push_back(std::string("exec ") + (warm_up ? "warm" : "cold") + " " +
                        std::string(GetSceneParticleSettings().sprite_name.begin(),
                                    GetSceneParticleSettings().sprite_name.end()));
        made = updating = drawing = true;
    }
};

class HostSceneTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // Uninstalling comes before InstallAdvServices; the other way round it would take away
        // what the start-up installs.
        test_services::uninstall_all_services();
        SceneParticleSettings = {};
        SceneCamera = {};
        SceneFieldOfView = 0;
        adv::InstallAdvServices();
        ASSERT_NE(make_host(), nullptr);
    }
    void TearDown() override {
        SceneParticleSettings = {};
        SceneCamera = {};
        SceneFieldOfView = 0;
        test_services::uninstall_all_services();
        ScriptTest::TearDown();
    }
    std::string value(const std::string& expression) { return script_test::expression_text(state(), expression); }
    static std::vector<float> area() {
        const scene_particle_settings_t& s = GetSceneParticleSettings();
        // The order matches the area columns of the test table: x extent, top, z extent, base.
        // _SceneSetArea(10, 5, -5) gives {10, 5, 10, -5}, its first argument serving both extents.
        return {s.area_extent_x, s.area_top, s.area_extent_z, s.area_base};
    }
};

TEST_F(HostSceneTest, InfoChoosesTheModesTextureAndArea) {
    struct row_t {
        const char* call;
        std::u16string name;
        std::vector<float> area;
    };
    // An empty or nil name, or one starting with '*', takes the mode's own texture: '*x' in mode 1
    // gives firefly, while 'snow' is kept as it stands.
    const row_t rows[] = {
        {"_SceneSetInfo(1, 2.5, 0.1, 0.75, '*x')", u"firefly", {50, 20, 50, -20}},
        {"_SceneSetInfo(2, 1, 1, 1, '')", u"ball_02", {50, 50, 50, -50}},
        {"_SceneSetInfo(0, 1, 1, 1, nil)", u"ball_02", {50, 50, 50, -50}},
        {"_SceneSetInfo(3, 1, 1, 1, 'snow')", u"snow", {50, 50, 50, -50}},
        // Mode 4 keeps the area the script set before.
        {"_SceneSetArea(10, 5, -5) _SceneSetInfo(4, 1, 1, 1, '*')", u"ball_02", {10, 5, 10, -5}},
        {"_SceneSetInfo(1, 1, 1, 1, 'ember') _SceneSetArea(10, 5, -5)", u"ember", {10, 5, 10, -5}},
    };
    for (const row_t& r : rows) {
        SceneParticleSettings = {};
        ASSERT_EQ(run(r.call), "") << r.call;
        EXPECT_EQ(GetSceneParticleSettings().sprite_name, r.name) << r.call;
        EXPECT_EQ(area(), r.area) << r.call;
    }
    // Size and density both get 0.1, which has different nearest values in float and double, so
    // the exact comparisons catch a member stored in the wrong precision.
    ASSERT_EQ(run("_SceneSetInfo(1, 2.5, 0.1, 0.1, 'x')"), "");
    const scene_particle_settings_t& s = GetSceneParticleSettings();
    EXPECT_EQ(s.mode, 1);
    EXPECT_EQ(s.speed, 2.5f);
    EXPECT_EQ(s.size, 0.1f);  // single precision
    EXPECT_EQ(s.density, 0.1);  // double precision
}

TEST_F(HostSceneTest, CameraJumpsAtTimeZeroAndTurnsFromItsTargetOtherwise) {
    const float right = 90 * 0.017453292f;
    ASSERT_EQ(run("_SceneSetCamera(0, 90, 0, 0)"), "");
    // With a time of 0 both ends of the turn take the new angles, so no movement is left.
    for (const float* o : {SceneCamera.from, SceneCamera.to}) {
        EXPECT_EQ(o[0], right);
        EXPECT_EQ(o[1], 0.0f);
        EXPECT_EQ(o[2], 0.0f);
    }
    EXPECT_NEAR(right, 1.5707964f, 1e-6f);
    // A time other than 0 is put in first, so that the reset to 0 by the next call can be seen.
    SceneCamera.time = 1.5;
    ASSERT_EQ(run("_SceneSetCamera(2, 0, 45, -30)"), "");
    EXPECT_EQ(SceneCamera.from[0], right);
    EXPECT_EQ(SceneCamera.from[1], 0.0f);
    EXPECT_EQ(SceneCamera.to[0], 0.0f);
    EXPECT_EQ(SceneCamera.to[1], 45 * 0.017453292f);
    EXPECT_EQ(SceneCamera.to[2], -30 * 0.017453292f);
    EXPECT_EQ(SceneCamera.duration, 2.0);
    EXPECT_EQ(SceneCamera.time, 0.0);
    ASSERT_EQ(run("_SceneSetFov(60)"), "");
    EXPECT_EQ(SceneFieldOfView, 60 * 0.017453292f);
}

TEST_F(HostSceneTest, WithoutTheEffectEngineThereIsNoScene) {
    EXPECT_EQ(value("_SceneIsActive()"), "false");
    EXPECT_EQ(value("_SceneIsVisible()"), "false");
    EXPECT_EQ(run("_SceneSetActive(true) _SceneSetVisible(true) _SceneExec(true) _SceneRelease() _SceneRelease()"), "");
    EXPECT_EQ(value("_SceneIsActive()"), "false");
}

TEST_F(HostSceneTest, TheSceneIsMadeFlaggedAndReleasedThroughItsService) {
    // The fake is installed after the host was made, and the scene functions still reach it.
    auto& scene = test_services::install_fake<recording_scene_t>(SceneService);
    ASSERT_EQ(run("_SceneSetActive(true) _SceneSetInfo(1, 1, 1, 1, '') _SceneExec(true)"), "");
    EXPECT_EQ(value("_SceneIsActive()"), "true");
    ASSERT_EQ(run("_SceneSetVisible(nil) _SceneRelease() _SceneRelease()"), "");
    EXPECT_EQ(value("_SceneIsVisible()"), "false");
    EXPECT_EQ(scene.calls,
              (std::vector<std::string>{"active on", "exec warm firefly", "visible off", "release", "release none"}));
}

}  // namespace
