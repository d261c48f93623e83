// The effect test scene's control helpers over the shell's input state of
// the current poll (key, mouse and pad states with those of the previous
// poll) and the main window's cursor. Main thread only.
#pragma once

#include <cstdint>

#include "effects/scene/test_scene.h"
#include "platform/math.h"

namespace trevane {

// The action motion chosen with Shift and a digit (1 to 10, 0 none) and
// whether Z was held then; they outlive the test scene.
extern std::int32_t SelectedMotion;
extern bool SelectedMotionLoops;
// "ATTACK0_%d" … "BASIC_%d" for 1 to 10; null otherwise.
const char* ActionMotionName(std::int32_t selection);

// The wheel did not move and no mouse button is down.
bool IsMouseIdle();
// The frame's raw mouse motion is nonzero on both axes.
bool MouseMovedBothAxes();
// The pad stick (ignored within 500 of the centre) plus 1000 a held arrow
// or keypad key, thousandths; true when not zero. Keypad 5 walks like 2.
bool ReadStickDirection(std::int32_t& x, std::int32_t& y);
// (x, 0, -trunc(tan(camera pitch) y)) normalised and turned by the view's
// yaw onto the ground; false (and zero) for (0, 0).
bool CameraRelativeDirection(std::int32_t x, std::int32_t y, platform::math::vector3_t& out);
// The ground direction from the point's place on the screen to the cursor
// scaled to the design size.
platform::math::vector3_t DirectionTowardCursor(const platform::math::vector3_t& point);

}  // namespace trevane
