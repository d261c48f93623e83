/*
 * Turns the "btMotion" document into the motion table and answers look-ups in it. A look-up on an
 * empty table loads the document; the loader walks motions and variants in document order and
 * passes each body on to have its command arrays run one after another against a single current
 * key. Time marks move that key, window marks widen a hit window from it, and the other types go
 * to the maker table, so the order of arrays inside a body matters. Parameters come through a
 * cursor that logs a refused value and falls back to the default.
 */
#include "battle/presentation/motion_data.h"

#include <cmath>
#include <limits>
#include <string>

#include "battle/presentation/motion_commands.h"
#include "files/binvalue.h"
#include "files/file_names.h"
#include "olib/log_stream.h"

namespace orvik::Battle::Motion {

namespace {

// The battle data files' entry of the data file-name table ("data\%s" ".dat").
constexpr std::int32_t data_file_category = 4;

constexpr std::int32_t time_mark = 0;
constexpr std::int32_t window_mark = 5;
constexpr std::int32_t last_type = 25;
// Bit 3 of a time mark's second value: the time counts from the end of the
// travel time.
constexpr std::int32_t after_travel_bit = 0x8;
constexpr double default_window_length = 0.5;

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// A static object, because next() returns a reference that must stay valid after the call.
const binvalue::value_t& empty_value() {
    static const binvalue::value_t empty;
    return empty;
}

// Moves the current key for the arrays that follow. A missing, refused or NaN time leaves the key
// as it was, and the flag value is then not read. For example [0,0.4,8] gives time 0.4 counted
// from the end of the travel, while [0,0.4] sets the flag back to false.
void apply_time_mark(param_cursor_t& cursor, motion_key_t& key) {
    const binvalue::value_t* time = cursor.next_number();
    const double at = time ? time->to_double(not_a_number) : not_a_number;
    if (std::isnan(at)) return;
    key.time = at;
    key.after_travel = (cursor.next_int(0) & after_travel_bit) != 0;
}

// Widens the window of the key's time base, so several marks merge into one span. A mark without a
// length at key time 0.3 gives 0.3 to 0.8; another at 0.6 with length 0.4 stretches it to 0.3 to
// 1.0, and a gap between marks would be included too.
void apply_window_mark(param_cursor_t& cursor, const motion_key_t& key, motion_entry_t& entry) {
    motion_window_t& window = entry.windows[key.after_travel ? 1 : 0];
    window.window_begin = std::min(window.window_begin, key.time);
    const double length = cursor.next_double(default_window_length);
    if (std::isnan(length)) return;
    window.window_end = std::max(window.window_end, key.time + length);
}

}  // namespace

const binvalue::value_t& param_cursor_t::next() {
    if (done()) return empty_value();
    // Counted before the value is tested, so the parameter number in a refusal starts at 1.
    ++read_;
    return *position_++;
}

// A refused element is still consumed, so the parameters after it keep their positions. Absent
// elements give null without a log line.
template <typename Accepts>
const binvalue::value_t* param_cursor_t::next_accepted(Accepts accepts) {
    if (done()) return nullptr;
    const binvalue::value_t& value = next();
    if (accepts(value)) return &value;
    refuse(value);
    return nullptr;
}

void param_cursor_t::refuse(const binvalue::value_t& value) const {
    // Texts are shown in quotes, so that a refused "5" can be told from the number 5.
    const std::string shown = value.is_array() || value.is_object() ? std::string(value.is_array() ? "an array" : "an object")
                              : value.holds_text() ? "\"" + std::string(value.to_text().value.view()) + "\""
                                                   : std::string(value.to_text().value.view());
    DebugPrintf("btMotion %d/%d: command %d parameter %d refuses %s; the default stays.", place_.motion_id,
                place_.variant, place_.type, read_, shown.c_str());
}

const binvalue::value_t* param_cursor_t::next_number() {
    return next_accepted([](const binvalue::value_t& v) { return v.holds_number(); });
}

std::int32_t param_cursor_t::next_int(std::int32_t def) {
    const binvalue::value_t* value = next_number();
    return value ? value->to_int(def) : def;
}

double param_cursor_t::next_double(double def) {
    const binvalue::value_t* value = next_number();
    return value ? value->to_double(def) : def;
}

bool param_cursor_t::next_bool(bool def) {
    const binvalue::value_t* value = next_accepted([](const binvalue::value_t& v) { return v.to_bool().valid; });
    return value ? value->to_bool().value : def;
}

shared_string_t param_cursor_t::next_text() {
    const binvalue::value_t* value = next_accepted([](const binvalue::value_t& v) { return v.holds_text(); });
    return value ? value->to_text().value : shared_string_t();
}

motion_table_t& motion_table() {
    static motion_table_t table;
    return table;
}

// Destroys the entries, so pointers from find_motion, including the one a motion_t holds, must not
// be used after this.
void reset_motion_table() { motion_table().clear(); }

void read_motion_body(const binvalue::array_t& body, motion_entry_t& entry, std::int32_t motion_id,
                      std::int32_t variant) {
    // The leading arrays are the commands; the first other element is the
    // travel factor, and everything after it is ignored.
    std::size_t commands_end = 0;
    while (commands_end < body.size() && body[commands_end].is_array()) ++commands_end;
    // Without a trailing element the entry keeps the factor it had; one that cannot be converted
    // gives 0.0, which means no travel time.
    if (commands_end < body.size()) entry.travel_factor = body[commands_end].to_double(0.0);

    // Commands before the first time mark fall under time 0 from the start. The key is local, so
    // nothing carries over from one body to the next.
    motion_key_t key;
    for (std::size_t i = 0; i < commands_end; ++i) {
        const binvalue::array_t& command = *body[i].array();
        if (command.empty()) continue;
        // A type id that is no number is skipped like one out of range.
        const std::int32_t type = command.front().holds_number() ? command.front().to_int(-1) : -1;
        if (type < 0 || type > last_type) continue;
        // The cursor starts behind the type id; the check for an empty array above keeps this
        // pointer arithmetic in range.
        param_cursor_t cursor(command.data() + 1, command.data() + command.size(), {motion_id, variant, type});
        if (type == time_mark)
            apply_time_mark(cursor, key);
        else if (type == window_mark)
            apply_window_mark(cursor, key, entry);
        else
            place_command(type, cursor, key, entry);
    }
}

void load_motions() {
    report_stand_in_makers();
    const file_data_t file = LoadFile(CreateFileName(DataFileNames, data_file_category, u"btMotion"));
    if (!file || file.size == 0) return;
    const std::uint8_t* pos = file.data.get();
    binvalue::value_t root = binvalue::parse(pos, file.data.get() + file.size);
    const binvalue::object_t* motions = root.object();
    if (!motions) return;
    motion_table_t& table = motion_table();
    for (const auto& [motion_name, motion] : motions->in_document_order()) {
        const binvalue::object_t* variants = motion->object();
        if (!variants) continue;
        const std::int32_t motion_id = binvalue::text_to_int32(motion_name);
        for (const auto& [variant_name, body] : variants->in_document_order()) {
            const binvalue::array_t* elements = body->array();
            if (!elements) continue;
            const std::int32_t variant = binvalue::text_to_int32(variant_name);
            // Indexing creates the entry when it is new. Two names that convert to the same
            // numbers therefore add to one entry instead of replacing it.
            read_motion_body(*elements, table[motion_id][variant], motion_id, variant);
        }
    }
    // The tree's scalars point into the file: it goes first.
    root.clear();
}

// A table that is still empty after a load is loaded again at the next look-up. The variant falls
// back to 0 only inside a motion that exists; an unknown motion id gives null.
const motion_entry_t* find_motion(std::int32_t variant, std::int32_t motion_id) {
    if (motion_table().empty()) load_motions();
    const motion_table_t& table = motion_table();
    const auto motion = table.find(motion_id);
    if (motion == table.end()) return nullptr;
    if (const auto entry = motion->second.find(variant); entry != motion->second.end()) return &entry->second;
    if (variant == 0) return nullptr;
    const auto fallback = motion->second.find(0);
    return fallback == motion->second.end() ? nullptr : &fallback->second;
}

}  // namespace orvik::Battle::Motion
