#include "battle/command/command_states.h"

#include <typeinfo>
#include "battle/flow/flow_states.h"

#include "battle/logic/unit.h"
#include "battle/system/later_units.h"
#include "battle/system/system.h"

namespace orvik::Battle {

namespace {

constexpr UI::EVENT event_end_turn = static_cast<UI::EVENT>(107);

input_info::device device_of(const Any::any_t& argument) {
    return static_cast<input_info::device>(UI::param_device(argument));
}

}  // namespace

void leave_unbuilt_screen(UI::base_ui_state_t& state, bool resumed, const Any::any_t& argument) {
    if (resumed) return;
    report_later_unit(StateMachine::internal::type_name(typeid(state)));
    state.go_back(Any::any_t(device_of(argument)));
}

void unbuilt_screen_t::on_start(bool resumed, const Any::any_t& argument) {
    leave_unbuilt_screen(*this, resumed, argument);
}

void unbuilt_choice_screen_t::on_start(bool resumed, const Any::any_t& argument) {
    leave_unbuilt_screen(*this, resumed, argument);
}

void unbuilt_choice_screen_t::fill_choices(items_t&, const Any::any_t&, std::int32_t&) {}

void unbuilt_list_screen_t::on_start(bool resumed, const Any::any_t& argument) {
    leave_unbuilt_screen(*this, resumed, argument);
}

void unbuilt_list_screen_t::fill_columns(widget::Menu::list_columns_t&, const Any::any_t&) {}

std::int32_t unbuilt_list_screen_t::fill_rows(rows_t&, const Any::any_t&, std::int32_t&) { return 0; }

std::int32_t unbuilt_list_screen_t::decide_entry(bool, const Any::any_t&, std::int32_t&) { return decision_cancel; }

input_players_state_t::input_players_state_t(const std::shared_ptr<input_players_state_t>& self,
                                             std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : UI::base_ui_state_t(self, std::move(context), argument) {}

void input_players_state_t::on_start(bool resumed, const Any::any_t& argument) {
    if (resumed) return;
    report_later_unit(StateMachine::internal::type_name(typeid(*this)));
    // The turn's unit goes on to the turn end, which refuses an empty one.
    std::shared_ptr<Logic::unit_t> unit;
    if (const Any::any_t* payload = event_payload(argument)) {
        if (const auto* param = payload->get_if<flow_control_state_t::param_t<Logic::player_t>>()) unit = param->unit;
    }
    change_state(event_end_turn, make_event_argument(device_of(argument), std::move(unit)));
}

command_context_t::command_context_t(const Any::any_t& argument) {
    if (const Any::any_t* payload = event_payload(argument)) context_ = *payload;
}

user_menu_state_t::user_menu_state_t(const std::shared_ptr<user_menu_state_t>& self,
                                     std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : command_context_t(argument),
      unbuilt_choice_screen_t(self, std::move(context), argument, 1,
                              std::make_unique<widget::Menu::position_offset_t>(
                                  widget::Menu::position_offset_t{true, user_menu_offset_x, user_menu_offset_y})) {}

right_menu_state_t::right_menu_state_t(const std::shared_ptr<right_menu_state_t>& self,
                                       std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : unbuilt_choice_screen_t(self, std::move(context), argument, 1) {
    set_follows_current_turn(false);
}

base_choice_active_state_t::base_choice_active_state_t(const std::shared_ptr<base_choice_active_state_t>& self,
                                                       std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : unbuilt_screen_t(self, std::move(context), argument) {}

choice_active_state_t::choice_active_state_t(const std::shared_ptr<choice_active_state_t>& self,
                                             std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : base_choice_active_state_t(self, std::move(context), argument) {}

choice_skill_state_t::choice_skill_state_t(const std::shared_ptr<choice_skill_state_t>& self,
                                           std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : base_choice_active_state_t(self, std::move(context), argument) {}

choice_supply_state_t::choice_supply_state_t(const std::shared_ptr<choice_supply_state_t>& self,
                                             std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : base_choice_active_state_t(self, std::move(context), argument) {}

base_list_active_state_t::base_list_active_state_t(const std::shared_ptr<base_list_active_state_t>& self,
                                                   std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument,
                                                   std::int32_t list_kind)
    : unbuilt_list_screen_t(self, std::move(context), argument), list_kind_(list_kind) {}

choice_valet_state_t::choice_valet_state_t(const std::shared_ptr<choice_valet_state_t>& self,
                                           std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : base_list_active_state_t(self, std::move(context), argument, valet_list_kind) {
    // The efficacy map belongs to the battle units, which are not built
    // yet: the flag stays off.
    report_later_unit("efficacy 56 of the valet choice's unit");
}

choice_move_state_t::choice_move_state_t(const std::shared_ptr<choice_move_state_t>& self,
                                         std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : unbuilt_screen_t(self, std::move(context), argument) {}

choice_move2impact_state_t::choice_move2impact_state_t(const std::shared_ptr<choice_move2impact_state_t>& self,
                                                       std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : unbuilt_screen_t(self, std::move(context), argument) {}

choice_moved2action_state_t::choice_moved2action_state_t(const std::shared_ptr<choice_moved2action_state_t>& self,
                                                         std::weak_ptr<UI::bridge_i> context,
                                                         const Any::any_t& argument)
    : unbuilt_screen_t(self, std::move(context), argument) {}

show_map_state_t::show_map_state_t(const std::shared_ptr<show_map_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                                   const Any::any_t& argument)
    : unbuilt_screen_t(self, std::move(context), argument) {}

detail_status_state_t::detail_status_state_t(const std::shared_ptr<detail_status_state_t>& self,
                                             std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : unbuilt_screen_t(self, std::move(context), argument) {}

show_dropped_items_state_t::show_dropped_items_state_t(const std::shared_ptr<show_dropped_items_state_t>& self,
                                                       std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : unbuilt_list_screen_t(self, std::move(context), argument) {}

show_status_state_t::show_status_state_t(const std::shared_ptr<show_status_state_t>& self,
                                         std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : unbuilt_list_screen_t(self, std::move(context), argument) {
    if (system_t* const battle = current_system()) terrain_ = Info::Terrain::terrain_ref_t(&battle->terrain());
}

}  // namespace orvik::Battle
