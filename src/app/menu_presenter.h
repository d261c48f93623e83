// The window's menus drawn with Dear ImGui: the menu bar above the game's
// picture in window mode, and the popup menus tracked at a point
// (TrackPopupMenu: the fullscreen copy of the window menu, a page's
// drop-down button). It shares the dialog presenter's ImGui overlay and is
// installed after it (InstallMenuPresenter, at start-up for runs with a
// window).
//
// The menu bar takes its own room at the top of the window
// (window_t::set_menu_bar_height): the window is that much taller than the
// screen size and the game's picture and coordinates lie below it. Between
// menu loops the bar is drawn after each present; while another modal loop
// (a dialog, a message box) holds the overlay the bar's room stays empty.
//
// A menu's loop, as the system's menus run it, one frame at a time until a
// choice is made or the menu is dismissed:
//   - the bar's loop starts with a left click on the bar (the window's
//     default handling of WM_NCLBUTTONDOWN): the window gets
//     WM_ENTERMENULOOP, then WM_INITMENUPOPUP (wparam the menu_t*) for each
//     menu just before it first shows, and WM_EXITMENULOOP at the end; a
//     chosen command is then posted to it as WM_COMMAND (low word the
//     command, high word 0);
//   - a tracked popup tells its owner (when there is one) WM_INITMENUPOPUP
//     for each menu it opens and answers the chosen command, 0 for none,
//     without posting it: the caller does what it asked for;
//   - the window's messages are taken from the queue: the mouse (over the
//     bar and the client area) and Escape go to the menu, everything else is
//     dispatched as the game's loop would; Escape or a click outside the
//     menus dismisses them;
//   - the game's picture is drawn again (paused by the menu loop or the
//     caller's dialog-box mode) with the menus over it; the program's
//     callback timers and the modal frame hook run after each frame, so
//     scripted runs go on counting frames and playing input.
// A grayed or disabled item cannot be chosen; checked items show their
// mark; the text after a tab is the item's key, shown apart; "&" marks of
// access keys are not shown. WM_QUIT or the window going away dismisses the
// menu (the quit is posted again for the game's loop).
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/menu_model.h"
#include "platform/window.h"

namespace shell {

// Pixels of room above and below the bar's text.
inline constexpr int menu_bar_padding = 4;

// The bar's height for a font of so many pixels: the text and its padding.
int MenuBarHeightFor(float font_pixels);
// The height the window menu's bar takes while the presenter is installed
// (the language's dialog font at the window's DPI); 0 when it is not, as
// then nothing draws a bar.
int MenuBarHeight();

// An item's text as a menu shows it: the label without its access-key
// marks ("&&" stays one "&") and the key after a tab, apart.
struct menu_item_label_t {
    std::string label;     // UTF-8
    std::string shortcut;  // UTF-8; empty without a tab
};
menu_item_label_t MenuItemLabel(std::u16string_view text);

// Installs the popup presenter (TrackPopupMenu), from the first dialog
// before the main window on: a popup shows on the window whose overlay is
// current (the dialog's own window, later the main window); where no
// overlay runs, nothing is chosen and the log says so.
void InstallPopupPresenter();
// Installs the popup presenter, the window's menu bar tracker and the
// bar's drawing after each present, and gives the window the bar's room (a
// window with a menu grows by it, keeping its client area). Needs the
// dialog presenter's overlay on the window: false (the bar is not drawn and
// takes no room) without it; the reason is logged.
[[nodiscard]] bool InstallMenuPresenter(platform::window::window_t& window);
// Removes the bar and gives the room back (the popup presenter stays);
// nothing when not installed. Before the device and the dialog presenter
// go.
void RemoveMenuPresenter();
bool MenuPresenterInstalled();
// Whether a menu's loop runs now (its frames are then the overlay's).
bool MenuLoopRunning();

// The presenters themselves, for tests that drive them directly: the popup
// loop (what TrackPopupMenu calls) and the bar's loop started by a click at
// a point of the window (the bar's top-left corner is 0, 0).
std::uint32_t PresentPopupMenu(const platform::menu_t& menu, platform::window::window_t* owner,
                               platform::window::point_t at);
void TrackMenuBar(platform::window::window_t& window, platform::window::point_t at);
// Where an item (the menu's item at the position) was drawn in the last
// frame of the bar or of a menu's loop, in the window's client coordinates
// (the bar lies above the client area: negative y); nothing for an item
// not drawn then.
std::optional<platform::window::rect_t> MenuItemRect(const platform::menu_t& menu, std::size_t position);

}  // namespace shell
