/*
 * Lays translucent colours and pictures on cells so that they follow the fitted ground. Both kinds
 * of node get their geometry from cell_ground_triangles, which cuts a cell into four triangles
 * round its centre, and both draw under the shared ground_states_t. The make functions choose the
 * cells and return null when nothing is left to draw, so no empty node is made. Colours are final
 * once a cell is added, while a marker's picture is loaded at its first draw, which then remaps
 * the texture coordinates already stored.
 */
#include "data/terrain_overlays.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "data/media_records.h"
#include "data/terrain_lines.h"
#include "olib/device_guards.h"
#include "olib/file_services.h"
#include "olib/graphics_services.h"
#include "olib/layer_3d.h"
#include "olib/log_stream.h"
#include "olib/pre_shared.h"
#include "platform/gpu.h"

namespace orvik::Info::Terrain {

namespace gpu = platform::gpu;
using platform::math::vector3_t;

namespace {

constexpr std::uint32_t overlay_fvf = gpu::fvf::xyz | gpu::fvf::diffuse;
// Position, colour, then one texture coordinate pair: the order in which cell_markers_t fills its
// vertices.
constexpr std::uint32_t marker_fvf = gpu::fvf::xyz | gpu::fvf::diffuse | gpu::fvf::tex1;
// Opaque white, so that modulating by it leaves the picture's own colour and alpha unchanged.
constexpr std::uint32_t marker_color = 0xFFFFFFFFu;
// The mip levels of the markers' pictures while the "MipMap" setting is
// on: the markers are seen at a slant.
constexpr std::int32_t marker_picture_levels = 2;

// Per quarter: a point inside it (which picks its plane) and the two
// corners of its outer edge, as offsets from the cell's centre.
struct quarter_t {
    // A corner such as (0.5, 0.5) belongs to two quarters and cannot tell which plane is meant,
    // hence the separate inside point.
    grid_point_t inside, first, second;
};
// Each quarter's second corner is the next one's first, so the four outer edges close round the
// cell without a gap.
constexpr quarter_t quarters[4] = {
    {{0.0f, 0.25f}, {-0.5f, 0.5f}, {0.5f, 0.5f}},    // toward +z
    {{0.25f, 0.0f}, {0.5f, 0.5f}, {0.5f, -0.5f}},    // toward +x
    {{0.0f, -0.25f}, {0.5f, -0.5f}, {-0.5f, -0.5f}}, // toward -z
    {{-0.25f, 0.0f}, {-0.5f, -0.5f}, {-0.5f, 0.5f}}, // toward -x
};

// The cells of the list on the grid, once each, in cell order.
std::vector<grid_cell_t> cells_on_grid(const terraininf_t& terrain, std::span<const grid_cell_t> cells) {
    std::vector<grid_cell_t> out;
    out.reserve(cells.size());
    for (const grid_cell_t& cell : cells)
        if (terrain.contains(cell)) out.push_back(cell);
    // unique drops only neighbouring repeats, so the sort has to come first. A cell left in twice
    // would be blended twice and show too strongly.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The states every ground drawing sets: depth-tested so that walls and
// units hide it, never written to the depth buffer, unlit, blended by its
// alpha, both faces; every state comes back afterwards.
struct ground_states_t {
    using rs = graphic::render_state_guard_t;
    const rs states[9] = {
        {gpu::rs::zenable, 1},          {gpu::rs::zwriteenable, 0},         {gpu::rs::lighting, 0},
        {gpu::rs::fogenable, 0},        {gpu::rs::alphatestenable, 0},      {gpu::rs::alphablendenable, 1},
        {gpu::rs::srcblend, gpu::blend::srcalpha}, {gpu::rs::destblend, gpu::blend::invsrcalpha},
        {gpu::rs::cullmode, gpu::cull::none},
    };
    // The points are world positions.
    const graphic::transform_guard_t world{graphic::transform_world};
    // The members are initialised before this body runs, so the guard has already read the old
    // world transform when the identity replaces it.
    ground_states_t() {
        if (world.read()) (void)graphic::SetWorldTransform(platform::math::matrix_t::identity());
    }
};

}  // namespace

// A kind without a colour gives nullopt, and make_terrain_overlay then leaves that cell bare.
std::optional<std::uint32_t> terrain_overlay_color(TERRAIN_ID kind) {
    switch (kind) {
    case terrain_land: return land_overlay_color;
    case terrain_water: return water_overlay_color;
    case terrain_bridge: return bridge_overlay_color;
    case terrain_fly: return fly_overlay_color;
    default: return std::nullopt;
    }
}

std::uint32_t scale_alpha(std::uint32_t argb, float alpha) {
    // NaN is handled first because clamp would pass it through to lround. Values outside 0 to 1
    // are clamped, and halves round up: 255 * 0.5 = 127.5 becomes 128, so 0xFF112233 at 0.5 turns
    // into 0x80112233.
    const float a = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f);
    const auto scaled = static_cast<std::uint32_t>(std::lround(static_cast<float>(argb >> 24) * a));
    return (std::min(scaled, 255u) << 24) | (argb & 0x00FFFFFFu);
}

// Returns twelve points, three per quarter, each triangle starting at the centre. For cell (2, 1)
// the centre is (2.5, 1.5) and the first triangle runs on to (2, 2) and (3, 2). The offsets are
// appended without clearing the vector, so they match the points index for index only if it was
// empty on entry.
std::vector<vector3_t> cell_ground_triangles(const terraininf_t& terrain, const grid_cell_t& cell, float lift,
                                             std::vector<grid_point_t>* offsets) {
    std::vector<vector3_t> points;
    points.reserve(12);
    const std::int32_t index = terrain.index_of(cell);
    const grid_point_t centre{static_cast<float>(cell.x) + 0.5f, static_cast<float>(cell.z) + 0.5f};
    for (const quarter_t& q : quarters)
        for (const grid_point_t& offset : {grid_point_t{0.0f, 0.0f}, q.first, q.second}) {
            // All three points of a triangle are taken with the quarter's inside point, so they
            // lie in one plane. Using their own offsets could pick a neighbouring quarter's plane
            // at the shared corners.
            vector3_t point = terrain.surface_point(index, {centre.x + offset.x, centre.z + offset.z}, q.inside, lift);
            // Off the grid there is no ground: the field's lowest level.
            if (index == invalid_index) point.y = terrain.base + lift;
            points.push_back(point);
            if (offsets) offsets->push_back(offset);
        }
    return points;
}

// --- cell_overlay_t ----------------------------------------------------------------------

cell_overlay_t::cell_overlay_t(const std::shared_ptr<cell_overlay_t>& owner)
    : UpdateV2::node_t(owner), render::node_t(owner, overlay_render_order) {
    UpdateV2::attach_to_render(*this);
}

// The colour is stored in each vertex, so one overlay can mix colours and still go out in a single
// draw call.
void cell_overlay_t::add_cell(const terraininf_t& terrain, const grid_cell_t& cell, std::uint32_t color) {
    for (const vector3_t& p : cell_ground_triangles(terrain, cell, overlay_lift))
        vertices_.push_back({p.x, p.y, p.z, color});
}

void cell_overlay_t::render(const render::render_state_t& state) {
    if (state.pass != line_render_pass || vertices_.size() < 3) return;
    gpu::device_t* const device = graphic::Device();
    if (!device) return;
    // Has to be a named local: a temporary would put the states back before the draw.
    const ground_states_t states;
    const graphic::texture_stage_state_guard_t stages[] = {
        {0, gpu::tss::colorop, gpu::top::selectarg1},
        {0, gpu::tss::colorarg1, gpu::ta::diffuse},
        {0, gpu::tss::alphaop, gpu::top::selectarg1},
        {0, gpu::tss::alphaarg1, gpu::ta::diffuse},
    };
    const graphic::texture_guard_t no_texture;
    const graphic::fvf_guard_t format(overlay_fvf);
    (void)device->draw_primitive_up(gpu::pt::trianglelist, static_cast<std::uint32_t>(vertices_.size() / 3),
                                    vertices_.data(), sizeof(vertex_t));
}

std::shared_ptr<cell_overlay_t> make_cell_overlay(const terraininf_t& terrain, std::span<const grid_cell_t> cells,
                                                  std::uint32_t argb, float alpha, std::optional<grid_cell_t> skip) {
    std::vector<grid_cell_t> drawn = cells_on_grid(terrain, cells);
    if (skip) std::erase(drawn, *skip);
    // Tested after the skipped cell is removed, so a list holding only that cell also gives null.
    if (drawn.empty()) return nullptr;
    auto overlay = pre_shared::make_shared<cell_overlay_t>();
    const std::uint32_t color = scale_alpha(argb, alpha);
    for (const grid_cell_t& cell : drawn) overlay->add_cell(terrain, cell, color);
    return overlay;
}

std::shared_ptr<cell_overlay_t> make_terrain_overlay(const terraininf_t& terrain, float alpha) {
    std::shared_ptr<cell_overlay_t> overlay;
    for (std::int32_t z = 0; z < terrain.height; ++z)
        for (std::int32_t x = 0; x < terrain.width; ++x) {
            const grid_cell_t cell{x, z};
            if (!terrain.contains(cell)) continue;
            const std::optional<std::uint32_t> color = terrain_overlay_color(terrain.cell_at(cell));
            if (!color) continue;
            // Made at the first cell that has a colour; a field without any returns null and
            // attaches no node.
            if (!overlay) overlay = pre_shared::make_shared<cell_overlay_t>();
            overlay->add_cell(terrain, cell, scale_alpha(*color, alpha));
        }
    return overlay;
}

// --- cell_markers_t ----------------------------------------------------------------------

cell_markers_t::cell_markers_t(const std::shared_ptr<cell_markers_t>& owner, std::u16string picture,
                               const float (&rect)[4])
    : UpdateV2::node_t(owner),
      render::node_t(owner, marker_render_order),
      picture_(std::make_shared<graphic::file_texture_t>(shared_wstring_t(std::u16string_view(picture)),
                                                          marker_picture_levels)),
      rect_{rect[0], rect[1], rect[2], rect[3]} {
    // The picture has only been named so far; its load() is first called from load_picture.
    UpdateV2::attach_to_render(*this);
}

void cell_markers_t::add_cell(const terraininf_t& terrain, const grid_cell_t& cell) {
    std::vector<grid_point_t> offsets;
    const std::vector<vector3_t> points = cell_ground_triangles(terrain, cell, marker_lift, &offsets);
    // The picture's top edge lies along the cell's -z edge.
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Offsets of -0.5 to 0.5 become fractions of 0 to 1 across the cell: (0.5, -0.5) gives s =
        // 1 and t = 0, the right end of the top edge. They are scaled into uv_, which holds the
        // record's part once the picture is loaded, so cells added later need no remapping.
        const float s = offsets[i].x + 0.5f, t = offsets[i].z + 0.5f;
        vertices_.push_back({points[i].x, points[i].y, points[i].z, marker_color, uv_[0] + s * (uv_[2] - uv_[0]),
                             uv_[1] + t * (uv_[3] - uv_[1])});
    }
}

