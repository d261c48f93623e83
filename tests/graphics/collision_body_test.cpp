// Bodies on small walk meshes built face by face: a square with one corner
// cut off and a slope on its left half, an L-shaped floor, two floors
// stacked above each other and joined by a vertical fold, and a closed
// tetrahedron without any border.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "graphics/collision_mesh.h"
#include "graphics/graphics_fixture.h"
#include "platform/mesh.h"
#include "platform/text.h"

using namespace graphics;

namespace {

constexpr float radius = 0.5f;

void expect_near(const float3& got, const float3& want, float tol = 1e-4f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// Faces and vertices of a walk mesh; faces of material 1 (pure red) come
// after those of material 0 so the attribute table is two runs.
struct shape_t {
    std::vector<float3> vertices;
    std::vector<std::uint16_t> indices;
    std::vector<std::uint32_t> attributes;
    std::map<std::tuple<int, int, int>, std::int32_t> cell_faces;  // (i, j, triangle) → face

    std::uint16_t vertex(const float3& v) {
        for (std::size_t i = 0; i < vertices.size(); ++i)
            if (vertices[i] == v) return static_cast<std::uint16_t>(i);
        vertices.push_back(v);
        return static_cast<std::uint16_t>(vertices.size() - 1);
    }
    std::int32_t face(const float3& a, const float3& b, const float3& c, std::uint32_t attribute = 0) {
        for (const float3& v : {a, b, c}) indices.push_back(vertex(v));
        attributes.push_back(attribute);
        return static_cast<std::int32_t>(attributes.size() - 1);
    }
};

enum cell_t { none, whole, cut, red };

// Unit cells over [0, n) × [0, n) in x and z, each two upward triangles:
// (i, j), (i, j+1), (i+1, j) and (i+1, j), (i, j+1), (i+1, j+1). A cut cell
// keeps only the first, so its far corner is cut off along the diagonal.
template <class Kind, class Height>
shape_t grid(int n, Kind kind, Height height) {
    shape_t s;
    for (const std::uint32_t pass : {0u, 1u})
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const cell_t k = kind(i, j);
                if (k == none || (k == red) != (pass == 1)) continue;
                const auto at = [&](int x, int z) { return float3{float(x), height(x, z), float(z)}; };
                s.cell_faces[{i, j, 0}] = s.face(at(i, j), at(i, j + 1), at(i + 1, j), pass);
                if (k != cut) s.cell_faces[{i, j, 1}] = s.face(at(i + 1, j), at(i, j + 1), at(i + 1, j + 1), pass);
            }
    return s;
}

// 4 × 4: the corner cell (3, 3) cut, cell (0, 3) pure red, the floor
// sloping down from y 0.5 at x 0 to 0 at x 2 and flat beyond. The vertex
// (3, 4) is lifted 0.4 so that of the two borders a move past the cut
// corner crosses, the one at x = 4 is the nearer in height.
shape_t square() {
    return grid(
        4, [](int i, int j) { return i == 3 && j == 3 ? cut : i == 0 && j == 3 ? red : whole; },
        [](int x, int z) { return x == 3 && z == 4 ? 0.4f : 0.25f * float(std::max(0, 2 - x)); });
}
float square_height(float x) { return x < 2 ? 0.25f * (2 - x) : 0.0f; }

// 4 × 4 without the cells x ≥ 2, z ≥ 2: an inner corner at (2, 0, 2).
shape_t l_shape() {
    return grid(4, [](int i, int j) { return i >= 2 && j >= 2 ? none : whole; }, [](int, int) { return 0.0f; });
}

// A lower floor x 0..6, z 0..2 at y 0 and an upper one x 0..2, z 0..2 at
// y 2 right above its left end, joined along z 2 by a vertical fold, so a
// flood from one reaches the other.
shape_t stacked() {
    shape_t s = grid(6, [](int, int j) { return j < 2 ? whole : none; }, [](int, int) { return 0.0f; });
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const auto at = [](int x, int z) { return float3{float(x), 2.0f, float(z)}; };
            s.face(at(i, j), at(i, j + 1), at(i + 1, j));
            s.face(at(i + 1, j), at(i, j + 1), at(i + 1, j + 1));
        }
    for (int i = 0; i < 2; ++i) {
        const float3 low0{float(i), 0, 2}, low1{float(i + 1), 0, 2}, high0{float(i), 2, 2}, high1{float(i + 1), 2, 2};
        s.face(low0, high0, low1);
        s.face(low1, high0, high1);
    }
    return s;
}

