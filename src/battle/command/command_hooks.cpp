/*
 * Carries the command menu's requests for the debug console and for displays through one
 * replaceable slot, CommandHooks. The slot starts on the null hooks, where a request reaches an
 * unbuilt piece and comes back as false or an empty handle, so a caller has to take an empty
 * handle as a normal answer. The battle's hooks forward the same requests to the real displays.
 * The debug mode flag and the pointer live apart from the slot as function-local statics, one of
 * each for the process, handed out by reference so that callers change them in place.
 */
#include "battle/command/command_hooks.h"

#include "battle/command/debug_console.h"
#include "battle/command/show_map.h"
#include "battle/command/walk_areas.h"
#include "battle/hud/drop_item_viewer.h"
#include "battle/hud/grid_lines.h"
#include "battle/hud/status_panel.h"
#include "ui/bridge.h"
#include "battle/logic/action_input.h"
#include "battle/logic/unit.h"
#include "olib/rounding.h"
#include "olib/shell_services.h"
#include "olib/unbuilt.h"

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
    // Reached only with the mode off, and whatever the cursor call answered. A point stored
    // earlier, say (120, 80), is dropped here, so turning the mode on again starts from (-1, -1)
    // until the next move.
    pointer.x = pointer.y = -1.0f;
}

namespace {
// The battle's hooks fill these; the attack reach and the highlight
// subscription stay the null hooks' own even then.
const unbuilt::piece_t debug_console_piece("the debug console", CommandHooks);
const unbuilt::piece_t walk_areas_piece("the move command's range display", CommandHooks);
const unbuilt::piece_t attack_reach_piece("the attack command's reach display");
const unbuilt::piece_t linked_abilities_piece("the linked abilities display", CommandHooks);
const unbuilt::piece_t command_hooks_grid_lines_piece("the grid lines", CommandHooks);
const unbuilt::piece_t highlight_piece("the HUD's highlight subscription", CommandHooks);
const unbuilt::piece_t console_in_build_piece("the debug console in this build (HALVORINE_DEBUG_CONSOLE is off)",
                                              debug_console_built);
}  // namespace

bool null_command_hooks_t::run_debug_console(UI::base_ui_state_t&, std::int32_t, Info::Terrain::grid_cell_t) {
    debug_console_piece.reach();
    return false;
}

std::shared_ptr<const void> null_command_hooks_t::show_walk_areas(Logic::action_input_t&) {
    walk_areas_piece.reach();
    return nullptr;
}

std::shared_ptr<const void> null_command_hooks_t::show_attack_reach(Logic::action_input_t&) {
    attack_reach_piece.reach();
    return nullptr;
}

std::shared_ptr<const void> null_command_hooks_t::show_linked_abilities(Logic::unit_t&) {
    linked_abilities_piece.reach();
    return nullptr;
}

std::shared_ptr<const void> null_command_hooks_t::grid_line_holder(std::int32_t) {
    command_hooks_grid_lines_piece.reach();
    return nullptr;
}

bool battle_command_hooks_t::run_debug_console(UI::base_ui_state_t& state, std::int32_t mode,
                                               Info::Terrain::grid_cell_t cell) {
    // The console takes the cell before the mode, the reverse of the hook's own order.
    return run_secret_command(state, cell, mode);
}

std::shared_ptr<const void> battle_command_hooks_t::show_linked_abilities(Logic::unit_t& unit) {
    // The qualifier is needed: the bare name would find this member first and call itself without
    // end.
    Battle::show_linked_abilities(unit);
    return nullptr;
}

std::shared_ptr<const void> battle_command_hooks_t::show_walk_areas(Logic::action_input_t& input) {
    Logic::unit_t* const actor = input.actor();
    if (!actor) return nullptr;
    // Filled by the call but gone on return; the caller gets only the handle.
    display_nodes_t nodes;
    return Battle::show_walk_areas(walk_areas_of(*actor), actor->cell(), nodes);
}

std::shared_ptr<const void> battle_command_hooks_t::grid_line_holder(std::int32_t kind) {
    return UI::GRID_LINE::add_grid_line_holder(kind);
}

std::shared_ptr<const void> battle_command_hooks_t::highlight_subscription() {
    UI::bridge_i* const bridge = UI::current_bridge();
    // Without a bridge there is no highlighted entry to follow.
    if (!bridge || !bridge->observables()) return nullptr;
    // Taken from the bridge current at this call. Both followers go into one pair behind the
    // untyped handle, so releasing its last copy lets go of both together.
    UI::observables_t& values = *bridge->observables();
    // The status panel follows the highlighted entry, the rate number its value.
    return std::make_shared<const std::pair<std::shared_ptr<UI::alive_t>, std::shared_ptr<UI::alive_t>>>(
        UI::show_status_panel(values.highlighted()), UI::show_rate_counter(values.value_entry(UI::rate_observable)));
}

std::shared_ptr<const void> null_command_hooks_t::highlight_subscription() {
    highlight_piece.reach();
    return nullptr;
}

namespace {
// Defined ahead of the slot that takes it, as objects at namespace scope in one file are
// initialised in order of definition.
null_command_hooks_t null_hooks;
}  // namespace

service::slot_t<command_hooks_i> CommandHooks("command hooks", null_hooks);

bool debug_console_built() noexcept {
#ifdef HALVORINE_DEBUG_CONSOLE
    // Only whether the switch is defined counts, so defining it as 0 also answers true.
    return true;
#else
    return false;
#endif
}

bool call_debug_console(UI::base_ui_state_t& state, std::int32_t mode, Info::Terrain::grid_cell_t cell) {
    // Tested before the slot is touched, so without the switch even installed battle hooks are not
    // asked.
    if (!debug_console_built()) {
        console_in_build_piece.reach();
        return false;
    }
    return CommandHooks->run_debug_console(state, mode, cell);
}

}  // namespace orvik::Battle
