/*
 * Lets scripts control the background scene along two paths. Flags, execution and release go
 * straight to SceneService, while particle settings, camera and field of view are written into
 * shared globals. The setters never call the service, so they can run in any order with it.
 */
#include "adv/host_scene.h"

#include <string_view>

#include "olib/effect_services.h"
#include "script/script_api.h"

namespace script_api {

namespace {

constexpr std::int32_t firefly_mode = 1;
constexpr std::int32_t last_area_mode = 3;

}  // namespace

bool SceneIsActive() { return SceneService->active(); }
bool SceneIsVisible() { return SceneService->visible(); }
void SceneSetActive(bool active) { SceneService->set_active(active); }
void SceneSetVisible(bool visible) { SceneService->set_visible(visible); }
void SceneRelease() { SceneService->release(); }
void SceneExec(bool warm_up) { SceneService->exec(warm_up); }

void SceneSetInfo(int mode, float first, float second, double third, const char* name) {
    scene_particle_settings_t& s = GetSceneParticleSettings();
    s.mode = mode;
    s.speed = first;
    s.size = second;
    s.density = third;
    // Any other mode keeps the area already set. A script that wants its own area must call
    // SceneSetArea after this, since modes 0 to 3 overwrite it.
    if (mode >= 0 && mode <= last_area_mode) {
        const float height = mode == firefly_mode ? 20.0f : 50.0f;
        s.area_extent_x = 50;
        s.area_top = height;
        s.area_extent_z = 50;
        s.area_base = -height;
    }
    const std::u16string_view wide = ScriptArgWide(name);
    if (!wide.empty() && wide.front() != u'*') s.sprite_name = wide;
    else s.sprite_name = mode == firefly_mode ? u"firefly" : u"ball_02";
}

void SceneSetArea(float extent, float upper, float lower) {
    scene_particle_settings_t& s = GetSceneParticleSettings();
    s.area_extent_x = extent;
    s.area_top = upper;
    s.area_extent_z = extent;
    s.area_base = lower;
}

void SceneSetCamera(double time, float yaw, float pitch, float roll) {
    const float angles[3] = {SceneRadians(yaw), SceneRadians(pitch), SceneRadians(roll)};
    for (int i = 0; i < 3; ++i) {
        // Reads the old target before the next line replaces it. Yaw 30, then yaw 90 with time 2,
        // turns from 30 to 90 degrees, even if the first turn had not finished.
        SceneCamera.from[i] = time == 0 ? angles[i] : SceneCamera.to[i];
        SceneCamera.to[i] = angles[i];
    }
    SceneCamera.duration = time;
    SceneCamera.time = 0;
}

void SceneSetFov(float fov) { SceneFieldOfView = SceneRadians(fov); }

}  // namespace script_api