shape_t tetrahedron() {
    shape_t s;
    const float3 a{0, 0, 0}, b{0, 0, 1}, c{1, 0, 0}, top{0.3f, 1, 0.3f};
    s.face(a, b, c);
    s.face(a, top, b);
    s.face(b, top, c);
    s.face(c, top, a);
    return s;
}

class CollisionBodyTest : public GraphicsTest {
protected:
    // Meshes a test loaded and left behind; those it built itself are gone
    // with its scope by now.
    void TearDown() override {
        Collision_Release(nullptr);
        GraphicsTest::TearDown();
    }
    std::unique_ptr<CollisionMesh> build(const shape_t& s) {
        namespace pm = platform::mesh;
        const auto faces = static_cast<std::uint32_t>(s.attributes.size());
        const auto count = static_cast<std::uint32_t>(s.vertices.size());
        std::shared_ptr<pm::mesh_t> m;
        EXPECT_EQ(pm::create_mesh_fvf(faces, count, pm::mesh_option::systemmem, platform::gpu::fvf::xyz, device(), m),
                  platform::gpu::ok);
        if (!m) return nullptr;
        void* p = nullptr;
        EXPECT_EQ(m->lock_vertex_buffer(0, p), platform::gpu::ok);
        for (std::uint32_t v = 0; v < count; ++v)
            std::memcpy(static_cast<std::uint8_t*>(p) + v * m->vertex_size(), &s.vertices[v], sizeof(float3));
        EXPECT_EQ(m->unlock_vertex_buffer(), platform::gpu::ok);
        EXPECT_EQ(m->lock_index_buffer(0, p), platform::gpu::ok);
        std::memcpy(p, s.indices.data(), s.indices.size() * 2);
        EXPECT_EQ(m->unlock_index_buffer(), platform::gpu::ok);
        std::uint32_t* a = nullptr;
        EXPECT_EQ(m->lock_attribute_buffer(0, a), platform::gpu::ok);
        std::copy(s.attributes.begin(), s.attributes.end(), a);
        EXPECT_EQ(m->unlock_attribute_buffer(), platform::gpu::ok);
        std::vector<pm::attribute_range_t> table;
        for (std::uint32_t f = 0; f < faces; ++f) {
            if (table.empty() || table.back().attrib_id != s.attributes[f])
                table.push_back({s.attributes[f], f, 0, 0, count});
            ++table.back().face_count;
        }
        EXPECT_EQ(m->set_attribute_table(table.data(), static_cast<std::uint32_t>(table.size())), platform::gpu::ok);

        pm::x_material_t materials[2];
        materials[0].material.diffuse = {0.5f, 0.5f, 0.5f, 1};
        materials[1].material.diffuse = {1, 0, 0, 0.2f};
        auto mesh = std::make_unique<CollisionMesh>();
        EXPECT_EQ(mesh->SetCollisionFromMesh(*m, materials, 2), 0);
        return mesh;
    }

    // A body standing on `mesh` at (x, floor, z), found through the face
    // under it.
    static CollisionBody standing(CollisionMesh& mesh, float3 at, float r = radius) {
        CollisionBody body(at, r, 1.0f);
        body.face = mesh.FloorFaceBelow(at);
        EXPECT_GE(body.face, 0);
        return body;
    }
};

