/*
 * Runs the map cursor's input, one step at a time: pointer, overlay keys, camera turning and
 * zooming, and the presses that begin a drag or a held direction. input() takes its stages in a
 * fixed order and lets a running gesture or mover finish before it looks at new presses. Gestures
 * and movers derive from input_lock_t, so their lifetime is the time they hold the focus. The
 * stages share state.input_accepted: one that uses up the input clears it, and later ones test it.
 * Cell moves and clicks go back to shared_t, camera changes to the functions of cursor_camera.h.
 */
#include "battle/hud/cursor_input.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "app/settings.h"
#include "battle/hud/cursor_camera.h"
#include "battle/hud/grid_lines.h"
#include "battle/hud/map_cursor.h"
#include "battle/system/system.h"
#include "data/terrain.h"
#include "ui/widget/terrain_polylines.h"
#include "olib/camera_env.h"
#include "olib/shell_services.h"
#include "platform/input.h"
#include "ui/sound_effect.h"

namespace orvik::UI::Cursor {

namespace {

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
constexpr float quarter_pi = std::numbers::pi_v<float> / 4.0f;
// A step's time is taken as 1/60 s when it is not in (0, 1/60].
constexpr float nominal_step = 1.0f / 60.0f;
// Beyond this distance (design pixels) from the press, a drag starts almost
// where the pointer is now.
constexpr float drag_lead = 1.2f;
// Radians per design pixel in a step of 1/60 s, where drag_speed is 1: a drag of 100 pixels turns
// by about 0.74.
constexpr float rotate_drag_factor = 0.0073919827f;
// Multiplied by the root of the distance in zoom_camera: at distance 100, a drag of 10 pixels in
// 1/60 s adds 10 * 10 * 0.1 = 10.
constexpr float zoom_drag_factor = 0.1f;
constexpr float pan_factor = 0.0075f;
constexpr float wheel_zoom_amount = 2.0f;
constexpr float button_zoom_amount = 1.0f;

// Bit 0x80 is the down flag of key, pad and mouse states alike. The other bits are ignored, so a
// state of 0x01 counts as up.
bool held(std::uint8_t state) { return (state & 0x80) != 0; }

// The shell's pointer auto-move runs: its setting is on and it has a target.
bool auto_move_running() { return ProcessSettings().CursorAutoMove != 0 && ::CursorAutoMove.target_x != -1; }

input_info::input_inf_t::cursor_t* input_cursor() {
    Battle::system_t* const system = Battle::current_system();
    return system ? system->input_cursor() : nullptr;
}

// The input cursor brought up to date.
input_info::input_inf_t::cursor_t* fresh_input_cursor() {
    input_info::input_inf_t::cursor_t* const c = input_cursor();
    // The stamps let several callers share one reading: update runs only while they differ, and
    // copying the stamp afterwards makes the next call return the same values at once.
    if (c && c->read_stamp != c->stale_stamp) {
        c->update();
        c->read_stamp = c->stale_stamp;
    }
    return c;
}

// The camera of a gesture's own battle while that battle runs: one that
// outlived its battle moves no other battle's camera.
core::environment_t* own_camera(const ref_system_t& part) {
    const std::shared_ptr<Battle::system_t> battle = part.system.lock();
    // The lock fails once the battle is gone; the comparison also catches one that something still
    // owns although another battle, or none, is current.
    return battle && battle.get() == Battle::current_system() ? battle->camera_3d() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- keys

bool key_held(const CDIApplication& in, std::uint8_t vk) { return held(in.keys[vk]); }
// A press is an edge: down now and up in the previous state. A key held through both states does
// not count.
bool key_pressed(const CDIApplication& in, std::uint8_t vk) { return held(in.keys[vk]) && !held(in.previous_keys[vk]); }
bool pad_held(const CDIApplication& in, int button) {
    // The range test comes before the array is read, so a button number of -1 or 128 simply counts
    // as not held.
    return button >= 0 && button < 128 && held(in.pad.joy.buttons[button]);
}
bool pad_pressed(const CDIApplication& in, int button) {
    // pad_held has to come first: its range test also guards the index into the previous state.
    return pad_held(in, button) && !held(in.previous_pad.joy.buttons[button]);
}
bool mouse_held(const CDIApplication& in, int button) { return button >= 0 && button < 8 && held(in.mouse.buttons[button]); }
bool mouse_released(const CDIApplication& in, int button) {
    // This needs a range test of its own, because mouse_held answers false both for a button that
    // is up and for a number out of range.
    return button >= 0 && button < 8 && !held(in.mouse.buttons[button]) && held(in.previous_mouse.buttons[button]);
}
bool mouse_pressed(const CDIApplication& in, int button) {
    return mouse_held(in, button) && !held(in.previous_mouse.buttons[button]);
}
bool shift_held(const CDIApplication& in) { return key_held(in, keys::lshift) || key_held(in, keys::rshift); }

// ---------------------------------------------------------------- input lock

input_lock_t::input_lock_t(const inputter::state_t& state) : holder_(state.focused) {
    // The node focused in this state becomes the holder, and its container's focus is set to it.
    // The destructor and holds() compare against that same node later.
    if (const std::shared_ptr<inputter::node_t> node = holder_.lock()) {
        container_ = node->link().container;
        if (const std::shared_ptr<inputter::container_t> container = container_.lock()) container->focused = node;
    }
    // Cleared even when no node was focused, so that the press which made this lock is not used
    // again in the same step.
    state.input_accepted = false;
}

input_lock_t::~input_lock_t() {
    const std::shared_ptr<inputter::container_t> container = container_.lock();
    if (!container) return;
    // The holder may be going itself (the cursor drops its gesture as it
    // ends): compare the references, not what they point at.
    const std::weak_ptr<inputter::node_t>& focused = container->focused;
    // Neither side ordering before the other means the same owner, which also works once the node
    // has expired. A focus that has since gone to another node is left alone.
    if (!focused.owner_before(holder_) && !holder_.owner_before(focused)) container->focused.reset();
}

bool input_lock_t::holds() const {
    const std::shared_ptr<inputter::container_t> container = container_.lock();
    if (!container) return false;
    const std::shared_ptr<inputter::node_t> focused = container->focused.lock();
    // The test for null matters: with both the focus and the holder gone, two empty pointers would
    // compare equal and the lock would seem held.
    return focused && focused == holder_.lock();
}

overlay_mode_t& overlay_mode() {
    // One value for the whole process, so the choice of pair outlives a single cursor: the next
    // hold of the overlay key starts with the pair shown last.
    static overlay_mode_t mode;
    return mode;
}

// ---------------------------------------------------------------- grid movers

Info::Terrain::grid_cell_t grid_step(float yaw, float angle) {
    // The angle is relative to the view, so the yaw is added to get a direction on the field. Each
    // quarter is centred on an axis: yaw 0.5 and angle 0.4 make 0.9, beyond pi/4, so q is 1. A sum
    // of 6.0 fits none of the ranges below and stays 0.
    float a = std::fmod(yaw + angle, two_pi);
    if (a < 0) a += two_pi;
    // Lifting a tiny negative rest can round to a whole turn, which is the same direction as 0.
    if (a >= two_pi) a = 0;
    int q = 0;
    if (a >= quarter_pi && a < 3 * quarter_pi) q = 1;
    else if (a >= 3 * quarter_pi && a < 5 * quarter_pi) q = 2;
    else if (a >= 5 * quarter_pi && a < 7 * quarter_pi) q = 3;
    return Info::direction_step(q);
}

Info::Terrain::grid_cell_t stepped_cell(Info::Terrain::grid_cell_t cell, Info::Terrain::grid_cell_t step,
                                        std::int32_t width, std::int32_t height, bool first_step) {
    Info::Terrain::grid_cell_t next {cell.x + step.x, cell.z + step.z};
    // Without a field size there is nothing to wrap or clamp against, and clamp would get an upper
    // bound below its lower one.
    if (width <= 0 || height <= 0) return next;
    // The first step of a press wraps around the field, a repeated one stops at the edge. With a
    // width of 20, going from x = 19 by 1 leads to 0 on the first step and stays at 19 on a
    // repeat.
    if (first_step) {
        if (next.x >= width) next.x = 0;
        else if (next.x < 0) next.x = width - 1;
        if (next.z >= height) next.z = 0;
        else if (next.z < 0) next.z = height - 1;
    } else {
        next.x = std::clamp(next.x, 0, width - 1);
        next.z = std::clamp(next.z, 0, height - 1);
    }
    return next;
}

// The cursor's address is kept, so a mover must not outlive the cursor that holds it.
cursor_t::cursor_t(const inputter::state_t& state, shared_t& owner_cursor, input_info::device d)
    : input_lock_t(state), owner(&owner_cursor), device(d) {}

bool cursor_t::step() {
    const input_info::direction_t& record = direction();
    // A repeat of -1 keeps the mover waiting without a move, 1 and 2 make it move, and any other
    // value, 0 included, ends it.
    if (record.repeat == -1) return true;
    if (record.repeat != 1 && record.repeat != 2) return false;
    // A mover that outlived its battle moves nothing.
    const std::shared_ptr<Battle::system_t> battle = system.lock();
    core::environment_t* const env = battle ? battle->camera_3d() : nullptr;
    if (!env) return false;
    // The current yaw is used, not the target, so that a step agrees with the view while a turn is
    // still easing.
    const float yaw = env->block().current.camera.yaw;
    const Info::Terrain::terraininf_t& terrain = battle->terrain();
    const Info::Terrain::grid_cell_t next =
        stepped_cell(cursor_cell, grid_step(yaw, record.angle), terrain.width, terrain.height, record.repeat == 2);
    // The answer also decides the mover's life: on false, input() drops it and the focus lock goes
    // with it.
    return owner->move_active_to(next, device);
}

key_cursor_t::key_cursor_t(const inputter::state_t& state, shared_t& owner_cursor)
    : cursor_t(state, owner_cursor, input_info::device::key) {}

const input_info::direction_t& key_cursor_t::direction() const {
    // Static because a reference is returned: it must still be valid after the call when there is
    // no input cursor to read from.
    static const input_info::direction_t idle;
    input_info::input_inf_t::cursor_t* const c = input_cursor();
    return c ? input_info::state_of(*c).key_direction : idle;
}

pad_cursor_t::pad_cursor_t(const inputter::state_t& state, shared_t& owner_cursor)
    : cursor_t(state, owner_cursor, input_info::device::pad) {}

const input_info::direction_t& pad_cursor_t::direction() const {
    static const input_info::direction_t idle;
    input_info::input_inf_t::cursor_t* const c = input_cursor();
    return c ? input_info::state_of(*c).stick_direction : idle;
}

// ---------------------------------------------------------------- gestures

float drag_speed(float t) { return std::pow(nominal_step / t, 0.25f); }

void pan_offset(float dx, float dy, float yaw, float distance, float& ox, float& oz) {
    // Both results are set before the early return, so a drag of length 0 gives a clean zero
    // offset.
    ox = oz = 0.0f;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len == 0.0f) return;
    // The angle is 0 for a drag straight down the screen, and the yaw turns it into the field's
    // directions. With dx = 0, dy = 10, yaw 0 and distance 100, the length is 10 * 0.0075 * 10 =
    // 0.75, so ox is 0 and oz is 0.75.
    const float d = std::atan2(-dx, dy) + yaw;
    const float l = std::sqrt(distance) * pan_factor * len;
    ox = l * std::sin(d);
    oz = l * std::cos(d);
}

void client_to_design(float x, float y, float& dx, float& dy) {
    const rect32_t& r = ClientDrawRect;
    const float w = static_cast<float>(r.right - r.left), h = static_cast<float>(r.bottom - r.top);
    // The client area is mapped onto 1280 x 720, so a drag means the same in a window of another
    // size: in an area 1920 wide starting at 0, x = 960 becomes 640. An area without width keeps
    // the scale at 1 instead of dividing by 0.
    dx = (x - static_cast<float>(r.left)) * (w != 0.0f ? 1280.0f / w : 1.0f);
    dy = (y - static_cast<float>(r.top)) * (h != 0.0f ? 720.0f / h : 1.0f);
}

mouse_t::mouse_t(const inputter::state_t& state, shared_t& owner_cursor, std::shared_ptr<sound_effect_i> sound_player,
                 int mouse_button, click_t click_action)
    : input_lock_t(state), owner(&owner_cursor), button(mouse_button), click(std::move(click_action)),
      sound(std::move(sound_player)) {
    // The press point stays in client pixels for the drag rectangle test in track, while last_x
    // and last_y are in design pixels for the drag distances.
    const input_info::input_inf_t::cursor_t* const c = fresh_input_cursor();
    press_x = c ? c->x : 0.0f;
    press_y = c ? c->y : 0.0f;
    client_to_design(press_x, press_y, last_x, last_y);
}

void mouse_t::cancel_sound() const {
    if (sound) sound->request(sound_request_cancel);
}

// True while the gesture goes on. Cancel keys come first, then the wait for a click inside the
// drag rectangle, then the drag itself. Every path that returns false has called ended.
bool mouse_t::track(const inputter::state_t& state) {
    const CDIApplication& in = DIApplication;
    // Cancelling works whatever the mouse button does. Clearing input_accepted keeps the same key
    // press from reaching the cursor's own cancel later in this step.
    if (key_pressed(in, keys::escape) || key_pressed(in, keys::back) || pad_pressed(in, pad::b)) {
        cancel_sound();
        state.input_accepted = false;
        ended();
        return false;
    }
    const input_info::input_inf_t::cursor_t* const c = fresh_input_cursor();
    const float x = c ? c->x : press_x, y = c ? c->y : press_y;
    // While click is set, the pointer has not yet left the rectangle around the press. A gesture
    // built without one, like the zoom, drags from its first step.
    if (click) {
        if (platform::input::within_drag_rectangle(platform::input::system_settings(), press_x, press_y, x, y)) {
            if (state.input_accepted && mouse_released(in, button)) {
                // A copy is called, so that the function stays whole even if the action leads to
                // the member being changed. Whether the input counts as used is left to the action
                // here.
                const click_t action = click;
                action(state, input_info::device::mouse);
                ended();
                return false;
            }
            if (mouse_held(in, button)) {
                state.input_accepted = false;
                return true;
            }
            // The button is up, but no accepted release was seen, for instance because someone
            // else took the input: the click is given up.
            cancel_sound();
            state.input_accepted = false;
            ended();
            return false;
        }
        // Out of the rectangle: a drag for good, starting from almost where
        // the pointer is now.
        click = nullptr;
        float px = 0, py = 0, cx = 0, cy = 0;
        client_to_design(press_x, press_y, px, py);
        client_to_design(x, y, cx, cy);
        const float d = std::hypot(px - cx, py - cy);
        // The way covered while waiting for a click is mostly dropped, so the camera does not
        // jump. Pressed at (100, 100) with the pointer now at (110, 100), d is 10 and last_x
        // becomes 110 - 10 * 0.12 = 108.8: the first drag is 1.2 long. A shorter way is dragged in
        // full from the press.
        if (d > drag_lead) {
            last_x = cx + (px - cx) * (drag_lead / d);
            last_y = cy + (py - cy) * (drag_lead / d);
        }
    }
    if (mouse_held(in, button)) {
        float cx = 0, cy = 0;
        client_to_design(x, y, cx, cy);
        // drag_speed divides by t, so 0 must not get through. A long step of 0.1 s also counts as
        // 1/60 s, which keeps the speed at 1.
        const float t = state.elapsed > 0.0 && state.elapsed <= nominal_step ? static_cast<float>(state.elapsed)
                                                                              : nominal_step;
        drag(cx - last_x, cy - last_y, t);
        // Remembered whatever drag did with the movement, so a step in which the camera could not
        // move is not made up for later.
        last_x = cx;
        last_y = cy;
        state.input_accepted = false;
        return true;
    }
    state.input_accepted = false;
    ended();
    return false;
}

camera_at_t::camera_at_t(const inputter::state_t& state, shared_t& owner_cursor,
                         std::shared_ptr<sound_effect_i> sound_player, click_t click_action)
    : mouse_t(state, owner_cursor, std::move(sound_player), 0, std::move(click_action)) {}

// After a normal end settled_ is already true and nothing runs twice. In a destructor the call
// resolves to this class's own ended.
camera_at_t::~camera_at_t() {
    // Dropped while it runs (its context or battle went): a pan still ends
    // on the field's surface.
    if (!settled_) ended();
}

void camera_at_t::drag(float dx, float dy, float) {
    core::environment_t* const env = own_camera(*this);
    if (!env) return;
    const graphic::raw_camera_t& current = env->block().current.camera;
    float ox = 0, oz = 0;
    pan_offset(dx, dy, current.yaw, current.distance, ox, oz);
    if (ox == 0.0f && oz == 0.0f && dx == 0.0f && dy == 0.0f) return;
    // The offset goes on top of the target, not the current point, so that quick drags add up
    // while the camera still eases. A copy is taken because set_camera_target may replace the
    // block it came from.
    const graphic::raw_camera_t target =
        env->block().target_camera ? *env->block().target_camera : graphic::raw_camera_t {};
    set_camera_target({target.x + ox, target.y, target.z + oz}, true);
    // Tells ended that there is a pan to settle; a plain click never gets here and leaves the
    // camera alone.
    moved = 1.0f;
}

void camera_at_t::ended() {
    if (settled_) return;
    // Set before the other tests, so that a later call, such as the destructor's, returns at once
    // even when there was nothing to settle.
    settled_ = true;
    if (moved == 0.0f) return;
    core::environment_t* const env = own_camera(*this);
    if (!env || !env->block().target_camera) return;
    const graphic::raw_camera_t& target = *env->block().target_camera;
    // Passing false takes the height from the ground under the target again.
    set_camera_target({target.x, target.y, target.z}, false);
}

camera_rotate_t::camera_rotate_t(const inputter::state_t& state, shared_t& owner_cursor,
                                 std::shared_ptr<sound_effect_i> sound_player, click_t click_action)
    : mouse_t(state, owner_cursor, std::move(sound_player), 1, std::move(click_action)) {}

// The eye options do not apply to turning by the mouse.
void camera_rotate_t::drag(float dx, float dy, float t) {
    // drag_speed grows as steps get shorter: it is 1 at 1/60 s and 4^(1/4), about 1.41, at 1/240
    // s.
    if (own_camera(*this)) (void)rotate_camera(dx, dy, drag_speed(t) * rotate_drag_factor);
}

camera_zoom_t::camera_zoom_t(const inputter::state_t& state, shared_t& owner_cursor,
                             std::shared_ptr<sound_effect_i> sound_player)
    : mouse_t(state, owner_cursor, std::move(sound_player), 2, nullptr) {}

void camera_zoom_t::drag(float, float dy, float t) {
    // Sideways movement is ignored. Dragging down gives a positive dy and moves the camera away,
    // dragging up brings it closer.
    if (own_camera(*this)) (void)zoom_camera(dy, drag_speed(t) * zoom_drag_factor);
}

// ---------------------------------------------------------------- overlays

overlay_flags_t read_overlay_keys(const CDIApplication& in) {
    overlay_flags_t flags;
    const bool space = key_held(in, keys::space), pad_x = pad_held(in, pad::x);
    if (!space && !pad_x) return flags;
    // The switch to the other pair needs a fresh press while the overlay key is held, so it is
    // true only in the step of that press. show_overlay then stores the new choice in
    // overlay_mode, and the following steps keep selecting it.
    const bool other = (space && (key_pressed(in, keys::lshift) || key_pressed(in, keys::rshift))) ||
                       (pad_x && pad_pressed(in, pad::a));
    // overlay_mode is {1, 0} after the first pair was shown and {0, 1} after the second, so its
    // second value alone tells which comes up without a switch.
    const bool selects_first = overlay_mode().second == 0;
    const bool first = other ? !selects_first : selects_first;
    std::array<std::uint8_t, 2>& pair = first ? flags.first : flags.second;
    // Entry 0 stands for the keyboard and entry 1 for the pad; both are set when both hold the
    // overlay.
    pair = {static_cast<std::uint8_t>(space), static_cast<std::uint8_t>(pad_x)};
    return flags;
}

void show_overlay(shared_t& cursor, int which, const std::array<std::uint8_t, 2>& flags) {
    // The handles of the previous pair go before new ones are added, so the two pairs are never
    // held together.
    cursor.overlay_handles.clear();
    cursor.overlay_keys.fill(0);
    // Slots 0 and 1 belong to the first pair, 2 and 3 to the second; overlay_keys_step reads them
    // to see which pair is up.
    cursor.overlay_keys[which == 0 ? 0 : 2] = flags[0];
    cursor.overlay_keys[which == 0 ? 1 : 3] = flags[1];
    if (flags[0] || flags[1]) overlay_mode() = which == 0 ? overlay_mode_t {1, 0} : overlay_mode_t {0, 1};
    const std::shared_ptr<context_t> active = cursor.active();
    // The receiver adds its own handles first; without an active context or a living receiver only
    // the grid lines below are shown.
    if (const std::shared_ptr<notice_i> receiver = active ? active->receiver.lock() : nullptr) {
        if (which == 0) receiver->add_first_overlay(cursor.overlay_handles);
        else receiver->add_second_overlay(cursor.overlay_handles);
    }
    // At 0 the lines are built from the battle's terrain and need a running battle; any other
    // value takes the ready holder of all kinds.
    if (ProcessSettings().BtlGridLine == 0) {
        Battle::system_t* const system = Battle::current_system();
        if (system)
            cursor.overlay_handles.push_back(
                Info::Terrain::make_grid_lines(system->terrain(), ProcessSettings().BtlVerticalLine != 0));
    } else {
        cursor.overlay_handles.push_back(GRID_LINE::add_all_kinds_holder());
    }
}

// ---------------------------------------------------------------- input

namespace {

// Step 2.2: builds the overlay once per hold, again when the hold switches
// to the other pair.
void overlay_keys_step(shared_t& cursor, const CDIApplication& in) {
    const overlay_flags_t flags = read_overlay_keys(in);
    if (!flags.any()) {
        cursor.overlay_handles.clear();
        cursor.overlay_keys.fill(0);
        return;
    }
    const auto& k = cursor.overlay_keys;
    // A pair already up is not built again: once space has set slot 0, later steps find a handle
    // and a set slot and do nothing, even if the pad joins the hold.
    if (flags.first[0] || flags.first[1]) {
        if (cursor.overlay_handles.empty() || (!k[0] && !k[1])) show_overlay(cursor, 0, flags.first);
    } else if (cursor.overlay_handles.empty() || (!k[2] && !k[3])) {
        show_overlay(cursor, 1, flags.second);
    }
}

bool rotation_step(shared_t& cursor, const inputter::state_t& state, const input_info::input_inf_t& info,
                   const CDIApplication& in) {
    const bool snap = ProcessSettings().BtlEyeDiagonal == 0;
    // The sources are tried in turn and the first that turns the camera ends the search, so one
    // step never turns twice.
    if (rotate_by_direction(cursor, state, input_info::device::pad, info.right_stick_direction, snap)) return true;
    if (pad_held(in, pad::x) && rotate_by_direction(cursor, state, input_info::device::pad, info.stick_direction, snap))
        return true;
    // The arrow keys pass false for snap, so the diagonal setting applies to the pad alone.
    return shift_held(in) && rotate_by_direction(cursor, state, input_info::device::key, info.key_direction, false);
}

bool zoom_step(shared_t& cursor, const inputter::state_t& state, std::int32_t old_wheel, const CDIApplication& in) {
    // input() has already stored the new count, hence the old one as a parameter. Only the
    // direction matters: going from 5 to 8 notches in one step zooms as much as going from 5 to 6.
    const std::int32_t wheel = cursor.wheel_count;
    if (zoom_by_buttons(cursor, state, input_info::device::mouse, wheel > old_wheel, wheel < old_wheel,
                        wheel_zoom_amount))
        return true;
    if (zoom_by_buttons(cursor, state, input_info::device::pad, pad_held(in, pad::left_shoulder),
                        pad_held(in, pad::right_shoulder), button_zoom_amount))
        return true;
    return zoom_by_buttons(cursor, state, input_info::device::key, key_held(in, keys::page_up),
                           key_held(in, keys::page_down), button_zoom_amount);
}

// Step 7: the presses, the first that applies; true when input ends.
bool press_step(shared_t& cursor, const inputter::state_t& state, const input_info::input_inf_t& info,
                const CDIApplication& in) {
    const bool inside = info.cursor.inside;
    const auto start_gesture = [&](std::shared_ptr<mouse_t> gesture) {
        cursor.last_device = input_info::device::mouse;
        cursor.gesture = std::move(gesture);
    };
    // The click actions hold the cursor weakly, because the cursor holds the gesture: a strong
    // reference would close a circle and keep both alive.
    const std::weak_ptr<shared_t> weak =
        std::static_pointer_cast<shared_t>(std::shared_ptr<inputter::node_t>(cursor.link().self));
    // ask_start stands last in the condition, so the receiver is asked only about a press that
    // would really start something. A refusal falls through to the tests below.
    if (mouse_pressed(in, 0) && inside && cursor.ask_start(state, action_move, input_info::device::mouse)) {
        start_gesture(std::make_shared<camera_at_t>(state, cursor, cursor.sound,
                                                    [weak](const inputter::state_t& s, input_info::device d) {
                                                        if (const auto c = weak.lock()) c->decide(s, d);
                                                    }));
        return true;
    }
    if (mouse_pressed(in, 1) && inside && cursor.ask_start(state, action_rotate, input_info::device::mouse)) {
        start_gesture(std::make_shared<camera_rotate_t>(state, cursor, cursor.sound,
                                                        [weak](const inputter::state_t& s, input_info::device d) {
                                                            if (const auto c = weak.lock()) c->cancel(s, d);
                                                        }));
        return true;
    }
    if (mouse_pressed(in, 2) && inside && cursor.ask_start(state, action_zoom, input_info::device::mouse)) {
        start_gesture(std::make_shared<camera_zoom_t>(state, cursor, cursor.sound));
        return true;
    }
    // While pad x is held the stick turns the camera in rotation_step, so it must not move the
    // cursor as well. A repeat of 2 marks the first step of a push.
    if (!pad_held(in, pad::x) && info.stick_direction.repeat == 2 &&
        cursor.ask_start(state, action_move, input_info::device::pad)) {
        cursor.last_device = input_info::device::pad;
        // The stage that steps movers has already passed in this step, so the first move is made
        // here. Its result is ignored: the next step decides whether the mover stays.
        auto mover = std::make_shared<pad_cursor_t>(state, cursor);
        (void)mover->step();
        cursor.mover = std::move(mover);
        return true;
    }
    // Shift gives the arrow keys to the camera, just as pad x does with the stick.
    if (!shift_held(in) && info.key_direction.repeat == 2 &&
        cursor.ask_start(state, action_move, input_info::device::key)) {
        cursor.last_device = input_info::device::key;
        auto mover = std::make_shared<key_cursor_t>(state, cursor);
        (void)mover->step();
        cursor.mover = std::move(mover);
        return true;
    }
    // One chain, so at most one of these runs in a step, and a cancel goes before a decision
    // pressed at the same time.
    if (pad_pressed(in, pad::b)) cursor.cancel(state, input_info::device::pad);
    else if (key_pressed(in, keys::escape) || key_pressed(in, keys::back)) cursor.cancel(state, input_info::device::key);
    else if (pad_pressed(in, pad::a)) cursor.decide(state, input_info::device::pad);
    else if (key_pressed(in, keys::enter) || key_pressed(in, keys::gamepad_a))
        cursor.decide(state, input_info::device::key);
    // False even after a decision or a cancel: no gesture or mover has started, so the hover stage
    // still gets its turn.
    return false;
}

}  // namespace

void input(shared_t& cursor, const inputter::state_t& state) {
    // The cursor's parts may drop the last context (and with it the cursor)
    // from a receiver's call: keep it alive for this step.
    const std::shared_ptr<inputter::node_t> keep = cursor.link().self.lock();
    const CDIApplication& in = DIApplication;

    // 1. The system's pointer: hover follows only a pointer that moved.
    const platform::input::screen_point_t os = platform::input::screen_pointer();
    const bool pointer_moved = os.x != cursor.os_pointer.x || os.y != cursor.os_pointer.y;
    cursor.os_pointer = {os.x, os.y};

    input_info::input_inf_t::cursor_t* const c = fresh_input_cursor();
    if (!c) return;
    const input_info::input_inf_t& info = input_info::state_of(*c);
    // Holding this key shuts out the overlay keys, the camera controls and new presses. The
    // pointer position and the wheel count are still followed, and a running gesture or mover goes
    // on.
    const bool apps = key_held(in, keys::apps);

    // 2. Untaken input: the pointer, the overlay keys, turning and zooming.
    if (state.input_accepted) {
        // The old values are saved before they are overwritten, for the movement test and for
        // zoom_step. In steps without accepted input the stored wheel count stays, so notches
        // turned meanwhile show up as a difference in the next accepted step.
        const float old_x = cursor.pointer_position.x, old_y = cursor.pointer_position.y;
        const std::int32_t old_wheel = cursor.wheel_count;
        cursor.pointer_position = {c->x, c->y};
        cursor.wheel_count = info.wheel_notches;
        if (!apps) {
            if (c->inside && cursor.last_device != input_info::device::mouse && (c->x != old_x || c->y != old_y))
                cursor.last_device = input_info::device::mouse;
            overlay_keys_step(cursor, in);
            // Zooming is tried even after a turn took the input, so both can happen in one step.
            // Clearing the flag keeps the presses and the hover out, but not a running gesture or
            // mover.
            if (rotation_step(cursor, state, info, in)) state.input_accepted = false;
            if (zoom_step(cursor, state, old_wheel, in)) state.input_accepted = false;
        }
    }
    // 3. A released overlay key lets the overlay go even when the input was
    // taken by someone else.
    if (!cursor.overlay_handles.empty() && !read_overlay_keys(in).any()) {
        cursor.overlay_handles.clear();
        cursor.overlay_keys.fill(0);
    }
    // 4. and 5. A running gesture or mover has the input to itself.
    if (cursor.gesture) {
        // The local reference keeps the gesture alive while track runs, since its click action may
        // make the cursor drop it.
        const std::shared_ptr<mouse_t> gesture = cursor.gesture;
        if (gesture->track(state)) return;
        // Reset only if it is still the same one; a gesture that has been put in its place
        // meanwhile stays.
        if (cursor.gesture == gesture) cursor.gesture.reset();
    }
    if (cursor.mover) {
        // Held and compared in the same way, because a move calls back into the cursor, which may
        // replace or drop the mover.
        const std::shared_ptr<cursor_t> mover = cursor.mover;
        if (mover->step()) return;
        if (cursor.mover == mover) cursor.mover.reset();
    }
    // 6.
    if (!state.input_accepted) return;
    // 7. Presses.
    if (!apps && press_step(cursor, state, info, in)) return;
    // 8. Pointer hover.
    if (pointer_moved && cursor.last_device == input_info::device::mouse && !auto_move_running())
        (void)cursor.move_active_to(cursor.cell_under_mouse(), input_info::device::mouse);
}

// The qualified name picks the free function; a plain input would find this method.
void shared_t::input(const inputter::state_t& state) { Cursor::input(*this, state); }

}  // namespace orvik::UI::Cursor
