// The game's random engines: a 64-bit xorshift engine for gameplay, one
// process-wide 128-bit xorshift engine for effects and the interface, and
// the 32-bit xorshift step of the battle system and the voice player.
// None allocates, locks or fails.
#pragma once

#include <cstdint>

namespace orvik {

// xorshift64 (13, 7, 17). A plain value: make one where it is needed.
class random_t {
public:
    // Seeded from one random identifier: word 0 high, word 1 low.
    random_t();
    // A known state, for engines seeded from another engine and for replays.
    explicit random_t(std::uint64_t state);

    // Draws a fresh seed, as the constructor does.
    void seed();

    // Steps the state; the draw is its low 32 bits.
    std::uint32_t next();

    // A double between the bounds from 53 random bits (two draws); equal
    // bounds give the bound and draw nothing, reversed bounds draw as the
    // ordered ones.
    double uniform(double a, double b);
    // [0, 1).
    double uniform() { return uniform(0.0, 1.0); }

    std::uint64_t state() const { return (static_cast<std::uint64_t>(high_) << 32) | low_; }

private:
    // Low word first: the state's layout in memory.
    std::uint32_t low_;
    std::uint32_t high_;
};

namespace detail {
// (w1 + w2 * 2^32) / 2^64, kept below 1 where the sum rounds up to 2^64.
double unit_from_words(std::uint32_t w1, std::uint32_t w2);
}  // namespace detail

}  // namespace orvik

// The 128-bit engine's state, x first.
struct xorshift128_state_t {
    std::uint32_t x, y, z, w;
};

// The process-wide effect engine, seeded from one random identifier on
// first use. The camera swaps its own state in and out through it.
xorshift128_state_t& xorshift128_engine();

// xorshift128 (11, 8, 19) on the process-wide engine.
std::uint32_t xorshift128_next();
std::uint32_t xorshift128_next(xorshift128_state_t& s);

struct random_float_range_t {
    float minimum;
    float maximum;
};

// (maximum - minimum) * u + minimum in single precision, u from one draw of
// the process-wide effect engine. Equal bounds still draw.
float random_float(const random_float_range_t& range);

// A uniform float between two bounds given in either order, from the
// process-wide effect engine; equal bounds give that value without a draw.
float RandomFloat(float a, float b);

// xorshift32 (13, 17, 5): steps x in place and returns it.
inline std::uint32_t xorshift32_next(std::uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}
