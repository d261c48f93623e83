// The outline of a unit's walk areas on the battle field: the outer border
// of each area (the edges of its cells that no other cell of the same area
// shares) in the area's colour, each edge a two-point open list of a
// terrain polyline (ui/widget/terrain_polylines.h). An edge between two areas
// belongs to the border of both and is drawn in both colours. Main thread
// only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "data/grid_cell.h"
#include "data/terrain.h"
#include "ui/widget/terrain_polylines.h"

namespace orvik::UI {

// The border colours of the three areas: the cells the unit can move to,
// the further cells of its reach, and the cells beyond.
inline constexpr std::array<std::uint32_t, 3> range_outline_colors = {0xFF60FF60u, 0xFFFF6060u, 0xFFFFE060u};

// The border of each area's cells on the grid (cells off the grid are left
// out; repeated cells count once), one polyline per area with a border in
// the order given; none when all three are empty.
std::shared_ptr<Info::Terrain::polyline_set_t> make_range_outline(
    const Info::Terrain::terraininf_t& terrain, std::span<const Info::Terrain::grid_cell_t> move,
    std::span<const Info::Terrain::grid_cell_t> reach, std::span<const Info::Terrain::grid_cell_t> further);

}  // namespace orvik::UI
