// The scripts' background scene: the scene's flags, its making and its
// deletion through the effect engine's scene service, and the particle
// settings, camera and field of view, which the scripts set before any
// scene exists. Angles arrive in degrees and are kept in radians. Main
// thread only.
#pragma once

namespace script_api {

bool SceneIsActive();
bool SceneIsVisible();
void SceneSetActive(bool active);
void SceneSetVisible(bool visible);
void SceneRelease();
void SceneExec(bool warm_up);
// The settings take the numbers as they are; modes 0 to 3 also reset the
// area (mode 1: 50, 20, 50, -20; the others 50, 50, 50, -50). A name that
// is empty or begins with "*" chooses "firefly" for mode 1 and "ball_02"
// for every other mode. Nothing is loaded here: the next SceneExec does.
void SceneSetInfo(int mode, float first, float second, double third, const char* name);
// Area values 1 to 4: extent, upper, extent, lower.
void SceneSetArea(float extent, float upper, float lower);
// With time 0 the camera jumps to the new angles; otherwise it turns from
// the previous target to them over time seconds.
void SceneSetCamera(double time, float yaw, float pitch, float roll);
void SceneSetFov(float fov);

}  // namespace script_api
