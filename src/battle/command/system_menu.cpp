/*
 * Turns a list of caption ids into menu rows and carries out the chosen one. The ids come from
 * shown_entries, fill_choices binds them to choose, and choose pushes a screen or puts a yes/no
 * question through ask. The result comes back into decide_entry, which sends a battle-ending
 * response or a unit key straight on and otherwise lets the base open the menu. The display aids
 * and panels are shared handles held by the state, so they stay through a pause and go when
 * on_leave_hook sees a real exit.
 */
#include "battle/command/system_menu.h"

#include <utility>

#include "battle/command/action_lists.h"
#include "battle/command/battle_texts_access.h"
#include "battle/command/command_hooks.h"
#include "battle/command/panel_stacks.h"
#include "battle/command/player_phase.h"
#include "battle/command/screen_helpers.h"
#include "battle/hud/battle_messages.h"
#include "battle/hud/cockpit_viewers.h"
#include "battle/hud/grid_lines.h"
#include "battle/hud/karma_viewers.h"
#include "battle/system/battle_events.h"
#include "battle/system/system.h"
#include "data/unit_records.h"
#include "olib/unbuilt.h"
#include "ui/menu/choice_menu.h"
#include "ui/screens/corner_viewers.h"
#include "ui/screens/dialog_params.h"
#include "ui/sound_effect.h"

