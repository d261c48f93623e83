/*
 * Turns SDL events and pad readings into key, mouse, XInput-style and DirectInput-style state that
 * a caller reads when it likes. Events go through devices_t::handle_event, which updates the
 * stored keys and mouse and notes button presses; the read methods combine those notes with what
 * SDL reports at that moment. Pads are matched by SDL instance id, because device indices shift as
 * devices come and go. The active flag, driven by window focus, gates new input, and losing it
 * clears what was held. The free functions ahead of the class do the unit and code conversions,
 * and apart from screen_pointer they keep no state.
 */
#include "platform/input.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/window_menu_bar.h"

namespace platform::input {

namespace {

// Pairs one SDL key position with one virtual-key code. Several positions may share a code, as
// backslash and the non-US hash key both give oem_5, so the pairing cannot be reversed.
struct scancode_vk_t {
    SDL_Scancode scancode;
    std::uint8_t vk;
};

// Keys by position (US layout), as the system's scan-code map gives them.
constexpr scancode_vk_t scancode_table[] = {
    {SDL_SCANCODE_RETURN, vk::return_},
    {SDL_SCANCODE_ESCAPE, vk::escape},
    {SDL_SCANCODE_BACKSPACE, vk::back},
    {SDL_SCANCODE_TAB, vk::tab},
    {SDL_SCANCODE_SPACE, vk::space},
    {SDL_SCANCODE_MINUS, vk::oem_minus},
    {SDL_SCANCODE_EQUALS, vk::oem_plus},
    {SDL_SCANCODE_LEFTBRACKET, vk::oem_4},
    {SDL_SCANCODE_RIGHTBRACKET, vk::oem_6},
    {SDL_SCANCODE_BACKSLASH, vk::oem_5},
    {SDL_SCANCODE_NONUSHASH, vk::oem_5},
    {SDL_SCANCODE_SEMICOLON, vk::oem_1},
    {SDL_SCANCODE_APOSTROPHE, vk::oem_7},
    {SDL_SCANCODE_GRAVE, vk::oem_3},
    {SDL_SCANCODE_COMMA, vk::oem_comma},
    {SDL_SCANCODE_PERIOD, vk::oem_period},
    {SDL_SCANCODE_SLASH, vk::oem_2},
    {SDL_SCANCODE_CAPSLOCK, vk::capital},
    {SDL_SCANCODE_PRINTSCREEN, vk::snapshot},
    {SDL_SCANCODE_SCROLLLOCK, vk::scroll},
    {SDL_SCANCODE_PAUSE, vk::pause},
    {SDL_SCANCODE_INSERT, vk::insert},
    {SDL_SCANCODE_HOME, vk::home},
    {SDL_SCANCODE_PAGEUP, vk::prior},
    {SDL_SCANCODE_DELETE, vk::delete_},
    {SDL_SCANCODE_END, vk::end},
    {SDL_SCANCODE_PAGEDOWN, vk::next},
    {SDL_SCANCODE_RIGHT, vk::right},
    {SDL_SCANCODE_LEFT, vk::left},
    {SDL_SCANCODE_DOWN, vk::down},
    {SDL_SCANCODE_UP, vk::up},
    {SDL_SCANCODE_NUMLOCKCLEAR, vk::numlock},
    {SDL_SCANCODE_KP_DIVIDE, vk::divide},
    {SDL_SCANCODE_KP_MULTIPLY, vk::multiply},
    {SDL_SCANCODE_KP_MINUS, vk::subtract},
    {SDL_SCANCODE_KP_PLUS, vk::add},
    {SDL_SCANCODE_KP_ENTER, vk::numpad_enter},
    {SDL_SCANCODE_KP_PERIOD, vk::decimal},
    {SDL_SCANCODE_KP_COMMA, vk::separator},
    {SDL_SCANCODE_NONUSBACKSLASH, vk::oem_102},
    {SDL_SCANCODE_APPLICATION, vk::apps},
    {SDL_SCANCODE_EXECUTE, vk::execute},
    {SDL_SCANCODE_HELP, vk::help},
    {SDL_SCANCODE_SELECT, vk::select},
    {SDL_SCANCODE_CLEAR, vk::clear},
    {SDL_SCANCODE_MUTE, vk::volume_mute},
    {SDL_SCANCODE_VOLUMEUP, vk::volume_up},
    {SDL_SCANCODE_VOLUMEDOWN, vk::volume_down},
    {SDL_SCANCODE_INTERNATIONAL1, vk::oem_102},  // the Japanese backslash (ro)
    {SDL_SCANCODE_INTERNATIONAL2, vk::kana},
    {SDL_SCANCODE_INTERNATIONAL3, vk::oem_5},    // yen
    {SDL_SCANCODE_INTERNATIONAL4, vk::convert},
    {SDL_SCANCODE_INTERNATIONAL5, vk::nonconvert},
    {SDL_SCANCODE_LANG1, vk::kana},
    {SDL_SCANCODE_LANG2, vk::kanji},
    {SDL_SCANCODE_LCTRL, vk::lcontrol},
    {SDL_SCANCODE_LSHIFT, vk::lshift},
    {SDL_SCANCODE_LALT, vk::lmenu},
    {SDL_SCANCODE_LGUI, vk::lwin},
    {SDL_SCANCODE_RCTRL, vk::rcontrol},
    {SDL_SCANCODE_RSHIFT, vk::rshift},
    {SDL_SCANCODE_RALT, vk::rmenu},
    {SDL_SCANCODE_RGUI, vk::rwin},
    {SDL_SCANCODE_AUDIONEXT, vk::media_next_track},
    {SDL_SCANCODE_AUDIOPREV, vk::media_prev_track},
    {SDL_SCANCODE_AUDIOSTOP, vk::media_stop},
    {SDL_SCANCODE_AUDIOPLAY, vk::media_play_pause},
    {SDL_SCANCODE_AUDIOMUTE, vk::volume_mute},
    {SDL_SCANCODE_MEDIASELECT, vk::launch_media_select},
    {SDL_SCANCODE_MAIL, vk::launch_mail},
    {SDL_SCANCODE_AC_SEARCH, vk::browser_search},
    {SDL_SCANCODE_AC_HOME, vk::browser_home},
    {SDL_SCANCODE_AC_BACK, vk::browser_back},
    {SDL_SCANCODE_AC_FORWARD, vk::browser_forward},
    {SDL_SCANCODE_AC_STOP, vk::browser_stop},
    {SDL_SCANCODE_AC_REFRESH, vk::browser_refresh},
    {SDL_SCANCODE_AC_BOOKMARKS, vk::browser_favorites},
    {SDL_SCANCODE_SLEEP, vk::sleep},
};

// Computes the runs that are consecutive on both sides and looks the rest up in scancode_table.
// Gives 0 for a key without a code, which callers treat as no key at all.
std::uint8_t scancode_to_vk(int sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return static_cast<std::uint8_t>('A' + (sc - SDL_SCANCODE_A));
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return static_cast<std::uint8_t>('1' + (sc - SDL_SCANCODE_1));
    // SDL places 0 after 9, while character codes place it before 1, so it cannot join the run
    // above.
    if (sc == SDL_SCANCODE_0) return '0';
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return static_cast<std::uint8_t>(vk::f1 + (sc - SDL_SCANCODE_F1));
    // SDL's F13 does not follow its F12 directly, so this second run starts again at f1 + 12: F14
    // gives f1 + 13.
    if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24)
        return static_cast<std::uint8_t>(vk::f1 + 12 + (sc - SDL_SCANCODE_F13));
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9)
        return static_cast<std::uint8_t>(vk::numpad0 + 1 + (sc - SDL_SCANCODE_KP_1));
    if (sc == SDL_SCANCODE_KP_0) return vk::numpad0;
    for (const auto& e : scancode_table)
        if (e.scancode == sc) return e.vk;
    return 0;
}

