/*
 * Turns a unit's movement search into three sorted, duplicate-free cell sets, merges the sets of
 * several units, and hands a result to the display arbiter as a drawing request. A caller gets the
 * areas from walk_areas_of, may merge them with unite_walk_areas, and passes them to
 * show_walk_areas. The sets stay sorted throughout, because subtracting one area from another and
 * testing for a move destination both use binary search. The marker functions pick the picture id
 * for a single cell.
 */
#include "battle/command/walk_areas.h"

#include <algorithm>
#include <utility>

#include "battle/command/action_lists.h"
#include "battle/command/player_phase.h"
#include "battle/logic/target_areas.h"
#include "battle/logic/unit.h"
#include "battle/system/system.h"

namespace orvik::Battle {

namespace {

// Sorting comes first because std::unique drops only neighbouring duplicates.
void sort_cells(std::vector<grid_cell_t>& cells) {
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
}

// Takes the cells of `drop` (sorted) out of `cells` (sorted).
void remove_cells(std::vector<grid_cell_t>& cells, const std::vector<grid_cell_t>& drop) {
    // Erasing keeps the remaining cells in order, so the result can itself be the `drop` of a
    // later call, as area 2 is in unite_walk_areas.
    std::erase_if(cells, [&drop](const grid_cell_t& c) { return std::binary_search(drop.begin(), drop.end(), c); });
}

}  // namespace

walk_areas_t walk_areas_of(Logic::unit_t& unit) {
    system_t* const battle = current_system();
    Info::Terrain::terraininf_t* const terrain = battle ? &battle->terrain() : nullptr;
    Logic::overlay_area_t range = Logic::walk_range(unit, terrain);
    walk_areas_t areas{std::move(range.origin_cells), std::move(range.attack_cells), std::move(range.effect_cells)};
    // Each set is put in order by itself; a cell that stands in two of the sets is not taken out
    // of either here.
    sort_cells(areas.area1);
    sort_cells(areas.area2);
    sort_cells(areas.area3);
    return areas;
}

walk_areas_t unite_walk_areas(const std::vector<walk_areas_t>& parts) {
    walk_areas_t all;
    for (const walk_areas_t& part : parts) {
        all.area1.insert(all.area1.end(), part.area1.begin(), part.area1.end());
        all.area2.insert(all.area2.end(), part.area2.begin(), part.area2.end());
        all.area3.insert(all.area3.end(), part.area3.begin(), part.area3.end());
    }
    sort_cells(all.area1);
    sort_cells(all.area2);
    sort_cells(all.area3);
    // Must follow the sorting, which the binary search relies on. A cell that is area 2 for one
    // unit and area 1 for another ends up in area 1 alone.
    remove_cells(all.area2, all.area1);
    remove_cells(all.area3, all.area1);
    remove_cells(all.area3, all.area2);
    return all;
}

std::shared_ptr<const void> show_walk_areas(const walk_areas_t& areas, std::optional<grid_cell_t> own,
                                            display_nodes_t& nodes) {
    // The builder captures the areas and the own cell by value, so it does not depend on the
    // caller's objects still existing when the arbiter runs it.
    std::shared_ptr<const void> token =
        traffic_regulation_t::request([areas, own](traffic_regulation_t::nodes_t& shown) {
            preview_displays_i& displays = PreviewDisplays.get();
            if (own)
                shown.push_back(displays.cell_overlay_around(areas.area1, walk_area1_argb, walk_area_alpha, *own));
            else
                shown.push_back(displays.cell_overlay(areas.area1, walk_area1_argb, walk_area_alpha));
            shown.push_back(displays.cell_overlay(areas.area2, walk_area2_argb, walk_area_alpha));
            shown.push_back(displays.range_outline(areas.area1, areas.area2, areas.area3));
            if (!areas.area3.empty()) shown.push_back(displays.cell_markers(areas.area3, walk_area3_marker));
        });
    nodes.push_back(token);
    return token;
}

std::int32_t map_marker_id(Info::Terrain::TERRAIN_ID kind) {
    switch (kind) {
    case Info::Terrain::terrain_land:
        return cell_marker::land;
    case Info::Terrain::terrain_water:
        return cell_marker::water;
    case Info::Terrain::terrain_bridge:
        return cell_marker::bridge;
    case Info::Terrain::terrain_fly:
        return cell_marker::fly;
    default:
        return cell_marker::off_field;
    }
}

std::int32_t move_marker_id(const walk_areas_t& areas, grid_cell_t own, grid_cell_t cell,
                            Info::Terrain::TERRAIN_ID kind) {
    // Area 1 must be sorted for this search. The own cell is tested separately because it gets the
    // refusal marker even when area 1 contains it.
    if (cell == own || !std::binary_search(areas.area1.begin(), areas.area1.end(), cell))
        return cell_marker::not_a_destination;
    switch (kind) {
    case Info::Terrain::terrain_land:
        return cell_marker::land;
    case Info::Terrain::terrain_water:
        return cell_marker::water;
    case Info::Terrain::terrain_fly:
        return cell_marker::fly;
    default:
        return cell_marker::bridge;
    }
}

}  // namespace orvik::Battle
