// Collision meshes: loading and its log lines (the operation names end in
// ": " and the line adds its own, so ": : " is the line as written), the per-face arrays, the
// outline and its corner values, the ray queries, release and the current
// mesh, and the guards against meshes the arrays cannot hold.
#include "graphics/collision_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/hresult_name.h"
#include "graphics/graphics_fixture.h"
#include "olib/log_stream.h"
#include "platform/mesh.h"
#include "platform/text.h"

namespace {

using graphics::CollisionMesh;
using graphics::float3;
namespace gpu = platform::gpu;
namespace pm = platform::mesh;

// One vertex per (x, y, z); faces as index triples.
struct shape_t {
    // Indexed by the values in `indices`, which are 16 bits wide, so a shape can address at most
    // 65536 positions.
    std::vector<float3> positions;
    std::vector<std::uint16_t> indices;
};

// A unit square of the XZ plane at height y, wound so its normals point
// up; corners already in the shape are shared, as in an exported mesh.
void add_square(shape_t& s, float x, float z, float y = 0) {
    // Returns the index of an equal corner or appends a new one. The match is exact float
    // equality, which is enough because the squares here sit on whole numbers and adding 1 to
    // those loses nothing.
    const auto vertex = [&](float3 p) {
        for (std::size_t i = 0; i < s.positions.size(); ++i)
            if (s.positions[i].x == p.x && s.positions[i].y == p.y && s.positions[i].z == p.z) return std::uint16_t(i);
        s.positions.push_back(p);
        return std::uint16_t(s.positions.size() - 1);
    };
    // Declarators run left to right, so in an empty shape the corners get indices 0, 1, 2 and 3. A
    // second square at x = 1 finds its a and b as the first one's c and d (2 and 3) and adds just
    // 4 and 5.
    const std::uint16_t a = vertex({x, y, z}), b = vertex({x, y, z + 1}), c = vertex({x + 1, y, z}),
                        d = vertex({x + 1, y, z + 1});
    // Both faces use the diagonal b to c, in opposite directions, which makes them neighbours. For
    // the first face (b - a) x (c - a) is (0,0,1) x (1,0,0) = (0,1,0), so this order of corners
    // gives the upward normal; swapping two of them would turn the face into a ceiling.
    s.indices.insert(s.indices.end(), {a, b, c, c, b, d});
}

// The X text of a shape: one mesh, and a material list of the given
// diffuse colours (faces take them in turn) unless there are none.
std::string x_text(const shape_t& s, const std::vector<std::string>& colours = {"1.0; 1.0; 1.0; 1.0"}) {
    std::string t = "xof 0303txt 0032\nMesh Way {\n" + std::to_string(s.positions.size()) + ";\n";
    // The X format separates list items with a comma and closes the list with a second semicolon,
    // so the last item needs a different ending from the others. The face list below follows the
    // same pattern.
    for (std::size_t i = 0; i < s.positions.size(); ++i)
        t += std::to_string(s.positions[i].x) + ";" + std::to_string(s.positions[i].y) + ";" +
             std::to_string(s.positions[i].z) + (i + 1 < s.positions.size() ? ";,\n" : ";;\n");
    const std::size_t faces = s.indices.size() / 3;
    t += std::to_string(faces) + ";\n";
    for (std::size_t f = 0; f < faces; ++f)
        t += "3;" + std::to_string(s.indices[f * 3]) + "," + std::to_string(s.indices[f * 3 + 1]) + "," +
             std::to_string(s.indices[f * 3 + 2]) + (f + 1 < faces ? ";,\n" : ";;\n");
    // An empty colour list leaves the whole material block out, which is how the failed-load test
    // gets a mesh that parses but has no materials.
    if (!colours.empty()) {
        t += "MeshMaterialList { " + std::to_string(colours.size()) + "; " + std::to_string(faces) + ";";
        // Face f takes material f modulo the number of colours: two faces with two colours get
        // materials 0 and 1, while with a single colour they share material 0.
        for (std::size_t f = 0; f < faces; ++f) t += std::to_string(f % colours.size()) + (f + 1 < faces ? "," : ";");
        // Each colour string holds four numbers without a closing semicolon; the `;;` added here
        // ends the last number and the colour together. Specular power, specular colour and
        // emissive colour follow.
        for (const auto& c : colours)
            t += " Material { " + c + ";; 1.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }";
        t += " }\n";
    }
    return t + "}\n";
}

// Fixture that gathers the debug log as UTF-8 in `debug_text`, so a test can compare the collision
// lines written by the calls it makes. Tests that need the lines of one step clear the text first.
class CollisionMeshTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        // The callback captures `this`, so it must not outlive the fixture; TearDown replaces it
        // with an empty one.
        orvik::LOG::set_debug_output([this](std::u16string_view line) {
            debug_text += platform::text::utf16_to_utf8(std::u16string(line));
        });
    }
    void TearDown() override {
        // Null releases whatever meshes a test left loaded, so the next test starts without a
        // current mesh. This goes before the base teardown, while the base fixture is still set
        // up.
        graphics::Collision_Release(nullptr);
        orvik::LOG::set_debug_output({});
        GraphicsTest::TearDown();
    }

    // The lines of this Part's log, in order.
    std::vector<std::string> collision_lines() const {
        // Splits the gathered text at line feeds and keeps the lines that start with the collision
        // prefix, so output from other parts of the program does not disturb the comparisons.
        std::vector<std::string> out;
        std::size_t at = 0;
        while (at < debug_text.size()) {
            std::size_t end = debug_text.find('\n', at);
            // A last line without a line feed runs to the end of the text; `at` then becomes size
            // + 1 and the loop ends.
            if (end == std::string::npos) end = debug_text.size();
            std::string line = debug_text.substr(at, end - at);
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
            // `rfind` with position 0 can match only at the start, so this is a prefix test and
            // does not scan the line.
            if (line.rfind("Collision:", 0) == 0) out.push_back(line);
            at = end + 1;
        }
        return out;
    }


    // A device mesh of the shape, with one attribute id per face.
    std::shared_ptr<pm::mesh_t> make_mesh(const shape_t& s, const std::vector<std::uint32_t>& attributes = {},
                                          std::uint32_t options = pm::mesh_option::systemmem) {
        std::shared_ptr<pm::mesh_t> m;
        const auto faces = std::uint32_t(s.indices.size() / 3);
        // The vertex format is a bare position, so one vertex is three floats and the positions
        // can be copied below as a single block.
        EXPECT_EQ(pm::create_mesh_fvf(faces, std::uint32_t(s.positions.size()), options, gpu::fvf::xyz, device(), m),
                  gpu::ok);
        // A failed creation has already been recorded as a test failure; returning the null
        // pointer here avoids locking a mesh that does not exist.
        if (!m) return m;
        void* p = nullptr;
        EXPECT_EQ(m->lock_vertex_buffer(0, p), gpu::ok);
        std::memcpy(p, s.positions.data(), s.positions.size() * sizeof(float3));
        EXPECT_EQ(m->unlock_vertex_buffer(), gpu::ok);
        EXPECT_EQ(m->lock_index_buffer(0, p), gpu::ok);
        for (std::size_t i = 0; i < s.indices.size(); ++i) {
            // The index buffer's element width follows the creation option. The source indices are
            // 16 bits wide, so they are widened one at a time for a 32-bit mesh.
            if (options & pm::mesh_option::bits32)
                static_cast<std::uint32_t*>(p)[i] = s.indices[i];
            else
                static_cast<std::uint16_t*>(p)[i] = s.indices[i];
        }
        EXPECT_EQ(m->unlock_index_buffer(), gpu::ok);
        std::uint32_t* a = nullptr;
        EXPECT_EQ(m->lock_attribute_buffer(0, a), gpu::ok);
        // Faces beyond the end of `attributes` get id 0, so the default empty list puts the whole
        // mesh in one attribute group.
        for (std::uint32_t f = 0; f < faces; ++f) a[f] = f < attributes.size() ? attributes[f] : 0;
        EXPECT_EQ(m->unlock_attribute_buffer(), gpu::ok);
        // Sorting groups the faces by attribute id and builds the attribute table. Faces with
        // different ids may change places, so a test that passes several ids must find its faces
        // by id; tests with a single id address faces by their input position.
        EXPECT_EQ(m->optimize_attribute_sort(nullptr, nullptr, nullptr, nullptr), gpu::ok);
        return m;
    }

    // Opaque white materials, n copies, for tests where just the number of materials matters.
    static std::vector<pm::x_material_t> white(std::size_t n = 1) {
        pm::x_material_t m;
        m.material.diffuse = {1, 1, 1, 1};
        return std::vector<pm::x_material_t>(n, m);
    }

    std::string debug_text;
};

