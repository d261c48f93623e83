/*
 * Turns the logic's move-then-act area into tables looked up by cell: one constructor computes the
 * area and delegates to the other, which copies what it needs, so the area may go afterwards.
 */
#include "battle/command/impact_reach.h"

#include <utility>

#include "battle/logic/action_input.h"

namespace orvik::Logic {

impactable_with_move_and_effect_t::impactable_with_move_and_effect_t(action_input_t& input,
                                                                     const skill_set_t& selection,
                                                                     gameid::UNIT_ID valet)
    : impactable_with_move_and_effect_t(move_action_area(input, selection, valet),
                                        input.actor() ? input.actor()->cell() : input.origin()) {}

impactable_with_move_and_effect_t::impactable_with_move_and_effect_t(const move_action_area_t& area, cell_t from)
    : impact_cells(area.valid_cells), second_cells(area.other_cells), third_cells(area.effect_cells), origin(from) {
    for (const auto& [cell, lists] : area.destinations) {
        target_area_t& record = areas[cell];
        record.valid_cells = lists.valid_aims;
        record.other_cells = lists.other_aims;
        record.effect_cells = lists.effect_cells;
    }
    // The braces fill the plan in declared order, so movement_left lands in score: a choice with 3
    // left scores 3. emplace keeps the first plan should a target come twice.
    for (const auto& [target, choice] : area.choices)
        plans.emplace(target, impact_plan_t{choice.destination, choice.movement_left, choice.facing,
                                            choice.effect_cells});
}

// The pointer leads into plans, so it must not outlive that entry.
const impact_plan_t* impactable_with_move_and_effect_t::plan_of(cell_t cell) const {
    const auto found = plans.find(cell);
    return found == plans.end() ? nullptr : &found->second;
}

}  // namespace orvik::Logic