TEST_F(CollisionBodyTest, WorkingCopyClearsTheMoveAndTwoFlagBits) {
    CollisionBody body({1, 2, 3}, 0.5f, 2);
    body.face = 7;
    body.flags = 0xFF;
    CollisionBodyWork w = CollisionBodyWork::CopyFrom(body);
    EXPECT_EQ(w.flags, 0xF9u);
    EXPECT_EQ(w.face, 7);
    EXPECT_EQ(w.reach, 0.0f);
    w.PrepareMove({4, 2, 7});
    EXPECT_FLOAT_EQ(w.squared_radius, 0.25f);
    EXPECT_FLOAT_EQ(w.squared_length, 25.0f);
    EXPECT_FLOAT_EQ(w.length, 5.0f);
    expect_near(w.direction, {0.6f, 0, 0.8f});
    EXPECT_FLOAT_EQ(w.reach, 5.0f + 0.5f + 1.0f);
    CollisionBody back;
    w.WriteBack(back);
    EXPECT_EQ(back.flags, 0xF9u);
    EXPECT_EQ(back.position, (float3{1, 2, 3}));
}

// The moves of one body through the square, each from where the last
// ended; the expected places are worked out from the geometry alone.
TEST_F(CollisionBodyTest, MovesOnTheSquare) {
    auto mesh = build(square());
    ASSERT_TRUE(mesh);
    const shape_t s = square();
    const std::int32_t right_wall_face = s.cell_faces.at({3, 1, 1});
    // The cut corner: x = 4 meets the diagonal x + z = 7 at (4, 3). Both
    // shifted in by the radius they meet at x = 3.5, z = 7 − r√2 − 3.5; the
    // slide is nudged 0.17 on along the outline, back toward (3, 4).
    const float meet_z = 7.0f - radius * std::sqrt(2.0f) - 3.5f;
    const float nudge = 0.17f * std::sqrt(0.5f);
    struct row_t {
        const char* what;
        float3 start, displacement, end;
        std::int32_t wall_face, wall_edge;
    };
    const row_t rows[] = {
        {"free on the slope", {0.5f, square_height(0.5f), 1.5f}, {1.0f, 0, 0.3f}, {1.5f, square_height(1.5f), 1.8f}, -1, -1},
        {"free, rising", {1.5f, square_height(1.5f), 1.5f}, {-0.8f, 0, -0.4f}, {0.7f, square_height(0.7f), 1.1f}, -1, -1},
        {"into the border", {3.0f, 0, 1.2f}, {2.0f, 0, 0.5f}, {3.5f, 0, 1.7f}, right_wall_face, 2},
        {"free again", {3.5f, 0, 1.7f}, {-0.6f, 0, 0}, {2.9f, 0, 1.7f}, -1, -1},
        {"past the cut corner",
         {3.4f, 0, 2.4f},
         {0.3f, 0, 1.2f},
         {3.5f - nudge, 0, meet_z + nudge},
         square().cell_faces.at({3, 2, 1}),
         2},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.what);
        CollisionBody body = standing(*mesh, r.start);
        body.wall_face = body.wall_edge = 5;
        const std::int32_t face = mesh->MoveBody(body, r.displacement);
        expect_near(body.position, r.end);
        EXPECT_EQ(body.ground_point, body.position);
        EXPECT_EQ(face, body.face);
        EXPECT_EQ(face, mesh->FloorFaceBelow(r.end));
        EXPECT_EQ(body.wall_face, r.wall_face);
        EXPECT_EQ(body.wall_edge, r.wall_edge);
    }
}

