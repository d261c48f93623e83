/*
 * Gathers keyboard, mouse and game pad input into the global record DIApplication, one step per
 * poll. Window events change the record's key and mouse buffers as they arrive; Poll copies the
 * buffers into the current state, reads the pad, merges its hat with its stick and advances the
 * repeat timers. Update rebuilds the buffers from the live key state before polling. Initialize
 * has to come first, because it resets the record that the mouse, keyboard and pad set-up then
 * fill. The functions that touch the record take one recursive lock, and an input_system_t stands
 * between them and the real devices.
 */
#include "app/input_devices.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "app/log_lines.h"
#include "files/hresult_name.h"
#include "olib/input_info.h"
#include "olib/log_stream.h"
#include "platform/window.h"

namespace shell {

namespace input = platform::input;
namespace vk = platform::input::vk;
namespace hr = platform::hr;

namespace {

// The position in this list is the button number in the mouse buffer: Update reads entry 0 into
// button 0 and so on. SetKeyState refuses these codes, since buttons come in through
// SetMouseButton.
constexpr std::uint8_t mouse_keys[] = {vk::lbutton, vk::rbutton, vk::mbutton, vk::xbutton1, vk::xbutton2};
// SetKeyState drops the codes above the first bound up to the last, 0xC4 to 0xDA; 0xC3 itself
// passes.
constexpr std::uint8_t gamepad_key_first = 0xC3, gamepad_key_last = 0xDA;
// A trigger has to exceed this to count as a button: 30 is still up, 31 is down.
constexpr std::uint8_t trigger_threshold = 30;
// Bits 16 and 17 lie above the 16 bits of the pad's own button word, so the triggers get repeat
// timers like the other buttons.
constexpr std::uint32_t button_word_left_trigger = 0x10000, button_word_right_trigger = 0x20000;
// Both kinds of pad report their axes in this range, so the stick threshold of 500 is half a full
// deflection on either.
constexpr std::int32_t range_min = -1000, range_max = 1000;

// Passes each request on to the platform's devices. Code that needs no real hardware can put
// another input_system_t in its place through Initialize.
class platform_input_system_t final : public input_system_t {
public:
    bool key_down(std::uint8_t key) override { return devices.is_down(key); }
    input::system_settings_t settings() override { return input::system_settings(); }
    bool pads_available() override { return devices.pads_available(); }
    std::uint32_t xinput_get_state(int user, input::xinput_state_t& out) override {
        return devices.xinput_get_state(user, out);
    }
    // Reduces the question to whether the slot is connected; no capability data comes back, and
    // SetPadDevice fills in fixed values instead.
    std::uint32_t xinput_get_capabilities(int user) override {
        return devices.xinput_connected(user) ? input::xinput::success : input::xinput::device_not_connected;
    }
    std::int32_t open_joystick(const input::guid_t* guid) override { return devices.open_joystick(guid); }
    void close_joystick() override { devices.close_joystick(); }
    input::joystick_info_t joystick_info() override { return devices.joystick_info(); }
    std::int32_t set_joystick_range(std::int32_t min, std::int32_t max) override {
        return devices.set_joystick_range(min, max);
    }
    std::int32_t joystick_state(input::joystate_t& out) override { return devices.joystick_state(out); }

