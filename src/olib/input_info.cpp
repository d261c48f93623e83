/*
 * Turns the polled input record into what the screens read. update_devices applies one rule for
 * sticks and one for keys, each writing a direction_t with its repeat state, then lets a shared
 * record follow the device in use and counts wheel notches. It does not poll the devices itself
 * and only marks the cursor stale; cursor_t::update fetches the mouse position. dispatch_input
 * separately hands a step's input to the inputter nodes, the focused one first.
 */
#include "olib/input_info.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "olib/shell_services.h"

namespace orvik::input_info {

namespace {

constexpr double full_turn = 2.0 * std::numbers::pi;
constexpr float quarter_pi = static_cast<float>(std::numbers::pi / 4.0);
constexpr float dead_zone = 0.4f;
// Sector offsets of 23° and 46° (not 22.5° and 45°) and the sector widths.
constexpr float offset8 = 0.40142572f, width8 = 0.7853982f;
constexpr float offset4 = 0.80285144f, width4 = 1.5707964f;

// Numeric pad 8, 9, 6, 3, 2, 1, 4, 7: clockwise from up.
constexpr std::uint8_t pad_keys[8] = {0x68, 0x69, 0x66, 0x63, 0x62, 0x61, 0x64, 0x67};
// Diagonals on the pad turn clockwise to the next main direction: key 9 gives dir8 1 and dir4 2.
// The arrows differ: up with right gives dir8 1 but dir4 0.
constexpr std::int32_t pad_dir4[8] = {0, 2, 2, 4, 4, 6, 6, 0};

// Leaves next_repeat as it was, along with the direction. The source of none is what tells
// update_devices to try the other device.
void release(direction_t& record) {
    record.source = device::none;
    record.repeat = 0;
    record.magnitude = 0.0f;
}

// Just pressed: 2 and the first delay; then -1 until the tick is due, 1 at
// each tick.
void time_repeat(direction_t& record, bool just_pressed, const repeat_timing_t& timing) {
    // With a press at 10.0 and a delay of 0.5, polls up to and including 10.5 give -1 and the
    // first one after gives 1. The next tick is counted from that poll, not from the due time, so
    // a late poll yields one tick and no burst to catch up.
    if (just_pressed) {
        record.repeat = 2;
        record.next_repeat = timing.now + timing.delay;
    } else if (timing.now <= record.next_repeat) {
        record.repeat = -1;
    } else {
        record.repeat = 1;
        record.next_repeat = timing.now + timing.interval;
    }
}

// A DirectInput axis value to -1..1 against its range.
float normalise_axis(std::int32_t value, std::int32_t minimum, std::int32_t maximum) {
    // Each side is scaled by its own limit, so a lopsided range still reaches -1 and 1: -500
    // against a minimum of -1000 gives -0.5. A limit of 0 gives 0 instead of a division by zero.
    if (value < 0) return minimum == 0 ? 0.0f : static_cast<float>(value / std::fabs(static_cast<double>(minimum)));
    if (value > 0) return maximum == 0 ? 0.0f : static_cast<float>(value / static_cast<double>(maximum));
    return 0.0f;
}

}  // namespace

std::u16string describe_device(device d) {
    switch (d) {
        case device::none: return u"dat";
        case device::mouse: return u"mouse";
        case device::key: return u"key";
        case device::pad: return u"pad";
    }
    const std::string number = std::to_string(static_cast<std::int32_t>(d));
    return u"device(" + std::u16string(number.begin(), number.end()) + u")";
}

std::basic_ostream<char16_t>& operator<<(std::basic_ostream<char16_t>& stream, device d) {
    const std::u16string text = describe_device(d);
    return stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

keypad_reading_t keypad_reading_t::from_keys(const std::uint8_t (&keys)[256]) {
    keypad_reading_t r;
    r.up = keys[0x26] != 0;
    r.right = keys[0x27] != 0;
    r.down = keys[0x28] != 0;
    r.left = keys[0x25] != 0;
    // Opposites cancel before any_arrow is asked below, so left and right held together do not
    // shut out a numeric-pad key.
    if (r.left && r.right) r.left = r.right = false;
    if (r.up && r.down) r.up = r.down = false;
    int pads = 0;
    for (int i = 0; i < 8; ++i) {
        r.pad[i] = keys[pad_keys[i]] != 0;
        pads += r.pad[i] ? 1 : 0;
    }
    // Two pad keys at once leave no pad key at all, which the keypad rule then treats as a
    // release.
    if (pads > 1 || r.any_arrow()) std::fill(std::begin(r.pad), std::end(r.pad), false);
    return r;
}

bool keypad_reading_t::any_pad() const { return std::any_of(std::begin(pad), std::end(pad), [](bool b) { return b; }); }

void apply_keypad_rule(const keypad_reading_t& now, const keypad_reading_t& previous, direction_t& record,
                       const repeat_timing_t& timing) {
    if (!now.any_arrow() && !now.any_pad()) {
        release(record);
        return;
    }
    bool just_pressed;
    if (!now.any_pad()) {
        // At least one arrow is down here and opposites have cancelled, so when neither up nor
        // down is set, "not right" can only mean left.
        std::int32_t d8;
        if (now.up)
            d8 = now.right ? 1 : now.left ? 7 : 0;
        else if (now.down)
            d8 = now.right ? 3 : now.left ? 5 : 4;
        else
            d8 = now.right ? 2 : 6;
        record.dir8 = d8;
        record.dir4 = now.up ? 0 : now.down ? 4 : now.right ? 2 : 6;
        // Compares against the whole group of arrows: rolling from up to right changes the
        // direction but lets the running repeat go on. Going from an arrow to a pad key counts as
        // a new press, because each group looks only at its own past.
        just_pressed = !previous.any_arrow();
    } else {
        const std::int32_t d8 = static_cast<std::int32_t>(std::find(std::begin(now.pad), std::end(now.pad), true) -
                                                          std::begin(now.pad));
        record.dir8 = d8;
        record.dir4 = pad_dir4[d8];
        just_pressed = !previous.any_pad();
    }
    record.angle = static_cast<float>(record.dir8) * quarter_pi;
    time_repeat(record, just_pressed, timing);
    record.magnitude = 1.0f;
    record.source = device::key;
}

void apply_stick_rule(float x, float y, float previous_x, float previous_y, direction_t& record,
                      const repeat_timing_t& timing) {
    const float magnitude = std::sqrt(x * x + y * y);
    // x is passed first, so the angle runs clockwise from up: x 1, y 0 gives a quarter turn, which
    // is right.
    double turn = std::atan2(static_cast<double>(x), static_cast<double>(y));
    // The negated comparison sends a NaN deflection to the release as well.
    if (!(magnitude > dead_zone) || std::isnan(turn)) {
        release(record);
        return;
    }
    if (turn < 0.0) turn += full_turn;
    float angle = static_cast<float>(turn);
    // A tiny negative turn plus a full turn can round up to a full turn as a float; 0 keeps the
    // angle below 2π.
    if (angle >= static_cast<float>(full_turn)) angle = 0.0f;
    record.magnitude = magnitude;
    record.angle = angle;
    // The offset centres the sectors on their directions and the remainder wraps the last one: an
    // angle of 6.0 gives 6.401 / 0.785 = 8.15, so 8 and then 0, up. For dir4, a stick at exactly
    // 45° gives 1.588 / 1.571 = 1.01, so 1 and then 2, right.
    record.dir8 = static_cast<std::int32_t>((angle + offset8) / width8) % 8;
    record.dir4 = 2 * (static_cast<std::int32_t>((angle + offset4) / width4) % 4);
    // Whether this is a new press depends on the previous poll's deflection, not on the record, so
    // turning a held stick keeps its repeat running.
    const bool held = std::sqrt(previous_x * previous_x + previous_y * previous_y) > dead_zone;
    if (held) {
        if (timing.now > record.next_repeat) {
            record.repeat = 1;
            record.next_repeat = timing.now + timing.interval;
        } else {
            record.repeat = -1;
        }
    } else {
        record.repeat = 2;
        record.next_repeat = timing.now + timing.delay;
    }
    record.source = device::pad;
}

void input_inf_t::cursor_t::update() {
    std::int32_t ix = 0, iy = 0;
    // When the position can't be read, the last position and inside stay as they are.
    if (!GetCursorClientPosition(ix, iy)) return;
    const float fx = static_cast<float>(ix) + 0.5f;
    const float fy = static_cast<float>(iy) + 0.5f;
    // x and y start as NaN, which equals nothing, so the first successful read gets past this
    // test.
    if (fx == x && fy == y) return;
    x = fx;
    y = fy;
    inside = ClientDrawRect.left <= ix && ix < ClientDrawRect.right && ClientDrawRect.top <= iy &&
             iy < ClientDrawRect.bottom;
    ptr_container::bump_nonzero(owner->cursor_changes);
}

void input_inf_t::update_devices() {
    const CDIApplication& in = DIApplication;
    ptr_container::bump_nonzero(update_serial);
    const repeat_timing_t timing {in.clock, in.repeat_delay, in.repeat_interval};

    if (in.xinput_present) {
        apply_stick_rule(static_cast<float>(in.xinput.gamepad.thumb_rx / 32767.0),
                         static_cast<float>(in.xinput.gamepad.thumb_ry / 32767.0),
                         static_cast<float>(in.xinput.previous_gamepad.thumb_rx / 32767.0),
                         static_cast<float>(in.xinput.previous_gamepad.thumb_ry / 32767.0), right_stick_direction, timing);
        // The triggers pull against each other: left alone gives up to 1, right alone down to -1,
        // both equally 0. A difference of 26 (0.102) sets the source; 25 (0.098) does not, though
        // its value is still stored.
        const double t = (static_cast<double>(in.xinput.gamepad.left_trigger) - in.xinput.gamepad.right_trigger) / 255.0;
        if (std::fabs(t) > 0.1) {
            trigger = static_cast<float>(std::clamp(t, -1.0, 1.0));
            trigger_source = 2;
        } else {
            trigger = static_cast<float>(t);
            trigger_source = -1;
        }
    } else {
        // A full reset, unlike a release: without a pad the last direction is forgotten too.
        right_stick_direction.reset();
        trigger_source = -1;
        trigger = 0.0f;
    }

    // Y turned so that up is positive.
    const float ax = normalise_axis(in.pad.joy.x, in.axis_min, in.axis_max);
    const float ay = -normalise_axis(in.pad.joy.y, in.axis_min, in.axis_max);
    const float pax = normalise_axis(in.previous_pad.joy.x, in.axis_min, in.axis_max);
    const float pay = -normalise_axis(in.previous_pad.joy.y, in.axis_min, in.axis_max);
    apply_stick_rule(ax, ay, pax, pay, stick_direction, timing);

    const keypad_reading_t keys_now = keypad_reading_t::from_keys(in.keys);
    const keypad_reading_t keys_before = keypad_reading_t::from_keys(in.previous_keys);
    apply_keypad_rule(keys_now, keys_before, key_direction, timing);

    // The screens' record follows whichever device was used last.
    if (direction.source == device::key) {
        // The device that holds the shared record is tried first, and the other gets its turn only
        // once that one is released. A stick pushed while an arrow is held therefore doesn't take
        // over.
        apply_keypad_rule(keys_now, keys_before, direction, timing);
        if (direction.source == device::none) apply_stick_rule(ax, ay, pax, pay, direction, timing);
    } else {
        apply_stick_rule(ax, ay, pax, pay, direction, timing);
        if (direction.source == device::none) apply_keypad_rule(keys_now, keys_before, direction, timing);
    }

    const std::int32_t delta = in.mouse.wheel;
    const std::int32_t threshold = in.wheel_threshold;
    if (WheelEnable && threshold > 0 && delta != 0) {
        wheel_total += delta;
        // The rest starts and restarts offset against the direction of travel. With a threshold of
        // 120 and an offset of -30, a first delta of 120 gives 30 + 120 = 150, one notch, and the
        // rest returns to 30. One call counts at most one notch in a direction, however large the
        // delta; the surplus is dropped.
        if (wheel_rest == wheel_not_started) wheel_rest = delta >= 0 ? -in.wheel_offset : in.wheel_offset;
        wheel_rest += delta;
        if (wheel_rest < -threshold) {
            --wheel_notches;
            wheel_rest = in.wheel_offset;
        }
        if (wheel_rest > threshold) {
            ++wheel_notches;
            wheel_rest = -in.wheel_offset;
        }
    }

    ptr_container::bump_nonzero(cursor.stale_stamp);
}

UpdateV2::registry_t<input_inf_t::cursor_t>& cursor_registry() {
    static UpdateV2::registry_t<input_inf_t::cursor_t> registry(false);
    return registry;
}

std::shared_ptr<input_inf_t::cursor_t> cursor_registry_get(std::int32_t key) {
    return cursor_registry().register_new(key, [] {
        auto state = std::make_shared<input_inf_t>();
        // An aliasing pointer: it points at the cursor but owns the whole state.
        return std::shared_ptr<input_inf_t::cursor_t>(state, &state->cursor);
    });
}

void dispatch_input(inputter::container_t& container, inputter::state_t& state) {
    // Clears the focus on every way out, including an exception from a node.
    struct clear_focus_t {
        inputter::state_t& s;
        ~clear_focus_t() { s.focused.reset(); }
    } clear_focus {state};
    // Held for the whole dispatch, so the node can't die and the comparison below stays valid.
    const std::shared_ptr<inputter::node_t> focused = container.focused.lock();
    if (focused) {
        state.focused = focused;
        focused->input(state);
    }
    container.visit_sorted([&](inputter::node_t& node) {
        if (&node == focused.get()) return;
        state.focused = node.link().self;
        node.input(state);
    });
}

std::int32_t pad_flags(const CDIApplication& input) {
    if (!input.xinput_present) return 0;
    // A status of 0x30000 gives 3, and 0x20000 gives 2.
    return ((input.xinput.buttons >> 16) & 1u ? 1 : 0) | ((input.xinput.buttons >> 17) & 1u ? 2 : 0);
}

void clear_pad_state(unsigned char (&state)[pad_state_size]) {
    std::fill(std::begin(state), std::end(state), static_cast<unsigned char>(0));
    // The four hats, 32-bit values from byte 32: centred.
    std::fill(state + 32, state + 48, static_cast<unsigned char>(0xFF));
}

}  // namespace orvik::input_info
