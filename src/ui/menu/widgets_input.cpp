// The registry's per-frame input step: the devices become logical input
// events for the widgets of the top group; the pointer's look goes to the
// widget under it; balloons wait out their delay.
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "app/settings.h"
#include "app/shell_state.h"
#include "graphics/shared_font.h"
#include "olib/shell_services.h"
#include "platform/input.h"
#include "ui/menu/widgets.h"

namespace menu2 {

bool KeyDown(const CDIApplication& in, std::uint8_t code) { return (in.keys[code] & platform::input::key_down) != 0; }
// The input state numbers pad buttons from 1.
bool PadDown(const CDIApplication& in, int button) { return PadButtonDown(in, button + 1); }

namespace {

namespace vk = platform::input::vk;

// ReleaseCursorOwner goes back to the normal mode. SetCursorOwner falls back to the widget mode
// when no owner's function takes the cursor, and ResetInput tests for that mode before it releases
// anything.
constexpr std::int32_t cursor_mode_normal = 1;
constexpr std::int32_t cursor_mode_widget = 2;

bool mouse(const CDIApplication& in, int button) { return (in.mouse.buttons[button] & 0x80) != 0; }

// Held mouse buttons share the mask with the keys, so an event built from frame_modifiers also
// tells a handler which buttons are down, as during a drag.
std::uint32_t read_modifiers(const CDIApplication& in) {
    std::uint32_t m = 0;
    if (KeyDown(in, vk::lshift) || KeyDown(in, vk::rshift) || KeyDown(in, vk::shift)) m |= event_flag::shift;
    if (KeyDown(in, vk::lcontrol) || KeyDown(in, vk::rcontrol) || KeyDown(in, vk::control)) m |= event_flag::ctrl;
    if (KeyDown(in, vk::lmenu) || KeyDown(in, vk::rmenu) || KeyDown(in, vk::menu)) m |= event_flag::alt;
    if (mouse(in, 0)) m |= event_flag::mouse_left;
    if (mouse(in, 1)) m |= event_flag::mouse_right;
    if (mouse(in, 2)) m |= event_flag::mouse_middle;
    return m;
}

// The stick's sector, 1 to 4 (up, down, left, right), or 0 when it is
// deflected less than half its range.
std::int32_t stick_direction(const CDIApplication& in) {
    // Each side of the axis is divided by its own limit, so an uneven range still reaches -1 and
    // 1. With axis_min -1000, a reading of -500 gives -0.5. A limit of 0 gives 0 instead of a
    // division by zero.
    auto norm = [&](std::int32_t v) {
        const double range = v < 0 ? -static_cast<double>(in.axis_min) : static_cast<double>(in.axis_max);
        return range > 0 ? v / range : 0.0;
    };
    const double x = norm(in.pad.stick_x), y = norm(in.pad.stick_y);
    // The length of the deflection counts, not each axis: x 0.4 and y 0.4 give about 0.57 and
    // pass, though neither axis reaches half.
    if (std::hypot(x, y) < 0.5) return 0;
    double a = std::atan2(y, x);
    // atan2 answers from -pi to pi, and the sectors below need 0 to 360 degrees. A stick at x 0, y
    // -1 gives -90, which becomes 270 and so INPUT_UP: negative y is up.
    if (a < 0) a += 2 * std::numbers::pi;
    const double deg = a * 180.0 / std::numbers::pi;
    if (deg >= 225 && deg < 315) return INPUT_UP;
    if (deg >= 45 && deg < 135) return INPUT_DOWN;
    if (deg >= 135 && deg < 225) return INPUT_LEFT;
    // What remains is the sector across the wrap, from 315 degrees up and below 45.
    return INPUT_RIGHT;
}

// Which of the logical inputs 1 to 24 are down this frame, before the
// cancelling pairs.
void read_inputs(const CDIApplication& in, std::uint32_t modifiers, bool down[input_id_count + 1]) {
    // Shift splits one key into two logical inputs. If shift is let go while Page Up stays down,
    // Update sees the shifted input end and the plain one begin, and sends a release and a press.
    const bool shift = (modifiers & event_flag::shift) != 0;
    const std::int32_t stick = stick_direction(in);
    down[INPUT_UP] = KeyDown(in, vk::up) || KeyDown(in, vk::numpad0 + 8) || stick == INPUT_UP;
    down[INPUT_DOWN] = KeyDown(in, vk::down) || KeyDown(in, vk::numpad0 + 2) || stick == INPUT_DOWN;
    down[INPUT_LEFT] = KeyDown(in, vk::left) || KeyDown(in, vk::numpad0 + 4) || stick == INPUT_LEFT;
    down[INPUT_RIGHT] = KeyDown(in, vk::right) || KeyDown(in, vk::numpad0 + 6) || stick == INPUT_RIGHT;
    // Shift applies to the keyboard key only; the pad and mouse buttons page either way. Pad
    // numbers here count from 0, as PadDown expects.
    down[INPUT_PAGE_UP] = (KeyDown(in, vk::prior) && !shift) || PadDown(in, 4) || mouse(in, 4);
    down[INPUT_PAGE_DOWN] = (KeyDown(in, vk::next) && !shift) || PadDown(in, 5) || mouse(in, 3);
    down[INPUT_SHIFT_PAGE_UP] = KeyDown(in, vk::prior) && shift;
    down[INPUT_SHIFT_PAGE_DOWN] = KeyDown(in, vk::next) && shift;
    down[INPUT_HOME] = KeyDown(in, vk::home) && !shift;
    down[INPUT_END] = KeyDown(in, vk::end) && !shift;
    down[INPUT_SHIFT_HOME] = KeyDown(in, vk::home) && shift;
    down[INPUT_SHIFT_END] = KeyDown(in, vk::end) && shift;
    down[INPUT_PREVIOUS] = (KeyDown(in, vk::tab) && shift) || PadDown(in, 6);
    down[INPUT_NEXT] = (KeyDown(in, vk::tab) && !shift) || PadDown(in, 7);
    down[INPUT_DECIDE] = KeyDown(in, vk::return_) || KeyDown(in, vk::numpad_enter) || PadDown(in, 0) || PadDown(in, 3);
    down[INPUT_CANCEL] = KeyDown(in, vk::escape) || KeyDown(in, vk::back) || KeyDown(in, vk::space) || PadDown(in, 1) || PadDown(in, 2);
    down[INPUT_POINTER_1] = mouse(in, 0);
    down[INPUT_POINTER_2] = mouse(in, 1);
    // Both members of a pair down at once: neither counts.
    static constexpr std::int32_t pairs[][2] = {
        {INPUT_UP, INPUT_DOWN},           {INPUT_LEFT, INPUT_RIGHT},          {INPUT_DECIDE, INPUT_CANCEL},
        {INPUT_PAGE_UP, INPUT_PAGE_DOWN}, {INPUT_SHIFT_PAGE_UP, INPUT_SHIFT_PAGE_DOWN},
        {INPUT_HOME, INPUT_END},          {INPUT_SHIFT_HOME, INPUT_SHIFT_END}, {INPUT_PREVIOUS, INPUT_NEXT},
        {INPUT_POINTER_1, INPUT_POINTER_2},
    };
    // A cancelled input looks released to Update: one that was held gets its release event, and
    // when the other member lets go it is pressed anew. No input stands in two pairs, so their
    // order does not matter.
    for (const auto& p : pairs)
        if (down[p[0]] && down[p[1]]) down[p[0]] = down[p[1]] = false;
}

// Serial 0 is kept for "no balloon": ShowBalloon answers it when nothing was requested, and
// DismissBalloon ignores it.
std::uint32_t balloon_serial_counter = 0;

}  // namespace

// Update calls this in every frame in which the registry is empty. reset_pending, set again by
// each frame that handles input, makes the work happen once per emptying.
void CWidgets::ResetInput() {
    std::lock_guard lock(GetMenuLock());
    if (!reset_pending) return;
    reset_pending = false;
    wheel_accumulator = DIApplication.created ? DIApplication.wheel_offset : 0;
    // State 0 means not yet seen up, 1 up and 2 held. Update sends a press only from state 1, so a
    // key still held from before the reset does nothing until it has been let go once.
    std::fill(std::begin(input_state), std::end(input_state), 0);
    event_queue.clear();
    // The next menu's widgets must learn where the pointer is even if it has not moved since.
    force_move_event = true;
    if (pointer_claimed) {
        pointer_claimed = false;
        if (RequestedCursorMode() == cursor_mode_widget) ReleaseCursorOwner();
    }
}

void CWidgets::SetCursorOwner(const std::shared_ptr<CHasChangeMouseCursor>& owner) {
    std::lock_guard lock(GetMenuLock());
    if (!owner) {
        // No new owner does not mean the old one loses the cursor: it is asked again. Dispatch
        // comes here this way in frames without events too, because pointer_claimed lasts from the
        // frame before.
        if (auto current = pointer_owner.lock())
            if (current->cursor_function && current->cursor_function(true)) return;
        SetCursorMode(cursor_mode_widget);
        return;
    }
    if (auto current = pointer_owner.lock()) {
        // The old owner is forgotten before its function runs, so that call finds no owner
        // recorded. An owner that stays the same is not told false first; it only gets the true
        // call below.
        pointer_owner.reset();
        if (current != owner && current->cursor_function) current->cursor_function(false);
    }
    if (owner->cursor_function) {
        pointer_owner = owner;
        // True means the function has set the cursor itself, so the default mode must not
        // overwrite it. After false the owner stays recorded and will still be told when it loses
        // the pointer.
        if (owner->cursor_function(true)) return;
    }
    SetCursorMode(cursor_mode_widget);
}

void CWidgets::ReleaseCursorOwner() {
    std::lock_guard lock(GetMenuLock());
    if (auto current = pointer_owner.lock()) {
        pointer_owner.reset();
        if (current->cursor_function && current->cursor_function(false)) return;
    }
    SetCursorMode(cursor_mode_normal);
}

// A wheel step has no held state, so its press and its release are queued together and input_state
// is not touched.
void CWidgets::PostWheelInput(Input_ID id) {
    event_queue.push_back({id, frame_modifiers | event_flag::press, last_pointer_x, last_pointer_y});
    event_queue.push_back({id, frame_modifiers, last_pointer_x, last_pointer_y});
}

std::uint32_t CWidgets::ShowBalloon(const char16_t* text, const float position[2], balloon_style_t style) {
    std::lock_guard lock(GetMenuLock());
    // The old balloon goes even when the new request is turned down below, so an empty text also
    // serves to clear it.
    DropBalloon();
    if (!ProcessSettings().BalloonEnable || !text || !*text) return 0;
    auto request = std::make_unique<balloon_request_t>();
    balloon_serial_counter = next_nonzero(balloon_serial_counter);
    request->serial = balloon_serial_counter;
    // The factory runs from a later Update, once the delay is over, so it keeps its own copy of
    // the text; the caller's buffer need not last that long.
    request->factory = [copy = std::u16string(text), style](long x, long y) -> balloon_ptr {
        graphics::D3DFontDesc font;
        if (!graphics::SharedFontDescription(shell::Shell().base_text_height, style.font_kind, 0, font)) return {};
        const std::uint32_t flags = style.slash_break ? 0u : ui::BALLOON_NO_SLASH_BREAK;
        balloon_ptr made(ui::CreateBalloon(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), copy.c_str(),
                                           &font, flags));
        if (made && style.frame_mode == 1) made->flags |= ui::BALLOON_TAIL_UP;
        if (made && style.frame_mode == 2) made->flags |= ui::BALLOON_TAIL_DOWN;
        return made;
    };
    request->x = position[0];
    request->y = position[1];
    const auto ms = static_cast<std::int32_t>(ProcessSettings().BalloonTime);
    // The setting is in milliseconds and the countdown in seconds: 500 becomes 0.5. A negative
    // setting counts as no delay, and the next Update shows the balloon.
    request->remaining = ms < 0 ? 0.0 : ms / 1000.0;
    balloon_request = std::move(request);
    SortIfDirty();
    // Update drops the request or the balloon as soon as change_counter differs from the value
    // noted here.
    balloon_change_counter = change_counter;
    return balloon_request->serial;
}

