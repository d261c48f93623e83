// The HUD's drawings on the battle field for the command screens: range
// tints (areas), grid lines, marker cursors, the walk areas' outline, valet
// markers and the terrain overlay (the PreviewDisplays service of
// battle/command/action_lists.h, installed with the battle system). Each
// drawing lies on the running battle's field; its answer is a handle that
// keeps it shown while held. Without a running battle, or with nothing to
// draw, the answer is empty. Main thread only.
#pragma once

#include <memory>

#include "battle/command/action_lists.h"

namespace orvik::UI {

// The marker picture over a valet's cell ("btImage" id).
inline constexpr std::int32_t valet_marker_image = 458;
// The width of the tinted areas' (unseen) outlines.
inline constexpr float area_line_width = 1.0f;

class field_displays_t final : public Battle::preview_displays_i {
public:
    std::shared_ptr<const void> cell_overlay(const Logic::cell_list_t& cells, std::uint32_t argb,
                                             float alpha) override;
    // The cells as the grid line viewer's newest range: outlined while the
    // grid line option shows ranges.
    std::shared_ptr<const void> grid_lines(const Logic::cell_list_t& cells) override;
    std::shared_ptr<const void> cell_markers(const Logic::cell_list_t& cells, std::int32_t image) override;
    std::shared_ptr<const void> cursor_marker(Info::Terrain::grid_cell_t cell, std::int32_t image) override;
    std::shared_ptr<const void> cell_overlay_around(const Logic::cell_list_t& cells, std::uint32_t argb,
                                                    float alpha, Info::Terrain::grid_cell_t own) override;
    std::shared_ptr<const void> range_outline(const Logic::cell_list_t& move,
                                              const Logic::cell_list_t& reach,
                                              const Logic::cell_list_t& further) override;
    // A marker on the cell where the valet stands now; none for a key
    // without a unit in the battle.
    std::shared_ptr<const void> valet_marker(gameid::UNIT_ID valet) override;
    std::shared_ptr<const void> terrain_overlay(float alpha) override;
};

}  // namespace orvik::UI
