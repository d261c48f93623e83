// Easing curves: a time fraction t mapped through the curve of a type
// number 0 to 31. Unknown types are linear.
#pragma once

#include <cstdint>

namespace orvik {

double easing(std::int32_t type, double t);

}  // namespace orvik
