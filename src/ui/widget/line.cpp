/*
 * Draws anti-aliased lines in two ways: 2D point lists straight through the draw state, and 3D
 * point lists that are projected, cut into runs where they leave the depth range, and optionally
 * filled. For the 3D kind, begin empties the kept lists and prepares the style, each build appends
 * one point list, and draw_3d and draw_2d then read the same runs, one from the world points and
 * one from the screen points. Those parallel lists must stay in step, since a run is only a length
 * and its offset is the sum of the lengths before it. The widgets at the end feed these engines
 * with their own points, colours and alphas.
 */
#include "ui/widget/line.h"

#include <cmath>

#include "app/d3d_application.h"
#include "olib/device_guards.h"
#include "olib/graphic_state.h"
#include "olib/log_stream.h"

namespace orvik::widget {

namespace gpu = platform::gpu;
namespace math = platform::math;

namespace {

// Both ends are excluded, and a NaN depth fails the comparisons, so such a point also breaks a
// run.
bool inside_depth(float z) { return z > 0.0f && z < 1.0f; }

}  // namespace

// --- the line object ---

namespace internal {

aa_line_t::aa_line_t() {
    if (graphic::Device()) {
        line_ = std::make_shared<graphic::line_t>();
        line_->set_antialias(true);
    }
    // Registered even when there is no line, so the hook has to check for one. The destructor must
    // pass the same function and pointer to take the entry off again.
    shell::AddDeviceResetHook(&aa_line_t::reset_hook, this);
}

aa_line_t::~aa_line_t() { shell::RemoveDeviceResetHook(&aa_line_t::reset_hook, this); }

void aa_line_t::reset_hook(std::int32_t phase, std::int32_t, void* data) {
    const auto* self = static_cast<aa_line_t*>(data);
    if (!self->line_) return;
    if (phase == 0)
        self->line_->on_lost_device();
    else
        self->line_->on_reset_device();
}

}  // namespace internal

void aa_line_drawer_t::draw(const draw::state_t& context, const vector2_t* points, std::size_t count, float width,
                            std::uint32_t color, double alpha) {
    draw::draw_polyline(holder_, context, points, count, width, color, alpha);
}

// --- the fill sets ---

void aa_line_render_t::vertices_wo_tex_t::clear() {
    vertices.clear();
    indices.clear();
}

// Appends the points and indexes the fan from them. For a centre and four corners the renderer
// passes first 1, count 6 and n 5: i runs from 2 to 5, giving the triangles (2, 1, 0), (3, 2, 0),
// (4, 3, 0) and, as 5 equals n, (1, 4, 0).
void aa_line_render_t::vertices_wo_tex_t::build(std::size_t first, std::size_t count, const vector3_t* points,
                                                std::size_t n) {
    const std::size_t base = vertices.size();
    // Written as a subtraction because base never passes max_vertices here, so it cannot wrap.
    // With 65530 vertices held, 6 more fit and the highest index is 65535; 7 are refused whole.
    if (n > max_vertices - base) {
        DebugPrintf("A fill of %zu points is left out: past %zu vertices.", n, max_vertices);
        return;
    }
    // The projected depth is kept so that draw_3d can test the fill against the scene. The white
    // is a placeholder that draw overwrites.
    for (std::size_t i = 0; i < n; ++i) vertices.push_back({points[i].x, points[i].y, points[i].z, 1.0f, 0xFFFFFFFFu});
    // The test also keeps the unsigned count - 2 from wrapping for a count below 2.
    if (count > 2) indices.reserve(indices.size() + (count - 2) * 3);
    for (std::size_t i = 2; i < count; ++i) {
        const std::size_t j = i == n ? first : i;
        // A triangle goes when either ring corner is out of depth. The centre is not looked at
        // here: the renderer checks it before it calls build.
        if (!inside_depth(points[j].z) || !inside_depth(points[i - 1].z)) continue;
        indices.insert(indices.end(), {static_cast<std::uint16_t>(base + j), static_cast<std::uint16_t>(base + i - 1),
                                       static_cast<std::uint16_t>(base)});
    }
}

void aa_line_render_t::vertices_wo_tex_t::draw(std::uint32_t color) {
    gpu::device_t* d = graphic::Device();
    // Tests the indices, not the vertices: when the depth test drops each triangle, the points are
    // still in the set but there is nothing to draw.
    if (!d || indices.empty()) return;
    // The colour is written at each draw because the 3D and 2D passes draw the same set with
    // differently faded alphas.
    for (auto& v : vertices) v.color = color;
    graphic::fvf_guard_t format(fvf_vertex);
    d->draw_indexed_primitive_up(gpu::pt::trianglelist, 0, static_cast<std::uint32_t>(vertices.size()),
                                 static_cast<std::uint32_t>(indices.size() / 3), indices.data(), gpu::fmt::index16,
                                 vertices.data(), sizeof(vertex_t));
}

// Walks the same fan as the plain set but writes whole triangles without indices, so the 16-bit
// limit does not apply. A ring of four corners gives 4 fan triangles, 16 small ones and 48
// vertices.
void aa_line_render_t::vertices_with_tex_t::build(std::size_t first, std::size_t count, const vector3_t* points,
                                                  std::size_t n) {
    const auto vertex = [](const vector3_t& p) { return textured_vertex_t{p.x, p.y, p.z, 1.0f, 0xFFFFFFFFu, 0, 0}; };
    for (std::size_t i = 2; i < count; ++i) {
        const std::size_t j = i == n ? first : i;
        if (!inside_depth(points[j].z) || !inside_depth(points[i - 1].z)) continue;
        const vector3_t a = points[j], b = points[i - 1], c = points[0];
        const vector3_t ma = math::lerp(a, b, 0.5f), mb = math::lerp(b, c, 0.5f), mc = math::lerp(c, a, 0.5f);
        // Three corner triangles and the middle one, all wound the same way as a, b, c.
        for (const vector3_t& p : {a, ma, mc, ma, b, mb, mc, mb, c, mb, mc, ma}) vertices.push_back(vertex(p));
    }
}

void aa_line_render_t::vertices_with_tex_t::draw(std::uint32_t color) {
    gpu::device_t* d = graphic::Device();
    if (!d || vertices.empty()) return;
    for (auto& v : vertices) v.color = color;
    // Runs at each draw, after the colouring, so whatever the callback writes to the vertices is
    // what gets drawn.
    if (callback) callback(vertices.data(), vertices.size());
    // With wrapping, texture coordinates outside 0 to 1 repeat the texture.
    graphic::sampler_state_guard_t wrap_u(0, gpu::samp::addressu, gpu::taddress::wrap);
    graphic::sampler_state_guard_t wrap_v(0, gpu::samp::addressv, gpu::taddress::wrap);
    graphic::texture_guard_t bound(graphic::keep);
    d->set_texture(0, texture);
    graphic::fvf_guard_t format(fvf_textured_vertex);
    d->draw_primitive_up(gpu::pt::trianglelist, static_cast<std::uint32_t>(vertices.size() / 3), vertices.data(),
                         sizeof(textured_vertex_t));
}

// --- the renderer ---

// Emptying the screen points forgets the rest of the runs and the fill.
struct aa_line_render_t::forget_t final : line_lists_observer_t {
    explicit forget_t(aa_line_render_t& r) : render(r) {}
    void points_emptied() override {
        // These have to go together with the screen points. Run lengths left behind would shift
        // the offsets of the runs built next.
        render.run_points_.clear();
        render.run_lengths_.clear();
        if (render.fill_) render.fill_->clear();
        if (render.textured_fill) render.textured_fill->clear();
    }
    aa_line_render_t& render;
};

// The base constructor has already made the line, or left it null without a device, by the time it
// is copied into the lists.
aa_line_render_t::aa_line_render_t() {
    lists_.line = line_;
    lists_.observer = std::make_shared<forget_t>(*this);
}

bool aa_line_render_t::begin(style_t& style, std::uint32_t line_color, std::uint32_t fill_color, double alpha,
                             float width) {
    return draw::prepare_line_box(lists_, line_color, fill_color, alpha, width, style);
}

void aa_line_render_t::build(const render::render_state_t& context, const style_t& style, const vector3_t* points,
                             std::size_t count, std::int32_t mode) {
    // c is the first point of the ring: in mode 2 point 0 is the centre, so at least three points
    // are needed instead of two.
    const std::size_t c = mode == 2 ? 1 : 0;
    if (!points || !context.screen || count < 2 + c) return;
    const std::size_t total = mode > 0 ? count + 1 : count;
    const graphic::screen_context_t& screen = *context.screen;
    projected_.resize(total);
    for (std::size_t i = 0; i < count; ++i)
        projected_[i] = math::project(points[i], screen.viewport, nullptr, nullptr, &screen.combined);
    // Closing repeats the ring's first point at the end. Mode 1 with 4 points projects 5, the last
    // a copy of point 0; mode 2 with 5 points projects 6, the last a copy of point 1.
    if (total > count) projected_[total - 1] = projected_[c];

    bool kept = false;
    std::vector<vector2_t>& screen_points = lists_.points[0];
    // Appends the points from first up to but not including end as one run. A single point makes
    // no line and is dropped.
    const auto keep = [&](std::size_t first, std::size_t end) {
        if (end - first < 2) return;
        kept = true;
        for (std::size_t i = first; i < end; ++i) {
            // The closing point has no entry in points, so index count maps back to point c.
            run_points_.push_back(i < count ? points[i] : points[c + (i - count)]);
            screen_points.push_back({projected_[i].x, projected_[i].y});
        }
        run_lengths_.push_back(static_cast<std::uint32_t>(end - first));
    };
    // Each point out of depth ends the run before it and is left out itself. For five open points
    // with point 1 outside, 0 alone is dropped and 2 to 4 become a run of length 3.
    std::size_t start = c;
    for (std::size_t i = c; i < total; ++i) {
        if (inside_depth(projected_[i].z)) continue;
        keep(start, i);
        start = i + 1;
    }
    // The last run has no point after it to end it. If the last point was outside, start equals
    // total and nothing is added.
    keep(start, total);

    // The centre is a corner of each fan triangle, so one depth test on it decides the whole fill.
    if (kept && mode == 2 && (style.second_color >> 24) != 0 && inside_depth(projected_[0].z)) {
        if (!fill_ && !textured_fill) fill_ = std::make_unique<vertices_wo_tex_t>();
        // The ring's end is total, with the closing copy, but only count points are handed over;
        // the fan leads index count back to point c.
        fill_set()->build(c, total, projected_.data(), count);
    }
}

aa_line_render_t::vertices_i* aa_line_render_t::fill_set() const noexcept {
    if (textured_fill) return textured_fill.get();
    return fill_.get();
}

void aa_line_render_t::fade(std::uint32_t& line_color, std::uint32_t& fill_color, float factor) {
    if (factor == 1.0f) return;
    line_color = draw::scale_alpha(line_color, factor);
    fill_color = draw::scale_alpha(fill_color, factor);
}

// The fill goes first so that the lines lie over it. Lengths 2 and 3 call run with (0, 2) and then
// (2, 3).
void aa_line_render_t::draw_lines(const style_t& style, bool fill_wanted, bool lines_wanted,
                                  std::uint32_t fill_color,
                                  const std::function<void(std::size_t first, std::size_t length)>& run) {
    if (fill_wanted) {
        // The fan's winding follows the order of the points and the view, so culling could hide
        // it.
        graphic::render_state_guard_t both_sides(gpu::rs::cullmode, gpu::cull::none);
        fill_set()->draw(fill_color);
    }
    if (!lines_wanted || !style.line) return;
    std::size_t first = 0;
    for (const std::uint32_t length : run_lengths_) {
        run(first, length);
        first += length;
    }
}

void aa_line_render_t::draw_2d(const style_t& style, float value) {
    // When begin finds nothing to show it leaves no line in the style, which also ends the draw
    // here.
    if (!style.line) return;
    std::uint32_t line_color = style.first_color, fill_color = style.second_color;
    // The square roots make the squares of the two passes' factors add up to 1: value 0.25 gives
    // 0.5 here and about 0.87 in draw_3d. The value must lie in 0 to 1, or one root is NaN. The
    // fade works on copies, so the style stays whole for the other pass.
    if (!on_top_only) fade(line_color, fill_color, std::sqrt(value));
    const bool fill_wanted = fill_set() && !fill_set()->empty() && (fill_color >> 24) != 0;
    const bool lines_wanted = !run_lengths_.empty() && (line_color >> 24) != 0;
    if (!fill_wanted && !lines_wanted) return;
    graphic::render_state_guard_t no_depth_write(gpu::rs::zwriteenable, 0);
    graphic::render_state_guard_t no_depth(gpu::rs::zenable, 0);
    const std::vector<vector2_t>& screen_points = lists_.points[0];
    draw_lines(style, fill_wanted, lines_wanted, fill_color, [&](std::size_t first, std::size_t length) {
        style.line->draw(screen_points.data() + first, length, line_color);
    });
}

void aa_line_render_t::draw_3d(const render::render_state_t& context, const style_t& style, float value) {
    if (on_top_only || !style.line || !context.screen) return;
    std::uint32_t line_color = style.first_color, fill_color = style.second_color;
    fade(line_color, fill_color, std::sqrt(1.0f - value));
    const bool fill_wanted = fill_set() && !fill_set()->empty() && (fill_color >> 24) != 0;
    const bool lines_wanted = !run_lengths_.empty() && (line_color >> 24) != 0;
    if (!fill_wanted && !lines_wanted) return;
    graphic::texture_guard_t no_texture;
    graphic::stream_source_guard_t no_stream;
    graphic::index_buffer_guard_t no_indices;
    graphic::blend_guard_t blend(1);  // the default blend state
    graphic::render_state_guard_t blending(gpu::rs::alphablendenable, 1);
    graphic::render_state_guard_t no_fog(gpu::rs::fogenable, 0);
    graphic::render_state_guard_t no_lighting(gpu::rs::lighting, 0);
    graphic::render_state_guard_t no_alpha_test(gpu::rs::alphatestenable, 0);
    graphic::render_state_guard_t no_depth_write(gpu::rs::zwriteenable, 0);
    // With the test on and writes off, the scene can cover the lines, but they leave no depth that
    // would cover what is drawn later.
    graphic::render_state_guard_t depth_test(gpu::rs::zenable, 1);
    const graphic::matrix_t& combined = context.screen->combined;
    draw_lines(style, fill_wanted, lines_wanted, fill_color, [&](std::size_t first, std::size_t length) {
        // Passes the world points with the matrix, where draw_2d uses the positions already
        // projected.
        style.line->draw_transform(run_points_.data() + first, length, combined, line_color);
    });
}

// --- the widgets ---

line_segment_t::line_segment_t(const std::shared_ptr<line_segment_t>& self, vector2_t first, vector2_t second,
                               double alpha, float width)
    : UpdateV2::node_t(self), draw::node_t(self, widget_order, widget_depth), points{first, second} {
    this->alpha = alpha;
    this->width = width;
}

void line_segment_t::draw_sorted(const draw::state_t& context) {
    if (context.opacity > 0 && alpha > 0) aa_line_drawer_t::draw(context, points, 2, width, color, alpha);
}

line_box_t::line_box_t(const std::shared_ptr<line_box_t>& self, const rect_t& rect, std::uint32_t color, double alpha,
                       float width)
    : UpdateV2::node_t(self), draw::node_t(self, widget_order, widget_depth) {
    this->rect = rect;
    this->color = color;
    this->alpha = alpha;
    this->width = width;
    // One behind, so the first draw_unsorted fills in the corners, which are all zero until then.
    cached_geometry_stamp_ = geometry_stamp - 1;
}

void line_box_t::draw_unsorted(const draw::state_t&) {
    if (cached_geometry_stamp_ == geometry_stamp) return;
    cached_geometry_stamp_ = geometry_stamp;
    points_[0] = {rect.left, rect.top};
    points_[1] = {rect.right, rect.top};
    points_[2] = {rect.right, rect.bottom};
    points_[3] = {rect.left, rect.bottom};
    // The fifth point repeats the first to close the outline.
    points_[4] = points_[0];
}

void line_box_t::draw_sorted(const draw::state_t& context) {
    if (context.opacity > 0 && alpha > 0) aa_line_drawer_t::draw(context, points_, 5, width, color, alpha);
}

polyline3_t::polyline3_t(const std::shared_ptr<polyline3_t>& self, std::uint32_t color, double alpha, float width)
    : UpdateV2::node_t(self), render::node_t(self), draw::has_bone_t(self, 1) {
    this->color = color;
    this->alpha = alpha;
    this->width = width;
    this->timing = 5;
}

// Passes other than the timing return before begin, so they leave the runs of the right pass in
// place for draw_bone.
void polyline3_t::render(const render::render_state_t& context) {
    if (context.pass != timing || context.pass == 1 || !(alpha > 0) || polylines.empty()) return;
    // Called once ahead of the loop: begin empties the lists and each build appends, so a call per
    // polyline would keep only the last one.
    if (!begin(style_, color, fill_color, alpha * bone_.opacity, width)) return;
    for (const auto& polyline : polylines) build(context, style_, polyline.data(), polyline.size(), closing_mode);
    draw_3d(context, style_, value);
}

// Needs no projection of its own: it reads the style and screen points that render left, so render
// has to come first.
void polyline3_t::draw_bone(const draw::state_t&) { draw_2d(style_, value); }

}  // namespace orvik::widget