    // Public because OnInputEvent works on the devices directly, comparing their state before and
    // after an event.
    input::devices_t devices;
};

// The object behind the record: the devices it reads and the input lock.
struct input_object_t {
    // Recursive because locked functions call one another: Update calls Poll, OnInputEvent calls
    // SetKeyState, and SetPadDevice calls SetPadRange. A plain mutex would deadlock there.
    std::recursive_mutex lock;
    // Null until Initialize and again after Release; the functions below test it to see whether
    // input exists.
    std::unique_ptr<input_system_t> system;
    // Points into system and owns nothing, so it must be cleared whenever system is reset. It
    // stays null for a substituted system, which then gets no window events.
    platform_input_system_t* platform = nullptr;  // when the system is the platform's
    // True while the window's event observer is set, so that mouse and keyboard set-up together
    // register it once.
    bool observing = false;
    // Set when the devices took an event; TakeFrameRequest reads and clears it in one step under
    // the lock.
    bool frame_request = false;
    // Keys and mouse buttons (physical order) that went down since the last
    // poll: a press that came and went between two polls still reads down
    // at the next one, once.
    std::array<bool, 256> keys_pressed {};
    // Indexed like the mouse buffer, before any swap of left and right.
    std::array<bool, 8> buttons_pressed {};
};

// Built at the first call, so code that runs early in start-up can already take the lock.
input_object_t& object() {
    static input_object_t o;
    return o;
}

void input_devices_log_failure(const char* operation, input_result_t code) { DebugPrintf("%s: %s", operation, HResultName(code)); }

// The cast treats the record as raw bytes, so pad_state_t has to keep the size and layout that
// clear_pad_state works on.
void clear_pad(CDIApplication::pad_state_t& pad) {
    orvik::input_info::clear_pad_state(reinterpret_cast<unsigned char(&)[orvik::input_info::pad_state_size]>(pad));
}

// Relies on the six left and right codes of Shift, Ctrl and Alt being consecutive.
bool is_sided_modifier(std::uint8_t key) { return key >= vk::lshift && key <= vk::rmenu; }

// The four XInput d-pad directions as one axis value each (right and up
// positive; both directions of an axis -1).
std::int32_t dpad_axis(std::uint16_t buttons, std::uint16_t plus, std::uint16_t minus) {
    return ((buttons & plus) ? 32767 : 0) + ((buttons & minus) ? -32768 : 0);
}

// Each side of zero has its own ratio, because the full values differ: with -1000 over -32768,
// -16384 becomes -500, and with 1000 over 32767, 32767 becomes exactly 1000. Swapping the two
// scales turns the axis round. The product is taken in 64 bits so that a wide range cannot
// overflow, and the division cuts towards zero.
std::int32_t scale_signed(std::int32_t v, std::int32_t negative_scale, std::int32_t negative_full,
                          std::int32_t positive_scale, std::int32_t positive_full) {
    if (v < 0) return static_cast<std::int32_t>(std::int64_t {v} * negative_scale / negative_full);
    if (v > 0) return static_cast<std::int32_t>(std::int64_t {v} * positive_scale / positive_full);
    return 0;
}

std::uint32_t dpad_hat(std::uint16_t buttons) {
    return input::pov_from_directions(buttons & input::xinput::dpad_up, buttons & input::xinput::dpad_right,
                                      buttons & input::xinput::dpad_down, buttons & input::xinput::dpad_left);
}

// Looks at the low byte alone; SetPadDevice keeps the subtype in the byte above, so 0x0215 is
// still a game pad.
const char* device_type_name(std::uint32_t type) {
    switch (type & 0xFF) {
        case 0x12: return "mouse";
        case 0x13: return "keyboard";
        case 0x14: return "joystick";
        case 0x15: return "game pad";
        case 0x16: return "steering type";
        case 0x17: return "for Flight Simulator";
        case 0x18: return "for 1st person";
        case 0x1A: return "screen pointer";
        case 0x1B: return "remote control device";
        case 0x1C: return "supplemental";
        default: return "unknown";
    }
}

// Writes nothing while the calling thread's log switch is 0.
void log_line(const char* text) {
    if (orvik::LOG::thread_log_switch() != 0) LogWriteCodePageLine(platform::codepage::utf8, text, true);
}

// Reads one XInput slot into the record. A failed read goes on with a zeroed state instead of
// returning, so buttons held when the controller went away read as released.
void read_xinput(CDIApplication& r, input_system_t& system, input_result_t& result) {
    input::xinput_state_t state;
    const std::uint32_t code = system.xinput_get_state(r.xinput.user_index, state);
    if (code == input::xinput::device_not_connected) {
        state = {};
        // An empty slot is an ordinary condition: this is a success code, so Poll returns it
        // without logging a failure at each step.
        result = hr::s_false;
    } else if (code != input::xinput::success) {
        state = {};
        result = hr::from_win32(code);
    }
    const input::xinput_gamepad_t& g = state.gamepad;
    r.xinput.gamepad = g;
    r.xinput.buttons = g.buttons | (g.left_trigger > trigger_threshold ? button_word_left_trigger : 0) |
                       (g.right_trigger > trigger_threshold ? button_word_right_trigger : 0);
    const std::int32_t dx = dpad_axis(g.buttons, input::xinput::dpad_right, input::xinput::dpad_left);
    const std::int32_t dy = dpad_axis(g.buttons, input::xinput::dpad_up, input::xinput::dpad_down);
    const bool dpad = g.buttons & (input::xinput::dpad_up | input::xinput::dpad_down | input::xinput::dpad_left |
                                   input::xinput::dpad_right);
    // With any d-pad direction held, both axes go through the merge, which drops a slight tilt.
    // With only up held and thumb_lx at 5000, below a third of 32767, stick_x becomes 0; with the
    // d-pad free it stays 5000.
    r.xinput.stick_x = dpad ? MergeAxis(g.thumb_lx, dx, -32768, 32767) : g.thumb_lx;
    r.xinput.stick_y = dpad ? MergeAxis(g.thumb_ly, dy, -32768, 32767) : g.thumb_ly;
    // Clears the whole pad record first, since TranslateXInput writes only its joystick part.
    clear_pad(r.pad);
    TranslateXInput(g, r.axis_min, r.axis_max, r.pad.joy);
}

// Compares the current state with the previous one, so it must run after Poll has settled keys,
// buttons and merged stick.
void step_timers(CDIApplication& r) {
    const double clock = r.clock, delay = r.repeat_delay, interval = r.repeat_interval;
    // The third argument is the state before; its negation tells a new press from a key that is
    // still held.
    auto step = [&](double& timer, bool now, bool before) { StepRepeatTimer(timer, now, !before, clock, delay, interval); };
    for (int k = 0; k < 256; ++k) step(r.key_timers[k], r.keys[k] & 0x80, r.previous_keys[k] & 0x80);
    for (int b = 0; b < 8; ++b)
        step(r.mouse_timers[b], r.mouse.buttons[b] & 0x80, r.previous_mouse.buttons[b] & 0x80);
    for (int b = 0; b < 128; ++b)
        step(r.pad_timers[b], r.pad.joy.buttons[b] & 0x80, r.previous_pad.joy.buttons[b] & 0x80);
    if (r.xinput_present)
        for (int bit = 0; bit < 32; ++bit)
            step(r.xinput.timers[bit], (r.xinput.buttons >> bit) & 1u, (r.xinput.previous_buttons >> bit) & 1u);
    // A direction is pressed anew only coming from inside the threshold.
    const std::int32_t t = r.stick_threshold;
    const std::int32_t x = r.pad.stick_x, y = r.pad.stick_y;
    // Both directions of an axis share this test. Moving from -800 to 800 between two polls is
    // therefore no new press to the right, and that timer stays at 0 until the stick has been
    // inside again.
    const bool x_was_inside = std::abs(r.previous_pad.stick_x) < t, y_was_inside = std::abs(r.previous_pad.stick_y) < t;
    // Reaching the threshold is enough: at 500, x = -500 counts as pressed and -499 as inside. The
    // timers run in the order negative x, positive x, negative y, positive y.
    StepRepeatTimer(r.stick_timers[0], x <= -t, x_was_inside, clock, delay, interval);
    StepRepeatTimer(r.stick_timers[1], x >= t, x_was_inside, clock, delay, interval);
    StepRepeatTimer(r.stick_timers[2], y <= -t, y_was_inside, clock, delay, interval);
    StepRepeatTimer(r.stick_timers[3], y >= t, y_was_inside, clock, delay, interval);
}

void forget_presses(input_object_t& o) {
    o.keys_pressed.fill(false);
    o.buttons_pressed.fill(false);
}

// The caller holds the lock. The observer goes before the system it feeds, and the platform
// pointer is cleared along with its owner. The record falls back to its defaults, so settings made
// earlier are gone and have to be made again after Initialize.
void release_locked(input_object_t& o) {
    forget_presses(o);
    if (o.observing) platform::window::set_event_observer({});
    o.observing = false;
    if (o.system) o.system->close_joystick();
    o.system.reset();
    o.platform = nullptr;
    o.frame_request = false;
    DIApplication = CDIApplication {};
}

// The window's events reach the devices before they become messages.
void observe_events(input_object_t& o) {
    // A substituted system has no platform devices to feed, so it gets no observer.
    if (o.observing || !o.platform) return;
    platform::window::set_event_observer([](const void* e) {
        DIApp::OnInputEvent(e);
        return false;
    });
    o.observing = true;
}

}  // namespace

std::unique_ptr<input_system_t> MakePlatformInputSystem() { return std::make_unique<platform_input_system_t>(); }

// A value counts as deflected beyond a third of its side's range: for -1000 to 1000, 333 does not
// and 334 does. Stick 600 with hat 1000 gives 800, the mean; stick 600 with hat 0 gives 600; stick
// 200 with hat 1000 gives 1000. When neither is deflected the hat's value wins, so stick 200 with
// hat 0 gives 0.
std::int32_t MergeAxis(std::int32_t stick, std::int32_t hat, std::int32_t min, std::int32_t max) {
    auto deflected = [&](std::int32_t v) { return v < 0 ? v < min / 3 : v > max / 3; };
    std::int64_t v = hat;
    if (deflected(stick) && deflected(hat)) v = (std::int64_t {stick} + hat) / 2;
    else if (deflected(stick)) v = stick;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, min, max));
}

