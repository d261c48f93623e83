#include "battle/hud/range_outline.h"

#include <set>

#include "olib/pre_shared.h"

namespace orvik::UI {

namespace Terrain = Info::Terrain;
using Terrain::grid_cell_t;

namespace {

// The neighbour across each side of a cell's outline (cell_outline's
// corners i to i + 1): north, east, south, west.
constexpr grid_cell_t side_steps[4] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};

void add_border(Terrain::terrain_lines_t& lines, const Terrain::terraininf_t& terrain,
                std::span<const grid_cell_t> area, std::uint32_t color) {
    std::set<grid_cell_t> cells;
    for (const grid_cell_t& cell : area)
        if (terrain.contains(cell)) cells.insert(cell);
    for (const grid_cell_t& cell : cells) {
        const auto corners = Terrain::cell_outline(terrain, cell);
        for (std::size_t side = 0; side < 4; ++side) {
            const grid_cell_t across{cell.x + side_steps[side].x, cell.z + side_steps[side].z};
            if (cells.contains(across)) continue;
            lines.add_segment(corners[side], corners[(side + 1) % 4], color);
        }
    }
}

}  // namespace

std::shared_ptr<Terrain::terrain_lines_t> make_range_outline(const Terrain::terraininf_t& terrain,
                                                             std::span<const grid_cell_t> move,
                                                             std::span<const grid_cell_t> reach,
                                                             std::span<const grid_cell_t> further) {
    auto lines = pre_shared::make_shared<Terrain::terrain_lines_t>();
    const std::span<const grid_cell_t> areas[3] = {move, reach, further};
    for (std::size_t i = 0; i < 3; ++i) add_border(*lines, terrain, areas[i], range_outline_colors[i]);
    if (lines->segment_count() == 0) return nullptr;
    return lines;
}

}  // namespace orvik::UI
