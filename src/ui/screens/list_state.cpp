/*
 * Builds a list menu, keeps it alive by its keep mode, and lets go of it at pause, exit or
 * replacement. open_menu gathers the rectangle, columns, header and rows from the overridable
 * hooks, adds the back action and then restores the view or cursor. Ownership lies in the two
 * held_ slots, while menu_ and accept_menu_ only watch the newest menu, so code that uses them
 * first checks that it still lives. remember_view sets saved_view_, and the next open_menu that
 * gets its menu made uses it up.
 */
#include "ui/screens/list_state.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "olib/pre_shared.h"
#include "olib/program_globals.h"
#include "olib/rounding.h"
#include "olib/shell_services.h"
#include "olib/update_v2.h"
#include "ui/battle_texts.h"
#include "ui/menu/menu2.h"
#include "ui/menu/widgets.h"
#include "ui/observables.h"
#include "ui/screens/choice_state.h"
#include "ui/sound_effect.h"

namespace orvik::UI {

namespace wm = widget::Menu;

namespace {

constexpr float list_width = 291.0f;
constexpr float list_top = 168.0f;
constexpr float design_width = 1280.0f;
// The height: (rows - s) lines of 24 plus the frame's 20 and one pixel.
constexpr float list_rows = 15.0f;
constexpr float list_line = 24.0f;
constexpr float list_frame = 20.0f;
constexpr float list_extra = 1.0f;
constexpr float shrink_low = 1.3f, shrink_high = 1.5f, shrink_per_scale = 2.0f * 0.2f;

constexpr std::int32_t focus_state_decided = 2;

}  // namespace

// A larger scale makes the list slightly shorter, within limits: at scale 1.0 s is 1.3 and the
// height (15 - 1.3) x 24 + 21 = 349.8, and from scale 1.5 on s stays 1.5 and the height 345.
// Scales below 1 keep s at 1.3.
widget::rect_t list_rect_at_scale(double display_scale) {
    const float s =
        std::clamp((static_cast<float>(display_scale) - 1.0f) * shrink_per_scale + shrink_low, shrink_low, shrink_high);
    const float height = (list_rows - s) * list_line + list_frame + list_extra;
    const float left = Battle::round_half_even((design_width - list_width) * 0.5f);
    return widget::rect_t{left, list_top, left + list_width, list_top + height};
}

const widget::rect_t& default_list_rect() {
    // A later change of DisplayScale does not reach this rectangle; a screen that must follow it
    // has to call list_rect_at_scale itself.
    static const widget::rect_t rect = list_rect_at_scale(DisplayScale);
    return rect;
}

list_state_t::list_state_t(const std::shared_ptr<list_state_t>& self, std::weak_ptr<bridge_i> bridge,
                           const Any::any_t& param)
    : base_ui_state_ex(self, std::move(bridge), param) {}

list_state_t::~list_state_t() = default;

std::int32_t list_state_t::menu_keep_mode() { return 0; }

void list_state_t::on_accept(const Any::any_t&) {
    if (accept_menu_.expired()) return;
    menu2::CWidgets::GetTopLevel()->focus_state = focus_state_decided;
}

// The menu is moved into the list instead of being dropped here, so it lives on until the list
// lets go of it. An empty slot adds no entry.
void list_state_t::collect_pause_releases(StateMachine::internal::release_list_t& list) {
    base_ui_state_ex::collect_pause_releases(list);
    if (held_[1]) list.push_back(std::move(held_[1]));
    held_[1].reset();
}

void list_state_t::collect_exit_releases(StateMachine::internal::release_list_t& list) {
    base_ui_state_ex::collect_exit_releases(list);
    if (held_[0]) list.push_back(std::move(held_[0]));
    held_[0].reset();
}

// The queue works as a stack. With A, B, C, D in it from two hand-overs, the first taking back
// puts D in slot 1 and C in slot 0 and leaves A and B for the next.
void list_state_t::hand_over_menus(menu_queue_t& queue, bool hand_over) {
    if (hand_over) {
        // Both slots, empty ones too, so that taking them back pairs them.
        for (auto& held : held_) {
            queue.push_back(std::move(held));
            held.reset();
        }
        // The queue owns the menus by now, so menu_ can still lock the current one and its view
        // can be read.
        remember_view();
        return;
    }
    // The last entry is the keep-mode-1 menu, the one before it the
    // keep-mode-0 menu; both leave the queue, whatever they hold.
    for (std::int32_t mode = 1; mode >= 0 && !queue.empty(); --mode) {
        // An empty entry fails the cast and leaves the slot alone, but it is popped all the same,
        // or the entries below would lose their pairing.
        if (auto menu = std::dynamic_pointer_cast<wm::list_t>(queue.back())) held_[mode] = std::move(menu);
        queue.pop_back();
    }
}

void list_state_t::remember_view() {
    if (const auto menu = menu_.lock())
        saved_view_ = menu->save_view();
    else
        saved_view_.reset();
}

void list_state_t::menu_rectangle(widget::rect_t& rect) { rect = default_list_rect(); }
void list_state_t::fill_list_header(wm::list_header_t&, const Any::any_t&) {}
void list_state_t::customize_back_item(wm::list_item_t&, const Any::any_t&) {}
void list_state_t::menu_built(wm::list_t&) {}

void list_state_t::open_menu(bool, const Any::any_t& param, std::int32_t keep_mode) {
    widget::rect_t rect;
    menu_rectangle(rect);
    wm::list_columns_t columns;
    fill_columns(columns, param);
    wm::list_header_t header;
    // Set before the hook runs, so that a screen can replace the colour in fill_list_header.
    header.color = globals::InterfacePalette(0)[palette_label];
    fill_list_header(header, param);

    if (observables()) observables()->force_all();

    std::shared_ptr<wm::list_t> menu;
    try {
        menu = pre_shared::make_shared<wm::list_t>(rect, std::move(columns), std::move(header), list_font_size);
    } catch (const std::exception&) {
        menu = nullptr;  // the screen goes back instead
    }
    // Returning here leaves the held slots, the weak pointers and the saved view as they were, and
    // fill_rows has not been called yet.
    if (!menu) {
        back_cancelled(static_cast<input_info::device>(param_device(param)));
        request_sound(sound_request_refused);
        return;
    }

    rows_t rows;
    std::int32_t cursor = -1;
    const std::int32_t label_column = fill_rows(rows, param, cursor);

    // The row may outlive the state (a screen can keep its rows): its
    // action holds the state weakly.
    auto back = std::make_shared<wm::list_item_t>();
    back->color = globals::InterfacePalette(0)[palette_back];
    back->decide_callback =
        while_menu_open(*this, [this](std::int32_t button) { back_cancelled(device_of_button(button)); });
    // A negative column puts the label in the first one.
    const std::size_t column = static_cast<std::size_t>(std::max(label_column, 0));
    // The answered column may lie beyond the cells the row has: column 2 on an empty row grows it
    // to 3 cells. A longer row is not cut.
    if (back->size() <= column) back->resize(column + 1);
    const shared_wstring_t label = bt_text(interface_text_group, text_id_back);
    (*back)[column] = std::u16string(label.view());
    customize_back_item(*back, param);
    // Taken after customize_back_item, so that an action changed there also becomes the cancel
    // action, and before the row is moved away. In battle the row itself is dropped and its action
    // lives on only here.
    wm::base_menu_t<void, void>::cancel_callback_t cancel = while_menu_open(*this, back->decide_callback);
    const bool battle = bridge().is_battle();
    if (!battle) rows.push_back(std::move(back));

    menu->assign_rows(std::move(rows));
    menu->rebuild_lines();

    if (cancel) {
        if (battle)
            menu->set_cancel_with_button(std::move(cancel));
        else
            menu->set_cancel(std::move(cancel));
    }

    // Without a current container the menu stays unattached;
    // "Container not found." is in the log.
    (void)UpdateV2::attach_to_draw(*menu);
    order_screen_menu(*menu, machine() ? machine()->stack_size() : 0);
    // The view is cleared once passed on, so that a later menu does not start from an outdated
    // one.
    if (saved_view_) {
        menu->set_pending_view(*saved_view_);
        saved_view_.reset();
    }
    // Both weak pointers must name the new menu before menu_built, so that the hook can already
    // use find_row, refresh_rows and current_menu. The local pointer keeps the menu alive until
    // its slot takes it over.
    menu_ = menu;
    accept_menu_ = menu;
    if (cursor != -1) menu->set_pending_selection(cursor);
    menu_built(*menu);

    // The menu it replaces goes now.
    held_[keep_mode == 1 ? 1 : 0] = std::move(menu);
}

void list_state_t::on_leave_hook(bool paused) {
    if (paused) remember_view();
}

// Searches from the top, so the first of several rows with the same id wins. An item that is not a
// list row fails the cast and is passed over. The answer shares ownership, so the row stays valid
// even if the menu goes.
std::shared_ptr<wm::list_item_t> list_state_t::find_row(std::int32_t id) const {
    const auto menu = accept_menu_.lock();
    if (!menu) return nullptr;
    for (std::size_t row = 0; row < menu->row_count(); ++row) {
        auto* item = dynamic_cast<wm::list_item_t*>(menu->item_at({0, static_cast<std::int32_t>(row)}).first);
        if (item && item->user_value_1 == id) return item->shared_from_this();
    }
    return nullptr;
}

void list_state_t::refresh_rows() {
    if (const auto menu = accept_menu_.lock()) menu->rebuild_lines();
}

}  // namespace orvik::UI