// The serial ties the call to one balloon, waiting or shown. An outdated serial matches neither,
// so a late dismissal cannot take away a newer balloon.
void CWidgets::DismissBalloon(std::uint32_t serial) {
    std::lock_guard lock(GetMenuLock());
    if (serial == 0) return;
    if (serial == balloon_serial)
        DropBalloon();
    else if (balloon_request && balloon_request->serial == serial)
        balloon_request.reset();
}

void CWidgets::SettlePass() {
    // The registry must not be empty here, as Front() is used unchecked; Update calls this only
    // after its empty() test.
    const std::uint32_t front_group = Front()->group;
    bool go_on = true, drawn = false, candidate = false;
    Walk(true, [&](CWidget* w) {
        if (w->drawn_frame != previous_frame_number) return false;
        drawn = true;
        if (w->settle_state != 0 && w->IsActive() && w->group == front_group) {
            candidate = true;
            if (w->OnSettle(w->settle_state == 2, w->settle_flag)) go_on = false;
        }
        return !go_on;
    });
    // A widget that could settle ends the wait at once. Otherwise the count falls only in passes
    // where some widget was drawn: from 3, three such passes reach 0 and the states are cleared.
    // With nothing drawn the count stands still.
    if (candidate)
        settle_frames = 0;
    else if (drawn)
        --settle_frames;
    if (settle_frames < 1)
        Walk(true, [](CWidget* w) {
            w->settle_state = 0;
            return false;
        });
}

