#include "battle/hud/field_displays.h"

#include "battle/hud/grid_lines.h"
#include "battle/hud/range_outline.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/system/system.h"
#include "data/terrain_overlays.h"

namespace orvik::UI {

namespace Terrain = Info::Terrain;

namespace {

// The running battle's field, or null.
const Terrain::terraininf_t* field() {
    Battle::system_t* const system = Battle::current_system();
    return system ? &system->terrain() : nullptr;
}

}  // namespace

std::shared_ptr<const void> field_displays_t::cell_overlay(const Logic::cell_list_t& cells,
                                                           std::uint32_t argb, float alpha) {
    const Terrain::terraininf_t* const terrain = field();
    return terrain ? Terrain::make_cell_overlay(*terrain, cells, argb, alpha) : nullptr;
}

std::shared_ptr<const void> field_displays_t::grid_lines(const Logic::cell_list_t& cells) {
    if (cells.empty()) return nullptr;
    return GRID_LINE::add_points_holder(cells);
}

std::shared_ptr<const void> field_displays_t::cell_markers(const Logic::cell_list_t& cells,
                                                           std::int32_t image) {
    const Terrain::terraininf_t* const terrain = field();
    return terrain ? Terrain::make_cell_markers(*terrain, cells, image) : nullptr;
}

std::shared_ptr<const void> field_displays_t::cell_overlay_around(const Logic::cell_list_t& cells,
                                                                  std::uint32_t argb, float alpha,
                                                                  Terrain::grid_cell_t own) {
    const Terrain::terraininf_t* const terrain = field();
    return terrain ? Terrain::make_cell_overlay(*terrain, cells, argb, alpha, own) : nullptr;
}

std::shared_ptr<const void> field_displays_t::range_outline(const Logic::cell_list_t& move,
                                                            const Logic::cell_list_t& reach,
                                                            const Logic::cell_list_t& further) {
    const Terrain::terraininf_t* const terrain = field();
    return terrain ? make_range_outline(*terrain, move, reach, further) : nullptr;
}

std::shared_ptr<const void> field_displays_t::valet_marker(gameid::UNIT_ID valet) {
    const Terrain::terraininf_t* const terrain = field();
    const Logic::unit_t* const unit = Logic::find_unit(valet);
    if (!terrain || !unit) return nullptr;
    const Terrain::grid_cell_t cell = unit->cell();
    return Terrain::make_cell_markers(*terrain, {&cell, 1}, valet_marker_image);
}

std::shared_ptr<const void> field_displays_t::terrain_overlay(float alpha) {
    const Terrain::terraininf_t* const terrain = field();
    return terrain ? Terrain::make_terrain_overlay(*terrain, alpha) : nullptr;
}

}  // namespace orvik::UI
