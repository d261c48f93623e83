// Lines and tinted areas on the battle field's ground, drawn by the widget
// toolkit's polylines (ui/widget/line.h): the outline of the grid's cells
// with the marks of the steps in the ground, tinted cells (ranges, the
// terrain's kinds) and the rippling highlight around a unit. This unit only
// fills the polylines' point lists and sets their properties.
//
// Every point is a world point on the fitted ground (data/terrain_surface.h)
// lifted by 0.05. Each maker attaches what it makes to the current draw and
// render containers; its caller owns it, and dropping it removes the
// drawing.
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
#include "data/terrain_surface.h"
#include "olib/graphic_state.h"
#include "olib/update_v2.h"
#include "ui/widget/line.h"

namespace orvik::Info::Terrain {

using polyline3_t = widget::polyline3_t;

// The lift of every point above the ground.
inline constexpr float terrain_line_lift = 0.05f;

// The presets' colours (ARGB).
inline constexpr std::uint32_t grid_line_color = 0xA0C0C0C0u;
inline constexpr std::uint32_t step_mark_color = 0x20FFFFFFu;
inline constexpr std::uint32_t ripple_ring_color = 0x40FFFFFFu;
// The least rise between two cells' ground that gets step marks.
inline constexpr float step_mark_rise = 0.1f;

// The terrain kinds' colours in the kind overlay, by kind 0 to 4.
inline constexpr std::uint32_t kind_overlay_colors[5] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF00FFFFu,
                                                         0xFFFFFFFFu};

// The ripple's clock: advances the one ripple phase that every ripple
// shares, once a frame, a whole turn every 2.5 seconds, and turns the
// textured area's screen points into the rings' texture coordinates.
class terraininf_t::undulate_t final : public advancer::node_t {
public:
    static constexpr double period_seconds = 2.5;

    // Centred on the cell's centre; attached to the current advancer
    // container.
    undulate_t(const std::shared_ptr<undulate_t>& owner, const grid_cell_t& cell);

    // On a frame the phase has not yet moved in: phase += step / 2.5,
    // modulo 1.
    void advance(const inputter::state_t& state) override;

    // The screen vertices, unprojected through the current camera, get
    // both texture coordinates r^0.75 + 0.5 - phase, r their distance from
    // the centre in cells.
    void texture_coordinates(widget::textured_vertex_t* vertices, std::size_t count);

    const grid_point_t& centre() const noexcept { return centre_; }

    // The shared phase in [0, 1), and the frame number it last moved in.
    static double& phase() noexcept;
    static std::int32_t& phase_frame() noexcept;

private:
    grid_point_t centre_;
    std::vector<vector3_t> world_points_;
};

using undulate_t = terraininf_t::undulate_t;

// Several polylines kept together (and the clock of a ripple): the drawing
// lasts while the set lives.
struct polyline_set_t {
    std::vector<std::shared_ptr<polyline3_t>> lines;
    std::shared_ptr<undulate_t> ripple;
    std::shared_ptr<graphic::file_texture_t> ring_picture;
};

// The rings' picture, a name of the data-file table's bmp pictures.
inline constexpr std::u16string_view ripple_ring_picture = u"effect\\circle_18";
inline constexpr std::int32_t ripple_picture_table = 17;

// A polyline of the colour and width (alpha 1), at render order 0.5, draw
// priority 2 (depth 1.0) and value 0.125, attached.
std::shared_ptr<polyline3_t> make_terrain_polyline(std::uint32_t color, float width);

// The presets: grid lines (0xA0C0C0C0, width 1, each list a loop), step
// marks (0x20FFFFFF, width 1, open lists) and areas (no line colour, the
// fill in the caller's colour, filled lists around their first point, at
// render order 1.0 and value 0).
std::shared_ptr<polyline3_t> make_grid_line_polyline();
std::shared_ptr<polyline3_t> make_step_mark_polyline();
std::shared_ptr<polyline3_t> make_area_polyline(std::uint32_t color, float width);

// The four corners of a cell on the terrain's ground, lifted: from the
// centre (-0.5, -0.5), (0.5, -0.5), (0.5, 0.5), (-0.5, 0.5), each taken in
// this cell.
std::array<vector3_t, 4> cell_outline(const terraininf_t& terrain, const grid_cell_t& cell);

// The cells' outlines added to the polyline, on the terrain: without
// filled four corners each, with filled the centre and then the corners.
// The corners from the centre (-0.5, -0.5), (0.5, -0.5), (0.5, 0.5),
// (-0.5, 0.5), each taken in its own cell.
void add_cell_outlines(polyline3_t& polyline, const terraininf_t& terrain, bool filled,
                       std::span<const grid_cell_t> cells);

// The marks of every step in the ground: for each cell and each neighbour
// on the grid (north, south, west, east), at both ends of their edge, a
// line from this cell's ground up to the neighbour's when the neighbour's
// lies more than 0.1 higher.
std::vector<std::vector<vector3_t>> step_marks(const terraininf_t& terrain);

// The outline of every cell of the field; with steps, also the step marks.
std::shared_ptr<polyline_set_t> make_grid_lines(const terraininf_t& terrain, bool with_steps);

// The cells filled in the colour; none for an empty list.
std::shared_ptr<polyline3_t> make_area(const terraininf_t& terrain, std::span<const grid_cell_t> cells,
                                       std::uint32_t color, float width);

// The cells but the centre cell filled twice: once in the colour, once in
// 0x40FFFFFF at render order 0.9, textured with the rings' picture whose
// texture coordinates the rings' clock, centred on the centre cell, sets
// before each draw; none for an empty list.
std::shared_ptr<polyline_set_t> make_ripple_area(const terraininf_t& terrain, std::span<const grid_cell_t> cells,
                                                 std::uint32_t color, const grid_cell_t& centre, float width);

// One area per terrain kind 0 to 4 that has cells, its cells in index
// order, in the kind's colour; none for a grid without such a cell.
std::shared_ptr<polyline_set_t> make_kind_overlay(const terraininf_t& terrain, float width);

}  // namespace orvik::Info::Terrain
