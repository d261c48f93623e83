#include "platform/input_inject.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/input.h"
#include "platform/window.h"
#include "platform/window_menu_bar.h"

namespace platform::input_inject {

namespace {

// The pointer the button and wheel events report, as a mouse keeps it.
struct pointer_t {
    int x = 0, y = 0;
    std::uint32_t buttons = 0;
} pointer;

SDL_Scancode scancode_of(std::string_view name) {
    return SDL_GetScancodeFromName(std::string(name).c_str());
}

SDL_GameControllerButton pad_button_of(std::string_view name) {
    return SDL_GameControllerGetButtonFromString(std::string(name).c_str());
}

bool push(SDL_Event& e) { return SDL_PushEvent(&e) == 1; }

}  // namespace

bool key_name_known(std::string_view name) { return !name.empty() && scancode_of(name) != SDL_SCANCODE_UNKNOWN; }

bool pad_button_known(std::string_view name) {
    return !name.empty() && pad_button_of(name) != SDL_CONTROLLER_BUTTON_INVALID;
}

std::uint8_t key_virtual_code(std::string_view name) {
    return key_name_known(name) ? input::vk_from_scancode(scancode_of(name)) : 0;
}

bool push_key(const window::window_t& window, std::string_view name, bool down) {
    const SDL_Scancode sc = scancode_of(name);
    if (sc == SDL_SCANCODE_UNKNOWN) return false;
    SDL_Event e {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.timestamp = SDL_GetTicks();
    e.key.windowID = window.event_window_id();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    // Pushed events bypass SDL's own keyboard state, so a modifier key keeps
    // the modifier state itself, as a real keyboard would.
    SDL_Keymod modifier = KMOD_NONE;
    switch (sc) {
        case SDL_SCANCODE_LSHIFT: modifier = KMOD_LSHIFT; break;
        case SDL_SCANCODE_RSHIFT: modifier = KMOD_RSHIFT; break;
        case SDL_SCANCODE_LCTRL: modifier = KMOD_LCTRL; break;
        case SDL_SCANCODE_RCTRL: modifier = KMOD_RCTRL; break;
        case SDL_SCANCODE_LALT: modifier = KMOD_LALT; break;
        case SDL_SCANCODE_RALT: modifier = KMOD_RALT; break;
        default: break;
    }
    if (modifier != KMOD_NONE) {
        const int state = SDL_GetModState();
        SDL_SetModState(static_cast<SDL_Keymod>(down ? state | modifier : state & ~modifier));
    }
    e.key.keysym.mod = static_cast<Uint16>(SDL_GetModState());
    return push(e);
}

bool push_text(const window::window_t& window, std::string_view utf8) {
    // A text event holds at most 31 bytes; cut only before a lead byte.
    constexpr std::size_t room = sizeof(SDL_TextInputEvent::text) - 1;
    while (!utf8.empty()) {
        std::size_t n = std::min(room, utf8.size());
        while (n < utf8.size() && n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
        SDL_Event e {};
        e.type = SDL_TEXTINPUT;
        e.text.timestamp = SDL_GetTicks();
        e.text.windowID = window.event_window_id();
        std::memcpy(e.text.text, utf8.data(), n);
        if (!push(e)) return false;
        utf8.remove_prefix(n);
    }
    return true;
}

bool push_mouse_move(const window::window_t& window, int x, int y) {
    SDL_Event e {};
    e.type = SDL_MOUSEMOTION;
    e.motion.timestamp = SDL_GetTicks();
    e.motion.windowID = window.event_window_id();
    e.motion.state = pointer.buttons;
    // SDL's window coordinates start above the client area, at the menu
    // bar: a negative y lies on the bar.
    e.motion.x = x;
    e.motion.y = y + window::menu_bar_height(window);
    e.motion.xrel = x - pointer.x;
    e.motion.yrel = y - pointer.y;
    pointer.x = x;
    pointer.y = y;
    return push(e);
}

bool push_mouse_button(const window::window_t& window, bool right, bool down) {
    const std::uint8_t button = right ? SDL_BUTTON_RIGHT : SDL_BUTTON_LEFT;
    if (down) pointer.buttons |= SDL_BUTTON(button);
    else pointer.buttons &= ~SDL_BUTTON(button);
    SDL_Event e {};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.timestamp = SDL_GetTicks();
    e.button.windowID = window.event_window_id();
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = pointer.x;
    e.button.y = pointer.y + window::menu_bar_height(window);
    return push(e);
}

bool push_wheel(const window::window_t& window, int notches) {
    SDL_Event e {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.timestamp = SDL_GetTicks();
    e.wheel.windowID = window.event_window_id();
    e.wheel.y = notches;
    e.wheel.preciseY = static_cast<float>(notches);
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return push(e);
}

bool push_close(const window::window_t& window) {
    SDL_Event e {};
    e.type = SDL_WINDOWEVENT;
    e.window.timestamp = SDL_GetTicks();
    e.window.windowID = window.event_window_id();
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    return push(e);
}

// ------------------------------------------------------------ virtual pad

virtual_pad_t::~virtual_pad_t() {
    if (!joystick_) return;
    SDL_JoystickClose(static_cast<SDL_Joystick*>(joystick_));
    SDL_JoystickDetachVirtual(device_index_);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool virtual_pad_t::attach() {
    if (joystick_) return true;
    // SDL drops pad input while no window has the keyboard focus, which a
    // window on the offscreen driver never gets; scripted runs play the pad
    // regardless (the game's own devices still read it as released while
    // the game is inactive).
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
    // Without a button mask SDL maps button i and axis i of a virtual game
    // controller to the controller's button and axis i.
    device_index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                              SDL_CONTROLLER_BUTTON_MAX, 0);
    if (device_index_ >= 0) joystick_ = SDL_JoystickOpen(device_index_);
    if (joystick_) return true;
    if (device_index_ >= 0) SDL_JoystickDetachVirtual(device_index_);
    device_index_ = -1;
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    return false;
}

bool virtual_pad_t::set_button(std::string_view name, bool down) {
    const SDL_GameControllerButton button = pad_button_of(name);
    if (!joystick_ || button == SDL_CONTROLLER_BUTTON_INVALID) return false;
    if (SDL_JoystickSetVirtualButton(static_cast<SDL_Joystick*>(joystick_), button, down ? 1 : 0) != 0) return false;
    // Reported at once, as a device reports each change: a press and its
    // release made before the next pump are both seen.
    SDL_JoystickUpdate();
    return true;
}

bool virtual_pad_t::set_stick(double x, double y) {
    if (!joystick_) return false;
    auto axis = [](double v) { return static_cast<Sint16>(std::clamp(v, -1.0, 1.0) * SDL_JOYSTICK_AXIS_MAX); };
    auto* j = static_cast<SDL_Joystick*>(joystick_);
    // SDL's y grows downwards.
    return SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, axis(x)) == 0 &&
           SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, axis(-y)) == 0;
}

}  // namespace platform::input_inject
