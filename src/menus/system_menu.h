// The system menu: the in-game menu that F6 (the window command "System
// Menu", also sent by the pad's menu button) and the scenario's menu button
// open over the running game. It lists Save, Load, the screen-mode switch,
// Settings, Return to Title, Exit Game and Back, and belongs to the system
// menu's episode (its member flag is set), so that the toggle, Back and a
// cancel close it together with every menu and box opened from it.
//
// Also here: the queries over the top-level stack that the shell and the
// scenario ask before they offer the menu, and the open and toggle
// operations. Main thread only, like every top-level menu.
#pragma once

#include <cstdint>

#include "menus/toplevel.h"
#include "platform/window.h"

namespace menus {

// Posted to the main window after the screen-mode switch: the mode entry
// takes the text of the mode now in force (WM_USER + 85).
inline constexpr std::uint32_t refresh_screen_mode = platform::window::wm::user + 85;

// What an entry's user value asks for; 0 marks an entry that cannot be
// chosen now (drawn grey, refused with "se003").
namespace system_menu_action {
inline constexpr std::int32_t disabled = 0;
inline constexpr std::int32_t save = 1;
inline constexpr std::int32_t load = 2;
inline constexpr std::int32_t back = 3;
inline constexpr std::int32_t screen_mode = 4;
inline constexpr std::int32_t settings = 5;
inline constexpr std::int32_t return_to_title = 7;
inline constexpr std::int32_t exit_game = 8;
}  // namespace system_menu_action

// The colours of an entry that can be chosen and of one that cannot.
inline constexpr std::uint32_t system_menu_enabled_color = 0xFFFFFFFF;
inline constexpr std::uint32_t system_menu_disabled_color = 0xFF808080;

class system_menu_t : public toplevel_menu_ex {
public:
    // Builds the seven entries from the state at opening: Save needs
    // system flag 1 and Load flag 0, both no save or load menu open; Return
    // to Title needs flag 2. The cursor wraps from the last row to the
    // first and back. The opener pushes the menu (OpenSystemMenu).
    system_menu_t();
    ~system_menu_t() override;

    // A cancel, and Back, close the system menu's episode (every member
    // menu, newest first, without answering boxes) with "se002". A
    // decision acts on the entry's user value:
    // - a disabled entry, or one without an integer value: "se003";
    // - Save, Load: "se001" and a save or load menu of the episode above
    //   this one, which stays open beneath it;
    // - screen mode: "se001" and the switch command to the main window;
    //   the menu stays open;
    // - Settings: "se001", the episode closes, and the main window gets
    //   the Settings command (the one for the first page when the decision
    //   came from the mouse, so the shell does not wait for Enter);
    // - Return to Title, Exit Game: the title command or the close request
    //   to the main window, whose question opens above this menu.
    // A row past the entries does nothing.
    void OnDecide(menu2::CMenu2& menu, bool decided, const menu2::Grid* cell, bool by_mouse) override;

    // - The screen-mode switch command: posts refresh_screen_mode to the
    //   window and passes.
    // - The commands that open the Settings dialog (F7 to F11, Settings):
    //   close every top-level menu, refresh the pointer's hover, post the
    //   command again and consume it, so that it runs once the menus have
    //   gone.
    // - refresh_screen_mode: the mode entry takes "To Window Mode" in
    //   full-screen mode and "To Fullscreen Mode" in window mode, and a
    //   menu of fixed width becomes automatic so that it fits the text.
    //   Passes.
    // Everything else passes.
    bool WndProc(platform::window::window_t* window, std::uint32_t message, platform::window::wparam_t wparam,
                 platform::window::lparam_t lparam) override;

private:
    void AddEntries();
    void RefreshScreenModeEntry();
};

// True when a system menu is on the top-level stack.
bool IsSystemMenuOpen();
// False while a save or load menu is open. With a system menu open: true
// unless another open menu belongs to its episode (a box or menu opened
// from it is busy). With none open: true unless the shell is closing.
bool IsSystemMenuAvailable();
// False when a system menu is open already (nothing opens); otherwise
// opens one at the front of the top-level stack and answers true.
bool OpenSystemMenu();
// With a system menu open: closes its episode (CloseToplevelMenus with
// false) and answers whether anything closed. Otherwise opens one when it
// is available (OpenSystemMenu's answer); false when it is not.
bool ToggleSystemMenu();
// Posts a mouse move at the pointer's client position, with the mouse
// buttons and modifier keys held now, so that widgets under the pointer
// renew their hover state. Nothing without a window.
void PostMouseRefresh(platform::window::window_t* window);

}  // namespace menus