// Mouse buttons in the game's physical order from SDL's button numbers.
int button_index(std::uint8_t sdl_button) {
    // SDL numbers the middle button before the right one, so the order is mapped by hand rather
    // than by subtracting one. The result indexes mouse_.buttons; -1 means a button that is not
    // tracked.
    switch (sdl_button) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        case SDL_BUTTON_X1: return 3;
        case SDL_BUTTON_X2: return 4;
        default: return -1;
    }
}

// Types without a case of their own, unknown ones included, count as a plain joystick.
std::uint8_t device_type_of(SDL_JoystickType type) {
    switch (type) {
        case SDL_JOYSTICK_TYPE_GAMECONTROLLER:
        case SDL_JOYSTICK_TYPE_ARCADE_PAD: return devtype_gamepad;
        case SDL_JOYSTICK_TYPE_WHEEL: return devtype_driving;
        case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
        case SDL_JOYSTICK_TYPE_THROTTLE: return devtype_flight;
        default: return devtype_joystick;
    }
}

// Copies as many bytes as guid_t holds, so guid_t must not be larger than SDL's 16-byte GUID.
guid_t guid_of(SDL_JoystickGUID g) {
    guid_t out;
    std::memcpy(out.data(), g.data, out.size());
    return out;
}

// Fills only what SDL tells about a device without opening it. The axis, button and hat counts and
// the revisions keep their defaults here; open_joystick fills them in.
joystick_info_t info_of(int index) {
    joystick_info_t info;
    info.device_index = index;
    info.guid = guid_of(SDL_JoystickGetDeviceGUID(index));
    const char* name = SDL_JoystickNameForIndex(index);
    // SDL may have no name for a device and gives null, from which a std::string must not be made.
    info.name = name ? name : "";
    info.device_type = device_type_of(SDL_JoystickGetDeviceType(index));
    return info;
}

