// The running battle's ley-line joins of the turn start: a ley-line cell
// acts on the acting unit standing in it by passing to the unit's side, and
// its view shows the change; the pop-up markers are the cells' highlights.
#pragma once

#include <memory>

#include "battle/flow/turn_start_steps.h"

namespace orvik::Battle {

// The implementation the battle start-up installs (install_leyline_services):
//   trigger_leyline_cell: the cell takes the unit's side state (1 for the
//     humans' side, 2 for the enemies'); when that changed it, the cell and
//     the new state are recorded as the effect, the log says
//     "Ley line <key> at (<x>,<y>) passes to side <state> under unit <key>."
//     and the answer is true; a cell already of that side does nothing;
//   play_leyline_triggers: each recorded cell's view takes the colour of its
//     new side; a cell the humans' side took has lost its pop-up mark, so
//     its highlight goes too;
//   show_popup_marker: the cell's view shows or drops its highlight.
// Cells without a view change in the logic all the same.
std::shared_ptr<leyline_services_i> make_leyline_services();

}  // namespace orvik::Battle
