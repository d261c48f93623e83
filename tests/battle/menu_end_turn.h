// Test helper: tests that run the battle's turns without a player end each
// player turn at the unit menu, with the menu's own end-turn command.
#pragma once

#include <memory>

#include "battle/command/user_menu.h"
#include "ui/screens/ui_states.h"

namespace battle_test {

// When the unit menu is the machine's current state and shows its
// commands, chooses its end-turn command as a key would; true when it did.
inline bool end_turn_from_menu(const orvik::StateMachine::internal::state_ptr_t& current) {
    const auto menu = std::dynamic_pointer_cast<orvik::Battle::user_menu_state_t>(current);
    if (!menu || !menu->current_menu()) return false;
    for (const auto& item : menu->current_menu()->items()) {
        if (!item || item->user_value_1 != orvik::Battle::user_command::end_turn) continue;
        item->decide(-1);
        return true;
    }
    return false;
}

}  // namespace battle_test