// SDL's game-controller buttons and the XInput bits they give.
constexpr std::pair<SDL_GameControllerButton, std::uint16_t> controller_buttons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, xinput::dpad_up},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, xinput::dpad_down},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, xinput::dpad_left},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, xinput::dpad_right},
    {SDL_CONTROLLER_BUTTON_START, xinput::start},
    {SDL_CONTROLLER_BUTTON_BACK, xinput::back},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, xinput::left_thumb},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, xinput::right_thumb},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, xinput::left_shoulder},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, xinput::right_shoulder},
    {SDL_CONTROLLER_BUTTON_A, xinput::a},
    {SDL_CONTROLLER_BUTTON_B, xinput::b},
    {SDL_CONTROLLER_BUTTON_X, xinput::x},
    {SDL_CONTROLLER_BUTTON_Y, xinput::y},
};

// The bit of a single button event, from the same table that read_controller polls, so noted
// presses and polled buttons agree. A button outside the table gives 0, which changes nothing when
// or-ed in.
std::uint16_t xinput_bit(int button) {
    for (const auto& [b, bit] : controller_buttons)
        if (b == button) return bit;
    return 0;
}

// Reads the pad as SDL holds it now. Only the Y axes are flipped: SDL counts down as positive,
// XInput counts up as positive.
xinput_gamepad_t read_controller(SDL_GameController* gc) {
    xinput_gamepad_t pad;
    for (const auto& [button, bit] : controller_buttons)
        if (SDL_GameControllerGetButton(gc, button)) pad.buttons |= bit;
    pad.left_trigger = trigger_from_sdl(SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    pad.right_trigger = trigger_from_sdl(SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    pad.thumb_lx = thumb_from_sdl(SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_LEFTX), false);
    pad.thumb_ly = thumb_from_sdl(SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_LEFTY), true);
    pad.thumb_rx = thumb_from_sdl(SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_RIGHTX), false);
    pad.thumb_ry = thumb_from_sdl(SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_RIGHTY), true);
    return pad;
}

// The pointer of the last motion event, in desktop pixels: what the
// offscreen driver, which has no desktop, answers for the system's pointer.
screen_point_t last_motion;
// Until a motion event arrives last_motion means nothing, and screen_pointer asks SDL instead.
bool last_motion_seen = false;

