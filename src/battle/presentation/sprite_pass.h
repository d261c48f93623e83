// The field-pass drawing of a sprite standing in the 3D field: which pass
// draws what, the stencil method that lets the field hide a sprite only
// where a copy of it pulled towards the camera is hidden, the alpha in two
// steps, the clipping at the ground line and the placement that finds where
// the sprite touches the ground. The sprite part of a live puppet and the
// snapshots draw through it. Main thread only.
//
// Pass kinds: 0 the main drawing; 2 the two-step drawing (nothing when the
// pass flag is set); 4 the sprite's own drawing of its multiplying cells;
// 7 the two-step drawing inside the field renderer's capture scope when the
// pass flag is set, then the adding cells; 8 the inverting cells. Any other
// kind draws nothing. Every device state a drawing changes is read first and
// put back at its end; a state whose read fails is not put back, and the
// stencil is then left alone.
#pragma once

#include <cstdint>

#include "platform/math.h"

namespace graphics {
class ISprite;
}

namespace orvik::puppet {

using math_vector3_t = platform::math::vector3_t;

class render_param_t;
struct render_parameter_t;
class render_callback_param_t;

// Kept by the field-pass drawing between frames; one per sprite part and one
// per snapshot. The two-step drawing updates it; the main drawing reads the
// contact, so a contact found in one frame clips the main drawing of later
// frames until a later placement finds none.
struct placement_cache_t {
    // The current camera generation minus 1, so that the first use counts as
    // a change.
    placement_cache_t();

    std::int32_t camera_generation;
    math_vector3_t contact_screen{0, 0, 0};  // the projected contact point (x, y, depth)
    bool contact = false;                     // a contact point is known
    math_vector3_t contact_point{0, 0, 0};
    math_vector3_t last_position;  // not-a-number until the first placement
    platform::math::plane_t vertical_plane{};  // normalised, facing the camera
    bool vertical_valid = false;
    platform::math::plane_t ground_plane{};  // normalised
    bool ground_valid = false;
    std::int32_t screen_half = 0;  // +1 upper, -1 lower, 0 not known yet
};

// What one field-pass drawing of a sprite needs. A live puppet's sprite part
// fills every field; a snapshot leaves the live-puppet fields empty (it gets
// the plain occlusion drawing and is never inverted).
struct sprite_pass_source_t {
    graphics::ISprite* sprite = nullptr;
    placement_cache_t* cache = nullptr;
    const std::int32_t* screen_rect = nullptr;  // left, top, right, bottom
    bool on_screen = false;
    bool pass_flag = false;
    math_vector3_t position{0, 0, 0};        // as stored by prepare_draw
    render_param_t* render_param = nullptr;  // the live puppet; null for a snapshot
    render_parameter_t* render = nullptr;    // null for a snapshot
    float base_scale = 1.0f;
    bool inverted = false;
};

// Draws the sprite in one field render pass. Nothing is drawn when the alpha
// is 0 or there is no sprite. A render parameter marked changed is resolved
// by its live puppet before the call.
void draw_sprite_pass(const render_callback_param_t& pass, std::int32_t alpha, const sprite_pass_source_t& source);

}  // namespace orvik::puppet
