// What the widget menus call of the menu toolkit's top-level registry: the
// toolkit sits above this area, so the registry is reached through a
// service the menus area installs at start-up. Its null implementation
// answers as an empty registry would and says in the log that it was
// reached. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "olib/service.h"

namespace menu2 {
class CWidget;
}

namespace ui {

class menu2_service_t {
public:
    virtual ~menu2_service_t() = default;
    // The toolkit's re-entrant lock, held around sequences of menu changes.
    virtual std::recursive_mutex& menu_lock() = 0;
    // The widget forms a new group above every other.
    virtual void add(menu2::CWidget* widget) = 0;
    // The widget's group becomes the highest.
    virtual void raise_group(menu2::CWidget* widget) = 0;
    // The apply step: slot k's widgets take group k, in the listed order.
    virtual void regroup(const std::map<int, std::vector<menu2::CWidget*>>& groups) = 0;
    // While the token lives, the registry's front changes are not announced.
    virtual std::shared_ptr<const void> block_on_top_level() = 0;
    // The widget is the registry's front entry.
    virtual bool is_front(menu2::CWidget* widget) = 0;
    // The registry's focus state: 2 once a menu has been given the focus.
    virtual std::int32_t focus_state() = 0;
    virtual void set_focus_state(std::int32_t state) = 0;

    // The widget menus' own menus. A menu is a widget of the registry, made
    // at `position` with `size` (screen pixels; the smallest normal float in
    // both asks for a computed, centred menu); it has one empty column and
    // its cursor on (0, 0). The calls below that get a widget that is not a
    // menu (or null) do nothing and answer false or 0.
    virtual std::shared_ptr<menu2::CWidget> make_menu(const float position[2], const float size[2],
                                                      bool join_bottom_group) = 0;
    virtual bool show(menu2::CWidget* menu, bool shown) = 0;
    // An active menu may take the focus; activating focuses the first active.
    virtual bool activate(menu2::CWidget* menu, bool active) = 0;
    // At least one column; false when the column the owner works on would
    // be cut off.
    virtual bool set_column_count(menu2::CWidget* menu, std::uint32_t count) = 0;
    // Appends a cell to the column (-1: a row label); false beyond the
    // columns.
    virtual bool append_cell(menu2::CWidget* menu, std::int32_t column, const std::u16string& text,
                             std::uint32_t flags) = 0;
    // The largest of the row-label count and every column's cell count.
    virtual std::uint32_t row_count(menu2::CWidget* menu) = 0;
    // Runs the layout passes the menu's change bits ask for.
    virtual void update_layout(menu2::CWidget* menu) = 0;
    // The layout brought up to date, the cursor cell (column, row); (-1, -1)
    // for no menu.
    virtual std::pair<std::int32_t, std::int32_t> layout_value(menu2::CWidget* menu) = 0;
    // Puts the cursor on the cell (the layout brought up to date first; a
    // cell beyond the grid is taken to its last row or column, an
    // unselectable one to the next selectable in the direction of the
    // move), scrolling it into view when asked; false when the cursor did
    // not move.
    virtual bool select_cell(menu2::CWidget* menu, std::int32_t column, std::int32_t row, bool scroll_into_view) = 0;
};

class null_menu2_service_t : public menu2_service_t {
public:
    std::recursive_mutex& menu_lock() override;
    void add(menu2::CWidget*) override { said("add"); }
    void raise_group(menu2::CWidget*) override { said("raise_group"); }
    void regroup(const std::map<int, std::vector<menu2::CWidget*>>&) override { said("regroup"); }
    std::shared_ptr<const void> block_on_top_level() override { return said("block_on_top_level"), nullptr; }
    bool is_front(menu2::CWidget*) override { return said("is_front"), false; }
    std::int32_t focus_state() override { return said("focus_state"), 0; }
    void set_focus_state(std::int32_t) override { said("set_focus_state"); }
    std::shared_ptr<menu2::CWidget> make_menu(const float*, const float*, bool) override {
        return said("make_menu"), nullptr;
    }
    bool show(menu2::CWidget*, bool) override { return said("show"), false; }
    bool activate(menu2::CWidget*, bool) override { return said("activate"), false; }
    bool set_column_count(menu2::CWidget*, std::uint32_t) override { return said("set_column_count"), false; }
    bool append_cell(menu2::CWidget*, std::int32_t, const std::u16string&, std::uint32_t) override {
        return said("append_cell"), false;
    }
    std::uint32_t row_count(menu2::CWidget*) override { return said("row_count"), 0; }
    void update_layout(menu2::CWidget*) override { said("update_layout"); }
    std::pair<std::int32_t, std::int32_t> layout_value(menu2::CWidget*) override {
        return said("layout_value"), std::pair<std::int32_t, std::int32_t>{-1, -1};
    }
    bool select_cell(menu2::CWidget*, std::int32_t, std::int32_t, bool) override {
        return said("select_cell"), false;
    }

private:
    static void said(const char* call) { orvik::service::report_null("menu toolkit", call); }
};
extern orvik::service::slot_t<menu2_service_t> Menu2Service;

}  // namespace ui
