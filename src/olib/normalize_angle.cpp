#include "olib/normalize_angle.h"

#include <cmath>
#include <limits>

namespace orvik::Battle {

float normalize_angle(float value, float period) {
    if (std::isnan(value) || std::isnan(period) || std::isinf(period)) return std::numeric_limits<float>::quiet_NaN();
    if (!(period > 0.0f)) return 0.0f;
    if (std::isinf(value)) return value < 0.0f ? 0.0f : period;
    if (value < 0.0f) value += period * std::ceil(-value / period);
    const float r = std::fmod(value, period);
    // Raising by whole periods can land a hair below 0 or exactly on the
    // period in single precision.
    if (r < 0.0f) return r + period < period ? r + period : 0.0f;
    return r;
}

}  // namespace orvik::Battle
