/*
 * Draws a picture from an image record as a textured quad, optionally ringed by a halo or cut to a
 * fraction of itself. Making a widget settles its local rect and texture coordinates; prepare then
 * scales and moves that rect into corners, and draw sends the corners through the context's
 * transform and submits them. Prepare therefore has to come before draw, and it recomputes only
 * when a stamp differs from the one it last saw. Device state is mostly changed through guard
 * objects that undo it in reverse order. The halo is drawn before the picture, which then covers
 * its inside.
 */
#include "ui/widget/image_box.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

#include "files/file_names.h"
#include "olib/device_guards.h"
#include "olib/graphics_services.h"
#include "olib/pre_shared.h"
#include "olib/shell_services.h"

namespace orvik::widget {

namespace gpu = platform::gpu;
namespace pm = platform::math;
using graphic::render_state_guard_t;
using graphic::texture_stage_state_guard_t;

namespace {

// The load option the image widgets make their picture textures with.
constexpr std::int32_t picture_load_option = 2;
constexpr std::int32_t min_outline_stamps = 8;
constexpr float stamps_per_root_pixel = 8.0f;
// Stamps mark the stencil (or show) only where the picture is this opaque.
constexpr std::uint32_t outline_alpha_reference = 8;
// The plain path keeps only the picture's clearly opaque texels.
constexpr std::uint32_t plain_alpha_reference = 128;
constexpr std::uint32_t all_bits = 0xFFFFFFFFu;
constexpr std::uint32_t all_colour_channels = 0xFu;
constexpr std::uint32_t opaque_white = 0xFFFFFFFFu;
// Below this a colour's alpha byte is 0 and it shows nothing.
constexpr std::uint32_t first_visible_alpha = 0x1000000u;
constexpr std::uint32_t quad_primitives = 2;

// Folds only A to Z; other characters must match exactly. A text shorter than the prefix is no
// match, so after a true result the caller can remove the prefix's full length.
bool starts_with_ignoring_case(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size()) return false;
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != lower(prefix[i])) return false;
    return true;
}

bool finite(const rect_t& r) {
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}

// Only a depth-stencil surface with stencil bits can take the stencil path.
bool depth_has_stencil(gpu::device_t& device) {
    std::shared_ptr<gpu::surface_t> surface;
    // A failed query and a missing surface both count as no stencil, which sends the halo down the
    // plain path.
    if (gpu::failed(device.get_depth_stencil_surface(surface)) || !surface) return false;
    switch (surface->desc().format) {
    case gpu::fmt::d15s1:
    case gpu::fmt::d24s8:
    case gpu::fmt::d24x4s4:
    case gpu::fmt::d24fs8: return true;
    default: return false;
    }
}

// The comparison is exact: a scale of 1.001 already counts as scaled and gets linear filtering.
bool unscaled(vector2_t scale) { return scale.x == 1.0f && scale.y == 1.0f; }

// The scissor rectangle, set for the guard's life and put back when it
// could be read: the box is set either way, since scissor testing is on
// while the guard lives.
class scissor_rect_guard_t : noncopyable {
public:
    scissor_rect_guard_t(gpu::device_t& device, const gpu::rect_t& rect) : device_(device) {
        // The old rectangle has to be read before the new one is set, or the destructor would put
        // back the guard's own box.
        read_ = !gpu::failed(device_.get_scissor_rect(saved_));
        (void)device_.set_scissor_rect(rect);
    }
    ~scissor_rect_guard_t() {
        if (read_) (void)device_.set_scissor_rect(saved_);
    }

private:
    gpu::device_t& device_;
    gpu::rect_t saved_;
    bool read_ = false;
};

// Stage 0's texture, kept, and set to the picture for the guard's life.
class picture_binding_t : noncopyable {
public:
    // The guard is constructed before the body runs, so it has hold of the earlier texture when
    // the new one is bound.
    picture_binding_t(gpu::device_t& device, std::shared_ptr<gpu::texture_t> texture) : kept_(graphic::keep) {
        (void)device.set_texture(0, std::move(texture));
    }

private:
    graphic::texture_guard_t kept_;
};

}  // namespace

