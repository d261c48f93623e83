// The popup menus' input: the focused menu's keys, pad, pointer and wheel
// once a frame, the focus, selection moves, pointer hover and the help
// balloon.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "app/settings.h"
#include "olib/shell_services.h"
#include "platform/input.h"
#include "ui/menu/popup_menu.h"

namespace {

namespace vk = platform::input::vk;
using rect_t = CMenu::rect_t;

// Requested mouse-cursor modes: hidden after key input, the normal pointer,
// the pointer over something clickable.
constexpr std::int32_t cursor_hidden = 0, cursor_normal = 1, cursor_clickable = 2;
// XInput's A button as a virtual key.
constexpr std::uint8_t vk_gamepad_a = 0xC3;
// A stick counts past nine tenths of its range, and not at all below half
// of that.
constexpr std::int32_t stick_tenths = 9;
// Pad buttons (XInput order).
constexpr int pad_a = 0, pad_b = 1, pad_x = 2, pad_y = 3, pad_left_shoulder = 4, pad_right_shoulder = 5,
              pad_back = 6, pad_start = 7;
constexpr int mouse_left = 0, mouse_right = 1;

// One row ties a virtual key to a menu key. With newly_pressed the row counts on a fresh press;
// without it the row counts while the key is held, and the repeat countdown in UpdateAll spaces
// out the resulting steps.
struct key_entry_t {
    std::uint8_t code;
    bool newly_pressed;
    std::int32_t key;
    bool moves = false;  // an up or down key: the selection moved by keys
};
// Tested in order; the first that counts wins.
constexpr key_entry_t key_table[] = {
    {vk::up, false, CMenu::key_up, true},         {vk::numpad0 + 8, false, CMenu::key_up, true},
    {vk::up, false, CMenu::key_up, true},         {vk::down, false, CMenu::key_down, true},
    {vk::numpad0 + 2, false, CMenu::key_down, true}, {vk::down, false, CMenu::key_down, true},
    {vk::left, false, CMenu::key_left},     {vk::numpad0 + 4, false, CMenu::key_left},
    {vk::left, false, CMenu::key_left},     {vk::right, false, CMenu::key_right},
    {vk::numpad0 + 6, false, CMenu::key_right}, {vk::right, false, CMenu::key_right},
    {vk::prior, false, CMenu::key_page_up}, {vk::next, false, CMenu::key_page_down},
    {vk::return_, true, CMenu::key_decide}, {vk_gamepad_a, true, CMenu::key_decide},
    {vk::escape, true, CMenu::key_cancel},  {vk::back, true, CMenu::key_cancel},
    {vk::space, true, CMenu::key_cancel},
};

// Compares the address with the list and never reads through it, so it may be asked about a menu
// that a callback has just destroyed. Callers must ask again after each callback before touching
// the menu.
bool PopupMenuInputListed(const CMenu* menu) {
    const auto& menus = CMenu::Menus();
    return menu && std::find(menus.begin(), menus.end(), menu) != menus.end();
}

// Left and top edges belong to the rectangle, right and bottom do not: with left 10 and right 20,
// x = 10 is inside and 20 is outside. An empty rectangle holds no point.
bool Inside(const rect_t& r, std::int32_t x, std::int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool Selectable(const CMenu::item_t& item) { return (item.flags & popup_item_flag::unselectable) == 0; }

// The pointer in client pixels, or (INT_MIN, INT_MIN) while another window
// is active.
void PointerPosition(std::int32_t& x, std::int32_t& y) {
    // Set before either test, so both ways of failing leave a point that lies in no ordinary
    // rectangle, and callers need no separate flag.
    x = y = INT_MIN;
    if (!IsMainWindowActive()) return;
    std::int32_t cx = 0, cy = 0;
    if (GetCursorClientPosition(cx, cy)) x = cx, y = cy;
}

// Puts x in the low 16 bits and y in the high 16, so (5, 3) becomes 0x00030005. Higher bits of
// either coordinate are lost. The unsigned casts keep a negative x from spilling into y's half.
std::int32_t PackPoint(std::int32_t x, std::int32_t y) {
    return std::int32_t((std::uint32_t(x) & 0xFFFFu) | (std::uint32_t(y) << 16));
}

bool PadPresent(const CDIApplication& in) { return in.pad_device || in.xinput_present; }
// The constants above count from 0 and the platform helpers are given numbers from 1, so pad_a
// goes out as 1.
bool PopupMenuInputPadDown(const CDIApplication& in, int button) { return PadButtonDown(in, button + 1); }
bool PadPressed(const CDIApplication& in, int button) { return PadButtonPressed(in, button + 1); }

}  // namespace

// Hands the focus over in a fixed order: the old menu hears focus_lost, the focus moves, then this
// menu hears focus_gained. A zero answer to either is followed by a changed event, with -1 for the
// old menu and the current index for this one. Calling it on the focused menu does nothing.
void CMenu::SetFocus() {
    shared_state_t& s = Shared();
    if (s.focused == this) return;
    if (CMenu* old = s.focused) {
        // The list test must come after the call, because the old menu may destroy itself while
        // hearing that it lost the focus.
        if (old->CallSelectCallback(popup_event::focus_lost, reinterpret_cast<std::intptr_t>(this)) == 0 && PopupMenuInputListed(old))
            old->CallSelectCallback(popup_event::changed, -1);
    }
    // The old menu's callbacks may have destroyed this one, or, by ending
    // the old one, handed the focus here already.
    if (!PopupMenuInputListed(this) || s.focused == this) return;
    // Set before focus_gained goes out, so a callback that calls SetFocus on this menu again
    // returns at once instead of recursing.
    s.focused = this;
    if (CallSelectCallback(popup_event::focus_gained, current) == 0 && PopupMenuInputListed(this))
        CallSelectCallback(popup_event::changed, current);
    if (!PopupMenuInputListed(this)) return;
    ResetHover();
    flags |= popup_flag::selection_changed;
    // Starts the wheel count afresh, so turns gathered before this menu had the focus do not move
    // its selection.
    wheel_accumulator = DIApplication.wheel_offset;
}

// Clears the focus first, so the SetFocus call below finds no old menu and this one hears no
// focus_lost. If no other menu has items and may take the focus, it stays null and UpdateAll
// handles no input.
void CMenu::ReleaseFocus() {
    shared_state_t& s = Shared();
    if (s.focused != this) return;
    s.focused = nullptr;
    wheel_accumulator = DIApplication.wheel_offset;
    // Searches from the end of the list, so the last eligible menu wins. The break right after
    // SetFocus also matters because its callbacks may change the list and spoil the iterator.
    for (auto it = s.menus.rbegin(); it != s.menus.rend(); ++it) {
        CMenu* m = *it;
        if (m != this && !m->items.empty() && !(m->flags & popup_flag::unfocusable)) {
            m->SetFocus();
            break;
        }
    }
    ResetHover();
}

// Moves the selection by step, passes over unselectable items, scrolls the new row into view and
// reports a change. False means the menu is stopped; true does not mean that the selection moved
// or that the menu still exists, so callers must check the list and compare current themselves.
bool CMenu::MoveSelection(std::int32_t step) {
    if (flags & popup_flag::stopped) return false;
    const auto count = std::int32_t(items.size());
    std::int32_t next = 0;
    if (count > 0) {
        const bool wrapping = (flags & popup_flag::wrap) != 0;
        next = current + step;
        if (!wrapping) {
            // Without wrapping the target is held within the list: of 5 items, current 3 and step
            // 4 give 7, cut to 4, while current 1 and step -4 give -3, raised to 0.
            next = std::min(next, count - 1) < 1 ? 0 : std::min(next, count - 1);
        } else {
            while (next < 0) next += count;
            // The loop above has made next non-negative, which % needs because it keeps the sign
            // of its left side. Of 5 items, current 0 and step -1 give -1, then 4; current 4 and
            // step 1 give 5, then 0.
            next %= count;
        }
        if (!Selectable(*items[std::size_t(next)])) {
            std::int32_t d = step < 0 ? -1 : 1;
            // Only a single step may carry the search round the end, and only once. A longer step,
            // or a second meeting with an end, turns the search back instead.
            bool wrap_allowed = wrapping && std::abs(step) == 1;
            std::int32_t i = next;
            // Every item twice over at most: a walk that finds none ends
            // where it started.
            std::int32_t landed = current;
            for (std::int32_t guard = 0; guard < 2 * count + 2; ++guard) {
                i += d;
                if (i < 0) {
                    if (wrap_allowed) {
                        wrap_allowed = false;
                        i = count - 1;
                    } else {
                        // Item 0 has already been turned down when the search gets here, so the
                        // next pass goes straight on to item 1. The far end works the same way:
                        // with 5 items, current 0, step 4 and item 4 unselectable, the search
                        // turns and lands on 3.
                        d = 1;
                        i = 0;
                        continue;
                    }
                } else if (i >= count) {
                    if (wrap_allowed) {
                        wrap_allowed = false;
                        i = 0;
                    } else {
                        d = -1;
                        i = count - 1;
                        continue;
                    }
                }
                // Back at the starting item there is nothing else to land on, and landed still
                // holds current, so the selection stays.
                if (i == current) break;
                if (Selectable(*items[std::size_t(i)])) {
                    landed = i;
                    break;
                }
            }
            next = landed;
        }
    }
    ResetHover();
    if (item_height > 0) {
        const std::int32_t visible = inner.bottom - inner.top;
        // Scrolls no further than needed to show the whole row. With rows of 20, a view of 100 and
        // scroll 0, item 5 ends at 120, so the next line sets scroll to 20.
        if (item_height * next < scroll) scroll = item_height * next;
        if ((next + 1) * item_height > scroll + visible) scroll = (next + 1) * item_height - visible;
        // A list that fits whole in the fixed height goes back to the top once it is scrolled by a
        // row or more.
        if (override_height != automatic && count <= override_height / item_height && scroll / item_height >= 1)
            scroll = 0;
    }
    const bool changed = next != current;
    // Stored before the callback, so a handler that reads current sees the new item.
    current = next;
    if (changed) {
        CallSelectCallback(popup_event::changed, next);
        if (!PopupMenuInputListed(this)) return true;
    }
    if ((flags & (popup_flag::key_moved | popup_flag::key_or_pad_moved)) && Shared().pressed_part == part_none)
        flags |= popup_flag::selection_changed;
    return true;
}

// Finds the menu under the pointer, tells it so, then moves selection and focus to the row there.
// The focused menu is tried first, even where another overlaps it; after it comes the first menu
// in the list that is not stopped and whose pointer_priority is no lower than the focused one's.
void CMenu::TrackPointer() {
    shared_state_t& s = Shared();
    if (s.menus.empty()) return;
    std::int32_t px, py;
    PointerPosition(px, py);
    auto on_scroll_control = [&](const CMenu* m) {
        return Inside(m->up_arrow_rect, px, py) || Inside(m->down_arrow_rect, px, py) || Inside(m->thumb_rect, px, py);
    };
    CMenu* focused = s.focused;
    CMenu* target = nullptr;
    std::int32_t event = popup_event::over_frame;
    if (focused && (Inside(focused->outer, px, py) || on_scroll_control(focused))) {
        target = focused;
        // The frame takes precedence: a scroll control lying inside it is reported as over_frame,
        // and one outside it as over_scroll.
        event = Inside(focused->outer, px, py) ? popup_event::over_frame : popup_event::over_scroll;
    } else {
        const std::int32_t priority = focused ? focused->pointer_priority : 0;
        for (CMenu* m : s.menus) {
            if (m->pointer_priority < priority || (m->flags & popup_flag::stopped)) continue;
            if (Inside(m->outer, px, py)) {
                target = m;
                break;
            }
            if (on_scroll_control(m)) {
                target = m;
                event = popup_event::over_scroll;
                break;
            }
        }
    }
    if (target) {
        target->CallSelectCallback(event, PackPoint(px, py));
        if (!PopupMenuInputListed(target)) return;
    }
    // Read again because the callback may have moved or dropped the focus.
    focused = s.focused;
    if (!focused || !target || (target->flags & popup_flag::stopped) || target->items.empty()) return;
    // While a modal menu has the focus, other menus still hear the pointer event above but cannot
    // take the selection or the focus.
    if ((focused->flags & popup_flag::modal) && focused != target) return;
    if (!Inside(target->inner, px, py) || target->item_height <= 0) return;
    // With scroll 40, rows of 20 and the pointer 25 below the inner top, 65 / 20 gives row 3. The
    // height test above keeps the division from a zero divisor.
    const std::int32_t row = (target->scroll + py - target->inner.top) / target->item_height;
    const auto count = std::int32_t(target->items.size());
    // Over an unselectable row nothing changes, the focus included. Blank space below the last row
    // passes this test: current is kept there, yet the menu can still take the focus.
    if (row < count && !Selectable(*target->items[std::size_t(row)])) return;
    const std::int32_t before = target->current;
    // Set before SetFocus below, so focus_gained already carries the row under the pointer.
    if (row >= 0 && row < count) target->current = row;
    if (target != focused) {
        focused->CallSelectCallback(popup_event::changed, -1);
        if (!PopupMenuInputListed(target)) return;
        target->SetFocus();
        if (!PopupMenuInputListed(target)) return;
        target->CallSelectCallback(popup_event::changed, target->current);
        ResetHover();
    } else if (target->current != before) {
        target->CallSelectCallback(popup_event::changed, target->current);
        ResetHover();
    }
}

// Runs the focused menu's input for one frame. Keyboard, pad, wheel and mouse are boiled down to
// one key and one wheel or drag step, with later sources overriding earlier ones; the repeat
// countdown then decides whether the key acts. Each callback may destroy the menu, so F is looked
// up in the list again before further use.
void CMenu::UpdateAll(double dt) {
    shared_state_t& s = Shared();
    if (s.menus.empty()) return;
    s.highlight_time += dt;
    // dt is in seconds and the countdown in milliseconds: a frame of 0.016 takes off 16, stopping
    // at 0.
    s.balloon_countdown = std::max(0, s.balloon_countdown - std::int32_t(dt * 1000));
    for (CMenu* m : s.menus) m->flags &= ~popup_flag::drawn;
    CMenu* F = s.focused;
    if (!F) return;
    const CDIApplication& in = DIApplication;

    // Keyboard.
    std::int32_t key = key_none;
    for (const key_entry_t& e : key_table) {
        const bool counts = e.newly_pressed ? KeyPressed(in, e.code) : (in.keys[e.code] & platform::input::key_down) != 0;
        if (counts) {
            key = e.key;
            if (e.moves) F->flags |= popup_flag::key_or_pad_moved;
            break;
        }
    }
    bool pad_button = false;
    if (PadPresent(in)) {
        // With axis_max 1000 the threshold is 900, and deflections under 450 are dropped before
        // the two axes are compared.
        const std::int32_t t = in.axis_max * stick_tenths / 10;
        std::int32_t sx = in.pad.stick_x, sy = in.pad.stick_y;
        if (std::abs(sx) < t / 2) sx = 0;
        if (std::abs(sy) < t / 2) sy = 0;
        // Keeps the stronger axis, so a diagonal push gives one direction: 800 across and 600 down
        // count as across. On a tie the horizontal one stays.
        if (sx != 0 && sy != 0) (std::abs(sx) >= std::abs(sy) ? sy : sx) = 0;
        if (key == key_none) {
            if (sx < -t) key = key_left;
            else if (sx > t) key = key_right;
        }
        // Up and down replace a key found on the keyboard, whereas left and right above give way
        // to it.
        if (sy < -t || sy > t) {
            key = sy < 0 ? key_up : key_down;
            F->flags |= popup_flag::key_or_pad_moved;
        }
        if (PadPressed(in, pad_a) || PadPressed(in, pad_y)) {
            key = key_decide, pad_button = true;
        } else if (PadPressed(in, pad_b) || PadPressed(in, pad_x)) {
            key = key_cancel, pad_button = true;
        } else if (PadPressed(in, pad_left_shoulder) || PadPressed(in, pad_back)) {
            key = key_page_up, pad_button = true;
            F->flags |= popup_flag::key_or_pad_moved;
        } else if (PadPressed(in, pad_right_shoulder) || PadPressed(in, pad_start)) {
            key = key_page_down, pad_button = true;
            F->flags |= popup_flag::key_or_pad_moved;
        }
        // A held button keeps the input block too.
        for (int b = pad_a; b <= pad_start && !pad_button; ++b) pad_button = PopupMenuInputPadDown(in, b);
    }
    const bool found = key != key_none || pad_button;
    // While the block is set, held input ends the whole update here, pointer, balloon and frame
    // event included. The first frame with no key and no pad button lifts it.
    if (found && s.input_block) return;
    if (!found) s.input_block = false;
    std::int32_t cursor_mode = found ? cursor_hidden : cursor_normal;

    // Pointer and wheel.
    std::int32_t px, py;
    PointerPosition(px, py);
    if (WheelEnable && in.wheel_threshold > 0) {
        if (F->flags & popup_flag::unfocusable) F->wheel_accumulator = in.wheel_offset;
        else F->wheel_accumulator += in.mouse.wheel;
    }
    std::int32_t part = part_none;
    if (Inside(F->up_arrow_rect, px, py)) part = part_up_arrow;
    else if (Inside(F->down_arrow_rect, px, py)) part = part_down_arrow;
    else if (Inside(F->thumb_rect, px, py)) part = part_thumb;
    rect_t current_rect{};
    const bool on_current = F->GetItemRect(current_rect, -1) && Inside(current_rect, px, py);
    if (part != part_none || on_current) cursor_mode = cursor_clickable;

    bool from_arrow = false;
    const bool left_down = (in.mouse.buttons[mouse_left] & 0x80) != 0;
    const bool left_pressed = MouseButtonPressed(in, mouse_left);
    if (left_pressed && !F->items.empty()) {
        // No pointer while another window is active: no offset to keep.
        s.drag_offset = py == INT_MIN ? 0 : py - F->thumb_rect.top;
        // Remembers where the press began. While the button is held an arrow acts only with the
        // pointer on that same part, so sliding off pauses it and sliding back resumes it.
        s.pressed_part = part;
        const item_t& item = *F->items[std::size_t(F->current)];
        if (on_current && !(item.flags & (popup_item_flag::unselectable | popup_item_flag::undecidable))) {
            key = key_decide;
        } else {
            // A click that does not decide the current item is offered to such a menu as decide
            // with -1. Any answer but 0 ends the frame's input.
            if ((F->flags & popup_flag::modal_or_disabled) && !(F->flags & popup_flag::finished)) {
                const std::int32_t answer = F->CallSelectCallback(popup_event::decide, -1);
                if (!PopupMenuInputListed(F) || answer != 0) return;
            }
            if (part == part_up_arrow) key = key_up, from_arrow = true;
            else if (part == part_down_arrow) key = key_down, from_arrow = true;
        }
    } else if (left_down) {
        const std::int32_t held = part == s.pressed_part ? part : part_none;
        if (held == part_up_arrow) key = key_up, from_arrow = true;
        else if (held == part_down_arrow) key = key_down, from_arrow = true;
    } else {
        s.pressed_part = part_none;
    }
    if (MouseButtonPressed(in, mouse_right)) key = key_cancel;

    // Wheel steps.
    std::int32_t moved_step = 0;
    const std::int32_t threshold = in.wheel_threshold;
    if (threshold > 0 && in.wheel_unit > 0 && std::abs(F->wheel_accumulator) > threshold) {
        const std::int32_t accumulated = F->wheel_accumulator;
        // Rounds to whole steps, at least one: with threshold 60 and unit 120, an accumulated 240
        // gives 300 / 120 = 2, which the sign test turns into -2, two rows up.
        std::int32_t n = std::max(1, (std::abs(accumulated) + threshold) / in.wheel_unit);
        // Turned away from the user: up the list.
        if (accumulated > 0) n = -n;
        const std::int32_t answer = F->CallSelectCallback(popup_event::wheel, n);
        if (!PopupMenuInputListed(F)) return;
        // Zero lets the wheel act: the view scrolls now, and the selection follows through
        // moved_step when no key supplies a step of its own.
        if (answer == 0) {
            F->scroll += F->item_height * n;
            F->flags |= popup_flag::key_or_pad_moved;
            moved_step = n;
        }
        F->wheel_accumulator = accumulated > threshold ? -in.wheel_offset : in.wheel_offset;
    }
    // A menu of automatic height does not scroll. Otherwise content of 400 in a height of 100
    // allows 0 to 300, and content shorter than the height allows just 0.
    auto clamp_scroll = [](CMenu* m) {
        m->scroll = m->override_height == automatic
                        ? 0
                        : std::clamp(m->scroll, 0, std::max(0, m->content_height - m->override_height));
    };
    clamp_scroll(F);

    // Thumb drag.
    if (s.pressed_part == part_thumb && left_down) {
        // How far the top of the thumb can travel: the frame's height less the thumb's own.
        const std::int32_t track = (F->outer.bottom - F->outer.top) - (F->thumb_rect.bottom - F->thumb_rect.top);
        // Without a pointer (another window active) the thumb stays put.
        if (track > 0 && F->item_height > 0 && py != INT_MIN) {
            // Subtracting the offset kept at the press holds the thumb at the point where it was
            // grabbed, so it does not jump to the pointer.
            const std::int32_t p = std::clamp(py - F->outer.top - s.drag_offset, 0, track);
            const std::int32_t range = std::max(0, F->content_height - (F->override_height == automatic ? 0 : F->override_height));
            // Scales thumb travel to scroll range: 50 of a track of 200 over a range of 600 gives
            // 150. The product is taken in 64 bits so that long lists do not overflow it. Without
            // smooth_scroll the result is rounded to a row, 150 becoming 160 with rows of 20.
            F->scroll = std::int32_t(std::int64_t(p) * range / track);
            if (!(F->flags & popup_flag::smooth_scroll))
                F->scroll = std::int32_t(double(F->scroll) / F->item_height + 0.5) * F->item_height;
            // The loops below count the steps that bring the selection back into view. With rows
            // of 20, scroll 160 and current 2, the first row fully in view is 8, so step becomes
            // 6.
            const std::int32_t h = F->item_height, visible_end = F->scroll + (F->inner.bottom - F->inner.top);
            std::int32_t step = 0;
            while ((F->current + step) * h < F->scroll && F->current + step < std::int32_t(F->items.size()) - 1) ++step;
            while (F->current + step > 0 && (F->current + step + 1) * h > visible_end) --step;
            moved_step = step;
        }
        key = key_none;
    }

    // Key repeat.
    const std::int32_t raw_key = key;
    if (key != key_none && key == s.last_key) {
        // Holding decide does not repeat it; it has to be let go first.
        if (key == key_decide) {
            key = key_none;
        } else {
            // A long frame still gives one repeat: with 0.1 left, an interval of 0.1 and a frame
            // of 0.35, the countdown falls to -0.25 and is topped up to 0.05. The floor on the
            // interval makes sure that the loop ends.
            s.repeat_countdown -= dt;
            if (s.repeat_countdown <= 0) {
                while (s.repeat_countdown <= 0) s.repeat_countdown += std::max(in.repeat_interval, 1e-3);
            } else {
                key = key_none;
            }
        }
    } else if (key != key_none) {
        // A new key acts at once, then waits the longer first delay.
        s.repeat_countdown = in.repeat_delay;
    }
    s.last_key = raw_key;

    SetCursorMode(cursor_mode);
    if (!(F->flags & (popup_flag::key_moved | popup_flag::key_or_pad_moved)) || s.pressed_part != part_none) {
        if (key != key_none) s.pending = {};
    } else if (key == key_up || key == key_down || key == key_left || key == key_right) {
        F->flags |= popup_flag::selection_changed;
    }

    // The key acts.
    std::int32_t step = 0;
    // At least 1, as it is used as a divisor below.
    const std::int32_t h = std::max(1, F->item_height);
    // An empty result means that the menu is gone and the caller must return without touching F.
    // Otherwise 0 lets the default action go ahead.
    auto event = [&](std::int32_t e) -> std::optional<std::int32_t> {
        const std::int32_t answer = F->CallSelectCallback(e, F->current);
        if (!PopupMenuInputListed(F)) return std::nullopt;
        return answer;
    };
    switch (key) {
    case key_up:
    case key_down: {
        // The arrow's event, then the key's: both are heard, and either
        // answer stops the move.
        const bool up = key == key_up;
        std::optional<std::int32_t> arrow_answer = 0;
        if (from_arrow) arrow_answer = event(up ? popup_event::up_arrow : popup_event::down_arrow);
        if (!arrow_answer) return;
        const std::optional<std::int32_t> key_answer = event(up ? popup_event::up : popup_event::down);
        if (!key_answer) return;
        if (*arrow_answer != 0 || *key_answer != 0) break;
        // With page_by_keys the step leads to the row just outside the view. For scroll 100, rows
        // of 20, height 100 and current 7, up gives 5 - 7 - 1 = -3, to row 4, and down gives 5 + 5
        // - 7 = 3, to row 10.
        if (up) step = (F->flags & popup_flag::page_by_keys) ? F->scroll / h - F->current - 1 : -1;
        else step = (F->flags & popup_flag::page_by_keys) ? F->scroll / h + F->override_height / h - F->current : 1;
        break;
    }
    case key_page_up: {
        const auto answer = event(popup_event::page_up);
        if (!answer) return;
        // A page is the number of whole rows in view: 100 / 20 moves by 5.
        if (*answer == 0) step = -((F->inner.bottom - F->inner.top) / h);
        break;
    }
    case key_page_down: {
        const auto answer = event(popup_event::page_down);
        if (!answer) return;
        if (*answer == 0) step = (F->inner.bottom - F->inner.top) / h;
        break;
    }
    case key_left:
        // Left and right are merely reported; the answer is not used and the selection stays.
        if (!event(popup_event::left)) return;
        break;
    case key_right:
        if (!event(popup_event::right)) return;
        break;
    case key_cancel:
        if (!(F->flags & popup_flag::finished) && !event(popup_event::cancel)) return;
        break;
    case key_decide:
        if (!F->items.empty() && !(F->flags & popup_flag::finished)) {
            const item_t& item = *F->items[std::size_t(F->current)];
            if (!(item.flags & (popup_item_flag::unselectable | popup_item_flag::undecidable))) {
                const std::int32_t index = F->current;
                F->CallSelectCallback(popup_event::decide, index);
                if (!PopupMenuInputListed(F)) return;
            }
        }
        break;
    default:
        break;
    }
    // A step from the keys wins; the wheel's or the drag's is used when there is none.
    if (step == 0) step = moved_step;
    if (step != 0) {
        const std::int32_t before = F->current;
        F->MoveSelection(step);
        if (!PopupMenuInputListed(F)) return;
        // The selection could not move, so the step goes to the view instead, held within the
        // scroll range.
        if (F->current == before) {
            F->scroll += F->item_height * step;
            clamp_scroll(F);
        }
    }

    // The help balloon.
    const bool balloons = ProcessSettings().BalloonEnable != 0;
    // Read again, since the callbacks above may have given the focus to another menu.
    CMenu* focused = s.focused;
    if (s.balloon && (!balloons || !focused || (focused->flags & popup_flag::out_of_sight))) s.balloon.reset();
    if (!s.balloon && balloons && !F->items.empty() && s.balloon_countdown == 0 &&
        !(F->flags & popup_flag::out_of_sight) && F->inner.right > F->inner.left && F->inner.bottom > F->inner.top) {
        // The balloon is placed at the middle of the row's top edge: with inner from 100 to 300
        // across and top 50, rows of 20, current 3 and scroll 40, that is (200, 70).
        const item_t& item = *F->items[std::size_t(F->current)];
        if (item.help_text && !item.help_text->empty())
            s.balloon.reset(ui::CreateBalloon((F->inner.left + F->inner.right) / 2,
                                              F->item_height * F->current + F->inner.top - F->scroll,
                                              item.help_text->c_str(), nullptr, 0));
    }

    // Set before the frame event so that its handler can read it; an answer of 0 clears it again
    // afterwards.
    F->frame_time = dt;
    const std::int32_t keep = F->CallSelectCallback(popup_event::frame, F->current);
    if (PopupMenuInputListed(F) && keep == 0) F->frame_time = 0;
}

std::int32_t CMenu::OnWindowMessage(platform::window::window_t*, std::uint32_t message, platform::window::wparam_t,
                                    platform::window::lparam_t) {
    namespace wm = platform::window::wm;
    if (message == wm::destroy) {
        for (auto& p : Shared().pictures) p.reset();
    } else if (message == wm::mousemove && !Shared().menus.empty()) {
        // Moving the mouse brings back a cursor that key input had hidden. Hover is followed on
        // this message and not in UpdateAll, so a resting pointer does not pull the selection away
        // from the keys.
        SetCursorMode(cursor_normal);
        TrackPointer();
    }
    return 0;
}
