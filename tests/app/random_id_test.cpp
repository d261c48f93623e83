/*
 * Checks how 128-bit identifiers are drawn and how a double is stepped to the next lower value. A
 * scripted engine makes each draw and redraw predictable, the real engine is compared with the
 * standard Mersenne Twister, and identifiers made on four threads are gathered and checked for
 * duplicates. Doubles are compared by their bits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "app/random_id.h"

namespace {

// An engine that returns the given values, then 7 forever.
struct scripted_engine_t {
    std::deque<std::uint32_t> values;
    std::uint32_t operator()() {
        // A nonzero fallback ends redrawing at once if a test's script runs out.
        if (values.empty()) return 7;
        auto v = values.front();
        values.pop_front();
        return v;
    }
};

// Comparing bits tells +0 from -0, which == treats as equal.
std::uint64_t bits(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

}  // namespace

TEST(RandomId, DrawsFillFromWordThreeDownAndRedrawZeros) {
    scripted_engine_t e{{1, 2, 3, 4}};
    auto id = DrawRandomId128(e);
    EXPECT_EQ(id.words[3], 1u);
    EXPECT_EQ(id.words[2], 2u);
    EXPECT_EQ(id.words[1], 3u);
    EXPECT_EQ(id.words[0], 4u);

    // Word 0 and word 2 come out 0: word 0 is redrawn first.
    scripted_engine_t z{{10, 0, 30, 0, 0, 41, 42}};
    // The first four draws give words 3 to 0 the values 10, 0, 30, 0. Word 0 then redraws 0 and
    // 41, and word 2 takes 42.
    id = DrawRandomId128(z);
    EXPECT_EQ(id.words[0], 41u) << "redrawn until not 0";
    EXPECT_EQ(id.words[2], 42u);
    EXPECT_EQ(id.words[1], 30u);
    EXPECT_EQ(id.words[3], 10u);

    // Four zero redraws in a row leave the word 0.
    scripted_engine_t stuck{{1, 1, 1, 0, 0, 0, 0, 0, 9}};
    id = DrawRandomId128(stuck);
    EXPECT_EQ(id.words[0], 0u);
    // Four draws and four redraws use eight of the nine values, so the 9 stays.
    EXPECT_EQ(stuck.values.size(), 1u) << "exactly four redraws";
}

TEST(RandomId, EngineIsTheStandardTwisterWarmedByAHundredOutputs) {
    // The published MT19937 reference: the 10000th output for seed 5489.
    std::mt19937 reference(5489);
    reference.discard(9999);
    EXPECT_EQ(reference(), 4123659995u);

    auto engine = MakeRandomIdEngine(5489);
    std::mt19937 plain(5489);
    for (int i = 0; i < 100; ++i) plain();
    // Both engines are now at output 101.
    EXPECT_EQ(engine(), plain());
}

TEST(RandomId, ProcessWideIdentifiersDifferAcrossThreads) {
    std::vector<random_id128_t> ids(400);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread fills its own hundred slots, thread 2 taking 200 to 299, so the vector
            // needs no lock.
            for (int i = 0; i < 100; ++i) ids[t * 100 + i] = MakeRandomId128();
        });
    for (auto& th : threads) th.join();
    std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>> seen;
    for (const auto& id : ids) {
        seen.insert({id.words[0], id.words[1], id.words[2], id.words[3]});
        // A zero word would take a zero draw and four zero redraws in a row.
        for (auto w : id.words) EXPECT_NE(w, 0u);
    }
    EXPECT_EQ(seen.size(), ids.size());
}

TEST(NextDoubleDownTest, Table) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double min_sub = std::numeric_limits<double>::denorm_min();
    const struct {
        double in, out;
    } cases[] = {
        {1.0, 0.99999999999999989},
        {0.0, -4.9406564584124654e-324},
        {-0.0, -4.9406564584124654e-324},
        {-1.0, -1.0000000000000002},
        {inf, std::numeric_limits<double>::max()},
        {-inf, -inf},
        {min_sub, 0.0},
        {-std::numeric_limits<double>::max(), -inf},
        {2.0, 1.9999999999999998},
    };
    for (const auto& c : cases) EXPECT_EQ(bits(NextDoubleDown(c.in)), bits(c.out)) << c.in;
    // Kept out of the table because a NaN has many bit patterns.
    EXPECT_TRUE(std::isnan(NextDoubleDown(std::nan(""))));
    EXPECT_FALSE(std::signbit(NextDoubleDown(min_sub))) << "the smallest subnormal steps to +0";
}
