// What the engine core reads of the application shell: the input-device
// record, the window and viewport values, the frame counters, a few settings
// and the shell's services. The values live here, beneath the shell, as plain
// process-wide values that the shell writes. The services (the shell's
// window, its cursor, its sound and its input devices) are interfaces that
// the shell installs at start-up; until then their null implementations
// answer as an absent shell would and say so in the log once. Main thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "olib/service.h"
#include "platform/input.h"
#include "platform/window.h"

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

// What the engine core asks of the shell's window: which window is active
// and in front, posting to it, the mouse in client-area pixels, the keys the
// system reports down and the buffer of typed characters. The null service
// answers "no window" (null), "not posted", "no position", "not moved",
// "key down" (it cannot tell) and "no buffer"; with no main window either, the null
// active-window answer equals the (null) main window, as it would on a
// desktop without windows.
class shell_service_t {
public:
    virtual ~shell_service_t() = default;
    virtual window_handle_t active_window() = 0;
    virtual window_handle_t foreground_window() = 0;
    virtual bool post_message(window_handle_t window, std::uint32_t message, std::uintptr_t wparam,
                              std::intptr_t lparam) = 0;
    virtual bool cursor_position(std::int32_t& x, std::int32_t& y) = 0;
    virtual bool set_cursor_position(std::int32_t x, std::int32_t y) = 0;
    // Takes (true) or releases (false) the mouse capture of the main window:
    // while held, a press dragged out of the window still reports its
    // motion and its release. True when the capture is now held, or no
    // longer held.
    virtual bool capture_mouse(bool capture) = 0;
    // Whether the system itself reports the virtual key down now, apart from
    // the input record.
    virtual bool system_key_down(std::uint8_t vk) = 0;
    // The shell's buffer of typed characters, newest last.
    virtual std::string* typed_characters() = 0;
};
class null_shell_service_t : public shell_service_t {
public:
    window_handle_t active_window() override { return said("active_window"), nullptr; }
    window_handle_t foreground_window() override { return said("foreground_window"), nullptr; }
    bool post_message(window_handle_t, std::uint32_t, std::uintptr_t, std::intptr_t) override {
        return said("post_message"), false;
    }
    bool cursor_position(std::int32_t&, std::int32_t&) override { return said("cursor_position"), false; }
    bool set_cursor_position(std::int32_t, std::int32_t) override { return said("set_cursor_position"), false; }
    // Nothing is captured: taking fails, releasing has nothing to do.
    bool capture_mouse(bool capture) override { return said("capture_mouse"), !capture; }
    // It cannot tell, so it answers "down": nobody acts on a release it
    // never saw.
    bool system_key_down(std::uint8_t) override { return said("system_key_down"), true; }
    std::string* typed_characters() override { return said("typed_characters"), nullptr; }

private:
    static void said(const char* call) { orvik::service::report_null("shell", call); }
};
extern orvik::service::slot_t<shell_service_t> ShellService;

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

// The mouse in client-area pixels, through the shell service. Setting it
// moves the pointer at once; a glide is asked for through CursorAutoMove.
bool GetCursorClientPosition(std::int32_t& x, std::int32_t& y);
bool SetCursorClientPosition(std::int32_t x, std::int32_t y);
// The main window's mouse capture, through the shell service.
bool SetMouseCapture(bool capture);

// The mouse cursor the shell draws: its table of pictures, the hardware
// cursor and the software one drawn each frame. The null service loads and
// draws nothing, and reports no hardware cursor and no picture of its own.
class cursor_service_t {
public:
    virtual ~cursor_service_t() = default;
    virtual void load_table() = 0;                          // "mainCursor.dat"
    virtual void release_images() = 0;                      // ReleaseCursorImages
    virtual bool hardware_usable() = 0;                     // IsHardwareCursorUsable
    virtual void show_hardware(bool show, bool force) = 0;  // ShowHardwareCursor
    virtual void move_hardware(int x, int y) = 0;           // SetCursorPosition
    // The table is not empty and the cell is no system cursor.
    virtual bool custom_picture() = 0;
    // CreateCursor, UpdateCursorAutoMove and the software cursor.
    virtual void frame(double dt) = 0;
    // The kind of cursor drawn (4: keep the kind, re-create the cursor at once).
    virtual void set_mode(std::int32_t mode) = 0;
    // The kind last asked for by set_mode (4 excepted), whoever asked.
    virtual std::int32_t requested_mode() = 0;
};
class null_cursor_service_t : public cursor_service_t {
public:
    void load_table() override { said("load_table"); }
    void release_images() override { said("release_images"); }
    bool hardware_usable() override { return said("hardware_usable"), false; }
    void show_hardware(bool, bool) override { said("show_hardware"); }
    void move_hardware(int, int) override { said("move_hardware"); }
    bool custom_picture() override { return said("custom_picture"), false; }
    void frame(double) override { said("frame"); }
    void set_mode(std::int32_t) override { said("set_mode"); }
    // The normal pointer: nothing else was ever drawn.
    std::int32_t requested_mode() override { return said("requested_mode"), 1; }

private:
    static void said(const char* call) { orvik::service::report_null("cursor", call); }
};
extern orvik::service::slot_t<cursor_service_t> CursorService;

