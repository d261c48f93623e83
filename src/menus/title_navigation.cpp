#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "app/input_devices.h"
#include "app/platform_utilities.h"
#include "app/shell_state.h"
#include "menus/title_process.h"
#include "olib/shell_services.h"
#include "platform/input.h"
#include "platform/window.h"

namespace menus {

namespace win = platform::window;
namespace vk = platform::input::vk;

namespace {

// The pad state's axes.
constexpr std::size_t axis_x = 0, axis_y = 1, axis_count = 2;
// Directions as neighbours are indexed.
constexpr std::int32_t direction_left = 0, direction_up = 1, direction_right = 2, direction_down = 3;

// The pad buttons the title watches, numbered from 0 as the input layer
// numbers them (an XInput pad: A, B, X, Y, shoulders, Back, Start).
constexpr int pad_a = 0, pad_b = 1, pad_x = 2, pad_y = 3, pad_left_shoulder = 4, pad_right_shoulder = 5,
              pad_back = 6, pad_start = 7;
// The mouse buttons in the input record's logical order.
constexpr int mouse_left = 0, mouse_right = 1, mouse_x1 = 3, mouse_x2 = 4;
// The extra decide key of the keyboard.
constexpr std::uint32_t decide_key = vk::numpad_enter;
// The custom key table's slot of the fast-forward key.
constexpr std::size_t fast_forward_key_slot = 6;
// Time runs this much faster while fast-forward is asked for.
constexpr double fast_forward_factor = 10.0;
// A stick counts as pushed from nine tenths of its range on.
constexpr std::int32_t stick_tenths = 9;

// The pad translation's state; it lives for the whole run.
struct pad_state_t {
    std::int32_t last_x = 0, last_y = 0;  // the directions of the previous frame
    std::array<double, axis_count> timers{};  // repeat timers of the x and y axis
    std::array<bool, axis_count> first_step{true, true};
    bool decide = false, cancel = false;  // levels of the previous frame
};
pad_state_t& pad_state() {
    static pad_state_t state;
    return state;
}

// Whether a centre lies strictly on the side d of a point.
bool on_side(std::int32_t d, std::int32_t cx, std::int32_t cy, std::int32_t x, std::int32_t y) {
    switch (d) {
    case direction_left: return cx < x;
    case direction_up: return cy < y;
    case direction_right: return cx > x;
    default: return cy > y;
    }
}

// Whether p overlaps i across the direction of travel.
bool overlaps(std::int32_t d, const TitleRect& p, const TitleRect& i) {
    if (d == direction_up || d == direction_down) return p.right >= i.left && i.right >= p.left;
    return p.bottom >= i.top && i.bottom >= p.top;
}

std::int64_t distance_int(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) {
    const std::int64_t dx = std::int64_t(ax) - bx, dy = std::int64_t(ay) - by;
    return dx * dx + dy * dy;
}
float distance_float(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) {
    const float dx = float(ax) - float(bx), dy = float(ay) - float(by);
    return dx * dx + dy * dy;
}

// The nearest entry to the point among those `accept` takes, by the
// distance `measure` gives; the lowest index on a tie, -1 when none.
template <class Accept, class Measure>
std::int32_t nearest(const std::vector<CursorEntry>& entries, std::int32_t x, std::int32_t y, Accept accept,
                     Measure measure) {
    std::int32_t best = -1;
    decltype(measure(0, 0, 0, 0)) best_distance{};
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const CursorEntry& e = entries[k];
        if (!accept(std::int32_t(k), e)) continue;
        const auto d = measure(e.cx, e.cy, x, y);
        if (best < 0 || d < best_distance) best = std::int32_t(k), best_distance = d;
    }
    return best;
}

void post(win::window_t* window, std::uint32_t message, win::wparam_t wparam, win::lparam_t lparam) {
    (void)win::post_message(window, message, wparam, lparam);
}

// A click posted as its press and its release, at the point.
void post_click(win::window_t* window, std::uint32_t down, std::uint32_t up, std::uint32_t button_bit,
                win::point_t at) {
    const win::lparam_t where = win::make_point_lparam(at.x, at.y);
    post(window, down, button_bit, where);
    post(window, up, 0, where);
}
void post_left_click(win::window_t* window, win::point_t at) {
    post_click(window, win::wm::lbuttondown, win::wm::lbuttonup, win::mk::lbutton, at);
}

// The translated input goes to the main window: keys carry their code,
// releases and mouse buttons nothing (the title reads the pointer itself).
void post_main(std::uint32_t message, win::wparam_t wparam = 0) { post(shell::Shell().main_window, message, wparam, 0); }

bool pad_down(const CDIApplication& in, int button) { return PadButtonDown(in, button + 1); }
bool pad_pressed(const CDIApplication& in, int button) { return PadButtonPressed(in, button + 1); }
bool key_held(const CDIApplication& in, std::uint8_t key) { return (in.keys[key] & platform::input::key_down) != 0; }
bool mouse_held(const CDIApplication& in, int button) {
    return (in.mouse.buttons[button] & platform::input::key_down) != 0;
}
bool mouse_released(const CDIApplication& in, int button) {
    return !mouse_held(in, button) && (in.previous_mouse.buttons[button] & platform::input::key_down) != 0;
}
bool pad_present(const CDIApplication& in) { return in.pad_device || in.xinput_present; }

// Whether any input that a screen before the title may still hold is down.
bool guarded_input_down(const CDIApplication& in) {
    for (int b = pad_a; b <= pad_start; ++b)
        if (pad_down(in, b)) return true;
    return key_held(in, std::uint8_t(decide_key)) || key_held(in, vk::back) || key_held(in, vk::space) ||
           mouse_held(in, mouse_left) || mouse_held(in, mouse_right) || mouse_held(in, mouse_x1) ||
           mouse_held(in, mouse_x2);
}

// A stick value past the threshold: -1 or 1; 0 inside it.
std::int32_t stick_direction(std::int32_t value, std::int32_t threshold) {
    if (value <= -threshold) return -1;
    if (value >= threshold) return 1;
    return 0;
}

// One axis's step: the direction fires and starts the repeat timer, the
// first delay after a rest, the repeat interval while held.
std::int32_t fire(std::int32_t direction, std::size_t axis, const CDIApplication& in) {
    pad_state_t& s = pad_state();
    if (direction == 0) {
        s.first_step[axis] = true;
        return 0;
    }
    s.timers[axis] = s.first_step[axis] ? in.repeat_delay : in.repeat_interval;
    s.first_step[axis] = false;
    return direction;
}

void run_timer(std::size_t axis, double dt) {
    double& timer = pad_state().timers[axis];
    if (timer > 0.0) timer = std::max(0.0, timer - dt);
}

}  // namespace