namespace orvik::Battle {

namespace {

namespace wm = widget::Menu;

// The captions of a question's buttons.
constexpr std::int32_t yes_text = 15;
constexpr std::int32_t no_text = 16;

// The difficulty flag that offers the immediate victory.
constexpr std::uint32_t difficulty_offers_victory = 0x01;

// The responses a pushed screen or a question answers that end the menu.
constexpr UI::RESPONSE_ID passed_back[] = {player_response::end_turn, player_response::victory,
                                           player_response::defeat, player_response::escape,
                                           player_response::restart};

// The set-up flag that lets a battle be escaped belongs to the stage set-up,
// which does not carry it yet: the escape entry stays hidden.
const unbuilt::piece_t escape_flag_piece("the battle set-up's flag that allows escaping");

bool escape_allowed(const system_t*) {
    escape_flag_piece.reach();
    return false;
}

// Tests bit 0 alone, so other flags don't matter: flags of 0x03 offer the victory, flags of 0x02
// do not.
bool offers_victory(const system_t& battle) {
    return (battle.difficulty_record().flags & difficulty_offers_victory) != 0;
}

}  // namespace

// The hider is taken by reference because the new token has to be stored in the viewer's own weak
// pointer. As that pointer owns nothing, the token dies with its last share. The cast back from
// void is valid only while what the hider refers to is an int, so nothing else may be stored
// there.
std::shared_ptr<int> head_cockpit_token() {
    std::weak_ptr<void>& hider = UI::HEAD_COCKPIT_VIEWER::head_cockpit_hider();
    if (std::shared_ptr<void> live = hider.lock()) return std::static_pointer_cast<int>(live);
    auto token = std::make_shared<int>(0);
    hider = token;
    return token;
}

right_menu_state_t::right_menu_state_t(const std::shared_ptr<right_menu_state_t>& self,
                                       std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : base_choice_state_t(self, std::move(context), argument, 1), self_(self) {}

right_menu_state_t::~right_menu_state_t() = default;

// The order of the pushes is the order of the rows. With no battle running the conditional entries
// drop out and the list is 64, 105, 106, 123, 68.
std::vector<std::int32_t> right_menu_state_t::shown_entries() {
    const system_t* const battle = current_system();
    std::vector<std::int32_t> entries{system_menu_entry::status, system_menu_entry::dropped_items,
                                      system_menu_entry::restart};
    if (battle && escape_allowed(battle)) entries.push_back(system_menu_entry::escape);
    if (battle && offers_victory(*battle)) entries.push_back(system_menu_entry::victory);
    entries.push_back(system_menu_entry::instructions);
    entries.push_back(system_menu_entry::options);
    return entries;
}

// The callbacks hold the state weakly: the items belong to the menu, and a strong reference in
// them could keep the state alive after it is left. The loop copies the entry id into its
// callback, so the temporary list may go.
void right_menu_state_t::fill_choices(items_t& items, const Any::any_t&, std::int32_t&) {
    drop_departed_moves();
    items.reserve(10);
    const std::weak_ptr<right_menu_state_t> weak = self_;
    for (const std::int32_t entry : shown_entries()) {
        auto item = wm::make_choice_item(UI::label_of(battle_text_first(entry).view()), row_color_usable,
                                         UI::while_menu_open(*this, [weak, entry](std::int32_t button) {
                                             if (const auto menu = weak.lock())
                                                 menu->choose(entry, UI::device_of_button(button));
                                         }));
        // The entry's own id: its caption's text id.
        item->user_value_1 = entry;
        items.push_back(std::move(item));
    }
}

// The yes response given here is one of those in passed_back, which is how decide_entry recognises
// a confirmed choice when the question closes.
void right_menu_state_t::ask(std::int32_t question, UI::RESPONSE_ID yes, input_info::device device) {
    UI::yes_no_param_t param(battle_text_first(question), yes);
    param.yes_text = battle_text_first(yes_text);
    param.no_text = battle_text_first(no_text);
    open_yes_no(param, device);
}

// Switches on the caption id, not on the row's position, so hidden rows don't shift the meaning of
// a choice. An unknown id does nothing.
void right_menu_state_t::choose(std::int32_t entry, input_info::device device) {
    switch (entry) {
    case system_menu_entry::status:
        push_with_device(event_status, device);
        return;
    case system_menu_entry::dropped_items:
        push_with_device(event_dropped_items, device);
        return;
    case system_menu_entry::restart:
        ask(system_menu_question::restart, player_response::restart, device);
        return;
    case system_menu_entry::escape:
        ask(system_menu_question::escape, player_response::escape, device);
        return;
    case system_menu_entry::victory:
        ask(system_menu_question::victory, player_response::victory, device);
        return;
    case system_menu_entry::instructions:
        request_sound(UI::sound_request_decide);
        push_state(UI::event_instruction, Any::any_t(UI::result_pair_t(device, Any::any_t(true))));
        return;
    case system_menu_entry::options:
        UI::push_options_with_panel(*this, get_or_make_help_viewer_center(), device);
        return;
    default:
        return;
    }
}

std::int32_t right_menu_state_t::decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) {
    const auto device = UI::param_input_device(param);
    const UI::RESPONSE_ID response = UI::pair_to_response(&param);
    // Checked before any display aid is made, so a menu that is about to close shows nothing new.
    // The decision_accept returned here bypasses the base's own entry.
    for (const UI::RESPONSE_ID answer : passed_back) {
        if (response != answer) continue;
        back_with_response(response, device);
        return decision_accept;
    }
    if (const UI::CHAR_ID key = UI::pair_to_char_id(&param); key != UI::CHAR_ID{}) {
        UI::back_with_char_id(*this, key, device);
        return decision_accept;
    }
    // A resumed menu still holds its aids, since on_leave_hook keeps them through a pause; adding
    // them again would hold a second set.
    if (!resumed) {
        if (system_t* const battle = current_system()) {
            std::shared_ptr<void> message;
            UI::post_message_keep(message, battle_text_third(battle->stage_id()));
            if (message) display_aids_.push_back(std::move(message));
            display_aids_.push_back(UI::TURN_NO_VIEWER::show_turn_number(battle->round_count()));
            if (auto lines = CommandHooks->grid_line_holder(UI::GRID_LINE::kind_browse)) display_aids_.push_back(std::move(lines));
        }
        display_aids_.push_back(head_cockpit_token());
    }
    // Cleared first because a resumed menu still holds the panel of its last entry; the list thus
    // has one viewer however often the menu is entered.
    panels_.clear();
    panels_.push_back(UI::get_or_make_difficulty_viewer());
    return base_choice_state_t::decide_entry(resumed, param, keep_mode);
}

void right_menu_state_t::on_accept(const Any::any_t&) {}

// A pause means another screen covers the menu, so the handles stay and the aids remain shown
// behind it.
void right_menu_state_t::on_leave_hook(bool paused) {
    base_choice_state_t::on_leave_hook(paused);
    if (paused) return;
    display_aids_.clear();
    panels_.clear();
}

}  // namespace orvik::Battle
