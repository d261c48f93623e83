#include "olib/rounding.h"

#include <cmath>

namespace orvik::Battle {

namespace {

// v - floor(v) is exact in binary floating point, so the half test needs no
// v + 0.5, which rounds wrongly just below a half (0.49999997f) and for odd
// integers past the mantissa (8388609.0f).
template <typename F>
F round_half_even_of(F v) {
    const F r = std::floor(v);
    const F fraction = v - r;
    if (fraction > F(0.5)) return r + F(1);
    if (fraction == F(0.5) && std::fmod(r, F(2)) != F(0)) return r + F(1);
    return r;
}

}  // namespace

float round_half_even(float v) { return round_half_even_of(v); }

double round_half_even_double(double v) { return round_half_even_of(v); }

}  // namespace orvik::Battle
