/*
 * Checks easing(type, t), which maps a curve number and a time to a progress value. A table fixes
 * three inner points for types 0 to 31, and separate tests cover the two ends, the switch between
 * branches, unknown types and times outside 0..1. The function keeps no visible state between
 * calls, so the tests can run in any order. A new or renumbered curve needs its table row, the
 * loop bound in the end test and the unknown-type list changed together.
 */
#include "olib/easing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using orvik::easing;

// Values at t = 0.25, 0.5 and 0.75, to five significant digits.
struct curve_row_t {
    int type;
    double at[3];
};

// Simple rows can be checked by hand: type 4 is t squared, 0.25 * 0.25 = 0.0625, and type 5 is its
// mirror, 1 - 0.75 * 0.75 = 0.4375. Types 15 and 18 agree at all three points and are told apart
// only by their end values.
const curve_row_t curve_rows[] = {
    {0, {0.25, 0.5, 0.75}},
    {1, {0.38268, 0.70711, 0.92388}},
    {2, {0.07612, 0.29289, 0.61732}},
    {3, {0.14645, 0.5, 0.85355}},
    {4, {0.0625, 0.25, 0.5625}},
    {5, {0.4375, 0.75, 0.9375}},
    {6, {0.125, 0.5, 0.875}},
    {7, {0.015625, 0.125, 0.42188}},
    {8, {0.57813, 0.875, 0.98438}},
    {9, {0.0625, 0.5, 0.9375}},
    {10, {0.0039063, 0.0625, 0.31641}},
    {11, {0.68359, 0.9375, 0.99609}},
    {12, {0.03125, 0.5, 0.96875}},
    {13, {0.00097656, 0.03125, 0.23730}},
    {14, {0.76270, 0.96875, 0.99902}},
    {15, {0.015625, 0.5, 0.98438}},
    {16, {0.011765, 0.058824, 0.24706}},
    {17, {0.75, 0.9375, 0.98438}},
    {18, {0.015625, 0.5, 0.98438}},
    {19, {0.13397, 0.29289, 0.5}},
    {20, {0.5, 0.70711, 0.86603}},
    {21, {0.66144, 0.86603, 0.96825}},
    {22, {-0.064137, -0.087698, 0.18259}},
    {23, {0.81741, 1.0877, 1.0641}},
    {24, {-0.09375, 0.5, 1.0938}},
    {25, {-0.0014949, 0.044194, -0.29232}},
    {26, {1.2923, 0.95581, 1.0015}},
    {27, {0.022097, 0.5, 0.97790}},
    {28, {0.016912, 0.088388, 0.32664}},
    {29, {0.67336, 0.91161, 0.98309}},
    {30, {0.088388, 0.5, 0.91161}},
    {31, {1, 1, 1}},
};

TEST(Easing, EveryCurveMatchesItsTableValues) {
    const double ts[3] = {0.25, 0.5, 0.75};
    for (const auto& row : curve_rows) {
        for (int i = 0; i < 3; ++i) {
            const double expected = row.at[i];
            // Rounding to five digits can shift a value by up to 5e-5 of its size, so the
            // tolerance is relative and slightly wider.
            EXPECT_NEAR(easing(row.type, ts[i]), expected, 6e-5 * std::fabs(expected) + 1e-12)
                << "type " << row.type << " at " << ts[i];
        }
    }
}

TEST(Easing, EndsAtZeroAndOneExceptTheNamedCurves) {
    for (int type = 0; type <= 31; ++type) {
        // Type 18 misses both ends by 2^-11 and type 17 misses 1 by 2^-8. These fractions are
        // exact in binary, which is why they can also be compared with EXPECT_EQ below.
        const double at0 = type == 18 ? 0.00048828125 : type == 31 ? 1.0 : 0.0;
        const double at1 = type == 17 ? 0.99609375 : type == 18 ? 0.99951171875 : 1.0;
        EXPECT_NEAR(easing(type, 0.0), at0, 1e-12) << "type " << type;
        EXPECT_NEAR(easing(type, 1.0), at1, 1e-12) << "type " << type;
    }
    EXPECT_EQ(easing(18, 0.0), 0.00048828125);
    EXPECT_EQ(easing(17, 1.0), 0.99609375);
    EXPECT_EQ(easing(18, 1.0), 0.99951171875);
}

TEST(Easing, BoundariesTakeTheNextBranch) {
    // u < 1 and t < 0.5 are strict: at the middle the second branch runs.
    EXPECT_EQ(easing(6, 0.5), 0.5);
    EXPECT_EQ(easing(18, 0.5), (2.0 - 1.0) * 0.5);
    // Type 27 at 0.45 and 0.55 uses the middle and the last branch.
    const double pi = 3.141592653589793;
    // The formulas are spelled out because the comparison is exact; regrouping the terms could
    // change the last bit.
    EXPECT_EQ(easing(27, 0.45), 0.75 * std::sin(4.0 * pi * 0.45) + 0.5);
    EXPECT_EQ(easing(27, 0.55), 1.0 - 8.0 * std::pow(0.55 - 1.0, 4) * std::sin(9.0 * pi * 0.55));
}

TEST(Easing, UnknownTypesAreLinearAndConstantIsOne) {
    // The list takes the neighbours of the valid range, -1 and 32, and the smallest int, written
    // as a subtraction because 2147483648 does not fit an int literal. A time of -2 comes back as
    // it is, so nothing is clamped.
    for (int type : {0, -1, 32, 1000, -2147483647 - 1}) {
        EXPECT_EQ(easing(type, 0.3), 0.3) << type;
        EXPECT_EQ(easing(type, -2.0), -2.0) << type;
    }
    for (double t : {-1.0, 0.0, 0.37, 5.0}) EXPECT_EQ(easing(31, t), 1.0);
}

TEST(Easing, OvershootAndSpringLeaveTheUnitRange) {
    double lowest = 1.0;
    // The curve is sampled at 1001 points to find its dip, which lies near t = 0.42.
    for (int i = 0; i <= 1000; ++i) lowest = std::fmin(lowest, easing(22, i / 1000.0));
    EXPECT_NEAR(lowest, -0.1, 0.002);
    EXPECT_LT(easing(22, 0.42), -0.099);
    EXPECT_NEAR(easing(26, 0.25), 1.29, 0.005);
}

TEST(Easing, SquareRootCurvesGiveNotANumberOutsideTheirDomain) {
    // The table values fit 1 - sqrt(1 - t) for type 19, sqrt(t) for type 20 and sqrt(1 - (t -
    // 1)^2) for type 21. The roots therefore fail above 1, below 0 and outside 0..2.
    EXPECT_TRUE(std::isnan(easing(19, 1.5)));
    EXPECT_FALSE(std::isnan(easing(19, -1.0)));
    EXPECT_TRUE(std::isnan(easing(20, -0.1)));
    EXPECT_TRUE(std::isnan(easing(21, -0.1)));
    EXPECT_TRUE(std::isnan(easing(21, 2.1)));
    EXPECT_FALSE(std::isnan(easing(21, 1.9)));
}

}  // namespace
