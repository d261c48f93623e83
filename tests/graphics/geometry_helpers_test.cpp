#include "graphics/geometry_helpers.h"

#include <cmath>
#include <limits>

#include "app/shell_fixture.h"

using namespace graphics;
namespace math = platform::math;

namespace {

const float s2 = std::sqrt(0.5f);  // cos 45°
constexpr double pi = 3.14159265358979323846;

void expect_near(const float3& got, const float3& want, float tol = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

TEST(AxisAngleBetween, TableOfDirections) {
    struct row_t {
        float3 a, b, axis;
        float angle;
    };
    const row_t rows[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, float(pi / 2)},
        {{1, 0, 0}, {s2, s2, 0}, {0, 0, s2}, float(pi / 4)},
        // Pointing apart: π minus the arcsine.
        {{1, 0, 0}, {-s2, s2, 0}, {0, 0, s2}, float(3 * pi / 4)},
        // Parallel and opposite: about (a.z, 0, -a.x).
        {{1, 0, 0}, {1, 0, 0}, {0, 0, -1}, 0},
        {{1, 0, 0}, {-1, 0, 0}, {0, 0, -1}, 3.1415927f},
        // Along y the first fallback is zero too: (-a.y, a.x, 0).
        {{0, 1, 0}, {0, 1, 0}, {-1, 0, 0}, 0},
        {{0, 1, 0}, {0, -1, 0}, {-1, 0, 0}, 3.1415927f},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(testing::Message() << "a (" << r.a.x << ", " << r.a.y << ", " << r.a.z << ") b (" << r.b.x << ", "
                                        << r.b.y << ", " << r.b.z << ")");
        float3 axis{9, 9, 9};
        float angle = -1;
        EXPECT_EQ(AxisAngleBetween(&axis, &angle, r.a, r.b), &axis);
        expect_near(axis, r.axis);
        EXPECT_NEAR(angle, r.angle, 1e-5f);
    }
}

TEST(RotateTowardDirection, TurnsDirectionThenUp) {
    struct row_t {
        float3 dir_from, up_from, dir_to, up_to;
    };
    const row_t rows[] = {
        {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}},
        // Same direction: only the second rotation acts.
        {{0, 0, 1}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        // Both act; applying them in the wrong order tips the direction.
        {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}},
    };
    for (const row_t& r : rows) {
        math::matrix_t m;
        EXPECT_EQ(RotateTowardDirection(&m, r.dir_from, r.up_from, r.dir_to, r.up_to), &m);
        // The arcsine of a cross product a rounding short of 1 is off by a
        // few ten-thousandths at right angles.
        expect_near(math::transform_normal(r.dir_from, m), r.dir_to, 1e-3f);
        expect_near(math::transform_normal(r.up_from, m), r.up_to, 1e-3f);
    }
}

TEST(PerpendicularUnit, TableWithFallbacks) {
    struct row_t {
        float3 axis, v, want;
    };
    const row_t rows[] = {
        {{0, 1, 0}, {1, 1, 0}, {1, 0, 0}},
        {{0, 1, 0}, {3, 5, 4}, {0.6f, 0, 0.8f}},
        // v along the axis: the part of (0, 1, 0) ...
        {{1, 0, 0}, {2, 0, 0}, {0, 1, 0}},
        {{s2, s2, 0}, {3 * s2, 3 * s2, 0}, {-s2, s2, 0}},
        // ... and for an axis along y, of (0, 0, 1).
        {{0, 1, 0}, {0, -2, 0}, {0, 0, 1}},
    };
    for (const row_t& r : rows) {
        float3 out;
        EXPECT_EQ(PerpendicularUnit(&out, r.axis, r.v), &out);
        expect_near(out, r.want);
    }
}

class PickRayTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(shell::D3DApplication::CreateD3D(false));
        owner = shell::GetD3DApplication();
        owner->present_parameters.back_buffer_width = 1280;
        owner->present_parameters.back_buffer_height = 720;
        owner->projection = math::perspective_fov_lh(float(pi / 3), 16.0f / 9.0f, 1, 100);
        // The camera looks along -x from the world's (1, 2, 3): world ×
        // view must be inverted as a product, world first.
        owner->world = math::translation(1, 2, 3);
        owner->view = math::rotation_y(float(pi / 2));
    }
    shell::D3DApplication* owner = nullptr;
};