TEST_F(CollisionBodyTest, InnerCornerKeepsTheRadius) {
    auto mesh = build(l_shape());
    ASSERT_TRUE(mesh);
    const float3 corner{2, 0, 2};
    struct row_t {
        const char* what;
        float3 start, target, end;
    };
    // Aimed just short of the corner: the body stops on the circle of its
    // radius around it, on the line toward the target.
    const float3 aim{1.7f, 0, 1.8f};
    const float3 toward = platform::math::normalize(aim - corner);
    // Aimed past it: held at the outgoing edge's normal, then slid along
    // that edge (z = 1.5) as far as the rest of the move reaches.
    const float slide = std::sqrt(0.5f * 0.5f + 0.8f * 0.8f);
    const row_t rows[] = {
        {"held at the corner", {1.0f, 0, 1.0f}, aim, corner + radius * toward},
        {"slides past the corner", {1.0f, 0, 1.0f}, {2.5f, 0, 2.3f}, {2.0f + slide, 0, 1.5f}},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.what);
        CollisionBody body = standing(*mesh, r.start);
        mesh->MoveBody(body, r.target - r.start);
        expect_near(body.position, r.end);
        EXPECT_EQ(body.wall_face, -1);
        EXPECT_GE(body.face, 0);
    }
    CollisionBody held = standing(*mesh, {1.0f, 0, 1.0f});
    mesh->MoveBody(held, aim - held.position);
    EXPECT_NEAR(platform::math::length(held.position - corner), radius, 1e-5f);
}

TEST_F(CollisionBodyTest, WallTestIgnoresTheOtherLevel) {
    auto mesh = build(stacked());
    ASSERT_TRUE(mesh);
    // Under the upper floor, whose border x = 2 lies 2 above the path.
    CollisionBody body(float3{1.0f, 0, 1.0f}, radius, 1.0f);
    body.face = mesh->FloorFaceBelow({1.0f, -0.5f, 1.0f});
    ASSERT_GE(body.face, 0);
    mesh->MoveBody(body, {0.8f, 0, 0});
    expect_near(body.position, {1.8f, 0, 1.0f});
    EXPECT_EQ(body.wall_face, -1);
    // Standing above, the nearest floor along the vertical counts.
    EXPECT_EQ(mesh->FloorFaceBelow({1.0f, 1.5f, 1.0f}), mesh->FloorFaceBelow({1.0f, 2.5f, 1.0f}));
    EXPECT_NE(mesh->FloorFaceBelow({1.0f, 1.5f, 1.0f}), mesh->FloorFaceBelow({1.0f, 0.5f, 1.0f}));
}

TEST_F(CollisionBodyTest, BodyWithoutFaceStartsAtTheCentroid) {
    auto mesh = build(square());
    ASSERT_TRUE(mesh);
    // (1.2, 1.3) lies in the first triangle of cell (1, 1): (1, 1), (1, 2), (2, 1).
    CollisionBody body(float3{1.2f, 5.0f, 1.3f}, radius, 1.0f);
    EXPECT_GE(mesh->MoveBody(body, {0, 0, 0}), 0);
    const float c = 4.0f / 3.0f;
    expect_near(body.position, {c, square_height(c), c});
    EXPECT_EQ(body.face, square().cell_faces.at({1, 1, 0}));

    CollisionBody outside(float3{9.0f, 0, 9.0f}, radius, 1.0f);
    outside.ground_point = {1, 2, 3};
    EXPECT_EQ(mesh->MoveBody(outside, {0.1f, 0, 0}), -1);
    EXPECT_EQ(outside.position, (float3{9.0f, 0, 9.0f}));
    EXPECT_EQ(outside.ground_point, (float3{1, 2, 3}));
}