// Event positions are relative to the window, so the window's desktop position is added: a window
// at 100, 50 with motion at 10, 20 gives 110, 70. If the window is gone, the event's position is
// taken as it is.
void note_motion(const SDL_MouseMotionEvent& m) {
    int wx = 0, wy = 0;
    if (SDL_Window* w = SDL_GetWindowFromID(m.windowID)) SDL_GetWindowPosition(w, &wx, &wy);
    last_motion = {wx + m.x, wy + m.y};
    last_motion_seen = true;
}

// Decides whether the packet number moves on. A field added to xinput_gamepad_t must be compared
// here too, or a change in it alone would not be reported as a new packet.
bool same_pad(const xinput_gamepad_t& a, const xinput_gamepad_t& b) {
    return a.buttons == b.buttons && a.left_trigger == b.left_trigger && a.right_trigger == b.right_trigger &&
           a.thumb_lx == b.thumb_lx && a.thumb_ly == b.thumb_ly && a.thumb_rx == b.thumb_rx && a.thumb_ry == b.thumb_ry;
}

}  // namespace

// ---------------------------------------------------------------- conversions

std::uint8_t vk_from_scancode(int scancode) { return scancode_to_vk(scancode); }

// Gives 0 for anything but a left or right modifier, the generic codes included; set_key uses that
// as its test for a modifier key.
std::uint8_t generic_modifier(std::uint8_t key) {
    switch (key) {
        case vk::lshift:
        case vk::rshift: return vk::shift;
        case vk::lcontrol:
        case vk::rcontrol: return vk::control;
        case vk::lmenu:
        case vk::rmenu: return vk::menu;
        default: return 0;
    }
}

// Scales before rounding, so a part of a notch from a fine wheel survives: half a notch gives half
// of wheel_delta instead of nothing.
int wheel_units(float notches) { return static_cast<int>(std::lround(notches * wheel_delta)); }

// The answer is the defaults of system_settings_t; the system itself is not asked.
system_settings_t system_settings() { return {}; }

// The limits apply to each side of the press point and are inclusive: with a drag_width of 4, a
// pointer 4 to the left or right is still within and 5 is not.
bool within_drag_rectangle(const system_settings_t& s, float press_x, float press_y, float x, float y) {
    return std::fabs(x - press_x) <= static_cast<float>(s.drag_width) &&
           std::fabs(y - press_y) <= static_cast<float>(s.drag_height);
}

screen_point_t screen_pointer() {
    const char* driver = SDL_GetCurrentVideoDriver();
    // SDL_GetCurrentVideoDriver gives null when video is not started, so it is tested before the
    // comparison.
    if (driver && std::strcmp(driver, "offscreen") == 0 && last_motion_seen) return last_motion;
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    return {x, y};
}

std::int16_t thumb_from_sdl(std::int16_t value, bool y_axis) {
    if (!y_axis) return value;
    // Negating -32768 gives 32768, one more than 16 bits hold, so the sum is done in int and
    // clamped to 32767. Without the clamp a stick pushed fully up would wrap round to fully down.
    return static_cast<std::int16_t>(std::clamp(-static_cast<int>(value), -32768, 32767));
}

std::uint8_t trigger_from_sdl(std::int16_t value) {
    if (value <= 0) return 0;
    // Adding half the divisor rounds to the nearest step: 32767 gives 255, 65 gives 1 and 64 gives
    // 0.
    return static_cast<std::uint8_t>((value * 255 + 16383) / 32767);
}

std::uint32_t pov_from_hat(std::uint8_t hat) {
    return pov_from_directions(hat & SDL_HAT_UP, hat & SDL_HAT_RIGHT, hat & SDL_HAT_DOWN, hat & SDL_HAT_LEFT);
}

// The result is in hundredths of a degree, clockwise from up. Opposite directions cancel first, so
// up, down and right together read as right alone, 9000; when nothing is left the hat is centred,
// which differs from 0, meaning up.
std::uint32_t pov_from_directions(bool up, bool right, bool down, bool left) {
    if (up && down) up = down = false;
    if (left && right) left = right = false;
    if (up) return right ? 4500 : left ? 31500 : 0;
    if (down) return right ? 13500 : left ? 22500 : 18000;
    if (right) return 9000;
    if (left) return 27000;
    return pov_centred;
}

