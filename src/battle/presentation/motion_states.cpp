#include "battle/presentation/motion_states.h"

#include <typeinfo>

#include "battle/flow/event_payloads.h"
#include "battle/system/later_units.h"

namespace orvik::Battle {

void unbuilt_motion_state_t::on_start(bool resumed, const Any::any_t& argument) {
    if (resumed) return;
    report_later_unit(StateMachine::internal::type_name(typeid(*this)));
    UI::screen_machine_t* const m = machine();
    if (!m || m->stack_size() == 0) return;
    m->pop_state(Any::any_t(static_cast<input_info::device>(UI::param_device(argument))), false);
}

move_motion_state_t::move_motion_state_t(const std::shared_ptr<move_motion_state_t>& self,
                                         std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : unbuilt_motion_state_t(self, std::move(context), argument) {
    if (const Any::any_t* payload = event_payload(argument))
        if (const auto* output = payload->get_if<std::shared_ptr<Logic::move_output_t>>()) output_ = *output;
}

active_motion_state_t::active_motion_state_t(const std::shared_ptr<active_motion_state_t>& self,
                                             std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : unbuilt_motion_state_t(self, std::move(context), argument) {}

}  // namespace orvik::Battle
