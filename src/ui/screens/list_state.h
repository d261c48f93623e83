// The screen with a list menu: a table of rows in columns, an optional
// header row and, in the camp, a back row at the end. Screens derive from
// it and fill in its hooks; decide_entry says whether the menu is rebuilt
// at an entry or resume. The menu opened with keep mode 0 stays alive under
// a dialog (until the state exits or opens another), the one opened with
// keep mode 1 dies when the state is paused. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "olib/any.h"
#include "ui/menu/base_menu.h"
#include "ui/menu/list_menu.h"
#include "ui/screens/ui_states.h"
#include "ui/widget/widget_base.h"

namespace orvik::UI {

// The font size of the screens' list menus.
inline constexpr std::uint32_t list_font_size = 24;

// The default list rectangle at a display scale: 291 wide, centred (left
// rounded half to even: 494), top 168, (15 - s) x 24 + 20 + 1 high in
// single precision with s = (scale - 1) x 2 x 0.2 + 1.3 clamped to 1.3 ..
// 1.5.
widget::rect_t list_rect_at_scale(double display_scale);
// The same at the display scale of the first call, computed once.
const widget::rect_t& default_list_rect();

class list_state_t : public base_ui_state_ex {
public:
    using rows_t = std::vector<std::shared_ptr<widget::Menu::list_item_t>>;

    list_state_t(const std::shared_ptr<list_state_t>& self, std::weak_ptr<bridge_i> bridge, const Any::any_t& param);
    ~list_state_t() override;

    // 0: the menu stays alive under a dialog.
    std::int32_t menu_keep_mode() override;
    // While the menu lives: the toolkit's top-level container takes the
    // focus state of a decided menu (2). Screens override it to act on the
    // row. The list menu has no decided mark of its own to set: the
    // toolkit's focus state is what tells a decided menu.
    void on_accept(const Any::any_t& param) override;
    // true: appends the keep-mode-0 and then the keep-mode-1 menu to the
    // queue, an empty pointer for an empty slot (two entries always, so
    // that they pair up again), lets go of both and remembers the current
    // menu's view (forgets it when the menu is gone). false: removes the
    // last entry of the queue and the one before it (those there are); the
    // last becomes the keep-mode-1 menu and the one before it the
    // keep-mode-0 menu, each only when it is a list menu (otherwise that
    // slot stays as it was).
    void hand_over_menus(menu_queue_t& queue, bool hand_over) override;
    // Builds the menu, in this order: menu_rectangle, fill_columns,
    // fill_list_header (the header starts in palette entry 0); force_all on
    // the observables; the list menu (a menu that cannot be made goes back
    // cancelled with the parameter's device and the refused sound); the rows
    // through fill_rows, then the back row (back_label() in the column
    // fill_rows answered, palette entry 7, deciding back_cancelled with
    // device_of_button of the menu's button while the menu is open),
    // customize_back_item, its action as the cancel callback, and on the
    // battle's bridge the row removed again; the rows given to the menu and
    // its lines rebuilt; the cancel action, called only while the menu is
    // open (with the on-screen button on the battle's bridge); the
    // interface draw container, then the screen order; the saved view; the
    // cursor (not -1) as the pending selection; menu_built. The menu
    // becomes the held menu of its keep mode (1, or 0 for any other),
    // letting go of the one it replaces.
    // The list menu keeps no change callback of its own around its rows
    // (it is told of them only through assign_rows and rebuild_lines), so
    // there is none to hold back while the rows are set and to call once
    // afterwards.
    void open_menu(bool resumed, const Any::any_t& param, std::int32_t keep_mode) override;
    // Paused: remembers the menu's view (or forgets it when the menu is
    // gone). Exit: nothing.
    void on_leave_hook(bool paused) override;

    // The row of the current menu whose user value 1 is the id, or empty
    // (also when the menu is gone).
    std::shared_ptr<widget::Menu::list_item_t> find_row(std::int32_t id) const;
    // Turns the current menu's rows into menu rows again; nothing when it
    // is gone.
    void refresh_rows();

    // The current menu, or empty.
    std::shared_ptr<widget::Menu::list_t> current_menu() const { return accept_menu_.lock(); }
    const std::optional<widget::Menu::view_t>& saved_view() const noexcept { return saved_view_; }
    // The menu held for keep mode 0 resp. 1, or empty.
    const std::shared_ptr<widget::Menu::list_t>& held_menu(std::int32_t keep_mode) const noexcept {
        return held_[keep_mode == 1 ? 1 : 0];
    }

protected:
    // The keep-mode-1 menu goes with the activation keep list, the
    // keep-mode-0 menu with the exit keep list.
    void collect_pause_releases(StateMachine::internal::release_list_t& list) override;
    void collect_exit_releases(StateMachine::internal::release_list_t& list) override;

    // Default: default_list_rect().
    virtual void menu_rectangle(widget::rect_t& rect);
    virtual void fill_columns(widget::Menu::list_columns_t& columns, const Any::any_t& param) = 0;
    // Default: nothing.
    virtual void fill_list_header(widget::Menu::list_header_t& header, const Any::any_t& param);
    // The rows and the row the cursor starts on (-1 leaves it alone); answers
    // the column in which the back row shows its label.
    virtual std::int32_t fill_rows(rows_t& rows, const Any::any_t& param, std::int32_t& cursor) = 0;
    // Default: nothing.
    virtual void customize_back_item(widget::Menu::list_item_t& back_item, const Any::any_t& param);
    // Told when the menu stands ready. Default: nothing.
    virtual void menu_built(widget::Menu::list_t& menu);

private:
    // Saves the current menu's view, or forgets the saved one when the menu
    // is gone.
    void remember_view();

    std::weak_ptr<widget::Menu::list_t> menu_;
    std::optional<widget::Menu::view_t> saved_view_;
    // [0] opened with keep mode 0, [1] with keep mode 1.
    std::shared_ptr<widget::Menu::list_t> held_[2];
    std::weak_ptr<widget::Menu::list_t> accept_menu_;
};

}  // namespace orvik::UI
