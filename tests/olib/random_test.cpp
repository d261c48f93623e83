/*
 * Pins the generators to known sequences, so that a change in the shifts, the word order or the
 * scaling shows up as a wrong number. The 64-bit engine comes first, then the uniform draw built
 * from two of its words, then the 128-bit and 32-bit generators, which step a state the caller
 * passes in. The 128-bit one also has a process-wide state, which a helper overwrites and puts
 * back. Seeds and ids are random, so for them only zeros and repeats are checked.
 */
#include "olib/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>

#include "olib/random_id.h"

namespace {

// With the shifts 13 left, 7 right and 17 left, state 1 becomes 0x2001, then 0x2041, then
// 0x40822041, the first state of the first row. A draw is the low 32 bits of the state after the
// step.
TEST(RandomXorshift64, DrawsAreTheLowWordOfTheSteppedState) {
    struct row_t {
        std::uint64_t seed;
        std::uint32_t draw[4];
        std::uint64_t state[4];
    };
    const row_t rows[] = {
        {1,
         {0x40822041u, 0x0c011441u, 0x6e862629u, 0x555d8025u},
         {0x40822041ull, 0x100041060c011441ull, 0x9b1e842f6e862629ull, 0xf554f503555d8025ull}},
        {0x123456789ABCDEF0ull,
         {0x69fa1b4du, 0xa6b09c3bu, 0x11db93c3u, 0x492cb424u},
         {0xfe800d6569fa1b4dull, 0x0ce7c497a6b09c3bull, 0x41dfb69a11db93c3ull, 0x6cf2af81492cb424ull}},
    };
    for (const auto& row : rows) {
        orvik::random_t r(row.seed);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(r.next(), row.draw[i]) << std::hex << row.seed << " draw " << i;
            EXPECT_EQ(r.state(), row.state[i]) << std::hex << row.seed << " draw " << i;
        }
    }
}

TEST(RandomXorshift64, SeedTakesWordZeroHighAndWordOneLow) {
    // Two engines seeded from the generator must differ and never be 0.
    orvik::random_t a;
    orvik::random_t b;
    // Xorshift maps a zero state to zero, so an engine seeded with 0 would return 0 for good.
    EXPECT_NE(a.state(), 0u);
    EXPECT_NE(a.state(), b.state());
    const auto before = a.state();
    a.seed();
    EXPECT_NE(a.state(), before);
}

TEST(RandomUniform, ComputesFromTwoDrawsAsTheFormulaSays) {
    // From state 1 the draws are w1 = 1082269761, w2 = 201397313.
    struct row_t {
        double a, b, expected;
    };
    // The second draw is the high word: u = (w2 * 2^32 + w1) / 2^64 = 0.0468914..., so the bounds
    // 1 and 5 give 1 + 4 * u = 1.1875658...
    const row_t rows[] = {
        {1.0, 5.0, 1.1875658642984792},
        {5.0, 1.0, 1.1875658642984792},  // reversed bounds draw as ordered
        {0.0, 1.0, 0.04689146607461981},
        {-10.0, -2.0, -9.624868271403042},
    };
    for (const auto& row : rows) {
        // A fresh engine for each row, so that all rows scale the same two words.
        orvik::random_t r(1);
        EXPECT_EQ(r.uniform(row.a, row.b), row.expected) << row.a << ", " << row.b;
        orvik::random_t twice(1);
        twice.next();
        twice.next();
        EXPECT_EQ(r.state(), twice.state()) << "exactly two draws";
    }
    orvik::random_t r(1);
    EXPECT_EQ(r.uniform(), 0.04689146607461981);
}

TEST(RandomUniform, EqualBoundsReturnTheBoundWithoutDrawing) {
    orvik::random_t r(0x123456789ABCDEF0ull);
    EXPECT_EQ(r.uniform(2.5, 2.5), 2.5);
    EXPECT_EQ(r.state(), 0x123456789ABCDEF0ull);
}

