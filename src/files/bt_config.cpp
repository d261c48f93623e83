/*
 * Turns the btConfig document into two maps and answers lookups from them. A getter first goes
 * through load(), which reads the document under the text render lock and then clears needs_load_;
 * after that, lookups take no lock. A document that cannot be read only logs a warning, and the
 * flag is cleared all the same, so the getters give their defaults until set_needs_load() asks for
 * another read. The free functions at the end pass their calls to one process-wide table.
 */
#include "files/bt_config.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <mutex>
#include <type_traits>

#include "files/binvalue.h"
#include "files/file_names.h"
#include "files/text_render_lock.h"
#include "olib/log_stream.h"

namespace orvik::btConfig {

namespace {

// The table's source name and lines, as the game's log has always shown them.
constexpr const char* source_path = "battle\\btConfig";
constexpr int line_value_type = 145;
constexpr int line_group_type = 149;
constexpr int line_root_type = 153;
constexpr int line_load = 156;

// Lookups return references, so a miss needs an object that outlives the call. Its type is none,
// which get_float() turns into the caller's default.
const entry_t no_value{};

void warn(int line, std::string_view message) { LOG::write_line(source_path, line, LOG::level_t::warning, message); }

// Truncation toward zero into 64 bits; beyond the range it saturates and
// not-a-number gives 0, where the hardware would give an undefined value.
std::int64_t truncate64(double d) {
    if (std::isnan(d)) return 0;
    // Both bounds are exact doubles. The largest 64-bit integer is not: it would round up to 2^63,
    // so the upper test compares with 2^63 itself and includes equality.
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(d);
}

// A negative value goes through the signed conversion and wraps: -1.5 becomes -1, all 64 bits set,
// which get_uint() then returns as 4294967295.
std::uint64_t truncate_unsigned64(double d) {
    if (std::isnan(d)) return 0;
    if (d < 0) return static_cast<std::uint64_t>(truncate64(d));
    if (d >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(d);
}

}  // namespace

void table_t::load() {
    // The acquire pairs with the release store at the end, so a thread that sees 0 here may read
    // the maps without the lock. The second test, under the lock, stops a thread that waited from
    // reading the document again.
    if (!needs_load_.load(std::memory_order_acquire)) return;
    std::lock_guard lock(GetTextRenderLock());
    if (!needs_load_.load(std::memory_order_relaxed)) return;
    read_document();
    // Cleared once the table is whole, so that a getter that finds the flag
    // clear without the lock also finds every entry.
    needs_load_.store(0, std::memory_order_release);
}

void table_t::set_needs_load() {
    std::lock_guard lock(GetTextRenderLock());
    group0_.clear();
    groups_.clear();
    needs_load_.store(1, std::memory_order_release);
}

// Fills the maps without clearing them; set_needs_load() has done that before a repeated read.
// Group names that convert to the same number share one group, and a later value replaces an
// earlier one under the same key.
void table_t::read_document() {
    const file_data_t file = LoadFile(CreateFileName(DataFileNames, 4, u"btConfig"));
    if (!file) {
        warn(line_load, "btConfig load error.");
        return;
    }
    const std::uint8_t* pos = file.data.get();
    const binvalue::value_t root = binvalue::parse(pos, file.data.get() + file.size);
    if (!root.is_object()) {
        warn(line_root_type, "btConfig unknown root type.");
        return;
    }
    for (const auto& [group_name, group] : *root.object()) {
        const std::int32_t group_number = binvalue::text_to_int32(group_name.view());
        // A bad group costs only itself, while a bad root above leaves the whole table empty.
        if (!group.is_object()) {
            warn(line_group_type, "btConfig unknown group type.");
            continue;
        }
        for (const auto& [key_name, value] : *group.object()) {
            entry_t e;
            switch (value.kind()) {
                case binvalue::k_float:
                    e.type = entry_t::real;
                    e.d = value.as_double();
                    break;
                case binvalue::k_unsigned:
                    e.type = entry_t::unsigned_int;
                    e.u = value.as_uint64();
                    break;
                case binvalue::k_signed:
                    e.type = entry_t::signed_int;
                    e.i = value.as_int64();
                    break;
                case binvalue::k_false:
                case binvalue::k_true:
                    // Stored as an integer, a boolean can be read by every numeric getter,
                    // get_double() and get_float() included.
                    e.type = entry_t::signed_int;
                    e.i = value.kind() == binvalue::k_true ? 1 : 0;
                    break;
                // The continue belongs to the loop over keys, not to the switch: nothing is
                // stored, so the key reads as missing.
                default:
                    warn(line_value_type, std::string("btConfig unknown value type. ") + key_name.c_str());
                    continue;
            }
            const std::int32_t key = binvalue::text_to_int32(key_name.view());
            // Group 0 lives in its own map, which the getters without a group argument use.
            // groups_ never holds a group 0, so find() has to branch on it too.
            if (group_number == 0)
                group0_[key] = e;
            else
                groups_[group_number][key] = e;
        }
    }
}

// Null means the key is absent. The pointer leads into the map and holds until set_needs_load()
// clears it.
const entry_t* table_t::group0(std::int32_t key) {
    load();
    const auto it = group0_.find(key);
    return it == group0_.end() ? nullptr : &it->second;
}

const entry_t& table_t::find(std::int32_t group, std::int32_t key) {
    if (group == 0) {
        const entry_t* e = group0(key);
        return e ? *e : no_value;
    }
    load();
    const auto g = groups_.find(group);
    if (g == groups_.end()) return no_value;
    const auto it = g->second.find(key);
    return it == g->second.end() ? no_value : it->second;
}

// With keys 1, 5 and 10, k = 5 gives 5, k = 7 gives 5 and k = 12 gives 10. A k of zero or less
// takes the first key not below it, so k = 0 gives 1. The result is no_value only when group 1 is
// missing or empty.
const entry_t& table_t::find_floor(std::int32_t k) {
    load();
    const auto g = groups_.find(1);
    if (g == groups_.end() || g->second.empty()) return no_value;
    const auto& steps = g->second;
    const auto e = steps.lower_bound(k);  // the first key not below k
    if (e != steps.end()) {
        if (k <= 0 || e->first == k) return e->second;
        if (e != steps.begin()) return std::prev(e)->second;
        // Every key lies above a positive k: the last step serves.
        return std::prev(steps.end())->second;
    }
    // Every key lies below k. A negative k takes the first step, any other the last.
    return k < 0 ? steps.begin()->second : std::prev(steps.end())->second;
}

namespace {

// The low bits of an integer entry, or of a double truncated to 64 bits.
template <typename T>
T low_bits(const entry_t* e, T fallback) {
    if (!e) return fallback;
    // Integers of either sign share the union's 64 bits, so one cast serves both. Narrowing wraps
    // instead of falling back: 70000 read by get_short() gives 4464.
    switch (e->type) {
        case entry_t::signed_int:
        case entry_t::unsigned_int: return static_cast<T>(e->u);
        case entry_t::real:
            // Saturation happens at 64 bits only, and the narrower type then keeps the low bits:
            // 1e10 read by get_int() gives 1410065408.
            if constexpr (std::is_signed_v<T>)
                return static_cast<T>(truncate64(e->d));
            else
                return static_cast<T>(truncate_unsigned64(e->d));
        default: return fallback;
    }
}

}  // namespace

std::int16_t table_t::get_short(std::int32_t key, std::int16_t fallback) { return low_bits(group0(key), fallback); }
std::int32_t table_t::get_int(std::int32_t key, std::int32_t fallback) { return low_bits(group0(key), fallback); }
std::uint32_t table_t::get_uint(std::int32_t key, std::uint32_t fallback) { return low_bits(group0(key), fallback); }

double table_t::get_double(std::int32_t key, double fallback) {
    const entry_t* e = group0(key);
    if (!e) return fallback;
    // The type picks the union member to read, since the bits of a signed -1 read as unsigned
    // would give about 1.8e19. Integers beyond 2^53 may be rounded.
    switch (e->type) {
        case entry_t::signed_int: return static_cast<double>(e->i);
        case entry_t::unsigned_int: return static_cast<double>(e->u);
        case entry_t::real: return e->d;
        default: return fallback;
    }
}

float table_t::get_float(std::int32_t group, std::int32_t key, float fallback) {
    // Unlike the getters above, this one takes any group, and a miss arrives as no_value rather
    // than as a null pointer.
    const entry_t& e = find(group, key);
    switch (e.type) {
        case entry_t::signed_int: return static_cast<float>(static_cast<double>(e.i));
        case entry_t::unsigned_int: return static_cast<float>(static_cast<double>(e.u));
        case entry_t::real: return static_cast<float>(e.d);
        default: return fallback;
    }
}

table_t& table() {
    // Built on the first call; the language makes that initialization happen once even when
    // threads race to it.
    static table_t t;
    return t;
}

const entry_t& find(std::int32_t group, std::int32_t key) { return table().find(group, key); }
const entry_t& find_floor(std::int32_t k) { return table().find_floor(k); }
std::int16_t get_short(std::int32_t key, std::int16_t fallback) { return table().get_short(key, fallback); }
std::int32_t get_int(std::int32_t key, std::int32_t fallback) { return table().get_int(key, fallback); }
std::uint32_t get_uint(std::int32_t key, std::uint32_t fallback) { return table().get_uint(key, fallback); }
double get_double(std::int32_t key, double fallback) { return table().get_double(key, fallback); }
float get_float(std::int32_t group, std::int32_t key, float fallback) { return table().get_float(group, key, fallback); }

}  // namespace orvik::btConfig
