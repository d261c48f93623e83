// The screen with a choice menu: a title, rows to choose from and a way
// back. Most screens of the battle and the camp, and the dialogs, derive
// from it and fill in its hooks; the state rebuilds its menu at every entry
// and resume through open_menu, which runs the hooks in a fixed order. The
// menu lives until the state is paused (keep mode 1), so a dialog pushed
// over the screen hides it; the view it showed is remembered and the menu
// rebuilt on resume shows the same rows. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "olib/any.h"
#include "olib/input_info.h"
#include "ui/menu/base_menu.h"
#include "ui/menu/choice_menu.h"
#include "ui/screens/ui_states.h"

namespace orvik::UI {

// The font size of the screens' choice menus, and their row limit, which
// gives every item a row.
inline constexpr std::uint32_t choice_font_size = 24;
inline constexpr std::int32_t choice_every_row = 0xFFFF;
// The title colour of a screen's header. A constant of its own: one step of
// blue above the palette's 0xFF66FFB2.
inline constexpr std::uint32_t choice_title_color = 0xFF66FFB3u;
// The label of the back row: interface text (group 0) 59, in entry 7 of the
// default text palette.
inline constexpr std::int32_t text_id_back = 59;
inline constexpr std::size_t palette_back = 7;
// A screen's menu draws above the menus of the states below it: this plus
// the number of states on the machine's stack, with the second key 1.0.
inline constexpr std::int32_t screen_menu_order_base = 0x7FFF0001;
inline constexpr float screen_menu_depth = 1.0f;

// The draw order of a screen menu opened over `states_below` states.
std::int32_t screen_menu_order(std::size_t states_below) noexcept;
// Puts the menu node at the screen order over `states_below` states, with
// the second key screen_menu_depth; the draw order counter moves only when
// the order or the key changes.
void order_screen_menu(draw::node_t& menu, std::size_t states_below);
// The interface text of the back row; empty when it is missing.
text_holder_t back_label();
// The interface text (group 0) of the id as a row label; empty when missing.
text_holder_t interface_label(std::int32_t id);
// A row label of the wide text; the empty label for the empty text.
text_holder_t label_of(std::u16string_view text);

// The argument a menu gives its items' decide and its cancel action is its
// button number: -1 for a decide or cancel by key or pad (the menu does not
// know which), 0 for the pointer's (the alternate decide, the on-screen
// cancel button). These are the numbers of input_info::device::none and
// ::mouse, so the back row goes back with the device of the same number: a
// pointer's choice with mouse, any other with none.
inline input_info::device device_of_button(std::int32_t button) noexcept {
    static_assert(static_cast<std::int32_t>(input_info::device::none) == -1 &&
                  static_cast<std::int32_t>(input_info::device::mouse) == 0);
    return static_cast<input_info::device>(button);
}

// A screen menu's back action or cancel action, called only while `state`
// lives and has its menu open (menu_open(), cleared when the state is
// paused or exits): a menu kept alive under a dialog must not move the
// paused state below it, which would pop the dialog from underneath. An
// empty callback stays empty.
std::function<void(std::int32_t)> while_menu_open(base_ui_state_ex& state,
                                                  std::function<void(std::int32_t)> callback);

// A row's select callback that publishes on the state's observables, while
// the state lives, as the highlighted entry, a text record (kind 2) of one
// line: the third text of the list of battle text (group, id), the row's
// help; the empty line when the entry has fewer than three.
std::function<void(std::vector<std::shared_ptr<const void>>&)> publish_row_help(base_ui_state_t& state,
                                                                                 std::int32_t group, std::int32_t id);

class choice_state_t : public base_ui_state_ex {
public:
    using items_t = widget::Menu::choice_t::items_t;
    using cancel_callback_t = widget::Menu::base_menu_t<void, void>::cancel_callback_t;

    // battle_cancel_button non-zero: on the battle's bridge the menu gets an
    // on-screen cancel button instead of a back row. The layout, when given,
    // moves the menu from the centre of the screen.
    choice_state_t(const std::shared_ptr<choice_state_t>& self, std::weak_ptr<bridge_i> bridge,
                   const Any::any_t& param, std::int32_t battle_cancel_button,
                   std::unique_ptr<widget::Menu::position_offset_t> layout = nullptr);
    ~choice_state_t() override;

