// The value types most screens observe are compiled once here.
#include "olib/observable.h"

#include <atomic>

namespace orvik::OBSERVABLE {
namespace {

// Starts at 0, so the first serial handed out is 1.
std::atomic<std::uint32_t> serial_counter {0};

}  // namespace

std::uint32_t current_serial() noexcept { return serial_counter.load(); }

std::uint32_t next_serial() noexcept {
    std::uint32_t serial = serial_counter.fetch_add(1) + 1;
    // From 0xFFFFFFFE the add gives 0xFFFFFFFF; the store then resets the counter and the second
    // add gives 1.
    if (serial == 0xFFFFFFFFu) {
        serial_counter.store(0);
        serial = serial_counter.fetch_add(1) + 1;
    }
    return serial;
}

void set_serial_for_testing(std::uint32_t serial) noexcept { serial_counter.store(serial); }

// Matches the header's extern template declarations, which keep including files from instantiating
// these.
template class subject_t<int>;
template class subject_t<bool>;
template class reactive_value_t<int>;

}  // namespace orvik::OBSERVABLE