// Maps the full 16-bit range linearly so that both ends are reached exactly: with -1000 to 1000,
// -32768 gives -1000, 32767 gives 1000 and 0 gives 0. The division drops the fraction.
std::int32_t axis_to_range(std::int16_t value, std::int32_t min, std::int32_t max) {
    // Both the span and its product with up to 65535 can exceed 32 bits, so they are worked out in
    // 64.
    std::int64_t span = static_cast<std::int64_t>(max) - min;
    return static_cast<std::int32_t>(min + (static_cast<std::int64_t>(value) + 32768) * span / 65535);
}

// ---------------------------------------------------------------- devices

devices_t::devices_t() { pads_ok_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0; }

// The devices are closed before the subsystem is given back, since their handles belong to it. SDL
// counts the starts of a subsystem, so it is quit only if the constructor's start succeeded.
devices_t::~devices_t() {
    close_joystick();
    for (controller_t& c : controllers_) SDL_GameControllerClose(static_cast<SDL_GameController*>(c.handle));
    controllers_.clear();
    if (pads_ok_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// True means the event is dealt with here. Controller and joystick button presses are noted but
// still answer false, as do window events other than focus changes, so the caller can go on
// handling them.
bool devices_t::handle_event(const void* sdl_event) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdl_event);
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const int sc = e.key.keysym.scancode;
            if (sc < 0 || sc >= static_cast<int>(pressed_vk_.size())) return true;
            if (e.type == SDL_KEYDOWN) {
                // Repeats are dropped because the key is already down. Presses that arrive while
                // inactive leave no entry in pressed_vk_, so their later release does nothing
                // either.
                if (!active_ || e.key.repeat) return true;
                // Letters follow the layout, as the system's key codes do;
                // everything else goes by position.
                std::uint8_t key = scancode_to_vk(sc);
                // On a French layout the key at the US Q position produces a, so it is stored as A
                // rather than Q. Symbols other than a to z keep the code of their position.
                SDL_Keycode sym = e.key.keysym.sym;
                if (sym >= SDLK_a && sym <= SDLK_z) key = static_cast<std::uint8_t>('A' + (sym - SDLK_a));
                if (!key) return true;
                // The code is remembered per physical key, because the layout may change before
                // the release, which must clear the same code that was set.
                pressed_vk_[sc] = key;
                set_key(key, true);
            } else {
                // Zero here means the press was never taken or release_all has cleared it since.
                // The entry is emptied before the search below, which would otherwise find this
                // very key and keep it down.
                std::uint8_t key = pressed_vk_[sc];
                pressed_vk_[sc] = 0;
                // Another held key with the same code keeps it down.
                if (key && std::find(pressed_vk_.begin(), pressed_vk_.end(), key) == pressed_vk_.end())
                    set_key(key, false);
            }
            return true;
        }
        case SDL_MOUSEMOTION:
            note_motion(e.motion);
            // In the window's client coordinates: below its menu bar.
            mouse_.x = e.motion.x;
            mouse_.y = e.motion.y - window::menu_bar_height_of(SDL_GetWindowFromID(e.motion.windowID));
            // The position is followed even while inactive, but movement is summed only while
            // active, so motion made elsewhere does not turn up as a jump in the next take_motion.
            if (active_) {
                mouse_.dx += e.motion.xrel;
                mouse_.dy += e.motion.yrel;
            }
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int i = button_index(e.button.button);
            // A press counts only while active, but a release is taken at any time, so a button
            // cannot stay down because its release came while inactive.
            if (i >= 0 && (active_ || e.type == SDL_MOUSEBUTTONUP))
                mouse_.buttons[i] = e.type == SDL_MOUSEBUTTONDOWN ? key_down : 0;
            return true;
        }
        case SDL_MOUSEWHEEL:
            if (active_) {
                int units = wheel_units(e.wheel.preciseY);
                // With a flipped wheel SDL reports the opposite sign, and this turns it back, so a
                // given sign means the same on either setting.
                mouse_.wheel += e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -units : units;
            }
            return true;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) set_active(false);
            else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) set_active(true);
            else return false;
            return true;
        case SDL_CONTROLLERDEVICEADDED:
            // Goes through the whole list instead of opening the event's device, because poll_pads
            // may already have opened it.
            refresh_controllers();
            return true;
        case SDL_CONTROLLERDEVICEREMOVED:
            // For a removal, which holds the instance id; for an added device it would be a device
            // index.
            forget_controller(e.cdevice.which);
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
            // Noted for the next read, which may come after the release.
            if (active_) {
                for (controller_t& c : controllers_)
                    if (c.instance == e.cbutton.which) c.pressed |= xinput_bit(e.cbutton.button);
            }
            return false;
        case SDL_JOYBUTTONDOWN:
            // The bounds test protects joystick_pressed_ from devices with more buttons than it
            // holds. Like a controller's pressed bits, a note stays until a read takes it or
            // release_all drops it.
            if (active_ && joystick_ && e.jbutton.which == joystick_instance_ && e.jbutton.button < joystick_pressed_.size())
                joystick_pressed_[e.jbutton.button] = true;
            return false;
        case SDL_JOYDEVICEADDED:
            // Only a chosen joystick that is currently unplugged is looked for; an open one is
            // left alone when other devices arrive.
            if (joystick_chosen_ && !joystick_) reopen_joystick();
            return true;
        case SDL_JOYDEVICEREMOVED:
            // joystick_chosen_ and joystick_info_ stay as they are, since reopen_joystick needs
            // the GUID to recognise the device when it returns. Until then joystick_state answers
            // dierr_unplugged.
            if (joystick_ && e.jdevice.which == joystick_instance_) {
                SDL_JoystickClose(static_cast<SDL_Joystick*>(joystick_));
                joystick_ = nullptr;
                joystick_instance_ = -1;
            }
            return true;
        default: return false;
    }
}

