// The walk ranges of a unit as the command screens show them: the cells it
// can move to (area 1, green), the further cells its basic attack reaches
// from there (area 2, red) and the cells that attack's effect covers beyond
// (area 3, marked), with the outline of the three. The move destination
// choice, the map browsing state, the command menu and the cursor's enemy
// ranges all draw through show_walk_areas, so the ranges look the same
// everywhere. Also the marker pictures the grid screens put under the
// cursor. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "data/grid_cell.h"
#include "data/terrain.h"

namespace orvik::Logic {
class unit_t;
}

namespace orvik::Battle {

using grid_cell_t = Info::Terrain::grid_cell_t;

// Three cell sets, each sorted by row (y), then column (x), without
// duplicates.
struct walk_areas_t {
    std::vector<grid_cell_t> area1;  // where the unit can move to
    std::vector<grid_cell_t> area2;  // further cells of its reach
    std::vector<grid_cell_t> area3;  // the cells beyond those

    friend bool operator==(const walk_areas_t&, const walk_areas_t&) = default;
};

// The colours and the alpha of the two overlays, and the marker of area 3.
inline constexpr std::uint32_t walk_area1_argb = 0xFF00FF00u;
inline constexpr std::uint32_t walk_area2_argb = 0xFFFF0000u;
inline constexpr float walk_area_alpha = 0.333333f;
inline constexpr std::int32_t walk_area3_marker = 456;

// The unit's walk ranges over the running battle's terrain (none without a
// battle): its movement search and its basic attack from every cell it can
// stop on. A unit without a basic attack has only area 1.
walk_areas_t walk_areas_of(Logic::unit_t& unit);

// The union of the areas of several units, set by set; then area 1 is taken
// out of area 2, and areas 1 and 2 out of area 3, so that every cell is
// drawn once, in the strongest colour it has.
walk_areas_t unite_walk_areas(const std::vector<walk_areas_t>& parts);

using display_nodes_t = std::vector<std::shared_ptr<const void>>;

// The range display: registers with the display arbiter a request whose
// builder draws area 1 in green (leaving the own cell untinted when one is
// given), area 2 in red, the outline of the three areas and the markers of
// area 3 (when it is not empty), all through the HUD's field displays. The
// token keeps the request; it is appended to the nodes and returned. While
// it lives and its request is the newest live one, the ranges show.
std::shared_ptr<const void> show_walk_areas(const walk_areas_t& areas, std::optional<grid_cell_t> own,
                                            display_nodes_t& nodes);

// The marker pictures of the grid screens (btImage ids).
namespace cell_marker {
inline constexpr std::int32_t land = 451;
inline constexpr std::int32_t water = 452;
inline constexpr std::int32_t bridge = 453;
inline constexpr std::int32_t fly = 454;
inline constexpr std::int32_t off_field = 455;
inline constexpr std::int32_t not_a_destination = 457;
}  // namespace cell_marker

// The map's marker of a cell by its terrain kind: 451 land, 452 water,
// 453 bridge, 454 fly, 455 for no ground or a cell off the field.
std::int32_t map_marker_id(Info::Terrain::TERRAIN_ID kind);

// The move choice's marker of a cell: on a cell of area 1 other than the
// unit's own, by the terrain kind (451 land, 452 water, 454 fly, 453 for
// every other kind); on the own cell or outside area 1, 457.
std::int32_t move_marker_id(const walk_areas_t& areas, grid_cell_t own, grid_cell_t cell,
                            Info::Terrain::TERRAIN_ID kind);

}  // namespace orvik::Battle