// The size of the timer is the time of the next repeat, and its sign tells whether a press or
// repeat falls on this very step (negative) or not (positive). Zero means released. Pressed at
// clock 10.0 with a delay of 0.5, it becomes -10.5, then 10.5 on the next step; the first step at
// or past 10.5 makes it negative again.
void StepRepeatTimer(double& timer, bool down, bool pressed_anew, double clock, double first_delay, double interval) {
    if (!down) {
        timer = 0.0;
    } else if (pressed_anew) {
        timer = -(clock + first_delay);
    } else {
        timer = std::fabs(timer);
        // The next repeat counts from the present clock, not from the time that was due, so a long
        // step yields one repeat and not a burst. A timer at 0 is left alone: that key has had no
        // new press to start it.
        if (timer > 0.0 && timer <= clock) timer = -(clock + interval);
    }
}

// Gives an XInput pad the shape of a joystick state, so the rest of Poll treats both kinds alike.
// The range has to straddle zero, min negative and max positive.
void TranslateXInput(const input::xinput_gamepad_t& pad, std::int32_t min, std::int32_t max, input::joystate_t& out) {
    out = input::joystate_t {};
    out.x = scale_signed(pad.thumb_lx, min, -32768, max, 32767);
    out.rx = scale_signed(pad.thumb_rx, min, -32768, max, 32767);
    // Up is negative, as on joysticks.
    out.y = scale_signed(pad.thumb_ly, max, -32768, min, 32767);
    // The two limits trade places against the x axes: a stick pushed fully up, 32767, becomes min,
    // and one pulled fully down, -32768, becomes max.
    out.ry = scale_signed(pad.thumb_ry, max, -32768, min, 32767);
    // The triggers share one axis: left alone at 255 gives max, right alone gives min, and both
    // pressed equally cancel to 0.
    out.z = scale_signed(static_cast<std::int32_t>(pad.left_trigger) - pad.right_trigger, min, -255, max, 255);
    out.pov[0] = dpad_hat(pad.buttons);
    // The position here is the button number seen by the game, 0 to 9, so reordering would change
    // what each button does. SetPadDevice reports the same count of 10.
    constexpr std::uint16_t order[] = {input::xinput::a,           input::xinput::b,
                                       input::xinput::x,           input::xinput::y,
                                       input::xinput::left_shoulder, input::xinput::right_shoulder,
                                       input::xinput::back,        input::xinput::start,
                                       input::xinput::left_thumb,  input::xinput::right_thumb};
    for (std::size_t i = 0; i < std::size(order); ++i) out.buttons[i] = (pad.buttons & order[i]) ? input::key_down : 0;
}