// ------------------------------------------------------------ the graph

void CCursor::Rebuild(const std::vector<std::unique_ptr<TitleItem>>& items) {
    entries.clear();
    for (const auto& item : items) {
        if (!item || !item->Clickable()) continue;
        CursorEntry e;
        e.rect = item->rect;
        e.cx = (e.rect.left + e.rect.right) / 2;
        e.cy = (e.rect.top + e.rect.bottom) / 2;
        if (item->leftResult == title_result_page_up) e.pageKey = title_key_page_up;
        else if (item->leftResult == title_result_page_down) e.pageKey = title_key_page_down;
        entries.push_back(e);
    }
    const auto n = std::int32_t(entries.size());
    for (std::int32_t i = 0; i < n; ++i) {
        const CursorEntry& from = entries[std::size_t(i)];
        for (std::int32_t d = 0; d < title_direction_count; ++d) {
            const auto beside = [&](std::int32_t k, const CursorEntry& p) {
                return k != i && on_side(d, p.cx, p.cy, from.cx, from.cy);
            };
            std::int32_t target = nearest(
                entries, from.cx, from.cy,
                [&](std::int32_t k, const CursorEntry& p) { return beside(k, p) && overlaps(d, p.rect, from.rect); },
                distance_int);
            if (target < 0) target = nearest(entries, from.cx, from.cy, beside, distance_float);
            entries[std::size_t(i)].neighbours[std::size_t(d)] = target < 0 ? i : target;
        }
    }
}

bool CCursor::Navigate(win::window_t* window, win::point_t pointer, std::int32_t key) {
    if (entries.empty()) return false;
    // The page buttons answer their keys wherever the pointer is.
    for (const CursorEntry& e : entries) {
        if (e.pageKey == 0 || e.pageKey != key) continue;
        MovePointerTo(window, e);
        post_left_click(window, PointerSpot(e));
        return true;
    }
    const auto code = std::find(keyCodes.begin(), keyCodes.end(), key);
    if (code == keyCodes.end()) return false;
    const auto action = std::size_t(code - keyCodes.begin());
    if (action == title_key_select) {
        post_left_click(window, pointer);
        return true;
    }
    if (action == title_key_cancel) {
        post_click(window, win::wm::rbuttondown, win::wm::rbuttonup, win::mk::rbutton, pointer);
        return true;
    }
    if (action >= std::size_t(title_direction_count)) return false;
    const auto d = std::int32_t(action);

    std::int32_t target = -1;
    const auto under = std::find_if(entries.begin(), entries.end(),
                                    [&](const CursorEntry& e) { return TitleRectContains(e.rect, pointer); });
    if (under != entries.end()) {
        target = under->neighbours[std::size_t(d)];
    } else {
        target = nearest(
            entries, pointer.x, pointer.y,
            [&](std::int32_t, const CursorEntry& e) { return on_side(d, e.cx, e.cy, pointer.x, pointer.y); },
            distance_int);
        if (target < 0)
            target = nearest(entries, pointer.x, pointer.y, [](std::int32_t, const CursorEntry&) { return true; },
                             distance_float);
    }
    if (target < 0 || target >= std::int32_t(entries.size())) return false;
    MovePointerTo(window, entries[std::size_t(target)]);
    return true;
}

