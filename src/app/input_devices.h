// The input devices: the mouse and keyboard from the window's input events,
// one game pad read the XInput way (SDL's game controllers) or the
// DirectInput way (SDL's joysticks), turned once per step into the input
// record (DIApplication) that the engine core, the menus and the screens
// read, with an auto-repeat timer for every key, button and stick
// direction.
//
// Input events write the record's buffers as they arrive; a poll makes the
// step's state from them. While the main window is not the active window a
// poll reads everything as released.
//
// Threads: main thread; the input lock guards the record in every
// operation.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "app/display_modes.h"
#include "app/neighbour_services.h"
#include "olib/shell_services.h"
#include "platform/error.h"
#include "platform/input.h"

namespace shell {

using input_result_t = platform::hr::result_t;

// What the devices are read through: the platform's devices, or a test's.
class input_system_t {
public:
    virtual ~input_system_t() = default;
    // The system's state of a key or mouse-button code now.
    virtual bool key_down(std::uint8_t vk) = 0;
    virtual platform::input::system_settings_t settings() = 0;
    // Whether pads can be read at all.
    virtual bool pads_available() = 0;
    virtual std::uint32_t xinput_get_state(int user, platform::input::xinput_state_t& out) = 0;
    // platform::input::xinput::success, device_not_connected, or another error.
    virtual std::uint32_t xinput_get_capabilities(int user) = 0;
    virtual std::int32_t open_joystick(const platform::input::guid_t* guid) = 0;
    virtual void close_joystick() = 0;
    virtual platform::input::joystick_info_t joystick_info() = 0;
    virtual std::int32_t set_joystick_range(std::int32_t min, std::int32_t max) = 0;
    virtual std::int32_t joystick_state(platform::input::joystate_t& out) = 0;
};

// The platform's devices, fed by the window's SDL events.
std::unique_ptr<input_system_t> MakePlatformInputSystem();

// The merge rule over a range: per axis both deflected (past a third of the
// range) gives their mean, only the stick its value, else the hat's; then
// clamped to the range.
std::int32_t MergeAxis(std::int32_t stick, std::int32_t hat, std::int32_t min, std::int32_t max);

// One auto-repeat timer step: pressed now, whether this is the press (for
// keys: up at the previous step), the clock and the timings.
void StepRepeatTimer(double& timer, bool down, bool pressed_anew, double clock, double first_delay, double interval);

// The XInput game pad as a joystick record over the range: sticks scaled
// (y turned so that up is negative), the triggers' difference on z, the
// d-pad as hat 0, buttons A B X Y, shoulders, back, start, thumbs.
void TranslateXInput(const platform::input::xinput_gamepad_t& pad, std::int32_t min, std::int32_t max,
                     platform::input::joystate_t& out);
// The hat's direction over the range (cos and sin of the angle from
// 270 degrees), truncated; (0, 0) for a centred hat.
void HatDirection(std::uint32_t hat, std::int32_t min, std::int32_t max, std::int32_t& x, std::int32_t& y);

// The key-repeat delay and interval of the system's keyboard settings.
double FirstRepeatDelay(const platform::input::system_settings_t& s);
double RepeatInterval(const platform::input::system_settings_t& s);

namespace DIApp {

inline constexpr input_result_t e_access_denied = static_cast<input_result_t>(0x80070005u);
inline constexpr input_result_t dierr_input_lost = static_cast<input_result_t>(0x8007001Eu);
inline constexpr std::uint32_t acquire_pad = 4;
// The caps' device type of an XInput pad: a game pad, subtype 2.
inline constexpr std::uint32_t xinput_device_type = 0x215;

// Releases an object that exists and makes a new record over the system
// (the platform's devices when none is given).
input_result_t Initialize(std::unique_ptr<input_system_t> system = nullptr);
// The mouse and the keyboard from the window's input events, with the
// system's button swap, wheel and keyboard repeat settings.
input_result_t SetMouseDevice();
input_result_t SetKeyboardDevice();
// A pad: XInput user 0..3, or with any other index the first XInput pad
// there is, else the lowest joystick; a GUID chooses that joystick. S_FALSE
// when no pad was found.
input_result_t SetPadDevice(const platform::input::guid_t* guid, std::uint32_t user_index);
input_result_t SetPadRange();
input_result_t SetAcquire(std::uint32_t devices, bool acquire);
void Update(bool clear);
input_result_t Poll();
void Release();
void LogPadDevice();
// Whether the object exists.
bool Exists();
// The system's state of a key or mouse-button code now, apart from the
// record; without the object it cannot tell and answers down, so nobody
// acts on a release it never saw.
bool SystemKeyDown(std::uint8_t vk);

// What the input events write (the raw input records): a key's state by
// virtual key, a mouse button (physical order), motion and wheel.
void SetKeyState(std::uint8_t vk, bool down);
void SetMouseButton(int button, bool down);
void AddMouseMotion(std::int32_t dx, std::int32_t dy);
void AddWheel(std::int32_t delta);
// One SDL event (an SDL_Event*) through the platform's devices into the
// buffers; true when it was input.
bool OnInputEvent(const void* sdl_event);
// An input event asked for a frame since the last call.
bool TakeFrameRequest();

// The pad choice of the settings: off with PadEnable 0; a stored XInput
// user or joystick with PadState set; else automatic, falling back to
// XInput user 0 when nothing was found.
void ChooseStoredPad();

}  // namespace DIApp

// The mouse-message modifier word of the keys held now: 1 left button,
// 2 right, 4 Shift, 8 Ctrl, 16 middle, 32 X1, 64 X2; 0 without devices.
std::uint32_t GetMouseButtonState();

// The start-up's and the window procedure's hooks.
void InstallInputServices();

}  // namespace shell
