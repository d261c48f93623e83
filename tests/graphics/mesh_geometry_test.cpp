// Bounding boxes and subset vertices of mesh containers.
#include <cfloat>
#include <memory>

#include "graphics/geometry_helpers.h"
#include "mesh_object_fixture.h"

using namespace graphics;

TEST_F(MeshObjectTest, BoundingBoxesAndSubsetVerticesOfAContainer) {
    // The strip: (0,0) (1,0) (0,1) (1,1); face 0 (0 1 2) is material 0,
    // face 1 (2 1 3) material 1.
    auto container = std::make_unique<D3DObjMeshContainer>();
    container->mesh = strip_mesh();
    ASSERT_TRUE(container->mesh);
    float3 low, high;
    ASSERT_EQ(MeshBoundingBox(*container->mesh, &low, &high, nullptr), platform::gpu::ok);
    EXPECT_EQ(low, (float3{0, 0, 0}));
    EXPECT_EQ(high, (float3{1, 1, 0}));
    // The strip's corners (0,0,0) and (1,1,0) move by (5,0,2) to (5,0,2) and (6,1,2).
    const platform::math::matrix_t moved = platform::math::translation(5, 0, 2);
    ASSERT_EQ(MeshBoundingBox(*container->mesh, &low, &high, &moved), platform::gpu::ok);
    EXPECT_EQ(low, (float3{5, 0, 2}));
    EXPECT_EQ(high, (float3{6, 1, 2}));

    // An empty list succeeds and leaves an inverted box, which any later point would replace. In
    // {1, 4} vertex 1 has already been counted when index 4 stops the walk, so the box holds that
    // one point.
    struct {
        std::vector<std::uint16_t> list;
        platform::gpu::result_t result;
        float3 low, high;
    } lists[] = {
        {{3}, platform::gpu::ok, {1, 1, 0}, {1, 1, 0}},
        {{0, 3}, platform::gpu::ok, {0, 0, 0}, {1, 1, 0}},
        {{}, platform::gpu::ok, {FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}},
        {{1, 4}, platform::gpu::e_invalidarg, {1, 0, 0}, {1, 0, 0}},  // an index past the mesh is not read
    };
    for (const auto& c : lists) {
        EXPECT_EQ(VertexListBoundingBox(container.get(), c.list, &low, &high), c.result);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
    }

    // The 9 put in beforehand must be gone afterwards: the result replaces the list and is not
    // added to it.
    std::vector<std::uint16_t> vertices{9};
    ASSERT_EQ(SubsetVertexIndices(container.get(), 0, vertices), platform::gpu::ok);
    EXPECT_EQ(vertices, (std::vector<std::uint16_t>{0, 1, 2}));
    ASSERT_EQ(SubsetVertexIndices(container.get(), 1, vertices), platform::gpu::ok);
    // Face 1 lists its vertices as 2 1 3; the result is in ascending order.
    EXPECT_EQ(vertices, (std::vector<std::uint16_t>{1, 2, 3}));
    // No face uses material 5, which is an empty answer and not an error.
    ASSERT_EQ(SubsetVertexIndices(container.get(), 5, vertices), platform::gpu::ok);
    EXPECT_TRUE(vertices.empty());
}