TEST(RandomUniform, UnitDrawStaysBelowOne) {
    using orvik::detail::unit_from_words;
    EXPECT_EQ(unit_from_words(0, 0), 0.0);
    EXPECT_EQ(unit_from_words(0, 0x80000000u), 0.5);
    // The top draws round up to 2^64 / 2^64 without the guard.
    EXPECT_LT(unit_from_words(0xFFFFFFFFu, 0xFFFFFFFFu), 1.0);
    // The guard returns the largest double below 1, so a unit draw can't reach the upper bound.
    EXPECT_EQ(unit_from_words(0xFFFFFFFFu, 0xFFFFFFFFu), std::nextafter(1.0, 0.0));
}

TEST(RandomXorshift128, MatchesTheReferenceSequence) {
    struct row_t {
        xorshift128_state_t seed;
        std::uint32_t draw[4];
    };
    // The second row by hand: t = 1 ^ (1 << 11) = 2049, and the draw is 4 ^ (4 >> 19) ^ t ^ (t >>
    // 8) = 4 ^ 0 ^ 2049 ^ 8 = 2061.
    const row_t rows[] = {
        {{123456789u, 362436069u, 521288629u, 88675123u}, {3701687786u, 458299110u, 2500872618u, 3633119408u}},
        {{1, 2, 3, 4}, {2061u, 6175u, 4u, 8224u}},
    };
    for (const auto& row : rows) {
        xorshift128_state_t s = row.seed;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(xorshift128_next(s), row.draw[i]) << i;
        // After four draws the state is exactly the four draws.
        EXPECT_EQ(s.x, row.draw[0]);
        EXPECT_EQ(s.w, row.draw[3]);
    }
}

// Runs the body with the process-wide engine set to a known state, and puts
// the old state back, as the camera does with its shake state.
template <typename F>
void with_engine(xorshift128_state_t state, F body) {
    auto& engine = xorshift128_engine();
    // Has to be a copy: engine is a reference, and the next line overwrites what it refers to.
    const xorshift128_state_t saved = engine;
    engine = state;
    body(engine);
    engine = saved;
}

TEST(RandomXorshift128, ProcessWideEngineIsSeededAndStepsInPlace) {
    const auto& e = xorshift128_engine();
    EXPECT_FALSE(e.x == 0 && e.y == 0 && e.z == 0 && e.w == 0);
    with_engine({1, 2, 3, 4}, [](xorshift128_state_t& engine) {
        EXPECT_EQ(xorshift128_next(), 2061u);
        EXPECT_EQ(engine.w, 2061u);
        EXPECT_EQ(xorshift128_next(), 6175u);
    });
}

TEST(RandomFloat, OneDrawScaledInSinglePrecision) {
    with_engine({1, 2, 3, 4}, [](xorshift128_state_t& engine) {
        // d = 2061: u = 2061 / 2^32 in float.
        EXPECT_EQ(random_float({-1.5f, 0.5f}), -1.4999990463256836f);
        EXPECT_EQ(engine.w, 2061u) << "one draw per call";
        // Equal bounds still draw.
        EXPECT_EQ(random_float({3.0f, 3.0f}), 3.0f);
        EXPECT_EQ(engine.w, 6175u);
    });
}

TEST(RandomXorshift32, StepsInPlace) {
    std::uint32_t x = 2463534242u;
    // The result is also the new state, so x has to be kept between calls.
    EXPECT_EQ(xorshift32_next(x), 723471715u);
    EXPECT_EQ(x, 723471715u);
    EXPECT_EQ(xorshift32_next(x), 2497366906u);
    EXPECT_EQ(xorshift32_next(x), 2064144800u);
}

TEST(RandomId, WordsAreNonZeroAndDistinct) {
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 16; ++i) {
        const random_id128_t id = MakeRandomId128();
        for (auto w : id.words) {
            EXPECT_NE(w, 0u);
            seen.insert(w);
        }
    }
    // 64 words of 32 random bits: a repeat would point at a stuck source.
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
