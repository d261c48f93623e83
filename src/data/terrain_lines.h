// Lines drawn on the battle field's ground: the outlines of the grid's
// cells (every cell of the field, or the cells of a list such as a range)
// and the short vertical marks where the ground steps up between two cells.
// Every point is a cell corner on the fitted ground (data/terrain_surface.h)
// lifted by 0.05 world units, so the lines lie just above the field.
//
// A lines object is a render node: it joins the current render container
// when made and is drawn in the 3D layer's pass 6, after the field, tested
// against the depth buffer but not writing it, as thin untextured lines
// blended by their alpha. Its maker owns it; dropping it removes the lines.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "data/grid_cell.h"
#include "data/terrain.h"
#include "olib/update_v2.h"
#include "platform/math.h"

namespace orvik::Info::Terrain {

// Colours of the two kinds of line (ARGB).
inline constexpr std::uint32_t grid_line_color = 0xA0C0C0C0u;
inline constexpr std::uint32_t step_mark_color = 0x20FFFFFFu;
// Lift of every point above the ground, and the least rise of a step that
// gets its marks.
inline constexpr float line_lift = 0.05f;
inline constexpr float step_mark_rise = 0.1f;
// The render pass the lines are drawn in, and their place in its order.
inline constexpr std::int32_t line_render_pass = 6;
inline constexpr float line_render_order = 0.5f;

class terrain_lines_t final : public render::node_t {
public:
    // Position and colour: the vertex format xyz | diffuse.
    struct vertex_t {
        float x, y, z;
        std::uint32_t color;
    };

    explicit terrain_lines_t(const std::shared_ptr<terrain_lines_t>& owner);

    void add_segment(const platform::math::vector3_t& a, const platform::math::vector3_t& b, std::uint32_t color);
    // The points as a closed outline (the last joined back to the first).
    void add_loop(std::span<const platform::math::vector3_t> points, std::uint32_t color);

    // Two vertices per segment.
    const std::vector<vertex_t>& vertices() const noexcept { return vertices_; }
    std::size_t segment_count() const noexcept { return vertices_.size() / 2; }
    // The segments of one colour.
    std::size_t segment_count(std::uint32_t color) const noexcept;

    void render(const render::render_state_t& state) override;

private:
    std::vector<vertex_t> vertices_;
};

// The four corners of a cell on the terrain's ground, lifted: from the
// centre (-0.5, -0.5), (0.5, -0.5), (0.5, 0.5), (-0.5, 0.5), each taken in
// this cell.
std::array<platform::math::vector3_t, 4> cell_outline(const terraininf_t& terrain, const grid_cell_t& cell);

// The outline of every cell of the field; with steps also a mark at each
// end of every edge where the ground of the neighbour lies more than 0.1
// above this cell's, drawn from the lower side. Without a current render
// container the lines are made all the same but never drawn (logged).
std::shared_ptr<terrain_lines_t> make_grid_lines(const terraininf_t& terrain, bool with_steps);

// The outline of each cell of the list (sorted by row, then column); none
// for an empty list.
std::shared_ptr<terrain_lines_t> make_cell_lines(const terraininf_t& terrain, std::span<const grid_cell_t> cells);

}  // namespace orvik::Info::Terrain
