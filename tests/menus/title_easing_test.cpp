#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "menus/title_process.h"
#include "olib/ease.h"

namespace {

using menus::TitleEasing;

struct ease_row_t {
    std::uint32_t curve;
    double t;
    float value;
};

// The curves at their telling points: ends, middles and the points where
// the roots and powers give round values. The there-and-back curves
// (12 to 22) see tri(t) = 2 * min(t, 1 - t).
constexpr ease_row_t ease_rows[] = {
    {0, 0.0, 1.0f},      {0, 0.3, 1.0f},
    {1, 0.25, 0.25f},    {1, -0.5, -0.5f},  // a reversed rotation turns backwards
    {2, 0.0, 0.0f},      {2, 0.5, 0.70710677f},  {2, 1.0, 1.0f},
    {3, 0.0, 0.0f},      {3, 0.5, 0.5f},         {3, 1.0, 1.0f},
    {4, 0.25, 0.5f},     {5, 0.0625, 0.5f},      {6, 1.0 / 256, 0.5f},  {7, 1.0 / 65536, 0.5f},
    {8, 0.0, 1.0f},      {8, 0.37, 1.0f},        {8, 1.0, 1.0f},
    {9, 0.5, 0.25f},     {10, 0.5, 0.125f},      {11, 0.5, 0.0625f},
    {12, 0.0, 0.0f},     {12, 0.25, 0.5f},       {12, 0.5, 1.0f},       {12, 0.75, 0.5f},  {12, 1.0, 0.0f},
    {13, 0.0, 0.0f},     {13, 0.5, 1.0f},        {13, 1.0, 0.0f},
    {14, 0.0, 0.0f},     {14, 0.5, 1.0f},        {14, 1.0, 0.0f},       {14, 0.25, 0.5f},
    {15, 0.125, 0.5f},   {15, 0.875, 0.5f},      {16, 0.03125, 0.5f},   {17, 1.0 / 512, 0.5f},
    {18, 1.0 / 131072, 0.5f},
    {19, 0.0, 1.0f},     {19, 0.5, 1.0f},        {19, 1.0, 1.0f},
    {20, 0.25, 0.25f},   {21, 0.25, 0.125f},     {22, 0.25, 0.0625f},   {22, 0.75, 0.0625f},
};

TEST(TitleEasing, CurvesGiveTheirValues) {
    for (const ease_row_t& row : ease_rows) {
        SCOPED_TRACE(testing::Message() << "curve " << row.curve << " at " << row.t);
        EXPECT_NEAR(TitleEasing(row.curve, row.t), row.value, 1e-6f);
    }
}

// Every there-and-back curve but the constant one is back at 0 at both ends.
TEST(TitleEasing, ThereAndBackCurvesRestAtTheirEnds) {
    for (std::uint32_t curve = 12; curve < menus::title_easing_count; ++curve) {
        if (curve == 19) continue;
        SCOPED_TRACE(testing::Message() << "curve " << curve);
        EXPECT_NEAR(TitleEasing(curve, 0.0), 0.0f, 1e-6f);
        EXPECT_NEAR(TitleEasing(curve, 1.0), 0.0f, 1e-6f);
    }
}

// Ten slots are the effect engine's own curves, the same at every t.
TEST(TitleEasing, SharesTheEffectCurves) {
    struct shared_t {
        std::uint32_t curve;
        float (*ease)(double);
    };
    constexpr shared_t shared[] = {{0, EaseOne},   {1, EaseLinear},     {2, EaseSinQuarter}, {4, EaseSqrt},
                                   {5, EaseRoot4}, {6, EaseRoot8},      {7, EaseRoot16},     {9, EaseSquare},
                                   {10, EaseCube}, {13, EaseSinHalf}};
    for (const shared_t& s : shared)
        for (double t : {0.0, 0.1, 0.33, 0.5, 0.8, 1.0}) EXPECT_EQ(TitleEasing(s.curve, t), s.ease(t)) << s.curve;
    // With the single-precision pi, sin(pi) is a hair below 0, not 0.
    EXPECT_EQ(EaseSinHalf(1.0), static_cast<float>(std::sin(static_cast<double>(3.14159265358979f))));
}

TEST(TitleEasing, UnknownCurveIsAnError) {
    EXPECT_THROW((void)TitleEasing(menus::title_easing_count, 0.5), std::out_of_range);
}

}  // namespace