// Half of a unit square on the ground, wound like the first face of `add_square`, so its normal
// points up. Its three edges have no neighbour, which makes it the smallest shape with an outline.
shape_t triangle() { return {{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, {0, 1, 2}}; }

TEST_F(CollisionMeshTest, LoadBuildsTheFaceArraysAndBecomesCurrent) {
    shape_t square;
    add_square(square, 0, 0, 2);
    // Two colours for two faces, so the faces end up with different materials and a mix-up between
    // them would show.
    const std::u16string path = write_x("way.x", x_text(square, {"1.0; 0.0; 0.0; 1.0", "0.0; 0.0; 1.0; 0.0"}));
    CollisionMesh* mesh = nullptr;
    ASSERT_EQ(graphics::Collision_Load(&mesh, path.c_str()), gpu::ok);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(graphics::CurrentCollisionMesh(), mesh);
    EXPECT_EQ(mesh->name, path);
    // The loader hands its caller one reference, which a single Collision_Release gives back.
    EXPECT_EQ(mesh->reference_count, 1);
    EXPECT_TRUE(collision_lines().empty());

    ASSERT_EQ(mesh->FaceCount(), 2u);
    // The two faces have six corners between them but share the diagonal, which leaves four
    // vertices.
    ASSERT_EQ(mesh->positions.size(), 4u);
    ASSERT_EQ(mesh->materials.size(), 2u);
    // Two faces fit in one entry, so this array is not sized one element per face.
    EXPECT_EQ(mesh->search_marks.size(), 1u);
    for (const float3& n : mesh->vertex_normals) EXPECT_NEAR(n.y, 1.0f, 1e-6f);
    // The faces keep their materials through the attribute table.
    for (std::int32_t f = 0; f < 2; ++f) {
        ASSERT_NE(mesh->FaceMaterial(f), nullptr);
        EXPECT_EQ(mesh->FaceMaterial(f), &mesh->materials[mesh->face_materials[f]]);
    }
    // The attribute sort decides which face comes first, so the test asks only that the two ids
    // differ.
    EXPECT_NE(mesh->face_materials[0], mesh->face_materials[1]);
    // Each face: the half square's centroid, box, radius, plane and normals.
    for (std::uint32_t f = 0; f < 2; ++f) {
        const float3 a = mesh->positions[mesh->triangles[f * 3]], b = mesh->positions[mesh->triangles[f * 3 + 1]],
                     c = mesh->positions[mesh->triangles[f * 3 + 2]];
        // The corner average tells the halves apart: x is 1/3 for the face at the origin corner
        // and 2/3 for the other.
        EXPECT_NEAR(mesh->centroids[f].x, (a.x + b.x + c.x) / 3, 1e-6f);
        EXPECT_NEAR(mesh->centroids[f].y, 2.0f, 1e-6f);
        // Each half spans the full unit square, so both faces have the same box centre (0.5, 0.5),
        // unlike their centroids. The radius below is the distance from there to a corner, half
        // the diagonal, about 0.707.
        EXPECT_EQ(mesh->box_centres[f].x, 0.5f);
        EXPECT_EQ(mesh->box_centres[f].z, 0.5f);
        EXPECT_NEAR(mesh->face_radii[f], 0.5f * std::sqrt(2.0f), 1e-6f);
        EXPECT_NEAR(mesh->face_infos[f].normal.y, 1.0f, 1e-6f);
        // The point lies at height 2, in the plane of both faces, so its plane value is 0 even for
        // the half that does not contain it.
        EXPECT_NEAR(platform::math::plane_dot_coord(mesh->face_planes[f], {0.3f, 2, 0.3f}), 0.0f, 1e-6f);
        // Every edge normal points into the face: toward the centroid.
        for (int k = 0; k < 3; ++k) {
            // Corner k is the start of edge k. The centroid lies strictly inside the triangle, so
            // an inward normal has a positive dot product with the way from the edge to it.
            const float3 from = mesh->positions[mesh->triangles[f * 3 + k]];
            EXPECT_GT(platform::math::dot(mesh->face_infos[f].edge_normals[k], mesh->centroids[f] - from), 0.0f);
            EXPECT_EQ(mesh->face_infos[f].edge_normals[k].y, 0.0f);
        }
    }
}

TEST_F(CollisionMeshTest, FailedLoadsLogUnderTheFailingOperationAndLeaveNoMesh) {
    shape_t square;
    add_square(square, 0, 0);
    // Writing a file yields a full path in the folder the tests use; the suffix then names a
    // neighbour that was never written.
    const std::u16string missing = write_x("dummy.x", "") + u"-missing";
    std::string many = "xof 0303txt 0032\nMesh Big {\n65537;\n";
    // 16-bit indices reach vertices 0 to 65535, so 65537 vertices is just past the limit. The
    // single face uses vertices 0 to 2, so it is the vertex count and not an index that is out of
    // range. The text has no materials either, yet the expected result is `invalid_call` and not
    // the `e_fail` of the bare mesh, so the count is refused first.
    for (int i = 0; i < 65537; ++i) many += i + 1 < 65537 ? "0;0;0;,\n" : "0;0;0;;\n";
    many += "1; 3;0,1,2;;\n}\n";
    struct row_t {
        const char* name;
        std::u16string path;
        hresult_t result;
        std::vector<std::string> lines;
    };
    const row_t rows[] = {
        {"no materials", write_x("bare.x", x_text(square, {})), gpu::e_fail,
         {"Collision: CreateFaceInfo: : error.", std::string("Collision: CreateFaceInfo: : ") + HResultName(gpu::e_fail)}},
        {"missing file", missing, gpu::e_fail,
         {"Collision: Collision_Load: : loading error. " + platform::text::utf16_to_utf8(missing)}},
        {"not an X file", write_x("junk.x", "junk"), gpu::e_fail, {}},
        // More vertices than 16-bit indices reach: refused, not cut.
        {"too many vertices", write_x("big.x", many), gpu::invalid_call,
         {std::string("Collision: Collision_Load: : ") + HResultName(gpu::invalid_call)}},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        debug_text.clear();
        // A non-null value that is never dereferenced: the null check after the load then proves
        // that the loader cleared the pointer itself on failure.
        CollisionMesh* mesh = reinterpret_cast<CollisionMesh*>(1);
        const hresult_t hr = graphics::Collision_Load(&mesh, row.path.c_str());
        // An empty list of lines marks a row whose error code is left open. Any failure will do,
        // but exactly one line must be logged, and it must name the code that was returned.
        if (row.lines.empty()) {
            EXPECT_TRUE(gpu::failed(hr));
            ASSERT_EQ(collision_lines().size(), 1u);
            EXPECT_EQ(collision_lines()[0], std::string("Collision: Collision_Load: : ") + HResultName(hr));
        } else {
            EXPECT_EQ(hr, row.result);
            EXPECT_EQ(collision_lines(), row.lines);
        }
        EXPECT_EQ(mesh, nullptr);
        EXPECT_EQ(graphics::CurrentCollisionMesh(), nullptr);
    }
    EXPECT_EQ(graphics::Collision_Release(nullptr), 0u);
}

TEST_F(CollisionMeshTest, ThirtyTwoBitIndicesAreRefusedNotReadAsSixteen) {
    shape_t square;
    add_square(square, 0, 0);
    const auto mesh = make_mesh(square, {}, pm::mesh_option::systemmem | pm::mesh_option::bits32);
    ASSERT_TRUE(mesh);
    CollisionMesh collision;
    const auto materials = white();
    EXPECT_EQ(collision.SetCollisionFromMesh(*mesh, materials.data(), 1), gpu::invalid_call);
    EXPECT_EQ(collision_lines(),
              std::vector<std::string>{std::string("Collision: SetCollisionFromMesh: : ") + HResultName(gpu::invalid_call)});
    // The arrays must still be empty after the refusal; 16-bit reads of 32-bit indices would have
    // filled them with wrong corners.
    EXPECT_TRUE(collision.triangles.empty());
    EXPECT_TRUE(collision.face_infos.empty());
}

TEST_F(CollisionMeshTest, AFaceWithoutAMaterialHasNone) {
    shape_t square;
    add_square(square, 0, 0);
    // There is one material, so id 0 has an entry and id 5 points past the end of the list.
    const auto mesh = make_mesh(square, {0, 5});
    CollisionMesh collision;
    const auto materials = white();
    ASSERT_EQ(collision.SetCollisionFromMesh(*mesh, materials.data(), 1), gpu::ok);
    std::int32_t with = -1, without = -1;
    // The conditional picks the variable that receives f, which finds both faces by id wherever
    // the sort put them.
    for (std::int32_t f = 0; f < 2; ++f) (collision.face_materials[f] == 5 ? without : with) = f;
    ASSERT_GE(with, 0);
    ASSERT_GE(without, 0);
    EXPECT_EQ(collision.FaceMaterial(with), &collision.materials[0]);
    // An id past the material list yields null, as do face numbers outside 0 to 1 below, so
    // callers must check the pointer before using it.
    EXPECT_EQ(collision.FaceMaterial(without), nullptr);
    EXPECT_EQ(collision.FaceMaterial(-1), nullptr);
    EXPECT_EQ(collision.FaceMaterial(2), nullptr);
}

// The outline vertex before `v`: the one whose outgoing normal is v's
// incoming one, at the far end of v's direction back.
std::int32_t previous_outline_vertex(const CollisionMesh& m, std::size_t v) {
    for (std::size_t u = 0; u < m.point_infos.size(); ++u) {
        // A vertex has no direction to itself: the difference would be a zero vector, which cannot
        // be normalised.
        if (u == v) continue;
        const float3 back = m.positions[u] - m.positions[v];
        const float3 d = platform::math::normalize(float3{back.x, 0, back.z});
        // Direction alone would also accept a vertex farther along the same line, so the normals'
        // angles must agree too. They are compared exactly, which expects both ends of an edge to
        // store the very same value. The 0.9999 allows for rounding, under one degree.
        if (platform::math::dot(d, m.point_infos[v].direction_back) > 0.9999f &&
            m.point_infos[u].angle_out == m.point_infos[v].angle_in)
            return std::int32_t(u);
    }
    return -1;
}

TEST_F(CollisionMeshTest, OutlineCornersAndLoops) {
    shape_t l_floor;  // squares at (0,0), (1,0), (0,1): concave at (1,1)
    add_square(l_floor, 0, 0);
    add_square(l_floor, 1, 0);
    add_square(l_floor, 0, 1);
    // Each of the six edges belongs to two faces, so there is no border and no vertex may be on an
    // outline.
    shape_t tetrahedron{{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3}};
    enum sign_t { none, convex, concave, straight };
    struct row_t {
        const char* name;
        shape_t shape;
        // The sign of the corner value at each (x, z) of the outline.
        std::vector<std::pair<float3, sign_t>> corners;
    };
    const row_t rows[] = {
        {"one triangle", triangle(), {{{0, 0, 0}, convex}, {{0, 0, 1}, convex}, {{1, 0, 0}, convex}}},
        {"watertight", tetrahedron, {}},
        {"L-shaped floor",
         l_floor,
         {{{0, 0, 0}, convex},
          {{1, 0, 0}, straight},
          {{2, 0, 0}, convex},
          {{2, 0, 1}, convex},
          {{1, 0, 1}, concave},
          {{1, 0, 2}, convex},
          {{0, 0, 2}, convex},
          {{0, 0, 1}, straight}}},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        debug_text.clear();
        const auto mesh = make_mesh(row.shape);
        CollisionMesh m;
        const auto materials = white();
        ASSERT_EQ(m.SetCollisionFromMesh(*mesh, materials.data(), 1), gpu::ok);
        EXPECT_TRUE(collision_lines().empty());  // no warning
        std::size_t outline_vertices = 0;
        for (std::size_t v = 0; v < m.point_infos.size(); ++v) {
            const auto& p = m.point_infos[v];
            // A zero outgoing normal marks a vertex off the outline; its corner value and
            // direction back must then be zero as well.
            const bool on_outline = platform::math::length(p.normal_out) > 0;
            if (!on_outline) {
                EXPECT_EQ(p.corner, 0.0f);
                EXPECT_EQ(platform::math::length(p.direction_back), 0.0f);
                continue;
            }
            ++outline_vertices;
            // Vertices are matched by x and z, so the expected corners do not depend on the order
            // in which the shape numbered its vertices.
            const auto at = std::find_if(row.corners.begin(), row.corners.end(), [&](const auto& c) {
                return c.first.x == m.positions[v].x && c.first.z == m.positions[v].z;
            });
            ASSERT_NE(at, row.corners.end()) << "vertex " << v << " is on no expected outline place";
            // At (1, 1) of the L three squares meet, an inner angle of 270 degrees, so the value
            // is negative; a corner of one square has 90 degrees and is positive. At (1, 0) two
            // squares make a straight edge, which must give exactly 0.
            switch (at->second) {
            case convex: EXPECT_GT(p.corner, 0.0f) << v; break;
            case concave: EXPECT_LT(p.corner, 0.0f) << v; break;
            default: EXPECT_EQ(p.corner, 0.0f) << v; break;
            }
            // Angles are kept in the range from 0 up to, but not including, a full turn.
            EXPECT_GE(p.angle_out, 0.0f);
            EXPECT_LT(p.angle_out, 6.2831855f);
        }
        if (row.corners.size() == 3) {
            // One loop through all three vertices.
            ASSERT_EQ(outline_vertices, 3u);
            // Walking back three times from vertex 0 must end at vertex 0 again, which shows that
            // the stored normals and directions link up into one closed loop.
            std::int32_t v = 0;
            for (int step = 0; step < 3; ++step) {
                v = previous_outline_vertex(m, std::size_t(v));
                ASSERT_GE(v, 0);
            }
            EXPECT_EQ(v, 0);
        }
        if (row.corners.empty()) {
            EXPECT_EQ(outline_vertices, 0u);
        }
    }
}

TEST_F(CollisionMeshTest, FloorFacesIncludeVerticalWalls) {
    // The faces mostly have their own copies of the corners, so each can be wound freely: the
    // ceiling lies over the floor's triangle with the opposite winding.
    const shape_t faces{{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}},
                        {0, 1, 2,    // floor, normal up
                         3, 5, 4,    // wall in the plane x = 0, normal y exactly 0
                         6, 5, 7}};  // ceiling, normal down
    const auto mesh = make_mesh(faces);
    CollisionMesh m;
    const auto materials = white();
    ASSERT_EQ(m.SetCollisionFromMesh(*mesh, materials.data(), 1), gpu::ok);
    EXPECT_EQ(m.face_infos[1].normal.y, 0.0f);
    EXPECT_TRUE(m.IsFloorFace(0));
    // A normal with y of exactly 0 falls on the floor side; only a downward one is excluded. Code
    // that needs ground to stand on cannot rely on this check to leave walls out.
    EXPECT_TRUE(m.IsFloorFace(1));
    EXPECT_FALSE(m.IsFloorFace(2));
}

