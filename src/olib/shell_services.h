// What the engine core reads of the application shell: the input-device
// record, the window and viewport values, the frame counters, a few settings
// and the shell's hooks. They live here, beneath the shell, as plain
// process-wide values that the shell writes; the hooks are empty until the
// shell installs them, and an empty hook does nothing and reports that it did
// nothing where a result is expected. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Window messages and commands the engine core sends or handles.
namespace shell_message {
inline constexpr std::uint32_t activate = 0x0006;           // word parameter 0: deactivated
inline constexpr std::uint32_t command = 0x0111;
inline constexpr std::uint32_t modal_dialog_ended = 0x0416;  // posted when a modal dialog box has ended
inline constexpr std::uint32_t system_menu_command = 41020;  // command id of the system menu
}  // namespace shell_message

using window_handle_t = void*;

// The main window; the shell sets it when the window is made.
extern window_handle_t MainWindowHandle;

// The shell's window queries and message posting. Empty hooks answer "no
// window" (null) and "not posted" (false); with no main window either, an
// empty active-window answer equals the (null) main window, as it would on a
// desktop without windows.
extern std::function<window_handle_t()> ActiveWindowHook;
extern std::function<window_handle_t()> ForegroundWindowHook;
extern std::function<bool(window_handle_t, std::uint32_t, std::uintptr_t, std::intptr_t)> PostMessageHook;
window_handle_t GetActiveWindow();
window_handle_t GetForegroundWindow();
bool PostMessageToWindow(window_handle_t window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);

// A rectangle of signed 32-bit edges.
struct rect32_t {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The letterboxed area of the back buffer that shows the 1280 by 720 design
// screen, and the back buffer's size.
struct game_viewport_t {
    std::int32_t left = 0, top = 0, right = 1280, bottom = 720;
    std::int32_t back_buffer_width = 1280, back_buffer_height = 720;
};
extern game_viewport_t GameViewportRect;

// min(back-buffer width / 1280, height / 720).
extern double DisplayScale;

// The client drawing rectangle: a cursor is inside when left <= x < right
// and top <= y < bottom.
extern rect32_t ClientDrawRect;

// Moved once before the process stack is updated and once before it is drawn.
struct frame_tick_counters_t {
    std::int32_t update_counter = 0;
    std::int32_t draw_counter = 0;
};
extern frame_tick_counters_t FrameTick;

// Settings read at start-up (section "main").
extern std::uint32_t PauseInactive;  // not 0: a scene stops while the window is inactive
extern std::uint32_t Vsync;          // 0: the device presents immediately
extern bool WheelEnable;             // off: wheel deltas are ignored

// The cursor auto-move: with the setting on, a warp hands its target here
// instead of moving the mouse; the shell's auto-move picks it up.
struct cursor_auto_move_t {
    bool enabled = true;
    std::int32_t target_x = -1, target_y = -1;  // whole client pixels; -1 none
    double start_x = -1.0, start_y = -1.0;
};
extern cursor_auto_move_t CursorAutoMove;

// The mouse in client-area pixels. Empty hooks: no position (false) and no
// move (false).
extern std::function<bool(std::int32_t&, std::int32_t&)> CursorPositionHook;
extern std::function<bool(std::int32_t, std::int32_t)> SetCursorPositionHook;
bool GetCursorClientPosition(std::int32_t& x, std::int32_t& y);
bool SetCursorClientPosition(std::int32_t x, std::int32_t y);

// Whether the system itself reports the virtual key down now, apart from
// the input record; an empty hook cannot tell.
extern std::function<bool(std::uint8_t)> SystemKeyDownHook;

// The kind of mouse cursor the shell draws (4: keep the kind, re-create the
// cursor at once). An empty hook changes nothing.
extern std::function<void(std::int32_t)> SetCursorModeHook;
void SetCursorMode(std::int32_t mode);

// The cache of loaded sound-effect buffers. Empty hooks: no entries.
struct sound_effect_cache_t {
    std::function<std::size_t()> size;
    std::function<void()> clear;
    bool has_entries() const { return size && size() != 0; }
    void empty() const {
        if (clear) clear();
    }
};
extern sound_effect_cache_t SoundEffectCache;

// Process time in seconds from the high-resolution clock.
double GetTimeSeconds();

// The shell's input-device object: the key and pad tables of this poll and
// the previous one, the XInput pad, the DirectInput pad's axes, key repeat
// timing and the wheel. The shell's device layer reads the devices into it
// through the read hook at every poll; the scene core reads it.
class CDIApplication {
public:
    static constexpr std::uint32_t poll_all = 7;

    struct xinput_state_t {
        std::int16_t right_x = 0, right_y = 0;  // up positive
        std::uint8_t left_trigger = 0, right_trigger = 0;
    };

    // Moves this poll's tables to the previous ones, has the read hook fill
    // the current ones, and advances the poll counter. Without a read hook
    // the current tables stay as they are.
    void Poll(std::uint32_t flags);
    // Zeroes the accumulated mouse movement; with release_all, lets go of
    // every mouse button and key, else has the resync hook re-read them from
    // the devices; then polls.
    void Update(bool release_all);

    std::uint8_t keys[256] {};           // high bit set while down
    std::uint8_t previous_keys[256] {};
    std::uint8_t pad_buttons[128] {};    // buttons 1..128 at 0..127, high bit set while down
    std::uint8_t previous_pad_buttons[128] {};
    std::uint8_t mouse_buttons[8] {};
    std::int32_t mouse_dx = 0, mouse_dy = 0;  // accumulated movement
    std::int32_t poll_counter = 0;
    double clock = 0.0;  // seconds; the time base of key repeat

    bool xinput_present = false;
    std::uint32_t xinput_status = 0;
    xinput_state_t xinput_now, xinput_previous;

    double repeat_delay = 0.5;          // seconds before the first repeat
    double repeat_interval = 1.0 / 30;  // seconds between repeats

    std::int32_t pad_x = 0, pad_y = 0, previous_pad_x = 0, previous_pad_y = 0;
    std::int32_t axis_min = -1000, axis_max = 1000;

    std::int32_t wheel_delta = 0;      // this poll's
    std::int32_t wheel_threshold = 120;
    std::int32_t wheel_offset = 0;

    // Fills the current tables (flags as given to Poll).
    std::function<void(CDIApplication&, std::uint32_t)> read_hook;
    // Re-reads the mouse buttons and every key from the devices.
    std::function<void(CDIApplication&)> resync_hook;
};
extern CDIApplication DIApplication;

// Pad button n (1..128) is down now / was down at the previous poll.
bool PadButtonDown(const CDIApplication& input, int button);
bool PadButtonPressed(const CDIApplication& input, int button);

// Polls the devices and posts the system-menu command to the main window
// when pad button 10 has just been pressed.
void PollSystemMenuKey();
