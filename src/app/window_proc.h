// The main window's procedure: it pauses the game while the window is
// inactive or a menu loop or move runs, hands messages to the active
// cover, the popup menus and the top process, carries out the commands of
// the window menu and the accelerators, and hosts the modal dialogs other
// units ask for by posted messages.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"

namespace shell {

// WM_USER+17's payload: a message box to show; its quit result posts the
// quit message.
struct message_box_record_t {
    platform::window::window_t* owner = nullptr;
    std::u16string text, caption;
    std::uint32_t type = 0;
    std::intptr_t quit_result = -1;
};

platform::window::lresult_t MainWndProc(platform::window::window_t& window, std::uint32_t message,
                                        platform::window::wparam_t wparam, platform::window::lparam_t lparam);

// The activation message (WM_USER+18): the game goes active or inactive.
void OnActivation(platform::window::window_t& window, bool active);

// Posts again, once each, the commands that waited for a frame: a command
// chosen with Enter waits for its release, which only a frame's poll of the
// keys can see. The message loop calls it after each frame it draws.
void PostCommandsWaitingForFrame();

// The popup version of the window menu for fullscreen, made once.
void BuildPopupMenu();

}  // namespace shell