TEST_F(PickRayTest, RaysThroughPixelsOfBackBufferAndRectangle) {
    const float p11 = owner->projection.m[0][0], p22 = owner->projection.m[1][1];
    const platform::gpu::rect_t rect{100, 50, 740, 410};  // 640 by 360
    struct row_t {
        std::int32_t x, y;
        const platform::gpu::rect_t* rect;
        float px, py;  // in view space, at depth 1
    };
    const row_t rows[] = {
        {640, 360, nullptr, 0, 0},
        {0, 0, nullptr, -1 / p11, 1 / p22},
        {1280, 720, nullptr, 1 / p11, -1 / p22},
        // The pixel is not offset by the rectangle's corner.
        {320, 180, &rect, 0, 0},
        {640, 360, &rect, 1 / p11, -1 / p22},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << ", " << r.y << (r.rect ? " in the rectangle" : ""));
        float3 origin{9, 9, 9}, direction{9, 9, 9};
        EXPECT_EQ(PickRay(&origin, &direction, r.x, r.y, r.rect), 1);
        expect_near(origin, {-1, -2, -3});
        // View (px, py, 1) turned back by the inverse view: y stays, view z
        // is world -x and view x is world z.
        expect_near(direction, {-1, r.py, r.px});
    }
}

TEST_F(PickRayTest, NoOwnerNoRay) {
    shell::D3DApplication::Release();
    float3 origin{9, 9, 9}, direction{9, 9, 9};
    EXPECT_EQ(PickRay(&origin, &direction, 10, 10, nullptr), 0);
    EXPECT_EQ(origin, (float3{9, 9, 9}));
    EXPECT_EQ(direction, (float3{9, 9, 9}));
}

TEST(PointInTriangleXZ, EdgesAndCornersHoldOutsideDoesNot) {
    // y is ignored: the points sit at heights of their own.
    const float3 a{0, 0, 0}, b{2, 5, 0}, c{0, -5, 2};
    struct row_t {
        float3 p;
        bool inside;
    };
    const row_t rows[] = {
        {{0.5f, 9, 0.5f}, true},  {{0, 0, 0}, true},          {{2, 0, 0}, true},          {{0, 0, 2}, true},
        {{1, 0, 0}, true},        {{0, 0, 1}, true},          {{1, 0, 1}, true},          {{1.5f, 0, 0.5f}, true},
        {{1.5f, 0, 1.5f}, false}, {{-0.01f, 0, 0.5f}, false}, {{0.5f, 0, -0.01f}, false}, {{2.01f, 0, 0}, false},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(testing::Message() << "(" << r.p.x << ", " << r.p.z << ")");
        EXPECT_EQ(PointInTriangleXZ(r.p, a, b, c), r.inside);
        // The winding does not matter.
        EXPECT_EQ(PointInTriangleXZ(r.p, a, c, b), r.inside);
    }
    // A triangle without area holds nothing, not even its own corners.
    EXPECT_FALSE(PointInTriangleXZ({1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}));
    EXPECT_FALSE(PointInTriangleXZ({0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}));
}

TEST(ClosestPointsOfLines, SkewUnclampedAndParallel) {
    struct row_t {
        float3 p0, p1, q0, q1;
        std::int32_t result;
        float t, s;
        float3 on_p, on_q;
    };
    const row_t rows[] = {
        {{0, 0, 0}, {1, 0, 0}, {0.5f, 1, -1}, {0.5f, 1, 1}, 1, 0.5f, 0.5f, {0.5f, 0, 0}, {0.5f, 1, 0}},
        // Beyond the segments: the parameters are not clamped.
        {{0, 0, 0}, {1, 0, 0}, {3, 1, 1}, {3, 1, 2}, 1, 3, -1, {3, 0, 0}, {3, 1, 0}},
        // Parallel: each parameter is P0 - Q0 projected on its own line.
        {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {2, 1, 0}, 0, -0.5f, -1, {-1, 0, 0}, {0, 1, 0}},
    };
    for (const row_t& r : rows) {
        float t = 9, s = 9;
        float3 on_p, on_q;
        EXPECT_EQ(ClosestPointsOfLines(&t, &s, r.p0, r.p1, r.q0, r.q1, &on_p, &on_q), r.result);
        EXPECT_NEAR(t, r.t, 1e-6f);
        EXPECT_NEAR(s, r.s, 1e-6f);
        expect_near(on_p, r.on_p);
        expect_near(on_q, r.on_q);
    }
}

