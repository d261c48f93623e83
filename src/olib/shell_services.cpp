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

void CDIApplication::BeginStep() {
    poll_counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(poll_counter) + 1u);
    if (poll_counter == 0) poll_counter = 1;
    std::copy(std::begin(keys), std::end(keys), std::begin(previous_keys));
    previous_mouse = mouse;
    previous_pad = pad;
    xinput.previous_gamepad = xinput.gamepad;
    xinput.previous_buttons = xinput.buttons;
    xinput.previous_stick_x = xinput.stick_x;
    xinput.previous_stick_y = xinput.stick_y;
}

void CDIApplication::Poll(std::uint32_t flags) {
    if (poll_hook) {
        poll_hook(*this, flags);
        return;
    }
    BeginStep();
}

void CDIApplication::Update(bool clear) {
    if (update_hook) {
        update_hook(*this, clear);
        return;
    }
    Poll(poll_all);
}

bool PadButtonDown(const CDIApplication& input, int button) {
    return button >= 1 && button <= 128 && (input.pad.joy.buttons[button - 1] & 0x80) != 0;
}

bool PadButtonPressed(const CDIApplication& input, int button) {
    return PadButtonDown(input, button) && (input.previous_pad.joy.buttons[button - 1] & 0x80) == 0;
}

void PollSystemMenuKey() {
    DIApplication.Poll(CDIApplication::poll_all);
    if (PadButtonPressed(DIApplication, 10))
        PostMessageToWindow(MainWindowHandle, shell_message::command, shell_message::system_menu_command, 0);
}