// Turning inactive lets go of everything, because releases made in another window may never arrive
// here. Turning active restores nothing: keys read up until new presses come.
void devices_t::set_active(bool active) {
    if (!active) release_all();
    active_ = active;
}

// Drops held keys and buttons, noted presses and summed motion. The mouse position and the open
// devices are kept.
void devices_t::release_all() {
    for (controller_t& c : controllers_) c.pressed = 0;
    joystick_pressed_.fill(false);
    keys_.fill(0);
    pressed_vk_.fill(0);
    mouse_.buttons.fill(0);
    mouse_.dx = mouse_.dy = mouse_.wheel = 0;
}

// Expects the sided code for a modifier; the generic one is then derived, so that either can be
// asked for.
void devices_t::set_key(std::uint8_t key, bool down) {
    keys_[key] = down ? key_down : 0;
    if (generic_modifier(key)) update_modifiers();
}

// Combines both sides each time, so letting go of left shift while right shift is held leaves the
// generic shift down.
void devices_t::update_modifiers() {
    keys_[vk::shift] = keys_[vk::lshift] | keys_[vk::rshift];
    keys_[vk::control] = keys_[vk::lcontrol] | keys_[vk::rcontrol];
    keys_[vk::menu] = keys_[vk::lmenu] | keys_[vk::rmenu];
}

// Mouse buttons have virtual-key codes too but are stored in mouse_, not in keys_, so they are
// answered from there.
bool devices_t::is_down(std::uint8_t key) const {
    switch (key) {
        case vk::lbutton: return mouse_.buttons[0] != 0;
        case vk::rbutton: return mouse_.buttons[1] != 0;
        case vk::mbutton: return mouse_.buttons[2] != 0;
        case vk::xbutton1: return mouse_.buttons[3] != 0;
        case vk::xbutton2: return mouse_.buttons[4] != 0;
        default: return (keys_[key] & key_down) != 0;
    }
}

// Hands out the motion and wheel summed since the last call, once: a second call straight after
// gives zeros. Position and buttons are state, not sums, and stay.
mouse_t devices_t::take_motion() {
    mouse_t m = mouse_;
    mouse_.dx = mouse_.dy = mouse_.wheel = 0;
    return m;
}