void CWidgets::Dispatch() {
    std::shared_ptr<CHasChangeMouseCursor> candidate;
    // The top group as the dispatch starts: a handler that raises another
    // group does not pass the rest of this frame's events to it.
    const std::uint32_t front_group = Front() ? Front()->group : 0;
    while (!event_queue.empty()) {
        // The event is copied and removed before any handler runs, so a handler may change the
        // queue. Events it adds are handled by this same loop.
        const InputEvent event = event_queue.front();
        event_queue.pop_front();
        std::uint32_t flags = 0;
        Walk(true, [&](CWidget* w) {
            if (!w->IsActive() || w->group != front_group || w->drawn_frame != previous_frame_number) return false;
            // Held through its own owner: the call may end its last other
            // reference. Not owned at all is a programming error (bad_weak_ptr).
            const std::shared_ptr<CWidget> self = w->shared_from_this();
            // The flags replace the earlier ones, so a widget further down sees an earlier result
            // only if each handler between returns it; only the received mark is added every time.
            flags = self->OnInput(event, flags) | input_result::received;
            if (flags & input_result::pointer) {
                pointer_claimed = true;
                // The first widget with a cursor function to claim the pointer keeps it for the
                // whole frame; later claims do not displace it.
                if (!candidate)
                    if (auto c = std::dynamic_pointer_cast<CHasChangeMouseCursor>(self); c && c->cursor_function)
                        candidate = std::move(c);
            }
            return (flags & input_result::consumed) != 0;
        });
    }
    if (pointer_claimed)
        SetCursorOwner(candidate);
    else
        ReleaseCursorOwner();
}