bool cell_markers_t::load_picture() {
    if (loaded_) return picture_->texture != nullptr;
    // Set before the attempt, so a picture that fails is not read again on every frame.
    loaded_ = true;
    picture_->load();
    const graphic::D3DTexture* texture = picture_->texture.get();
    if (!texture || texture->surface_width == 0 || texture->surface_height == 0) {
        // Said once per picture: the cursor's markers are made anew on
        // every move.
        static std::set<std::u16string> said;
        if (said.insert(std::u16string(picture_->name.view())).second)
            DebugPrintf("cell markers: the picture %s could not be read", picture_->name.view());
        // A texture of zero size is dropped as well, because later calls judge success only by
        // whether the pointer is set.
        picture_->texture.reset();
        return false;
    }
    const float w = static_cast<float>(texture->surface_width), h = static_cast<float>(texture->surface_height);
    // NaN as the right or bottom edge stands for the picture's own edge.
    const float right = std::isnan(rect_[2]) ? static_cast<float>(texture->image_width) : rect_[2];
    const float bottom = std::isnan(rect_[3]) ? static_cast<float>(texture->image_height) : rect_[3];
    // Divided by the surface size, which can differ from the image size: an image 48 wide on a
    // surface 64 wide ends at 0.75.
    const float next[4] = {rect_[0] / w, rect_[1] / h, right / w, bottom / h};
    // The vertices made so far span the whole picture: map them into the
    // record's part.
    for (vertex_t& v : vertices_) {
        // Takes the fraction within the old range and applies it to the new one: with an old range
        // of 0 to 1 and a new one of 0.25 to 0.5, u = 0.5 becomes 0.375.
        v.u = next[0] + (v.u - uv_[0]) / (uv_[2] - uv_[0]) * (next[2] - next[0]);
        v.v = next[1] + (v.v - uv_[1]) / (uv_[3] - uv_[1]) * (next[3] - next[1]);
    }
    // Only after the loop, which still needs the old range for each vertex.
    std::copy(std::begin(next), std::end(next), std::begin(uv_));
    return true;
}