void SetCursorMode(std::int32_t mode);
std::int32_t RequestedCursorMode();

// The shell's sound output: DirectSound and the music window, the
// sound-effect cache and the interface's sound effects. The null service
// starts nothing (reports failure), keeps no cache and plays nothing.
class sound_service_t {
public:
    virtual ~sound_service_t() = default;
    virtual bool initialize() = 0;  // DirectSound::Initialize
    virtual void release() = 0;     // DirectSound::Release
    virtual bool create_music_window(platform::window::window_t& parent) = 0;
    virtual void set_music_paused(bool paused) = 0;  // SetMusicPaused
    // A sound of table 8 at the effect level, volume factor 1.0.
    virtual void play_effect(std::u16string_view name) = 0;
    // The cache of loaded sound-effect buffers.
    virtual std::size_t effect_cache_size() = 0;
    virtual void clear_effect_cache() = 0;
};
class null_sound_service_t : public sound_service_t {
public:
    bool initialize() override { return said("initialize"), false; }
    void release() override { said("release"); }
    bool create_music_window(platform::window::window_t&) override { return said("create_music_window"), false; }
    void set_music_paused(bool) override { said("set_music_paused"); }
    void play_effect(std::u16string_view) override { said("play_effect"); }
    std::size_t effect_cache_size() override { return said("effect_cache_size"), 0; }
    void clear_effect_cache() override { said("clear_effect_cache"); }

private:
    static void said(const char* call) { orvik::service::report_null("sound", call); }
};
extern orvik::service::slot_t<sound_service_t> SoundService;

// Process time in seconds from the high-resolution clock.
double GetTimeSeconds();

// The shell's input-device record: the buffers that input events write,
// the key, mouse and pad states of this step and the previous one, the pads'
// capabilities and range, and the auto-repeat timers of every key, button and
// stick direction. The shell's input devices fill it at every poll (through
// the hooks, which they install when they start); the engine core, the menus
// and the screens read it. Key and button states are 0x80 while down.
//
// Auto-repeat timers are 0 while up; negative on a step where the key fires
// (pressed or repeated), with the clock time of its next repeat as the
// magnitude; positive while held between repeats.
class CDIApplication {
public:
    static constexpr std::uint32_t poll_all = 7;

    // Motion, wheel and buttons in logical order (left and right exchanged
    // when the system swaps them).
    struct mouse_state_t {
        std::int32_t dx = 0, dy = 0;
        std::int32_t wheel = 0;  // wheel units of the step, 120 a notch
        std::uint8_t buttons[8] {};
    };
    // What input events have written since the last poll; the mouse's
    // buttons in physical order (left, right, middle, X1, X2).
    struct mouse_buffer_t {
        std::int32_t dx = 0, dy = 0, wheel = 0;
        std::uint8_t buttons[8] {};
        bool raw = false;
        std::int16_t last_x = 0, last_y = 0;
    };
    // A pad's state: the joystick record (axes in the pad range, hats in
    // hundredths of a degree or centred, 128 buttons), then the hat's
    // direction and the stick merged with it, both over the pad range.
    struct pad_state_t {
        platform::input::joystate_t joy;
        std::int32_t hat_x = 0, hat_y = 0;
        std::int32_t stick_x = 0, stick_y = 0;
    };
    static_assert(sizeof(pad_state_t) == 288);
    // The XInput pad: its game pad record, the button word (the XInput
    // buttons, 0x10000 and 0x20000 while the left and right trigger are
    // above 30) and its left stick merged with the d-pad, now and at the
    // previous step, and a repeat timer per bit of the button word.
    struct xinput_pad_t {
        std::int32_t user_index = 0;
        platform::input::xinput_gamepad_t gamepad;
        std::uint32_t buttons = 0;
        std::int32_t stick_x = 0, stick_y = 0;
        platform::input::xinput_gamepad_t previous_gamepad;
        std::uint32_t previous_buttons = 0;
        std::int32_t previous_stick_x = 0, previous_stick_y = 0;
        double timers[32] {};
    };
    // What is known of the pad: read from the device, or made up for XInput.
    struct pad_caps_t {
        std::uint32_t size = 0;
        std::uint32_t flags = 0;        // 1: attached
        std::uint32_t device_type = 0;  // type in the low byte, subtype in the next
        std::uint32_t axes = 0, buttons = 0, povs = 0;
        std::uint32_t firmware_revision = 0, hardware_revision = 0, ff_driver_version = 0;
    };

