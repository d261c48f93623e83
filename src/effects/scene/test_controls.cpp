// The effect test scene's user controls: the character steered by keys,
// pad and mouse over the field, the camera orbited and zoomed around it,
// the action motions chosen with Shift and a digit, and the click that ends
// the test.
#include "effects/scene/test_controls.h"

#include <cmath>

#include "app/shell_state.h"
#include "effects/engine/sound_cues.h"
#include "graphics/field_extend.h"
#include "olib/graphics_services.h"
#include "olib/shell_services.h"
#include "platform/input.h"
#include "platform/window.h"
#include "script/script_vars.h"

namespace trevane {

namespace {

namespace vk = platform::input::vk;
namespace math = platform::math;
constexpr float pi = 3.14159265f;

const CDIApplication& in() { return DIApplication; }
// The high bit of a key or button state is set while it is held.
bool down(std::uint8_t state) { return state & 0x80; }
bool key(std::uint8_t k) { return down(in().keys[k]); }
// True for the one frame where the key goes down, found by comparing this frame's state with the
// previous one. The button and pad variants work alike.
bool key_pressed(std::uint8_t k) { return key(k) && !down(in().previous_keys[k]); }
bool button(int b) { return down(in().mouse.buttons[b]); }
bool button_pressed(int b) { return button(b) && !down(in().previous_mouse.buttons[b]); }
bool button_released(int b) { return !button(b) && down(in().previous_mouse.buttons[b]); }
bool pad(int b) { return down(in().pad.joy.buttons[b]); }
bool pad_pressed(int b) { return pad(b) && !down(in().previous_pad.joy.buttons[b]); }
bool pad_present() { return in().pad_device || in().xinput_present; }

constexpr int left_button = 0, right_button = 1, middle_button = 2;
constexpr int pad_leave = 1;

// Keys that count as input for the idle test in ControlCharacter. Shift, Ctrl, the digits and the
// letters are not listed, so holding one of them alone still leaves the controls idle.
const std::uint8_t control_keys[] = {vk::up,    vk::down,  vk::left,  vk::right, vk::return_,      vk::escape,
                                     vk::back,  vk::space, vk::tab,   vk::next,  vk::prior,        vk::home,
                                     vk::end,   vk::numpad0 + 1,      vk::numpad0 + 2,  vk::numpad0 + 3,
                                     vk::numpad0 + 4,      vk::numpad0 + 5,      vk::numpad0 + 6,
                                     vk::numpad0 + 7,      vk::numpad0 + 8,      vk::numpad0 + 9,
                                     vk::numpad_enter};

// Indexed by selection minus 1, so the digit key 0, stored as selection 10, picks the last entry.
const char* const action_motions[10] = {"ATTACK0_%d", "ATTACK10_%d", "CAST0_%d",  "CAST1_%d", "DAMAGE_%d",
                                        "DEFENSE_%d", "JUMP0_%d",    "JUMP1_%d",  "FAINT_%d", "BASIC_%d"};

platform::window::window_t* main_window() { return shell::Shell().main_window; }

platform::window::point_t cursor() {
    platform::window::window_t* w = main_window();
    return w ? w->cursor_pos() : platform::window::point_t{};
}

// The camera's yaw as the view matrix holds it.
float view_yaw() {
    const math::matrix_t& v = orvik::graphic::DeviceCache().view;
    return std::atan2(v.m[2][0], v.m[0][0]);
}

// Turns a direction given relative to the screen into one on the ground by undoing the camera's
// yaw. Normalizing first makes walking speed independent of how far the stick is pushed.
math::vector3_t ground_direction(math::vector3_t v) {
    v = math::normalize(v);
    v = math::transform_normal(v, math::rotation_y(-view_yaw()));
    v.y = 0;
    return v;
}

}  // namespace

// 0 means no selection, 1 to 10 an entry of action_motions. ControlCharacter sets it from Shift
// and a digit, and clears it once a single-play motion has started or when walking interrupts a
// looping one.
std::int32_t SelectedMotion = 0;
bool SelectedMotionLoops = false;

const char* ActionMotionName(std::int32_t selection) {
    return selection >= 1 && selection <= 10 ? action_motions[selection - 1] : nullptr;
}

bool IsMouseIdle() {
    if (in().mouse.wheel != 0) return false;
    for (std::uint8_t b : in().mouse.buttons)
        if (down(b)) return false;
    return true;
}

bool MouseMovedBothAxes() { return in().mouse.dx != 0 && in().mouse.dy != 0; }

bool ReadStickDirection(std::int32_t& x, std::int32_t& y) {
    x = in().pad.stick_x;
    y = in().pad.stick_y;
    // The dead zone applies only when both axes are small: (499, 499) becomes (0, 0), but (600,
    // 100) is kept whole.
    if (std::abs(x) < 500 && std::abs(y) < 500) x = y = 0;
    struct step_t {
        std::uint8_t key;
        std::int32_t dx, dy;
    };
    static const step_t steps[] = {
        {vk::down, 0, 1000},           {vk::up, 0, -1000},           {vk::right, 1000, 0},
        {vk::left, -1000, 0},          {vk::numpad0 + 8, 0, -1000},  {vk::numpad0 + 9, 1000, -1000},
        {vk::numpad0 + 6, 1000, 0},    {vk::numpad0 + 3, 1000, 1000}, {vk::numpad0 + 2, 0, 1000},
        {vk::numpad0 + 1, -1000, 1000}, {vk::numpad0 + 4, -1000, 0},  {vk::numpad0 + 7, -1000, -1000},
        {vk::numpad0 + 5, 0, 1000},
    };
    for (const step_t& s : steps)
        if (key(s.key)) x += s.dx, y += s.dy;
    return x != 0 || y != 0;
}

bool CameraRelativeDirection(std::int32_t x, std::int32_t y, math::vector3_t& out) {
    out = {0, 0, 0};
    if (x == 0 && y == 0) return false;
    // Scales the vertical part by the camera's tilt and flips it, so up becomes forward. At a
    // pitch of 30 degrees y = -1000 gives z = 577, which makes a screen diagonal lean towards the
    // sideways axis.
    const float z = -std::trunc(std::tan(DefaultFieldDefinition.camera.pitch) * float(y));
    out = ground_direction({float(x), 0, z});
    return true;
}

math::vector3_t DirectionTowardCursor(const math::vector3_t& point) {
    platform::window::window_t* w = main_window();
    const platform::window::point_t c = cursor();
    const platform::window::rect_t client = w ? w->client_rect() : platform::window::rect_t{0, 0, 1280, 720};
    const std::int32_t cw = client.right - client.left > 0 ? client.right - client.left : 1;
    const std::int32_t ch = client.bottom - client.top > 0 ? client.bottom - client.top : 1;
    // Brings the cursor into a 1280 by 720 space before it is compared with the projected point:
    // in a 1920 by 1080 client area (960, 540) becomes (640, 360). The minimum of 1 above avoids
    // dividing by zero for an empty client area.
    const std::int32_t sx = c.x * 1280 / cw, sy = c.y * 720 / ch;
    const orvik::graphic::device_cache_t& cache = orvik::graphic::DeviceCache();
    const math::vector3_t p = math::project(point, cache.viewport, &cache.projection, &cache.view, nullptr);
    // Screen y grows downwards, so the y difference is taken the other way round: a cursor above
    // the point gives a positive z.
    return ground_direction({float(sx) - p.x, 0, p.y - float(sy)});
}

void CEffTest::StandCharacter() {
    if (const std::shared_ptr<CObject> actor = character.lock())
        actor->SetMotion(actor->GetInit().kind == object_kind_sprite ? "STAND_%d" : "STAND", true, 0);
}

bool CEffTest::MouseOrbit(double dt) {
    orvik::graphic::raw_camera_t& cam = DefaultFieldDefinition.camera;
    const orvik::graphic::raw_camera_t before = cam;
    platform::window::window_t* w = main_window();
    const platform::window::point_t c = cursor();
    const platform::window::rect_t client = w ? w->client_rect() : platform::window::rect_t{};
    const bool inside = c.x >= client.left && c.x < client.right && c.y >= client.top && c.y < client.bottom;
    // A drag has to start inside the client area but may continue outside it.
    if ((button_pressed(left_button) || button_pressed(right_button) || button_pressed(middle_button)) && inside) {
        dragging = true;
        drag_x = c.x, drag_y = c.y;
    }
    if (button_released(right_button) || (!button(left_button) && !button(right_button) && !button(middle_button)))
        dragging = false;
    if (dragging) {
        if (button(right_button) && !button(left_button)) {
            // 40 pixels turn the yaw by 10 degrees and the pitch by 5. The drag origin then moves
            // to the cursor, so each frame adds just its own movement.
            cam.yaw += float(c.x - drag_x) * (pi / 180) * 0.25f;
            cam.pitch += float(c.y - drag_y) * (pi / 180) * 0.125f;
            drag_x = c.x, drag_y = c.y;
        } else if (button(middle_button) || (button(left_button) && button(right_button))) {
            // Each pixel changes the distance by about 1.12, so dragging 10 pixels down moves the
            // camera some 11 units away.
            cam.distance += float(c.y - drag_y) * (pi / 180) * 64;
            drag_x = c.x, drag_y = c.y;
        }
    }
    // A wheel movement queues 5 units per frame whatever its size, and the queue is worked off at
    // 100 units per second. With dt 0.016 a step is 1.6: three steps leave 0.2, which the fourth
    // frame applies exactly, without overshoot.
    if (in().mouse.wheel > 0) pending_zoom += -5;
    if (in().mouse.wheel < 0) pending_zoom += 5;
    if (pending_zoom != 0) {
        const float s = float(dt * 100);
        if (s > std::fabs(pending_zoom)) {
            cam.distance += pending_zoom;
            pending_zoom = 0;
        } else if (pending_zoom < 0) {
            cam.distance -= s;
            pending_zoom += s;
        } else {
            cam.distance += s;
            pending_zoom -= s;
        }
    }
    return !(cam == before);
}

bool CEffTest::KeyboardCamera(double dt, bool turn_keys, bool zoom_keys) {
    orvik::graphic::raw_camera_t& cam = DefaultFieldDefinition.camera;
    const orvik::graphic::raw_camera_t before = cam;
    const float t = float(dt);
    if (turn_keys) {
        // Pitch changes by 25 degrees per second, yaw by 90 and distance by 100 units. Opposite
        // keys cancel and then report no change.
        if (key(vk::down)) cam.pitch -= 0.4363323f * t;
        if (key(vk::up)) cam.pitch += 0.4363323f * t;
        if (key(vk::right)) cam.yaw -= (pi / 2) * t;
        if (key(vk::left)) cam.yaw += (pi / 2) * t;
    }
    if (zoom_keys) {
        if (key(vk::prior)) cam.distance -= 100 * t;
        if (key(vk::next)) cam.distance += 100 * t;
    }
    return cam.yaw != before.yaw || cam.pitch != before.pitch || cam.distance != before.distance;
}

// Runs one frame of control in a fixed order: idle test, leaving, walking direction, camera,
// motion choice, then the actor. Later steps can cancel earlier ones, such as a camera change that
// drops the walk.
void CEffTest::ControlCharacter(double dt) {
    std::int32_t m = RequestedCursorMode();
    const bool mouse_idle = IsMouseIdle();
    if (m != 0 && mouse_idle) m = 1;
    bool idle = mouse_idle;
    for (std::uint8_t k : control_keys)
        if (key(k)) idle = false;
    if (pad_present()) {
        if (std::abs(in().pad.stick_x) > 499 || std::abs(in().pad.stick_y) > 499) idle = false;
        for (std::uint8_t b : in().pad.joy.buttons)
            if (down(b)) idle = false;
    }
    input_idle = idle;
    // Ignores input until everything is released once, so a key or button still held from before
    // does not act here.
    if (wait_for_release) {
        if (!idle) return;
        wait_for_release = false;
    }
    const bool shift = key(vk::lshift) || key(vk::rshift);
    const bool ctrl = key(vk::lcontrol) || key(vk::rcontrol);
    const std::shared_ptr<CObject> actor = character.lock();

    // Escape and the pad button pass both this test and the next in the same frame, so their
    // cursor distance is 0. The right button is judged on release: more than 2 pixels of travel on
    // either axis was a drag and does not leave.
    if (button_pressed(right_button) || key_pressed(vk::escape) || pad_pressed(pad_leave)) {
        const platform::window::point_t c = cursor();
        press_x = c.x, press_y = c.y;
    }
    if (button_released(right_button) || key_pressed(vk::escape) || pad_pressed(pad_leave)) {
        if (!button(left_button)) {
            const platform::window::point_t c = cursor();
            if (std::abs(c.x - press_x) <= 2 && std::abs(c.y - press_y) <= 2) {
                const ProcessStackType::iterator script = CProcess::Find("Script");
                // Brings up the process just before "Script" in the stack; at the beginning there
                // is none before it.
                if (script != ProcessStack().begin()) CProcess::BringToTop(*(script - 1));
                SetScriptVar("Result", 1);
                (void)PlayEffectSound(u"se001", 100, 0);
            }
        }
        // Also reached when a right drag ends, so the character stands and the rest of the frame,
        // including SetCursorMode, is skipped.
        StandCharacter();
        return;
    }
    if (m != 0 && m != 2) m = 1;
    math::vector3_t move{0, 0, 0}, turn{0, 0, 0};
    if (!shift) {
        // Keeps a two-button drag from turning into a walk: if the right button is let go first,
        // the left one does not steer until both are up.
        if (button(right_button)) right_latch = true;
        else if (right_latch && !button(left_button)) right_latch = false;
        if (button(left_button)) {
            if (!right_latch && actor) move = turn = DirectionTowardCursor(actor->GetPosition());
        } else {
            std::int32_t sx = 0, sy = 0;
            if (ReadStickDirection(sx, sy)) {
                (void)CameraRelativeDirection(sx, sy, move);
                turn = move;
                // Steering by stick or keys sets cursor mode 0. Otherwise, with a nonzero mode,
                // the mouse may turn the character without moving it.
                m = 0;
            } else if (m != 0 && MouseMovedBothAxes() && actor) {
                turn = DirectionTowardCursor(actor->GetPosition());
            }
        }
    }
    if (!ctrl) {
        const bool mouse_changed = MouseOrbit(dt);
        const bool keys_changed = KeyboardCamera(dt, shift, shift);
        // Both camera calls have already run, so neither hides the other's change. The walk is
        // dropped while the camera moves, including frames of a queued wheel zoom, but the turn is
        // kept.
        if (mouse_changed || keys_changed) move = {0, 0, 0};
        if (keys_changed) m = 0;
    }
    if (shift) {
        bool chosen = false;
        for (int digit = 1; digit <= 9; ++digit)
            if (key_pressed(std::uint8_t('0' + digit))) SelectedMotion = digit, chosen = true;
        if (key_pressed('0')) SelectedMotion = 10, chosen = true;
        // Z counts only at the moment the digit is pressed; releasing it later does not end the
        // loop.
        if (chosen) SelectedMotionLoops = key('Z');
    }
    const bool moving = move.x != 0 || move.z != 0;
    if (moving && SelectedMotionLoops) SelectedMotion = 0;
    // While the lock is not 0 the actor neither walks, turns nor changes motion. A selection made
    // meanwhile waits.
    if (motion_lock == 0 && actor) {
        if (moving) {
            const float k = float(character_time_scale * walk_speed * dt);
            move = {move.x * k, move.y * k, move.z * k};
            const math::vector3_t p = actor->GetPosition();
            if (!walk_mesh || key('C')) {
                actor->SetPosition(p.x + move.x, p.y + move.y, p.z + move.z);
                // Free movement leaves the walker behind, so it is marked stale and placed at the
                // actor's position before the next step on the mesh.
                if (walk_mesh) walker_stale = true;
            } else {
                if (walker_stale) {
                    (void)walk_mesh->PlaceBody(walker, {p.x, p.y, p.z});
                    walker_stale = false;
                }
                (void)graphics::Collision_MoveBodyStepped(walk_mesh, walker, {move.x, move.y, move.z});
                // The actor takes the walker's position, not p plus move, so the result of the
                // collision step decides where it ends up.
                actor->SetPosition(walker.position.x, walker.position.y, walker.position.z);
            }
        }
        // A yaw of 0 faces +z and a quarter turn faces +x. Without a turn direction the last yaw
        // stays.
        if (turn.x != 0 || turn.z != 0) actor->SetYaw(std::atan2(turn.x, turn.z));
        const bool sprite = actor->GetInit().kind == object_kind_sprite;
        const char* selected = ActionMotionName(SelectedMotion);
        const char* name = selected ? selected : moving ? (sprite ? "RUN_%d" : "RUN") : (sprite ? "STAND_%d" : "STAND");
        const bool loop = selected ? SelectedMotionLoops : true;
        actor->SetMotion(name, loop, 0);
        if (selected && !SelectedMotionLoops) {
            std::string first;
            // A single-play motion locks the actor for its length, or for 0 if no animation name
            // is found. Clearing the selection stops it from being started again once the lock
            // ends.
            motion_lock = CSpriteObj::AnimationName(name, 1, first) ? actor->GetMotionLength(first.c_str()) : 0;
            SelectedMotion = 0;
        }
    }
    SetCursorMode(m);
}

}  // namespace trevane
