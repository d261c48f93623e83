#include "battle/command/command_bases.h"

#include "battle/command/face_record.h"
#include "battle/command/screen_widgets.h"
#include "battle/system/system.h"
#include "ui/observables.h"

namespace orvik::Battle {

namespace {

// Clearing the highlighted entry: an empty record, which the HUD shows as
// nothing highlighted.
void clear_highlight(UI::observables_t* values) {
    if (values && values->is_enabled()) values->publish(UI::hot_inf_t());
}

}  // namespace

void keep_turn_marker(widget::Menu::base_frame_t<void>& menu) {
    system_t* system = current_system();
    keep_turn_marker(menu, system ? system->current_turn_id() : nullptr);
}

void keep_turn_marker(widget::Menu::base_frame_t<void>& menu, const face_record_t* turn) {
    if (!turn) {
        if (turn_marker(menu)) set_turn_marker(menu, nullptr);
        return;
    }
    // A turn whose picture cannot be read shows no marker rather than the
    // face of an earlier turn.
    set_turn_marker(menu, make_face_picture(turn->picture));
}

std::int32_t base_choice_state_t::decide_entry(bool, const Any::any_t&, std::int32_t&) {
    clear_highlight(observables());
    return decision_open_menu;
}

void base_choice_state_t::menu_built(widget::Menu::choice_t& menu) {
    if (shows_turn_marker_) keep_turn_marker(menu);
}

std::int32_t base_list_state_t::decide_entry(bool, const Any::any_t&, std::int32_t&) {
    clear_highlight(observables());
    return decision_open_menu;
}

void base_list_state_t::menu_built(widget::Menu::list_t& menu) { keep_turn_marker(menu); }

}  // namespace orvik::Battle
