// The enemy turn: the state of the battle machine that plays one enemy
// unit's turn (event 106, after the unit's turn start). It decides one
// action at a time, turns it into battle-logic output and pushes the motion
// that plays it (110 a move, 111 an active skill); when the motion pops
// back it decides again, so an enemy acts and moves within its per-turn
// allowances. With nothing left to do it spends what remains of them and
// ends the turn (107); a decided battle ends the battle (109).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "battle/ai/plan_context.h"
#include "battle/flow/event_payloads.h"
#include "battle/logic/flow_queues.h"
#include "battle/logic/logic_types.h"
#include "battle/system/battle_events.h"
#include "data/terrain.h"
#include "ui/screens/ui_states.h"

namespace orvik::Logic {
class action_input_t;
class enemy_t;
}  // namespace orvik::Logic

namespace orvik::Battle {

// The reason texts of rousing a dormant enemy; handed to the units roused,
// neither shown nor logged.
inline constexpr char rouse_reason_alone[] = "They have no friends, and they don't have their own military spirits.";
inline constexpr char rouse_reason_reach[] = "There are enemy forces where the normal attack hits.";

// A behaviour to ask beside the unit's own, with the parameter it is asked
// with.
using behaviour_entry_t = std::pair<Any::any_t, ai_t*>;
using behaviour_entries_t = std::vector<behaviour_entry_t>;

// How often a player unit has drawn the enemy's attention this turn; kept
// for the whole turn beside the barred skills. No search reads it yet.
using attention_map_t = std::unordered_map<const Logic::unit_t*, std::int32_t>;

class compute_enemy_state_t : public UI::base_ui_state_t {
public:
    // Takes the enemy and the reaction queue from the argument (a
    // flow_control_state_t::param_t<Logic::enemy_t> in the usual pair; any
    // other shape leaves both empty), builds the turn's ley-line map and
    // advances the holding lists.
    compute_enemy_state_t(const std::shared_ptr<compute_enemy_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                          const Any::any_t& argument);
    ~compute_enemy_state_t() override;

    // Entered and resumed alike (after each motion it pushed), in order:
    //   1. the holding lists advance;
    //   2. a decided battle changes with 109 (empty argument);
    //   3. waiting reactions are played (a pushed motion ends the step);
    //   4. a dormant enemy that is up and on the field may be roused: the
    //      last leader (flag 0x200) alone, on a stage whose flag is 0 and
    //      with no ley line held by the enemies, rouses itself and the
    //      others; else a leader or a 0x100 enemy is roused when a player
    //      unit stands where it can walk or strike;
    //   5. decide_action with an empty behaviour list (a pushed motion ends
    //      the step);
    //   6. nothing was possible: the unit's remaining allowances are spent,
    //      condition 0x29000310 leaves it, and the state changes with 107
    //      and {1, the unit}.
    // Without a unit (an argument of another shape) only steps 1 and 2
    // run: the state raises nothing and says so in the log once.
    void on_start(bool resumed, const Any::any_t& argument) override;

    // One decision, tried in a fixed order until an action executes:
    //   1. the first decision (when the unit may walk: check_usable is 0);
    //   2. for candidate set B (built only when set A wants it), then A,
    //      skipping an empty set: each external behaviour with its
    //      parameter, each of the unit's behaviours with a fresh empty
    //      parameter, then, while no behaviour forbade it and the unit may
    //      use skills, the default action;
    //   3. the last resort, when the unit may walk and no behaviour forbade
    //      it.
    // A behaviour that reports it acted ends the call with true; a cleared
    // flag in its result forbids the default action or the last resort for
    // the rest of the call. True when an action was executed (its motion
    // pushed).
    bool decide_action(Logic::enemy_t& unit, const Any::any_t& parameter, Info::Terrain::terraininf_t& terrain,
                       const behaviour_entries_t& external);

    // Computes the input's action and pushes its motion with the device of
    // the parameter: kind 1 runs the skill (event 111), kind 2 the move
    // with the next move serial (event 110, its playing speed times 0.9).
    // The output's first-action mark is set when the unit has neither
    // moved nor acted this turn. The planning context is dropped after an
    // executed action. False, with nothing pushed, for an empty input, kind
    // 0 or another kind, and when the logic computes no output.
    bool execute_action(const std::shared_ptr<Logic::action_input_t>& input, const Any::any_t& parameter);

    const std::shared_ptr<Logic::enemy_t>& unit() const noexcept { return unit_; }
    const std::shared_ptr<Logic::flow_shared_t>& reactions() const noexcept { return reactions_; }
    const leyline_map_t& leyline_map() const noexcept { return leylines_; }
    barred_skills_t& barred_skills() noexcept { return barred_; }
    attention_map_t& attention() noexcept { return attention_; }
    // The planning context of the decision under way; null between
    // decisions and after an executed action.
    plan_context_t* context() noexcept { return context_.get(); }

private:
    // Step 4 of the start step.
    void rouse_if_called(Logic::enemy_t& unit);
    // Step 6 of the start step.
    void end_turn(Logic::enemy_t& unit);

    std::shared_ptr<Logic::flow_shared_t> reactions_;
    std::shared_ptr<Logic::enemy_t> unit_;
    leyline_map_t leylines_;
    barred_skills_t barred_;
    attention_map_t attention_;
    std::unique_ptr<plan_context_t> context_;
    bool reported_no_unit_ = false;
};

// The serial of the next move output: a process-wide 32-bit counter moved
// on atomically; past its top it starts again at 1, never giving 0.
std::uint32_t next_move_serial();
// Sets the counter (the next serial is value + 1); for tests of the wrap.
void set_move_serial(std::uint32_t value);

}  // namespace orvik::Battle
