// A window's menu bar room: the strip at the top of a window with a menu
// (window_t::set_menu) that the menu bar takes, outside the client area as
// the system's menu bar is. While a window has the room:
//   - the client area, its coordinates, the size messages (WM_SIZE), the
//     pointer (cursor_pos, set_cursor_pos, the mouse messages and the
//     input the program makes itself) and the drawable size all start below
//     it, while the window's rectangle (window_rect, set_pos) holds it;
//   - the graphics device shows its picture in the client area below it;
//   - the pointer over it makes the non-client messages WM_NCMOUSEMOVE,
//     WM_NCLBUTTONDOWN and WM_NCLBUTTONUP (wparam HTMENU, lparam the point
//     in screen coordinates), and the default handling (def_window_proc) of
//     a left click there runs the menu bar tracker.
// The interface layer that draws the bar sets the room and the tracker.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/window.h"

namespace platform::window {

namespace wm {
inline constexpr std::uint32_t nclbuttondown = 0x00A1, nclbuttonup = 0x00A2;
}
// The part of a window a non-client mouse message is over (its wparam).
namespace ht {
inline constexpr std::uint32_t menu = 5;
}

// The room's height in pixels while the window has a menu; a window
// without a menu has none (fullscreen). Setting it does not resize the
// window: whoever sets the room sets the window's size as well. Negative
// counts as 0.
void set_menu_bar_height(window_t& window, int pixels);
int menu_bar_height(const window_t& window);
// The same for the window made over an SDL window (an SDL_Window*: what the
// graphics device presents into); 0 for one this layer did not make.
int menu_bar_height_of(const void* native_window);

// Who runs a window's menu bar: called by the default handling of a left
// click on the bar with the window and the point in the window's own
// coordinates (the bar's top-left corner is 0, 0); it runs the menu's loop
// and tells the window what was chosen. Empty: a click on the bar does
// nothing.
using menu_bar_tracker_t = std::function<void(window_t& window, point_t at)>;
void set_menu_bar_tracker(menu_bar_tracker_t tracker);

}  // namespace platform::window