TEST_F(CollisionMeshTest, RaysFindTheNearestFaceAndEveryHitInOrder) {
    // Triangles over the same XZ at heights 2, 0 and 1 (faces 0, 1, 2), and
    // a copy of the height-1 triangle as face 3: a tie with face 2.
    shape_t stack;
    for (float y : {2.0f, 0.0f, 1.0f, 1.0f}) {
        const auto base = std::uint16_t(stack.positions.size());
        stack.positions.insert(stack.positions.end(), {{0, y, 0}, {0, y, 1}, {1, y, 0}});
        // Every triangle gets three vertices of its own: face 0 uses 0 to 2, face 1 uses 3 to 5,
        // and so on.
        stack.indices.insert(stack.indices.end(), {base, std::uint16_t(base + 1), std::uint16_t(base + 2)});
    }
    const auto mesh = make_mesh(stack);
    CollisionMesh m;
    const auto materials = white();
    ASSERT_EQ(m.SetCollisionFromMesh(*mesh, materials.data(), 1), gpu::ok);

    struct row_t {
        float3 origin, direction;
        std::int32_t face;
        float hit_y;
    };
    const row_t rows[] = {
        {{0.25f, 5, 0.25f}, {0, -1, 0}, 0, 2},      // from above: the top face
        {{0.25f, 1.5f, 0.25f}, {0, -1, 0}, 2, 1},   // between: the tie goes to the lower index
        {{0.25f, -1, 0.25f}, {0, 1, 0}, 1, 0},      // from below: faces count from either side
        {{0.25f, 5, 0.25f}, {0, 1, 0}, -1, 0},      // pointing away
        {{3, 5, 3}, {0, -1, 0}, -1, 0},             // beside the faces
    };
    for (const row_t& row : rows) {
        // Impossible coordinates for these shapes, so a miss that wrote to the output would be
        // noticed.
        float3 hit{-9, -9, -9};
        EXPECT_EQ(m.RayHit(&hit, row.origin, row.direction), row.face);
        if (row.face >= 0) {
            EXPECT_NEAR(hit.x, 0.25f, 1e-6f);
            EXPECT_NEAR(hit.y, row.hit_y, 1e-6f);
            EXPECT_NEAR(hit.z, 0.25f, 1e-6f);
        } else {
            EXPECT_EQ(hit.y, -9.0f);  // untouched
        }
    }

    // The list starts with a stale entry for face 99, so the count of four below also proves that
    // RayHitAll replaces the contents and does not append.
    std::vector<graphics::CollisionRayHit> all{{1, {}, 99}};
    // From height 5 with steps of 2, the face at height 2 is (5 - 2) / 2 = 1.5 away, the pair at
    // height 1 is 2 away and the one at height 0 is 2.5 away. With a direction of length 1 the
    // distances would be 3, 4 and 5.
    m.RayHitAll(all, {0.25f, 5, 0.25f}, {0, -2, 0});  // the distance is in units of the direction
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].face, 0);
    EXPECT_EQ(all[0].distance, 1.5f);
    // Faces 2 and 3 are equally far, and their order in the list is not fixed, unlike in RayHit,
    // where the lower index wins.
    EXPECT_TRUE((all[1].face == 2 && all[2].face == 3) || (all[1].face == 3 && all[2].face == 2));
    EXPECT_EQ(all[1].distance, 2.0f);
    EXPECT_EQ(all[3].face, 1);
    EXPECT_EQ(all[3].distance, 2.5f);
    EXPECT_NEAR(all[3].point.x, 0.25f, 1e-6f);
    EXPECT_NEAR(all[3].point.y, 0.0f, 1e-6f);
    m.RayHitAll(all, {3, 5, 3}, {0, -1, 0});
    EXPECT_TRUE(all.empty());
}

