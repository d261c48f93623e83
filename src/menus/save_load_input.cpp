// The save and load menus' input: the decide handlers of the tabs, the mode
// buttons and the page-tab strip, the command filters that turn pages and
// move the focus round grid, tab menu and mode menu, the keys the menu polls
// itself ("1" to "0", "-", Delete) and dragging a slot onto another slot or
// onto the bin.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "menus/save_load_menu.h"
#include "menus/system_sound.h"
#include "olib/shell_services.h"
#include "platform/input.h"

namespace menus {
namespace {

namespace vk = platform::input::vk;
namespace slm = save_load::mode;
using menu2::CMenu2;
using menu2::Grid;
using menu2::Input_ID;

// What a command filter answers: carried out, or left to the widget.
constexpr Input_ID command_done = Input_ID(-1);
constexpr Input_ID command_pass = menu2::INPUT_NONE;

// The polled keys in their order: "1" to "9" and "0" choose pages 1 to 10,
// "-" the automatic page, Delete asks to delete the slot under the cursor.
constexpr std::uint8_t polled_keys[save_load::polled_key_count] = {'1', '2', '3', '4', '5', '6',
                                                                   '7', '8', '9', '0', vk::oem_minus, vk::delete_};
constexpr std::size_t page_key_count = 11;
static_assert(page_key_count + 1 == save_load::polled_key_count, "Delete is the last polled key");

// The mouse button that drags, in the input layer's logical order.
constexpr std::size_t primary_button = 0;
// How far the pointer must travel from the press before a slot is dragged.
constexpr double drag_threshold = 16.0;
// The pointer's looks the drag asks for: normal, and over the bin.
constexpr std::int32_t cursor_mode_normal = 1;
constexpr std::int32_t cursor_mode_bin = 2;
// Where a pointer that cannot be read is taken to be: inside nothing.
constexpr std::int32_t pointer_unknown = std::numeric_limits<std::int32_t>::min();

void accept() { PlaySystemSound(u"se001"); }
void decline() { PlaySystemSound(u"se002"); }
void refuse() { PlaySystemSound(u"se003"); }

// The integer a tab, mode button or page tab carries, or -1.
std::int32_t user_value(const CMenu2& menu, const Grid* cell) {
    if (!cell) return -1;
    const menu2::CMenu2Item* item = menu.GetCell(*cell);
    if (!item) return -1;
    const std::int32_t* value = item->user_data.get_if<std::int32_t>();
    return value ? *value : -1;
}

// The slot item a slot cell carries, or null.
save_load_menu_t::slot_item_t* slot_item_of(const CMenu2& grid, const Grid& cell) {
    const menu2::CMenu2Item* item = grid.GetCell(cell);
    if (!item) return nullptr;
    save_load_menu_t::slot_item_t* const* held = item->user_data.get_if<save_load_menu_t::slot_item_t*>();
    return held ? *held : nullptr;
}

// The pointer in the main window's client pixels.
void read_pointer(std::int32_t& x, std::int32_t& y) {
    if (!GetCursorClientPosition(x, y)) x = y = pointer_unknown;
}

bool inside(const menu2::rect_f& r, std::int32_t x, std::int32_t y) {
    if (x == pointer_unknown || y == pointer_unknown) return false;
    return float(x) >= r.left && float(x) < r.right && float(y) >= r.top && float(y) < r.bottom;
}

bool inside(const std::int32_t (&r)[4], std::int32_t x, std::int32_t y) {
    if (x == pointer_unknown || y == pointer_unknown) return false;
    return x >= r[0] && x < r[2] && y >= r[1] && y < r[3];
}

// Moves the pointer onto the widget's cursor; only for keys and pads, whose
// user expects the pointer to follow the focus.
void warp(CMenu2* widget, bool by_pointer) {
    if (widget && !by_pointer) widget->WarpPointerToCursor(true, true);
}

void focus(CMenu2* widget) {
    if (widget) (void)widget->Focus();
}

bool shift_down() { return menu2::KeyDown(DIApplication, vk::lshift) || menu2::KeyDown(DIApplication, vk::rshift); }
bool ctrl_down() {
    return menu2::KeyDown(DIApplication, vk::lcontrol) || menu2::KeyDown(DIApplication, vk::rcontrol);
}

// A page aim moved past either end: to the other end.
std::int32_t wrap_page(std::int32_t aim, std::int32_t page_count) {
    if (aim < 0) return page_count - 1;
    if (aim >= page_count) return 0;
    return aim;
}

// Turns to the page with the shown grid's cursor cell carried over; nothing
// when it is the shown page. The grid shown afterwards.
CMenu2* turn_page(save_load_menu_t& menu, std::int32_t page) {
    if (page != menu.current_page) {
        CMenu2* old_grid = menu.ShownGrid();
        const Grid cell = old_grid ? old_grid->cursor : Grid{0, 0};
        (void)menu.SetPage(std::uint32_t(page));
        CMenu2* grid = menu.ShownGrid();
        if (grid && grid != old_grid) (void)grid->SetCursorCell(cell, false);
    }
    return menu.ShownGrid();
}

// The mode before a drag and the drag's own mode: copy and move keep their
// operation, delete drags as a move, and the normal mode moves a user slot
// and copies an automatic one (automatic slots cannot be moved).
void drag_modes(std::int32_t mode, std::int32_t slot, std::int32_t& before, std::int32_t& during) {
    switch (mode) {
    case slm::copy_source:
    case slm::copy_target:
        before = slm::copy_source, during = slm::copy_target;
        return;
    case slm::move_source:
    case slm::move_target:
        before = slm::move_source, during = slm::move_target;
        return;
    case slm::erase:
        before = slm::erase, during = slm::move_target;
        return;
    default:
        before = slm::normal;
        during = slot < save_load::user_slot_count ? slm::move_target : slm::copy_target;
        return;
    }
}

// The mode a delete started from a mode returns to.
std::int32_t delete_return_mode(std::int32_t mode) {
    switch (mode) {
    case slm::copy_source:
    case slm::copy_target:
        return slm::copy_source;
    case slm::move_source:
    case slm::move_target:
        return slm::move_source;
    case slm::erase:
        return slm::erase;
    default:
        return slm::normal;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Decide handlers

void save_load_menu_t::OnDecide(CMenu2& strip, bool decided, const Grid* cell, bool) {
    if (!decided) {
        OnCancel();
        return;
    }
    const std::int32_t column = cell ? cell->column : -1;
    if (column < 0 || column >= std::int32_t(strip.columns.size()) || column >= page_count) {
        refuse();
        return;
    }
    accept();
    (void)turn_page(*this, column);
    focus(&strip);
}

void save_load_menu_t::OnTabDecide(CMenu2& menu, bool decided, const Grid* cell, bool) {
    if (!decided) {
        OnCancel();
        return;
    }
    if (!cell) {
        refuse();  // Save or Load in a menu that cannot switch
        return;
    }
    const std::int32_t value = user_value(menu, cell);
    if (value == save_load::tab_back) {
        OnCancel();
    } else if (value == save_load::kind_save || value == save_load::kind_load) {
        if (value != kind) {
            SwitchMenu(value);
        } else if (mode != slm::normal) {
            accept();
            (void)SetMode(slm::normal, false, -1);
        } else {
            refuse();
        }
    } else {
        refuse();
    }
}

void save_load_menu_t::OnModeDecide(CMenu2& menu, bool decided, const Grid* cell, bool) {
    if (!decided) {
        OnCancel();
        return;
    }
    const std::int32_t value = user_value(menu, cell);
    if (value < slm::copy_source || value > slm::erase) {
        refuse();
        return;
    }
    // The active mode's button leaves the mode.
    if (SetMode(value == mode ? slm::normal : value, false, -1))
        accept();
    else
        refuse();
}

// ---------------------------------------------------------------------------
// Command filters

Input_ID save_load_menu_t::OnNavigationInput(CMenu2&, Input_ID command, bool repeat, bool by_pointer) {
    std::int32_t aim = current_page;
    bool turns = true;
    switch (command) {
    case menu2::INPUT_PAGE_UP:
    case menu2::INPUT_SHIFT_PAGE_UP:
    case menu2::INPUT_WHEEL_FORWARD:
        aim = current_page - 1;
        break;
    case menu2::INPUT_PAGE_DOWN:
    case menu2::INPUT_SHIFT_PAGE_DOWN:
    case menu2::INPUT_WHEEL_BACK:
        aim = current_page + 1;
        break;
    case menu2::INPUT_HOME:
    case menu2::INPUT_SHIFT_HOME:
        aim = 0;
        break;
    case menu2::INPUT_END:
    case menu2::INPUT_SHIFT_END:
        aim = widget() ? std::int32_t(widget()->columns.size()) - 1 : page_count - 1;
        break;
    default:
        turns = false;
        break;
    }
    if (turns) {
        // Page keys wrap on a fresh press; held keys and the wheel stop at
        // the ends (SetPage refuses a page outside).
        if (command >= menu2::INPUT_PAGE_UP && command <= menu2::INPUT_SHIFT_PAGE_DOWN && !repeat)
            aim = wrap_page(aim, page_count);
        CMenu2* grid = aim != current_page && aim >= 0 ? turn_page(*this, aim) : ShownGrid();
        focus(grid);
        warp(grid, by_pointer);
        return command_done;
    }
    if (command == menu2::INPUT_PREVIOUS || command == menu2::INPUT_NEXT) {
        CMenu2* first = command == menu2::INPUT_PREVIOUS ? tab_menu.get() : mode_menu.get();
        CMenu2* target = first ? first : (command == menu2::INPUT_PREVIOUS ? mode_menu.get() : tab_menu.get());
        focus(target);
        warp(target, by_pointer);
        return command_done;
    }
    return command_pass;
}

Input_ID save_load_menu_t::OnTabsInput(CMenu2& menu, Input_ID command, bool repeat, bool by_pointer, bool) {
    if (command == menu2::INPUT_PREVIOUS || command == menu2::INPUT_NEXT) {
        CMenu2* target = command == menu2::INPUT_PREVIOUS && mode_menu ? mode_menu.get() : ShownGrid();
        focus(target);
        warp(target, by_pointer);
        return command_done;
    }
    return OnNavigationInput(menu, command, repeat, by_pointer);
}

Input_ID save_load_menu_t::OnModesInput(CMenu2& menu, Input_ID command, bool repeat, bool by_pointer, bool) {
    if (command == menu2::INPUT_PREVIOUS || command == menu2::INPUT_NEXT) {
        CMenu2* target = command == menu2::INPUT_NEXT && tab_menu ? tab_menu.get() : ShownGrid();
        focus(target);
        warp(target, by_pointer);
        return command_done;
    }
    return OnNavigationInput(menu, command, repeat, by_pointer);
}

Input_ID save_load_menu_t::OnPageTabsInput(CMenu2& strip, Input_ID command, bool repeat, bool by_pointer, bool) {
    switch (command) {
    case menu2::INPUT_UP:
    case menu2::INPUT_DOWN:
        // Down into the grid's first row, up into its last one; a held key
        // stays on the strip.
        if (!repeat) {
            if (CMenu2* grid = ShownGrid()) {
                const std::int32_t rows_shown = std::int32_t(grid->GetRowCount());
                const std::int32_t row = command == menu2::INPUT_UP ? rows_shown - 1 : 0;
                (void)grid->SetCursorCell({grid->cursor.column, row}, true);
                focus(grid);
                warp(grid, by_pointer);
            }
        }
        return command_done;
    case menu2::INPUT_LEFT:
    case menu2::INPUT_RIGHT: {
        std::int32_t aim = current_page + (command == menu2::INPUT_LEFT ? -1 : 1);
        if (!repeat) aim = wrap_page(aim, page_count);
        if (aim != current_page && aim >= 0 && aim < page_count) {
            if (CMenu2* grid = turn_page(*this, aim)) grid->settle_state = 0;
            focus(&strip);
            (void)strip.SetCursorCell({aim, 0}, true);
            warp(&strip, by_pointer);
        }
        return command_done;
    }
    default:
        return OnNavigationInput(strip, command, repeat, by_pointer);
    }
}

Input_ID save_load_menu_t::OnSlotGridInput(CMenu2& grid, Input_ID command, bool repeat, bool by_pointer, bool) {
    const Grid at = grid.cursor;
    const std::int32_t last_row = std::int32_t(grid.GetRowCount()) - 1;
    const std::int32_t last_column = std::int32_t(grid.columns.size()) - 1;
    if ((command == menu2::INPUT_UP && at.row == 0) || (command == menu2::INPUT_DOWN && at.row == last_row)) {
        // Off the top or the bottom: to the page tabs.
        if (!repeat) {
            if (CMenu2* strip = widget().get()) {
                focus(strip);
                (void)strip->SetCursorCell({current_page, 0}, true);
                warp(strip, by_pointer);
            }
        }
        return command_done;
    }
    const bool off_left = command == menu2::INPUT_LEFT && at.column == 0;
    const bool off_right = command == menu2::INPUT_RIGHT && at.column == last_column;
    if (off_left || off_right) {
        // Off the side: the neighbouring page, on the same row at its other
        // edge. A held key does not wrap round the pages.
        std::int32_t aim = current_page + (off_left ? -1 : 1);
        if (aim < 0 || aim >= page_count) {
            if (repeat) return command_done;
            aim = wrap_page(aim, page_count);
        }
        (void)SetPage(std::uint32_t(aim));
        if (CMenu2* shown = ShownGrid()) {
            const std::int32_t column = off_left ? std::int32_t(shown->columns.size()) - 1 : 0;
            (void)shown->SetCursorCell({column, at.row}, false);
            focus(shown);
            warp(shown, by_pointer);
        }
        return command_done;
    }
    return OnNavigationInput(grid, command, repeat, by_pointer);
}

void save_load_menu_t::OnPageTabCursorMoved(CMenu2&, const Grid& cell) {
    // Hovering over a page tab with a dragged slot turns to that page.
    if (IsDragging() && cell.column >= 0 && cell.column != current_page) (void)SetPage(std::uint32_t(cell.column));
}

// ---------------------------------------------------------------------------
// Every frame

void save_load_menu_t::OnFrame(CMenu2&, double) {
    // A key or drop may close this menu (a switch) or open a box over it.
    const std::shared_ptr<toplevel_menu_t> self = weak_from_this().lock();
    PollKeys();
    UpdateDrag();
}

void save_load_menu_t::PollKeys() {
    CMenu2* strip = widget().get();
    menu2::CWidgets* registry = menu2::CWidgets::GetTopLevel();
    // The top-group flags read below are announced by the sort: a box opened
    // earlier in this frame must already hold back the keys.
    registry->SortIfDirty();
    for (std::size_t i = 0; i < save_load::polled_key_count; ++i) {
        const bool down = menu2::KeyDown(DIApplication, polled_keys[i]);
        const bool pressed = down && key_states[i] == 0;
        key_states[i] = down ? 1 : 0;
        if (!pressed) continue;

        if (i < page_key_count) {
            // Only while no newer menu (a message box) stands above.
            if (!strip || !strip->IsActive() || !strip->IsInTopGroup() || std::int32_t(i) >= page_count) continue;
            if (CMenu2* grid = turn_page(*this, std::int32_t(i))) registry->RaiseGroup(grid);
            accept();
            continue;
        }

        // Delete: the used user slot under the grid's cursor.
        CMenu2* grid = ShownGrid();
        const slot_item_t* item = nullptr;
        if (!IsDragging() && grid && grid->IsActive() && grid->IsInTopGroup() && registry->IsFirstOfGroup(grid))
            item = slot_item_of(*grid, grid->cursor);
        if (!item || !item->used || item->slot >= save_load::user_slot_count) {
            refuse();
            continue;
        }
        const std::int32_t return_mode = delete_return_mode(mode);
        mode = slm::erase;
        marked_slot = -1;
        caption.clear();
        ExecuteOperation(item->slot, return_mode);
    }
}

void save_load_menu_t::UpdateDrag() {
    std::int32_t x = 0, y = 0;
    read_pointer(x, y);
    const bool button_down = (DIApplication.mouse.buttons[primary_button] & platform::input::key_down) != 0;

    if (!button_down) {
        press_consumed = false;
        press_recorded = false;
        if (IsDragging()) {
            const float pointer[2] = {float(x), float(y)};
            DropDraggedSlot(pointer);
        }
        return;
    }

    if (IsDragging()) {
        // Shift turns a copy into a move, Ctrl a move into a copy.
        std::int32_t effective = drag_mode;
        if (drag_mode == slm::copy_target && shift_down()) effective = slm::move_target;
        if (drag_mode == slm::move_target && ctrl_down()) effective = slm::copy_target;
        if (effective != mode) (void)SetMode(effective, false, dragged_slot);
        if (bin_picture) {
            if (dragged_slot < save_load::user_slot_count && inside(bin_rect, x, y)) {
                over_bin = true;
                SetCursorMode(cursor_mode_bin);
            } else if (over_bin) {
                over_bin = false;
                SetCursorMode(cursor_mode_normal);
            }
        }
        return;
    }

    // A press held since before the menu opened, or one that did not start
    // a drag, waits for the button to go up.
    if (press_consumed) return;
    CMenu2* grid = ShownGrid();
    if (!grid || !grid->drag || !grid->drag->on_cell || !grid->IsTop()) return;
    if (x == pointer_unknown || y == pointer_unknown) return;
    if (!press_recorded) {
        press_recorded = true;
        press_point[0] = x, press_point[1] = y;
        pressed_cell = Grid{grid->drag->cell[0], grid->drag->cell[1]};
        return;
    }
    const double dx = double(x) - press_point[0], dy = double(y) - press_point[1];
    if (std::hypot(dx, dy) < drag_threshold) return;

    press_consumed = true;
    press_recorded = false;
    if (pressed_cell != Grid{grid->drag->cell[0], grid->drag->cell[1]}) return;
    if (!inside(grid->GetCellRect(pressed_cell), x, y)) return;
    slot_item_t* item = slot_item_of(*grid, pressed_cell);
    if (!item || !item->used) return;

    drag_modes(mode, item->slot, mode_before_drag, drag_mode);
    drag_offset[0] = item->cell_rect[0] - float(press_point[0]);
    drag_offset[1] = item->cell_rect[1] - float(press_point[1]);
    dragged_slot = item->slot;
    // The grid's own press ends here; the next update reports the pointer
    // again so that the cursor follows it.
    grid->drag.reset();
    menu2::CWidgets* registry = menu2::CWidgets::GetTopLevel();
    registry->last_pointer_x = registry->last_pointer_y = std::numeric_limits<std::int32_t>::min();
    // SetMode remakes the grids: `grid` and `item` are gone after it.
    (void)SetMode(drag_mode, false, dragged_slot);
    if (tab_menu) tab_menu->SetActive(false);
    if (mode_menu) mode_menu->SetActive(false);
}

void save_load_menu_t::DropDraggedSlot(const float pointer[2]) {
    const std::int32_t x = pointer[0] == float(pointer_unknown) ? pointer_unknown : std::int32_t(pointer[0]);
    const std::int32_t y = pointer[1] == float(pointer_unknown) ? pointer_unknown : std::int32_t(pointer[1]);
    const std::int32_t slot = dragged_slot;
    dragged_slot = -1;
    const std::int32_t before = mode_before_drag;
    mode_before_drag = slm::normal;
    // The tab menu comes back even in a menu that cannot switch: its Save
    // and Load tabs refuse by themselves, and Back must stay reachable.
    if (tab_menu) tab_menu->SetActive(true);
    if (mode_menu) mode_menu->SetActive(true);
    // The bin's look goes with the drag.
    if (over_bin) {
        over_bin = false;
        SetCursorMode(cursor_mode_normal);
    }

    menu2::CWidgets* registry = menu2::CWidgets::GetTopLevel();
    CMenu2* grid = ShownGrid();
    if (grid && registry->IsFirstOfGroup(grid) && inside(grid->GetCellRect(grid->cursor), x, y)) {
        if (const slot_item_t* target = slot_item_of(*grid, grid->cursor)) {
            // A copy in mode 4, a move in mode 5, of the dragged slot.
            marked_slot = slot;
            ExecuteOperation(target->slot, before);
            return;
        }
    }
    const bool on_bin = bin_picture && inside(bin_rect, x, y);
    if (on_bin && slot < save_load::user_slot_count) {
        mode = slm::erase;
        caption.clear();
        ExecuteOperation(slot, before);
        return;
    }
    if (on_bin)
        refuse();  // automatic slots are never deleted
    else
        decline();
    if (before != mode) (void)SetMode(before, false, -1);
}

}  // namespace menus
