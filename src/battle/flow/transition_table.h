// The battle's screen machine: its transition table and its first state.
#pragma once

#include "ui/bridge.h"

namespace orvik::Battle {

// Registers every transition of the battle on the machine; once per
// battle, before the machine starts.
void register_transitions(UI::screen_machine_t& machine);

// Reserves the machine's first state, the begin-battle state, built over
// the machine's bridge; throws the machine's exception when the machine
// runs already or another reservation waits.
void initialize_battle_machine(UI::screen_machine_t& machine);

}  // namespace orvik::Battle
