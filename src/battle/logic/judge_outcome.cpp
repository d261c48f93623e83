#include "battle/logic/judge_outcome.h"

#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/logic/world.h"

namespace orvik::Logic {

namespace {

// A human knocked down (down state 1) on a cell an enemy holds.
constexpr std::int32_t knocked_down = 1;

bool human_down_under_enemy() {
    for (human_t* human : list_human_units()) {
        if (human->down_state() == knocked_down && has_enemy_at(human->cell())) return true;
    }
    return false;
}

std::int32_t decide() {
    if (human_down_under_enemy() || !any_player()) return outcome_defeat;
    // The enemy construction counts the counted enemies it made (class 1);
    // the battle's set-up resets the count.
    if (enemy_t::enemy_count(1) > 0) return any_counted_enemy() ? outcome_undecided : outcome_victory;
    return any_enemy() ? outcome_undecided : outcome_victory;
}

}  // namespace

std::int32_t judge_outcome() {
    world_t* system = current_world();
    if (system == nullptr) return outcome_undecided;
    if (const std::int32_t already = system->outcome(); already != 0) return already;
    if (system->script_mode() != 0) return outcome_undecided;
    const std::int32_t outcome = decide();
    if (outcome != outcome_undecided) (void)system->set_outcome(outcome, 0, false);
    return outcome;
}

}  // namespace orvik::Logic
