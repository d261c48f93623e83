#include "effects/engine/screen_context.h"

#include <algorithm>
#include <cmath>

#include "effects/engine/render_states.h"
#include "platform/math.h"

namespace ScreenContext {

namespace {

namespace math = platform::math;

context_t context;

// Pixels per world unit at depth 1: x / w of the row (1, 1, 1 / P34, 1)
// times the projection, times the half width. A projection without a depth
// divide (P34 0, as an orthographic one) takes the row (1, 1, 0, 1) in place
// of an infinite z, which gives its depth-free pixels per unit; a zero w or
// a non-finite result gives 0.
float pixel_scale(const math::matrix_t& p, float half_width) {
    const float (&m)[4][4] = p.m;
    float x = m[0][0] + m[1][0] + m[3][0];
    float w = m[0][3] + m[1][3] + m[3][3];
    if (m[2][3] != 0) {
        x += m[2][0] / m[2][3];
        w += 1;
    }
    const float scale = w != 0 ? x / w * half_width : 0;
    return std::isfinite(scale) ? scale : 0;
}

}  // namespace

context_t& Context() { return context; }

bool RefreshFromDevice() {
    context_t& c = context;
    (void)c.fog.Capture();
    const math::viewport_t& viewport = orvik::graphic::DeviceCache().viewport;
    c.half_width = static_cast<float>(viewport.width) * 0.5f;
    c.half_height = static_cast<float>(viewport.height) * 0.5f;
    // An empty viewport shows nothing; its offsets stay finite.
    c.offset_x = c.half_width > 0 ? static_cast<float>(viewport.x) / c.half_width + 1 : 1;
    c.offset_y = c.half_height > 0 ? static_cast<float>(viewport.y) / c.half_height + 1 : 1;
    (void)RefreshCamera();
    valid = 1;
    return true;
}

bool RefreshCamera() {
    context_t& c = context;
    const orvik::graphic::device_cache_t& cache = orvik::graphic::DeviceCache();
    const math::vector3_t d = cache.camera.target - cache.camera.eye;
    c.distance = math::length(d);
    c.yaw = std::atan2(d.x, d.z);
    c.roll = 0;
    if (c.distance > 0) {
        // Clamped against rounding, so a straight look up or down stays
        // within the arcsine's domain.
        c.pitch = ArcSin(std::clamp(-d.y / c.distance, -1.0f, 1.0f));
        c.forward = d * (1 / c.distance);
    } else {
        // Eye on the target: no direction, so the one of yaw and pitch 0.
        c.pitch = 0;
        c.forward = {0, 0, 1};
    }
    c.right = math::cross(cache.camera.up, c.forward);
    c.scale = pixel_scale(cache.projection, c.half_width);
    c.view_projection = cache.view * cache.projection;
    return true;
}

void ClearRefreshed() { valid = current = 0; }

void HoldTexture(orvik::graphic::D3DTexture* texture) {
    if (texture) texture->AddRef();
    ReleaseHeldTexture();
    context.held_texture = texture;
}

void ReleaseHeldTexture() {
    orvik::graphic::D3DTexture* held = context.held_texture;
    context.held_texture = nullptr;
    if (held) held->Release();
}

}  // namespace ScreenContext