// The count grows with the square root of the size, so a wide halo does not cost stamps in
// proportion: size 4 gives 2 × 8 = 16, while 0.5 gives 5.66 and is raised to 8.
std::int32_t outline_stamp_count(float pixel_size) {
    const double stamps = double(std::sqrt(pixel_size)) * stamps_per_root_pixel;
    // A size that is not positive or not finite keeps the least ring.
    if (!(stamps >= min_outline_stamps) || !std::isfinite(stamps)) return min_outline_stamps;
    // Converting a double beyond the integer range is undefined, so large counts are capped before
    // the cast.
    if (stamps >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return std::max(min_outline_stamps, static_cast<std::int32_t>(stamps));
}

namespace detail {

// Settles the file object, then the rect relative to the position, then the texture coordinates. A
// null record leaves the rect and coordinates at zero. A refused file name only leaves picture_
// null: the rect is still worked out, provided the record's own numbers suffice.
void image_box_t<void>::set_picture(const Info::imageinf_t* record) {
    picture_.reset();
    if (record) {
        std::u16string_view name = record->file_name;
        std::int32_t table = image_file_table;
        // A name such as "..\sprite\a.png" becomes "a.png" and is looked up in the sprite table
        // instead of the image table.
        if (starts_with_ignoring_case(name, sprite_prefix)) {
            name.remove_prefix(sprite_prefix.size());
            table = sprite_file_table;
        }
        const std::u16string file(name);
        // Empty when the name would leave its folder: no picture then.
        const std::u16string path = CreateFileName(DataFileNames, table, file.c_str());
        if (!path.empty())
            picture_ = std::make_shared<graphic::file_texture_t>(shared_wstring_t(std::u16string_view(path)),
                                                                 picture_load_option);
    }
    detail::advance_stamp(geometry_stamp);
    for (vector3_t& c : corners_) c = {0, 0, 0};
    const auto no_rect = [this] {
        local_rect_ = {};
        for (textured_vertex_t& v : vertices_) v.u = v.v = 0;
    };
    if (!record) return no_rect();

    // The file is loaded now, before any draw, because unset edges need the image's size and the
    // texture coordinates need the surface's.
    graphic::D3DTexture* texture = nullptr;
    if (picture_) {
        if (!picture_->texture) picture_->load();
        texture = picture_->texture.get();
    }
    float x0 = record->left, y0 = record->top, x1 = record->right, y1 = record->bottom;
    // NaN marks an unset edge, which then runs to the end of the image: left 10 with an unset
    // right edge on an image 64 wide shows columns 10 to 64, a width of 54.
    if (std::isnan(x1) && texture) x1 = float(texture->image_width);
    if (std::isnan(y1) && texture) y1 = float(texture->image_height);
    // An unset anchor centres the picture on the position (from the
    // record's own edges, even where they are unset).
    const float ax = std::isnan(record->anchor_x) ? -(record->right - record->left) / 2 : record->anchor_x;
    // With top 10 and bottom 50 the unset anchor becomes -20, so the rect runs from -20 to 20
    // around the position. An unset bottom makes this NaN even after y1 was filled in, and the
    // finite test below catches it.
    const float ay = std::isnan(record->anchor_y) ? -(record->bottom - record->top) / 2 : record->anchor_y;
    local_rect_ = {ax, ay, ax + (x1 - x0), ay + (y1 - y0)};
    if (!finite(local_rect_)) {
        // An unset anchor over an unset edge (or a picture whose size could
        // not be read) leaves no number to place it by: no picture at all,
        // rather than vertices that are not numbers.
        picture_.reset();
        return no_rect();
    }

    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    // Edges are in pixels and are divided by the surface's size, not the image's: an edge at 100
    // on a surface 128 wide gives 0.78125. Without a usable surface size the coordinates stay 0,
    // which also keeps the division from dividing by zero.
    if (texture && texture->surface_width > 0 && texture->surface_height > 0) {
        const float w = float(texture->surface_width), h = float(texture->surface_height);
        u0 = x0 / w, v0 = y0 / h, u1 = x1 / w, v1 = y1 / h;
    }
    // The order is clockwise from the top left, matching corners_ and the triangle fan. The gauge
    // relies on it when it reads the whole rect from vertices 0 and 2.
    vertices_[0].u = u0, vertices_[0].v = v0;
    vertices_[1].u = u1, vertices_[1].v = v0;
    vertices_[2].u = u1, vertices_[2].v = v1;
    vertices_[3].u = u0, vertices_[3].v = v1;
}

// Scales about the widget position: a local rect from -20 to 20 at scale 2 and position 100 spans
// 60 to 140. Edges are not reordered, so a negative scale swaps them and mirrors the picture.
void image_box_t<void>::place(vector2_t scale, vector2_t position) {
    const rect_t& l = local_rect_;
    const rect_t r{l.left * scale.x + position.x, l.top * scale.y + position.y, l.right * scale.x + position.x,
                   l.bottom * scale.y + position.y};
    drawn_.rect = r;
    corners_[0] = {r.left, r.top, 0};
    corners_[1] = {r.right, r.top, 0};
    corners_[2] = {r.right, r.bottom, 0};
    corners_[3] = {r.left, r.bottom, 0};
}

// The copy supplies the texture coordinates and the transform then overwrites the positions.
// Snapping comes before the half-pixel shift, because rounding afterwards would undo the shift.
void image_box_t<void>::build_vertices(const draw::state_t& context, bool round, textured_vertex_t (&out)[4]) const {
    std::copy(std::begin(vertices_), std::end(vertices_), std::begin(out));
    transform_points(context, corners_, 4, out, sizeof(textured_vertex_t));
    if (round && context.point_sampling) snap_points(out, 4, sizeof(textured_vertex_t));
    half_pixel_shift(out, 4, sizeof(textured_vertex_t));
}

// Asks for a load whenever the texture is still missing, so a file that failed earlier is
// requested again on each call.
std::shared_ptr<gpu::texture_t> image_box_t<void>::picture_texture() {
    if (!picture_) return nullptr;
    if (!picture_->texture) picture_->load();
    return picture_->texture ? picture_->texture->device_texture() : nullptr;
}

void image_box_t<void>::draw_picture(const draw::state_t& context, std::uint32_t color, vector2_t scale, bool round,
                                     double alpha) {
    if (!picture_) return;  // nothing to show: no record, or a name or size refused
    // Alpha is the top byte, so one integer comparison tells whether the colour shows. Returning
    // here leaves vertices_ as the last visible draw left them.
    const std::uint32_t c = apply_opacity(context, color, alpha);
    if (c < first_visible_alpha) return;
    gpu::device_t* device = graphic::Device();
    if (!device) return;
    // The optional lives in the function's scope, so a filter set inside the condition stays in
    // force until after the draw call.
    std::optional<graphic::sampler_filter_guard_t> filter;
    if (!unscaled(scale)) filter.emplace(gpu::texf::linear);
    // Built apart from vertices_, which are its source; kept there as drawn.
    textured_vertex_t quad[4];
    build_vertices(context, round, quad);
    for (textured_vertex_t& v : quad) v.color = c;
    std::copy(std::begin(quad), std::end(quad), std::begin(vertices_));
    graphic::fvf_guard_t fvf(fvf_textured_vertex);
    picture_binding_t binding(*device, picture_texture());
    (void)device->draw_primitive_up(gpu::pt::trianglefan, quad_primitives, vertices_, sizeof(textured_vertex_t));
}

}  // namespace detail

// ---- the image box

image_box_t::image_box_t(const std::shared_ptr<image_box_t>& self, std::int32_t image_id, vector2_t position,
                         float scale, bool round, double alpha)
    : UpdateV2::node_t(self), detail::image_box_t<image_box_t>(self, image_id, position, scale, scale, round, alpha) {}

image_box_t::image_box_t(const std::shared_ptr<image_box_t>& self, std::int32_t image_id, vector2_t position,
                         float scale_x, float scale_y, double alpha)
    : UpdateV2::node_t(self),
      detail::image_box_t<image_box_t>(self, image_id, position, scale_x, scale_y, true, alpha) {}

image_box_t::image_box_t(const std::shared_ptr<image_box_t>& self, const Info::imageinf_t& record,
                         vector2_t position, float scale, bool round, double alpha)
    : UpdateV2::node_t(self),
      detail::image_box_t<image_box_t>(self, &record, position, scale, scale, round, alpha) {}

std::shared_ptr<image_box_t> make_image_box(std::int32_t image_id) {
    return pre_shared::make_shared<image_box_t>(image_id, vector2_t{0, 0}, 1.0f, false, 1.0);
}

// Dropping the cache makes the next outline draw work out the scale afresh; until then
// outline_scale() reports 1.
void image_box_t::set_outline(float size, std::uint32_t color) {
    outline_ = std::make_unique<outline_t>(outline_t{size, color});
    scale_cache_.reset();
}

void image_box_t::set_outline(std::uint32_t color) {
    if (outline_) outline_->color = color;
}

void image_box_t::prepare() {
    // The test is for difference, not order, so the constructor's stamp minus one is enough to
    // force the first computation.
    if (geometry_stamp == cached_geometry_stamp_) return;
    cached_geometry_stamp_ = geometry_stamp;
    place(scale, position);
}

void image_box_t::draw(const draw::state_t& context) {
    if (outline_ && outline_->size > 0 && picture_) {
        // Combines the colour's alpha byte with the widget's alpha: 0x80 at widget alpha 0.5 gives
        // 128 × 0.5 / 255, about 0.25.
        const double a = double(outline_->color >> 24) * alpha / 255.0;
        // The vertical scale turns negative once the transform turns past a
        // quarter; the halo reaches as far either way, and a negative reach
        // would shrink the stencil box inside the picture and lose the halo.
        if (a > 0) draw_outline(context, std::fabs(outline_pixel_size(context)), a);
    }
    draw_picture(context, color, scale, round, alpha);
}

float image_box_t::outline_pixel_size(const draw::state_t& context) {
    if (!scale_cache_) scale_cache_ = std::make_unique<outline_scale_t>();
    outline_scale_t& cache = *scale_cache_;
    // Pointers are compared first and matrix values second, so an equal matrix in a new object
    // still hits the cache. The cache shares ownership of its matrix, so that address cannot be
    // reused for another one meanwhile. A null transform never matches and is worked out each
    // time.
    const bool same = cache.transform && (cache.transform == context.transform ||
                                          (context.transform && *cache.transform == *context.transform));
    if (!same) {
        cache.transform = context.transform;
        // Set before the decomposition, so a transform that cannot be decomposed leaves a scale of
        // 1 and not the previous transform's.
        cache.scale = 1.0f;
        vector3_t scale, translation;
        pm::quaternion_t rotation;
        if (transform::decompose(context.transform, scale, rotation, translation)) {
            // The conjugate taken below is the inverse only for a unit quaternion, so normalising
            // has to come first.
            rotation = pm::normalize(rotation);
            if (rotation == pm::quaternion_t{}) {
                cache.scale = scale.y;
            } else {
                // The vertical scale as the picture sees it, before the turn.
                const pm::quaternion_t inverse{-rotation.x, -rotation.y, -rotation.z, rotation.w};
                // The scale vector is turned back by the inverse rotation. With scales (2, 3) and
                // a half turn about z it becomes (-2, -3), so the result is -3 and the caller
                // takes its magnitude.
                cache.scale = pm::transform_normal(scale, pm::rotation_quaternion(inverse)).y;
            }
        }
    }
    return outline_->size * cache.scale;
}

void image_box_t::draw_outline(const draw::state_t& context, float pixel_size, double outline_alpha) {
    gpu::device_t* device = graphic::Device();
    if (!device) return;
    // Depth is neither tested nor written, so the halo leaves the depth buffer as it was. These
    // guards outlive the path called below, which may override the alpha reference for its own
    // duration.
    render_state_guard_t z_write(gpu::rs::zwriteenable, 0), z_test(gpu::rs::zenable, 0),
        alpha_test(gpu::rs::alphatestenable, 1), alpha_function(gpu::rs::alphafunc, gpu::cmp::greaterequal),
        alpha_reference(gpu::rs::alpharef, outline_alpha_reference);
    if (depth_has_stencil(*device))
        draw_stencil_outline(context, pixel_size, outline_alpha);
    else
        draw_plain_outline(context, pixel_size, outline_alpha);
}

void image_box_t::draw_stamps(const textured_vertex_t (&quad)[4], float pixel_size) const {
    gpu::device_t* device = graphic::Device();
    if (!device) return;
    const std::int32_t n = outline_stamp_count(pixel_size);
    // Spaces the stamps evenly on a circle: size 1 gives 8 stamps, and the one at i = 1 moves by
    // about (0.71, 0.71). Each starts from a fresh copy of the quad, so offsets do not add up. The
    // count is at least 8, so the division by n holds.
    for (std::int32_t i = 0; i < n; ++i) {
        const double angle = double(i) * 2.0 * std::numbers::pi / double(n);
        const float dx = pixel_size * float(std::cos(angle)), dy = pixel_size * float(std::sin(angle));
        textured_vertex_t moved[4];
        std::copy(std::begin(quad), std::end(quad), std::begin(moved));
        for (textured_vertex_t& v : moved) v.x += dx, v.y += dy;
        (void)device->draw_primitive_up(gpu::pt::trianglefan, quad_primitives, moved, sizeof(textured_vertex_t));
    }
}

void image_box_t::draw_plain_outline(const draw::state_t& context, float pixel_size, double outline_alpha) {
    // Used unchecked because draw_outline returns earlier when there is no device; a new caller
    // has to make the same test.
    gpu::device_t* device = graphic::Device();
    const std::uint32_t c = outline_->color;
    // The outline's alpha darkens the colour channels here and does not thin the halo: a channel
    // of 200 at alpha 0.5 becomes 100, while the halo's own alpha byte stays 0xFF. Only the
    // context's opacity then reaches the vertex alpha.
    const auto channel = [outline_alpha](std::uint32_t value) {
        return static_cast<std::uint32_t>(std::clamp(std::round(double(value) * outline_alpha), 0.0, 255.0));
    };
    const std::uint32_t halo =
        0xFF000000u | channel(c >> 16 & 0xFF) << 16 | channel(c >> 8 & 0xFF) << 8 | channel(c & 0xFF);
    const std::uint32_t vertex_color = apply_opacity(context, halo, 1.0);
    if (vertex_color <= 0xFFFFFFu) return;

    textured_vertex_t quad[4];
    build_vertices(context, round, quad);
    for (textured_vertex_t& v : quad) v.color = vertex_color;
    std::optional<graphic::sampler_filter_guard_t> filter;
    if (!unscaled(scale)) filter.emplace(gpu::texf::linear);
    graphic::fvf_guard_t fvf(fvf_textured_vertex);
    picture_binding_t binding(*device, picture_texture());
    // The picture's shape, in the halo colour: colour from the factor,
    // alpha still the texture's times the vertex's.
    texture_stage_state_guard_t colour_op(0, gpu::tss::colorop, gpu::top::selectarg1),
        colour_arg(0, gpu::tss::colorarg1, gpu::ta::tfactor);
    // This reference replaces the lower one set by draw_outline, which comes back when the guard
    // ends.
    render_state_guard_t factor(gpu::rs::texturefactor, halo),
        reference(gpu::rs::alpharef, plain_alpha_reference);
    draw_stamps(quad, pixel_size);
}

void image_box_t::draw_stencil_outline(const draw::state_t& context, float pixel_size, double outline_alpha) {
    gpu::device_t* device = graphic::Device();
    // The colour's own alpha counts twice: once in the outline's alpha and
    // once as the colour's alpha byte.
    const std::uint32_t g = apply_opacity(context, outline_->color, outline_alpha);
    if (g < first_visible_alpha) return;

    textured_vertex_t quad[4];
    build_vertices(context, round, quad);
    // Starting from opposite infinities lets the first vertex set all four sides. Rounding goes
    // outward so no stamp is clipped: x from 10.5 to 50.5 with a reach of 3 gives a box from 7 to
    // 54.
    float left = std::numeric_limits<float>::infinity(), top = left, right = -left, bottom = -left;
    for (const textured_vertex_t& v : quad) {
        left = std::min(left, std::floor(v.x - pixel_size));
        top = std::min(top, std::floor(v.y - pixel_size));
        right = std::max(right, std::ceil(v.x + pixel_size));
        bottom = std::max(bottom, std::ceil(v.y + pixel_size));
    }
    // std::min and std::max keep their first argument against NaN, so a side whose coordinates are
    // all NaN is still infinite here. It must not reach the integer casts.
    if (!(std::isfinite(left) && std::isfinite(top) && std::isfinite(right) && std::isfinite(bottom))) return;
    const game_viewport_t& screen = GameViewportRect;
    const auto clamp_x = [&](float x) { return std::clamp(x, float(screen.left), float(screen.right)); };
    const auto clamp_y = [&](float y) { return std::clamp(y, float(screen.top), float(screen.bottom)); };
    // A box wholly outside collapses onto the border: 810 to 850 on a screen from 0 to 800 becomes
    // 800 to 800, and the next test drops it.
    left = clamp_x(left), right = clamp_x(right), top = clamp_y(top), bottom = clamp_y(bottom);
    if (!(left < right && top < bottom)) return;  // off the screen: nothing shows
    const gpu::rect_t box{std::int32_t(left), std::int32_t(top), std::int32_t(right), std::int32_t(bottom)};

    // Declared before the scissor test guard and so destroyed after it: the test's old state
    // returns first, then the old rectangle.
    scissor_rect_guard_t scissor(*device, box);
    // First pass: every texel that passes the alpha test writes 1 to the stencil, and colour
    // writes are off so nothing shows yet. The clear to 0 that follows is limited to the box;
    // without it, marks left by an earlier outline would show as halo.
    render_state_guard_t scissor_test(gpu::rs::scissortestenable, 1), stencil(gpu::rs::stencilenable, 1),
        stencil_fail(gpu::rs::stencilfail, gpu::stencilop::keep),
        stencil_z_fail(gpu::rs::stencilzfail, gpu::stencilop::keep),
        stencil_pass(gpu::rs::stencilpass, gpu::stencilop::replace),
        stencil_function(gpu::rs::stencilfunc, gpu::cmp::always), stencil_reference(gpu::rs::stencilref, 1),
        stencil_mask(gpu::rs::stencilmask, all_bits), stencil_write_mask(gpu::rs::stencilwritemask, all_bits),
        colour_writes(gpu::rs::colorwriteenable, 0);
    (void)device->clear(1, &box, gpu::clear::stencil, 0, 1.0f, 0);
    {
        // The stamps mark 1 wherever the picture's texels pass the alpha test.
        for (textured_vertex_t& v : quad) v.color = opaque_white;
        // Filter, vertex format and texture belong to the stamps alone, so the inner block ends
        // their guards before the cover quad is set up.
        std::optional<graphic::sampler_filter_guard_t> filter;
        if (!unscaled(scale)) filter.emplace(gpu::texf::linear);
        graphic::fvf_guard_t fvf(fvf_textured_vertex);
        picture_binding_t binding(*device, picture_texture());
        // The quad is opaque white, so a faint halo colour cannot push the picture's texels below
        // the alpha reference.
        draw_stamps(quad, pixel_size);
    }

    // One quad over the box shows the halo where the stamps marked, blended
    // once however many stamps overlapped.
    (void)device->set_render_state(gpu::rs::colorwriteenable, all_colour_channels);
    // Colour writes were switched on directly, without a second guard, since colour_writes above
    // still holds the value to restore at the end.
    graphic::fvf_guard_t fvf(fvf_vertex);
    graphic::texture_guard_t no_texture;
    // Second pass: the reference is still 1, so only marked pixels pass, and the marks are left
    // alone. The alpha test has to be off, or a halo colour with an alpha of 5 would fail the
    // reference of 8 and vanish.
    render_state_guard_t keep_marks(gpu::rs::stencilpass, gpu::stencilop::keep),
        marked_only(gpu::rs::stencilfunc, gpu::cmp::equal), no_alpha_test(gpu::rs::alphatestenable, 0);
    // Direct3D 9 puts pixel centres on whole coordinates, so a box from 7 to 54 is drawn from 6.5
    // to 53.5 and covers pixels 7 to 53.
    constexpr float half = 0.5f;
    const vertex_t cover[4] = {{left - half, top - half, 0, 1.0f, g},
                               {right - half, top - half, 0, 1.0f, g},
                               {right - half, bottom - half, 0, 1.0f, g},
                               {left - half, bottom - half, 0, 1.0f, g}};
    (void)device->draw_primitive_up(gpu::pt::trianglefan, quad_primitives, cover, sizeof(vertex_t));
}

// ---- the image gauge

image_gauge_t::image_gauge_t(const std::shared_ptr<image_gauge_t>& self, std::int32_t image_id, directional_t dir,
                             vector2_t position, float scale, bool round, double alpha)
    : UpdateV2::node_t(self),
      detail::image_box_t<image_gauge_t>(self, image_id, position, scale, scale, round, alpha) {
    this->value = 0.0;
    this->minimum = 0.0;
    this->maximum = 1.0;
    this->dir = dir;
    // Has to be taken before the first prepare, which overwrites the coordinates in vertices_ with
    // those of the cut.
    whole_ = {vertices_[0].u, vertices_[0].v, vertices_[2].u, vertices_[2].v};
    // Differs from the current stamp, so the first prepare computes the cut as well as the rect.
    cached_content_stamp_ = content_stamp - 1;
}

void image_gauge_t::prepare() {
    if (geometry_stamp != cached_geometry_stamp_) {
        cached_geometry_stamp_ = geometry_stamp;
        place(scale, position);
        // place() has just reset the corners to the full rect, so the cut must be redone even if
        // the value did not change.
        cached_content_stamp_ = content_stamp - 1;  // the cut follows the new rect
    }
    if (content_stamp == cached_content_stamp_) return;
    cached_content_stamp_ = content_stamp;

    // An empty range counts as full and avoids a division by zero. Value 30 in a range from 20 to
    // 60 gives 0.25; values outside the range land in the f <= 0 case or skip the cut.
    const double f = maximum == minimum ? 1.0 : (value - minimum) / (maximum - minimum);
    const rect_t& r = drawn_rect();
    const float L = r.left, T = r.top, R = r.right, B = r.bottom;
    const auto set_uv = [this](std::size_t i, float u, float v) { vertices_[i].u = u, vertices_[i].v = v; };
    if (f <= 0) {
        // All four corners fall on one point, so the quad has no area, though it is still
        // submitted when drawn.
        for (std::size_t i = 0; i < 4; ++i) corners_[i] = {L, T, 0}, set_uv(i, whole_.u0, whole_.v0);
        return;
    }
    float left = L, top = T, right = R, bottom = B;
    float u0 = whole_.u0, v0 = whole_.v0, u1 = whole_.u1, v1 = whole_.v1;
    if (f < 1) {
        const float k = float(f);
        switch (dir) {
        // Rect and texture are cut by the same fraction, so the picture is cropped and not
        // squeezed: with T 100, B 200 and k 0.25 the top moves to 175, and a v range of 0 to 1
        // starts at 0.75.
        case directional_t::up:
            top = B + (T - B) * k;
            v0 = whole_.v1 + (whole_.v0 - whole_.v1) * k;
            break;
        case directional_t::right:
            right = L + (R - L) * k;
            u1 = whole_.u0 + (whole_.u1 - whole_.u0) * k;
            break;
        case directional_t::down:
            bottom = T + (B - T) * k;
            v1 = whole_.v0 + (whole_.v1 - whole_.v0) * k;
            break;
        // Measured from the fixed right edge: L 0, R 80 and k 0.25 put the left edge at 60.
        case directional_t::left:
            left = R + (L - R) * k;
            u0 = whole_.u1 + (whole_.u0 - whole_.u1) * k;
            break;
        default: break;  // no direction: the whole quad
        }
    }
    // Corners and coordinates are written from the full rect and whole_, never from the previous
    // cut, so repeated changes do not accumulate. draw_picture copies these coordinates through
    // unchanged, which keeps the cut valid until the next prepare.
    corners_[0] = {left, top, 0}, set_uv(0, u0, v0);
    corners_[1] = {right, top, 0}, set_uv(1, u1, v0);
    corners_[2] = {right, bottom, 0}, set_uv(2, u1, v1);
    corners_[3] = {left, bottom, 0}, set_uv(3, u0, v1);
}

}  // namespace orvik::widget
