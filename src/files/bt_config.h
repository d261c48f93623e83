// The battle game's tuning numbers: limits, rates and step tables read by
// group and key, each read with the caller's own default. They come from the
// value document "btConfig", read once on first use: its root object's
// members are groups (decimal names), each an object of keys (decimal names)
// holding booleans, integers or floating-point numbers.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <unordered_map>

namespace orvik::btConfig {

// One value: nothing, a signed or unsigned 64-bit integer, or a double.
// Booleans are signed 0 and 1.
struct entry_t {
    enum type_t : std::uint8_t { none = 0, signed_int = 1, unsigned_int = 2, real = 3 };
    union {
        std::int64_t i;
        std::uint64_t u;
        double d;
    };
    std::uint8_t type = none;
    entry_t() : i(0) {}
};

// The table. The process has one (below); tests make their own.
class table_t {
public:
    // Every getter loads the document first if that has not happened yet.
    const entry_t& find(std::int32_t group, std::int32_t key);
    // Group 1 as a step table: the entry of the greatest key not above k
    // (see the source for the edges).
    const entry_t& find_floor(std::int32_t k);
    std::int16_t get_short(std::int32_t key, std::int16_t fallback);
    std::int32_t get_int(std::int32_t key, std::int32_t fallback);
    std::uint32_t get_uint(std::int32_t key, std::uint32_t fallback);
    double get_double(std::int32_t key, double fallback);
    float get_float(std::int32_t group, std::int32_t key, float fallback);

    // Reads the document now if it has not been read (concurrent first
    // calls read it once).
    void load();
    // Forgets every value: the next getter reads the document again. Entries
    // handed out before are gone, so no other thread may be reading the
    // table (tests that change the document).
    void set_needs_load();

private:
    void read_document();
    const entry_t* group0(std::int32_t key);

    std::atomic<std::uint8_t> needs_load_{1};
    std::unordered_map<std::int32_t, entry_t> group0_;
    std::unordered_map<std::int32_t, std::map<std::int32_t, entry_t>> groups_;
};

table_t& table();

// The process-wide table's getters, the way the game reads its numbers.
const entry_t& find(std::int32_t group, std::int32_t key);
const entry_t& find_floor(std::int32_t k);
std::int16_t get_short(std::int32_t key, std::int16_t fallback);
std::int32_t get_int(std::int32_t key, std::int32_t fallback);
std::uint32_t get_uint(std::int32_t key, std::uint32_t fallback);
double get_double(std::int32_t key, double fallback);
float get_float(std::int32_t group, std::int32_t key, float fallback);

}  // namespace orvik::btConfig
