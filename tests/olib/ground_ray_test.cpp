// Ground rays against the newest live collision holder, the spherical
// offset, and the field renderer's capture scope.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "olib/field_capture.h"
#include "olib/ground_ray.h"

namespace {

using orvik::graphic::vector3_t;

// A holder whose every ray meets one triangle at its height.
class flat_source_t : public orvik::core::ground_source_i {
public:
    explicit flat_source_t(float height, bool meets = true) : height_(height), meets_(meets) {}
    // Records the ray before deciding, so a test can see what arrived even on a miss. On a miss
    // the triangle is left unwritten.
    bool ray_triangle(const vector3_t& origin, const vector3_t& direction, vector3_t (&triangle)[3]) const override {
        seen_origin = origin;
        seen_direction = direction;
        if (!meets_) return false;
        triangle[0] = {0, height_, 0};
        triangle[1] = {1, height_, 0};
        triangle[2] = {0, height_, 1};
        return true;
    }
    // Mutable because the interface's ray method is const, yet has to note its arguments.
    mutable vector3_t seen_origin{}, seen_direction{};

private:
    float height_;
    bool meets_;
};

TEST(GroundRay, TheNewestLiveHolderAnswers) {
    auto older = std::make_shared<flat_source_t>(1.0f);
    orvik::core::register_ground_source(older);
    auto newer = std::make_shared<flat_source_t>(2.0f);
    orvik::core::register_ground_source(newer);

    // The direction reaches the holder at its full length of 200, not normalised. Height 2 in the
    // answer identifies the newer holder.
    orvik::core::ground_hit_t hit = orvik::core::ground_ray({3, 100, 4}, {0, -200, 0});
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.triangle[1].y, 2.0f);
    EXPECT_EQ(newer->seen_origin.y, 100.0f);
    EXPECT_EQ(newer->seen_direction.y, -200.0f);

    // The newest gone: the one before it answers.
    newer.reset();
    // Dropping the test's pointer is enough to retire the holder, so registration must not keep it
    // alive. There is no unregister call here.
    hit = orvik::core::ground_ray({0, 10, 0}, {0, -20, 0});
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.triangle[0].y, 1.0f);

    // A live holder that meets nothing answers for itself; none at all
    // answers no hit.
    auto missing = std::make_shared<flat_source_t>(5.0f, false);
    orvik::core::register_ground_source(missing);
    // The older holder is still alive and would report height 1. Getting no hit shows that the
    // search stops at the newest live holder and does not go on after a miss.
    EXPECT_FALSE(orvik::core::ground_ray({0, 10, 0}, {0, -20, 0}).hit);
    missing.reset();
    older.reset();
    EXPECT_FALSE(orvik::core::ground_ray({0, 10, 0}, {0, -20, 0}).hit);
}

TEST(GroundRay, SphericalOffsetTurnsForwardByPitchThenYaw) {
    constexpr float pi = std::numbers::pi_v<float>;
    struct row_t {
        float yaw, pitch, distance;
        vector3_t expected;
    };
    const float s = std::sqrt(3.0f) / 2;
    // Yaw 0 points along +z and yaw pi / 2 along +x, while a negative pitch lifts the vector. For
    // pitch -pi / 3 and distance 5 the height is 5 * sin 60° = 4.33 and the level part 5 * cos 60°
    // = 2.5, which yaw then turns towards x.
    for (const row_t& row : {
             row_t{0, 0, 2, {0, 0, 2}},
             row_t{pi / 2, 0, 1, {1, 0, 0}},
             row_t{0, -pi / 3, 5, {0, 5 * s, 2.5f}},   // tilted up by 60°
             row_t{pi / 2, -pi / 3, 5, {2.5f, 5 * s, 0}},
             row_t{-pi / 2, -pi / 3, 5, {-2.5f, 5 * s, 0}},
         }) {
        const vector3_t v = orvik::core::spherical_offset(row.yaw, row.pitch, row.distance);
        EXPECT_NEAR(v.x, row.expected.x, 1e-5f) << row.yaw << " " << row.pitch;
        EXPECT_NEAR(v.y, row.expected.y, 1e-5f) << row.yaw << " " << row.pitch;
        EXPECT_NEAR(v.z, row.expected.z, 1e-5f) << row.yaw << " " << row.pitch;
    }
}

TEST(FieldCapture, ScopesNestAndPutBackTheCaptureBefore) {
    EXPECT_EQ(orvik::core::current_capture(), nullptr);
    {
        // The current capture is the scope's own object, so the pointer is valid only while the
        // scope lives.
        orvik::core::field_capture_scope_t outer(7);
        ASSERT_EQ(orvik::core::current_capture(), &outer.capture());
        {
            orvik::core::field_capture_scope_t inner(3);
            // The drawing is registered through the current pointer, and must be counted by the
            // inner capture alone; the outer count is still 0 afterwards.
            orvik::core::current_capture()->register_drawing();
            EXPECT_EQ(inner.capture().registered(), 1);
            EXPECT_EQ(inner.capture().pass(), 3);
        }
        EXPECT_EQ(orvik::core::current_capture(), &outer.capture());
        EXPECT_EQ(outer.capture().registered(), 0);
    }
    EXPECT_EQ(orvik::core::current_capture(), nullptr);
}

}  // namespace
