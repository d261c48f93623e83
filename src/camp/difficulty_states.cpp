/*
 * Offers the difficulties as choice rows, asks before changing and confirms afterwards. A decided
 * row lands in choose, which remembers the value in chosen_ and opens the yes/no question;
 * classify_response receives the answers of both that question and the later notice, and stores
 * the value on yes. The mode fixed at construction selects the texts and whether the current row
 * is marked. The root screen reuses this whole path and adds its message line and the missing back
 * row.
 */
#include "camp/difficulty_states.h"

#include <algorithm>
#include <utility>

#include "battle/command/screen_helpers.h"
#include "battle/hud/battle_messages.h"
#include "camp/camp_viewers.h"
#include "camp/stock_items.h"
#include "data/battle_texts.h"
#include "data/money_and_difficulty.h"
#include "olib/text_format.h"
#include "script/script_vars.h"
#include "ui/battle_texts.h"
#include "ui/observables.h"
#include "ui/screens/dialog_params.h"

namespace orvik::Camp {

namespace wm = widget::Menu;

namespace {

constexpr const char* continue_variable = "ContinueFlag";
// The header's marks_current compares with a bare 1, so mode_new_game has to keep that value.
constexpr std::int32_t mode_change = 0;
constexpr std::int32_t mode_new_game = 1;
constexpr std::int32_t mode_continued = 2;

// The template (from data: only the checked formatter) filled with the
// difficulty's name as the list shows it (empty when missing).
shared_wstring_t difficulty_text_with_name(std::int32_t template_id, Info::DIFFICULTY_ID difficulty) {
    // A difficulty without a text gives an empty name; the template is still formatted with it.
    const text_holder_t* found = Info::find_bt_text(Info::difficulty_text_group, difficulty);
    const shared_wstring_t name = found ? found->wide() : shared_wstring_t();
    shared_wstring_t text;
    (void)format_counted_string(text, UI::bt_text(UI::interface_text_group, template_id).view(), name.view());
    return text;
}

}  // namespace

change_difficulty_state_t::change_difficulty_state_t(const std::shared_ptr<change_difficulty_state_t>& self,
                                                     std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param)
    : change_difficulty_state_t(self, std::move(bridge), param, mode_change) {}

// chosen_ starts as the stored difficulty, so chosen() has a meaningful value before a row is
// decided.
change_difficulty_state_t::change_difficulty_state_t(const std::shared_ptr<change_difficulty_state_t>& self,
                                                     std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param,
                                                     std::int32_t mode)
    : UI::choice_state_t(self, std::move(bridge), param, 0), chosen_(Data::difficulty()), mode_(mode) {}

change_difficulty_state_t::~change_difficulty_state_t() = default;

std::int32_t change_difficulty_state_t::decide_entry(bool resumed, const Any::any_t&, std::int32_t&) {
    // Taken on the first entry alone: the hold lasts until the exit, so a resume would add a
    // second one.
    if (!resumed) keep_until_exit(UI::get_camp_viewer<UI::help_viewer_for_camp_t>());
    return decision_open_menu;
}

void change_difficulty_state_t::fill_choices(items_t& items, const Any::any_t&, std::int32_t& cursor) {
    const Info::DIFFICULTY_ID current = Data::difficulty();
    for (const Info::difficulty_choice_t& choice : Info::difficulty_choices(current)) {
        const Info::DIFFICULTY_ID d = choice.id;
        const bool is_current = d == current;
        // The row's index is the item count before it is appended: with the current difficulty as
        // second choice, one row is already there and the cursor becomes 1.
        if (is_current) cursor = static_cast<std::int32_t>(items.size());
        const bool marked = is_current && marks_current();
        auto item = wm::make_choice_item(
            UI::label_of(choice.text.view()), marked ? list_colour_chosen() : list_colour_normal(),
            UI::while_menu_open(*this, [this, d, marked](std::int32_t button) {
                choose(d, marked, UI::device_of_button(button));
            }));
        // The callback captures a bare this, so it first locks this weak token: it does nothing
        // once the state is gone, and the lock keeps the state alive while it publishes.
        const std::weak_ptr<const void> alive = weak_from_this();
        item->select_callback = [this, alive, d](std::vector<std::shared_ptr<const void>>&) {
            const auto keep = alive.lock();
            if (!keep || !observables()) return;
            UI::hot_inf_t record(static_cast<UI::HOT_KIND>(hot_kind_difficulty));
            // Stored as a plain int32, the type a reader of the field has to ask for.
            record.fields[UI::hot_difficulty] = Any::any_t(static_cast<std::int32_t>(d));
            observables()->publish(record);
        };
        items.push_back(std::move(item));
    }
}

void change_difficulty_state_t::customize_back_item(wm::choice_item_t& back_item, const Any::any_t&) {
    const std::weak_ptr<const void> alive = weak_from_this();
    back_item.select_callback = [this, alive](std::vector<std::shared_ptr<const void>>&) {
        const auto keep = alive.lock();
        if (keep && observables())
            UI::publish_hot_help(*observables(), UI::text_id_back, UI::hot_help_third_text);
    };
}

// The difficulty is kept in chosen_ because the dialog's answer brings back just a response id.
void change_difficulty_state_t::choose(Info::DIFFICULTY_ID difficulty, bool marked, input_info::device device) {
    if (marked) {
        back_cancelled(device);
        return;
    }
    chosen_ = difficulty;
    const std::int32_t question = mode_ == mode_new_game ? difficulty_text::question_new_game : difficulty_text::question;
    open_yes_no(UI::yes_no_param_t(difficulty_text_with_name(question, difficulty), response_difficulty_yes), device);
}

// The notice's default response is tested first, since it ends the screen; what remains belongs to
// the question, where anything but yes leaves the stored difficulty alone. On yes the value is
// stored before the notice opens.
std::int32_t change_difficulty_state_t::classify_response(UI::RESPONSE_ID response, const Any::any_t& param) {
    if (response == UI::notice_param_t::default_response) return decision_cancel;
    if (response != response_difficulty_yes) return decision_open_menu;
    // Never a value outside the table's range, whatever was chosen.
    Data::set_difficulty(std::clamp(chosen_, Data::lowest_difficulty, Data::highest_difficulty));
    const std::int32_t notice = mode_ == mode_new_game ? difficulty_text::notice_new_game : difficulty_text::notice;
    open_notice(UI::notice_param_t(difficulty_text_with_name(notice, chosen_)), UI::param_input_device(param));
    return decision_accept;
}

// The variable is read once, here: changing it while the screen is open does not change the mode.
root_difficulty_state_t::root_difficulty_state_t(const std::shared_ptr<root_difficulty_state_t>& self,
                                                 std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param)
    : change_difficulty_state_t(self, std::move(bridge), param,
                                GetScriptVar(continue_variable) != 0 ? mode_continued : mode_new_game) {}

std::int32_t root_difficulty_state_t::decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) {
    // The handles of the previous entry go before the message is posted again, so that repeated
    // entries do not pile up lines.
    held_.clear();
    UI::post_message_append(held_, UI::bt_text(UI::interface_text_group, difficulty_text::root_message));
    return change_difficulty_state_t::decide_entry(resumed, param, keep_mode);
}

bool root_difficulty_state_t::has_back_item() { return false; }

}  // namespace orvik::Camp
