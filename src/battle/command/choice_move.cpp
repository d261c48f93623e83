/*
 * Runs the screen where the player picks the cell a unit moves to. The constructor takes the unit
 * from the action input and computes its walk areas once; on_start shows them, on_cursor_notice
 * marks the current cell, and decide writes the move into the action input or refuses. Both ways
 * back, a decided move and a cancel, set the current reopener before leaving. Clearing
 * input_accepted is what consumes an input, so the handlers test that flag before they act.
 */
#include "battle/command/choice_move.h"

#include <algorithm>
#include <utility>

#include "battle/command/action_lists.h"
#include "battle/command/battle_texts_access.h"
#include "battle/command/command_hooks.h"
#include "battle/command/screen_helpers.h"
#include "battle/flow/state_factory.h"
#include "battle/hud/battle_messages.h"
#include "battle/hud/cockpit_viewers.h"
#include "battle/hud/grid_lines.h"
#include "battle/logic/action_input.h"
#include "battle/logic/unit.h"
#include "olib/scene_core.h"
#include "ui/screens/dialog_params.h"
#include "ui/sound_effect.h"

namespace orvik::Battle {

namespace {

// The unit whose move the action input of the argument builds.
std::shared_ptr<Logic::unit_t> input_unit(const Any::any_t& argument) {
    const std::shared_ptr<Logic::action_input_t> input = UI::any_to_action_input(&argument);
    return input && input->actor() ? input->actor()->shared_unit() : nullptr;
}

}  // namespace

// A null unit is allowed here and leaves areas_ empty: on_start goes back before showing them, and
// the input handlers test unit_ themselves.
choice_move_state_t::choice_move_state_t(const std::shared_ptr<choice_move_state_t>& self,
                                         std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : base_grid_input_state_t(self, std::move(context), argument, input_unit(argument).get(), nullptr),
      has_context_t(input_unit(argument), make_context_action_input(0, argument)),
      unit_(input_unit(argument)) {
    if (unit_) areas_ = walk_areas_of(*unit_);
}

choice_move_state_t::~choice_move_state_t() = default;

void choice_move_state_t::on_start(bool resumed, const Any::any_t& argument) {
    if (forward_result(*this, argument)) return;
    if (!unit_) {
        // Pushed without an action input: there is no unit to move.
        back_cancelled(UI::param_input_device(argument));
        return;
    }
    advance_holding_lists();
    base_grid_input_state_t::on_start(resumed, argument);
    publish_unit(*unit_);
    if (cursor()) (void)move_cursor_to(unit_->cell());
    (void)show_walk_areas(areas_, unit_->cell(), kept_);
    // The moving unit's element icon pulses in its cockpit.
    if (auto pulse = UI::LOWER_COCKPIT_VIEWER::request_pulse(unit_->key())) kept_.push_back(std::move(pulse));
    if (auto lines = CommandHooks->grid_line_holder(UI::GRID_LINE::kind_choice)) kept_.push_back(std::move(lines));
    UI::post_message_keep(instruction_, battle_text_first(move_choice_instruction));
}

void choice_move_state_t::on_stop(bool paused) {
    // The ranges and the grid lines stay until the battle's next draw, so
    // that nothing flickers while the menu hands the move on and the next
    // screen shows its own; the instruction goes with the state.
    if (const std::shared_ptr<core::core_t> core = bridge().owner().lock())
        for (std::shared_ptr<const void>& node : kept_) core->keep_alive(std::const_pointer_cast<void>(std::move(node)));
    // With a living core the nodes have just been handed over, so this drops only what is left of
    // the list. Without one it releases them at once, with no wait for a draw.
    kept_.clear();
    instruction_.reset();
    base_grid_input_state_t::on_stop(paused);
}

void choice_move_state_t::on_cursor_notice(grid_cell_t cell, handles_t& handles) {
    base_grid_input_state_t::on_cursor_notice(cell, handles);
    if (!active() || !unit_ || cell == Info::Terrain::invalid_cell) return;
    const Info::Terrain::TERRAIN_ID kind = terrain() ? terrain()->cell_at(cell) : Info::Terrain::terrain_none;
    const std::int32_t marker = move_marker_id(areas_, unit_->cell(), cell, kind);
    if (auto shown = PreviewDisplays->cursor_marker(cell, marker))
        handles.push_back(std::const_pointer_cast<void>(shown));
}

bool choice_move_state_t::can_pick(const grid_cell_t& cell) {
    // The unit's own cell is no destination, though decide still accepts it as a cancel. The
    // binary search needs area1 in ascending cell order.
    if (!unit_ || cell == unit_->cell()) return false;
    return std::binary_search(areas_.area1.begin(), areas_.area1.end(), cell);
}

void choice_move_state_t::on_decide(const inputter::state_t& state, const grid_cell_t& cell, bool accepted,
                                    input_info::device device) {
    // A click off the cursor's cell decides nothing.
    if (device == input_info::device::mouse && !accepted && can_pick(cell)) {
        if (!state.input_accepted) return;
        state.input_accepted = false;
        request_sound(UI::sound_request_refused);
        return;
    }
    // A click that was not accepted also gets here when its cell cannot be picked: on the unit's
    // own cell it cancels, elsewhere decide refuses it or shows the notice.
    decide(state, cell, device);
}

void choice_move_state_t::on_cancel(const inputter::state_t& state, input_info::device device) {
    cancel(state, device);
}

void choice_move_state_t::decide(const inputter::state_t& state, grid_cell_t cell, input_info::device device) {
    // Returns with input_accepted still set, so an ignored pad press is not consumed.
    if (device == input_info::device::pad && ignores_pad_decisions()) return;
    if (!unit_) return;
    // Has to come before the flag is cleared below, because cancel tests input_accepted itself and
    // would return without doing anything.
    if (cell == unit_->cell()) return cancel(state, device);
    if (!state.input_accepted) return;
    state.input_accepted = false;
    // A non-zero code is also the id of the group 0 text that explains it. The test runs before
    // the range check, so the notice appears for cells outside the move area too, and the choice
    // stays open beneath it.
    if (const std::int32_t code = unit_->check_usable()) {
        request_sound(UI::sound_request_decide);
        push_state(UI::event_notice,
                   Any::any_t(UI::result_pair_t(device, Any::any_t(UI::notice_param_t(battle_text_first(code))))));
        return;
    }
    const std::shared_ptr<Logic::action_input_t> input = action_input();
    if (!input || !can_pick(cell)) {
        request_sound(UI::sound_request_refused);
        return;
    }
    input->set_move(cell, false);
    // The mode tells the two ways back apart: mode_after_move follows a written move, while cancel
    // uses mode_selection. It is set before going back so that it is in place when this state
    // leaves.
    set_current_reopener(std::make_shared<reopener_t>(unit_, reopener_t::mode_after_move));
    back_with_sound(device, UI::sound_request_decide);
}

void choice_move_state_t::cancel(const inputter::state_t& state, input_info::device device) {
    if (!state.input_accepted || !unit_) return;
    state.input_accepted = false;
    // The cursor may have wandered to another cell, so the moving unit is published again and the
    // cursor returned to it before leaving.
    publish_unit(*unit_);
    if (cursor()) (void)move_cursor_to(unit_->cell());
    set_current_reopener(std::make_shared<reopener_t>(unit_, reopener_t::mode_selection));
    back_with_sound(device, UI::sound_request_cancel);
}

std::vector<grid_cell_t> choice_move_state_t::cycle_cells() { return all_unit_cells_in_map_order(); }

}  // namespace orvik::Battle
