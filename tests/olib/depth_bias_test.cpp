#include <gtest/gtest.h>

#include "olib/depth_bias.h"

// The depth-bias pull: the new distance is max(min(d, 5), d - f), the factor
// follows the ratio, and nothing moves without a distance to pull over.
TEST(DepthBiasPull, MovesTowardsTheEyeAndScalesTheFactor) {
    struct case_t {
        float z, f;
        bool pulled;
        float new_z, factor;
    } cases[] = {
        {20.0f, 4.0f, true, 16.0f, 0.8f},   // d - f
        {20.0f, 30.0f, true, 5.0f, 0.25f},  // never nearer than 5
        {3.0f, 2.0f, true, 3.0f, 1.0f},     // within 5 it stays
        {0.0f, 1.0f, false, 0.0f, 1.0f},    // at the eye
    };
    const orvik::graphic::vector3_t eye{1.0f, 2.0f, 0.0f};
    for (const case_t& c : cases) {
        orvik::graphic::vector3_t p{1.0f, 2.0f, c.z};
        float factor = 1.0f;
        EXPECT_EQ(orvik::core::depth_bias_pull(eye, p, factor, c.f), c.pulled) << c.z << " " << c.f;
        EXPECT_NEAR(p.z, c.new_z, 1e-5f) << c.z << " " << c.f;
        EXPECT_NEAR(factor, c.factor, 1e-6f) << c.z << " " << c.f;
        EXPECT_FLOAT_EQ(p.x, 1.0f);
        EXPECT_FLOAT_EQ(p.y, 2.0f);
    }
}