TEST_F(CollisionBodyTest, Falling) {
    auto mesh = build(square());
    ASSERT_TRUE(mesh);
    const auto airborne = [&](float3 at) {
        CollisionBody body = standing(*mesh, at);
        body.flags = CollisionBody::airborne;
        return body;
    };
    // Over plain ground: no landing while the ground is below the target.
    CollisionBody body = airborne({1.5f, 2.0f, 1.5f});
    mesh->MoveBody(body, {0.2f, -1.0f, 0});
    expect_near(body.position, {1.7f, 1.0f, 1.5f});
    EXPECT_EQ(body.flags & CollisionBody::airborne, CollisionBody::airborne);
    // The ground looked for is the one under where it was.
    expect_near(body.ground_point, {1.5f, square_height(1.5f), 1.5f});
    // Reaching it: lands and stands on the floor under the target.
    mesh->MoveBody(body, {0, -1.0f, 0});
    expect_near(body.position, {1.7f, square_height(1.7f), 1.5f});
    EXPECT_EQ(body.flags & CollisionBody::airborne, 0u);

    // Pure red ground lets it through.
    CollisionBody through = airborne({0.3f, 2.0f, 3.3f});
    const std::int32_t red_face = square().cell_faces.at({0, 3, 0});
    EXPECT_EQ(mesh->MoveBody(through, {0, -2.0f, 0}), red_face);
    expect_near(through.position, {0.3f, 0, 3.3f});
    EXPECT_EQ(through.flags & CollisionBody::airborne, CollisionBody::airborne);
    expect_near(through.ground_point, {0.3f, square_height(0.3f), 3.3f});
}

TEST_F(CollisionBodyTest, FallingWithNoGroundAnywhereMakesNoGroundPoint) {
    // Closed: no border to snap to, and nothing under (5, 5).
    auto mesh = build(tetrahedron());
    ASSERT_TRUE(mesh);
    CollisionBody body(float3{5.0f, 3.0f, 5.0f}, radius, 1.0f);
    body.face = 0;
    body.flags = CollisionBody::airborne;
    body.ground_point = {7, 7, 7};
    EXPECT_EQ(mesh->MoveBody(body, {0, -1.0f, 0}), -1);
    EXPECT_EQ(body.position, (float3{5.0f, 2.0f, 5.0f}));
    EXPECT_EQ(body.ground_point, (float3{7, 7, 7}));
    EXPECT_EQ(body.flags & CollisionBody::airborne, CollisionBody::airborne);
}

TEST_F(CollisionBodyTest, Placing) {
    auto mesh = build(square());
    ASSERT_TRUE(mesh);
    struct row_t {
        const char* what;
        float3 at;
        float height;
        float3 end;
    };
    const row_t rows[] = {
        {"on the slope", {1.5f, 0.5f, 1.5f}, 1.0f, {1.5f, square_height(1.5f), 1.5f}},
        {"too near the border: pushed in", {3.9f, 0.5f, 1.5f}, 1.0f, {3.5f, 0, 1.5f}},
        {"outside: onto the outline", {4.3f, 0, 1.5f}, 1.0f, {3.5f, 0, 1.5f}},
        // Height 0: the vertical line is a point, so the outline decides.
        {"height 0", {3.0f, 0, 1.5f}, 0.0f, {3.5f, 0, 1.5f}},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.what);
        CollisionBody body(float3{}, radius, r.height);
        const std::int32_t face = mesh->PlaceBody(body, r.at);
        EXPECT_GE(face, 0);
        EXPECT_EQ(face, body.face);
        expect_near(body.position, r.end);
    }
    // Nothing to stand on and no border: the record is left as it was.
    auto closed = build(tetrahedron());
    ASSERT_TRUE(closed);
    CollisionBody body(float3{1, 1, 1}, radius, 1.0f);
    EXPECT_EQ(closed->PlaceBody(body, {5, 0, 5}), -1);
    EXPECT_EQ(body.position, (float3{1, 1, 1}));
    EXPECT_EQ(body.face, -1);
}

