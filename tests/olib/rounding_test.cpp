/*
 * Checks that the float and double forms round to the nearest integer, with ties going to the even
 * one, and that NaN, infinities and large whole numbers come back as they were.
 */
#include "olib/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using orvik::Battle::round_half_even;
using orvik::Battle::round_half_even_double;

TEST(Rounding, HalvesGoToTheEvenNeighbourInBothForms) {
    struct row_t {
        double v, expected;
    };
    const row_t rows[] = {
        {2.5, 2},  {3.5, 4},   {0.5, 0},   {1.5, 2},   {-0.5, 0},   {-2.5, -2}, {-3.5, -4},
        {1.4, 1},  {-1.6, -2}, {0.0, 0},   {7.0, 7},   {-7.0, -7},  {2.51, 3},  {-2.49, -2},
        {5.0, 5},  {324.5, 324}, {1083.5, 1084}, {-1.5, -2},
    };
    // -0.5 may give either zero, as -0.0 compares equal to 0.
    for (const auto& row : rows) {
        EXPECT_EQ(round_half_even(static_cast<float>(row.v)), static_cast<float>(row.expected)) << row.v;
        EXPECT_EQ(round_half_even_double(row.v), row.expected) << row.v;
    }
}

TEST(Rounding, NotANumberAndInfinityPassThrough) {
    EXPECT_TRUE(std::isnan(round_half_even(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(round_half_even_double(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(round_half_even(-std::numeric_limits<float>::infinity()), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(round_half_even_double(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
}

TEST(Rounding, NoDoubleRoundingNearAHalfOrPastTheMantissa) {
    // v + 0.5 would round these up.
    EXPECT_EQ(round_half_even(0.49999997f), 0.0f);
    // 2^23 + 1 is odd and floats are 1 apart here, so v + 0.5 is a tie that goes to 8388610.
    EXPECT_EQ(round_half_even(8388609.0f), 8388609.0f);
    EXPECT_EQ(round_half_even(-8388609.0f), -8388609.0f);
    EXPECT_EQ(round_half_even_double(0.49999999999999994), 0.0);
    // The same case for double, at 2^52 + 1.
    EXPECT_EQ(round_half_even_double(4503599627370497.0), 4503599627370497.0);
}

}  // namespace
