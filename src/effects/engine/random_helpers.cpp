#include "effects/engine/random_helpers.h"

#include <algorithm>
#include <cmath>

namespace {

// 2 pi rounded to single precision, as the effects were tuned with.
constexpr float two_pi_f = 6.28318530717958647692f;

}  // namespace

std::int32_t RandomIntRange(const void*) { return static_cast<std::int32_t>(xorshift128_next() & 0x7fffffffu); }

double RandomRealRange(const random_real_range_t& range) {
    // Two words, low one first; doubles are computed in SSE registers at 53
    // bits here, so no x87 precision control needs setting around the draw.
    const std::uint32_t d1 = xorshift128_next();
    const std::uint32_t d2 = xorshift128_next();
    const double r = range.low + (range.high - range.low) * orvik::detail::unit_from_words(d1, d2);
    // The sum rounds up to the high bound for the top draws; the range is
    // half open.
    if (range.low < range.high && r >= range.high) return std::nextafter(range.high, range.low);
    return r;
}

double RandomDouble(double a, double b) {
    if (a == b) return a;
    return RandomRealRange({std::min(a, b), std::max(a, b)});
}

double RandomUnit() { return RandomRealRange({0.0, 1.0}); }

void RandomUnitVector(float* out) {
    const float p = two_pi_f * random_float({0.0f, 1.0f});
    const float y = two_pi_f * random_float({0.0f, 1.0f});
    const float cos_p = std::cos(p);
    out[0] = std::cos(y) * cos_p;
    out[1] = std::sin(p);
    out[2] = std::sin(y) * cos_p;
}
