#include "battle/command/command_hooks.h"

#include "battle/command/debug_console.h"
#include "battle/command/show_map.h"
#include "battle/command/walk_areas.h"
#include "battle/hud/grid_lines.h"
#include "battle/logic/action_input.h"
#include "battle/logic/unit.h"
#include "battle/logic/later_units.h"
#include "olib/rounding.h"
#include "olib/shell_services.h"

namespace orvik::Battle {

std::uint8_t& debug_mode() {
    static std::uint8_t flag = 0;
    return flag;
}

virtual_pointer_t& virtual_pointer() {
    static virtual_pointer_t pointer;
    return pointer;
}

void move_pointer_to(float x, float y) {
    virtual_pointer_t& pointer = virtual_pointer();
    if (pointer.mode) {
        pointer.x = x;
        pointer.y = y;
        return;
    }
    (void)SetCursorClientPosition(static_cast<std::int32_t>(round_half_even(x)),
                                  static_cast<std::int32_t>(round_half_even(y)));
    pointer.x = pointer.y = -1.0f;
}

bool null_command_hooks_t::run_debug_console(UI::base_ui_state_t&, std::int32_t, Info::Terrain::grid_cell_t) {
    report_later_unit("the debug console");
    return false;
}

std::shared_ptr<const void> null_command_hooks_t::show_walk_areas(Logic::action_input_t&) {
    report_later_unit("the move command's range display");
    return nullptr;
}

std::shared_ptr<const void> null_command_hooks_t::show_attack_reach(Logic::action_input_t&) {
    report_later_unit("the attack command's reach display");
    return nullptr;
}

std::shared_ptr<const void> null_command_hooks_t::show_linked_abilities(Logic::unit_t&) {
    report_later_unit("the linked abilities display");
    return nullptr;
}

std::shared_ptr<const void> null_command_hooks_t::grid_line_holder(std::int32_t) {
    report_later_unit("the grid lines");
    return nullptr;
}

bool battle_command_hooks_t::run_debug_console(UI::base_ui_state_t& state, std::int32_t mode,
                                               Info::Terrain::grid_cell_t cell) {
    return run_secret_command(state, cell, mode);
}

std::shared_ptr<const void> battle_command_hooks_t::show_linked_abilities(Logic::unit_t& unit) {
    Battle::show_linked_abilities(unit);
    return nullptr;
}

std::shared_ptr<const void> battle_command_hooks_t::show_walk_areas(Logic::action_input_t& input) {
    Logic::unit_t* const actor = input.actor();
    if (!actor) return nullptr;
    display_nodes_t nodes;
    return Battle::show_walk_areas(walk_areas_of(*actor), actor->cell(), nodes);
}

std::shared_ptr<const void> battle_command_hooks_t::grid_line_holder(std::int32_t kind) {
    return UI::GRID_LINE::add_grid_line_holder(kind);
}

std::shared_ptr<const void> null_command_hooks_t::highlight_subscription() {
    report_later_unit("the HUD's highlight subscription");
    return nullptr;
}

namespace {
null_command_hooks_t null_hooks;
}  // namespace

service::slot_t<command_hooks_i> CommandHooks("command hooks", null_hooks);

bool debug_console_built() noexcept {
#ifdef HALVORINE_DEBUG_CONSOLE
    return true;
#else
    return false;
#endif
}

bool call_debug_console(UI::base_ui_state_t& state, std::int32_t mode, Info::Terrain::grid_cell_t cell) {
    if (!debug_console_built()) {
        report_later_unit("the debug console in this build (HALVORINE_DEBUG_CONSOLE is off)");
        return false;
    }
    return CommandHooks->run_debug_console(state, mode, cell);
}

}  // namespace orvik::Battle
