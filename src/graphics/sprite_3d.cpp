// The 3D drawing of sprites: screen-facing quads at a world point, sized by
// perspective, with depths of their own for the scene's depth buffer; lit
// through one combined normal; in ground mode the part below the point
// takes the depths of a strip lying on the ground. The camera values are
// the device owner's cached ones.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/d3d_application.h"
#include "app/settings.h"
#include "files/debug_print.h"
#include "files/hresult_name.h"
#include "graphics/d3d_texture.h"
#include "graphics/sprite.h"
#include "olib/graphics_services.h"
#include "olib/log_stream.h"
#include "platform/math.h"

namespace graphics {
namespace gpu = platform::gpu;
namespace math = platform::math;
using math::vector3_t;

// One list for all sprites, so the rectangles of several calls gather in it.
std::vector<screen_rect_t>& ScreenRectList() {
    static std::vector<screen_rect_t> list;
    return list;
}

namespace {

constexpr float pi = 3.1415927f;
constexpr std::uint32_t sprite_3d_fvf_screen = gpu::fvf::xyzrhw | gpu::fvf::diffuse | gpu::fvf::tex1;  // 0x144
// Carries a normal and no colour: a lit sprite gets its colour from the material instead.
constexpr std::uint32_t fvf_lit = gpu::fvf::xyz | gpu::fvf::normal | gpu::fvf::tex1;         // 0x112

struct projected_t {
    float x = 0, y = 0, depth = 0, rhw = 0;
    // Stays false for a point that cannot be projected, so callers that clip leave it out.
    bool in_range = false;
};

// Handed to the device as raw memory, so the order of the fields must match fvf_lit: position,
// normal, one pair of texture coordinates.
struct lit_vertex_t {
    vector3_t position, normal;
    float u, v;
};

// Carries a world point to screen pixels and depth by one matrix and the division by w. A w of 0
// lies in the plane of the eye and has no picture. The range test looks at depth alone; a point
// beside the screen still passes.
projected_t project(vector3_t q) {
    const auto& cache = orvik::graphic::DeviceCache();
    const math::vector4_t h = math::transform(math::vector4_t{q.x, q.y, q.z, 1.0f}, cache.camera.screen_matrix);
    projected_t p;
    if (h.w == 0) return p;
    p.x = h.x / h.w;
    p.y = h.y / h.w;
    p.depth = h.z / h.w;
    p.rhw = 1.0f / h.w;
    p.in_range = p.depth >= cache.viewport.min_z && p.depth <= cache.viewport.max_z;
    return p;
}

// What every cell of one call shares.
struct cell_geometry_t {
    float w = 0, h = 0, ox = 0, oy = 0;
    float_rect_t source;  // mirrored
    float_rect_t screen;
};

// Lays the cell out around the projected point; `pixels` is the number of screen pixels one sprite
// pixel covers at that distance. With the point at x 400, offset 10, width 30, `pixels` 0.5 and
// scale 1, the cell spans 405 to 420; mirrored, the offset becomes -40 and it spans 380 to 395.
cell_geometry_t cell_geometry(const SpriteCell& cell, std::uint32_t flags, const projected_t& at, float pixels,
                              float scale_x, float scale_y) {
    cell_geometry_t g;
    g.source = {float(cell.source.left), float(cell.source.top), float(cell.source.right), float(cell.source.bottom)};
    // Measured before the swaps below, which would turn the sizes negative.
    g.w = g.source.right - g.source.left;
    g.h = g.source.bottom - g.source.top;
    g.ox = float(cell.offset_x);
    g.oy = float(cell.offset_y);
    if (flags & sprite_flag::mirror_x) {
        std::swap(g.source.left, g.source.right);
        g.ox = -g.w - g.ox;
    }
    if (flags & sprite_flag::mirror_y) {
        std::swap(g.source.top, g.source.bottom);
        g.oy = -g.h - g.oy;
    }
    // fl × w is the offset itself: no division, so an empty cell stays finite.
    g.screen.left = at.x + g.ox * pixels * scale_x;
    g.screen.right = at.x + (g.ox + g.w) * pixels * scale_x;
    g.screen.top = at.y + g.oy * pixels * scale_y;
    g.screen.bottom = at.y + (g.oy + g.h) * pixels * scale_y;
    return g;
}

bool cell_transformed(const SpriteCell& cell) {
    return cell.rotation[0] != 0 || cell.rotation[1] != 0 || cell.rotation[2] != 0 || cell.scale[0] != 1 ||
           cell.scale[1] != 1;
}

}  // namespace

// Gives each light a weight, its lightness times its attenuation, then folds the directions
// together from the strongest down. The result serves for a whole sprite, so it is worked out once
// at the sprite's point.
vector3_t SpriteLightingNormal(gpu::device_t& device, vector3_t point, vector3_t eye) {
    const vector3_t e = math::normalize(eye - point);
    struct entry_t {
        float weight;
        vector3_t half;
    };
    std::vector<entry_t> lights;
    for (std::uint32_t i = 0; i < 8; ++i) {
        bool enabled = false;
        gpu::light_t light;
        if (gpu::failed(device.get_light_enable(i, enabled)) || !enabled || gpu::failed(device.get_light(i, light)))
            continue;
        float factor = 1;
        vector3_t n = light.direction;
        // A directional light has no distance and keeps the factor 1. The others fade by 1 / (a0 +
        // a1 * d + a2 * d * d): with 1, 0 and 0.01 at distance 10 that is 0.5. The cone of a spot
        // light is not regarded.
        if (light.type != gpu::light_type::directional) {
            const float d = math::length(point - light.position);
            if (d > light.range) continue;
            factor = 1.0f / (light.attenuation0 + light.attenuation1 * d + light.attenuation2 * d * d);
            // Written as a negation so that a NaN is passed over too.
            if (!(factor > 0)) continue;
            n = point - light.position;
        }
        // The mean of the strongest and weakest channel: (1, 0.5, 0) gives 0.5. A black light has
        // no say.
        const float lightness = (std::max({light.diffuse.r, light.diffuse.g, light.diffuse.b}) +
                                 std::min({light.diffuse.r, light.diffuse.g, light.diffuse.b})) /
                                2;
        if (lightness <= 0) continue;
        lights.push_back({lightness * factor, math::normalize((math::normalize(n) + e) * 0.5f)});
    }
    if (lights.empty()) return e;
    // The stable sort keeps lights of equal weight in slot order, so the same lights give the same
    // normal each time.
    std::stable_sort(lights.begin(), lights.end(), [](const entry_t& a, const entry_t& b) { return a.weight > b.weight; });
    vector3_t n = lights[0].half;
    float c = lights[0].weight;
    for (std::size_t i = 1; i < lights.size() && c > 0; ++i) {
        // Sorted weights hold this share at one half or less. Weights 1 and 0.5 give 0.25: the
        // normal goes a quarter of the way to the second light and the running weight falls to
        // 0.875.
        const float f = lights[i].weight / c * 0.5f;
        if (f <= 0) break;
        c = c + (lights[i].weight - c) * f;
        n = math::normalize(n + (lights[i].half - n) * f);
    }
    return -n;
}

// Takes place and depth from different sources: the corners' x and y come from the one projected
// point, their depths from extra probe points in the world. The quad thus faces the screen
// squarely while its top and bottom can sort differently against the scene. Nothing is sent to the
// device; only `pivot` and `out` are written.
bool ISprite::Quad3D(const SpriteCell& cell, std::int32_t k, pivot_t& pivot, sprite_quad_3d_t& out) const {
    D3DTexture* texture = cell_texture(cell);
    if (!texture) return false;  // nothing to size the texture coordinates by
    const auto& camera = orvik::graphic::DeviceCache().camera;
    const bool clip = !(flags & sprite_flag::no_depth_clip);
    // Either flag lays the lower part on the ground; keep_fractions also asks for the correction
    // at the end.
    const bool ground = flags & (sprite_flag::ground | sprite_flag::keep_fractions);
    const bool mirror_x = flags & sprite_flag::mirror_x, mirror_y = flags & sprite_flag::mirror_y;
    const vector3_t p_world{position.x + offset.x, position.y + offset.y, position.z + offset.z};
    // World z shift for each unit of a probe's height, which makes the depths lean.
    const float tau = 0.15f * depth_spacing;
    // The z scale does not size anything here: it pulls the probes back against the camera's
    // direction, away from the point itself.
    const vector3_t a = p_world - camera.camera_direction * scale.z;

    const projected_t at = project(p_world);
    if (!at.in_range && clip) return false;
    out.point_depth = at.depth;
    // The reciprocal w falls with distance, so a sprite twice as far away is half as large. As a
    // divisor, units_per_pixel is the number of sprite pixels in one world unit: at 64, a cell 128
    // pixels high stands 2 units tall.
    const float pixels = at.rhw * camera.projection_pixel_scale / units_per_pixel;
    const cell_geometry_t g = cell_geometry(cell, flags, at, pixels, scale.x, scale.y);
    // Sets the cells of a pattern apart in depth by their order: at spacing 1 the third cell, k =
    // 2, is moved by -3.5 along world z.
    const float lambda = -1.75f * float(k) * depth_spacing;
    auto probe = [&](vector3_t q, float edge) { return project({q.x, q.y, q.z + edge * tau + lambda}); };
    // How far the cell's edges lie below the point in world units (ft × Ht
    // and fb × Ht, without dividing by the cell's size).
    const float top_drop = g.oy / units_per_pixel * scale.y, bottom_drop = (g.oy + g.h) / units_per_pixel * scale.y;
    const float y_top = a.y - top_drop, y_bottom = a.y - bottom_drop;

    const bool transformed = cell_transformed(cell) || rotation != 0;
    float depth_top = 0, depth_middle = 0, depth_bottom = 0, rhw = 0;
    bool six = false;
    float middle_share = 0;
    if (!ground) {
        // The probes stand at the edges' own heights.
        const projected_t top = probe({a.x, y_top, a.z}, y_top), bottom = probe({a.x, y_bottom, a.z}, y_bottom);
        if (clip && (!top.in_range || !bottom.in_range)) return false;
        depth_top = top.depth;
        depth_bottom = bottom.depth;
        // All corners share one value, which keeps the texture mapping even across the quad
        // although its depths differ.
        rhw = top.rhw;
    } else {
        // Length of the strip on the ground. A level view with 1 unit below the point gives about
        // 3.14 units; a view straight down gives 0.
        const float strip = (1 - std::fabs(camera.camera_direction.y)) * pi * bottom_drop;
        // The top edge, the point itself and the far end of the strip, which runs toward lower z.
        vector3_t q[3] = {{a.x, y_top, a.z}, a, {a.x, a.y, a.z - strip}};
        if (cell.scale[0] != 1 || cell.scale[1] != 1) {
            // About the cell's own middle.
            const float cx = a.x + (g.ox + g.w / 2) / units_per_pixel * scale.x;
            const float cy = a.y - (top_drop + bottom_drop) / 2;
            for (vector3_t& point : q) {
                point.x = cx + (point.x - cx) * cell.scale[0];
                point.y = cy + (point.y - cy) * cell.scale[1];
            }
        }
        projected_t probes[3];
        for (int i = 0; i < 3; ++i) probes[i] = probe(q[i], q[i].y);
        // Ground probes out of range skip the cell as upright ones do.
        if (clip && (!probes[0].in_range || !probes[1].in_range || !probes[2].in_range)) return false;
        // A cell of no height has nothing below the point to lay down.
        middle_share = g.h != 0 ? -g.oy / g.h : 1.0f;
        // Three rows are needed only when part of the cell lies below the point. A transformed
        // cell stays a plain quad, because the middle row is placed at the point's unrotated
        // screen height.
        six = g.h != 0 && !(middle_share >= 1) && !transformed;
        depth_top = probes[0].depth;
        if (six) {
            depth_middle = probes[1].depth;
            depth_bottom = probes[2].depth;
            rhw = probes[1].rhw;
        } else {
            // Without a middle row the bottom edge takes the depth at the point instead of the
            // strip's end.
            depth_bottom = probes[1].depth;
            rhw = probes[0].rhw;
        }
    }

    math::vector2_t corners[4] = {{g.screen.left, g.screen.top},
                                  {g.screen.right, g.screen.top},
                                  {g.screen.left, g.screen.bottom},
                                  {g.screen.right, g.screen.bottom}};
    if (transformed) {
        // The first transformed cell fixes the pivot, and later cells of the same call reuse it.
        // The given height is in sprite pixels, so it is scaled by distance like the cell.
        if (!pivot.fixed) {
            pivot.fixed = true;
            pivot.y = std::isnan(rotation_pivot_height)
                          ? (g.screen.top + g.screen.bottom) / 2
                          : at.y + (mirror_y ? 1 : -1) * pixels * rotation_pivot_height * scale.y;
        }
        math::matrix_t m = math::matrix_t::identity();
        if (cell_transformed(cell)) {
            const float cx = (g.screen.left + g.screen.right) / 2, cy = (g.screen.top + g.screen.bottom) / 2;
            const float yaw = mirror_y ? -cell.rotation[1] : cell.rotation[1];
            const float pitch = mirror_x ? cell.rotation[0] : -cell.rotation[0];
            const float roll = (mirror_x != mirror_y) ? cell.rotation[2] : -cell.rotation[2];
            // Scaling and rotation about the cell's middle come first, the turn of the whole
            // sprite after them.
            m = math::translation(-cx, -cy, 0) * math::scaling(cell.scale[0], cell.scale[1], 1) *
                math::rotation_yaw_pitch_roll(yaw, pitch, roll) * math::translation(cx, cy, 0);
        }
        if (rotation != 0)
            m = m * math::translation(-at.x, -pivot.y, 0) * math::rotation_z(rotation) *
                math::translation(at.x, pivot.y, 0);
        // Works in place on x and y only; each corner keeps the depth of the edge it came from.
        math::transform_coord_array(corners, sizeof corners[0], corners, sizeof corners[0], m, 4);
    }

    const float tw = texture->level_width ? float(texture->level_width) : 1.0f;
    const float th = texture->level_height ? float(texture->level_height) : 1.0f;
    // Divides by the texture's size to get coordinates from 0 to 1. A mirrored source has its
    // sides exchanged already, which flips the picture while the corners stay.
    const float ul = g.source.left / tw, ur = g.source.right / tw, vt = g.source.top / th, vb = g.source.bottom / th;
    sprite_vertex_t* v = out.vertices;
    if (!six) {
        out.count = 4;
        v[0] = {corners[0].x, corners[0].y, depth_top, rhw, colour, ul, vt};
        v[1] = {corners[1].x, corners[1].y, depth_top, rhw, colour, ur, vt};
        v[2] = {corners[2].x, corners[2].y, depth_bottom, rhw, colour, ul, vb};
        v[3] = {corners[3].x, corners[3].y, depth_bottom, rhw, colour, ur, vb};
        return true;
    }
    out.count = 6;
    // The texture row at the point's height: from 0 to 1 with a share of 0.75 it is 0.75, so the
    // split does not bend the picture.
    const float vm = vt + (vb - vt) * middle_share;
    v[0] = {g.screen.left, g.screen.top, depth_top, rhw, colour, ul, vt};
    v[1] = {g.screen.right, g.screen.top, depth_top, rhw, colour, ur, vt};
    v[2] = {g.screen.left, at.y, depth_middle, rhw, colour, ul, vm};
    v[3] = {g.screen.right, at.y, depth_middle, rhw, colour, ur, vm};
    v[4] = {g.screen.left, g.screen.bottom, depth_bottom, rhw, colour, ul, vb};
    v[5] = {g.screen.right, g.screen.bottom, depth_bottom, rhw, colour, ur, vb};
    // Needs a usable inverse matrix and an eye above the ground; from below, the line to the eye
    // would not come down on the plane from the viewer's side.
    if ((flags & sprite_flag::keep_fractions) && camera.inverse_valid && camera.eye.y > p_world.y) {
        // Where the lines from the bottom corners to the eye meet the ground
        // through the point.
        const math::plane_t plane = math::plane_from_point_normal(p_world, {0, 1, 0});
        float lowest = depth_bottom;
        bool met = false;
        for (int i = 4; i < 6; ++i) {
            const vector3_t world = math::transform_coord(vector3_t{v[i].x, v[i].y, v[i].z}, camera.inverse_screen_matrix);
            vector3_t meet;
            // A line that runs along the plane has no meeting point and leaves the depth to the
            // other corner.
            if (!math::plane_intersect_line(plane, world, camera.eye, meet)) continue;
            const float d = math::transform_coord(meet, camera.screen_matrix).z;
            // The first meeting replaces the starting value, the second counts only if it is
            // smaller.
            if (!met || d < lowest) lowest = d;
            met = true;
        }
        // Both corners get the same depth, and it is only ever lowered, so the bottom edge does
        // not sink behind its strip.
        if (met && lowest < depth_bottom) v[4].z = v[5].z = lowest;
    }
    return true;
}

// Has two routes. An unlit sprite sends its screen quads as they are; a lit one takes them back
// into world space, since the device lights only vertices it transforms itself. The cull mode and
// mip filter, and for a lit sprite the material, are put back at the end.
void ISprite::Draw3D(std::uint32_t selector) {
    gpu::device_t* device = shell::GetD3DDevice();
    if (!data || !device) return;
    const auto& camera = orvik::graphic::DeviceCache().camera;
    const bool lit = flags & sprite_flag::lit;
    const vector3_t p_world{position.x + offset.x, position.y + offset.y, position.z + offset.z};

    gpu::material_t saved_material;
    gpu::viewport_t kept_viewport;
    math::matrix_t kept_projection, kept_view, kept_world;
    vector3_t normal;
    if (lit) {
        device->get_material(saved_material);
        device->get_viewport(kept_viewport);
        device->get_transform(gpu::ts::projection, kept_projection);
        device->get_transform(gpu::ts::view, kept_view);
        device->get_transform(gpu::ts::world, kept_world);
        const float i = light_intensity;
        // Splits the colour into red, green, blue and alpha: a red of 128 at intensity 1 gives
        // about 0.5. The intensity leaves alpha alone.
        const gpu::color4_t c{float((colour >> 16) & 0xFF) * i / 255, float((colour >> 8) & 0xFF) * i / 255,
                              float(colour & 0xFF) * i / 255, float(colour >> 24) / 255};
        gpu::material_t m;
        m.diffuse = m.ambient = c;
        device->set_material(m);
        normal = SpriteLightingNormal(*device, p_world, camera.eye);
    }
    std::uint32_t saved_mip = gpu::texf::none, min_filter = gpu::texf::none, saved_cull = gpu::cull::ccw;
    device->get_sampler_state(0, gpu::samp::mipfilter, saved_mip);
    device->get_sampler_state(0, gpu::samp::minfilter, min_filter);
    // Goes by the min filter now set on the device, not by the sprite's own texture_filter.
    device->set_sampler_state(0, gpu::samp::mipfilter,
                              ProcessSettings().MipMap && min_filter > gpu::texf::point
                                  ? ((flags & sprite_flag::point_mip) ? gpu::texf::point : gpu::texf::linear)
                                  : gpu::texf::none);
    device->get_render_state(gpu::rs::cullmode, saved_cull);
    // A negative scale or a turned cell can reverse the order of the corners, and culling would
    // then drop the quad.
    device->set_render_state(gpu::rs::cullmode, gpu::cull::none);

    pivot_t pivot;
    // Because skipped cells count too, a cell has the same depth shift whichever selector draws
    // it, and separate calls for each blend kind agree.
    std::int32_t k = -1;
    for (const SpriteCell& cell : data->cells) {
        if (cell.pattern != current_pattern) continue;
        ++k;  // counted for every cell of the pattern, taken or not
        // Selector 5 goes by the texture's own kind; other selectors compare with the kind after
        // the override.
        const std::int32_t kind = data->blend_kinds[cell.texture % sprite_max_textures];
        const bool taken = selector == std::uint32_t(sprite_blend::override_none)
                               ? kind < sprite_blend::override_none
                               : std::int32_t(selector) == effective_kind(cell);
        if (!taken) continue;
        sprite_quad_3d_t quad;
        if (!Quad3D(cell, k, pivot, quad) || (colour >> 24) == 0) continue;

        D3DTexture* texture = cell_texture(cell);
        const hresult_t hr = device->set_texture(0, texture->texture);
        if (gpu::failed(hr)) DebugPrintf("%s: %s", "D3D_SetTexture", HResultName(hr));
        if (!lit) {
            device->set_fvf(sprite_3d_fvf_screen);
            // A strip of n vertices makes n - 2 triangles: 2 for a plain quad, 4 for one with a
            // middle row.
            device->draw_primitive_up(gpu::pt::trianglestrip, quad.count - 2, quad.vertices, sizeof quad.vertices[0]);
            continue;
        }
        // Flat at the point's depth, in the kept world space.
        lit_vertex_t lv[6];
        for (std::uint32_t i = 0; i < quad.count; ++i) {
            const sprite_vertex_t& v = quad.vertices[i];
            vector3_t world{};
            // Undoes the very transforms the device is about to apply, so each vertex lands on its
            // old x and y again.
            math::unproject({v.x, v.y, quad.point_depth}, kept_viewport, &kept_projection, &kept_view, &kept_world,
                            world);
            lv[i] = {world, normal, v.u, v.v};
        }
        device->set_fvf(fvf_lit);
        device->draw_primitive_up(gpu::pt::trianglestrip, quad.count - 2, lv, sizeof lv[0]);
    }

    device->set_render_state(gpu::rs::cullmode, saved_cull);
    device->set_sampler_state(0, gpu::samp::mipfilter, saved_mip);
    if (lit) device->set_material(saved_material);
    // Set even when the selector took no cell.
    drawn = 1;
}

// Uses the plain layout without rotation. Selector 5 has no special meaning here, and cells out of
// depth range are left out even when the sprite's clipping is off.
float ISprite::CollectScreenRects3D(std::uint32_t selector) {
    if (!data || data->cells.empty()) return 0.0f;
    const auto& camera = orvik::graphic::DeviceCache().camera;
    const vector3_t p_world{position.x + offset.x, position.y + offset.y, position.z + offset.z};
    float deepest = 0.0f;
    for (const SpriteCell& cell : data->cells) {
        if (cell.pattern != current_pattern || std::int32_t(selector) != effective_kind(cell)) continue;
        const projected_t at = project(p_world);
        if (!at.in_range) continue;
        const float pixels = at.rhw * camera.projection_pixel_scale / units_per_pixel;
        float_rect_t r = cell_geometry(cell, flags, at, pixels, scale.x, scale.y).screen;
        if (cell.scale[0] != 0 || cell.scale[1] != 0) {
            // Resizes about the rectangle's own middle: 100 to 140 at a scale of 0.5 becomes 110
            // to 130.
            const float cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
            r = {cx + (r.left - cx) * cell.scale[0], cy + (r.top - cy) * cell.scale[1], cx + (r.right - cx) * cell.scale[0],
                 cy + (r.bottom - cy) * cell.scale[1]};
        }
        ScreenRectList().push_back({r.left, r.top, r.right, r.bottom});
        deepest = std::max(deepest, at.depth);
    }
    return deepest;
}

}  // namespace graphics