TEST_F(CollisionMeshTest, ReleaseKeepsTheCurrentMeshValid) {
    const std::string text = x_text(triangle());
    CollisionMesh *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(graphics::Collision_Load(&a, write_x("a.x", text).c_str()), gpu::ok);
    ASSERT_EQ(graphics::Collision_Load(&b, write_x("b.x", text).c_str()), gpu::ok);
    ASSERT_EQ(graphics::Collision_Load(&c, write_x("c.x", text).c_str()), gpu::ok);
    EXPECT_EQ(graphics::CurrentCollisionMesh(), c);

    // Plays the part of a second holder. The release then lowers the count from 2 to 1, returns
    // what is left, and the mesh stays loaded and current.
    ++c->reference_count;
    EXPECT_EQ(graphics::Collision_Release(c), 1u);  // still held
    EXPECT_EQ(graphics::CurrentCollisionMesh(), c);
    EXPECT_EQ(graphics::Collision_Release(b), 0u);  // not current
    EXPECT_EQ(graphics::CurrentCollisionMesh(), c);
    // The meshes were loaded in the order a, b, c. With b already gone, the one before c is a, so
    // the current mesh never points at a released one.
    EXPECT_EQ(graphics::Collision_Release(c), 0u);  // current: the one before it takes over
    EXPECT_EQ(graphics::CurrentCollisionMesh(), a);

    // The earlier b was released, so its pointer is filled afresh here; a and b are now both
    // loaded when the null release clears them together.
    ASSERT_EQ(graphics::Collision_Load(&b, write_x("b.x", text).c_str()), gpu::ok);
    EXPECT_EQ(graphics::Collision_Release(nullptr), 0u);
    EXPECT_EQ(graphics::CurrentCollisionMesh(), nullptr);
    EXPECT_EQ(graphics::Collision_Release(nullptr), 0u);  // nothing left
    EXPECT_EQ(graphics::CurrentCollisionMesh(), nullptr);
}

}  // namespace

