// Mouse, keyboard and pads over SDL2, in the game's terms: a 256-entry key
// table indexed by virtual-key codes, mouse motion and a wheel counted in
// 120 per notch, one pad read as an XInput game pad (through SDL's game
// controller) or as a DirectInput joystick (through SDL's joystick API).
//
// The state is fed from SDL events: the window's event pump hands every
// event to devices_t::handle_event. While the window is inactive every key,
// button and pad reads as released. A pad button pressed since the last
// read of its pad reads down at the next read, once, even when it was let
// go meanwhile.
//
// Threads: main thread only, like SDL's event and joystick calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::input {

// Virtual-key codes, with the values the game compares.
namespace vk {
inline constexpr std::uint8_t lbutton = 0x01, rbutton = 0x02, cancel = 0x03, mbutton = 0x04, xbutton1 = 0x05,
                              xbutton2 = 0x06;
inline constexpr std::uint8_t back = 0x08, tab = 0x09, clear = 0x0C, return_ = 0x0D;
inline constexpr std::uint8_t shift = 0x10, control = 0x11, menu = 0x12, pause = 0x13, capital = 0x14;
inline constexpr std::uint8_t kana = 0x15, junja = 0x17, final = 0x18, kanji = 0x19;
inline constexpr std::uint8_t escape = 0x1B, convert = 0x1C, nonconvert = 0x1D;
inline constexpr std::uint8_t space = 0x20, prior = 0x21, next = 0x22, end = 0x23, home = 0x24;
inline constexpr std::uint8_t left = 0x25, up = 0x26, right = 0x27, down = 0x28;
inline constexpr std::uint8_t select = 0x29, execute = 0x2B, snapshot = 0x2C, insert = 0x2D, delete_ = 0x2E,
                              help = 0x2F;
// '0'..'9' are 0x30..0x39, 'A'..'Z' are 0x41..0x5A.
inline constexpr std::uint8_t lwin = 0x5B, rwin = 0x5C, apps = 0x5D, sleep = 0x5F;
inline constexpr std::uint8_t numpad0 = 0x60;  // numpad0..numpad9 are 0x60..0x69
inline constexpr std::uint8_t multiply = 0x6A, add = 0x6B, separator = 0x6C, subtract = 0x6D, decimal = 0x6E,
                              divide = 0x6F;
inline constexpr std::uint8_t f1 = 0x70;  // f1..f24 are 0x70..0x87
inline constexpr std::uint8_t numlock = 0x90, scroll = 0x91;
inline constexpr std::uint8_t lshift = 0xA0, rshift = 0xA1, lcontrol = 0xA2, rcontrol = 0xA3, lmenu = 0xA4,
                              rmenu = 0xA5;
inline constexpr std::uint8_t browser_back = 0xA6, browser_forward = 0xA7, browser_refresh = 0xA8,
                              browser_stop = 0xA9, browser_search = 0xAA, browser_favorites = 0xAB,
                              browser_home = 0xAC;
inline constexpr std::uint8_t volume_mute = 0xAD, volume_down = 0xAE, volume_up = 0xAF;
inline constexpr std::uint8_t media_next_track = 0xB0, media_prev_track = 0xB1, media_stop = 0xB2,
                              media_play_pause = 0xB3, launch_mail = 0xB4, launch_media_select = 0xB5;
inline constexpr std::uint8_t oem_1 = 0xBA, oem_plus = 0xBB, oem_comma = 0xBC, oem_minus = 0xBD,
                              oem_period = 0xBE, oem_2 = 0xBF, oem_3 = 0xC0;
// The keypad Enter is kept apart from the main Enter under this code.
inline constexpr std::uint8_t numpad_enter = 0xC3;
inline constexpr std::uint8_t oem_4 = 0xDB, oem_5 = 0xDC, oem_6 = 0xDD, oem_7 = 0xDE, oem_102 = 0xE2;
}  // namespace vk

inline constexpr std::uint8_t key_down = 0x80;

// The virtual key of an SDL scancode (positional, US layout), 0 for none.
// The sides of Shift, Ctrl and Alt stay apart; the keypad Enter gives
// vk::numpad_enter.
std::uint8_t vk_from_scancode(int scancode);
// The generic key of a sided modifier (vk::lshift → vk::shift …), else 0.
std::uint8_t generic_modifier(std::uint8_t vk);

// Wheel units: 120 per notch.
inline constexpr int wheel_delta = 120;
int wheel_units(float notches);

