// The game variable "Karuma" as the battle changes it: set or add within a
// cap, never below 0. The amounts are whole points; the sums are taken in 64
// bits, so no amount wraps the variable round. Main thread only.
#pragma once

#include <cstdint>

namespace orvik::Battle {

// The game variable's name.
inline constexpr const char* karuma_variable = "Karuma";
// Tuning value of group 0: the cap of "Karuma" (default 1).
inline constexpr std::int32_t config_karuma_limit = 11;
inline constexpr std::int32_t default_karuma_limit = 1;

// Writes the value: the cap when above it, else not below 0. Returns the
// change; 0 (the value written back as it was) when it equals the current
// one.
std::int32_t set_karuma(std::int32_t value, std::int32_t cap);
// Adds a signed amount. A loss stops at 0 and never raises a value; a gain
// stops at the cap but never lowers a value already above it. Returns the
// change.
std::int32_t add_karuma(std::int32_t amount, std::int32_t cap);
// add_karuma with the cap from the tuning table.
std::int32_t add_karuma_config_limit(std::int32_t amount);

}  // namespace orvik::Battle
