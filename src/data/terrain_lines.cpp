/*
 * Turns cell corners on the fitted ground into a list of coloured line segments and draws that
 * list. The two make functions walk the cells, sample the terrain through corner_point and hand
 * closed outlines or single step marks to the node, which stores them as vertex pairs. Heights are
 * read while the lines are built, and drawing works from the stored vertices alone, so a later
 * change of the ground needs a new object. Vertices are added two at a time, and both the counting
 * and the draw rely on that pairing.
 */
#include "data/terrain_lines.h"

#include "data/terrain_surface.h"
#include "olib/device_guards.h"
#include "olib/graphics_services.h"
#include "olib/layer_3d.h"
#include "olib/pre_shared.h"
#include "platform/gpu.h"

namespace orvik::Info::Terrain {

namespace gpu = platform::gpu;
using platform::math::vector3_t;

namespace {

// Must match the member order of vertex_t, since the draw hands its array to the device unchanged
// with sizeof(vertex_t) as the stride.
constexpr std::uint32_t line_fvf = gpu::fvf::xyz | gpu::fvf::diffuse;

// The corners of a cell, as offsets from its centre, in outline order.
constexpr grid_point_t corner_offsets[4] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};

// The step scan's neighbours: north, south, west, east.
constexpr DIR_ID step_directions[4] = {0, 2, 3, 1};

// The offset serves twice: added to the centre it gives the position, and passed on it tells
// surface_point which part of this cell's ground to use. Cell (3, 2) with offset (0.5, -0.5) gives
// the point (4, 2). A corner shared by two cells can therefore come out at two heights, which is
// what the step marks measure.
vector3_t corner_point(const terraininf_t& terrain, const grid_cell_t& cell, const grid_point_t& offset, float dy) {
    const grid_point_t p{static_cast<float>(cell.x) + 0.5f + offset.x, static_cast<float>(cell.z) + 0.5f + offset.z};
    return terrain.surface_point(terrain.index_of(cell), p, offset, dy);
}

vector3_t lifted(vector3_t point) {
    point.y += line_lift;
    return point;
}

// The marks of the steps up from the cell toward its neighbours.
void add_step_marks(terrain_lines_t& lines, const terraininf_t& terrain, const grid_cell_t& cell) {
    for (const DIR_ID direction : step_directions) {
        const grid_cell_t step = direction_step(direction);
        const grid_cell_t neighbour{cell.x + step.x, cell.z + step.z};
        if (neighbour.x < 0 || neighbour.z < 0 || neighbour.x >= terrain.width || neighbour.z >= terrain.height ||
            !terrain.contains(neighbour))
            continue;
        // For a step of +1 in x from cell 3, here.x is 0.5 and there.x is -0.5, and both name x =
        // 4. The axis without a step takes the two values of along, which gives the two ends of
        // the edge.
        for (const float along : {-0.5f, 0.5f}) {
            // The edge's end as an offset from this cell's centre, and the
            // same point from the neighbour's.
            const grid_point_t here{step.x != 0 ? 0.5f * static_cast<float>(step.x) : along,
                                    step.z != 0 ? 0.5f * static_cast<float>(step.z) : along};
            const grid_point_t there{here.x - static_cast<float>(step.x), here.z - static_cast<float>(step.z)};
            const vector3_t low = corner_point(terrain, cell, here, 0.0f);
            const vector3_t high = corner_point(terrain, neighbour, there, 0.0f);
            // The difference is signed, so an edge visited from both of its cells is marked from
            // the lower one only. The lift is added after the comparison and does not affect the
            // threshold.
            if (high.y - low.y > step_mark_rise) lines.add_segment(lifted(low), lifted(high), step_mark_color);
        }
    }
}

}  // namespace

// UpdateV2::node_t is a virtual base, so this most derived class has to initialise it itself.
terrain_lines_t::terrain_lines_t(const std::shared_ptr<terrain_lines_t>& owner)
    : UpdateV2::node_t(owner), render::node_t(owner, line_render_order) {
    UpdateV2::attach_to_render(*this);
}

void terrain_lines_t::add_segment(const vector3_t& a, const vector3_t& b, std::uint32_t color) {
    vertices_.push_back({a.x, a.y, a.z, color});
    vertices_.push_back({b.x, b.y, b.z, color});
}

