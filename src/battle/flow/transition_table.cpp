/*
 * Builds the battle's transition table and reserves its first state. Each row pairs an event and a
 * source state class with a factory; when the machine follows the row, the factory makes a fresh
 * target state from the machine's context and the event's argument. One event may stand in several
 * rows, and then the source state decides the target. A compile-time check keeps the listed event
 * numbers apart.
 */
#include "battle/flow/transition_table.h"

#include <cstddef>
#include <iterator>

#include "battle/command/action_lists.h"
#include "battle/command/command_states.h"
#include "battle/command/user_menu.h"
#include "battle/flow/flow_states.h"
#include "battle/flow/state_factory.h"
#include "battle/flow/wait_states.h"
#include "battle/presentation/motion_states.h"
#include "battle/system/battle_events.h"
#include "ui/screens/change_config_state.h"
#include "ui/screens/change_name_state.h"
#include "ui/screens/choice_order_state.h"
#include "ui/screens/count_state.h"
#include "ui/screens/instruction_state.h"
#include "ui/screens/notice_state.h"
#include "ui/screens/ui_states.h"
#include "ui/screens/yes_no_state.h"

namespace orvik::Battle {

namespace {

// Every event the table names, the framework's with the battle's: no two may
// share a number, or one row would silently replace another.
constexpr UI::EVENT table_events[] = {
    UI::event_leave,         UI::event_notice,      UI::event_yes_no,      UI::event_yes_no_cancel,
    UI::event_count,         event_wait,            UI::event_options,     UI::event_change_name,
    UI::event_instruction,   event_begin_round,     event_flow_control,    event_begin_turn,
    event_player_turn,       event_enemy_turn,      event_end_turn,        event_end_round,
    event_end_battle,        event_move_motion,     event_active_motion,   event_show_messages,
    event_scenario_call,     event_unit_menu,       event_system_menu,     event_dropped_items,
    event_move_choice,       event_active_list,     event_skill_list,      event_supply_list,
    event_valet_choice,      event_target_choice,   event_target_after_move, event_show_map,
    event_status,            UI::event_choice_order,
};

// Compares each pair once, since j starts past i; a list of none or one counts as distinct. It is
// constexpr so that the static_assert can run it.
constexpr bool all_distinct(const UI::EVENT* events, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = i + 1; j < count; ++j)
            if (events[i] == events[j]) return false;
    return true;
}
// Covers just what table_events lists: an event used in a new row has to be added there too, or
// the check does not see it.
static_assert(all_distinct(table_events, std::size(table_events)), "two battle events share a number");

// The factory of a transition into T: a new T over the machine's context.
// The machine owns the table and so outlives the callable.
template <typename T>
StateMachine::internal::factory_t factory_of(UI::screen_machine_t& machine) {
    // The callable keeps a copy of this pointer and calls entity() when a transition is made, not
    // when the row is registered.
    UI::screen_machine_t* const owner = &machine;
    return [owner](const Any::any_t& argument) -> StateMachine::internal::state_ptr_t {
        return make_state<T>(owner->entity(), argument);
    };
}

// Registers (event, From) -> To; From void accepts the event in any state.
template <typename From, typename To>
void add(UI::screen_machine_t& machine, UI::EVENT event) {
    machine.register_transition<From, To>(event, factory_of<To>(machine));
}

}  // namespace

