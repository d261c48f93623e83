/*
 * Builds and draws the textured highlights laid over grid cells. The make functions find the image
 * and its picture, create a cursor object, attach it to both drawing paths and append each cell as
 * five world-space vertices and four triangles. The object is then drawn in two ways: the render
 * pass draws recoloured copies with the depth test on, and the sorted draw uses the original faint
 * vertices with it off. Both end in draw_list, which loads the texture on first use and restores
 * the device states it changes. The pair and focus functions combine a raised cursor with flat
 * ones into a set.
 */
#include "data/terrain_cursors.h"

#include <algorithm>
#include <limits>
#include <set>

#include "data/terrain_surface.h"
#include "olib/device_guards.h"
#include "olib/draw_state.h"
#include "olib/file_services.h"
#include "olib/graphics_services.h"
#include "olib/layer_3d.h"
#include "olib/log_stream.h"
#include "olib/pre_shared.h"
#include "platform/gpu.h"

namespace orvik::Info::Terrain {

namespace gpu = platform::gpu;

namespace {

// A cell's five points as offsets from its centre, with their texture
// coordinates: the centre, then the corners clockwise from (-0.5, -0.5).
struct corner_t {
    grid_point_t offset;
    float u, v;
};
// cell_fan depends on this order: index 0 is the centre and 1 to 4 are the corners.
constexpr corner_t cell_points[5] = {
    {{0.0f, 0.0f}, 0.5f, 0.5f}, {{-0.5f, -0.5f}, 0.0f, 0.0f}, {{0.5f, -0.5f}, 1.0f, 0.0f},
    {{0.5f, 0.5f}, 1.0f, 1.0f}, {{-0.5f, 0.5f}, 0.0f, 1.0f},
};
// Four triangles fanned around the centre, relative to the cell's first
// vertex.
constexpr std::uint16_t cell_fan[12] = {0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4};

// The draw orders of the two kinds.
constexpr std::int32_t flat_draw_priority = 3;
constexpr std::int32_t raised_draw_priority = 4;
constexpr float cursor_draw_depth = 1.0f;
// For a float, min() is the smallest positive normal value, not the most negative one, so flat
// cursors get a sort value just above the 0 of raised ones.
constexpr float flat_render_order = std::numeric_limits<float>::min();
constexpr float raised_render_order = 0.0f;

// The alpha test lets through every pixel above this alpha.
constexpr std::uint32_t cursor_alpha_ref = 1;

}  // namespace

// All three base nodes need the owner pointer while the object is still being constructed.
// pre_shared::make_shared supplies it, so make_cursors passes only the remaining arguments.
terraininf_t::cursors_t::cursors_t(const std::shared_ptr<cursors_t>& owner, const orvik::imageinf_t& image,
                                   std::shared_ptr<graphic::file_texture_t> texture, bool raised)
    : UpdateV2::node_t(owner),
      draw::node_t(owner),
      render::node_t(owner),
      image_(image),
      texture_(std::move(texture)),
      raised_(raised) {}

// Can be called repeatedly, since cells are appended and earlier ones stay. The world positions
// are fixed here, so a later change of the ground does not move them.
void terraininf_t::cursors_t::add_cells(std::span<const grid_cell_t> cells) {
    const float dy = raised_ ? raised_cursor_lift : cursor_lift;
    for (const grid_cell_t& cell : cells) {
        // Indices are 16 bits wide, so a flat cursor can address 13107 cells of five vertices, and
        // a raised one, whose vertices are doubled for drawing, 6553.
        const auto first = static_cast<std::uint16_t>(vertices_.size());
        for (const corner_t& c : cell_points) {
            const vector3_t p = cell_offset_world(cell, c.offset, dy);
            vertices_.push_back({p.x, p.y, p.z, cursor_faint_color, c.u, c.v});
        }
        // The fan is shifted to the cell's own vertices: for the second cell first is 5, and its
        // first triangle is 5, 7, 6.
        for (const std::uint16_t i : cell_fan) indices_.push_back(static_cast<std::uint16_t>(first + i));
    }
}

// Works on copies so that vertices_ keeps its faint colour for draw_sorted. A raised cell gives
// ten vertices, 0 to 4 for the shadow and 5 to 9 for the cursor, and 24 indices.
void terraininf_t::cursors_t::rebuild_draw_copies() {
    draw_vertices_.clear();
    draw_indices_.clear();
    if (raised_) {
        // The shadow on the ground first, then the cursor over it.
        for (vertex_t v : vertices_) {
            v.color = cursor_shadow_color;
            v.y -= cursor_shadow_drop;
            draw_vertices_.push_back(v);
        }
    }
    for (vertex_t v : vertices_) {
        v.color = cursor_drawn_color;
        draw_vertices_.push_back(v);
    }
    draw_indices_ = indices_;
    if (raised_) {
        // The unshifted indices come first and address the shadow; the shifted ones address the
        // cursor. As depth writes are off, this order is what blends the cursor over its shadow.
        const auto shift = static_cast<std::uint16_t>(vertices_.size());
        for (const std::uint16_t i : indices_) draw_indices_.push_back(static_cast<std::uint16_t>(i + shift));
    }
}

void terraininf_t::cursors_t::render(const render::render_state_t& state) {
    if (state.pass != cursor_render_pass) return;
    // The vertex count serves as the sign of stale copies: after one raised cell is added there
    // are 5 vertices but 0 copies instead of 10. This works because add_cells only appends; an
    // edit that kept the count would go unnoticed.
    if (draw_vertices_.size() != vertices_.size() * (raised_ ? 2u : 1u)) rebuild_draw_copies();
    draw_list(draw_vertices_, draw_indices_, true);
}

void terraininf_t::cursors_t::draw_sorted(const draw::state_t& state) {
    // Without the depth test the faint cells also show where nearer geometry covers them.
    if (state.opacity > 0) draw_list(vertices_, indices_, false);
}

void terraininf_t::cursors_t::draw_list(const std::vector<vertex_t>& vertices,
                                        const std::vector<std::uint16_t>& indices, bool depth_test) {
    // Fewer than three indices make no triangle, so no device state is touched for them.
    if (vertices.empty() || indices.size() < 3) return;
    gpu::device_t* const device = graphic::Device();
    if (!device) return;
    if (!loaded_) {
        // Set before loading, so the load is tried once even if it fails. It comes after the
        // device test, so a draw without a device does not use up that one try.
        loaded_ = true;
        if (texture_) texture_->load();
    }
    // Each guard changes its state only when it could read it, and puts
    // back what it read when it ends, in reverse order, on every way out.
    using graphic::render_state_guard_t;
    const graphic::raw_blend_t& blend = *graphic::blend_preset(1);
    const graphic::texture_guard_t kept_texture(graphic::keep);
    if (kept_texture.read()) (void)device->set_texture(0, texture_ && texture_->texture ? texture_->texture->device_texture() : nullptr);
    const graphic::fvf_guard_t format(cursor_fvf);
    // Lighting and fog are off so that the vertex colours count as they are, and culling is off so
    // that the winding of the fan does not matter. Depth writes are off so that overlapping
    // highlights blend instead of hiding each other.
    const render_state_guard_t states[] = {
        {gpu::rs::srcblend, blend.source},
        {gpu::rs::destblend, blend.destination},
        {gpu::rs::blendop, blend.operation},
        {gpu::rs::cullmode, gpu::cull::none},
        {gpu::rs::alphablendenable, 1},
        {gpu::rs::fogenable, 0},
        {gpu::rs::lighting, 0},
        {gpu::rs::alphatestenable, 1},
        {gpu::rs::alphafunc, gpu::cmp::greater},
        {gpu::rs::alpharef, cursor_alpha_ref},
        {gpu::rs::zwriteenable, 0},
    };
    const graphic::sampler_state_guard_t filters[] = {
        {0, gpu::samp::minfilter, gpu::texf::linear},
        {0, gpu::samp::magfilter, gpu::texf::linear},
        {0, gpu::samp::mipfilter, gpu::texf::linear},
    };
    // The picture's colour and alpha, both modulated by the vertex colour.
    const graphic::texture_stage_state_guard_t stages[] = {
        {0, gpu::tss::colorop, gpu::top::modulate}, {0, gpu::tss::colorarg1, gpu::ta::texture},
        {0, gpu::tss::colorarg2, gpu::ta::diffuse}, {0, gpu::tss::alphaop, gpu::top::modulate},
        {0, gpu::tss::alphaarg1, gpu::ta::texture}, {0, gpu::tss::alphaarg2, gpu::ta::diffuse},
    };
    // The points are world positions.
    const graphic::transform_guard_t world(graphic::transform_world);
    // The previous world matrix would otherwise move the vertices a second time.
    if (world.read()) (void)graphic::SetWorldTransform(platform::math::matrix_t::identity());
    // The depth test is set for each draw whether or not it could be read.
    const render_state_guard_t depth(gpu::rs::zenable);
    (void)device->set_render_state(gpu::rs::zenable, depth_test ? 1u : 0u);
    (void)device->draw_indexed_primitive_up(gpu::pt::trianglelist, 0, static_cast<std::uint32_t>(vertices.size()),
                                            static_cast<std::uint32_t>(indices.size() / 3), indices.data(),
                                            gpu::fmt::index16, vertices.data(), sizeof(vertex_t));
}

// Answers null only when the image has no record. An image without a picture still gives a cursor,
// whose texture has an empty path.
std::shared_ptr<cursors_t> make_cursors(IMAGE_ID image, bool raised) {
    const orvik::imageinf_t* const record = find_imageinf(image);
    if (!record) return nullptr;
    // The picture's name is a name of the bmp table, never a path.
    std::u16string path;
    const std::u16string name = image_file_name(*record);
    if (name.empty() || !DataFileService->data_file_name(cursor_picture_table, name, path)) {
        // Said once per image: the cursor is made anew at every step.
        static std::set<IMAGE_ID> said;
        if (said.insert(image).second) DebugPrintf("cursors: image %d names no picture", image);
        // Whatever a failed lookup may have left in the path must not reach the texture.
        path.clear();
    }
    auto texture = std::make_shared<graphic::file_texture_t>(shared_wstring_t(std::u16string_view(path)));
    auto cursors = pre_shared::make_shared<cursors_t>(*record, std::move(texture), raised);
    cursors->set_priority(raised ? raised_draw_priority : flat_draw_priority);
    cursors->set_depth(cursor_draw_depth);
    cursors->set_sort_value(raised ? raised_render_order : flat_render_order);
    // Both attachments are needed: one leads to draw_sorted, the other to render.
    UpdateV2::attach_to_draw(*cursors);
    UpdateV2::attach_to_render(*cursors);
    return cursors;
}

// Null for no cells as well as for an unknown image, so callers test the result once. These
// cursors are always flat.
std::shared_ptr<cursors_t> make_cell_cursors(std::span<const grid_cell_t> cells, IMAGE_ID image) {
    if (cells.empty()) return nullptr;
    std::shared_ptr<cursors_t> cursors = make_cursors(image, false);
    if (cursors) cursors->add_cells(cells);
    return cursors;
}

std::shared_ptr<cursors_t> make_cell_cursor(const grid_cell_t& cell, IMAGE_ID image, bool raised) {
    std::shared_ptr<cursors_t> cursors = make_cursors(image, raised);
    if (cursors) cursors->add_cells({&cell, 1});
    return cursors;
}

namespace {

// Cursors that could not be made are left out and the order of the rest is kept. With none left
// the answer is null, so a set that exists is never empty.
std::shared_ptr<cursor_set_t> set_of(std::initializer_list<std::shared_ptr<cursors_t>> cursors) {
    auto set = std::make_shared<cursor_set_t>();
    for (const auto& c : cursors)
        if (c) set->cursors.push_back(c);
    if (set->cursors.empty()) return nullptr;
    return set;
}

}  // namespace

std::shared_ptr<cursor_set_t> make_pair_cursors(const grid_cell_t& a, IMAGE_ID image_a, const grid_cell_t& b,
                                                IMAGE_ID image_b) {
    // On a shared cell only image_a is shown, raised, and image_b is not used. Otherwise b is the
    // raised cell and a lies flat.
    if (a == b) return set_of({make_cell_cursor(a, image_a, true)});
    return set_of({make_cell_cursor(b, image_b, true), make_cell_cursor(a, image_a, false)});
}

// Without cells the focus alone shows nothing. For cells (1, 1), (2, 1), (3, 1) and focus (2, 1),
// that cell is raised with set_image and the other two are flat; with focus (5, 5) all three are
// flat and the focus is raised with focus_image.
std::shared_ptr<cursor_set_t> make_focus_cursors(std::span<const grid_cell_t> cells, IMAGE_ID set_image,
                                                 const grid_cell_t& focus, IMAGE_ID focus_image) {
    if (cells.empty()) return nullptr;
    if (cells.size() == 1) return make_pair_cursors(cells[0], set_image, focus, focus_image);
    std::vector<grid_cell_t> set(cells.begin(), cells.end());
    // lower_bound needs sorted cells, and sorting a copy leaves the caller's order alone.
    std::sort(set.begin(), set.end());
    const auto found = std::lower_bound(set.begin(), set.end(), focus);
    const bool inside = found != set.end() && *found == focus;
    // The focused cell leaves the flat part so that it is not drawn both flat and raised.
    if (inside) set.erase(found);
    std::shared_ptr<cursors_t> focused = make_cell_cursor(focus, inside ? set_image : focus_image, true);
    std::shared_ptr<cursors_t> rest = set.empty() ? nullptr : make_cell_cursors(set, set_image);
    return set_of({focused, rest});
}

}  // namespace orvik::Info::Terrain
