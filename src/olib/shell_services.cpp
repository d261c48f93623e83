#include "olib/shell_services.h"

#include <algorithm>
#include <iterator>

#include "platform/clock.h"

window_handle_t MainWindowHandle = nullptr;
std::function<window_handle_t()> ActiveWindowHook;
std::function<window_handle_t()> ForegroundWindowHook;
std::function<bool(window_handle_t, std::uint32_t, std::uintptr_t, std::intptr_t)> PostMessageHook;

window_handle_t GetActiveWindow() { return ActiveWindowHook ? ActiveWindowHook() : nullptr; }
window_handle_t GetForegroundWindow() { return ForegroundWindowHook ? ForegroundWindowHook() : nullptr; }

bool PostMessageToWindow(window_handle_t window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    return PostMessageHook && PostMessageHook(window, message, wparam, lparam);
}

game_viewport_t GameViewportRect;
double DisplayScale = 1.0;
rect32_t ClientDrawRect {0, 0, 1280, 720};
frame_tick_counters_t FrameTick;
std::uint32_t PauseInactive = 0;
std::uint32_t Vsync = 1;
bool WheelEnable = true;
cursor_auto_move_t CursorAutoMove;

std::function<bool(std::int32_t&, std::int32_t&)> CursorPositionHook;
std::function<bool(std::int32_t, std::int32_t)> SetCursorPositionHook;

bool GetCursorClientPosition(std::int32_t& x, std::int32_t& y) { return CursorPositionHook && CursorPositionHook(x, y); }
bool SetCursorClientPosition(std::int32_t x, std::int32_t y) {
    return SetCursorPositionHook && SetCursorPositionHook(x, y);
}

std::function<bool(std::uint8_t)> SystemKeyDownHook;
std::function<void(std::int32_t)> SetCursorModeHook;
void SetCursorMode(std::int32_t mode) {
    if (SetCursorModeHook) SetCursorModeHook(mode);
}

sound_effect_cache_t SoundEffectCache;

double GetTimeSeconds() { return platform::clock::seconds(); }

CDIApplication DIApplication;

void CDIApplication::Poll(std::uint32_t flags) {
    std::copy(std::begin(keys), std::end(keys), std::begin(previous_keys));
    std::copy(std::begin(pad_buttons), std::end(pad_buttons), std::begin(previous_pad_buttons));
    xinput_previous = xinput_now;
    previous_pad_x = pad_x;
    previous_pad_y = pad_y;
    wheel_delta = 0;
    if (read_hook) read_hook(*this, flags);
    poll_counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(poll_counter) + 1u);
}

void CDIApplication::Update(bool release_all) {
    mouse_dx = 0;
    mouse_dy = 0;
    if (release_all) {
        std::fill(std::begin(mouse_buttons), std::end(mouse_buttons), std::uint8_t {0});
        std::fill(std::begin(keys), std::end(keys), std::uint8_t {0});
    } else if (resync_hook) {
        resync_hook(*this);
    }
    Poll(poll_all);
}

bool PadButtonDown(const CDIApplication& input, int button) {
    return button >= 1 && button <= 128 && (input.pad_buttons[button - 1] & 0x80) != 0;
}

bool PadButtonPressed(const CDIApplication& input, int button) {
    return PadButtonDown(input, button) && (input.previous_pad_buttons[button - 1] & 0x80) == 0;
}

void PollSystemMenuKey() {
    DIApplication.Poll(CDIApplication::poll_all);
    if (PadButtonPressed(DIApplication, 10))
        PostMessageToWindow(MainWindowHandle, shell_message::command, shell_message::system_menu_command, 0);
}
