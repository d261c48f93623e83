// The map cursor's input: what one engine step of keys, pad, mouse and
// wheel does to the cursor and the battle camera. The cursor's inputter slot
// runs `input` once per step; it looks at the step's input in a fixed order
// (overlays, camera rotation, zoom, the running gesture, the running grid
// mover, presses, pointer hover), and the first thing that takes the input
// ends the step for the rest.
//
// A grid mover (keys or left stick) and a mouse gesture (pan, turn, zoom
// by dragging) each hold the engine's input lock while they run, so the
// cursor is served first and nothing else acts on the input meanwhile.
//
// Keys by virtual-key code, pad buttons by their index in the pad state (an
// XInput pad: 0 A, 1 B, 2 X, 4 left shoulder, 5 right shoulder), mouse
// buttons 0 left, 1 right, 2 middle, all read from the shell's input record
// of this step and the previous one.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "battle/hud/map_cursor.h"
#include "data/grid_cell.h"
#include "olib/input_info.h"
#include "olib/pre_shared.h"
#include "olib/step_state.h"
#include "olib/update_v2.h"

class CDIApplication;

namespace orvik::UI {
struct sound_effect_i;
}

namespace orvik::UI::Cursor {

class shared_t;

// Key and button tests over the input record: held is bit 7 of this step's
// state; pressed is held now and not at the previous step; released the
// reverse. Pad buttons count from 0.
namespace keys {
inline constexpr std::uint8_t back = 0x08, enter = 0x0D, escape = 0x1B, space = 0x20, page_up = 0x21,
                              page_down = 0x22, apps = 0x5D, lshift = 0xA0, rshift = 0xA1;
// The keypad Enter lands under this code, which is also the system's
// gamepad A key: both decide.
inline constexpr std::uint8_t gamepad_a = 0xC3;
}  // namespace keys
namespace pad {
inline constexpr int a = 0, b = 1, x = 2, left_shoulder = 4, right_shoulder = 5;
}
bool key_held(const CDIApplication& in, std::uint8_t vk);
bool key_pressed(const CDIApplication& in, std::uint8_t vk);
bool pad_held(const CDIApplication& in, int button);
bool pad_pressed(const CDIApplication& in, int button);
bool mouse_held(const CDIApplication& in, int button);
bool mouse_released(const CDIApplication& in, int button);
bool mouse_pressed(const CDIApplication& in, int button);
bool shift_held(const CDIApplication& in);

// The input lock of the engine's input walk. Made while a node is walked, it
// makes that node the holder of its container's lock (served first in the
// following steps) and marks the step's input as taken; destroyed, it lets
// the lock go if that node still holds it. It keeps the node and its
// container by weak reference only: a lock that outlives its battle lets go
// of nothing and touches nothing that has gone.
class input_lock_t {
public:
    explicit input_lock_t(const inputter::state_t& state);
    virtual ~input_lock_t();
    input_lock_t(const input_lock_t&) = delete;
    input_lock_t& operator=(const input_lock_t&) = delete;

    // Whether the node it was made for holds its container's lock now.
    bool holds() const;

private:
    std::weak_ptr<inputter::node_t> holder_;
    std::weak_ptr<inputter::container_t> container_;
};

// Which overlay a plain hold of the overlay key shows: (1, 0) after the
// first one was shown, (0, 1) after the second. Process-wide.
struct overlay_mode_t {
    std::uint8_t first = 1, second = 0;
};
overlay_mode_t& overlay_mode();

// The two held-key flag pairs of read_overlay_keys: (Space, pad button 2)
// for the first overlay and for the second.
struct overlay_flags_t {
    std::array<std::uint8_t, 2> first {};
    std::array<std::uint8_t, 2> second {};
    bool any() const { return first[0] || first[1] || second[0] || second[1]; }
};

// A grid mover: moves the cursor one cell per step of a direction record
// (the first step when the key or stick is pressed, the next ones at the
// record's repeat times).
class cursor_t : public ref_system_t, public input_lock_t, public noncopyable, public virtual virtual_t {
public:
    cursor_t(const inputter::state_t& state, shared_t& owner, input_info::device device);
    ~cursor_t() override = default;

    // The record it follows.
    virtual const input_info::direction_t& direction() const = 0;

    // One step: true while the key or stick is held (moving the cursor on
    // the first step and on each repeat), false once released. The first
    // step of a press wraps around the grid's edge, repeats stop at it.
    bool step();

