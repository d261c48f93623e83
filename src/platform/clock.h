// The clock: monotonic time that never goes back, and sleeping.
#pragma once

#include <cstdint>

namespace platform::clock {

// Seconds since the first call in this process.
double seconds();
// Milliseconds since the first call in this process.
std::uint64_t milliseconds();
// A 32-bit millisecond tick that wraps, as the game's tick counts do.
std::uint32_t tick32();
// A raw counter and its frequency per second, for fine pacing.
std::uint64_t counter();
std::uint64_t counter_frequency();

void sleep_ms(std::uint32_t ms);
void sleep_seconds(double s);

}  // namespace platform::clock
