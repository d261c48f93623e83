// Spreading sprites and shock rings: the most used building blocks of the
// effects. One call makes one sprite that shows at a point, grows from
// nothing to its size and fades out over the last 30 % of its duration (a
// glow, a ring of light on the ground, a flash), or one ring model that
// spreads and fades (a shock wave).
//
// The sprite makers hand their sprite to its sprite manager (vertex_mgr.h),
// which owns it from then on; the caller may still set its fields, most
// often its clock (time = -d delays the start by d seconds). A maker whose
// manager refuses the sprite (a kind without a manager) deletes it and
// returns null, so a caller that delays the result tests it first.
// Textures are named by short name ("circle_11") and shared through the
// texture cache; a missing picture still makes the sprite, untextured.
// Main thread only.
#pragma once

#include <cstdint>

class CBillboard;
class CEffectModel;

namespace efEffect {

// The four spreading sprites. position: 3 floats; duration in seconds;
// size: the final half size in both directions; colour ARGB (its alpha is
// the alpha held until 70 % of the duration, falling linearly to 0 at the
// end); kind: the layer of the sprite manager (5 nearly everywhere).
//
// A camera-facing billboard growing by the fourth root of the time
// fraction, drawn without the depth test.
CBillboard* SpawnSpreadSprite(const char16_t* texture_name, const float* position, double duration, float size,
                              std::uint32_t color, std::int32_t kind);
// A flat world quad on the ground (axis (0, 1, 0)) growing by the fourth
// root, drawn with the depth test.
CBillboard* SpawnSpreadPlane(const char16_t* texture_name, const float* position, double duration, float size,
                             std::uint32_t color, std::int32_t kind);
// As SpawnSpreadSprite, growing by the square root (faster at the end).
CBillboard* SpawnSpreadSpriteSqrt(const char16_t* texture_name, const float* position, double duration,
                                  float size, std::uint32_t color, std::int32_t kind);
// A world quad of kind 5 growing by the square root, with the depth test:
// flat on the ground without an axis, else perpendicular to the axis (3
// floats; orientation mode 1).
CBillboard* SpawnSpreadPlaneSqrt(const char16_t* texture_name, const float* position, double duration,
                                 float size, std::uint32_t color, const float* axis);

// A flat "circle_18" world quad whose half size runs linearly from
// start_size to end_size, fading out over the last 30 %, with the given
// depth test byte. False when its manager refused it.
bool SpawnCirclePlane(const float* position, double duration, float start_size, float end_size,
                      std::uint32_t color, std::int32_t kind, std::uint8_t depth_test);

// The shock rings: a registered ring model of kind 5 (32 segments, inner
// edge at half the outer radius, texture "effect06" repeated eight times
// around), spreading in its own XZ plane by the square root of the time
// fraction to the outer radius `size` and fading out over the last 30 %.
// The inner edge takes inner_color and the outer edge outer_color, blended
// across the band; texture_height is the bottom of the texture rectangle.
// Null, with nothing registered, when the ring cannot be built.
//
// Turned toward the camera, without the depth test.
CEffectModel* SpawnShockRing(const float* position, std::uint32_t inner_color, float size,
                             std::uint32_t outer_color, float texture_height, double duration);
// Horizontal, with the depth test.
CEffectModel* SpawnShockRing2(const float* position, std::uint32_t inner_color, float size,
                              std::uint32_t outer_color, float texture_height, double duration);

}  // namespace efEffect
