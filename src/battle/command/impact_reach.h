// The reach of an action for the target choice: every cell the action can
// land on, from where the unit stands or after a move, with the plan that
// reaches each, built over the logic's move-then-act area. Main thread
// only.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>

#include "battle/logic/target_areas.h"

namespace orvik::Logic {

// How a target cell is reached: the cell the unit moves to first (its own
// for none), how good that is (higher is better: the movement left there),
// the facing toward the target and the cells the action covers from there.
struct impact_plan_t {
    cell_t destination{};
    std::int32_t score = 0;
    std::int32_t facing = 0;
    cell_list_t cells;
};

class impactable_with_move_and_effect_t {
public:
    // The reach of the selection for the input's actor: from its movement
    // search when it may move now, else from its own cell (the valet key 0
    // for an action that calls none).
    impactable_with_move_and_effect_t(action_input_t& input, const skill_set_t& selection, gameid::UNIT_ID valet);
    // The reach of a computed move-then-act area for a unit on the origin.
    impactable_with_move_and_effect_t(const move_action_area_t& area, cell_t origin);

    // The area record of a standing cell: its aimable cells with a target
    // and without; an empty record is made for a cell without one.
    target_area_t& area_at(cell_t cell) { return areas[cell]; }
    bool has_area(cell_t cell) const { return areas.count(cell) != 0; }
    const impact_plan_t* plan_of(cell_t cell) const;

    std::unordered_map<cell_t, target_area_t, cell_hash_t> areas;
    // The cells that may be decided: aimed with a target from some cell.
    cell_list_t impact_cells;
    // The aimable cells without a target anywhere.
    cell_list_t second_cells;
    // The cells the action covers from any aim: for an action over the
    // whole field, the cells that make a decision valid.
    cell_list_t third_cells;
    // By target cell, in cell order, so that ties resolve the same way on
    // every run.
    std::map<cell_t, impact_plan_t> plans;
    // Cells the cursor's first choice groups under another; none are built.
    std::unordered_map<cell_t, cell_t, cell_hash_t> representatives;
    cell_t origin{};
};

}  // namespace orvik::Logic
