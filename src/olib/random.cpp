#include "olib/random.h"

#include <cmath>

#include "olib/random_id.h"

namespace orvik {

random_t::random_t() { seed(); }

random_t::random_t(std::uint64_t state)
    : low_(static_cast<std::uint32_t>(state)), high_(static_cast<std::uint32_t>(state >> 32)) {}

void random_t::seed() {
    const random_id128_t id = MakeRandomId128();
    high_ = id.words[0];
    low_ = id.words[1];
}

std::uint32_t random_t::next() {
    std::uint64_t s = state();
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    low_ = static_cast<std::uint32_t>(s);
    high_ = static_cast<std::uint32_t>(s >> 32);
    return low_;
}

namespace detail {

double unit_from_words(std::uint32_t w1, std::uint32_t w2) {
    double sum = 0.0 + static_cast<double>(w1);
    sum = sum + static_cast<double>(w2) * 4294967296.0;
    const double u = sum / 18446744073709551616.0;
    // Draws near the top round the sum up to 2^64; a unit draw must stay
    // below 1 or a chance of almost 1 could fail against it.
    return u < 1.0 ? u : std::nextafter(1.0, 0.0);
}

}  // namespace detail

double random_t::uniform(double a, double b) {
    // Doubles are computed in SSE registers at 53 bits here, so the x87
    // precision control that the draw once needed has nothing to guard.
    if (a == b) return a;
    if (a > b) {
        const double t = a;
        a = b;
        b = t;
    }
    const std::uint32_t w1 = next();
    const std::uint32_t w2 = next();
    return detail::unit_from_words(w1, w2) * (b - a) + a;
}

}  // namespace orvik

xorshift128_state_t& xorshift128_engine() {
    static xorshift128_state_t engine = [] {
        const random_id128_t id = MakeRandomId128();
        return xorshift128_state_t{id.words[0], id.words[1], id.words[2], id.words[3]};
    }();
    return engine;
}

std::uint32_t xorshift128_next(xorshift128_state_t& s) {
    const std::uint32_t t = s.x ^ (s.x << 11);
    s.x = s.y;
    s.y = s.z;
    s.z = s.w;
    s.w = s.w ^ (s.w >> 19) ^ t ^ (t >> 8);
    return s.w;
}

std::uint32_t xorshift128_next() { return xorshift128_next(xorshift128_engine()); }

float random_float(const random_float_range_t& range) {
    const std::uint32_t d = xorshift128_next();
    const float u = static_cast<float>(static_cast<double>(d)) / 4294967296.0f;
    return (range.maximum - range.minimum) * u + range.minimum;
}

float RandomFloat(float a, float b) {
    if (a == b) return a;
    return a < b ? random_float({a, b}) : random_float({b, a});
}
