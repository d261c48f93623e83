// The events of the battle's screen machine, one name per number. A state
// never names the state that follows it: it raises one of these, and the
// battle's transition table (battle/flow/transition_table.cpp) finds the
// next state from the event and the current state's class. The dialog and
// option events the battle shares with the camp are the framework's
// (ui/screens/ui_states.h: event_leave 0, event_notice 1 to event_count 4,
// event_options 6, event_change_name 7, event_instruction 8,
// event_choice_order 361).
//
// Beside each event, what its argument holds: mostly a pair of the input
// device and a payload (battle/flow/event_payloads.h).
#pragma once

#include "ui/bridge.h"

namespace orvik::Battle {

// A timed wait laid over any state: (device, seconds or wait_param_t).
inline constexpr UI::EVENT event_wait = static_cast<UI::EVENT>(5);
// The round's turn start, after the battle's start or a round's turn end:
// (1, for_round).
inline constexpr UI::EVENT event_begin_round = static_cast<UI::EVENT>(102);
// Hand over to flow control: empty.
inline constexpr UI::EVENT event_flow_control = static_cast<UI::EVENT>(103);
// The turn start of the unit flow control chose: (device, unit).
inline constexpr UI::EVENT event_begin_turn = static_cast<UI::EVENT>(104);
// The turn's unit is a player unit: (1, flow_control_state_t::param_t<player_t>).
inline constexpr UI::EVENT event_player_turn = static_cast<UI::EVENT>(105);
// The turn's unit is an enemy unit: (1, flow_control_state_t::param_t<enemy_t>).
inline constexpr UI::EVENT event_enemy_turn = static_cast<UI::EVENT>(106);
// The end of the current turn: (device, unit).
inline constexpr UI::EVENT event_end_turn = static_cast<UI::EVENT>(107);
// The end of a round, no unit being ready to act: (1, for_round).
inline constexpr UI::EVENT event_end_round = static_cast<UI::EVENT>(108);
// The end of the battle, from any state: empty.
inline constexpr UI::EVENT event_end_battle = static_cast<UI::EVENT>(109);
// Plays a move output as motions: (device, the move output).
inline constexpr UI::EVENT event_move_motion = static_cast<UI::EVENT>(110);
// Plays active outputs as motions: (device, an active output or a vector of them).
inline constexpr UI::EVENT event_active_motion = static_cast<UI::EVENT>(111);
// One page of the closing messages: (device, message_page_t).
inline constexpr UI::EVENT event_show_messages = static_cast<UI::EVENT>(112);
// A scenario label called in the middle of the battle: (device, the label
// or scenario_call_t).
inline constexpr UI::EVENT event_scenario_call = static_cast<UI::EVENT>(113);
// The unit command menu: (device, the acting unit).
inline constexpr UI::EVENT event_unit_menu = static_cast<UI::EVENT>(114);
// The battle's system menu: the argument that came back to the root.
inline constexpr UI::EVENT event_system_menu = static_cast<UI::EVENT>(115);
// The dropped items, from the system menu.
inline constexpr UI::EVENT event_dropped_items = static_cast<UI::EVENT>(116);
// The unit menu's choices, each (device, the context's action input): the
// move destination, the active, skill and supply lists, the valet choice
// and the two target choices (122 is not used).
inline constexpr UI::EVENT event_move_choice = static_cast<UI::EVENT>(117);
inline constexpr UI::EVENT event_active_list = static_cast<UI::EVENT>(118);
inline constexpr UI::EVENT event_skill_list = static_cast<UI::EVENT>(119);
inline constexpr UI::EVENT event_supply_list = static_cast<UI::EVENT>(120);
inline constexpr UI::EVENT event_valet_choice = static_cast<UI::EVENT>(121);
inline constexpr UI::EVENT event_target_choice = static_cast<UI::EVENT>(123);
inline constexpr UI::EVENT event_target_after_move = static_cast<UI::EVENT>(124);
// Map browsing: the argument that came back to the root, or (device,
// debug_to_show_map_t).
inline constexpr UI::EVENT event_show_map = static_cast<UI::EVENT>(301);
// A unit's status: its detail from the unit menu, (device, the context's
// action input); the units' status list from the system menu.
inline constexpr UI::EVENT event_status = static_cast<UI::EVENT>(302);

}  // namespace orvik::Battle
