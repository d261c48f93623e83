#include "olib/chance_streak.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using orvik::random_t;
using orvik::streak_t;
using orvik::Battle::chance_table_t;
using orvik::Battle::rate_step_key;
using orvik::Battle::streak_chance_draw;

// The first seed from 1 up whose first unit draw lies in [low, high).
std::uint64_t seed_drawing_between(double low, double high) {
    for (std::uint64_t seed = 1;; ++seed) {
        random_t probe(seed);
        const double u = probe.uniform();
        if (u >= low && u < high) return seed;
    }
}

// Certain and forced outcomes take nothing from the generator; the record
// follows every outcome.
TEST(StreakChanceDraw, CertainAndForcedOutcomesDrawNothing) {
    struct case_t {
        double p;
        streak_t before;
        bool success;
        streak_t after;
    };
    const case_t cases[] = {
        {0.0, {true, 4}, false, {false, 1}},
        {-3.0, {false, 4}, false, {false, 5}},
        {1.0, {false, 9}, true, {true, 1}},
        {2.5, {true, 9}, true, {true, 10}},
        // A run of one success is enough to force a failure at 0.1 ...
        {0.1, {true, 1}, false, {false, 1}},
        // ... and a run of one failure forces a success at 0.9.
        {0.9, {false, 1}, true, {true, 1}},
        // Near even, three in a row turn the outcome over.
        {0.5, {true, 3}, false, {false, 1}},
        {0.5, {false, 3}, true, {true, 1}},
    };
    for (const auto& c : cases) {
        random_t generator(0x1234567890ABCDEFull);
        streak_t record = c.before;
        EXPECT_EQ(streak_chance_draw(record, c.p, generator), c.success) << c.p;
        EXPECT_EQ(record.last, c.after.last) << c.p;
        EXPECT_EQ(record.streak, c.after.streak) << c.p;
        EXPECT_EQ(generator.state(), 0x1234567890ABCDEFull) << c.p;
    }
}

// An open draw compares the reshaped chance, not p, with one unit draw of
// the generator: a draw between the two tells them apart.
TEST(StreakChanceDraw, OpenDrawsCompareTheReshapedChance) {
    // 0.4 becomes about 0.4163 and 0.6 about 0.5837; neither band forces.
    random_t up(seed_drawing_between(0.4, 0.4163));
    streak_t record{true, 50};
    EXPECT_TRUE(streak_chance_draw(record, 0.4, up));
    EXPECT_EQ(record.streak, 51);

    random_t down(seed_drawing_between(0.5837, 0.6));
    record = {true, 50};
    EXPECT_FALSE(streak_chance_draw(record, 0.6, down));
    EXPECT_FALSE(record.last);
    EXPECT_EQ(record.streak, 1);

    // The draw used exactly two 32-bit words.
    const std::uint64_t seed = seed_drawing_between(0.0, 1.0);
    random_t used(seed), expected(seed);
    record = {};
    streak_chance_draw(record, 0.4, used);
    expected.next();
    expected.next();
    EXPECT_EQ(used.state(), expected.state());
}

// Over many draws a record never holds a run its band would have broken.
TEST(StreakChanceDraw, RunsStayWithinTheirBand) {
    struct case_t {
        double p;
        bool broken_outcome;  // the outcome whose runs are cut
        std::int32_t longest;
    };
    for (const case_t c : {case_t{0.1, true, 1}, case_t{0.9, false, 1}, case_t{0.2, true, 2}, case_t{0.5, true, 3},
                           case_t{0.5, false, 3}}) {
        random_t generator(77);
        streak_t record;
        for (int i = 0; i < 2000; ++i) {
            streak_chance_draw(record, c.p, generator);
            if (record.last == c.broken_outcome) {
                ASSERT_LE(record.streak, c.longest) << c.p;
            }
        }
    }
}

TEST(StreakChanceDraw, RateStepKeysRoundHalfToEvenAndSaturate) {
    EXPECT_EQ(rate_step_key(0.5, 20), 10);
    EXPECT_EQ(rate_step_key(0.525, 20), 10);  // 10.5 to the even 10
    EXPECT_EQ(rate_step_key(0.575, 20), 12);  // 11.5 to the even 12
    EXPECT_EQ(rate_step_key(0.1, 30), 3);
    EXPECT_EQ(rate_step_key(-0.05, 20), -1);
    EXPECT_EQ(rate_step_key(1e300, 20), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(rate_step_key(-1e300, 20), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(rate_step_key(std::numeric_limits<double>::quiet_NaN(), 20), 0);
}

// A table keeps one record per rate step; nearby rates share a step.
TEST(StreakChanceDraw, TablesKeepOneRecordPerRateStep) {
    random_t source(99);
    chance_table_t table(chance_table_t::twentieths, source);
    EXPECT_EQ(table.find(10), nullptr);
    EXPECT_TRUE(table.draw(1.0));
    EXPECT_TRUE(table.draw(1.0));
    ASSERT_NE(table.find(20), nullptr);
    EXPECT_EQ(table.find(20)->streak, 2);

    const bool first = table.draw(0.5);
    const bool second = table.draw(0.52);  // 10.4 twentieths: the same step
    ASSERT_NE(table.find(10), nullptr);
    EXPECT_EQ(table.find(11), nullptr);
    EXPECT_EQ(table.find(10)->last, second);
    EXPECT_EQ(table.find(10)->streak, first == second ? 2 : 1);
    EXPECT_EQ(table.find(20)->streak, 2);  // untouched by the other step
}

// A table seeded from another engine takes one draw of it, and two tables
// seeded alike draw alike.
TEST(StreakChanceDraw, TablesSeededFromAnEngineTakeOneDraw) {
    random_t a(1234), b(1234), reference(1234);
    chance_table_t first(chance_table_t::twentieths, a), second(chance_table_t::twentieths, b);
    reference.next();
    EXPECT_EQ(a.state(), reference.state());
    for (double p : {0.3, 0.3, 0.7, 0.42, 0.42, 0.42, 0.6, 0.35})
        EXPECT_EQ(first.draw(p), second.draw(p)) << p;
}

}  // namespace