win::point_t PointerSpot(const CursorEntry& entry) {
    return {(entry.rect.left + entry.rect.right) / 2, entry.rect.bottom - 1};
}

void MovePointerTo(win::window_t* window, const CursorEntry& entry) {
    const win::point_t spot = PointerSpot(entry);
    std::int32_t x = spot.x, y = spot.y;
    // A pending glide of the shell would pull the pointer away again.
    CursorAutoMove.target_x = CursorAutoMove.target_y = -1;
    CursorAutoMove.start_x = CursorAutoMove.start_y = -1.0;
    (void)SetCursorClientPosition(x, y);
    std::int32_t read_x = x, read_y = y;
    if (GetCursorClientPosition(read_x, read_y)) x = read_x, y = read_y;
    post(window, win::wm::mousemove, shell::GetMouseButtonState(), win::make_point_lparam(x, y));
}

// ------------------------------------------------------------ the pad

win::point_t PadDirection(double dt) {
    const CDIApplication& in = DIApplication;
    pad_state_t& s = pad_state();
    const std::int32_t threshold = std::max(in.axis_max * stick_tenths / 10, 1);
    const bool pad = pad_present(in);
    const std::int32_t stick_x = pad ? in.pad.stick_x : 0, stick_y = pad ? in.pad.stick_y : 0;

    std::int32_t x = 0;
    if (s.timers[axis_x] == 0.0) x = fire(stick_direction(stick_x, threshold), axis_x, in);
    run_timer(axis_x, dt);

    std::int32_t y = 0;
    bool wheel_moved = false;
    if (s.timers[axis_y] == 0.0) {
        if (WheelEnable && in.wheel_threshold > 0 && in.mouse.wheel != 0) {
            // A notch away from the user scrolls down the list: one step
            // each, without the repeat delay.
            y = in.mouse.wheel > 0 ? -1 : 1;
            wheel_moved = true;
        } else {
            y = fire(stick_direction(stick_y, threshold), axis_y, in);
        }
    }
    if (wheel_moved) {
        s.first_step[axis_y] = true;
        s.timers[axis_y] = 0.0;
    } else {
        run_timer(axis_y, dt);
    }

    if (x != 0 && y != 0) {
        if (std::abs(stick_x) < std::abs(stick_y)) x = 0;
        else y = 0;
    }
    return {x, y};
}

double TranslatePadInput(double dt) {
    const CDIApplication& in = DIApplication;
    pad_state_t& s = pad_state();

    bool& guard = TitleInputGuard();
    if (guard) {
        if (!guarded_input_down(in)) guard = false;
        if (TitleScreen* title = CurrentTitleState().get()) title->leftHeld = title->rightHeld = 0;
    }

    if (ShellService->system_key_down(vk::control) || KeyPressed(in, GetKeyCustomSetting(fast_forward_key_slot)) ||
        pad_down(in, pad_x))
        dt *= fast_forward_factor;

    const win::point_t direction = PadDirection(dt);
    if (direction.x < 0) post_main(win::wm::keydown, vk::left);
    if (direction.x > 0) post_main(win::wm::keydown, vk::right);
    if (direction.y < 0) post_main(win::wm::keydown, vk::up);
    if (direction.y > 0) post_main(win::wm::keydown, vk::down);
    if ((s.last_x != 0 && direction.x == 0) || (s.last_y != 0 && direction.y == 0)) post_main(win::wm::keyup);
    s.last_x = direction.x;
    s.last_y = direction.y;

    if (MouseButtonPressed(in, mouse_left)) post_main(win::wm::lbuttondown);
    else if (mouse_released(in, mouse_left)) post_main(win::wm::lbuttonup);
    if (MouseButtonPressed(in, mouse_right)) post_main(win::wm::rbuttondown);
    else if (mouse_released(in, mouse_right)) post_main(win::wm::rbuttonup);

    const bool decide = pad_down(in, pad_a) || pad_down(in, pad_y);
    if ((decide && !s.decide) || KeyPressed(in, decide_key)) post_main(win::wm::keydown, vk::return_);
    if (!decide && s.decide) post_main(win::wm::keyup);
    s.decide = decide;

    const bool cancel = pad_down(in, pad_b) || pad_down(in, pad_x);
    if ((cancel && !s.cancel) || KeyPressed(in, vk::back) || KeyPressed(in, vk::space))
        post_main(win::wm::keydown, vk::escape);
    if (!cancel && s.cancel) post_main(win::wm::keyup);
    s.cancel = cancel;

    if (MouseButtonPressed(in, mouse_x1) || pad_pressed(in, pad_left_shoulder) || pad_pressed(in, pad_back))
        post_main(win::wm::keydown, title_key_page_up);
    if (MouseButtonPressed(in, mouse_x2) || pad_pressed(in, pad_right_shoulder) || pad_pressed(in, pad_start))
        post_main(win::wm::keydown, title_key_page_down);
    return dt;
}

}  // namespace menus