// The system's mouse and keyboard settings, in the game's terms. SDL
// reports buttons after the system's own swap, so no swap is left to do.
struct system_settings_t {
    bool swap_buttons = false;
    bool wheel_present = true;
    int keyboard_delay = 1;   // 0..3: (n + 1) × 250 ms before the first repeat
    int keyboard_speed = 31;  // 0..31: about 2.5 to 30 repeats a second
    // The drag rectangle: a press whose pointer stays within this many
    // pixels of where it went down, each way, is still a click.
    int drag_width = 4;
    int drag_height = 4;
};
system_settings_t system_settings();

// Whether a point lies within the drag rectangle around the press point:
// neither distance above the drag width and height.
bool within_drag_rectangle(const system_settings_t& s, float press_x, float press_y, float x, float y);

// The system's pointer in screen (desktop) pixels, read from the system
// now. SDL's offscreen driver knows no desktop: there it is the pointer
// last seen in a window's motion events, over that window's position.
struct screen_point_t {
    std::int32_t x = 0, y = 0;
    friend bool operator==(const screen_point_t&, const screen_point_t&) = default;
};
screen_point_t screen_pointer();

// Mouse buttons in physical order: left, right, middle, X1, X2 (three more
// never set).
inline constexpr int mouse_buttons = 8;
struct mouse_t {
    std::int32_t dx = 0, dy = 0;  // motion since the last take_motion
    std::int32_t wheel = 0;       // wheel units since the last take_motion
    std::array<std::uint8_t, mouse_buttons> buttons {};
    std::int32_t x = 0, y = 0;    // cursor position in the window
};

// ---------------------------------------------------------------- pads

// XInput's game pad record and button bits.
namespace xinput {
inline constexpr std::uint16_t dpad_up = 0x0001, dpad_down = 0x0002, dpad_left = 0x0004, dpad_right = 0x0008;
inline constexpr std::uint16_t start = 0x0010, back = 0x0020, left_thumb = 0x0040, right_thumb = 0x0080;
inline constexpr std::uint16_t left_shoulder = 0x0100, right_shoulder = 0x0200;
inline constexpr std::uint16_t a = 0x1000, b = 0x2000, x = 0x4000, y = 0x8000;
inline constexpr int max_users = 4;
// Results of the state and capability queries.
inline constexpr std::uint32_t success = 0;
inline constexpr std::uint32_t device_not_connected = 1167;
}  // namespace xinput

struct xinput_gamepad_t {
    std::uint16_t buttons = 0;
    std::uint8_t left_trigger = 0;   // 0..255
    std::uint8_t right_trigger = 0;
    std::int16_t thumb_lx = 0, thumb_ly = 0;  // -32768..32767, up positive
    std::int16_t thumb_rx = 0, thumb_ry = 0;
};
struct xinput_state_t {
    std::uint32_t packet_number = 0;  // changes whenever the state does
    xinput_gamepad_t gamepad;
};

// A joystick read the DirectInput way: the same layout as the game's pad
// record (272 bytes). Axes lie in the range set on the pad; hats are in
// hundredths of a degree clockwise from up, pov_centred when centred.
inline constexpr std::uint32_t pov_centred = 0xFFFFFFFFu;
struct joystate_t {
    std::int32_t x = 0, y = 0, z = 0, rx = 0, ry = 0, rz = 0;
    std::int32_t slider[2] {};
    std::uint32_t pov[4] {pov_centred, pov_centred, pov_centred, pov_centred};
    std::uint8_t buttons[128] {};  // 0x80 while down
    std::int32_t velocity[8] {}, acceleration[8] {}, force[8] {};  // never reported
};
static_assert(sizeof(joystate_t) == 272);

// Joystick results.
inline constexpr std::int32_t di_ok = 0;
inline constexpr std::int32_t dierr_not_acquired = static_cast<std::int32_t>(0x8007000Cu);
inline constexpr std::int32_t dierr_unplugged = static_cast<std::int32_t>(0x80040209u);
inline constexpr std::int32_t di_fail = static_cast<std::int32_t>(0x80004005u);
inline constexpr std::int32_t dierr_invalid_param = static_cast<std::int32_t>(0x80070057u);

// Device types as the game logs them.
inline constexpr std::uint8_t devtype_joystick = 0x14, devtype_gamepad = 0x15, devtype_driving = 0x16,
                              devtype_flight = 0x17, devtype_1stperson = 0x18;

using guid_t = std::array<std::uint8_t, 16>;

struct joystick_info_t {
    int device_index = -1;  // SDL's, lowest first
    guid_t guid {};
    std::string name;  // the product name; SDL gives no separate instance name
    std::uint8_t device_type = devtype_joystick;
    std::uint8_t device_subtype = 0;  // SDL tells no subtype
    int axes = 0, buttons = 0, hats = 0;
    int firmware_revision = 0, hardware_revision = 0;
};