    // Makes the next step's state: the shell's poll when its devices run;
    // without them only the step advances (the current tables stay and
    // become the previous ones too).
    void Poll(std::uint32_t flags);
    // Resynchronises the buffers with the devices (or, with clear, lets go
    // of every key and button) and polls; without the shell's devices it
    // only polls.
    void Update(bool clear);
    // The start of every step: counts the poll (skipping 0) and moves this
    // step's states to the previous ones.
    void BeginStep();

    bool created = false;  // the shell's devices run

    std::uint8_t key_buffer[256] {};
    bool keyboard_raw = false;
    mouse_buffer_t mouse_buffer;
    bool pad_device = false;  // a joystick is the pad (the DirectInput path)
    bool xinput_present = false;
    xinput_pad_t xinput;
    std::int32_t poll_counter = 0;
    std::uint8_t changed = 0;  // a buffered state changed since the last poll
    window_handle_t window = nullptr;  // devices are read only while it is the active window

    std::uint8_t keys[256] {};
    std::uint8_t previous_keys[256] {};
    double repeat_delay = 0.5;          // seconds before the first repeat
    double repeat_interval = 1.0 / 30;  // seconds between repeats
    double clock = 0.0;                 // seconds; advanced by the caller before each poll

    mouse_state_t mouse, previous_mouse;
    std::int32_t swap_buttons = 0;
    std::int32_t wheel_unit = 120;      // 120 with a wheel, else 0
    std::int32_t wheel_threshold = 60;  // half the unit: the notch threshold
    std::int32_t wheel_offset = 59;     // the threshold less one (0 without a wheel)

    pad_state_t pad, previous_pad;
    pad_caps_t pad_caps;
    std::uint32_t pad_button_count = 0;
    std::int32_t axis_min = -1000, axis_max = 1000;
    std::int32_t stick_threshold = 500;  // a merged stick at or past it presses a direction

    double key_timers[256] {};
    double mouse_timers[8] {};
    double pad_timers[128] {};
    double stick_timers[4] {};  // left, right, up, down

};
extern CDIApplication DIApplication;

// What the devices report at start-up.
struct input_status_t {
    bool mouse = false, mouse_raw = false, swapped = false;
    bool keyboard = false, keyboard_raw = false;
};

// The shell's input devices. The null service has no devices: its poll only
// advances the step (the current tables stay and become the previous ones
// too), its update only polls, and nothing else is done.
class input_service_t {
public:
    virtual ~input_service_t() = default;
    virtual void poll(CDIApplication& input, std::uint32_t flags) = 0;
    virtual void update(CDIApplication& input, bool clear) = 0;
    virtual input_status_t initialize() = 0;  // DIApplication::Initialize and the devices
    virtual void log_pad() = 0;               // DIApplication::LogPadDevice
    virtual void release() = 0;               // DIApplication::Release
    virtual void set_acquire(std::uint32_t devices, bool acquire) = 0;
    virtual bool exists() = 0;              // the input object exists
    virtual bool take_frame_request() = 0;  // an input event asked for a frame
};
class null_input_service_t : public input_service_t {
public:
    void poll(CDIApplication& input, std::uint32_t) override {
        said("poll");
        input.BeginStep();
    }
    void update(CDIApplication& input, bool) override {
        said("update");
        poll(input, CDIApplication::poll_all);
    }
    input_status_t initialize() override { return said("initialize"), input_status_t{}; }
    void log_pad() override { said("log_pad"); }
    void release() override { said("release"); }
    void set_acquire(std::uint32_t, bool) override { said("set_acquire"); }
    bool exists() override { return said("exists"), false; }
    bool take_frame_request() override { return said("take_frame_request"), false; }

private:
    static void said(const char* call) { orvik::service::report_null("input", call); }
};
extern orvik::service::slot_t<input_service_t> InputService;

// Pad button n (1..128) is down now / was down at the previous poll.
bool PadButtonDown(const CDIApplication& input, int button);
bool PadButtonPressed(const CDIApplication& input, int button);
// Key k (0..255) or mouse button b (0..7) is down now and was up at the
// previous poll.
bool KeyPressed(const CDIApplication& input, std::uint32_t key);
bool MouseButtonPressed(const CDIApplication& input, int button);
// The main window is the active window of the thread.
bool IsMainWindowActive();

// Polls the devices and posts the system-menu command to the main window
// when pad button 10 has just been pressed.
void PollSystemMenuKey();