void cell_markers_t::render(const render::render_state_t& state) {
    if (state.pass != line_render_pass || vertices_.size() < 3) return;
    gpu::device_t* const device = graphic::Device();
    // Loading comes before the guards, so without a picture the call returns with no draw state
    // changed.
    if (!device || !load_picture()) return;
    const ground_states_t states;
    const graphic::texture_stage_state_guard_t stages[] = {
        {0, gpu::tss::colorop, gpu::top::modulate},
        {0, gpu::tss::colorarg1, gpu::ta::texture},
        {0, gpu::tss::colorarg2, gpu::ta::diffuse},
        {0, gpu::tss::alphaop, gpu::top::modulate},
        {0, gpu::tss::alphaarg1, gpu::ta::texture},
        {0, gpu::tss::alphaarg2, gpu::ta::diffuse},
    };
    // Made before set_texture, so that the texture bound until now is the one that comes back.
    const graphic::texture_guard_t kept(graphic::keep);
    (void)device->set_texture(0, picture_->texture->device_texture());
    const graphic::sampler_filter_guard_t filter(gpu::texf::linear);
    const graphic::fvf_guard_t format(marker_fvf);
    (void)device->draw_primitive_up(gpu::pt::trianglelist, static_cast<std::uint32_t>(vertices_.size() / 3),
                                    vertices_.data(), sizeof(vertex_t));
}

