#include "olib/chance_streak.h"

namespace orvik {

int streak_t::adjust(double& chance) const {
    double c = chance;
    if (c <= 0.0) return force_failure;
    if (c >= 1.0) return force_success;

    // Each band is stretched a little towards the ends; the constants are
    // the exact doubles the curve was tuned with, last bits included.
    std::int32_t required;
    if (c <= 0.15) {
        c = c / 0.15 * 0.175;
        required = 1;
    } else if (c >= 0.85) {
        c = (c - 0.85) / 0.15000000000000002 * 0.17599999999999993 + 0.825;
        required = 1;
    } else if (c <= 0.3) {
        c = (c - 0.15) / 0.15 * 0.17600000000000002 + 0.149;
        required = 2;
    } else if (c >= 0.7) {
        c = (c - 0.7) / 0.15000000000000002 * 0.17600000000000005 + 0.6749999999999999;
        required = 2;
    } else if (c <= 0.45) {
        chance = (c - 0.3) / 0.15000000000000002 * 0.17600000000000005 + 0.299;
        return roll;
    } else if (c >= 0.55) {
        chance = (c - 0.55) / 0.1499999999999999 * 0.17599999999999993 + 0.525;
        return roll;
    } else if (c > 0.45 && c < 0.55) {
        required = 3;
    } else {
        // Not a number: no band holds it, and the roll fails against it.
        return roll;
    }
    chance = c;

    if (streak < required) return roll;
    if (c <= 0.45) return last ? force_failure : roll;
    if (c >= 0.55) return last ? roll : force_success;
    return last ? force_failure : force_success;
}

}  // namespace orvik
