#include "olib/chance_streak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using orvik::streak_t;

struct case_t {
    double chance;
    bool last;
    int streak;
    int result;
    double rewritten;
};

TEST(ChanceStreak, ReshapesByBandAndBreaksRuns) {
    const case_t cases[] = {
        // Unlikely chance after one success: the run is broken.
        {0.1, true, 1, -1, 0.11666666666666667},
        // After one failure it rolls normally with the rewritten chance.
        {0.1, false, 1, 0, 0.11666666666666667},
        {0.1, true, 0, 0, 0.11666666666666667},
        // Near even: three in a row are needed, then the run is broken.
        {0.5, false, 2, 0, 0.5},
        {0.5, false, 3, 1, 0.5},
        {0.5, true, 3, -1, 0.5},
        // Middle bands never force, whatever the streak.
        {0.4, true, 50, 0, 0.41633333333333333},
        {0.4, false, 50, 0, 0.41633333333333333},
        {0.6, false, 50, 0, 0.5836666666666667},
        // Band edges belong to the outer bands.
        {0.15, false, 0, 0, 0.175},
        {0.85, false, 0, 0, 0.825},
        // Likely chances break a run of failures, not of successes.
        {0.9, false, 1, 1, 0.8836666666666666},
        {0.9, true, 1, 0, 0.8836666666666666},
        {0.8, false, 1, 0, 0.7923333333333333},
        {0.8, false, 2, 1, 0.7923333333333333},
        {0.2, true, 2, -1, 0.2076666666666667},
        {0.2, false, 5, 0, 0.2076666666666667},
    };
    for (const auto& c : cases) {
        streak_t s{c.last, c.streak};
        double chance = c.chance;
        EXPECT_EQ(s.adjust(chance), c.result) << c.chance << " last " << c.last << " streak " << c.streak;
        EXPECT_EQ(chance, c.rewritten) << c.chance;
    }
}

TEST(ChanceStreak, CertainChancesAreForcedUnchanged) {
    for (double c : {1.0, 1.5, 0.0, -0.25}) {
        for (bool last : {false, true}) {
            streak_t s{last, 7};
            double chance = c;
            EXPECT_EQ(s.adjust(chance), c >= 1.0 ? 1 : -1) << c;
            EXPECT_EQ(chance, c);
        }
    }
}

TEST(ChanceStreak, NotANumberRollsAndNeverForcesSuccess) {
    streak_t s{false, 10};
    double chance = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(s.adjust(chance), 0);
    EXPECT_TRUE(std::isnan(chance));
}

TEST(ChanceStreak, StartsWithNoRun) {
    const streak_t s;
    EXPECT_FALSE(s.last);
    EXPECT_EQ(s.streak, 0);
}

}  // namespace