// Conversions from SDL's numbers.
// A game controller stick: x as it is, y turned so that up is positive.
std::int16_t thumb_from_sdl(std::int16_t value, bool y_axis);
// A game controller trigger 0..32767 to 0..255, rounded.
std::uint8_t trigger_from_sdl(std::int16_t value);
// A hat's direction bits to hundredths of a degree, pov_centred when none
// (opposite directions cancel).
std::uint32_t pov_from_hat(std::uint8_t hat);
// The same from the four directions held (a d-pad's).
std::uint32_t pov_from_directions(bool up, bool right, bool down, bool left);
// A joystick axis -32768..32767 scaled linearly onto min..max.
std::int32_t axis_to_range(std::int16_t value, std::int32_t min, std::int32_t max);

// ---------------------------------------------------------------- devices

class devices_t {
public:
    devices_t();
    ~devices_t();
    devices_t(const devices_t&) = delete;
    devices_t& operator=(const devices_t&) = delete;

    // Takes one SDL event (an SDL_Event*): keys, mouse, wheel, focus and
    // pad arrival and removal. True when it was one of those.
    bool handle_event(const void* sdl_event);

    // The window's focus: inactive releases everything at once and keeps it
    // released until the window is active again.
    void set_active(bool active);
    bool active() const { return active_; }

    // Keys: 0x80 while down, indexed by virtual key. Shift, Ctrl and Alt set
    // their side and their generic key. Mouse buttons are not in it.
    const std::array<std::uint8_t, 256>& keys() const { return keys_; }
    // Keys and the mouse-button codes, as the system would answer.
    bool is_down(std::uint8_t vk) const;

    const mouse_t& mouse() const { return mouse_; }
    // The motion and wheel gathered since the last call; they start again.
    mouse_t take_motion();

    // Pads: SDL updates them from the event pump; this reads them afresh
    // when nothing pumps (and picks up pads that arrived meanwhile).
    void poll_pads();
    bool pads_available() const { return pads_ok_; }

    // The XInput path: user n is the n-th attached game controller. A
    // button pressed since the last state read reads down in this one.
    std::uint32_t xinput_get_state(int user, xinput_state_t& out);
    // Whether user n is attached; reads no state.
    bool xinput_connected(int user);

    // The DirectInput path: one opened joystick.
    std::vector<joystick_info_t> joysticks();
    // Opens the joystick with that GUID, or the lowest one when none is
    // given; 1 when there is no such joystick.
    std::int32_t open_joystick(const guid_t* guid);
    void close_joystick();
    // A joystick is chosen: open, or unplugged and waiting to come back.
    bool joystick_chosen() const { return joystick_chosen_; }
    const joystick_info_t& joystick_info() const { return joystick_info_; }
    // The axis range of the opened joystick; -1000..1000 as the game sets it.
    std::int32_t set_joystick_range(std::int32_t min, std::int32_t max);
    // The state now, with the buttons pressed since the last call down;
    // dierr_unplugged (and a neutral state) once it was
    // removed, until the same model comes back and is opened again;
    // dierr_not_acquired when none is chosen.
    std::int32_t joystick_state(joystate_t& out);

private:
    struct controller_t {
        std::int32_t instance = -1;
        void* handle = nullptr;  // SDL_GameController
        std::uint32_t packet = 0;
        xinput_gamepad_t last;
        std::uint16_t pressed = 0;  // XInput bits gone down since the last read
    };

    void release_all();
    void set_key(std::uint8_t vk, bool down);
    void update_modifiers();
    void refresh_controllers();
    std::uint32_t read_controller_state(int user, xinput_state_t& out, bool take_presses);
    void forget_controller(std::int32_t instance);
    bool reopen_joystick();

    bool active_ = true;
    bool pads_ok_ = false;
    std::array<std::uint8_t, 256> keys_ {};
    std::array<std::uint8_t, 512> pressed_vk_ {};  // per scancode: the key it set, for its release
    mouse_t mouse_;

    std::vector<controller_t> controllers_;  // in SDL's device order
    void* joystick_ = nullptr;               // SDL_Joystick
    std::int32_t joystick_instance_ = -1;
    bool joystick_chosen_ = false;
    joystick_info_t joystick_info_;
    std::array<bool, 128> joystick_pressed_ {};  // gone down since the last joystick_state
    std::int32_t range_min_ = -1000, range_max_ = 1000;
};

}  // namespace platform::input
