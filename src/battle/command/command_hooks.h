// The joins of the command menu into screens and displays that later work
// builds: the debug console, the move command's range display, the attack
// reach, the linked abilities of the acting unit, the HUD's grid lines and
// its highlight subscription. Each is one operation of command_hooks_i; the
// null implementation in place until one is installed says once in the log
// that the piece is not built yet and answers nothing.
//
// Also here: the process-wide debug mode flag that the console toggles and
// the menus read, and the program's virtual pointer, which the menu's
// pointer walking moves. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "data/terrain.h"
#include "olib/service.h"

namespace orvik::UI {
class base_ui_state_t;
}
namespace orvik::Logic {
class action_input_t;
class unit_t;
}  // namespace orvik::Logic

namespace orvik::Battle {

// Set by the debug console; the command menu lists the active list while
// it is set. Lasts for the process, never saved.
std::uint8_t& debug_mode();

// The program's virtual pointer: while the mode is on, moving the pointer
// only stores the point; otherwise the system cursor moves there (client
// pixels) and the stored point becomes unset (-1, -1).
struct virtual_pointer_t {
    bool mode = false;
    float x = -1.0f, y = -1.0f;
};
virtual_pointer_t& virtual_pointer();
void move_pointer_to(float x, float y);

class command_hooks_i {
public:
    virtual ~command_hooks_i() = default;

    // The debug console on the cell, in the mode (0: the command menu).
    // True when the console acted and the state has moved on.
    virtual bool run_debug_console(UI::base_ui_state_t& state, std::int32_t mode, Info::Terrain::grid_cell_t cell) = 0;
    // The walk range of the input's actor, shown while the handle lives.
    virtual std::shared_ptr<const void> show_walk_areas(Logic::action_input_t& input) = 0;
    // The reach of the actor's basic attack, shown while the handle lives.
    virtual std::shared_ptr<const void> show_attack_reach(Logic::action_input_t& input) = 0;
    // The unit's linked abilities with the linked units turned to it.
    virtual std::shared_ptr<const void> show_linked_abilities(Logic::unit_t& unit) = 0;
    // The HUD's grid lines of a holder kind (1 the move destination and
    // target choice, 2 map browsing, the unit command menu and the system
    // menu), shown while the handle lives.
    virtual std::shared_ptr<const void> grid_line_holder(std::int32_t kind) = 0;
    // Keeps the HUD following the highlighted entry while held.
    virtual std::shared_ptr<const void> highlight_subscription() = 0;
};

// Each operation logs "Not built yet: <the piece>." once and answers
// false or no handle.
class null_command_hooks_t final : public command_hooks_i {
public:
    bool run_debug_console(UI::base_ui_state_t& state, std::int32_t mode, Info::Terrain::grid_cell_t cell) override;
    std::shared_ptr<const void> show_walk_areas(Logic::action_input_t& input) override;
    std::shared_ptr<const void> show_attack_reach(Logic::action_input_t& input) override;
    std::shared_ptr<const void> show_linked_abilities(Logic::unit_t& unit) override;
    std::shared_ptr<const void> grid_line_holder(std::int32_t mode) override;
    std::shared_ptr<const void> highlight_subscription() override;
};

// The battle's hooks, installed with the battle system: the console runs
// run_secret_command (debug_console.h), the move command's range is the
// walk range display (walk_areas.h), the linked abilities are the map's
// (show_map.h), the grid lines reach the HUD's grid line viewer and the
// highlight follows into the unit status panel (status_panel.h); the attack
// reach is still that of the null hooks, which say in the log that its piece
// is not built yet.
class battle_command_hooks_t final : public command_hooks_i {
public:
    bool run_debug_console(UI::base_ui_state_t& state, std::int32_t mode, Info::Terrain::grid_cell_t cell) override;
    // The walk ranges of the input's actor, its own cell left untinted.
    std::shared_ptr<const void> show_walk_areas(Logic::action_input_t& input) override;
    std::shared_ptr<const void> show_attack_reach(Logic::action_input_t& input) override {
        return null_.show_attack_reach(input);
    }
    // Shows them at once (show_map.h); the viewers keep themselves, so no
    // handle is answered.
    std::shared_ptr<const void> show_linked_abilities(Logic::unit_t& unit) override;
    std::shared_ptr<const void> grid_line_holder(std::int32_t kind) override;
    // The unit status panel following the highlighted entry.
    std::shared_ptr<const void> highlight_subscription() override;

private:
    null_command_hooks_t null_;
};

extern service::slot_t<command_hooks_i> CommandHooks;

// Whether the program is built with the debug console (the build switch
// HALVORINE_DEBUG_CONSOLE).
bool debug_console_built() noexcept;

// The screens' call of the console: in a build without the console it says
// once in the log that the console is left out and does nothing; otherwise
// the installed console runs. True when the console acted.
bool call_debug_console(UI::base_ui_state_t& state, std::int32_t mode, Info::Terrain::grid_cell_t cell);

}  // namespace orvik::Battle
