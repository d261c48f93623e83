// The motion scripts of every visible battle action, read from the battle
// data document "btMotion" into one process-wide table: motion id, then
// variant (a unit race, 0 for every race without a script of its own), then
// the entry: its travel factor, its two hit windows and its commands keyed
// by the time they start.
//
// The table is filled by the first look-up that finds it empty and is never
// changed afterwards, so a pointer to an entry stays valid for the run.
// Main thread only.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "olib/shared_string.h"

namespace orvik::binvalue {
class value_t;
class array_t;
}  // namespace orvik::binvalue

namespace orvik::Battle::Motion {

class command_t;

// When a group of commands starts: seconds from the start of the motion, or
// from the end of its travel time.
struct motion_key_t {
    double time = 0.0;
    bool after_travel = false;

    // By time; at equal times the key counted from the start comes first.
    friend bool operator<(const motion_key_t& a, const motion_key_t& b) {
        if (a.time != b.time) return a.time < b.time;
        return !a.after_travel && b.after_travel;
    }
    friend bool operator==(const motion_key_t& a, const motion_key_t& b) {
        return a.time == b.time && a.after_travel == b.after_travel;
    }
};

// One hit window; empty while its end is not above its begin.
struct motion_window_t {
    double window_begin = std::numeric_limits<double>::max();
    double window_end = -std::numeric_limits<double>::max();

    bool empty() const noexcept { return !(window_begin < window_end); }
};

struct motion_entry_t {
    // Seconds per cell between the user and its target; 0 for none.
    double travel_factor = 0.0;
    // [0] timed from the start, [1] from the end of the travel time.
    motion_window_t windows[2];
    std::map<motion_key_t, std::vector<std::shared_ptr<command_t>>> commands;
};

// Where a command array stands, for the log: its motion, variant and type.
struct command_place_t {
    std::int32_t motion_id = 0;
    std::int32_t variant = 0;
    std::int32_t type = 0;
};

// The parameters of one command array after its type id, read one at a
// time; past the end every read gives the empty value (the default).
//
// A parameter of the wrong kind keeps the maker's default too: a word or
// any other value that is not a number where a number or an integer is
// read, a number or anything else that is not a text where a text is read,
// and what is neither a boolean nor a number where a boolean is read. Each
// refused value is logged once, as the document is read, with its motion
// and command ("btMotion <motion>/<variant>: command <type> parameter <n>
// refuses <value>; the default stays.").
class param_cursor_t {
public:
    param_cursor_t(const binvalue::value_t* position, const binvalue::value_t* end, command_place_t place = {})
        : position_(position), end_(end), place_(place) {}

    bool done() const noexcept { return position_ >= end_; }
    // The next element, or the shared empty value once they are used up.
    const binvalue::value_t& next();

    std::int32_t next_int(std::int32_t def);
    double next_double(double def);
    bool next_bool(bool def);
    // Texts only; the default is the empty text.
    shared_string_t next_text();
    // The next element when it is present and holds a number, else null
    // (a present element of another kind is logged as refused).
    const binvalue::value_t* next_number();

private:
    // The next element when present (none past the end), and logs it as
    // refused unless the test accepts it; null for absent or refused.
    template <typename Accepts>
    const binvalue::value_t* next_accepted(Accepts accepts);
    void refuse(const binvalue::value_t& value) const;

    const binvalue::value_t* position_;
    const binvalue::value_t* end_;
    command_place_t place_;
    std::int32_t read_ = 0;  // parameters taken so far
};

using variant_table_t = std::unordered_map<std::int32_t, motion_entry_t>;
using motion_table_t = std::unordered_map<std::int32_t, variant_table_t>;

// The process-wide table.
motion_table_t& motion_table();

// Reads "btMotion" into the table. A missing or unreadable document leaves
// the table as it was.
void load_motions();

// The entry of a motion for a variant: when the motion has no entry of that
// variant, the entry of variant 0; none when the motion or both entries are
// missing. Asking for variant 0 never falls back. Loads the table first while
// it is empty.
const motion_entry_t* find_motion(std::int32_t variant, std::int32_t motion_id);

// Adds one body ("[[0,0.3],[2,"attack"],...,0.25]") to an entry: its
// command arrays, its time and window marks, and its travel factor. The
// loader's step for each variant; for tests of the document rules too.
void read_motion_body(const binvalue::array_t& body, motion_entry_t& entry, std::int32_t motion_id = 0,
                      std::int32_t variant = 0);

// Empties the table; for tests that load documents of their own.
void reset_motion_table();

}  // namespace orvik::Battle::Motion
