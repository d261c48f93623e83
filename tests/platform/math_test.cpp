// The maths layer: the row-vector, left-handed conventions, inverses and
// their failures, decomposition, projection and the plane helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

#include "platform/gpu.h"
#include "platform/math.h"

namespace {

using namespace platform::math;

constexpr float pi = 3.14159265358979f;

static_assert(std::is_same_v<platform::gpu::matrix_t, matrix_t>, "the device takes the maths layer's matrices");
static_assert(alignof(matrix_t) == 16);

::testing::AssertionResult near(const matrix_t& a, const matrix_t& b, float eps = 1e-5f) {
    // The tolerance is absolute and applies to each element; the first element outside it is
    // reported by row and column.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (std::fabs(a.m[i][j] - b.m[i][j]) > eps)
                return ::testing::AssertionFailure()
                       << "element " << i << "," << j << ": " << a.m[i][j] << " vs " << b.m[i][j];
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult near(vector3_t a, vector3_t b, float eps = 1e-5f) {
    if (std::fabs(a.x - b.x) > eps || std::fabs(a.y - b.y) > eps || std::fabs(a.z - b.z) > eps)
        return ::testing::AssertionFailure() << "(" << a.x << "," << a.y << "," << a.z << ") vs (" << b.x << ","
                                             << b.y << "," << b.z << ")";
    return ::testing::AssertionSuccess();
}

// Scales, then rotates, then translates. The three scales differ, so the inverse is not merely a
// transpose, and the determinant is their product alone because rotation and translation each
// contribute 1.
matrix_t sample_matrix() {
    return scaling(2, 0.5f, 3) * rotation_yaw_pitch_roll(0.3f, -0.7f, 1.1f) * translation(4, -5, 6);
}

// Points are rows multiplied from the left, so in A * B the matrix A acts first. Moving 1 by 1 and
// then doubling gives 4; doubling first and then moving gives 3.
TEST(MathTest, ProductAppliesTheLeftMatrixFirst) {
    const vector3_t p{1, 0, 0};
    EXPECT_TRUE(near(transform_coord(p, translation(1, 0, 0) * scaling(2, 2, 2)), {4, 0, 0}));
    EXPECT_TRUE(near(transform_coord(p, scaling(2, 2, 2) * translation(1, 0, 0)), {3, 0, 0}));
    EXPECT_TRUE(near(transform_normal({1, 2, 3}, translation(7, 8, 9)), {1, 2, 3})) << "normals skip translation";
}

TEST(MathTest, RotationsFollowTheLeftHandedConvention) {
    struct case_t {
        matrix_t m;
        vector3_t in, out;
    };
    // A positive quarter turn takes y to z about x, z to x about y, and x to y about z.
    const case_t cases[] = {
        {rotation_x(pi / 2), {0, 1, 0}, {0, 0, 1}},
        {rotation_y(pi / 2), {0, 0, 1}, {1, 0, 0}},
        {rotation_z(pi / 2), {1, 0, 0}, {0, 1, 0}},
        {rotation_axis({0, 5, 0}, pi / 2), {0, 0, 1}, {1, 0, 0}},  // the axis is normalised
    };
    for (const auto& c : cases) EXPECT_TRUE(near(transform_coord(c.in, c.m), c.out));
    // The arguments come as yaw, pitch, roll but are applied the other way round: roll about z
    // first, then pitch about x, then yaw about y.
    EXPECT_TRUE(near(rotation_yaw_pitch_roll(0.4f, 0.5f, 0.6f), rotation_z(0.6f) * rotation_x(0.5f) * rotation_y(0.4f)));
    EXPECT_TRUE(near(rotation_axis({1, 1, 0}, 0.8f), rotation_quaternion(quaternion_rotation_axis({1, 1, 0}, 0.8f))));
}

TEST(MathTest, SlerpFollowsTheShorterArcAtConstantSpeed) {
    const quaternion_t a = quaternion_rotation_axis({0, 1, 0}, 0);
    const quaternion_t b = quaternion_rotation_axis({0, 1, 0}, pi / 2);
    // Equal steps of t must give equal steps of angle, so t = 0.25 of a quarter turn is 22.5
    // degrees.
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        EXPECT_TRUE(near(rotation_quaternion(slerp(a, b, t)), rotation_y(t * pi / 2))) << t;
        // -b is the same rotation: the blend must not go the long way round.
        const quaternion_t nb{-b.x, -b.y, -b.z, -b.w};
        // The dot product of a and -b is negative, which is the sign to flip one of them. Without
        // the flip the blend would cover 270 degrees instead of 90, and t = 0.5 would land on -135
        // degrees instead of 45.
        EXPECT_TRUE(near(rotation_quaternion(slerp(a, nb, t)), rotation_y(t * pi / 2))) << t;
    }
}

TEST(MathTest, InverseAndDeterminant) {
    const matrix_t m = sample_matrix();
    matrix_t inv;
    float det = 0;
    ASSERT_TRUE(inverse(m, inv, &det));
    EXPECT_NEAR(det, 3.0f, 1e-4f) << "scale 2 * 0.5 * 3 under a rotation";
    // Both orders are checked, since the inverse must cancel the matrix from either side.
    EXPECT_TRUE(near(m * inv, matrix_t::identity()));
    EXPECT_TRUE(near(inv * m, matrix_t::identity()));
    EXPECT_FLOAT_EQ(determinant(scaling(2, 3, 4)), 24.0f);

    matrix_t singular = scaling(1, 0, 1);
    matrix_t untouched = translation(1, 2, 3);
    // Starting from 5 shows that the determinant is written even when the inverse fails, unlike
    // the output matrix.
    det = 5;
    EXPECT_FALSE(inverse(singular, untouched, &det));
    EXPECT_EQ(det, 0.0f);
    EXPECT_EQ(untouched, translation(1, 2, 3)) << "a failed inverse leaves the output alone";
}

TEST(MathTest, DecomposeRecoversScaleRotationTranslation) {
    const quaternion_t q = quaternion_rotation_axis({0.2f, 1, -0.4f}, 1.3f);
    // The factors stand in the order that decompose() takes apart: scale, rotation, translation.
    const matrix_t m = scaling(2, 3, 0.5f) * rotation_quaternion(q) * translation(-1, 2, 7);
    vector3_t s, t;
    quaternion_t r;
    ASSERT_TRUE(decompose(m, s, r, t));
    EXPECT_TRUE(near(s, {2, 3, 0.5f}));
    EXPECT_TRUE(near(t, {-1, 2, 7}));
    // A quaternion and its negative are the same rotation, so for unit quaternions the size of the
    // dot product is compared and not its sign.
    EXPECT_NEAR(std::fabs(dot(r, q)), 1.0f, 1e-5f) << "the same rotation (up to sign)";

    vector3_t axis;
    float angle = 0;
    quaternion_to_axis_angle(quaternion_rotation_axis({0, 0, 1}, 0.5f), axis, angle);
    EXPECT_NEAR(angle, 0.5f, 1e-6f);
    // The axis is the quaternion's vector part and is not normalised. For an angle of 0.5 its
    // length is sin(0.25), about 0.247, so a caller who needs a unit axis must normalise it.
    EXPECT_TRUE(near(axis, {0, 0, std::sin(0.25f)})) << "the axis as stored";

    EXPECT_FALSE(decompose(scaling(1, 0, 1), s, r, t)) << "a zero scale cannot be decomposed";
}

TEST(MathTest, ViewAndProjectionMatrices) {
    const matrix_t view = look_at_lh({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    // The eye stands at z = -10 looking towards +z, so the origin lies 10 units ahead, and ahead
    // is positive in view space.
    EXPECT_TRUE(near(transform_coord({0, 0, 0}, view), {0, 0, 10}));
    EXPECT_TRUE(near(transform_coord({1, 2, 0}, view), {1, 2, 10})) << "x right, y up";

    const float fov = pi / 3, aspect = 16.0f / 9;
    const matrix_t proj = perspective_fov_lh(fov, aspect, 1, 100);
    // Depth runs from 0 at the near plane to 1 at the far plane, not from -1 to 1.
    EXPECT_NEAR(transform_coord({0, 0, 1}, proj).z, 0.0f, 1e-6f);
    EXPECT_NEAR(transform_coord({0, 0, 100}, proj).z, 1.0f, 1e-6f);
    // Half the height of the view at depth 50 is tan(30 degrees) * 50, about 28.9, and half the
    // width is that times the aspect ratio. That point must land on the corner (1, 1).
    const float edge = std::tan(fov / 2) * 50;
    EXPECT_TRUE(near(transform_coord({edge * aspect, edge, 50}, proj), {1, 1, transform_coord({0, 0, 50}, proj).z}));

    // The arguments are left, right, bottom, top, near and far. The near lower left corner goes to
    // (-1, -1, 0) and the far upper right one to (1, 1, 1).
    const matrix_t ortho = ortho_off_center_lh(10, 30, -4, 6, 2, 12);
    EXPECT_TRUE(near(transform_coord({10, -4, 2}, ortho), {-1, -1, 0}));
    EXPECT_TRUE(near(transform_coord({30, 6, 12}, ortho), {1, 1, 1}));
    EXPECT_TRUE(near(ortho_lh(20, 10, 2, 12), ortho_off_center_lh(-10, 10, -5, 5, 2, 12)));
}

TEST(MathTest, ProjectAndUnprojectAreInverse) {
    // Left, top, width, height, then the depth range. The clip-space centre lands at 10 + 320 =
    // 330 and 20 + 180 = 200, and a depth of 0.5 becomes 0.25 + 0.5 * 0.5 = 0.5.
    const viewport_t vp{10, 20, 640, 360, 0.25f, 0.75f};
    const matrix_t view = look_at_lh({3, 4, -20}, {0, 1, 0}, {0, 1, 0});
    const matrix_t proj = perspective_fov_lh(0.8f, 640.0f / 360, 1, 200);
    const matrix_t world = translation(1, 0, 0);
    const vector3_t p{2, -1, 5};
    const vector3_t screen = project(p, vp, &proj, &view, &world);
    EXPECT_GT(screen.z, 0.25f);
    EXPECT_LT(screen.z, 0.75f);
    vector3_t back;
    ASSERT_TRUE(unproject(screen, vp, &proj, &view, &world, back));
    EXPECT_TRUE(near(back, p, 1e-3f));

    // Null transforms are identities: the clip-space origin is the centre.
    EXPECT_TRUE(near(project({0, 0, 0.5f}, vp, nullptr, nullptr, nullptr), {330, 200, 0.5f}));
    // A zero z scale throws the depth away, so there is no inverse to go back through; the call
    // must fail and leave the output as it was.
    const matrix_t flat = scaling(1, 1, 0);
    back = {9, 9, 9};
    EXPECT_FALSE(unproject(screen, vp, &flat, nullptr, nullptr, back));
    EXPECT_TRUE(near(back, {9, 9, 9}));
}

TEST(MathTest, VectorHelpers) {
    EXPECT_EQ(normalize(vector3_t{}), vector3_t{}) << "zero stays zero";
    EXPECT_TRUE(near(normalize(vector3_t{3, 0, 4}), {0.6f, 0, 0.8f}));
    EXPECT_TRUE(near(cross({1, 0, 0}, {0, 1, 0}), {0, 0, 1}));
    EXPECT_TRUE(near(lerp(vector3_t{0, 10, 2}, vector3_t{4, 20, 2}, 0.25f), {1, 12.5f, 2}));

    // Points in a wider record: strides are bytes, the rest of the record
    // is left alone.
    struct point_t {
        vector2_t p;
        float tag;
    };
    point_t in[2] = {{{1, 2}, 7}, {{3, 4}, 8}};
    point_t out[2] = {{{0, 0}, -1}, {{0, 0}, -2}};
    // The destination comes first, and each pointer is followed by its stride; the count is last.
    // Stepping by the size of a vector2_t instead would run into the tags.
    transform_coord_array(&out[0].p, sizeof(point_t), &in[0].p, sizeof(point_t), translation(10, 20, 0), 2);
    EXPECT_EQ(out[0].p, (vector2_t{11, 22}));
    EXPECT_EQ(out[1].p, (vector2_t{13, 24}));
    EXPECT_EQ(out[1].tag, -2);
}

TEST(MathTest, PlaneHelpers) {
    // The order of the points sets the side the normal faces: (0, 0, 1) cross (1, 0, 0) is (0, 1,
    // 0). Swapping the last two would turn it downwards.
    const plane_t p = plane_from_points({0, 2, 0}, {0, 2, 1}, {1, 2, 0});
    EXPECT_TRUE(near(vector3_t{p.a, p.b, p.c}, {0, 1, 0}));
    EXPECT_FLOAT_EQ(p.d, -2);
    // With a unit normal this is the signed distance: 7 - 2 = 5 above the plane.
    EXPECT_FLOAT_EQ(plane_dot_coord(p, {5, 7, 5}), 5);
    // Normalising divides d along with the normal, or the plane would move.
    EXPECT_EQ(normalize(plane_t{0, 0, 2, 4}), (plane_t{0, 0, 1, 2}));

    vector3_t hit;
    ASSERT_TRUE(plane_intersect_line(p, {1, 0, 1}, {1, 4, 1}, hit));
    EXPECT_TRUE(near(hit, {1, 2, 1}));
    hit = {9, 9, 9};
    EXPECT_FALSE(plane_intersect_line(p, {0, 0, 0}, {1, 0, 0}, hit)) << "parallel";
    EXPECT_EQ(hit, (vector3_t{9, 9, 9}));
}

TEST(MathTest, BoundingSphereIsTheMeanAndTheFarthestPoint) {
    EXPECT_FALSE(bounding_sphere({}).has_value()) << "no points, no sphere";

    const vector3_t one[] = {{1, 2, 3}};
    const auto single = bounding_sphere(one);
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(single->centre, (vector3_t{1, 2, 3}));
    EXPECT_EQ(single->radius, 0);

    // The mean, not the middle of the box: (0 + 0 + 9) / 3 along x.
    const vector3_t three[] = {{0, 0, 0}, {0, 0, 0}, {9, 0, 0}};
    // The sphere encloses the points but need not be the smallest. The repeated point pulls the
    // mean to 3, which puts the far one 6 away; the middle of the box would give a radius of 4.5.
    const auto sphere = bounding_sphere(three);
    ASSERT_TRUE(sphere.has_value());
    EXPECT_TRUE(near(sphere->centre, {3, 0, 0}));
    EXPECT_FLOAT_EQ(sphere->radius, 6) << "the far point, not half the span";
}

}  // namespace
