/*
 * Builds the in-game system menu as one column of entries, acts on the entry chosen, and tells
 * callers whether the menu is open or may open. Each entry carries an integer action as its user
 * value, fixed when the menu is built, and OnDecide works from that value alone. Work for the main
 * window leaves as posted messages. WndProc watches the same commands, to renew the screen-mode
 * label or to clear the menus away before the Settings dialog. The toggle joins the open and
 * available queries with opening and closing.
 */
#include "menus/system_menu.h"

#include <algorithm>
#include <memory>
#include <string>

#include "adv/adv_runtime.h"
#include "app/input_devices.h"
#include "app/main_window.h"
#include "app/shell_state.h"
#include "files/ui_text_tables.h"
#include "menus/save_load_menu.h"
#include "menus/system_sound.h"
#include "ui/menu/menu2.h"

namespace menus {

namespace {

namespace win = platform::window;
using menu2::CMenu2;
using menu2::CMenu2Item;

// The entries' texts in the interface table "system".
namespace text_id {
inline constexpr std::uint32_t save = 120, load = 121;
inline constexpr std::uint32_t to_window_mode = 122, to_fullscreen_mode = 123;
inline constexpr std::uint32_t settings = 124, return_to_title = 125, exit_game = 126, back = 226;
}  // namespace text_id

// The entries' texts are centred and drawn without an outline.
constexpr std::uint32_t entry_flags = menu2::item_text_flag::align_center;
constexpr std::uint32_t entry_outline = 0;

// A save or load menu opened from this menu is not asked to offer the
// switch to the other; it still offers it where the system flags allow.
constexpr bool child_switch_allowed = false;

// An index without a text gives an empty string, so the entry is still added and the rows below it
// keep their places.
std::u16string system_menu_system_text(std::uint32_t index) {
    const char16_t* text = orvik::UI::get_ui_text(UiText::system_texts, index);
    return text ? std::u16string(text) : std::u16string();
}

// The label names the mode the entry leads to, not the one in force: with window_mode set it
// offers full screen.
std::uint32_t screen_mode_text() {
    return shell::Shell().window_mode ? text_id::to_fullscreen_mode : text_id::to_window_mode;
}

// Posting only queues the message, so the main window acts on it after OnDecide has returned.
void system_menu_post_to_main_window(std::uint32_t message, win::wparam_t wparam, win::lparam_t lparam) {
    (void)win::post_message(shell::Shell().main_window, message, wparam, lparam);
}

bool is_settings_command(std::uint32_t command) {
    return (command >= shell::command::settings_page_first && command <= shell::command::settings_page_last) ||
           command == shell::command::settings || command == shell::command::settings_first_page;
}

template <typename Menu>
void push_child_menu(bool allow_switch) {
    PushToplevelMenu(std::make_shared<Menu>(true, allow_switch));
}

}  // namespace

system_menu_t::system_menu_t() : toplevel_menu_ex(true) {
    CMenu2& menu = *widget();
    // The setter renews the appearances only when the wrapping changes.
    menu.SetWrap(menu.wrap_horizontal, true);
    AddEntries();
}

system_menu_t::~system_menu_t() = default;

// Appends to column 0, which must exist already. The row order here is the order OnDecide indexes
// by.
void system_menu_t::AddEntries() {
    const bool no_slot_menu = !IsSaveLoadMenuOpen();
    const bool can_save = no_slot_menu && adv::GetSystemFlag(adv::system_flag::save_enable);
    const bool can_load = no_slot_menu && adv::GetSystemFlag(adv::system_flag::load_enable);
    const bool can_leave = adv::GetSystemFlag(adv::system_flag::restart_enable);
    struct entry_t {
        std::uint32_t text;
        bool enabled;
        std::int32_t action;
    };
    // Action values don't follow the rows: Back is row 6 but carries action 3.
    const entry_t entries[] = {
        {text_id::save, can_save, system_menu_action::save},
        {text_id::load, can_load, system_menu_action::load},
        {screen_mode_text(), true, system_menu_action::screen_mode},
        {text_id::settings, true, system_menu_action::settings},
        {text_id::return_to_title, can_leave, system_menu_action::return_to_title},
        {text_id::exit_game, true, system_menu_action::exit_game},
        {text_id::back, true, system_menu_action::back},
    };
    CMenu2& menu = *widget();
    auto& cells = menu.columns.at(0).cells;
    for (const entry_t& e : entries) {
        const std::uint32_t color = e.enabled ? system_menu_enabled_color : system_menu_disabled_color;
        // The value must be stored as std::int32_t, since get_if looks for exactly that type. With
        // restart_enable clear, Return to Title holds 0 instead of 7 and is drawn in 0xFF808080.
        CMenu2Item item(system_menu_system_text(e.text), entry_flags, color,
                        orvik::Any::any_t(e.enabled ? e.action : system_menu_action::disabled));
        item.outline_color = entry_outline;
        cells.push_back(std::move(item));
    }
    // The cells were pushed straight into the column, so the widget has to be told once they are
    // all in.
    menu.MarkDirty(menu2::menu_dirty::cells_changed);
}

void system_menu_t::OnDecide(CMenu2& menu, bool decided, const menu2::Grid* cell, bool by_mouse) {
    if (!decided) {
        PlaySystemSound(u"se002");
        (void)CloseToplevelMenus(false);
        return;
    }
    const auto& cells = menu.columns.at(0).cells;
    // No cell, or a row outside the column, ends here without a sound, unlike a disabled entry.
    if (!cell || cell->row < 0 || static_cast<std::size_t>(cell->row) >= cells.size()) return;
    const std::int32_t* action = cells[static_cast<std::size_t>(cell->row)].user_data.get_if<std::int32_t>();
    if (!action) {
        PlaySystemSound(u"se003");
        return;
    }
    // The action points into the menu's own cells, so it is read once here, before a case closes
    // the menus. Nothing after such a close may use the menu, cell or action.
    switch (*action) {
        case system_menu_action::save:
            PlaySystemSound(u"se001");
            push_child_menu<save_menu_t>(child_switch_allowed);
            return;
        case system_menu_action::load:
            PlaySystemSound(u"se001");
            push_child_menu<load_menu_t>(child_switch_allowed);
            return;
        case system_menu_action::back:
            PlaySystemSound(u"se002");
            (void)CloseToplevelMenus(false);
            return;
        case system_menu_action::screen_mode:
            PlaySystemSound(u"se001");
            system_menu_post_to_main_window(win::wm::command, shell::command::switch_screen_mode, 0);
            return;
        case system_menu_action::settings:
            PlaySystemSound(u"se001");
            (void)CloseToplevelMenus(false);
            // The shell waits for Enter's release before it opens the
            // dialog for the keyboard's command; a click has no key to wait for.
            system_menu_post_to_main_window(win::wm::command,
                                by_mouse ? shell::command::settings_first_page : shell::command::settings, 0);
            return;
        case system_menu_action::return_to_title:
            // The title's question plays its own sound.
            system_menu_post_to_main_window(win::wm::command, shell::command::return_to_title, 0);
            return;
        case system_menu_action::exit_game:
            system_menu_post_to_main_window(win::wm::close, 0, 0);
            return;
        default:  // a disabled entry
            PlaySystemSound(u"se003");
            return;
    }
}

// True lets the message go on to its usual handling; false consumes it.
bool system_menu_t::WndProc(win::window_t* window, std::uint32_t message, win::wparam_t wparam, win::lparam_t) {
    if (message == win::wm::command) {
        // The command's number is the low word. The high word tells its source, such as 1 for an
        // accelerator key, and must not affect the comparison.
        const std::uint32_t command = static_cast<std::uint32_t>(wparam & 0xFFFF);
        // The switch has not happened yet at this point, so the label can't be renewed now. The
        // posted message arrives later, when window_mode can be read afresh.
        if (command == shell::command::switch_screen_mode) {
            (void)win::post_message(window, refresh_screen_mode, 0, 0);
            return true;
        }
        if (is_settings_command(command)) {
            // The dialog opens over the game, not over the frozen menus: the
            // command comes back once every menu has gone.
            CloseAllToplevelMenus();
            // Queued ahead of the command, so hover is renewed before the dialog opens.
            PostMouseRefresh(window);
            (void)win::post_message(window, win::wm::command, command, 0);
            // Letting this first command through as well would run it twice. The posted one finds
            // no menu left to stop it.
            return false;
        }
        return true;
    }
    if (message == refresh_screen_mode) RefreshScreenModeEntry();
    return true;
}

void system_menu_t::RefreshScreenModeEntry() {
    CMenu2& menu = *widget();
    const std::u16string text = system_menu_system_text(screen_mode_text());
    for (CMenu2Item& item : menu.columns.at(0).cells) {
        const std::int32_t* action = item.user_data.get_if<std::int32_t>();
        // The entry is found by its action, not its row. One that already has the right text keeps
        // its revision and so its measurement.
        if (!action || *action != system_menu_action::screen_mode || item.text == text) continue;
        // A new text needs a new revision: 7 becomes 8, and -1 becomes 1, stepping over 0. The sum
        // is made unsigned so that the largest value wraps without signed overflow.
        item.text = text;
        // The item's measurement is keyed on its revision; 0 never stands
        // for a measured text.
        item.revision = item.revision == -1 ? 1 : static_cast<std::int32_t>(static_cast<std::uint32_t>(item.revision) + 1);
    }
    // Stands outside the loop, so a fixed width is given up even when the label was already right.
    if (menu.size[0] != menu2::automatic) {
        menu.size[0] = menu2::automatic;
        menu.MarkDirty(menu2::menu_dirty::frame | menu2::menu_dirty::items);
    }
}

bool IsSystemMenuOpen() {
    const auto& stack = ToplevelMenus();
    return std::any_of(stack.begin(), stack.end(),
                       [](const auto& m) { return dynamic_cast<const system_menu_t*>(m.get()) != nullptr; });
}

bool IsSystemMenuAvailable() {
    if (IsSaveLoadMenuOpen()) return false;
    const auto& stack = ToplevelMenus();
    const bool system_open = IsSystemMenuOpen();
    // A system menu alone gives true, and so does one with a non-member menu beside it; one more
    // member gives false. The closing state is not consulted on this path.
    if (system_open)
        return std::none_of(stack.begin(), stack.end(), [](const auto& m) {
            return m->member() && dynamic_cast<const system_menu_t*>(m.get()) == nullptr;
        });
    return shell::Shell().closing == 0;
}

// Checks only for a second system menu, not for availability; ToggleSystemMenu asks that first.
bool OpenSystemMenu() {
    if (IsSystemMenuOpen()) return false;
    PushToplevelMenu(std::make_shared<system_menu_t>());
    return true;
}

bool ToggleSystemMenu() {
    // Closing comes before the availability test, so the toggle still works with a save menu open
    // above, when IsSystemMenuAvailable answers false.
    if (IsSystemMenuOpen()) return CloseToplevelMenus(false);
    if (IsSystemMenuAvailable()) return OpenSystemMenu();
    return false;
}

// Closing a menu doesn't move the mouse, so without this message widgets would keep their old
// hover state until the next real movement.
void PostMouseRefresh(win::window_t* window) {
    if (!window) return;
    const win::point_t at = window->cursor_pos();
    (void)win::post_message(window, win::wm::mousemove, shell::GetMouseButtonState(),
                            win::make_point_lparam(at.x, at.y));
}

}  // namespace menus