// Unlike the colour overlays, markers keep cells outside the grid, which cell_ground_triangles
// places at the field's base level.
std::shared_ptr<cell_markers_t> make_cell_markers(const terraininf_t& terrain, std::span<const grid_cell_t> cells,
                                                  std::int32_t image) {
    // The cursor's marker may stand beside the field: every cell but the
    // one that stands for none.
    std::vector<grid_cell_t> drawn(cells.begin(), cells.end());
    std::erase(drawn, invalid_cell);
    std::sort(drawn.begin(), drawn.end());
    drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
    // An empty list returns before the image is looked up, so it logs nothing.
    if (drawn.empty()) return nullptr;
    const orvik::imageinf_t* record = find_imageinf(image);
    std::u16string path;
    const std::u16string name = record ? image_file_name(*record) : std::u16string();
    // The order matters: the file table is asked only when there is a record with a name, and path
    // is filled by that call before it is tested for being empty.
    if (!record || name.empty() || !DataFileService->data_file_name(image_file_table, name, path) || path.empty()) {
        // Said once per image: a cursor moving over the field asks again
        // every step.
        static std::set<std::int32_t> said;
        if (said.insert(image).second) DebugPrintf("cell markers: image %d has no picture", image);
        return nullptr;
    }
    // Copied out of the packed record.
    const float rect[4] = {record->rect[0], record->rect[1], record->rect[2], record->rect[3]};
    auto markers = pre_shared::make_shared<cell_markers_t>(std::move(path), rect);
    for (const grid_cell_t& cell : drawn) markers->add_cell(terrain, cell);
    return markers;
}

}  // namespace orvik::Info::Terrain
