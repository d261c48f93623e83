// The camp's screen machine: which root screen each start id opens, the
// transitions between the camp screens, and the root screen of the camp
// menu. Main thread only.
#pragma once

#include <cstdint>

#include "ui/screens/ui_states.h"

namespace orvik::Camp {

// The camp's own events.
inline constexpr UI::EVENT event_camp_menu = static_cast<UI::EVENT>(300);

// Registers every camp transition on the machine, in the table's order.
void register_transitions(UI::screen_machine_t& machine);
// Starts the machine in the root state of the start id; a start id without
// one plays "se003", logs the error and leaves the machine without a state
// (false then).
bool start_state(UI::screen_machine_t& machine, std::int32_t start);

// The root of start 200: invisible; entered, it pushes the camp menu;
// resumed when the menu returns, it closes the camp. Sets "Result" to 0.
class root_camp_state_t : public UI::base_ui_state_t {
public:
    root_camp_state_t(const std::shared_ptr<root_camp_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                      const Any::any_t& param);

    void on_start(bool resumed, const Any::any_t& param) override;
};

}  // namespace orvik::Camp
