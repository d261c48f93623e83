// The effect screen context: one process-wide snapshot of the device's fog,
// viewport and camera that every effect sprite projects with. The engine
// core's ScreenContext::Refresh (olib/effect_services.h) reaches the effect
// engine's service, which refreshes it from the device owner; its two
// refreshed bytes are olib's ScreenContext::valid and ::current. Each effect
// layer draw refreshes it first and clears the bytes afterwards.
// Main thread only.
#pragma once

#include <cstdint>

#include "olib/effect_services.h"
#include "olib/graphics_services.h"

namespace ScreenContext {

struct context_t {
    FogState fog;
    // Direction from the camera eye to its target.
    float yaw = 0, pitch = 0, roll = 0;
    platform::gpu::vector3_t forward{0, 0, 1};
    platform::gpu::vector3_t right{1, 0, 0};  // up x forward
    float distance = 0;                       // eye to target
    platform::gpu::matrix_t view_projection = platform::gpu::matrix_t::identity();
    // Pixels per world unit at depth 1.
    float scale = 0;
    float half_width = 0, half_height = 0;
    float offset_x = 0, offset_y = 0;
    // A texture kept for effects (one reference), released by ClearEffects.
    orvik::graphic::D3DTexture* held_texture = nullptr;
};

// The screen pixel of a clip position (x, y, z, w) as the effect sprites
// project it: (x / w + offset x) * half width, (offset y - y / w) * half
// height.
inline platform::math::vector2_t ToScreen(const context_t& c, const platform::math::vector4_t& clip) {
    return {(clip.x / clip.w + c.offset_x) * c.half_width, (c.offset_y - clip.y / clip.w) * c.half_height};
}

// The process-wide context.
context_t& Context();

// Captures the fog, reads the viewport of the device owner, sets the half
// sizes and offsets (an empty viewport gives offsets of 1), refreshes the
// camera and sets the first refreshed byte; returns true. What the effect
// service runs for ScreenContext::Refresh.
bool RefreshFromDevice();
// Reads eye, target, up, view and projection from the device owner's
// camera and recomputes yaw, pitch, forward, right, distance, scale and the
// view-projection; returns true. An eye on its target gives yaw and pitch 0
// and forward (0, 0, 1); a scale that cannot be worked out is 0.
bool RefreshCamera();
// Clears both refreshed bytes (after each effect layer).
void ClearRefreshed();
// Holds the texture (adding a reference; null holds none), releasing the
// one held before.
void HoldTexture(orvik::graphic::D3DTexture* texture);
// Drops the held texture's reference.
void ReleaseHeldTexture();

}  // namespace ScreenContext
