// The input state of a scene core: the keyboard, the two kinds of game pad
// and the wheel of the shell's input-device record turned into direction
// records with key repeat, a trigger value and wheel notches, plus the input
// cursor, whose mouse position is read again only when somebody asks after
// a device update. Also the dispatch of a step's input to the inputter
// nodes. Main thread only.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>

#include "olib/pre_shared.h"
#include "olib/step_state.h"
#include "olib/update_v2.h"

class CDIApplication;

namespace orvik::input_info {

// The input device of a record; other values print as "device(%d)".
enum class device : std::int32_t { none = -1, mouse = 0, key = 1, pad = 2 };

// "dat", "mouse", "key", "pad" or "device(n)".
std::u16string describe_device(device d);
std::basic_ostream<char16_t>& operator<<(std::basic_ostream<char16_t>& stream, device d);

// A direction as the screens read it. A released record keeps the
// direction and angle it last held.
struct direction_t {
    device source = device::none;
    std::int32_t dir8 = -1;    // 0..7 clockwise from up; -1 none
    std::int32_t dir4 = -1;    // 0 up, 2 right, 4 down, 6 left; -1 none
    std::int32_t repeat = 0;   // 2 just pressed, 1 repeat tick, -1 held between ticks, 0 released
    float angle = std::numeric_limits<float>::quiet_NaN();  // radians clockwise from up, [0, 2π)
    float magnitude = 0.0f;    // 1 for keys, the deflection for sticks, 0 when released
    double next_repeat = std::numeric_limits<double>::infinity();

    void reset() { *this = direction_t(); }
};

// Key repeat timing: the clock now, the first delay and the interval.
struct repeat_timing_t {
    double now = 0.0;
    double delay = 0.5;
    double interval = 1.0 / 30;
};

// The arrows and the eight numeric-pad keys (clockwise from up: 8 9 6 3 2 1
// 4 7) of a key table, with opposite arrows cancelling each other and the
// pad keys ignored beside an arrow or another pad key.
struct keypad_reading_t {
    bool up = false, right = false, down = false, left = false;
    bool pad[8] {};

    static keypad_reading_t from_keys(const std::uint8_t (&keys)[256]);
    bool any_arrow() const { return up || right || down || left; }
    bool any_pad() const;
};

// The key-pad rule: a direction from two readings.
void apply_keypad_rule(const keypad_reading_t& now, const keypad_reading_t& previous, direction_t& record,
                       const repeat_timing_t& timing);
// The stick rule: a direction from a stick's deflection now and at the
// previous poll (up positive, each axis -1..1); dead at 0.4 and below.
void apply_stick_rule(float x, float y, float previous_x, float previous_y, direction_t& record,
                      const repeat_timing_t& timing);

class input_inf_t;

class input_inf_t : public noncopyable {
public:
    class updater_t {
    public:
        virtual void update() = 0;

    protected:
        ~updater_t() = default;
    };

    // The mouse in client-area pixels (pixel centres), read through the
    // shell when the position changed.
    class cursor_t : public updater_t {
    public:
        explicit cursor_t(input_inf_t* owner_state) : owner(owner_state) {}
        void update() override;

        float x = std::numeric_limits<float>::quiet_NaN();
        float y = std::numeric_limits<float>::quiet_NaN();
        bool inside = false;
        std::int32_t stale_stamp = 1;
        std::int32_t read_stamp = 0;
        input_inf_t* owner;
    };

    static constexpr std::int32_t wheel_not_started = 0x7FFFFFFF;

    input_inf_t() = default;

    // Reads the shell's input-device record into the records.
    void update_devices();

    cursor_t cursor {this};  // first, so a pointer to it is a pointer to the state
    direction_t direction;
    direction_t key_direction;
    direction_t stick_direction;
    direction_t right_stick_direction;
    std::int32_t trigger_source = -1;
    float trigger = 0.0f;
    std::int64_t wheel_total = 0;
    std::int32_t wheel_rest = wheel_not_started;
    std::int32_t wheel_notches = 0;
    std::int32_t update_serial = 1;
    std::int32_t cursor_changes = 1;
};

// The state a cursor belongs to.
inline input_inf_t& state_of(input_inf_t::cursor_t& cursor) { return *cursor.owner; }

// A new input state registered under the scene core's key; the pointer is
// to its cursor (and through it the state, which it keeps alive).
std::shared_ptr<input_inf_t::cursor_t> cursor_registry_get(std::int32_t key);
UpdateV2::registry_t<input_inf_t::cursor_t>& cursor_registry();

// Hands the step's input to the inputter nodes: the focused node first, then
// every other live node in order, each seeing itself as the focused one.
void dispatch_input(inputter::container_t& container, inputter::state_t& state);

// Bit 0 and bit 1: bits 16 and 17 of the XInput pad's status; 0 without a pad.
std::int32_t pad_flags(const CDIApplication& input);

// A DirectInput pad record: zeroed, with the four hats centred (-1).
inline constexpr std::size_t pad_state_size = 288;
void clear_pad_state(unsigned char (&state)[pad_state_size]);

}  // namespace orvik::input_info
