/*
 * Turns lists of grid cells into coloured outlines that lie on the terrain. Each area goes through
 * border_of on its own, which gathers the cells in a set and keeps the sides whose neighbour is
 * missing from that set. make_range_outline then wraps each non-empty result in a polyline of the
 * area's colour.
 */
#include "battle/hud/range_outline.h"

#include <set>

namespace orvik::UI {

namespace Terrain = Info::Terrain;
using Terrain::grid_cell_t;

namespace {

// The neighbour across each side of a cell's outline (corners i to i + 1):
// north, east, south, west.
constexpr grid_cell_t side_steps[4] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};

// The border edges of the area, each a two-point list.
std::vector<std::vector<Terrain::vector3_t>> border_of(const Terrain::terraininf_t& terrain,
                                                       std::span<const grid_cell_t> area) {
    // The set merges repeated cells and answers the neighbour test below. Cells off the grid never
    // enter it, so a cell at the map's rim keeps its outer side.
    std::set<grid_cell_t> cells;
    for (const grid_cell_t& cell : area)
        if (terrain.contains(cell)) cells.insert(cell);
    std::vector<std::vector<Terrain::vector3_t>> edges;
    for (const grid_cell_t& cell : cells) {
        const auto corners = Terrain::cell_outline(terrain, cell);
        for (std::size_t side = 0; side < 4; ++side) {
            const grid_cell_t across{cell.x + side_steps[side].x, cell.z + side_steps[side].z};
            if (cells.contains(across)) continue;
            // The modulo closes the ring: side 3 runs from corner 3 back to corner 0.
            edges.push_back({corners[side], corners[(side + 1) % 4]});
        }
    }
    return edges;
}

}  // namespace

std::shared_ptr<Terrain::polyline_set_t> make_range_outline(const Terrain::terraininf_t& terrain,
                                                            std::span<const grid_cell_t> move,
                                                            std::span<const grid_cell_t> reach,
                                                            std::span<const grid_cell_t> further) {
    std::shared_ptr<Terrain::polyline_set_t> set;
    const std::span<const grid_cell_t> areas[3] = {move, reach, further};
    for (std::size_t i = 0; i < 3; ++i) {
        auto edges = border_of(terrain, areas[i]);
        // Colours go by i, so with move empty, reach still gets colour 1.
        if (edges.empty()) continue;
        if (!set) set = std::make_shared<Terrain::polyline_set_t>();
        auto line = Terrain::make_terrain_polyline(range_outline_colors[i], 1.0f);
        line->closing_mode = Terrain::polyline3_t::open;
        line->polylines = std::move(edges);
        set->lines.push_back(std::move(line));
    }
    return set;
}

}  // namespace orvik::UI
