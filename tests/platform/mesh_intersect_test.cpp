// Picking maths: the ray against a box, a triangle and one subset of a mesh.
#include <gtest/gtest.h>

#include <cstring>

#include "gpu_test_fixture.h"
#include "platform/math.h"
#include "platform/mesh.h"

namespace gpu_test {
namespace {

using platform::math::vector3_t;
namespace pm = platform::math;

TEST(BoxBoundProbe, RaysAgainstTheUnitBox) {
    const vector3_t lo{0, 0, 0}, hi{1, 1, 1};
    struct row {
        vector3_t origin, direction;
        bool hit;
    };
    const row rows[] = {
        {{0.5f, 0.5f, -2}, {0, 0, 1}, true},     // straight in
        {{0.5f, 0.5f, -2}, {0, 0, -1}, false},   // pointing away: a half-line, not a line
        {{0.5f, 0.5f, 0.5f}, {0, 1, 0}, true},   // from inside
        {{2, 0.5f, -2}, {0, 0, 1}, false},       // parallel beside the box
        {{1, 0.5f, -2}, {0, 0, 1}, true},        // along a face: edges count
        {{-1, -1, -1}, {1, 1, 1}, true},         // diagonal through a corner
        {{-1, 2, 0.5f}, {1, 1, 0}, false},       // passes above
        {{0.5f, 0.5f, -2}, {0, 0, 0.01f}, true}, // any length
    };
    for (const row& r : rows)
        EXPECT_EQ(pm::box_bound_probe(lo, hi, r.origin, r.direction), r.hit)
            << r.origin.x << "," << r.origin.y << "," << r.origin.z << " dir " << r.direction.x << ","
            << r.direction.y << "," << r.direction.z;
}

TEST(IntersectTriangle, DistanceInUnitsOfTheDirectionAndTheBarycentricPoint) {
    const vector3_t a{0, 0, 0}, b{2, 0, 0}, c{0, 2, 0};
    float t = -1, u = -1, v = -1;
    // From in front and from behind alike.
    for (const float side : {-1.0f, 1.0f}) {
        ASSERT_TRUE(pm::intersect_triangle(a, b, c, {0.5f, 0.25f, 4 * side}, {0, 0, -2 * side}, t, u, v));
        EXPECT_FLOAT_EQ(t, 2);
        EXPECT_FLOAT_EQ(u, 0.25f);
        EXPECT_FLOAT_EQ(v, 0.125f);
        const vector3_t p = pm::barycentric(a, b, c, u, v);
        EXPECT_FLOAT_EQ(p.x, 0.5f);
        EXPECT_FLOAT_EQ(p.y, 0.25f);
        EXPECT_FLOAT_EQ(p.z, 0);
    }
    EXPECT_FALSE(pm::intersect_triangle(a, b, c, {0.5f, 0.25f, 4}, {0, 0, 1}, t, u, v));   // behind the origin
    EXPECT_FALSE(pm::intersect_triangle(a, b, c, {1.5f, 1.5f, 4}, {0, 0, -1}, t, u, v));   // outside the edge
    EXPECT_FALSE(pm::intersect_triangle(a, b, c, {0.5f, 0.25f, 4}, {1, 0, 0}, t, u, v));   // parallel
}

class MeshIntersectTest : public gpu_fixture {};

TEST_F(MeshIntersectTest, TheNearestFaceOfTheSubsetOnly) {
    using namespace platform::mesh;
    // Three quads' worth of faces: attribute 0 at z = 5 and z = 3, attribute 1
    // at z = 1 (nearer the origin, but not in the subset).
    std::vector<vector3_t> positions;
    std::vector<std::uint16_t> indices;
    for (const float z : {5.0f, 3.0f, 1.0f}) {
        const auto base = std::uint16_t(positions.size());
        positions.insert(positions.end(), {{-1, -1, z}, {1, -1, z}, {-1, 1, z}});
        indices.insert(indices.end(), {base, std::uint16_t(base + 1), std::uint16_t(base + 2)});
    }
    std::shared_ptr<mesh_t> m;
    ASSERT_EQ(create_mesh_fvf(3, 9, mesh_option::systemmem, platform::gpu::fvf::xyz, *device, m), ok);
    void* p = nullptr;
    ASSERT_EQ(m->lock_vertex_buffer(0, p), ok);
    std::memcpy(p, positions.data(), positions.size() * sizeof(vector3_t));
    ASSERT_EQ(m->unlock_vertex_buffer(), ok);
    ASSERT_EQ(m->lock_index_buffer(0, p), ok);
    std::memcpy(p, indices.data(), indices.size() * 2);
    ASSERT_EQ(m->unlock_index_buffer(), ok);
    std::uint32_t* attributes = nullptr;
    ASSERT_EQ(m->lock_attribute_buffer(0, attributes), ok);
    attributes[0] = attributes[1] = 0;
    attributes[2] = 1;
    ASSERT_EQ(m->unlock_attribute_buffer(), ok);

    subset_hit_t hit;
    ASSERT_EQ(intersect_subset(*m, 0, {-0.5f, -0.5f, 0}, {0, 0, 2}, hit), ok);
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.face, 1u);
    EXPECT_FLOAT_EQ(hit.distance, 1.5f);
    EXPECT_FLOAT_EQ(hit.u, 0.25f);
    EXPECT_FLOAT_EQ(hit.v, 0.25f);
    vector3_t corners[3];
    ASSERT_EQ(face_corners(*m, hit.face, corners), ok);
    EXPECT_EQ(corners[0], (vector3_t{-1, -1, 3}));
    EXPECT_EQ(corners[2], (vector3_t{-1, 1, 3}));

    ASSERT_EQ(intersect_subset(*m, 1, {-0.5f, -0.5f, 0}, {0, 0, 2}, hit), ok);
    EXPECT_TRUE(hit.hit);
    EXPECT_EQ(hit.face, 2u);
    ASSERT_EQ(intersect_subset(*m, 0, {5, 5, 0}, {0, 0, 1}, hit), ok);
    EXPECT_FALSE(hit.hit);
    // A buffer already locked: refused, and nothing left locked.
    ASSERT_EQ(m->lock_index_buffer(0, p), ok);
    EXPECT_EQ(intersect_subset(*m, 0, {0, 0, 0}, {0, 0, 1}, hit), invalid_call);
    ASSERT_EQ(m->unlock_index_buffer(), ok);
    ASSERT_EQ(m->lock_attribute_buffer(0, attributes), ok);
    ASSERT_EQ(m->unlock_attribute_buffer(), ok);
}

}  // namespace
}  // namespace gpu_test
