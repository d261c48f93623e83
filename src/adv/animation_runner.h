// The animation command runner: once a frame every scene object's commands
// are stepped (position, pivot, scale, rotation, colour, alpha, shake,
// texture scroll, sounds, voices, rewinds, removal), barriers holding back
// the commands after them and handing on their overshoot.
#pragma once

#include <cstdint>

#include "adv/scene_objects.h"

namespace adv {

// Steps every scene object in priority order by the frame time (by the
// program clock while system flag 21 is set) and removes the objects whose
// runner answered 0.
void UpdateWaitClock(double step);
// The real-time step of the wait clock counts from now.
void RestartWaitClock();
// 0 when the object must be removed, else 1.
std::int32_t RunObjectAnimation(CLayer& layer, double step);
std::int32_t RunSpriteAnimation(CSprite& sprite, double step);
// Merges commands into the layer's list (mode as MergeAnimationCommands);
// a move (kind 2 or 3) sets the layer's move marker to 1.
void AppendAnimationCommands(CLayer& layer, AnimationCommandList& commands, std::int32_t mode);
// When the sprite is a link's picture, the main window gets a mouse move at
// the cursor so hover states follow the moving sprite.
void RefreshHoverAfterMove(CSprite& sprite);

}  // namespace adv
