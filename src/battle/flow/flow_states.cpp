#include "battle/flow/flow_states.h"

#include <typeinfo>

#include "battle/logic/unit.h"
#include "battle/system/later_units.h"
#include "battle/flow/state_factory.h"
#include "data/unit_registry.h"

namespace orvik::Battle {

namespace {

constexpr UI::EVENT event_end_turn = static_cast<UI::EVENT>(107);

}  // namespace

void advance_holding_lists() { Data::empty_the_trash(); }

void unbuilt_flow_state_t::on_start(bool, const Any::any_t&) {
    report_later_unit(StateMachine::internal::type_name(typeid(*this)));
}

compute_enemy_state_t::compute_enemy_state_t(const std::shared_ptr<compute_enemy_state_t>& self,
                                             std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : UI::base_ui_state_t(self, std::move(context), argument) {
    advance_holding_lists();
}

void compute_enemy_state_t::on_start(bool resumed, const Any::any_t& argument) {
    if (resumed) return;
    report_later_unit(StateMachine::internal::type_name(typeid(*this)));
    std::shared_ptr<Logic::unit_t> unit;
    if (const Any::any_t* payload = event_payload(argument))
        if (const auto* param = payload->get_if<flow_control_state_t::param_t<Logic::enemy_t>>()) unit = param->unit;
    change_state(event_end_turn, make_event_argument(static_cast<input_info::device>(UI::param_device(argument)),
                                                     Any::any_t(std::move(unit))));
}

end_battle_state_t::end_battle_state_t(const std::shared_ptr<end_battle_state_t>& self,
                                       std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : unbuilt_flow_state_t(self, std::move(context), argument) {
    advance_holding_lists();
}

}  // namespace orvik::Battle
