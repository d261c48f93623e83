// The karma value the karma viewer shows, as a whole number and as the
// double it counts toward a new value with. Process-wide; the battle sets
// both from the game variable "Karuma" when it is built and when it is
// torn down. Main thread only.
#pragma once

#include <cstdint>

namespace orvik::UI::KARMA_VIEWER {

std::int32_t shown_karma() noexcept;
double shown_karma_exact() noexcept;
// Sets both to the value.
void set_shown_karma(std::int32_t value) noexcept;
// Sets the exact value alone (the count in between whole values).
void set_shown_karma_exact(double value) noexcept;

}  // namespace orvik::UI::KARMA_VIEWER