// With no widgets the input is reset, and without devices it is skipped, but balloons and
// advancables run in both cases. Otherwise the order is settling, pointer, releases, presses and
// repeats, wheel, then Dispatch, which hands out the queue in that order.
void CWidgets::Update(double dt) {
    if (empty()) {
        ResetInput();
    } else if (DIApplication.created) {
        std::lock_guard lock(GetMenuLock());
        reset_pending = true;
        if (settle_frames > 0) SettlePass();

        const CDIApplication& in = DIApplication;
        frame_modifiers = read_modifiers(in);
        // While the window is inactive the pointer counts as being at the lowest coordinates.
        // Leaving from (100, 50) thus queues one move event, and no more follow because the stored
        // position is then the same.
        std::int32_t x = std::numeric_limits<std::int32_t>::min(), y = x;
        if (IsMainWindowActive()) {
            x = last_pointer_x, y = last_pointer_y;
            std::int32_t cx = 0, cy = 0;
            if (GetCursorClientPosition(cx, cy)) x = cx, y = cy;
        }
        bool queued = false;
        if (x != last_pointer_x || y != last_pointer_y) {
            last_pointer_x = x, last_pointer_y = y;
            event_queue.push_back({INPUT_POINTER_MOVE, frame_modifiers, x, y});
            queued = true;
        } else if (force_move_event) {
            event_queue.push_back({INPUT_POINTER_MOVE, frame_modifiers | event_flag::unmoved, x, y});
            queued = true;
        }
        // The claim is decided afresh only when a pointer event is on its way to the widgets.
        // Without one nobody could renew it, and clearing it would release the cursor of a pointer
        // at rest.
        if (queued) pointer_claimed = false;
        force_move_event = false;

        bool down[input_id_count + 1] {};
        read_inputs(in, frame_modifiers, down);
        const double now = in.clock;
        // Releases come before presses, so when one input replaces another within a frame the
        // widgets see the old one end first. A state of 0 becomes 1 here without an event.
        for (std::int32_t id = 1; id < input_id_count; ++id) {
            std::int32_t& state = input_state[id - 1];
            if (down[id]) continue;
            if (state == 2) event_queue.push_back({static_cast<Input_ID>(id), frame_modifiers, x, y});
            state = 1;
        }
        for (std::int32_t id = 1; id < input_id_count; ++id) {
            if (!down[id]) continue;
            std::int32_t& state = input_state[id - 1];
            double& next = next_repeat[id - 1];
            if (state == 1) {
                state = 2;
                event_queue.push_back({static_cast<Input_ID>(id), frame_modifiers | event_flag::press, x, y});
                next = now + in.repeat_delay;
            } else if (state == 2 && now >= next) {
                // With next at 10.0, now at 10.04 and an interval of 0.1, the following repeat
                // falls at 10.12, not at 10.14 as it would counted from now. A long frame gives
                // one repeat, not a burst.
                event_queue.push_back({static_cast<Input_ID>(id), frame_modifiers | event_flag::repeated, x, y});
                // A late repeat brings the next one half its lateness closer.
                next = next + (now - next) * 0.5 + in.repeat_interval;
            }
        }

        if (WheelEnable && in.wheel_threshold > 0) {
            const std::int32_t step = in.wheel_threshold;
            // With a threshold of 100 and an offset of 20, the count starts at 20. Adding 90 gives
            // 110, which posts a forward step and sets the count to -20; the surplus is lost. The
            // next forward step then needs more than 120, a backward one more than 80.
            wheel_accumulator += in.mouse.wheel;
            if (wheel_accumulator < -step) {
                wheel_accumulator = in.wheel_offset;
                PostWheelInput(INPUT_WHEEL_BACK);
            }
            if (wheel_accumulator > step) {
                wheel_accumulator = -in.wheel_offset;
                PostWheelInput(INPUT_WHEEL_FORWARD);
            }
        }

        Dispatch();
    }

    {
        std::lock_guard lock(GetMenuLock());
        const bool enabled = ProcessSettings().BalloonEnable != 0;
        if (balloon_request) {
            balloon_request->remaining -= dt;
            if (balloon_request->remaining <= 0) {
                if (enabled) {
                    // Adding a half before the cut rounds positions from 0 up to the nearest
                    // pixel: 12.6 becomes 13.
                    balloon_ptr made = balloon_request->factory(static_cast<long>(balloon_request->x + 0.5f),
                                                                static_cast<long>(balloon_request->y + 0.5f));
                    if (made) made->flags |= ui::BALLOON_OWNER_ONLY;
                    // A factory that made nothing leaves serial 0, so the serial given to the
                    // caller no longer matches anything.
                    balloon_serial = made ? balloon_request->serial : 0;
                    balloon = std::move(made);
                } else {
                    balloon.reset();
                    balloon_serial = 0;
                }
                balloon_request.reset();
                // Noted afresh, so only changes made after this point count against the shown
                // balloon.
                balloon_change_counter = change_counter;
            }
        }
        if (((balloon || balloon_request) && change_counter != balloon_change_counter) || !enabled) {
            DropBalloon();
            balloon_change_counter = change_counter;
        }
    }

    if (!CAdvancables::Instance().empty()) CAdvancables::Instance().AdvanceAll(dt);
}

}  // namespace menu2
