#include "battle/presentation/sprite_pass.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <optional>

#include "app/d3d_application.h"
#include "battle/presentation/puppet_parts.h"
#include "graphics/sprite.h"
#include "olib/depth_bias.h"
#include "olib/device_guards.h"
#include "olib/field_capture.h"
#include "olib/ground_ray.h"
#include "olib/transform.h"

namespace orvik::puppet {

namespace {

namespace gpu = platform::gpu;
namespace math = platform::math;
using graphic::render_state_guard_t;

// The draw-flag bits the passes use: bit 0 is set while a pass draws; bit 10
// lays the part below the position along the ground (set by the sprite
// part's drawing on sprites that are off screen).
constexpr std::uint32_t pass_bit = graphics::sprite_flag::auto_draw;
constexpr std::uint32_t ground_bit = graphics::sprite_flag::ground;

constexpr std::uint32_t all_ones = 0xFFFFFFFFu;
constexpr std::uint32_t all_channels =
    gpu::colorwrite::red | gpu::colorwrite::green | gpu::colorwrite::blue | gpu::colorwrite::alpha;
constexpr std::uint32_t plain_reference = 128, translucent_reference = 247;
constexpr float pi = std::numbers::pi_v<float>;

// The scissor rectangle, read first and put back when the read succeeded.
struct scissor_access_t {
    using value_type = gpu::rect_t;
    graphic::result_t get(value_type& v) const {
        gpu::device_t* d = graphic::Device();
        return d ? d->get_scissor_rect(v) : graphic::result_fail;
    }
    void set(const value_type& v) const {
        if (gpu::device_t* d = graphic::Device()) d->set_scissor_rect(v);
    }
};
class scissor_rect_guard_t : public graphic::state_guard_t<scissor_access_t> {
public:
    scissor_rect_guard_t() : state_guard_t(scissor_access_t{}) {}
};

void set_state(std::uint32_t state, std::uint32_t value) {
    if (gpu::device_t* d = graphic::Device()) d->set_render_state(state, value);
}

// The screen of the 3D layer: the viewport of its view record.
float layer_screen_width() { return static_cast<float>(graphic::view_context().screen.viewport.width); }
float layer_screen_height() { return static_cast<float>(graphic::view_context().screen.viewport.height); }

// Width over height of the 3D layer's screen, fixed at the first use that
// has a screen and kept on purpose, as the main drawing has always
// stretched by it.
float aspect_ratio() {
    static float ratio = 0;
    if (ratio == 0) {
        const float w = layer_screen_width(), h = layer_screen_height();
        if (!(w > 0 && h > 0)) return 1.0f;
        ratio = w / h;
    }
    return ratio;
}

// The device owner's screen rectangle (left, top, right, bottom).
gpu::rect_t owner_screen() {
    const shell::D3DApplication* owner = shell::GetD3DApplication();
    if (!owner) return {};
    const gpu::viewport_t& v = owner->viewport;
    return {std::int32_t(v.x), std::int32_t(v.y), std::int32_t(v.x + v.width), std::int32_t(v.y + v.height)};
}

// The height of the device owner's screen, fixed at the first use that has
// one.
float owner_screen_height() {
    static float height = 0;
    if (height == 0) {
        const gpu::rect_t s = owner_screen();
        height = static_cast<float>(std::max(s.bottom - s.top, 0));
    }
    return height;
}

// The device's viewport and transforms at one moment, to project and
// unproject with.
struct projector_t {
    gpu::viewport_t viewport{};
    math::matrix_t projection = math::matrix_t::identity(), view = math::matrix_t::identity(),
                   world = math::matrix_t::identity();

