/*
 * Builds a screen's choice menu and ties its callbacks to the life of the state. open_menu is the
 * centre: it collects header and rows from the virtual hooks, adds the back row, makes and
 * attaches the menu, then hands it to a keeper, while the state itself holds it only weakly.
 * Lookups and refreshes therefore lock the menu first and do nothing once it is gone. On a pause
 * on_leave_hook stores the view, which the next successful open_menu uses up.
 */
#include "ui/screens/choice_state.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "files/string_cast.h"
#include "olib/pre_shared.h"
#include "olib/program_globals.h"
#include "olib/update_v2.h"
#include "ui/battle_texts.h"
#include "ui/menu/menu2.h"
#include "ui/menu/widgets.h"
#include "ui/observables.h"
#include "ui/sound_effect.h"

namespace orvik::UI {

namespace wm = widget::Menu;

namespace {
// The toolkit's focus state of a menu given the input focus.
constexpr std::int32_t focus_state_decided = 2;
}  // namespace

// The sum is made in unsigned arithmetic, where overflow is defined. Two states below give
// 0x7FFF0003; the result stays positive up to 65534 states.
std::int32_t screen_menu_order(std::size_t states_below) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(screen_menu_order_base) +
                                     static_cast<std::uint32_t>(states_below));
}

void order_screen_menu(draw::node_t& menu, std::size_t states_below) {
    menu.set_priority(screen_menu_order(states_below));
    menu.set_depth(screen_menu_depth);
}

// The raw state pointer is used only after the weak one has been locked. The lock is held through
// the call, so the state outlives its callback even if that takes it off the stack.
std::function<void(std::int32_t)> while_menu_open(base_ui_state_ex& state,
                                                  std::function<void(std::int32_t)> callback) {
    if (!callback) return nullptr;
    const std::weak_ptr<const void> alive = state.weak_from_this();
    return [alive, state = &state, callback = std::move(callback)](std::int32_t button) {
        const auto keep = alive.lock();
        if (!keep || !state->menu_open()) return;
        callback(button);
    };
}

text_holder_t label_of(std::u16string_view text) {
    if (text.empty()) return text_holder_t();
    return text_holder_t(shared_string_t(wide_to_utf8(text.data(), text.data() + text.size()).c_str()));
}

text_holder_t back_label() { return interface_label(text_id_back); }

text_holder_t interface_label(std::int32_t id) { return label_of(bt_text(interface_text_group, id).view()); }

// The text is looked up when the row is selected, not when the callback is made. Index 2 is the
// third text, counted from 0.
std::function<void(std::vector<std::shared_ptr<const void>>&)> publish_row_help(base_ui_state_t& state,
                                                                                 std::int32_t group, std::int32_t id) {
    const std::weak_ptr<const void> alive = state.weak_from_this();
    return [alive, state = &state, group, id](std::vector<std::shared_ptr<const void>>&) {
        const auto keep = alive.lock();
        if (!keep || !state->observables()) return;
        hot_inf_t record(hot_kind_text);
        record.set_texts({bt_text(group, id, 2)});
        state->observables()->publish(record);
    };
}

choice_state_t::choice_state_t(const std::shared_ptr<choice_state_t>& self, std::weak_ptr<bridge_i> bridge,
                               const Any::any_t& param, std::int32_t battle_cancel_button,
                               std::unique_ptr<wm::position_offset_t> layout)
    : base_ui_state_ex(self, std::move(bridge), param),
      battle_cancel_button_(battle_cancel_button),
      layout_(std::move(layout)) {}

choice_state_t::~choice_state_t() = default;

std::int32_t choice_state_t::menu_keep_mode() { return 1; }

void choice_state_t::on_accept(const Any::any_t&) {
    if (accept_menu_.expired()) return;
    menu2::CWidgets::GetTopLevel()->focus_state = focus_state_decided;
}

std::int32_t choice_state_t::decide_entry(bool, const Any::any_t&, std::int32_t&) { return decision_open_menu; }

void choice_state_t::fill_header(wm::choice_header_t&, const Any::any_t&) {}

// A cancel callback set by an override survives only when has_back_item is false; otherwise
// open_menu overwrites it with the back row's action.
void choice_state_t::fill_choices_ex(items_t& items, const Any::any_t& param, std::int32_t& cursor,
                                     cancel_callback_t& cancel) {
    fill_choices(items, param, cursor);
    cancel = nullptr;
}

void choice_state_t::customize_back_item(wm::choice_item_t&, const Any::any_t&) {}
void choice_state_t::menu_built(wm::choice_t&) {}
bool choice_state_t::has_back_item() { return true; }

// Takes the items by value and gives null for a failure, so open_menu has one case to handle. Only
// exceptions derived from std::exception are turned into null; others pass through.
std::shared_ptr<wm::choice_t> choice_state_t::make_menu(items_t items, const wm::choice_header_t& header) {
    // A menu without a single row leaves the player nothing to do.
    if (items.empty()) return nullptr;
    try {
        if (layout_)
            return pre_shared::make_shared<wm::choice_t>(std::move(items), header, choice_font_size, choice_every_row,
                                                         *layout_);
        return pre_shared::make_shared<wm::choice_t>(std::move(items), header, choice_font_size, choice_every_row);
    } catch (const std::exception&) {
        // The screen goes back instead (open_menu); the player hears why.
        return nullptr;
    }
}

