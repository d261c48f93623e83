/*
 * Runs the battle state in which the cursor roams the map and units can be examined. The first
 * start puts the cursor on the acting unit and takes the grid lines, and cursor notices add a cell
 * marker and attack previews. Deciding on the acting unit goes back, while deciding on another
 * unit examines it. An examination fills examined_nodes_ with the walk areas and notes the unit in
 * examined_, a weak reference that jump_to and examine_unit read to tell a fresh examination from
 * a continued one. Handlers clear input_accepted to mark a press as used.
 */
#include "battle/command/show_map.h"

#include <optional>
#include <utility>

#include "battle/command/action_lists.h"
#include "battle/command/command_hooks.h"
#include "battle/command/player_phase.h"
#include "battle/command/user_menu.h"
#include "battle/command/walk_areas.h"
#include "battle/flow/event_payloads.h"
#include "battle/flow/state_factory.h"
#include "battle/logic/move_computer.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/presentation/unit_operations.h"
#include "battle/presentation/view_unit.h"
#include "battle/system/system.h"
#include "data/range_shapes.h"
#include "ui/sound_effect.h"

namespace orvik::Battle {

namespace {

// The root reopens the map after the debug console with this inner value:
// the cursor then stays where it was.
bool reopened_after_console(const Any::any_t& argument) {
    const Any::any_t* const payload = event_payload(argument);
    if (!payload) return false;
    const debug_to_show_map_t* const value = payload->get_if<debug_to_show_map_t>();
    // Another payload type or another value gives false, and the cursor then goes to the acting
    // unit.
    return value && value->value == 1;
}

std::shared_ptr<Logic::unit_t> running_acting_unit() {
    system_t* const battle = current_system();
    return battle ? battle->acting_unit() : nullptr;
}

// A display handle as the cursor keeps it.
void keep(UI::Cursor::handles_t& handles, std::shared_ptr<const void> handle) {
    // Empty handles are dropped here, so callers can pass a display without testing it. The cast
    // only fits the handle to the list's element type.
    if (handle) handles.push_back(std::const_pointer_cast<void>(std::move(handle)));
}

}  // namespace

// --- the linked abilities ---------------------------------------------------------------

std::vector<linked_ability_t> linked_abilities_of(Logic::unit_t& unit) {
    std::vector<linked_ability_t> out;
    if (!unit_in_battle(unit)) return out;
    for (Logic::unit_t* other : Logic::all_units()) {
        // Only standing units of other teams count: the unit itself, its team mates and units with
        // a down state other than 0 are passed over.
        if (other == nullptr || other == &unit || other->team() == unit.team() || other->down_state() != 0) continue;
        linked_ability_t entry;
        entry.abilities = Logic::move_reaction_ids(*other);
        if (entry.abilities.empty()) continue;
        // The direction runs from the other unit's cell toward the examined unit, not the other
        // way round.
        entry.direction = Info::Range::direction_towards(other->cell(), unit.cell());
        entry.unit = other->shared_unit();
        out.push_back(std::move(entry));
    }
    return out;
}

void show_linked_abilities(Logic::unit_t& unit) {
    for (const linked_ability_t& entry : linked_abilities_of(unit)) {
        if (!entry.unit) continue;
        const std::shared_ptr<View::unit_t> view = entry.unit->view.lock();
        // The logic unit refers to its view weakly, so a unit without a live view is passed over
        // and the rest are still shown.
        if (!view) continue;
        View::show_related_unit(entry.abilities, view, entry.direction);
    }
}

unit_preview_lists_t unit_preview_lists(const Logic::unit_t& unit) {
    const std::shared_ptr<Logic::unit_t> acting = running_acting_unit();
    if (!acting) return {};
    const std::optional<Logic::skill_use_t> attack = basic_attack(*acting);
    if (!attack) return {};
    // The lists are computed for the acting unit's basic attack and then narrowed to the given
    // unit. Without an acting unit or a basic attack they are empty.
    return preview_lists_of(action_preview_lists(*acting, *attack), unit);
}

// --- the state ----------------------------------------------------------------------------

show_map_state_t::show_map_state_t(const std::shared_ptr<show_map_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                                   const Any::any_t& argument)
    : base_grid_input_state_t(self, std::move(bridge), argument, nullptr, nullptr) {}

show_map_state_t::~show_map_state_t() = default;

void show_map_state_t::on_start(bool resumed, const Any::any_t& argument) {
    advance_holding_lists();
    base_grid_input_state_t::on_start(resumed, argument);
    // A later start, such as a resume, ends here, so the cursor stays where the player left it.
    if (!first_entry_) return;
    first_entry_ = false;
    if (!reopened_after_console(argument)) cursor_to_acting_unit();
    grid_lines_ = CommandHooks->grid_line_holder(map_grid_lines);
}

void show_map_state_t::on_stop(bool paused) {
    base_grid_input_state_t::on_stop(paused);
    // Done for a pause as well, so after a resume the first jump_to starts from the acting unit
    // again.
    forget_examined();
    // A pause keeps the grid lines because on_start takes them only on the first entry; released
    // here on a pause, they would not come back on resume.
    if (!paused) grid_lines_.reset();
}

void show_map_state_t::forget_examined() {
    // Both go together: with the nodes alone cleared, a live examined_ would make jump_to treat
    // the examination as still going on.
    examined_nodes_.clear();
    examined_.reset();
}

void show_map_state_t::cursor_to_acting_unit() {
    if (!cursor()) return;
    if (const std::shared_ptr<Logic::unit_t> acting = running_acting_unit()) (void)move_cursor_to(acting->cell());
}

void show_map_state_t::input(const inputter::state_t& state) {
    base_grid_input_state_t::input(state);
    // Tested after the base call, so a press that was used up there, or that ended the state, does
    // not reach the debug console as well.
    if (!state.input_accepted || !active()) return;
    (void)call_debug_console(*this, 1, cursor_cell());
}

void show_map_state_t::on_cursor_notice(grid_cell_t cell, handles_t& handles) {
    base_grid_input_state_t::on_cursor_notice(cell, handles);
    if (!active()) return;
    const Info::Terrain::terraininf_t* const field = terrain();
    const Info::Terrain::TERRAIN_ID kind = field ? field->cell_at(cell) : Info::Terrain::terrain_none;
    // The marker is kept even without terrain, with the id for terrain_none; the previews below
    // need a cell inside the field.
    keep(handles, PreviewDisplays->cursor_marker(cell, map_marker_id(kind)));

    if (!field || !field->contains(cell)) return;
    const std::vector<Logic::unit_t*> units = Logic::units_at(cell);
    // The previews belong to a single unit, so an empty cell or one with several units shows none.
    if (units.size() != 1 || units.front() == nullptr) return;
    std::vector<std::shared_ptr<const void>> previews;
    add_unit_previews(previews, unit_preview_lists(*units.front()));
    for (std::shared_ptr<const void>& preview : previews) keep(handles, std::move(preview));
}

void show_map_state_t::on_decide(const inputter::state_t& state, const grid_cell_t& cell, bool /*accepted*/,
                                 input_info::device device) {
    if (!state.input_accepted || !active()) return;
    // An ignored pad decision returns with input_accepted still set, so the press is not used up.
    if (device == input_info::device::pad && ignores_pad_decisions()) return;
    if (Logic::unit_t* const unit = unit_at(cell)) {
        state.input_accepted = false;
        const std::shared_ptr<Logic::unit_t> acting = running_acting_unit();
        if (acting && acting.get() == unit) {
            (void)move_cursor_to(unit->cell());
            // Deciding on the acting unit ends the state in the same way as on_cancel: the
            // reopener is cleared before the state goes back.
            clear_reopener();
            back_cancelled(device);
            return;
        }
        examine_unit(*unit);
        request_sound(UI::sound_request_decide);
        return;
    }
    // On a cell without a unit, the decision closes the walk areas on display. With none on
    // display the press stays unused and no sound is requested.
    if (!examined_nodes_.empty()) {
        state.input_accepted = false;
        request_sound(UI::sound_request_cancel);
        forget_examined();
    }
}

void show_map_state_t::on_cancel(const inputter::state_t& state, input_info::device device) {
    if (!state.input_accepted || !active()) return;
    state.input_accepted = false;
    cursor_to_acting_unit();
    clear_reopener();
    back_cancelled(device);
}

std::vector<grid_cell_t> show_map_state_t::cycle_cells() { return all_unit_cells_in_map_order(); }

void show_map_state_t::jump_to(grid_cell_t cell) {
    const std::shared_ptr<Logic::unit_t> acting = running_acting_unit();
    // The first jump ignores the requested cell and starts at the acting unit. Once that unit is
    // examined, examined_ is live and the next jump goes to its cell.
    if (acting && examined_.expired()) {
        (void)move_cursor_to(acting->cell());
        examine_unit(*acting);
        return;
    }
    (void)move_cursor_to(cell);
    if (Logic::unit_t* const unit = unit_at(cell)) {
        examine_unit(*unit);
        return;
    }
    // Without a unit on the cell there is nothing to examine, so both the ring and the old
    // examination are dropped.
    drop_cycle_ring();
    forget_examined();
}

void show_map_state_t::examine_unit(Logic::unit_t& unit) {
    const walk_areas_t areas = walk_areas_of(unit);
    // A fresh examination drops the cycle ring. A continued one keeps the ring, so that stepping
    // from unit to unit can go on, and clears only the previous unit's walk areas.
    if (examined_.expired())
        drop_cycle_ring();
    else
        examined_nodes_.clear();
    (void)show_walk_areas(areas, std::nullopt, examined_nodes_);
    // Set only after the test above, which has to see the previous unit. The weak reference does
    // not keep the unit alive.
    examined_ = unit.shared_unit();
    bridge().look_at_unit(unit.key());
    show_linked_abilities(unit);
}

}  // namespace orvik::Battle