namespace {

// Adjacency as bad data can leave it (not symmetric), set by hand.
CollisionMesh& hand_made(CollisionMesh& m, std::vector<std::uint16_t> triangles, std::vector<std::uint32_t> adjacency) {
    m.triangles = std::move(triangles);
    m.adjacency = std::move(adjacency);
    // Sized by the largest index used, plus one, so every index in `triangles` is within range.
    m.positions.assign(*std::max_element(m.triangles.begin(), m.triangles.end()) + 1u, float3{0, 0, 0});
    // Lays the vertices out on a grid three wide, so no two coincide: vertex 5 gets x = 5 % 3 = 2
    // and z = 5 / 3 = 1 in whole-number division.
    for (std::size_t v = 0; v < m.positions.size(); ++v) m.positions[v] = {float(v % 3), 0, float(v / 3)};
    m.face_infos.assign(m.FaceCount(), graphics::CollisionFaceInfo{});
    return m;
}

// Entry f * 3 + k of the adjacency is the face across the edge from corner k to corner k + 1 of
// face f; this value marks a border edge.
constexpr std::uint32_t none = pm::no_neighbour;

TEST_F(CollisionMeshTest, AnOutlineThatFindsNoWayOnWarnsTwice) {
    // Face 0 claims face 1 across two edges, and face 1 does not know it.
    CollisionMesh m;
    hand_made(m, {0, 1, 2, 3, 4, 5}, {none, 1, 1, none, none, none});
    // Both warnings are logged, yet the call still succeeds: a broken outline does not make the
    // mesh unusable. The two faces share no vertex, so the claimed neighbour does not hold the
    // corner where the walk would go on.
    ASSERT_TRUE(m.CreatePointInfo());
    EXPECT_EQ(collision_lines(), (std::vector<std::string>{
                                     "Collision: CreatePointInfo: : warning: The outline is not going around.",
                                     "Collision: CreatePointInfo: : warning: The outline has run out."}));
}

TEST_F(CollisionMeshTest, AWalkRoundAVertexThatCirclesWithoutItsStartFails) {
    // Around vertex 0: face 0 leads into face 1, and faces 1 and 2 then
    // lead into each other for ever without coming back to face 0.
    CollisionMesh m;
    hand_made(m, {0, 1, 2, 0, 3, 4, 0, 5, 6}, {1, none, none, 2, 0, 2, 1, none, 1});
    // Starts at a value that is no face here, so the -1 below shows that a failed search writes
    // its output too.
    std::int32_t out_face = 7;
    // Edge 2 of face 0 runs into vertex 0. The other edge there leads to face 1, both of whose
    // edges at vertex 0 lead to face 2, and both of that one's lead back to face 1. No border edge
    // and no return to face 0 can end this walk, so the search has to stop by itself.
    EXPECT_EQ(m.FindNextOutlineEdge(out_face, 0, 2, 0), -1);
    EXPECT_EQ(out_face, -1);
    // A plain fan still finds its border edge across a shared edge.
    CollisionMesh fan;
    hand_made(fan, {0, 1, 2, 0, 2, 3}, {none, none, 1, 0, none, none});
    // Edge 0 of face 0 leaves vertex 0. The face's other edge there, edge 2, is shared with face
    // 1, whose edge 2 from vertex 3 to vertex 0 has no neighbour, so the result is edge 2 of face
    // 1.
    EXPECT_EQ(fan.FindNextOutlineEdge(out_face, 0, 0, 0), 2);
    EXPECT_EQ(out_face, 1);
}

}  // namespace
