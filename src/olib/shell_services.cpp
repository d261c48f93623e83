/*
 * Defines the process-wide values shared with the application shell and forwards window, cursor
 * and input requests through the service slots. An input poll goes from the record to the input
 * service, which gets the record itself to fill. The pressed tests then compare the record's
 * current tables with the previous ones, so their answers hold until the next step begins.
 */
#include "olib/shell_services.h"

#include <algorithm>
#include <iterator>

#include "platform/clock.h"

window_handle_t MainWindowHandle = nullptr;

namespace {
// Objects in one source file are constructed in order of definition and destroyed in reverse, so
// defining these ahead of the slots makes each outlive the slot that refers to it.
null_shell_service_t null_shell;
null_cursor_service_t null_cursor;
null_sound_service_t null_sound;
null_input_service_t null_input;
}  // namespace

orvik::service::slot_t<shell_service_t> ShellService("shell", null_shell);
orvik::service::slot_t<cursor_service_t> CursorService("cursor", null_cursor);
orvik::service::slot_t<sound_service_t> SoundService("sound", null_sound);
orvik::service::slot_t<input_service_t> InputService("input", null_input);

window_handle_t GetActiveWindow() { return ShellService->active_window(); }
window_handle_t GetForegroundWindow() { return ShellService->foreground_window(); }

bool PostMessageToWindow(window_handle_t window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    return ShellService->post_message(window, message, wparam, lparam);
}

game_viewport_t GameViewportRect;
double DisplayScale = 1.0;
rect32_t ClientDrawRect {0, 0, 1280, 720};
frame_tick_counters_t FrameTick;
std::uint32_t PauseInactive = 0;
std::uint32_t Vsync = 1;
bool WheelEnable = true;
cursor_auto_move_t CursorAutoMove;

bool GetCursorClientPosition(std::int32_t& x, std::int32_t& y) { return ShellService->cursor_position(x, y); }
bool SetCursorClientPosition(std::int32_t x, std::int32_t y) { return ShellService->set_cursor_position(x, y); }
bool SetMouseCapture(bool capture) { return ShellService->capture_mouse(capture); }

void SetCursorMode(std::int32_t mode) { CursorService->set_mode(mode); }
std::int32_t RequestedCursorMode() { return CursorService->requested_mode(); }

double GetTimeSeconds() { return platform::clock::seconds(); }

CDIApplication DIApplication;

// Must run before new device states are written: copying afterwards would make both tables equal,
// and no press would be seen.
void CDIApplication::BeginStep() {
    // Adding as unsigned avoids signed overflow: 2147483647 wraps to -2147483648, and the count
    // later climbs through -1 to 0, which becomes 1.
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

void CDIApplication::Poll(std::uint32_t flags) { InputService->poll(*this, flags); }

void CDIApplication::Update(bool clear) { InputService->update(*this, clear); }

// Buttons count from 1, so button 128 reads index 127; the range test comes first to keep 0 from
// reading index -1.
bool PadButtonDown(const CDIApplication& input, int button) {
    return button >= 1 && button <= 128 && (input.pad.joy.buttons[button - 1] & 0x80) != 0;
}

bool PadButtonPressed(const CDIApplication& input, int button) {
    // PadButtonDown also guards the second index, since && stops when it returns false.
    return PadButtonDown(input, button) && (input.previous_pad.joy.buttons[button - 1] & 0x80) == 0;
}

bool KeyPressed(const CDIApplication& input, std::uint32_t key) {
    return key < 256 && (input.keys[key] & 0x80) != 0 && (input.previous_keys[key] & 0x80) == 0;
}

bool MouseButtonPressed(const CDIApplication& input, int button) {
    return button >= 0 && button < 8 && (input.mouse.buttons[button] & 0x80) != 0 &&
           (input.previous_mouse.buttons[button] & 0x80) == 0;
}

bool IsMainWindowActive() { return GetActiveWindow() == MainWindowHandle; }

// Each call takes a full input step, so a press not yet read from the previous step is no longer
// reported afterwards. Holding button 10 posts once: at the next poll both tables have it down.
void PollSystemMenuKey() {
    DIApplication.Poll(CDIApplication::poll_all);
    if (PadButtonPressed(DIApplication, 10))
        PostMessageToWindow(MainWindowHandle, shell_message::command, shell_message::system_menu_command, 0);
}