TEST_F(CollisionBodyTest, SteppedMoves) {
    auto mesh = build(stacked());
    ASSERT_TRUE(mesh);
    // Radius 1, a fall of 2.5 from 0.6 above the upper floor. In steps of
    // 0.9, 0.9 and 0.7 the first lands on the upper floor and the rest
    // stay there; one move of 2.5 would end on the lower floor.
    const float3 start{1.0f, 2.6f, 1.0f}, fall{0, -2.5f, 0};
    const auto falling = [&] {
        CollisionBody body(start, 1.0f, 1.0f);
        body.face = mesh->FloorFaceBelow(start);
        body.flags = CollisionBody::airborne;
        return body;
    };
    CollisionBody stepped = falling(), by_hand = falling(), at_once = falling();
    const std::int32_t face = Collision_MoveBodyStepped(mesh.get(), stepped, fall);
    mesh->MoveBody(by_hand, {0, -0.9f, 0});
    mesh->MoveBody(by_hand, {0, -0.9f, 0});
    mesh->MoveBody(by_hand, {0, -0.7f, 0});
    mesh->MoveBody(at_once, fall);
    EXPECT_EQ(face, stepped.face);
    expect_near(stepped.position, {1.0f, 2.0f, 1.0f});
    expect_near(stepped.position, by_hand.position);
    EXPECT_EQ(stepped.face, by_hand.face);
    expect_near(at_once.position, {1.0f, 0, 1.0f});

    // A move shorter than a step is one move.
    CollisionBody short_move = standing(*mesh, {4.0f, 0, 1.0f}, 1.0f);
    Collision_MoveBodyStepped(mesh.get(), short_move, {0.5f, 0, 0});
    expect_near(short_move.position, {4.5f, 0, 1.0f});
}

TEST_F(CollisionBodyTest, ZeroRadiusStepsOnce) {
    auto mesh = build(square());
    ASSERT_TRUE(mesh);
    CollisionBody body = standing(*mesh, {2.5f, 0, 1.5f}, 0.0f);
    EXPECT_GE(Collision_MoveBodyStepped(mesh.get(), body, {1.0f, 0, 0.25f}), 0);
    expect_near(body.position, {3.5f, 0, 1.75f});
}


// A flat 2 × 2 floor as a field's walk mesh file gives it.
constexpr const char* floor_x = R"(xof 0303txt 0032
Mesh Way {
9;
0;0;0;, 1;0;0;, 2;0;0;, 0;0;1;, 1;0;1;, 2;0;1;, 0;0;2;, 1;0;2;, 2;0;2;;
8;
3;0,3,1;, 3;1,3,4;, 3;1,4,2;, 3;2,4,5;, 3;3,6,4;, 3;4,6,7;, 3;4,7,5;, 3;5,7,8;;
MeshMaterialList { 1; 8; 0,0,0,0,0,0,0,0; Material { 0.5; 0.5; 0.5; 1.0;; 1.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; } }
}
)";

TEST_F(CollisionBodyTest, SteppedMovesOnTheCurrentMesh) {
    const std::string text = floor_x;
    std::u16string path = write_file("floor_way.x", std::vector<std::uint8_t>(text.begin(), text.end()));
    std::replace(path.begin(), path.end(), u'/', u'\\');
    CollisionMesh* mesh = nullptr;
    ASSERT_EQ(Collision_Load(&mesh, path.c_str()), 0);
    ASSERT_EQ(CurrentCollisionMesh(), mesh);

    CollisionBody body(float3{0.5f, 0, 1.0f}, 0.25f, 1.0f);
    ASSERT_GE(mesh->PlaceBody(body, body.position), 0);
    // Steps of 0.225: four and a rest of 0.1.
    EXPECT_GE(Collision_MoveBodyStepped(nullptr, body, {1.0f, 0, 0}), 0);
    expect_near(body.position, {1.5f, 0, 1.0f});
    EXPECT_EQ(body.wall_face, -1);
    // On into the border at x = 2, held a radius short of it.
    Collision_MoveBodyStepped(nullptr, body, {1.0f, 0, 0});
    expect_near(body.position, {1.75f, 0, 1.0f});
    EXPECT_GE(body.wall_face, 0);

    // No mesh left: nothing moves.
    Collision_Release(nullptr);
    const CollisionBody before = body;
    EXPECT_EQ(Collision_MoveBodyStepped(nullptr, body, {-1.0f, 0, 0}), -1);
    EXPECT_EQ(body.position, before.position);
}

}  // namespace
