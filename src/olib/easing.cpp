/*
 * Maps a time fraction through one formula per type number, all in a single stateless switch. The
 * piecewise curves split the range and use a separate formula for each part. t is not clamped, so
 * callers outside 0 to 1 get whatever the formula yields there.
 */
#include "olib/easing.h"

#include <cmath>

namespace orvik {

namespace {

constexpr double pi = 3.141592653589793;

double p(double x, double n) { return std::pow(x, n); }
double exp2_of(double x) { return std::pow(2.0, x); }

}  // namespace

double easing(std::int32_t type, double t) {
    // Twice the time, for curves made of two halves: u below 1 is the first half.
    const double u = 2.0 * t;
    switch (type) {
    case 1: return std::sin(t * pi / 2.0);
    case 2: return std::sin((t - 1.0) * pi / 2.0) + 1.0;
    case 3: return (std::sin((t - 0.5) * pi) + 1.0) * 0.5;
    case 4: return p(t, 2);
    case 5: return (2.0 - t) * t;
    case 6: {
        if (u < 1.0) return p(u, 2) * 0.5;
        const double v = u - 1.0;
        // At t = 0.75, v is 0.5 and the result is 0.875, mirroring the 0.125 at t = 0.25.
        return -((v - 2.0) * v - 1.0) * 0.5;
    }
    case 7: return p(t, 3);
    case 8: return p(t - 1.0, 3) + 1.0;
    case 9: {
        if (u < 1.0) return p(u, 3) * 0.5;
        const double v = u - 2.0;
        return (p(v, 3) + 2.0) * 0.5;
    }
    case 10: return p(t, 4);
    case 11: return 1.0 - p(t - 1.0, 4);
    case 12: {
        if (u < 1.0) return p(u, 4) * 0.5;
        const double v = u - 2.0;
        return -(p(v, 4) - 2.0) * 0.5;
    }
    case 13: return p(t, 5);
    case 14: return p(t - 1.0, 5) + 1.0;
    case 15: {
        if (u < 1.0) return p(u, 5) * 0.5;
        const double v = u - 2.0;
        return (p(v, 5) + 2.0) * 0.5;
    }
    // Subtracting 1 and dividing by 255 makes the ends exact: 0 at t = 0 and (256 - 1) / 255 = 1
    // at t = 1.
    case 16: return (exp2_of(8.0 * t) - 1.0) / 255.0;
    // Stops just short of the end: t = 1 gives 1 - 1/256, about 0.996.
    case 17: return 1.0 - exp2_of(-8.0 * t);
    case 18: {
        const double v = u - 1.0;
        if (u < 1.0) return exp2_of(10.0 * v) * 0.5;
        return (2.0 - exp2_of(-10.0 * v)) * 0.5;
    }
    // A t above 1 makes the root's argument negative and gives NaN.
    case 19: return 1.0 - std::sqrt(1.0 - t);
    case 20: return std::sqrt(t);
    case 21: return std::sqrt(1.0 - p(t - 1.0, 2));
    // Dips below 0 before rising: t = 0.5 gives about -0.088. Type 23 mirrors this and overshoots
    // 1.
    case 22: return (2.70158 * t - 1.70158) * p(t, 2);
    case 23: {
        const double v = t - 1.0;
        return (2.70158 * v + 1.70158) * p(v, 2) + 1.0;
    }
    case 24: {
        // Both halves meet at 0.5 when t = 0.5; the first dips below 0, for example to -0.094 at t
        // = 0.25.
        if (t < 0.5) return 2.0 * p(t, 2) * (7.0 * t - 2.5);
        const double v = t - 1.0;
        return 2.0 * p(v, 2) * (7.0 * v + 2.5) + 1.0;
    }
    case 25: return std::sin(4.5 * pi * t) * p(t, 4);
    case 26: return 1.0 - std::cos(4.5 * pi * t) * p(t - 1.0, 4);
    case 27: {
        if (t < 0.45) return 8.0 * p(t, 4) * std::sin(9.0 * pi * t);
        if (t < 0.55) return 0.75 * std::sin(4.0 * pi * t) + 0.5;
        return 1.0 - 8.0 * p(t - 1.0, 4) * std::sin(9.0 * pi * t);
    }
    // The absolute value folds the sine's negative swings upwards, which makes bounces instead of
    // oscillation around 0.
    case 28: return exp2_of(6.0 * (t - 1.0)) * std::fabs(std::sin(3.5 * pi * t));
    case 29: return 1.0 - exp2_of(-6.0 * t) * std::fabs(std::cos(3.5 * pi * t));
    case 30: {
        if (t < 0.5) return 8.0 * exp2_of(8.0 * (t - 1.0)) * std::fabs(std::sin(7.0 * pi * t));
        return 1.0 - 8.0 * exp2_of(-8.0 * t) * std::fabs(std::sin(7.0 * pi * t));
    }
    case 31: return 1.0;
    default: return t;  // 0, and every type outside 0 to 31
    }
}

}  // namespace orvik
