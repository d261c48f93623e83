/*
 * Wraps and unwraps the device and payload pairs that the battle's events carry, and holds the
 * shared reaction queue.
 */
#include "battle/flow/event_payloads.h"

namespace orvik::Battle {

// Null until flow_control_state_t::on_start makes one.
std::shared_ptr<Logic::flow_shared_t> flow_shared;

Any::any_t make_event_argument(input_info::device device, Any::any_t payload) {
    return Any::any_t(event_argument_t(device, std::move(payload)));
}

Any::any_t make_active_output_event(std::shared_ptr<Logic::active_output_t> output, input_info::device device) {
    return make_event_argument(device, Any::any_t(std::move(output)));
}

Any::any_t make_move_output_event(std::shared_ptr<Logic::move_output_t> output, input_info::device device) {
    return make_event_argument(device, Any::any_t(std::move(output)));
}

// The result points into the argument itself, so it must not outlive it.
const Any::any_t* event_payload(const Any::any_t& argument) noexcept {
    const auto* pair = argument.get_if<event_argument_t>();
    return pair ? &pair->second : nullptr;
}

}  // namespace orvik::Battle
