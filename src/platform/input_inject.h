// Input made by a program rather than a person: keys, text, mouse and wheel
// pushed into SDL's event queue as the devices would send them, and a
// virtual game pad attached to SDL. The game reads them through its usual
// path (the window's event pump and the input devices), so scripted runs
// test what a player would touch.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::window {
class window_t;
}

namespace platform::input_inject {

// Whether SDL knows the key name ("Return", "Escape", "F3", "A" …) or the
// game-controller button name ("a", "start", "dpup" …).
bool key_name_known(std::string_view name);
bool pad_button_known(std::string_view name);
// The virtual key a key name makes, 0 for none.
std::uint8_t key_virtual_code(std::string_view name);

// Each pushes one event for the window into SDL's queue; false when the
// name is unknown or SDL refused the event.
bool push_key(const window::window_t& window, std::string_view name, bool down);
// UTF-8 text, split into as many text events as it needs.
bool push_text(const window::window_t& window, std::string_view utf8);
// A point in client coordinates; the buttons' and wheel's events carry the
// last point moved to.
bool push_mouse_move(const window::window_t& window, int x, int y);
bool push_mouse_button(const window::window_t& window, bool right, bool down);
bool push_wheel(const window::window_t& window, int notches);
// The window's close button pressed: the window manager's close request.
bool push_close(const window::window_t& window);

// A game pad SDL reports as attached while the object lives; its buttons
// and axes follow SDL's game-controller order.
class virtual_pad_t {
public:
    virtual_pad_t() = default;
    ~virtual_pad_t();
    virtual_pad_t(const virtual_pad_t&) = delete;
    virtual_pad_t& operator=(const virtual_pad_t&) = delete;

    // False, with SDL's reason kept, when SDL cannot attach one.
    bool attach();
    bool attached() const { return joystick_ != nullptr; }
    bool set_button(std::string_view name, bool down);
    // The left stick, each axis -1..1 (clamped), up positive.
    bool set_stick(double x, double y);

private:
    void* joystick_ = nullptr;  // SDL_Joystick
    int device_index_ = -1;
};

}  // namespace platform::input_inject