// Brings SDL's pad state up to date and catches devices that came or went even if their events
// were not passed to handle_event.
void devices_t::poll_pads() {
    if (!pads_ok_) return;
    SDL_GameControllerUpdate();
    refresh_controllers();
    if (joystick_chosen_ && !joystick_) reopen_joystick();
}

// Keeps one open controller per attached game controller, in SDL's order.
void devices_t::refresh_controllers() {
    if (!pads_ok_) return;
    // The new list is built beside the old one. A controller's place in it is its XInput user
    // number, so when an earlier one goes, those after it move down by one.
    std::vector<controller_t> now;
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
        if (!SDL_IsGameController(i)) continue;
        std::int32_t instance = SDL_JoystickGetDeviceInstanceID(i);
        auto it = std::find_if(controllers_.begin(), controllers_.end(),
                               [&](const controller_t& c) { return c.instance == instance; });
        if (it != controllers_.end()) {
            // The whole entry moves over, keeping its packet number, last state and noted presses.
            // Clearing the old handle marks it as taken, so the loop at the end closes only
            // controllers that are gone.
            now.push_back(*it);
            it->handle = nullptr;
            continue;
        }
        controller_t c;
        c.instance = instance;
        c.handle = SDL_GameControllerOpen(i);
        // One that does not open is left out, so stored handles are not null, and the next refresh
        // tries it again.
        if (c.handle) now.push_back(c);
    }
    for (controller_t& c : controllers_)
        if (c.handle) SDL_GameControllerClose(static_cast<SDL_GameController*>(c.handle));
    controllers_ = std::move(now);
}

void devices_t::forget_controller(std::int32_t instance) {
    auto it = std::find_if(controllers_.begin(), controllers_.end(),
                           [&](const controller_t& c) { return c.instance == instance; });
    // A refresh may have dropped this controller before its removal event arrived.
    if (it == controllers_.end()) return;
    SDL_GameControllerClose(static_cast<SDL_GameController*>(it->handle));
    controllers_.erase(it);
}

std::uint32_t devices_t::xinput_get_state(int user, xinput_state_t& out) { return read_controller_state(user, out, true); }

// Reads one user's pad. Only a real read takes the noted presses; xinput_connected leaves them, so
// asking whether a pad is there does not swallow a tap.
std::uint32_t devices_t::read_controller_state(int user, xinput_state_t& out, bool take_presses) {
    out = {};
    if (user < 0 || user >= xinput::max_users || user >= static_cast<int>(controllers_.size()))
        return xinput::device_not_connected;
    controller_t& c = controllers_[static_cast<std::size_t>(user)];
    auto* gc = static_cast<SDL_GameController*>(c.handle);
    if (!SDL_GameControllerGetAttached(gc)) return xinput::device_not_connected;
    // An attached pad still answers success while inactive, but at rest, so focus loss looks like
    // letting go of everything.
    xinput_gamepad_t pad = active_ ? read_controller(gc) : xinput_gamepad_t {};
    if (take_presses) {
        // A button let go again since the last read still reads down, once.
        if (active_) pad.buttons |= c.pressed;
        c.pressed = 0;
    }
    // The packet number moves only when the state differs from the last one seen. A tap between
    // two reads thus gives two changes: one for the read that shows it down, one for the next that
    // shows it up.
    if (!same_pad(pad, c.last)) ++c.packet;
    c.last = pad;
    out.packet_number = c.packet;
    out.gamepad = pad;
    return xinput::success;
}

bool devices_t::xinput_connected(int user) {
    xinput_state_t ignored;
    return read_controller_state(user, ignored, false) == xinput::success;
}

std::vector<joystick_info_t> devices_t::joysticks() {
    std::vector<joystick_info_t> list;
    if (!pads_ok_) return list;
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) list.push_back(info_of(i));
    return list;
}