// Takes hundredths of a degree clockwise from up, or a low word of 0xFFFF for a centred hat.
void HatDirection(std::uint32_t hat, std::int32_t min, std::int32_t max, std::int32_t& x, std::int32_t& y) {
    if ((hat & 0xFFFF) == 0xFFFF) {
        x = y = 0;
        return;
    }
    // Adding 270 degrees turns "up" into the angle whose sine is -1, as y grows downwards. With a
    // range of -1000 to 1000, hat 0 gives (0, -1000), 4500 gives (707, -707) and 9000 gives (1000,
    // 0).
    const double a = 2.0 * std::numbers::pi * (hat / 100.0 + 270.0) / 360.0;
    auto scale = [&](double v) {
        // The negative side is scaled by min, which carries the sign itself. Cutting towards zero
        // removes the tiny remainders that cosine and sine leave at right angles.
        return static_cast<std::int32_t>(std::trunc(v >= 0.0 ? v * max : std::fabs(v) * min));
    };
    x = scale(std::cos(a));
    y = scale(std::sin(a));
}

// Seconds before a held key starts repeating: setting 0 gives 0.25 and setting 3 gives 1.0.
double FirstRepeatDelay(const input::system_settings_t& s) { return (s.keyboard_delay + 1) * 0.25; }

// The speed setting 0 to 31 maps to 2.5 to 30 repeats a second, and the 1.2 makes each gap a fifth
// longer: speed 31 gives 0.04 seconds, speed 0 gives 0.48.
double RepeatInterval(const input::system_settings_t& s) { return 1.2 / (s.keyboard_speed * 27.5 / 31.0 + 2.5); }

