// What the battle's events carry. Every event argument is empty or a pair of
// the input device that caused the event and an inner value, the payload;
// the flow states put device 1 in the turn and round arguments they build
// and -1 in the wait and scenario-call arguments, and states that react to
// input pass on the device they were given.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "battle/logic/logic_types.h"
#include "olib/any.h"
#include "olib/input_info.h"
#include "olib/shared_string.h"

namespace orvik::UI {

// One line of the battle's message window: its text and one flag byte,
// both handed unchanged to the window.
struct message_line_t {
    shared_wstring_t text;
    std::uint8_t flag = 0;
};

}  // namespace orvik::UI

namespace orvik::Battle {

// The shape of an event argument: (device, payload).
using event_argument_t = std::pair<input_info::device, Any::any_t>;

// An event argument holding the device and the payload.
Any::any_t make_event_argument(input_info::device device, Any::any_t payload);

// The payload of an event argument, or null when the argument is empty or
// has another shape.
const Any::any_t* event_payload(const Any::any_t& argument) noexcept;

// Marker payload of events 102 and 108: the step concerns the whole round.
// It has no equality on purpose: two markers never compare equal.
struct for_round {};

// One page of the closing messages (event 112): its lines and the callback
// called when the page ends. Never compares equal.
using message_page_t = std::pair<std::vector<UI::message_line_t>, std::function<void(bool)>>;

// The argument of event 111 for one active output, and of event 110 for a
// move output: (device, the shared output), the pointer moved in.
Any::any_t make_active_output_event(std::shared_ptr<Logic::active_output_t> output, input_info::device device);
Any::any_t make_move_output_event(std::shared_ptr<Logic::move_output_t> output, input_info::device device);

// The queue of pending reactions and follow-up actions that the flow
// states share; flow control makes it, and the turn parameters copy it.
// Main thread only.
extern std::shared_ptr<Logic::flow_shared_t> flow_shared;

}  // namespace orvik::Battle