// A null guid takes the first joystick, otherwise the first with that GUID. Returns 1 when none
// fits or the subsystem did not start, and di_fail when SDL cannot open it. The earlier joystick
// is closed first in any case, so after a failure none is chosen and none will be reopened.
std::int32_t devices_t::open_joystick(const guid_t* guid) {
    close_joystick();
    if (!pads_ok_) return 1;
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
        joystick_info_t info = info_of(i);
        if (guid && info.guid != *guid) continue;
        SDL_Joystick* j = SDL_JoystickOpen(i);
        if (!j) return di_fail;
        joystick_ = j;
        joystick_instance_ = SDL_JoystickInstanceID(j);
        info.axes = SDL_JoystickNumAxes(j);
        info.buttons = SDL_JoystickNumButtons(j);
        info.hats = SDL_JoystickNumHats(j);
        info.firmware_revision = SDL_JoystickGetFirmwareVersion(j);
        info.hardware_revision = SDL_JoystickGetProductVersion(j);
        joystick_info_ = info;
        joystick_chosen_ = true;
        return di_ok;
    }
    return 1;
}

// The chosen model came back (or any joystick arrived): open it again.
bool devices_t::reopen_joystick() {
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
        if (guid_of(SDL_JoystickGetDeviceGUID(i)) != joystick_info_.guid) continue;
        SDL_Joystick* j = SDL_JoystickOpen(i);
        if (!j) return false;
        joystick_ = j;
        joystick_instance_ = SDL_JoystickInstanceID(j);
        // Only the index is renewed, as it may differ after replugging; the rest of the
        // description still holds from open_joystick.
        joystick_info_.device_index = i;
        return true;
    }
    return false;
}

// Also forgets the choice, which is what sets it apart from an unplugged joystick: poll_pads and
// handle_event will not bring this one back.
void devices_t::close_joystick() {
    if (joystick_) SDL_JoystickClose(static_cast<SDL_Joystick*>(joystick_));
    joystick_ = nullptr;
    joystick_instance_ = -1;
    joystick_chosen_ = false;
    joystick_info_ = {};
}

std::int32_t devices_t::set_joystick_range(std::int32_t min, std::int32_t max) {
    // An empty or reversed range is refused and the old one stays, so axis_to_range gets a minimum
    // below its maximum from here.
    if (min >= max) return dierr_invalid_param;
    range_min_ = min;
    range_max_ = max;
    return di_ok;
}

// Tells apart no joystick chosen, one that is unplugged and one that is read. While inactive it
// succeeds with the default state, like a device nobody touches.
std::int32_t devices_t::joystick_state(joystate_t& out) {
    out = {};
    if (!joystick_chosen_) return dierr_not_acquired;
    if (!joystick_) return dierr_unplugged;
    if (!active_) return di_ok;
    auto* j = static_cast<SDL_Joystick*>(joystick_);
    // SDL's axes are numbered, the state's are named: axis 0 goes to x, axis 3 to rx, axis 6 to
    // the first slider. Axes past the eighth are ignored, and those the device lacks keep their
    // default.
    std::int32_t* axes[8] = {&out.x, &out.y, &out.z, &out.rx, &out.ry, &out.rz, &out.slider[0], &out.slider[1]};
    for (int i = 0, n = std::min(SDL_JoystickNumAxes(j), 8); i < n; ++i)
        *axes[i] = axis_to_range(SDL_JoystickGetAxis(j, i), range_min_, range_max_);
    for (int i = 0, n = std::min(SDL_JoystickNumHats(j), 4); i < n; ++i) out.pov[i] = pov_from_hat(SDL_JoystickGetHat(j, i));
    // A button reads down if it is held now or was pressed since the last read, so a tap shorter
    // than the polling interval is still seen.
    for (int i = 0, n = std::min(SDL_JoystickNumButtons(j), 128); i < n; ++i)
        out.buttons[i] = SDL_JoystickGetButton(j, i) || joystick_pressed_[static_cast<std::size_t>(i)] ? key_down : 0;
    // The notes are cleared once reported; otherwise a tapped button would go on reading down.
    joystick_pressed_.fill(false);
    return di_ok;
}

}  // namespace platform::input
