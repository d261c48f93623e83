// The window's own parts drawn around the device's picture: the menu bar
// room at the top of a window with a menu (platform/window_menu_bar.h). The
// present shows the picture in the client area below the room, clears the
// room to black, draws the overlay (device_t::set_present_overlay) and then
// the chrome over the whole drawable.
//
// Main thread only, as the present.
#pragma once

#include "platform/gpu.h"

namespace platform::gpu {

// Drawn at each present after the overlay, with OpenGL into the window's
// own framebuffer, given the whole drawable size with the menu bar room;
// the device forgets its GL state afterwards. Empty: nothing is drawn.
void set_present_chrome(device_t& device, device_t::present_overlay_t chrome);
// Whether an overlay is set now (a modal loop draws over the picture).
bool has_present_overlay(const device_t& device);

}  // namespace platform::gpu