// Four points give four segments, the modulo joining point 3 back to point 0. Fewer than two
// points add nothing.
void terrain_lines_t::add_loop(std::span<const vector3_t> points, std::uint32_t color) {
    if (points.size() < 2) return;
    for (std::size_t i = 0; i < points.size(); ++i) add_segment(points[i], points[(i + 1) % points.size()], color);
}

// Reading the first vertex of each pair is enough, because add_segment gives both ends the same
// colour.
std::size_t terrain_lines_t::segment_count(std::uint32_t color) const noexcept {
    std::size_t n = 0;
    for (std::size_t i = 0; i < vertices_.size(); i += 2)
        if (vertices_[i].color == color) ++n;
    return n;
}

void terrain_lines_t::render(const render::render_state_t& state) {
    if (state.pass != line_render_pass || vertices_.size() < 2) return;
    gpu::device_t* const device = graphic::Device();
    if (!device) return;
    // Thin lines over the field: depth-tested so that walls and units hide
    // them, never written to the depth buffer, blended by their alpha; every
    // state comes back afterwards.
    using graphic::render_state_guard_t;
    using graphic::texture_stage_state_guard_t;
    // The guards put the old states back when they are destroyed, so they have to stay named
    // locals that live past the draw call.
    const render_state_guard_t states[] = {
        {gpu::rs::zenable, 1},          {gpu::rs::zwriteenable, 0},         {gpu::rs::lighting, 0},
        {gpu::rs::fogenable, 0},        {gpu::rs::alphatestenable, 0},      {gpu::rs::alphablendenable, 1},
        {gpu::rs::srcblend, gpu::blend::srcalpha}, {gpu::rs::destblend, gpu::blend::invsrcalpha},
        {gpu::rs::cullmode, gpu::cull::none},
    };
    const texture_stage_state_guard_t stages[] = {
        {0, gpu::tss::colorop, gpu::top::selectarg1},
        {0, gpu::tss::colorarg1, gpu::ta::diffuse},
        {0, gpu::tss::alphaop, gpu::top::selectarg1},
        {0, gpu::tss::alphaarg1, gpu::ta::diffuse},
    };
    const graphic::texture_guard_t no_texture;
    const graphic::fvf_guard_t format(line_fvf);
    // The points are world positions.
    const graphic::transform_guard_t world(graphic::transform_world);
    // The identity is set only if the guard could read the current transform.
    if (world.read()) (void)graphic::SetWorldTransform(platform::math::matrix_t::identity());
    (void)device->draw_primitive_up(gpu::pt::linelist, static_cast<std::uint32_t>(segment_count()), vertices_.data(),
                                    sizeof(vertex_t));
}

std::array<vector3_t, 4> cell_outline(const terraininf_t& terrain, const grid_cell_t& cell) {
    std::array<vector3_t, 4> points;
    for (std::size_t i = 0; i < points.size(); ++i) points[i] = corner_point(terrain, cell, corner_offsets[i], line_lift);
    return points;
}

std::shared_ptr<terrain_lines_t> make_grid_lines(const terraininf_t& terrain, bool with_steps) {
    auto lines = pre_shared::make_shared<terrain_lines_t>();
    for (std::int32_t z = 0; z < terrain.height; ++z)
        for (std::int32_t x = 0; x < terrain.width; ++x) {
            const grid_cell_t cell{x, z};
            if (!terrain.contains(cell)) continue;
            const auto outline = cell_outline(terrain, cell);
            lines->add_loop(outline, grid_line_color);
        }
    // A second walk over the field, so that every mark follows all the outlines in the vertex
    // list.
    if (with_steps)
        for (std::int32_t z = 0; z < terrain.height; ++z)
            for (std::int32_t x = 0; x < terrain.width; ++x)
                if (terrain.contains({x, z})) add_step_marks(*lines, terrain, {x, z});
    return lines;
}

// The cells are used as given, with no grid test and no removal of repeats: a cell listed twice
// gets eight segments.
std::shared_ptr<terrain_lines_t> make_cell_lines(const terraininf_t& terrain, std::span<const grid_cell_t> cells) {
    if (cells.empty()) return nullptr;
    auto lines = pre_shared::make_shared<terrain_lines_t>();
    for (const grid_cell_t& cell : cells) {
        const auto outline = cell_outline(terrain, cell);
        lines->add_loop(outline, grid_line_color);
    }
    return lines;
}

}  // namespace orvik::Info::Terrain