namespace DIApp {

bool Exists() {
    std::lock_guard guard(object().lock);
    return object().system != nullptr;
}

// Asks for the live state of the key, not the polled record. Without a system the answer is true,
// so callers that need to tell the difference ask Exists first.
bool SystemKeyDown(std::uint8_t vk) {
    input_object_t& o = object();
    std::lock_guard guard(o.lock);
    return !o.system || o.system->key_down(vk);
}

// Tears down whatever was there, even when called twice, and takes ownership of the given system;
// null selects the platform's. Mouse, keyboard and pad stay unset until their own functions are
// called.
input_result_t Initialize(std::unique_ptr<input_system_t> system) {
    input_object_t& o = object();
    std::lock_guard guard(o.lock);
    release_locked(o);
    o.system = system ? std::move(system) : MakePlatformInputSystem();
    // Null when the caller supplied some other kind of system.
    o.platform = dynamic_cast<platform_input_system_t*>(o.system.get());
    CDIApplication& r = DIApplication;
    r.created = true;
    r.poll_counter = 1;
    r.stick_threshold = 500;
    // Poll compares this with the active window, so the main window should exist by now; with a
    // null handle the focus test is skipped.
    r.window = MainWindowHandle;
    return hr::s_ok;
}

// Needs Initialize to have run, and fails otherwise. The system settings are read once here, so a
// later change of the button swap is not seen until the next call.
input_result_t SetMouseDevice() {
    input_object_t& o = object();
    std::lock_guard guard(o.lock);
    if (!o.system) return hr::e_fail;
    CDIApplication& r = DIApplication;
    observe_events(o);
    r.mouse_buffer.raw = true;
    const input::system_settings_t s = o.system->settings();
    r.swap_buttons = s.swap_buttons ? 1 : 0;
    r.wheel_unit = s.wheel_present ? input::wheel_delta : 0;
    r.wheel_threshold = r.wheel_unit / 2;
    // With a wheel unit of 120 the threshold is 60 and the offset 59; without a wheel all three
    // are 0, and the test keeps the offset from going to -1.
    r.wheel_offset = r.wheel_threshold > 0 ? r.wheel_threshold - 1 : 0;
    return hr::s_ok;
}

// Takes the repeat delay and interval from the system's keyboard settings; step_timers uses them
// for mouse and pad buttons as well.
input_result_t SetKeyboardDevice() {
    input_object_t& o = object();
    std::lock_guard guard(o.lock);
    if (!o.system) return hr::e_fail;
    CDIApplication& r = DIApplication;
    observe_events(o);
    r.keyboard_raw = true;
    const input::system_settings_t s = o.system->settings();
    r.repeat_delay = FirstRepeatDelay(s);
    r.repeat_interval = RepeatInterval(s);
    return hr::s_ok;
}

// Expects a pad chosen by SetPadDevice and fails without one.
input_result_t SetPadRange() {
    input_object_t& o = object();
    std::lock_guard guard(o.lock);
    CDIApplication& r = DIApplication;
    if (!o.system) return hr::e_fail;
    // XInput has no range to set on the device; storing it is enough, since TranslateXInput scales
    // to it at each poll.
    if (r.xinput_present) {
        r.axis_min = range_min;
        r.axis_max = range_max;
        return hr::s_ok;
    }
    if (!r.pad_device) return hr::e_fail;
    const input_result_t result = o.system->set_joystick_range(range_min, range_max);
    if (hr::failed(result)) {
        input_devices_log_failure("DIApplication::SetPadRange", result);
        // Puts the former range back, so the device and the limits in the record still agree after
        // a failure.
        o.system->set_joystick_range(r.axis_min, r.axis_max);
        return result;
    }
    r.axis_min = range_min;
    r.axis_max = range_max;
    return hr::s_ok;
}

input_result_t SetAcquire(std::uint32_t, bool) {
    // Joysticks read through SDL need no acquisition: nobody else can take them.
    return Exists() ? hr::s_ok : hr::e_fail;
}

// A GUID selects that joystick. Without one, a valid user index selects that XInput slot even when
// it is empty, and a larger index searches for the first connected slot, then leaves the choice of
// joystick to open_joystick.
input_result_t SetPadDevice(const input::guid_t* guid, std::uint32_t user_index) {
    input_object_t& o = object();
    std::lock_guard guard(o.lock);
    if (!o.system) return hr::e_fail;
    CDIApplication& r = DIApplication;
    // The former pad is forgotten before the new one is tried, so no failure below can leave stale
    // capabilities or a closed joystick marked as present.
    r.pad_caps = {};
    r.pad_button_count = 0;
    o.system->close_joystick();
    r.pad_device = false;
    r.xinput_present = false;

    bool use_xinput = false;
    if (!guid) {
        if (user_index < static_cast<std::uint32_t>(input::xinput::max_users)) {
            use_xinput = true;
        } else {
            for (int user = 0; user < input::xinput::max_users && !use_xinput; ++user) {
                if (o.system->xinput_get_capabilities(user) == input::xinput::success) {
                    use_xinput = true;
                    user_index = static_cast<std::uint32_t>(user);
                }
            }
        }
    }

    input_result_t result = hr::s_ok;
    if (use_xinput) {
        r.xinput = {};
        r.xinput.user_index = static_cast<std::int32_t>(user_index);
        r.xinput_present = true;
        const std::uint32_t code = o.system->xinput_get_capabilities(static_cast<int>(user_index));
        // An empty slot gets the same capabilities with flags 0. Poll keeps asking that slot, so a
        // controller connected later is read without another call here.
        if (code == input::xinput::success || code == input::xinput::device_not_connected) {
            r.pad_caps.size = 48;
            r.pad_caps.flags = code == input::xinput::success ? 1 : 0;
            r.pad_caps.device_type = DIApp::xinput_device_type;
            // These counts match what TranslateXInput fills in: x, y, rx, ry and z, ten buttons
            // and one hat.
            r.pad_caps.axes = 5;
            r.pad_caps.buttons = 10;
            r.pad_caps.povs = 1;
            r.pad_button_count = 10;
        }
    } else {
        result = o.system->open_joystick(guid);
        // Leaves without a pad and without a log line; ChooseStoredPad takes this answer as its
        // cue to fall back on XInput user 0.
        if (result == hr::s_false) return result;
        if (!hr::failed(result)) {
            const input::joystick_info_t info = o.system->joystick_info();
            r.pad_caps.size = 48;
            r.pad_caps.flags = 1;
            // The type goes in the low byte and the subtype in the next: 0x15 with subtype 0x02 is
            // stored as 0x0215, which LogPadDevice takes apart again.
            r.pad_caps.device_type = info.device_type | static_cast<std::uint32_t>(info.device_subtype) << 8;
            r.pad_caps.axes = static_cast<std::uint32_t>(info.axes);
            r.pad_caps.buttons = static_cast<std::uint32_t>(info.buttons);
            r.pad_caps.povs = static_cast<std::uint32_t>(info.hats);
            r.pad_caps.firmware_revision = static_cast<std::uint32_t>(info.firmware_revision);
            r.pad_caps.hardware_revision = static_cast<std::uint32_t>(info.hardware_revision);
            r.pad_button_count = r.pad_caps.buttons;
            r.pad_device = true;
        }
    }
    if (!hr::failed(result)) {
        SetAcquire(acquire_pad, true);
        result = SetPadRange();
    }
    if (hr::failed(result)) input_devices_log_failure("DIApplication::SetPadDevice", result);
    return result;
}

// Records one key change in the buffer, which Poll reads later. Codes 0 and 0xFF, mouse buttons
// and most pad keys are ignored.
void SetKeyState(std::uint8_t key, bool down) {
    input_object_t& o = object();
    std::lock_guard guard(o.lock);
    if (!o.system || key == 0 || key == 0xFF) return;
    if (std::find(std::begin(mouse_keys), std::end(mouse_keys), key) != std::end(mouse_keys)) return;
    // The keypad Enter keeps its own code among the pad keys.
    if (key > gamepad_key_first && key <= gamepad_key_last) return;
    CDIApplication& r = DIApplication;
    const std::uint8_t state = down ? input::key_down : 0;
    // Only a real change counts, so the repeated down events of a held key are not taken for new
    // presses.
    if (r.key_buffer[key] != state) {
        r.key_buffer[key] = state;
        r.changed = 1;
        if (down) o.keys_pressed[key] = true;
    }
    // A generic Shift, Ctrl or Alt that a resynchronisation set goes up
    // with the last of its sides.
    if (!down && is_sided_modifier(key)) {
        const std::uint8_t generic = input::generic_modifier(key);
        // The left and right codes of a modifier differ in the lowest bit alone, so this flips one
        // into the other: 0xA0, left Shift, gives 0xA1, right Shift.
        const std::uint8_t other = key ^ 1;
        // Update can set the generic code, while OnInputEvent passes on only the sides; without
        // this step the generic key would stay down. While the other side is held it remains set.
        if (r.key_buffer[generic] && !r.key_buffer[other]) {
            r.key_buffer[generic] = 0;
            r.changed = 1;
        }
    }
}

// Takes the physical button number, 0 to 7, before any swap; other numbers are ignored.
void SetMouseButton(int button, bool down) {
    input_object_t& o = object();
    std::lock_guard guard(o.lock);
    if (!o.system || button < 0 || button >= 8) return;
    CDIApplication& r = DIApplication;
    const std::uint8_t state = down ? input::key_down : 0;
    if (r.mouse_buffer.buttons[button] != state) {
        r.mouse_buffer.buttons[button] = state;
        r.changed = 1;
        if (down) o.buttons_pressed[static_cast<std::size_t>(button)] = true;
    }
}

// Motion adds up over the events of a step; Poll hands over the sum and starts again from 0.
void AddMouseMotion(std::int32_t dx, std::int32_t dy) {
    input_object_t& o = object();
    std::lock_guard guard(o.lock);
    if (!o.system) return;
    DIApplication.mouse_buffer.dx += dx;
    DIApplication.mouse_buffer.dy += dy;
}

void AddWheel(std::int32_t delta) {
    input_object_t& o = object();
    std::lock_guard guard(o.lock);
    if (!o.system) return;
    DIApplication.mouse_buffer.wheel += delta;
}

// Lets the devices digest the event, then passes on just the differences it made. It answers false
// for an event the devices did not take, and when the platform's own system is not in use.
bool OnInputEvent(const void* sdl_event) {
    input_object_t& o = object();
    std::lock_guard guard(o.lock);
    if (!o.platform || !sdl_event) return false;
    input::devices_t& devices = o.platform->devices;
    // Keys and buttons are copied because handle_event changes the originals; holding references
    // would make before and after the same.
    const std::array<std::uint8_t, 256> keys = devices.keys();
    const std::array<std::uint8_t, input::mouse_buttons> buttons = devices.mouse().buttons;
    if (!devices.handle_event(sdl_event)) return false;

    // The devices set a side and its generic key together; the buffer
    // records the side, as the raw records name it.
    const std::array<std::uint8_t, 256>& now = devices.keys();
    for (int k = 1; k < 256; ++k) {
        const auto key = static_cast<std::uint8_t>(k);
        if (keys[k] == now[k] || key == vk::shift || key == vk::control || key == vk::menu) continue;
        SetKeyState(key, now[k] & 0x80);
    }
    // SDL reports buttons after the system's swap; the buffer keeps the
    // physical order, which a poll swaps back.
    CDIApplication& r = DIApplication;
    const input::mouse_t& mouse = devices.mouse();
    for (int b = 0; b < input::mouse_buttons; ++b) {
        if (mouse.buttons[b] == buttons[b]) continue;
        // With swapped buttons, reported button 0 is recorded as 1 and 1 as 0; the other buttons
        // keep their numbers.
        const int physical = r.swap_buttons && b < 2 ? 1 - b : b;
        SetMouseButton(physical, mouse.buttons[b] & 0x80);
    }
    const input::mouse_t motion = devices.take_motion();
    AddMouseMotion(motion.dx, motion.dy);
    AddWheel(motion.wheel);
    r.mouse_buffer.last_x = static_cast<std::int16_t>(mouse.x);
    r.mouse_buffer.last_y = static_cast<std::int16_t>(mouse.y);
    o.frame_request = true;
    return true;
}

bool TakeFrameRequest() {
    input_object_t& o = object();
    std::lock_guard guard(o.lock);
    const bool requested = o.frame_request;
    o.frame_request = false;
    return requested;
}

// Brings the buffers back in line with the keys held now, for use when events may have been
// missed. With clear set, everything counts as released, even keys still held. Motion gathered so
// far is dropped either way.
void Update(bool clear) {
    input_object_t& o = object();
    std::lock_guard guard(o.lock);
    if (!o.system) return;
    CDIApplication& r = DIApplication;
    r.mouse_buffer.dx = r.mouse_buffer.dy = r.mouse_buffer.wheel = 0;
    std::uint8_t keys[256] {};
    std::uint8_t buttons[8] {};
    if (!clear) {
        for (int b = 0; b < 5; ++b) buttons[b] = o.system->key_down(mouse_keys[b]) ? input::key_down : 0;
        // Starts at 1 because code 0 is no key. Unlike the event path this also stores the generic
        // modifiers and the mouse buttons' key codes.
        for (int k = 1; k < 256; ++k) keys[k] = o.system->key_down(static_cast<std::uint8_t>(k)) ? input::key_down : 0;
    }
    if (std::memcmp(keys, r.key_buffer, sizeof keys) != 0 || std::memcmp(buttons, r.mouse_buffer.buttons, sizeof buttons) != 0)
        r.changed = 1;
    std::memcpy(r.key_buffer, keys, sizeof keys);
    std::memcpy(r.mouse_buffer.buttons, buttons, sizeof buttons);
    // What is held now is all there is: a press the record has not read
    // (the key that closed a dialog) is not played into the game.
    forget_presses(o);
    Poll();
}

// Advances the record by one step, and should run once per step: each call consumes gathered
// motion and taps and moves the timers on. The result describes the pad; keyboard and mouse are
// updated even when the pad read fails.
input_result_t Poll() {
    input_object_t& o = object();
    std::lock_guard guard(o.lock);
    CDIApplication& r = DIApplication;
    // Comes before the check for a system and before any state is overwritten, since step_timers
    // needs the previous state to compare with.
    r.BeginStep();
    if (!o.system) return hr::e_fail;
    input_result_t result = hr::s_ok;

    if (r.window && GetActiveWindow() != r.window) {
        // Inactive: everything reads as released.
        std::memset(r.keys, 0, sizeof r.keys);
        // The buffers are emptied along with the visible state; otherwise a key released while
        // another window was active would read as held on return.
        r.mouse = {};
        clear_pad(r.pad);
        std::memset(r.key_buffer, 0, sizeof r.key_buffer);
        r.mouse_buffer.dx = r.mouse_buffer.dy = r.mouse_buffer.wheel = 0;
        std::memset(r.mouse_buffer.buttons, 0, sizeof r.mouse_buffer.buttons);
        r.xinput.gamepad = {};
        r.xinput.buttons = 0;
        r.xinput.stick_x = r.xinput.stick_y = 0;
        forget_presses(o);
    } else {
        std::memcpy(r.keys, r.key_buffer, sizeof r.keys);
        r.mouse.dx = r.mouse_buffer.dx;
        r.mouse.dy = r.mouse_buffer.dy;
        r.mouse.wheel = r.mouse_buffer.wheel;
        std::memcpy(r.mouse.buttons, r.mouse_buffer.buttons, sizeof r.mouse.buttons);
        // A tap shorter than a step reads down at this poll and up at the
        // next; a key held since the last poll is no new press.
        for (std::size_t k = 0; k < o.keys_pressed.size(); ++k)
            if (o.keys_pressed[k]) r.keys[k] |= input::key_down;
        for (std::size_t b = 0; b < o.buttons_pressed.size(); ++b)
            if (o.buttons_pressed[b]) r.mouse.buttons[b] |= input::key_down;
        // The presses have now been added to this step's state; keeping them would make one tap
        // read down at the next poll too.
        forget_presses(o);
        r.mouse_buffer.dx = r.mouse_buffer.dy = r.mouse_buffer.wheel = 0;
        // Follows the merging of short presses, which are kept in physical order like the buffer;
        // swapping earlier would put a quick click on the wrong button.
        if (r.swap_buttons) std::swap(r.mouse.buttons[0], r.mouse.buttons[1]);

        if (r.xinput_present) {
            read_xinput(r, *o.system, result);
        } else if (r.pad_device) {
            input::joystate_t state;
            const input_result_t code = o.system->joystick_state(state);
            if (hr::failed(code)) {
                // Without this the last state read would stay in force and a held direction would
                // go on repeating after the joystick was lost.
                clear_pad(r.pad);
                result = code;
            } else {
                r.pad.joy = state;
            }
        }
    }

    // The hat's direction and the stick merged with it.
    if (r.pad_caps.povs == 0 || (r.pad.joy.pov[0] & 0xFFFF) == 0xFFFF) {
        // A hat value of 0 means up, so a pad without a hat has to be recognised by its count and
        // not by its value. The stick is then taken unchanged, small tilts included.
        r.pad.hat_x = r.pad.hat_y = 0;
        r.pad.stick_x = r.pad.joy.x;
        r.pad.stick_y = r.pad.joy.y;
    } else {
        HatDirection(r.pad.joy.pov[0], r.axis_min, r.axis_max, r.pad.hat_x, r.pad.hat_y);
        r.pad.stick_x = MergeAxis(r.pad.joy.x, r.pad.hat_x, r.axis_min, r.axis_max);
        r.pad.stick_y = MergeAxis(r.pad.joy.y, r.pad.hat_y, r.axis_min, r.axis_max);
    }

    // Runs for an inactive window as well, so that the released keys set their timers back to 0.
    step_timers(r);
    // Access denied and an unplugged pad can last for many polls; they are returned to the caller
    // but kept out of the log.
    if (hr::failed(result) && result != e_access_denied && result != input::dierr_unplugged)
        input_devices_log_failure("DIApplication::Poll", result);
    return result;
}

void Release() {
    input_object_t& o = object();
    std::lock_guard guard(o.lock);
    release_locked(o);
}

// Reports what SetPadDevice stored, so it belongs after the pad was chosen.
void LogPadDevice() {
    input_object_t& o = object();
    std::lock_guard guard(o.lock);
    const CDIApplication& r = DIApplication;
    if (!o.system || (!r.xinput_present && !r.pad_device)) {
        log_line("Game Controller: No devices.");
        return;
    }
    if (r.xinput_present) {
        log_line("Game Controller: XInput");
        DebugPrintf("  User index: %d", r.xinput.user_index);
    } else {
        const input::joystick_info_t info = o.system->joystick_info();
        log_line("Game Controller: DirectInput");
        // SDL names the product only; it stands for the instance too.
        DebugPrintf("  Device name: %s(%s)", info.name.c_str(), info.name.c_str());
        DebugPrintf("  Firmware Revision: %d", static_cast<int>(r.pad_caps.firmware_revision));
        DebugPrintf("  Hardware Revision: %d", static_cast<int>(r.pad_caps.hardware_revision));
        DebugPrintf("  Driver Version: %d", static_cast<int>(r.pad_caps.ff_driver_version));
    }
    DebugPrintf("  Device Type: %s (0x%02x, sub:0x%02x)", device_type_name(r.pad_caps.device_type),
                static_cast<unsigned>(r.pad_caps.device_type & 0xFF), static_cast<unsigned>((r.pad_caps.device_type >> 8) & 0xFF));
    DebugPrintf("  Axes: %d", static_cast<int>(r.pad_caps.axes));
    DebugPrintf("  Buttons: %d", static_cast<int>(r.pad_caps.buttons));
    DebugPrintf("  POVs: %d", static_cast<int>(r.pad_caps.povs));
}

// Selects the pad from the stored settings; when pads are disabled there, the present choice is
// left untouched.
void ChooseStoredPad() {
    const pad_settings_t settings = ReadPadSettings();
    if (!settings.enabled) return;
    // Larger than any XInput slot number, which makes SetPadDevice search instead of taking a
    // fixed slot.
    constexpr std::uint32_t automatic = 0xFFFFFFFFu;
    if (settings.mode == 0) {
        const input_result_t result = SetPadDevice(nullptr, automatic);
        // With nothing found, XInput slot 0 is selected although it is empty, so that a controller
        // connected later works.
        if (hr::failed(result) || result == hr::s_false) SetPadDevice(nullptr, 0);
        return;
    }
    const pad_identity_t identity = ReadPadIdentity(settings.mode);
    // Kind 2 names an XInput slot and kind 3 a joystick by its GUID; anything else is treated as
    // automatic.
    if (identity.kind == 2) SetPadDevice(nullptr, static_cast<std::uint32_t>(identity.index));
    else if (identity.kind == 3) SetPadDevice(&identity.identity, automatic);
    else SetPadDevice(nullptr, automatic);
}

}  // namespace DIApp