void register_transitions(UI::screen_machine_t& machine) {
    using namespace UI;
    auto& m = machine;
    // Rows from void need no row per source state, so a step of the flow can raise a notice, a
    // motion or a script call from wherever it runs. The pushes of event_active_motion and
    // event_scenario_call at a turn's start rely on this.
    add<void, notice_state_t>(m, event_notice);
    add<void, yes_no_state_t>(m, event_yes_no);
    add<void, yes_no_cancel_state_t>(m, event_yes_no_cancel);
    add<void, count_state_t>(m, event_count);
    add<void, end_battle_state_t>(m, event_end_battle);
    add<void, active_motion_state_t>(m, event_active_motion);
    add<void, change_name_state_t>(m, event_change_name);
    add<void, wait_state_t>(m, event_wait);
    add<void, adv_call_state_t>(m, event_scenario_call);
    // The round and turn loop starts here. A round start leads to flow control, which raises
    // event_begin_turn for a ready unit or event_end_round when nobody is ready; the end state
    // then returns to flow control or goes on to the next event_begin_round.
    add<begin_battle_state_t, begin_both_turn_state_t>(m, event_begin_round);
    add<begin_both_turn_state_t, flow_control_state_t>(m, event_flow_control);
    // The class that opens a round also opens a turn, and end_both_turn_state_t likewise closes
    // both, so a change to either class touches both cases.
    add<flow_control_state_t, begin_both_turn_state_t>(m, event_begin_turn);
    add<flow_control_state_t, end_both_turn_state_t>(m, event_end_round);
    add<end_both_turn_state_t, flow_control_state_t>(m, event_flow_control);
    add<end_both_turn_state_t, begin_both_turn_state_t>(m, event_begin_round);
    // A begun turn goes to the player's input, to the enemy's computation, or straight to its end
    // without either.
    add<begin_both_turn_state_t, input_players_state_t>(m, event_player_turn);
    add<begin_both_turn_state_t, compute_enemy_state_t>(m, event_enemy_turn);
    add<begin_both_turn_state_t, end_both_turn_state_t>(m, event_end_turn);
    add<compute_enemy_state_t, move_motion_state_t>(m, event_move_motion);
    add<input_players_state_t, end_both_turn_state_t>(m, event_end_turn);
    add<compute_enemy_state_t, end_both_turn_state_t>(m, event_end_turn);
    add<end_battle_state_t, close_state_t>(m, event_leave);
    add<end_battle_state_t, show_messages_state_t>(m, event_show_messages);
    add<input_players_state_t, user_menu_state_t>(m, event_unit_menu);
    add<input_players_state_t, right_menu_state_t>(m, event_system_menu);
    // The void row for event_active_motion names the same target, so the result does not depend on
    // which of the two rows is used.
    add<input_players_state_t, active_motion_state_t>(m, event_active_motion);
    add<input_players_state_t, move_motion_state_t>(m, event_move_motion);
    add<input_players_state_t, show_map_state_t>(m, event_show_map);
    add<user_menu_state_t, choice_move_state_t>(m, event_move_choice);
    add<user_menu_state_t, choice_active_state_t>(m, event_active_list);
    add<user_menu_state_t, choice_skill_state_t>(m, event_skill_list);
    add<user_menu_state_t, choice_supply_state_t>(m, event_supply_list);
    // The target of event_status depends on the source: from the unit menu it is this state, from
    // right_menu_state_t it is show_status_state_t.
    add<user_menu_state_t, detail_status_state_t>(m, event_status);
    add<user_menu_state_t, choice_move2impact_state_t>(m, event_target_choice);
    add<user_menu_state_t, choice_moved2action_state_t>(m, event_target_after_move);
    // The active, skill and supply lists may pass through the valet choice or skip it. The valet
    // choice has the same two target rows as the lists, so event_skill_list, event_valet_choice,
    // event_target_choice ends in the same state class as event_skill_list, event_target_choice.
    add<choice_active_state_t, choice_valet_state_t>(m, event_valet_choice);
    add<choice_skill_state_t, choice_valet_state_t>(m, event_valet_choice);
    add<choice_supply_state_t, choice_valet_state_t>(m, event_valet_choice);
    add<choice_active_state_t, choice_move2impact_state_t>(m, event_target_choice);
    add<choice_skill_state_t, choice_move2impact_state_t>(m, event_target_choice);
    add<choice_supply_state_t, choice_move2impact_state_t>(m, event_target_choice);
    add<choice_valet_state_t, choice_move2impact_state_t>(m, event_target_choice);
    add<choice_active_state_t, choice_moved2action_state_t>(m, event_target_after_move);
    add<choice_skill_state_t, choice_moved2action_state_t>(m, event_target_after_move);
    add<choice_supply_state_t, choice_moved2action_state_t>(m, event_target_after_move);
    add<choice_valet_state_t, choice_moved2action_state_t>(m, event_target_after_move);
    add<choice_valet_state_t, choice_order_state_t>(m, event_choice_order);
    add<right_menu_state_t, change_config_state_t>(m, event_options);
    add<right_menu_state_t, show_dropped_items_state_t>(m, event_dropped_items);
    add<right_menu_state_t, show_status_state_t>(m, event_status);
    add<show_status_state_t, choice_order_state_t>(m, event_choice_order);
    add<right_menu_state_t, instruction_state_t>(m, event_instruction);
}

void initialize_battle_machine(UI::screen_machine_t& machine) {
    // Goes through factory_of like the table's rows, so the first state is built by make_state
    // too.
    machine.initialize<begin_battle_state_t>(factory_of<begin_battle_state_t>(machine));
}

}  // namespace orvik::Battle
