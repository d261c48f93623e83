// The clock: monotonic time that never goes back, and sleeping.
#pragma once

#include <cstdint>

namespace platform::clock {

// Seconds since the first call in this process.
double seconds();
// Milliseconds since the first call in this process.
std::uint64_t milliseconds();
// A 32-bit millisecond tick that wraps, as the game's tick counts do; it
// counts from boot, so compare ticks by unsigned difference.
std::uint32_t tick32();
// A raw counter and its frequency per second, for fine pacing.
std::uint64_t counter();
std::uint64_t counter_frequency();

// At least as long as asked, even when signals arrive; 0 (or a negative or
// NaN number of seconds) only yields.
void sleep_ms(std::uint32_t ms);
void sleep_seconds(double s);

}  // namespace platform::clock