void choice_state_t::open_menu(bool, const Any::any_t& param, std::int32_t keep_mode) {
    wm::choice_header_t header;
    header.color = choice_title_color;
    header.present = false;
    fill_header(header, param);

    items_t items;
    std::int32_t cursor = -1;
    cancel_callback_t cancel;
    fill_choices_ex(items, param, cursor, cancel);

    const bool cancel_button = battle_cancel_button_ != 0 && bridge().is_battle();
    if (has_back_item()) {
        // The row may outlive the state (a screen can keep its items): its
        // action holds the state weakly.
        auto back = wm::make_choice_item(
            back_label(), globals::InterfacePalette(0)[palette_back],
            while_menu_open(*this, [this](std::int32_t button) { back_cancelled(device_of_button(button)); }));
        customize_back_item(*back, param);
        // Copied after customize_back_item, so cancel does what the customized row does, and still
        // works when the row is removed below.
        cancel = back->decide_callback;
        const std::uint32_t back_id = back->serial;
        items.push_back(std::move(back));
        if (cancel_button) {
            const auto last = std::find_if(items.rbegin(), items.rend(), [back_id](const auto& item) {
                return item && item->serial == back_id;
            });
            // A reverse iterator's base lies one past its element, hence the step: for the last of
            // three items, next(last).base() points at index 2. Rows before it keep their indices,
            // so the cursor stays valid.
            if (last != items.rend()) items.erase(std::next(last).base());
        }
    }

    if (observables()) observables()->force_all();

    const std::shared_ptr<wm::choice_t> menu = make_menu(std::move(items), header);
    // Also reached in battle when the back row was the only row and has just been removed. The
    // return comes before the saved view is used, so that is kept.
    if (!menu) {
        back_cancelled(static_cast<input_info::device>(param_device(param)));
        request_sound(sound_request_refused);
        return;
    }

    order_screen_menu(*menu, machine() ? machine()->stack_size() : 0);
    // Wrapped here because a callback from fill_choices_ex or a customized back row may lack the
    // open-menu check. For one already wrapped the check merely runs twice.
    if (cancel) {
        cancel = while_menu_open(*this, std::move(cancel));
        if (cancel_button)
            menu->set_cancel_with_button(std::move(cancel));
        else
            menu->set_cancel(std::move(cancel));
    }
    // Without a current container the menu stays unattached;
    // "Container not found." is in the log.
    (void)UpdateV2::attach_to_draw(*menu);

    // Used once: cleared so that a later opening without a pause in between does not bring back an
    // old view.
    if (saved_view_) {
        menu->set_pending_view(*saved_view_);
        saved_view_.reset();
    }
    // Set before menu_built, so that hook can already call current_menu, find_choice or
    // refresh_choices.
    menu_ = menu;
    accept_menu_ = menu;
    if (cursor != -1) menu->set_pending_selection(cursor);
    menu_built(*menu);

    // The members are weak, so the keeper takes over from the local pointer, which ends with this
    // function. In a mode other than 1 the menu outlives a pause, and while_menu_open is what
    // silences it then.
    if (keep_mode == 1)
        keep_until_pause(menu);
    else
        keep_until_exit(menu);
}

void choice_state_t::on_leave_hook(bool paused) {
    if (!paused) return;
    // If the menu is already gone the older view is dropped too, or the next opening would restore
    // a stale one.
    if (const auto menu = menu_.lock())
        saved_view_ = menu->save_view();
    else
        saved_view_.reset();
}

// In battle with the cancel button flag the back row is no longer among the items, so its serial
// finds nothing.
std::shared_ptr<wm::choice_item_t> choice_state_t::find_choice(std::uint32_t id) const {
    const auto menu = accept_menu_.lock();
    if (!menu) return nullptr;
    for (const auto& item : menu->items())
        if (item && item->serial == id) return item;
    return nullptr;
}

// With duplicate values the earliest row wins. In the sort-order dialog the value is the order
// key, so -2 finds the fourth row.
std::shared_ptr<wm::choice_item_t> choice_state_t::find_choice_by_value(std::int32_t value) const {
    const auto menu = accept_menu_.lock();
    if (!menu) return nullptr;
    for (const auto& item : menu->items())
        if (item && item->user_value_1 == value) return item;
    return nullptr;
}

// A selection still pending, such as the starting cursor from open_menu, is left in place, since
// the menu's present cursor row would override it.
void choice_state_t::refresh_choices() {
    const auto menu = accept_menu_.lock();
    if (!menu) return;
    // The cursor stays on its row: without a pending selection the menu
    // would select its first visible row again, and a second decide would
    // act on another row than the first.
    if (!menu->pending_selection()) menu->set_pending_selection(menu->menu().cursor.row);
    menu->update_layout();
}

}  // namespace orvik::UI