    shared_t* owner;
    input_info::device device;
};

class key_cursor_t final : public cursor_t {
public:
    key_cursor_t(const inputter::state_t& state, shared_t& owner);
    const input_info::direction_t& direction() const override;
};

class pad_cursor_t final : public cursor_t {
public:
    pad_cursor_t(const inputter::state_t& state, shared_t& owner);
    const input_info::direction_t& direction() const override;
};

// The grid step of a direction record's angle seen through the camera's
// yaw: up on the screen is the grid direction the camera looks along. An
// angle on a quadrant boundary belongs to the quadrant clockwise of it.
Info::Terrain::grid_cell_t grid_step(float yaw, float angle);
// The cell one step on from `cell` in a grid of width x height: a first
// step wraps around the edge, a repeated one stays at it.
Info::Terrain::grid_cell_t stepped_cell(Info::Terrain::grid_cell_t cell, Info::Terrain::grid_cell_t step,
                                        std::int32_t width, std::int32_t height, bool first_step);

// A mouse gesture, from the press of its button to its release (or a
// cancel key). While the pointer stays within the system's drag rectangle
// of the press the gesture may still be a click; once it leaves it, the
// press is a drag for good.
class mouse_t : public ref_system_t, public input_lock_t, public noncopyable, public virtual virtual_t {
public:
    using click_t = std::function<void(const inputter::state_t& state, input_info::device device)>;

    mouse_t(const inputter::state_t& state, shared_t& owner, std::shared_ptr<sound_effect_i> sound, int button,
            click_t click);
    ~mouse_t() override = default;

    // One step: true while the gesture goes on (the input is then taken),
    // false when it ended (a click that decided leaves the input untaken).
    bool track(const inputter::state_t& state);

    // The camera move of a drag by (dx, dy) design pixels over a step of t
    // seconds (at most 1/60).
    virtual void drag(float dx, float dy, float t) = 0;

    shared_t* owner;
    int button;
    float press_x, press_y;  // client pixels
    float last_x, last_y;    // design pixels
    click_t click;
    std::shared_ptr<sound_effect_i> sound;

protected:
    // The gesture ends (released or cancelled).
    virtual void ended() {}

private:
    void cancel_sound() const;
};

// Left button: pans the look-at point over the field; a click decides.
class camera_at_t final : public mouse_t {
public:
    camera_at_t(const inputter::state_t& state, shared_t& owner, std::shared_ptr<sound_effect_i> sound, click_t click);
    ~camera_at_t() override;
    void drag(float dx, float dy, float t) override;

    // 1.0 once it has panned: its end settles the look-at point back onto
    // the field's surface.
    float moved = 0.0f;

protected:
    void ended() override;

private:
    bool settled_ = false;
};

// Right button: turns the camera; a click cancels.
class camera_rotate_t final : public mouse_t {
public:
    camera_rotate_t(const inputter::state_t& state, shared_t& owner, std::shared_ptr<sound_effect_i> sound,
                    click_t click);
    void drag(float dx, float dy, float t) override;
};

// Middle button: zooms the camera.
class camera_zoom_t final : public mouse_t {
public:
    camera_zoom_t(const inputter::state_t& state, shared_t& owner, std::shared_ptr<sound_effect_i> sound);
    void drag(float dx, float dy, float t) override;
};

// The speed factor of a drag over a step of t seconds: (1/60 / t)^(1/4).
float drag_speed(float t);
// The pan offset on the ground (x, z) of a drag (dx, dy) with the camera's
// current yaw and distance; (0, 0) for no drag.
void pan_offset(float dx, float dy, float yaw, float distance, float& ox, float& oz);
// A point of the drawing area in client pixels as design pixels (1280 by 720).
void client_to_design(float x, float y, float& dx, float& dy);

// The overlay keys now: both pairs clear unless Space or pad button 2 is
// held; Space with a Shift pressed, or pad button 2 with pad button 0
// pressed, asks for the overlay that overlay_mode does not select.
overlay_flags_t read_overlay_keys(const CDIApplication& in);

// Shows one overlay (0 first, 1 second) for the held flags: the active
// receiver's overlay handles, then the whole field's grid lines.
void show_overlay(shared_t& cursor, int which, const std::array<std::uint8_t, 2>& flags);

// The cursor's inputter slot: one step of input.
void input(shared_t& cursor, const inputter::state_t& state);

}  // namespace orvik::UI::Cursor