    // 1: the menu dies when the state is paused and is rebuilt on resume.
    std::int32_t menu_keep_mode() override;
    // While the menu lives: the toolkit's top-level container takes the
    // focus state of a decided menu (2). Screens override it to act on the
    // row. The menu has no decided mark of its own to set: the toolkit's
    // focus state is what tells a decided menu.
    void on_accept(const Any::any_t& param) override;
    // Always opens the menu.
    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;
    // Builds the menu, in this order: the header (no title, the title
    // colour) through fill_header; the items, cursor and cancel callback
    // through fill_choices_ex; the back row when has_back_item (label
    // back_label(), palette entry 7, deciding back_cancelled with
    // device_of_button of the menu's button while the menu is open),
    // customize_back_item, its action as the cancel callback, and the row
    // removed again on the battle's bridge with the cancel button flag;
    // force_all on the observables; the menu (font 24, every row, the
    // layout). A menu that cannot be made (no rows at all, or its
    // construction failed) goes back cancelled with the parameter's device
    // and the refused sound instead. Otherwise: the screen order, the cancel
    // action, called only while the menu is open (with the on-screen button
    // on the battle's bridge with the flag), the interface draw container,
    // the saved view as the pending view, the cursor (not -1) as the
    // pending selection, menu_built, and the menu kept until pause (keep
    // mode 1) or exit.
    void open_menu(bool resumed, const Any::any_t& param, std::int32_t keep_mode) override;
    // Paused: remembers the menu's view (or forgets it when the menu is
    // gone). Exit: nothing.
    void on_leave_hook(bool paused) override;

    // The item of the current menu with the serial, or empty (also when
    // the menu is gone).
    std::shared_ptr<widget::Menu::choice_item_t> find_choice(std::uint32_t id) const;
    // The first item of the current menu whose user value 1 is the value
    // (a row's own id), or empty (also when the menu is gone).
    std::shared_ptr<widget::Menu::choice_item_t> find_choice_by_value(std::int32_t value) const;
    // Gives the current menu's rows their items again, the cursor kept on
    // its row; nothing when the menu is gone.
    void refresh_choices();

    // The current menu, or empty.
    std::shared_ptr<widget::Menu::choice_t> current_menu() const { return accept_menu_.lock(); }
    const std::optional<widget::Menu::view_t>& saved_view() const noexcept { return saved_view_; }
    bool battle_cancel_button() const noexcept { return battle_cancel_button_ != 0; }

protected:
    // The header starts without a title. Default: nothing.
    virtual void fill_header(widget::Menu::choice_header_t& header, const Any::any_t& param);
    // The rows, and the row the cursor starts on (-1 leaves it alone).
    virtual void fill_choices(items_t& items, const Any::any_t& param, std::int32_t& cursor) = 0;
    // fill_choices, leaving the cancel callback empty; a screen may set one.
    virtual void fill_choices_ex(items_t& items, const Any::any_t& param, std::int32_t& cursor,
                                 cancel_callback_t& cancel);
    // Default: nothing.
    virtual void customize_back_item(widget::Menu::choice_item_t& back_item, const Any::any_t& param);
    // Told when the menu stands ready. Default: nothing.
    virtual void menu_built(widget::Menu::choice_t& menu);
    // Default: true.
    virtual bool has_back_item();

private:
    // The menu, or null when it cannot be made.
    std::shared_ptr<widget::Menu::choice_t> make_menu(items_t items, const widget::Menu::choice_header_t& header);

    std::weak_ptr<widget::Menu::choice_t> menu_;
    std::optional<widget::Menu::view_t> saved_view_;
    std::weak_ptr<widget::Menu::choice_t> accept_menu_;
    std::int32_t battle_cancel_button_;
    std::unique_ptr<widget::Menu::position_offset_t> layout_;
};

}  // namespace orvik::UI
