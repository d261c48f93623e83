/*
 * Checks the random helpers against words drawn independently from the same generator. A test sets
 * the shared engine to a known state and steps a local copy beside it, so a comparison of the two
 * states shows how many words a helper consumed as well as what it returned. The engine is one
 * global state, so a test has to set it before drawing and keep its copy in step with each call.
 * The boundary test runs the generator's step backwards to force the largest and smallest draws.
 */
#include "effects/engine/random_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr xorshift128_state_t seeded{123456789u, 362436069u, 521288629u, 88675123u};

bool same(const xorshift128_state_t& a, const xorshift128_state_t& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// (d1 + d2 2^32) / 2^64, written out here from the two words.
double unit_of(std::uint32_t d1, std::uint32_t d2) {
    // The second word carries the high bits: d1 = 0 with d2 = 0x80000000 gives 0.5. The sum is
    // rounded to a double, so two all-ones words give exactly 1 here.
    return (static_cast<double>(d1) + static_cast<double>(d2) * 4294967296.0) / 18446744073709551616.0;
}

// A state whose next two words are a and b, by undoing the engine's step.
xorshift128_state_t state_yielding(std::uint32_t a, std::uint32_t b) {
    // The top 8 bits of v already equal those of t, and each pass makes 8 more correct, so four
    // passes cover all 32.
    const auto undo_right = [](std::uint32_t v) {  // t ^ (t >> 8) = v
        std::uint32_t t = v;
        for (int i = 0; i < 4; ++i) t = v ^ (t >> 8);
        return t;
    };
    // Here the low 11 bits start out right and each pass adds 11 more.
    const auto undo_left = [](std::uint32_t t) {  // x ^ (x << 11) = t
        std::uint32_t x = t;
        for (int i = 0; i < 3; ++i) x = t ^ (x << 11);
        return x;
    };
    const std::uint32_t x = undo_left(undo_right(a));
    // The second step mixes in the word before it, a, as a ^ (a >> 19), so that part is cancelled
    // first.
    const std::uint32_t y = undo_left(undo_right(b ^ a ^ (a >> 19)));
    // With w at 0 the first word depends on x alone. The 7 in z is not read by the first two
    // steps.
    return {x, y, 7u, 0u};
}

TEST(RandomHelpers, IntRangeIsTheLow31BitsOfOneWord) {
    xorshift128_engine() = seeded;
    xorshift128_state_t copy = seeded;
    bool top_bit_seen = false;
    for (int i = 0; i < 32; ++i) {
        const std::uint32_t word = xorshift128_next(copy);
        top_bit_seen = top_bit_seen || (word & 0x80000000u) != 0;
        // The pointed-to 5 does not limit the result, which is still the full 31-bit value.
        const int dummy = 5;
        EXPECT_EQ(RandomIntRange(&dummy), static_cast<std::int32_t>(word & 0x7fffffffu)) << i;
        EXPECT_TRUE(same(xorshift128_engine(), copy)) << "one word per call";
    }
    // Without a word that has its top bit set, the loop could not tell a masked result from an
    // unmasked one.
    EXPECT_TRUE(top_bit_seen);
    EXPECT_GE(RandomIntRange(), 0);
}

TEST(RandomHelpers, RealRangeScalesTwoWordsLowWordFirst) {
    xorshift128_engine() = seeded;
    xorshift128_state_t copy = seeded;
    for (int i = 0; i < 8; ++i) {
        const std::uint32_t d1 = xorshift128_next(copy);
        const std::uint32_t d2 = xorshift128_next(copy);
        // The width 8 is a power of two, so the product is exact and only the addition rounds,
        // which allows an exact comparison.
        EXPECT_EQ(RandomRealRange({-2.0, 6.0}), -2.0 + 8.0 * unit_of(d1, d2)) << i;
        EXPECT_TRUE(same(xorshift128_engine(), copy)) << "two words per call";
    }
    // A reversed pair scales the same way, downward.
    const std::uint32_t d1 = xorshift128_next(copy);
    const std::uint32_t d2 = xorshift128_next(copy);
    EXPECT_EQ(RandomRealRange({6.0, -2.0}), 6.0 - 8.0 * unit_of(d1, d2));
}

TEST(RandomHelpers, UnitAndDoubleDrawTheSameWordsAsTheRange) {
    xorshift128_engine() = seeded;
    xorshift128_state_t copy = seeded;
    std::uint32_t d1 = xorshift128_next(copy), d2 = xorshift128_next(copy);
    EXPECT_EQ(RandomUnit(), unit_of(d1, d2));
    EXPECT_TRUE(same(xorshift128_engine(), copy));

    // Bounds in either order draw over (min, max).
    d1 = xorshift128_next(copy);
    d2 = xorshift128_next(copy);
    EXPECT_EQ(RandomDouble(2.0, 1.0), 1.0 + unit_of(d1, d2));
    d1 = xorshift128_next(copy);
    d2 = xorshift128_next(copy);
    EXPECT_EQ(RandomDouble(-4.0, 12.0), -4.0 + 16.0 * unit_of(d1, d2));
    EXPECT_TRUE(same(xorshift128_engine(), copy));

    // Equal bounds: the bound, and the engine does not move.
    EXPECT_EQ(RandomDouble(3.0, 3.0), 3.0);
    EXPECT_TRUE(same(xorshift128_engine(), copy));

    for (int i = 0; i < 1000; ++i) {
        const double r = RandomDouble(2.0, 1.0);
        ASSERT_GE(r, 1.0);
        ASSERT_LT(r, 2.0);
        const double u = RandomUnit();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
}

TEST(RandomHelpers, TopDrawsStayBelowTheHighBound) {
    const xorshift128_state_t top = state_yielding(0xffffffffu, 0xffffffffu);
    xorshift128_state_t check = top;
    // Confirms the inverted step before the bounds below rely on it.
    ASSERT_EQ(xorshift128_next(check), 0xffffffffu);
    ASSERT_EQ(xorshift128_next(check), 0xffffffffu);

    xorshift128_engine() = top;
    EXPECT_EQ(RandomUnit(), std::nextafter(1.0, 0.0));
    // 1 + (1 - 2^-53) would round to 2.
    xorshift128_engine() = top;
    // The exact sum 2 - 2^-53 lies midway between two doubles and ties to 2, so the expected value
    // is the double just below, 2 - 2^-52.
    EXPECT_EQ(RandomDouble(2.0, 1.0), std::nextafter(2.0, 1.0));
    xorshift128_engine() = top;
    EXPECT_EQ(RandomRealRange({-3.0, 1000.0}), std::nextafter(1000.0, 0.0));

    // The bottom draw is the low bound.
    xorshift128_engine() = state_yielding(0u, 0u);
    EXPECT_EQ(RandomDouble(5.0, -1.0), -1.0);
}

TEST(RandomHelpers, UnitVectorFromTwoSinglePrecisionDraws) {
    xorshift128_engine() = seeded;
    xorshift128_state_t copy = seeded;
    for (int i = 0; i < 8; ++i) {
        // random_float over (0, 1): the word rounded to float, over 2^32.
        const float r1 = static_cast<float>(static_cast<double>(xorshift128_next(copy))) / 4294967296.0f;
        const float r2 = static_cast<float>(static_cast<double>(xorshift128_next(copy))) / 4294967296.0f;
        // The first draw sets the elevation p and the second the turn y about the vertical;
        // swapping them would change the vector but not its length.
        const float p = 6.2831855f * r1, y = 6.2831855f * r2;
        float v[3];
        RandomUnitVector(v);
        EXPECT_TRUE(same(xorshift128_engine(), copy)) << "two draws";
        EXPECT_FLOAT_EQ(v[0], std::cos(y) * std::cos(p)) << i;
        EXPECT_FLOAT_EQ(v[1], std::sin(p)) << i;
        EXPECT_FLOAT_EQ(v[2], std::sin(y) * std::cos(p)) << i;
        EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0f, 1e-5f);
    }
}

}  // namespace