    projector_t() {
        if (gpu::device_t* d = graphic::Device()) {
            (void)d->get_viewport(viewport);
            (void)d->get_transform(gpu::ts::projection, projection);
            (void)d->get_transform(gpu::ts::view, view);
            (void)d->get_transform(gpu::ts::world, world);
        }
    }
    math_vector3_t project(const math_vector3_t& p) const {
        return math::project(p, viewport, &projection, &view, &world);
    }
    bool unproject(const math_vector3_t& p, math_vector3_t& out) const {
        return math::unproject(p, viewport, &projection, &view, &world, out);
    }
    float left() const { return float(viewport.x); }
    float top() const { return float(viewport.y); }
    float right() const { return float(viewport.x + viewport.width); }
    float bottom() const { return float(viewport.y + viewport.height); }
};

math_vector3_t vector_of(const graphics::sprite_vector3_t& v) { return {v.x, v.y, v.z}; }

bool same_position(const math_vector3_t& a, const math_vector3_t& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

void draw_modes_0_and_1(graphics::ISprite& sprite) {
    sprite.Draw3D(0);
    sprite.Draw3D(1);
}

// What one pass drawing works on.
struct drawing_t {
    const sprite_pass_source_t& source;
    graphics::ISprite& sprite;
    std::int32_t alpha;
};

// The plane through the triangle when it lies flat: its three heights differ
// pairwise by less than 0.1.
std::optional<math::plane_t> flat_plane(const math_vector3_t (&t)[3]) {
    const float limit = 0.1f;
    if (!(std::fabs(t[0].y - t[1].y) < limit && std::fabs(t[1].y - t[2].y) < limit &&
          std::fabs(t[0].y - t[2].y) < limit))
        return std::nullopt;
    return math::normalize(math::plane_from_points(t[0], t[1], t[2]));
}

// Where the sprite touches the ground, kept in the placement cache.
void update_placement(const drawing_t& d) {
    placement_cache_t& cache = *d.source.cache;
    const math_vector3_t position = vector_of(d.sprite.position);
    const graphic::view_context_t& view = graphic::view_context();

    // 1. The ground under the position.
    const bool moved = !same_position(position, cache.last_position);
    bool ground_changed = false;
    if (moved || !cache.ground_valid) {
        cache.last_position = position;
        const math_vector3_t origin = d.source.position + math_vector3_t{0, 100, 0};
        const core::ground_hit_t hit = core::ground_ray(origin, {0, -200, 0});
        if (hit.hit) {
            if (const std::optional<math::plane_t> plane = flat_plane(hit.triangle)) {
                ground_changed = !cache.ground_valid || !(*plane == cache.ground_plane);
                cache.ground_plane = *plane;
                cache.ground_valid = true;
            }
        }
    }

    // 2. The vertical plane through the position that faces the camera.
    if (moved || ground_changed || view.generation != cache.camera_generation || !cache.vertical_valid) {
        const float yaw = view.eye.yaw;
        const math_vector3_t a = position + core::spherical_offset(yaw + pi / 2, -pi / 3, 5.0f);
        const math_vector3_t b = position + core::spherical_offset(yaw - pi / 2, -pi / 3, 5.0f);
        cache.vertical_plane = math::normalize(math::plane_from_points(position, a, b));
        cache.vertical_valid = true;
    }

    // 3. The half of the screen, with a band that keeps the last choice.
    const projector_t projector;
    const math_vector3_t on_screen = projector.project(position);
    const float sy = on_screen.y;
    const float h = layer_screen_height();
    cache.screen_half = sy < (cache.screen_half == 1 ? 0.51f : 0.49f) * h ? 1 : -1;

    // 4. The line through the position on the vertical plane, as seen from
    // the eye 0.3 screen heights above and below it.
    const float reach = 0.3f * owner_screen_height();
    const math_vector3_t eye = view.eye.point;
    math_vector3_t ends[2];
    bool line_known = true;
    for (int i = 0; i < 2; ++i) {
        math_vector3_t world;
        const float dy = i == 0 ? -reach : reach;
        line_known = line_known && projector.unproject({on_screen.x, sy + dy, on_screen.z}, world) &&
                     math::plane_intersect_line(cache.vertical_plane, eye, world, ends[i]);
    }

    // 5. Where that line meets the ground.
    if (cache.ground_valid) {
        math_vector3_t contact;
        cache.contact = line_known && math::plane_intersect_line(cache.ground_plane, ends[0], ends[1], contact);
        if (cache.contact) cache.contact_point = contact;
    }
    cache.camera_generation = view.generation;

    // 6. The contact raised by a lift that grows towards the screen's edges
    // and with the camera's pitch; its projection clips the main drawing.
    if (cache.contact) {
        const float t = (view.eye.pitch - 0.43633232f) / 0.6981317f;  // 25° and 40°
        const float half = h / 2;
        float lift = 0;
        if (cache.screen_half < 0) {
            const float u = h == half ? 1.0f : (sy - half) / (h - half);
            const float k = 10 * u + 1.5f;
            lift = 0.55f + t * t * (k - 0.55f);
        } else {
            const float u = half == 0 ? 1.0f : sy / half;
            lift = (2 * u - 0.5f) * t;
        }
        cache.contact_screen = projector.project(cache.contact_point + math_vector3_t{0, lift, 0});
    }
}

// The stencil states, read first; usable only when every read succeeded.
class stencil_states_t {
public:
    bool usable() const {
        return std::all_of(std::begin(guards_), std::end(guards_), [](const auto& g) { return g.read(); });
    }

private:
    render_state_guard_t guards_[8] = {
        render_state_guard_t(gpu::rs::stencilenable),   render_state_guard_t(gpu::rs::stencilfunc),
        render_state_guard_t(gpu::rs::stencilref),      render_state_guard_t(gpu::rs::stencilmask),
        render_state_guard_t(gpu::rs::stencilwritemask), render_state_guard_t(gpu::rs::stencilpass),
        render_state_guard_t(gpu::rs::stencilfail),     render_state_guard_t(gpu::rs::stencilzfail),
    };
};

// The ground's depth laid under the sprite: the mark rectangle's corners,
// seen along the lines of sight, where those meet the ground plane through
// G, drawn as an untextured fan with depth writes only.
void lay_ground_depth(const projector_t& projector, const math_vector3_t& ground, const gpu::rect_t& mark) {
    gpu::device_t* device = graphic::Device();
    if (!device) return;
    const math::plane_t plane = math::plane_from_point_normal(ground, {0, 1, 0});
    const float corners[4][2] = {{float(mark.left), float(mark.top)},
                                 {float(mark.right), float(mark.top)},
                                 {float(mark.right), float(mark.bottom)},
                                 {float(mark.left), float(mark.bottom)}};
    struct vertex_t {
        float x, y, z, rhw;
        std::uint32_t colour;
    } fan[4];
    for (int i = 0; i < 4; ++i) {
        const float x = corners[i][0] - 0.5f, y = corners[i][1] - 0.5f;
        math_vector3_t near_point, far_point, meet;
        if (!projector.unproject({x, y, 0.1f}, near_point) || !projector.unproject({x, y, 0.9f}, far_point) ||
            !math::plane_intersect_line(plane, near_point, far_point, meet))
            return;
        const math_vector3_t p = projector.project(meet);
        fan[i] = {p.x, p.y, p.z, 1.0f, 0xFFFFFFFFu};
    }
    graphic::fvf_guard_t format(gpu::fvf::xyzrhw | gpu::fvf::diffuse);
    graphic::texture_guard_t no_texture;
    render_state_guard_t blending(gpu::rs::alphablendenable);
    render_state_guard_t depth_write(gpu::rs::zwriteenable);
    set_state(gpu::rs::alphablendenable, 0);
    set_state(gpu::rs::zwriteenable, 1);
    (void)device->draw_primitive_up(gpu::pt::trianglefan, 2, fan, sizeof fan[0]);
}

// The occlusion drawing under the states the caller set. With a screen
// record and on screen: the sprite's own pixels below the ground line and
// those of a copy pulled towards the camera mark the stencil, and the
// sprite is then drawn exactly where marked, with no depth test; otherwise
// the sprite is drawn in modes 0 and 1.
void draw_occluded(const drawing_t& d) {
    gpu::device_t* device = graphic::Device();
    const screen_record_t* record = d.source.render_param ? d.source.render_param->screen_record() : nullptr;
    if (!device || !d.source.on_screen || !record || !d.source.screen_rect) {
        draw_modes_0_and_1(d.sprite);
        return;
    }
    graphics::ISprite& sprite = d.sprite;
    const bool front = d.source.render && d.source.render->resolved_front;
    const float own_depth_bias = d.source.render ? d.source.render->own_depth_bias : std::nanf("");

    // Every state changed below comes back at the end; culling too, so that
    // later model draws keep their back-face culling.
    render_state_guard_t colour_write(gpu::rs::colorwriteenable);
    render_state_guard_t depth_write(gpu::rs::zwriteenable);
    render_state_guard_t depth_test(gpu::rs::zenable);
    render_state_guard_t alpha_test(gpu::rs::alphatestenable);
    render_state_guard_t culling(gpu::rs::cullmode);
    render_state_guard_t scissor_test(gpu::rs::scissortestenable);
    scissor_rect_guard_t scissor_rect;
    const stencil_states_t stencil;
    const bool use_stencil = stencil.usable();
    const bool depth_write_before = depth_write.read() && depth_write.saved() != 0;

    // 1, 2. The sprite's placement, and the ground point under the record.
    const graphics::sprite_vector3_t saved_position = sprite.position, saved_scale = sprite.scale;
    float lift = d.source.render_param->picking_depth();
    if (std::isnan(lift)) lift = 0;
    const math_vector3_t ground = record->position + math_vector3_t{0, lift + 0.01f, 0};

    // 3. No colour, no depth.
    set_state(gpu::rs::colorwriteenable, 0);
    set_state(gpu::rs::zwriteenable, 0);

    // 4. The mark rectangle: the screen rectangle mapped into the viewport.
    const projector_t projector;
    const gpu::rect_t screen = owner_screen();
    const float sx = screen.right > screen.left ? projector.viewport.width / float(screen.right - screen.left) : 1.0f;
    const float sy = screen.bottom > screen.top ? projector.viewport.height / float(screen.bottom - screen.top) : 1.0f;
    const std::int32_t* r = d.source.screen_rect;
    const gpu::rect_t mark{std::int32_t(std::floor(projector.left() + (r[0] - screen.left) * sx)),
                           std::int32_t(std::floor(projector.top() + (r[1] - screen.top) * sy)),
                           std::int32_t(std::ceil(projector.left() + (r[2] - screen.left) * sx)),
                           std::int32_t(std::ceil(projector.top() + (r[3] - screen.top) * sy))};
    if (use_stencil) {
        const platform::gpu::rect_t clear_rect = mark;
        (void)device->clear(1, &clear_rect, gpu::clear::stencil, 0, 1.0f, 0);
        // 5. Every drawn pixel marks the stencil with 1.
        set_state(gpu::rs::stencilenable, 1);
        set_state(gpu::rs::stencilref, 1);
        set_state(gpu::rs::stencilmask, all_ones);
        set_state(gpu::rs::stencilwritemask, all_ones);
        set_state(gpu::rs::stencilfunc, gpu::cmp::always);
        set_state(gpu::rs::stencilpass, gpu::stencilop::replace);
        set_state(gpu::rs::stencilfail, gpu::stencilop::keep);
        set_state(gpu::rs::stencilzfail, gpu::stencilop::keep);
    }

    // 6. The sprite's own pixels below the ground line.
    const std::int32_t gy = static_cast<std::int32_t>(projector.project(ground).y);
    const std::int32_t bottom = std::int32_t(projector.viewport.y + projector.viewport.height);
    if (gy < bottom) {
        gpu::rect_t below{std::int32_t(projector.viewport.x), std::max(std::int32_t(projector.viewport.y), gy),
                          std::int32_t(projector.viewport.x + projector.viewport.width), bottom};
        render_state_guard_t inner_test(gpu::rs::scissortestenable);
        scissor_rect_guard_t inner_rect;
        if (inner_test.read() && inner_test.saved() != 0 && inner_rect.read()) {
            const gpu::rect_t& current = inner_rect.saved();
            below = {std::min(below.left, current.left), std::min(below.top, current.top),
                     std::max(below.right, current.right), std::max(below.bottom, current.bottom)};
        }
        device->set_scissor_rect(below);
        set_state(gpu::rs::scissortestenable, 1);
        draw_modes_0_and_1(sprite);
    }

    // 7. The copy at the record's place, pulled towards the camera by the
    // depth bias and made smaller by as much.
    sprite.position = {record->position.x, record->position.y, record->position.z};
    sprite.scale.x = record->scale[0];
    sprite.scale.y = record->scale[1];
    const float f = ((sprite.scale.y / std::max(d.source.base_scale, FLT_MIN)) - 1.0f) * 1.4142135f + 1.0f;
    const float bias = f * own_depth_bias;
    if (bias > 0) {
        math_vector3_t pulled = record->position;
        float factor = 1.0f;
        if (core::depth_bias_pull(pulled, factor, bias)) {
            sprite.position = {pulled.x, pulled.y, pulled.z};
            sprite.scale.x *= factor;
            sprite.scale.y *= factor;
        }
    }

    // 8, 9. The copy marks every pixel that passes, its lower part first
    // laid along the ground.
    if (depth_write_before && !front) set_state(gpu::rs::zwriteenable, 1);
    if (!(sprite.flags & ground_bit)) {
        sprite.flags |= ground_bit;
        sprite.Draw3D(0);
        sprite.flags &= ~ground_bit;
    }
    draw_modes_0_and_1(sprite);

    // 10. From here on the marks decide alone.
    if (use_stencil) {
        set_state(gpu::rs::stencilpass, gpu::stencilop::keep);
        set_state(gpu::rs::stencilfunc, gpu::cmp::equal);
    }
    set_state(gpu::rs::cullmode, gpu::cull::none);
    set_state(gpu::rs::scissortestenable, 0);
    set_state(gpu::rs::alphatestenable, 0);
    set_state(gpu::rs::zenable, 0);

    // 11. A sprite in front lays the ground's depth under itself.
    if (depth_write_before && front) lay_ground_depth(projector, ground, mark);

    // 12. The sprite itself, where marked.
    sprite.position = saved_position;
    sprite.scale = saved_scale;
    set_state(gpu::rs::colorwriteenable, all_channels);
    set_state(gpu::rs::zwriteenable, 0);
    draw_modes_0_and_1(sprite);
    // 13. The guards put every state back.
}

// Alpha blending on, the alpha test with the function and reference, depth
// writes and the depth test as given; all put back at the end of the scope.
class alpha_states_t {
public:
    alpha_states_t(std::uint32_t reference, std::uint32_t function, bool depth_write) {
        set_state(gpu::rs::alpharef, reference);
        set_state(gpu::rs::alphablendenable, 1);
        set_state(gpu::rs::alphatestenable, 1);
        set_state(gpu::rs::alphafunc, function);
        set_state(gpu::rs::zwriteenable, depth_write ? 1 : 0);
        set_state(gpu::rs::zenable, 1);
    }

private:
    render_state_guard_t guards_[6] = {
        render_state_guard_t(gpu::rs::alpharef),        render_state_guard_t(gpu::rs::alphablendenable),
        render_state_guard_t(gpu::rs::alphatestenable), render_state_guard_t(gpu::rs::alphafunc),
        render_state_guard_t(gpu::rs::zwriteenable),    render_state_guard_t(gpu::rs::zenable),
    };
};

// Kind 0: stretched by the screen's aspect, clipped below the contact
// point's screen line when one is known.
void draw_main(const drawing_t& d) {
    graphics::ISprite& sprite = d.sprite;
    const float saved_y_scale = sprite.scale.y;
    sprite.scale.y *= aspect_ratio();

    std::optional<render_state_guard_t> scissor_test;
    std::optional<scissor_rect_guard_t> scissor_rect;
    const placement_cache_t& cache = *d.source.cache;
    if (cache.contact) {
        scissor_test.emplace(gpu::rs::scissortestenable);
        scissor_rect.emplace();
        const projector_t projector;
        const float h = layer_screen_height();
        const float fraction = h == 0 ? 1.0f : cache.contact_screen.y / h;
        const float top = std::clamp(std::floor(projector.top() + projector.viewport.height * fraction),
                                     projector.top(), projector.bottom());
        if (gpu::device_t* device = graphic::Device())
            device->set_scissor_rect({std::int32_t(projector.left()), std::int32_t(top), std::int32_t(projector.right()),
                                      std::int32_t(projector.bottom())});
        set_state(gpu::rs::scissortestenable, 1);
    }
    {
        const alpha_states_t states(plain_reference, gpu::cmp::greater, false);
        std::optional<graphic::auto_invert_texture01_t> inverted;
        if (d.source.inverted) inverted.emplace();
        draw_occluded(d);
    }
    sprite.scale.y = saved_y_scale;
}

// Kinds 2 and 7: the opaque part with depth writes under the occlusion
// drawing, then the translucent rest without.
void draw_two_step(const drawing_t& d) {
    std::optional<graphic::auto_invert_texture01_t> inverted;
    if (d.source.inverted) inverted.emplace();
    const std::uint32_t reference = d.alpha < 255 ? translucent_reference : plain_reference;
    update_placement(d);
    {
        const alpha_states_t states(reference, gpu::cmp::greater, true);
        draw_occluded(d);
    }
    const alpha_states_t states(reference, gpu::cmp::lessequal, false);
    draw_modes_0_and_1(d.sprite);
}

}  // namespace

placement_cache_t::placement_cache_t()
    : camera_generation(static_cast<std::int32_t>(static_cast<std::uint32_t>(graphic::view_context().generation) - 1u)),
      last_position{std::nanf(""), std::nanf(""), std::nanf("")} {}

void draw_sprite_pass(const render_callback_param_t& pass, std::int32_t alpha, const sprite_pass_source_t& source) {
    if (alpha == 0 || !source.sprite || !source.cache) return;
    const std::int32_t kind = pass.pass_kind;
    if (kind != 0 && kind != 2 && kind != 4 && kind != 7 && kind != 8) return;
    if (kind == 2 && source.pass_flag) return;  // drawn by pass 7 instead

    graphics::ISprite& sprite = *source.sprite;
    const drawing_t d{source, sprite, alpha};
    // No fog while a pass draws, and the pass bit set.
    const render_state_guard_t fog(gpu::rs::fogenable);
    set_state(gpu::rs::fogenable, 0);
    const std::uint32_t saved_pass_bit = sprite.flags & pass_bit;
    sprite.flags |= pass_bit;
    switch (kind) {
        case 0: draw_main(d); break;
        case 2: draw_two_step(d); break;
        case 4: sprite.Draw3D(3); break;
        case 7:
            if (source.pass_flag) {
                if (core::field_capture_t* capture = core::current_capture()) capture->register_drawing();
                draw_two_step(d);
            }
            sprite.Draw3D(2);
            break;
        case 8: sprite.Draw3D(4); break;
    }
    sprite.flags = (sprite.flags & ~pass_bit) | saved_pass_bit;
}

}  // namespace orvik::puppet
