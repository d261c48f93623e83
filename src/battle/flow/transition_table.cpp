#include "battle/flow/transition_table.h"

#include "battle/command/action_lists.h"
#include "battle/command/command_states.h"
#include "battle/command/user_menu.h"
#include "battle/flow/flow_states.h"
#include "battle/flow/state_factory.h"
#include "battle/flow/wait_states.h"
#include "battle/presentation/motion_states.h"
#include "ui/change_config_state.h"
#include "ui/change_name_state.h"
#include "ui/choice_order_state.h"
#include "ui/count_state.h"
#include "ui/instruction_state.h"
#include "ui/notice_state.h"
#include "ui/ui_states.h"
#include "ui/yes_no_state.h"

namespace orvik::Battle {

namespace {

// The factory of a transition into T: a new T over the machine's context.
// The machine owns the table and so outlives the callable.
template <typename T>
StateMachine::internal::factory_t factory_of(UI::screen_machine_t& machine) {
    UI::screen_machine_t* const owner = &machine;
    return [owner](const Any::any_t& argument) -> StateMachine::internal::state_ptr_t {
        return make_state<T>(owner->entity(), argument);
    };
}

// Registers (event, From) -> To; From void accepts the event in any state.
template <typename From, typename To>
void add(UI::screen_machine_t& machine, unsigned int event) {
    machine.register_transition<From, To>(event, factory_of<To>(machine));
}

}  // namespace

void register_transitions(UI::screen_machine_t& machine) {
    using namespace UI;
    auto& m = machine;
    add<void, notice_state_t>(m, 1);
    add<void, yes_no_state_t>(m, 2);
    add<void, yes_no_cancel_state_t>(m, 3);
    add<void, count_state_t>(m, 4);
    add<void, end_battle_state_t>(m, 109);
    add<void, active_motion_state_t>(m, 111);
    add<void, change_name_state_t>(m, 7);
    add<void, wait_state_t>(m, 5);
    add<void, adv_call_state_t>(m, 113);
    add<begin_battle_state_t, begin_both_turn_state_t>(m, 102);
    add<begin_both_turn_state_t, flow_control_state_t>(m, 103);
    add<flow_control_state_t, begin_both_turn_state_t>(m, 104);
    add<flow_control_state_t, end_both_turn_state_t>(m, 108);
    add<end_both_turn_state_t, flow_control_state_t>(m, 103);
    add<end_both_turn_state_t, begin_both_turn_state_t>(m, 102);
    add<begin_both_turn_state_t, input_players_state_t>(m, 105);
    add<begin_both_turn_state_t, compute_enemy_state_t>(m, 106);
    add<begin_both_turn_state_t, end_both_turn_state_t>(m, 107);
    add<compute_enemy_state_t, move_motion_state_t>(m, 110);
    add<input_players_state_t, end_both_turn_state_t>(m, 107);
    add<compute_enemy_state_t, end_both_turn_state_t>(m, 107);
    add<end_battle_state_t, close_state_t>(m, 0);
    add<end_battle_state_t, show_messages_state_t>(m, 112);
    add<input_players_state_t, user_menu_state_t>(m, 114);
    add<input_players_state_t, right_menu_state_t>(m, 115);
    add<input_players_state_t, active_motion_state_t>(m, 111);
    add<input_players_state_t, move_motion_state_t>(m, 110);
    add<input_players_state_t, show_map_state_t>(m, 301);
    add<user_menu_state_t, choice_move_state_t>(m, 117);
    add<user_menu_state_t, choice_active_state_t>(m, 118);
    add<user_menu_state_t, choice_skill_state_t>(m, 119);
    add<user_menu_state_t, choice_supply_state_t>(m, 120);
    add<user_menu_state_t, detail_status_state_t>(m, 302);
    add<user_menu_state_t, choice_move2impact_state_t>(m, 123);
    add<user_menu_state_t, choice_moved2action_state_t>(m, 124);
    add<choice_active_state_t, choice_valet_state_t>(m, 121);
    add<choice_skill_state_t, choice_valet_state_t>(m, 121);
    add<choice_supply_state_t, choice_valet_state_t>(m, 121);
    add<choice_active_state_t, choice_move2impact_state_t>(m, 123);
    add<choice_skill_state_t, choice_move2impact_state_t>(m, 123);
    add<choice_supply_state_t, choice_move2impact_state_t>(m, 123);
    add<choice_valet_state_t, choice_move2impact_state_t>(m, 123);
    add<choice_active_state_t, choice_moved2action_state_t>(m, 124);
    add<choice_skill_state_t, choice_moved2action_state_t>(m, 124);
    add<choice_supply_state_t, choice_moved2action_state_t>(m, 124);
    add<choice_valet_state_t, choice_moved2action_state_t>(m, 124);
    add<choice_valet_state_t, choice_order_state_t>(m, 361);
    add<right_menu_state_t, change_config_state_t>(m, 6);
    add<right_menu_state_t, show_dropped_items_state_t>(m, 116);
    add<right_menu_state_t, show_status_state_t>(m, 302);
    add<show_status_state_t, choice_order_state_t>(m, 361);
    add<right_menu_state_t, instruction_state_t>(m, 8);
}

void initialize_battle_machine(UI::screen_machine_t& machine) {
    machine.initialize<begin_battle_state_t>(factory_of<begin_battle_state_t>(machine));
}

}  // namespace orvik::Battle