TEST(AngleXZ, FloatAtan2WrappedByTheFloatTwoPi) {
    constexpr double two_pi_f = 6.2831854820251465;
    struct row_t {
        float3 v;
        double want;
    };
    // Exact: the arctangent is a float, widened; negatives take the float's
    // 2π.
    const row_t rows[] = {
        {{1, 7, 0}, 0},
        {{0, 0, 1}, double(float(pi / 2))},
        {{-1, 0, 0}, double(3.1415927f)},
        {{0, 0, -1}, double(-float(pi / 2)) + two_pi_f},
        {{1, 0, -1}, double(-float(pi / 4)) + two_pi_f},
    };
    for (const row_t& r : rows) EXPECT_EQ(AngleXZ(r.v), r.want);
}

TEST(AngleDistance, SmallerAngleAcrossZero) {
    struct row_t {
        double a, b, want;
    };
    const row_t rows[] = {
        {0.1, 2 * pi - 0.1, 0.2}, {2 * pi - 0.1, 0.1, 0.2},  {-0.5, 0.5, 1.0}, {1, 1, 0}, {0, pi, pi},
        {0, 1.5 * pi, pi / 2},    {4 * pi + 0.3, -0.3, 0.6},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(testing::Message() << r.a << " to " << r.b);
        EXPECT_NEAR(AngleDistance(r.a, r.b), r.want, 1e-6);
    }
}

TEST(AngleDistance, HugeAndInfiniteAnglesEnd) {
    const double d = AngleDistance(-1e300, 0);
    EXPECT_GE(d, 0);
    EXPECT_LE(d, pi + 1e-6);
    EXPECT_TRUE(std::isnan(AngleDistance(-std::numeric_limits<double>::infinity(), 0)));
}

TEST(FindTouchingSegment, CoordinateTolerance) {
    struct row_t {
        float list_value, searched;
        bool match;
    };
    const row_t rows[] = {
        {1000.0f, 1000.9f, true},   {1000.0f, 999.1f, true}, {1000.0f, 1001.1f, false},
        {-1000.0f, -1000.9f, true}, {0.0f, 0.0011f, false},  {0.0f, 0.0009f, true},
        {0.0f, -0.0009f, true},     {5.0f, 5.0f, true},      {5.0f, 5.0051f, false},
    };
    for (const row_t& r : rows) {
        // Each coordinate on its own, the others equal.
        for (int axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE(testing::Message() << r.list_value << " against " << r.searched << " in coordinate " << axis);
            float3 list_point{1, 2, 3}, point{1, 2, 3};
            (&list_point.x)[axis] = r.list_value;
            (&point.x)[axis] = r.searched;
            std::vector<std::vector<float3>> lists{{{50, 50, 50}, list_point}};
            EXPECT_EQ(FindTouchingSegment(lists, point), r.match ? 1 : -1);
        }
    }
}

TEST(FindTouchingSegment, LastTwoPointListFirstAndSwappedToTheBack) {
    const float3 p{1, 1, 1}, q{2, 2, 2};
    std::vector<std::vector<float3>> lists{
        {p, q},     // matches too, but the search starts at the back
        {q, q, p},  // three points: never considered
        {q, p},     // the match, at index 1
        {q},        // one point: never considered
        {{7, 7, 7}, q},
    };
    EXPECT_EQ(FindTouchingSegment(lists, p), 1);
    EXPECT_EQ(lists.back(), (std::vector<float3>{q, p}));
    EXPECT_EQ(lists[2], (std::vector<float3>{{7, 7, 7}, q}));

    // The first point is tried before the second.
    std::vector<std::vector<float3>> both{{p, p}};
    EXPECT_EQ(FindTouchingSegment(both, p), 0);

    std::vector<std::vector<float3>> none{{q, q}, {q, q, p}};
    EXPECT_EQ(FindTouchingSegment(none, p), -1);
    std::vector<std::vector<float3>> empty;
    EXPECT_EQ(FindTouchingSegment(empty, p), -1);
}

}  // namespace
