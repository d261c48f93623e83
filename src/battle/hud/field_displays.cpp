/*
 * Turns lists of cells into drawings on the battle field. The methods keep no state of their own:
 * those that need a running battle ask field() on each call and answer empty when it is null, then
 * hand the cells to a terrain builder and return its shared result. Grid lines go another way,
 * through a holder on the shared viewer, which looks up the battle itself.
 */
#include "battle/hud/field_displays.h"

#include <algorithm>

#include "battle/hud/grid_lines.h"
#include "battle/hud/range_outline.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/system/system.h"
#include "data/terrain_cursors.h"
#include "olib/draw_state.h"
#include "ui/widget/terrain_polylines.h"

namespace orvik::UI {

namespace Terrain = Info::Terrain;

namespace {

// The running battle's field, or null.
const Terrain::terraininf_t* field() {
    Battle::system_t* const system = Battle::current_system();
    return system ? &system->terrain() : nullptr;
}

// The cells but the one that stands for none, once each, in cell order.
std::vector<Terrain::grid_cell_t> marked_cells(const Logic::cell_list_t& cells) {
    // Sorting must come before unique, which drops equal neighbours only: B, none, A, B becomes A,
    // B. The caller's list stays untouched because this is a copy.
    std::vector<Terrain::grid_cell_t> out(cells.begin(), cells.end());
    std::erase(out, Terrain::invalid_cell);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace

std::shared_ptr<const void> field_displays_t::cell_overlay(const Logic::cell_list_t& cells,
                                                           std::uint32_t argb, float alpha) {
    const Terrain::terraininf_t* const terrain = field();
    return terrain ? Terrain::make_area(*terrain, cells, draw::scale_alpha(argb, alpha), area_line_width) : nullptr;
}

std::shared_ptr<const void> field_displays_t::grid_lines(const Logic::cell_list_t& cells) {
    // An empty list must not be registered: it would become the newest kind-0 holder and hide the
    // range of an older one.
    if (cells.empty()) return nullptr;
    return GRID_LINE::add_points_holder(cells);
}

std::shared_ptr<const void> field_displays_t::cell_markers(const Logic::cell_list_t& cells,
                                                           std::int32_t image) {
    // The cursor builder takes no terrain, so the field is asked for just to make sure that a
    // battle runs.
    if (!field()) return nullptr;
    return Terrain::make_cell_cursors(marked_cells(cells), image);
}

std::shared_ptr<const void> field_displays_t::cursor_marker(Terrain::grid_cell_t cell, std::int32_t image) {
    if (!field() || cell == Terrain::invalid_cell) return nullptr;
    return Terrain::make_cell_cursor(cell, image, true);
}

std::shared_ptr<const void> field_displays_t::cell_overlay_around(const Logic::cell_list_t& cells,
                                                                  std::uint32_t argb, float alpha,
                                                                  Terrain::grid_cell_t own) {
    const Terrain::terraininf_t* const terrain = field();
    return terrain ? Terrain::make_ripple_area(*terrain, cells, draw::scale_alpha(argb, alpha), own, area_line_width)
                   : nullptr;
}

std::shared_ptr<const void> field_displays_t::range_outline(const Logic::cell_list_t& move,
                                                            const Logic::cell_list_t& reach,
                                                            const Logic::cell_list_t& further) {
    const Terrain::terraininf_t* const terrain = field();
    return terrain ? make_range_outline(*terrain, move, reach, further) : nullptr;
}

std::shared_ptr<const void> field_displays_t::valet_marker(gameid::UNIT_ID valet) {
    const Logic::unit_t* const unit = Logic::find_unit(valet);
    if (!field() || !unit) return nullptr;
    // The cell is read at this moment; after the valet moves, the caller has to ask for a new
    // marker.
    return Terrain::make_cell_cursor(unit->cell(), valet_marker_image, false);
}

std::shared_ptr<const void> field_displays_t::terrain_overlay(float alpha) {
    const Terrain::terraininf_t* const terrain = field();
    if (!terrain) return nullptr;
    // The builder takes no alpha, so the factor is applied to each finished area's fill colour
    // before the set is handed out.
    std::shared_ptr<Terrain::polyline_set_t> overlay = Terrain::make_kind_overlay(*terrain, area_line_width);
    // The kinds' colours at the caller's alpha.
    if (overlay)
        for (const auto& area : overlay->lines) area->fill_color = draw::scale_alpha(area->fill_color, alpha);
    return overlay;
}

}  // namespace orvik::UI