// Builds the key word of a mouse message from the live state, not from the last poll: left button
// with Ctrl gives 0x0009. Without a system it is 0.
std::uint32_t GetMouseButtonState() {
    input_object_t& o = object();
    std::lock_guard guard(o.lock);
    if (!o.system) return 0;
    constexpr std::pair<std::uint8_t, std::uint32_t> bits[] = {
        {vk::lbutton, platform::window::mk::lbutton}, {vk::rbutton, platform::window::mk::rbutton},
        {vk::shift, platform::window::mk::shift},     {vk::control, platform::window::mk::control},
        {vk::mbutton, platform::window::mk::mbutton}, {vk::xbutton1, platform::window::mk::xbutton1},
        {vk::xbutton2, platform::window::mk::xbutton2}};
    std::uint32_t word = 0;
    for (const auto& [key, bit] : bits)
        if (o.system->key_down(key)) word |= bit;
    return word;
}

namespace {

// The input devices as the shell and the engine core reach them.
class input_devices_service_t final : public input_service_t {
public:
    // The record passed in is ignored; the functions work on the global DIApplication.
    void poll(CDIApplication&, std::uint32_t) override { DIApp::Poll(); }
    void update(CDIApplication&, bool clear) override {
        // Update does nothing without a system, whereas Poll still begins a new step in the
        // record, so it is called in that case.
        if (DIApp::Exists()) DIApp::Update(clear);
        else DIApp::Poll();
    }
    // Initialize resets the record, so it runs before the three set-ups. A missing pad does not
    // make the status fail; only mouse and keyboard are reported.
    input_status_t initialize() override {
        input_status_t status;
        if (hr::failed(DIApp::Initialize())) return status;
        DIApp::SetMouseDevice();
        DIApp::SetKeyboardDevice();
        DIApp::ChooseStoredPad();
        const CDIApplication& r = DIApplication;
        status.mouse = status.keyboard = true;
        status.mouse_raw = r.mouse_buffer.raw;
        status.swapped = r.swap_buttons != 0;
        status.keyboard_raw = r.keyboard_raw;
        return status;
    }
    void log_pad() override { DIApp::LogPadDevice(); }
    void release() override { DIApp::Release(); }
    void set_acquire(std::uint32_t devices, bool acquire) override { DIApp::SetAcquire(devices, acquire); }
    bool exists() override { return DIApp::Exists(); }
    bool take_frame_request() override { return DIApp::TakeFrameRequest(); }
};

}  // namespace

// Only registers the service; no device is touched until its initialize is called.
void InstallInputServices() { InputService.install(std::make_shared<input_devices_service_t>()); }

}  // namespace shell
