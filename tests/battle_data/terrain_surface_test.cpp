/*
 * Checks how a battle field is laid over a walk mesh: where the grid's origin falls, how high the
 * ground is in each cell and at its edges, and which cell a screen point picks. A test scripts a
 * fake mesh through meshes(), builds a small field and calls prepare(), which asks the installed
 * source for that mesh, reads its extent and faces, fills the geometry and makes the field
 * current. World points, edges, levels and picks are then compared with hand-worked numbers. The
 * mesh source, the current terrain and the device cache are process-wide, so the fixtures set them
 * before a test and put them back afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "data/terrain.h"
#include "data/terrain_surface.h"
#include "files/binvalue_json.h"
#include "olib/graphics_services.h"
#include "olib/puppet.h"
#include "record_fixture.h"

namespace {

using namespace orvik::Info::Terrain;
namespace pm = platform::math;

// A walk mesh of triangles, answering rays as the field's mesh does; picks
// answer a scripted list of hits.
struct fake_mesh_t : walk_mesh_i {
    // Corners are listed so that (b - a) x (c - a) points up for the ground the helpers build.
    // Keep that winding when adding faces, since the plane is computed from the corners in this
    // order.
    struct face_t {
        vector3_t a, b, c;
    };
    // Rays and planes work on this list, whereas normals and hits are scripted separately. A hit
    // may therefore name a face that has a normal but no triangle here.
    std::vector<face_t> faces;
    std::vector<vector3_t> normals;  // by face, for the scripted hits
    std::vector<hit_t> hits;
    // Given as min x, min z, max x, max z and the highest Y. It is not derived from the faces, so
    // a test must keep the two in step itself; min x and max z decide the origin.
    extent_t box;
    // Counts the downward probes, so that a test can tell kept geometry from geometry sampled
    // again. It is mutable because the mesh interface is const.
    mutable int rays = 0;
    mutable vector3_t pick_origin, pick_direction;

    // Two triangles over [x0, x1] x [z0, z1] with y(x, z).
    void quad(float x0, float z0, float x1, float z1, const std::function<float(float, float)>& y) {
        const auto at = [&](float x, float z) { return vector3_t{x, y(x, z), z}; };
        faces.push_back({at(x0, z0), at(x0, z1), at(x1, z0)});
        faces.push_back({at(x1, z0), at(x0, z1), at(x1, z1)});
    }
    void flat(float x0, float z0, float x1, float z1, float y) {
        quad(x0, z0, x1, z1, [y](float, float) { return y; });
    }

    extent_t extent() const override { return box; }
    // Returns the index of the nearest face, or -1 on a miss. The strict comparison lets the
    // earlier face win when two lie at the same distance, as on the diagonal shared by the two
    // halves of a quad.
    std::int32_t ray_hit(const vector3_t& origin, const vector3_t& direction) const override {
        ++rays;
        float best = std::numeric_limits<float>::max();
        std::int32_t found = -1;
        for (std::size_t i = 0; i < faces.size(); ++i) {
            float t = 0, u = 0, v = 0;
            if (pm::intersect_triangle(faces[i].a, faces[i].b, faces[i].c, origin, direction, t, u, v) && t < best) {
                best = t;
                found = static_cast<std::int32_t>(i);
            }
        }
        return found;
    }
    // Replaces whatever out held with the scripted hits, in their scripted order. The ray has no
    // influence on the answer and is only remembered, so a test can check where it started and
    // pointed.
    void intersect_all(std::vector<hit_t>& out, const vector3_t& origin, const vector3_t& direction) const override {
        pick_origin = origin;
        pick_direction = direction;
        out = hits;
    }
    plane_t face_plane(std::int32_t face) const override {
        const face_t& f = faces.at(static_cast<std::size_t>(face));
        return pm::plane_from_points(f.a, f.b, f.c);
    }
    // Looked up with at(), so a scripted hit whose face has no entry in normals throws instead of
    // reading past the end.
    vector3_t face_normal(std::int32_t face) const override { return normals.at(static_cast<std::size_t>(face)); }
};

struct fake_source_t : walk_mesh_source_i {
    std::function<std::shared_ptr<fake_mesh_t>()> build;
    std::vector<std::u16string> names;  // "<none>" for a null name
    // The name is recorded before the build, so a request that yields no mesh is still seen. With
    // build unset the answer is null, which stands for a field whose mesh cannot be made.
    std::shared_ptr<walk_mesh_i> make(const char16_t* name) override {
        names.push_back(name ? std::u16string(name) : u"<none>");
        return build ? build() : nullptr;
    }
};

class TerrainSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        WalkMeshSource.install(source);
        make_current(default_terrain());
    }
    // Tests make their own local fields current, and current_terrain() refers to those very
    // objects. Going back to the default terrain here keeps the next test from reaching a field
    // that ended with the test body.
    void TearDown() override {
        WalkMeshSource.uninstall();
        make_current(default_terrain());
    }
    // An unprepared field, all land, with no geometry and its origin still at the default. Cells
    // are stored as one flat run of width * height entries.
    static terraininf_t field(std::int32_t width, std::int32_t height) {
        terraininf_t t;
        t.name = orvik::shared_wstring_t(std::u16string_view(u"field"));
        t.width = width;
        t.height = height;
        t.cells.assign(static_cast<std::size_t>(width * height), terrain_land);
        return t;
    }
    // Each prepare that needs a mesh gets a fresh one from make_mesh.
    void meshes(std::function<void(fake_mesh_t&)> make_mesh) {
        // make_mesh is copied into the closure, but references it captured itself are not
        // extended. A loop that captures its case by reference must call prepare() within the same
        // iteration.
        source->build = [this, make_mesh] {
            auto m = std::make_shared<fake_mesh_t>();
            make_mesh(*m);
            made.push_back(m);
            return m;
        };
    }

    std::shared_ptr<fake_source_t> source = std::make_shared<fake_source_t>();
    // Weak on purpose: the tests about released meshes need the mesh to die with the pointer that
    // prepare() returned, and a shared pointer here would keep it alive.
    std::vector<std::weak_ptr<fake_mesh_t>> made;
};

void expect_point(const vector3_t& p, float x, float y, float z, const char* what) {
    EXPECT_NEAR(p.x, x, 1e-4f) << what;
    EXPECT_NEAR(p.y, y, 1e-4f) << what;
    EXPECT_NEAR(p.z, z, 1e-4f) << what;
}

TEST_F(TerrainSurfaceTest, FlatGroundPlacesTheGridAndSetsBaseAndTop) {
    meshes([](fake_mesh_t& m) {
        m.flat(-100, -100, 100, 100, 2.0f);
        // 12.4 / 5 = 2.48 rounds to 2 cells, so the origin's X is 10, and 37.6 / 5 = 7.52 rounds
        // to 8, so its Z is 40. Z counts from the far side because grid rows run toward world -Z.
        m.box = {12.4f, -20.0f, 40.0f, 37.6f, 2.0f};
    });
    terraininf_t t = field(3, 2);
    const std::shared_ptr<walk_mesh_i> mesh = t.prepare();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(t.origin_x, 10.0f);
    EXPECT_EQ(t.origin_z, 40.0f);
    EXPECT_EQ(t.top, 12.0f);
    EXPECT_EQ(t.base, 2.5f) << "2 / 1.25 = 1.6 rounds to 2 levels";
    ASSERT_EQ(t.geometry.size(), 6u);
    for (const cell_geometry_t& g : t.geometry) EXPECT_NEAR(g.average_height, 2.0f, 1e-4f);
    EXPECT_EQ(t.level_at({0, 0}), 0) << "(2 - 2.5) / 1.25 = -0.4";
    EXPECT_EQ(&current_terrain(), &t);

    // Cell (0, 0) spans X 10..15 and Z 40..35.
    expect_point(world_at({0.5f, 0.5f}, 1.0f), 12.5f, 3.0f, 37.5f, "world_at");
    expect_point(cell_center_world({2, 1}, 0), 22.5f, 2.0f, 32.5f, "centre");
    // The offset is added to the cell's centre: 0.5 + 0.7 = 1.2 cells gives X 10 + 6 = 16, and 0.5
    // - 0.2 = 0.3 cells gives Z 40 - 1.5 = 38.5. The point may leave the cell.
    expect_point(cell_offset_world({0, 0}, {0.7f, -0.2f}, 0), 16.0f, 2.0f, 38.5f, "offset");
    EXPECT_NEAR(t.height_at({1.2f, 0.7f}), 2.0f, 1e-4f);
    // Outside the grid: no plane, Y is dy; the edge is the base, the level 0.
    expect_point(cell_center_world({5, 0}, 0.5f), 37.5f, 0.5f, 37.5f, "outside");
    EXPECT_EQ(t.edge_height({-1, 0}, 1), 2.5f);
    EXPECT_EQ(t.level_at({3, 0}), 0);
}

// Cells are 5 units wide. 12.5 / 5 = 2.5 goes down to 2 while 17.5 / 5 = 3.5 goes up to 4, and
// -2.5 / 5 = -0.5 goes to 0. Rounding halves away from zero would give 15 and -5 instead.
TEST_F(TerrainSurfaceTest, TheOriginRoundsToWholeCellsHalvesToEven) {
    struct case_t {
        float min_x, max_z, origin_x, origin_z;
    };
    for (const case_t& c : std::initializer_list<case_t>{
             {12.4f, 37.6f, 10.0f, 40.0f}, {12.5f, 37.5f, 10.0f, 40.0f}, {17.5f, -2.5f, 20.0f, 0.0f}, {-30.0f, 0.0f, -30.0f, 0.0f}}) {
        meshes([&c](fake_mesh_t& m) { m.box = {c.min_x, 0, 0, c.max_z, 0}; });
        terraininf_t t = field(1, 1);
        const auto mesh = t.prepare();
        EXPECT_EQ(t.origin_x, c.origin_x) << c.min_x;
        EXPECT_EQ(t.origin_z, c.origin_z) << c.max_z;
    }
}

// A ground sloping up toward +X, a quarter of a unit per unit: every
// quarter lies on it, so heights follow X alone.
TEST_F(TerrainSurfaceTest, SlopedGroundGivesEdgesAndLevelsHalvesToEven) {
    meshes([](fake_mesh_t& m) {
        m.quad(-10, -20, 30, 10, [](float x, float) { return 0.25f * x; });
        m.box = {0, -20, 30, 0, 7.5f};
    });
    terraininf_t t = field(4, 1);
    const auto mesh = t.prepare();
    // Averages 0.625, 1.875, 3.125, 4.375: x + 0.5 levels above base 0.
    EXPECT_EQ(t.base, 0.0f);
    std::vector<std::int32_t> levels;
    for (std::int32_t x = 0; x < 4; ++x) levels.push_back(t.level_at({x, 0}));
    // The averages divided by 1.25 are 0.5, 1.5, 2.5 and 3.5, which round to 0, 2, 2 and 4.
    // Neighbouring cells on an even slope can thus share a level or differ by two.
    EXPECT_EQ(levels, (std::vector<std::int32_t>{0, 2, 2, 4}));

    struct case_t {
        std::int32_t direction;
        float height;
    };
    // Cell (1, 0) spans X 5..10, so its east edge is at 10 * 0.25 = 2.5 and its west edge at 1.25.
    // Directions 7 and -1 do not wrap round to 3, which would give 1.25; they yield the cell's
    // average, 1.875.
    for (const case_t& c : std::initializer_list<case_t>{{0, 1.875f}, {1, 2.5f}, {2, 1.875f}, {3, 1.25f}, {7, 1.875f}, {-1, 1.875f}})
        EXPECT_NEAR(t.edge_height({1, 0}, c.direction), c.height, 1e-4f) << c.direction;
    // Kept once asked: a changed plane does not move the east edge.
    for (plane_t& p : t.geometry[1].planes) p = {0, 1, 0, -100};
    EXPECT_NEAR(t.edge_height({1, 0}, 1), 2.5f, 1e-4f);
    EXPECT_TRUE(std::isnan(t.geometry[2].edge_heights[0]));

    struct units_t : units_traits_i {
        float extra = 0;
        float extra_height(const grid_cell_t&) const override { return extra; }
    } units;
    // A finite extra height is added to the cell's average, not to the edge: 1.875 + 3 = 4.875 and
    // 1.875 - 5 = -3.125. NaN means the units have no say, and the edge's own 2.5 stands. The
    // planes were moved above, so 1.875 must come from a value kept earlier.
    for (const auto& [extra, height] : std::initializer_list<std::pair<float, float>>{
             {3.0f, 4.875f}, {-5.0f, -3.125f}, {NAN, 2.5f}}) {
        units.extra = extra;
        EXPECT_NEAR(t.edge_height({1, 0}, 1, &units), height, 1e-4f) << extra;
    }
}

// A quarter is sampled at its middle, then near its outer edge on either
// side; a quarter no sample finds lies on y = 0.
TEST_F(TerrainSurfaceTest, QuarterSamplesFallBackInOrder) {
    // Cell (0, 0) has its centre at world (2.5, -2.5); quarter 0 points to
    // +gz, that is world -Z: its samples are at (2.5, -3.75), (3.0, -4.75)
    // and (2.0, -4.75).
    const auto patch = [](fake_mesh_t& m, float x, float z, float y) {
        m.faces.push_back({{x - 0.2f, y, z + 0.15f}, {x + 0.2f, y, z + 0.15f}, {x, y, z - 0.15f}});
    };
    struct case_t {
        const char* what;
        std::function<void(fake_mesh_t&)> add;
        float quarter_0;
    };
    for (const case_t& c : std::initializer_list<case_t>{
             {"first sample", [&](fake_mesh_t& m) { patch(m, 2.5f, -3.75f, 4.0f); }, 4.0f},
             {"second sample", [&](fake_mesh_t& m) { patch(m, 3.0f, -4.75f, 4.0f); }, 4.0f},
             {"third sample", [&](fake_mesh_t& m) { patch(m, 2.0f, -4.75f, 4.0f); }, 4.0f},
             {"the first that hits wins",
              [&](fake_mesh_t& m) {
                  patch(m, 2.0f, -4.75f, 8.0f);
                  patch(m, 3.0f, -4.75f, 4.0f);
              },
              4.0f},
             {"none", [](fake_mesh_t&) {}, 0.0f},
         }) {
        meshes([&c](fake_mesh_t& m) {
            c.add(m);
            m.box = {0, -5, 10, 0, 8};
        });
        terraininf_t t = field(2, 1);
        const auto mesh = t.prepare();
        ASSERT_EQ(t.geometry.size(), 2u);
        // Quarter 0's plane under its first sample, the others on y = 0.
        EXPECT_NEAR(t.surface_point(0, {0.5f, 0.75f}, {0, 0.25f}, 0).y, c.quarter_0, 1e-4f) << c.what;
        for (int k = 1; k < 4; ++k) EXPECT_EQ(t.geometry[0].planes[k], (plane_t{0, 1, 0, 0})) << c.what << k;
        // Misses count as height 0 in the average instead of being left out: one quarter at 4 and
        // three at 0 give 1.
        EXPECT_NEAR(t.geometry[0].average_height, c.quarter_0 / 4, 1e-4f) << c.what;
        // The cell over the hole: four ground planes, average 0.
        for (const plane_t& p : t.geometry[1].planes) EXPECT_EQ(p, (plane_t{0, 1, 0, 0})) << c.what;
        EXPECT_EQ(t.geometry[1].average_height, 0.0f) << c.what;
    }
}

// The field does not keep its mesh alive, while the sampled geometry outlives it. Holding the
// returned pointer is what lets a later prepare() hand out the same mesh.
TEST_F(TerrainSurfaceTest, PrepareBuildsTheGeometryOnceAndRemakesAReleasedMesh) {
    meshes([](fake_mesh_t& m) {
        m.flat(-50, -50, 50, 50, 1.0f);
        m.box = {0, -10, 10, 0, 1};
    });
    terraininf_t t = field(2, 2);
    std::shared_ptr<walk_mesh_i> first = t.prepare();
    ASSERT_EQ(made.size(), 1u);
    const int rays = made[0].lock()->rays;
    EXPECT_GT(rays, 0);
    const cell_geometry_t* geometry = t.geometry.data();

    // With another terrain current, the second prepare() has to do its one remaining job, making
    // the field current, without building or sampling anything.
    make_current(default_terrain());
    EXPECT_EQ(t.prepare(), first) << "the mesh is reused while held";
    EXPECT_EQ(&current_terrain(), &t) << "and the terrain is current again";
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].lock()->rays, rays);
    EXPECT_EQ(t.geometry.data(), geometry);

    // The battle let its mesh go: a new one is made, the ground is kept.
    first.reset();
    const std::shared_ptr<walk_mesh_i> second = t.prepare();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(second, made[1].lock());
    // No ray was cast on the new mesh, so the planes sampled from the first one are still in use.
    EXPECT_EQ(made[1].lock()->rays, 0);
    EXPECT_EQ(source->names, (std::vector<std::u16string>{u"field", u"field"}));

    // A field without a name loads the mesh of an empty name.
    terraininf_t unnamed = field(1, 1);
    unnamed.name = {};
    const auto third = unnamed.prepare();
    EXPECT_EQ(source->names.back(), u"");
}

TEST_F(TerrainSurfaceTest, WithoutAWalkMeshObjectTheGroundIsFlatAtZero) {
    terraininf_t t = field(2, 1);
    // A non-zero origin shows that prepare() leaves it alone when there is no extent to derive it
    // from. The later X of 12.5 is 5 + 1.5 * 5.
    t.origin_x = 5;
    EXPECT_EQ(t.prepare(), nullptr);
    ASSERT_EQ(t.geometry.size(), 2u);
    for (const cell_geometry_t& g : t.geometry) {
        for (const plane_t& p : g.planes) EXPECT_EQ(p, (plane_t{0, 1, 0, 0}));
        EXPECT_EQ(g.average_height, 0.0f);
    }
    EXPECT_EQ(t.origin_x, 5.0f);
    EXPECT_EQ(t.top, 1000.0f);
    EXPECT_EQ(t.base, 0.0f);
    EXPECT_EQ(&current_terrain(), &t);
    expect_point(cell_center_world({1, 0}, 2.0f), 12.5f, 2.0f, -2.5f, "flat");
    EXPECT_EQ(t.pick_cell(0, 0), invalid_cell) << "no mesh to pick on";
}

// Before any battle, and in a battle on a field without a record, the world
// points are those of the default terrain, never those of an earlier field.
TEST_F(TerrainSurfaceTest, TheDefaultTerrainIsCurrentWhenNoFieldIs) {
    battle_data_test::record_fixture_t f;
    f.put_bytes("btTerrain", orvik::binvalue::json_to_document(nlohmann::json::parse(R"({"3": ["hill", [2, 2]]})")));
    // An already filled table is not read again, so one left by another test would hide the record
    // just written.
    drop_terrain_table();
    meshes([](fake_mesh_t& m) {
        m.flat(-50, -50, 50, 50, 6.0f);
        m.box = {10, -10, 20, 40, 6};
    });

    expect_point(world_at({1.5f, 1.5f}, 3.0f), 7.5f, 3.0f, -7.5f, "before any battle");
    // The grid form of a point holds grid x, grid z and height, in that order, while the world
    // form has its height in the middle. Here 1.5 cells give X 7.5 and Z -7.5, and the height
    // stays 3.
    expect_point(orvik::Battle::grid_to_world({1.5f, 1.5f, 3.0f}), 7.5f, 3.0f, -7.5f, "puppets before any battle");

    auto [hill, hill_mesh] = select_terrain(3);
    EXPECT_FALSE(hill.is_default());
    ASSERT_NE(hill_mesh, nullptr);
    EXPECT_EQ(&current_terrain(), hill.get());
    // With the hill's origin at (10, 40), X is 10 + 7.5 and Z is 40 - 7.5. The ground at 6 is
    // added to the height of 3, and the way back takes it off again: 10 - 6 = 4.
    expect_point(world_at({1.5f, 1.5f}, 3.0f), 17.5f, 9.0f, 32.5f, "on the hill");
    expect_point(orvik::Battle::grid_to_world({1.5f, 1.5f, 3.0f}), 17.5f, 9.0f, 32.5f, "puppets on the hill");
    expect_point(orvik::Battle::world_to_grid({17.5f, 10.0f, 32.5f}), 1.5f, 1.5f, 4.0f, "back to the grid");

    auto [plain, plain_mesh] = select_terrain(99);
    EXPECT_TRUE(plain.is_default());
    EXPECT_EQ(source->names.back(), u"<none>") << "a mesh made without a name";
    EXPECT_EQ(&current_terrain(), &default_terrain());
    expect_point(world_at({1.5f, 1.5f}, 3.0f), 7.5f, 3.0f, -7.5f, "on the default terrain");
    expect_point(orvik::Battle::grid_to_world({1.5f, 1.5f, 3.0f}), 7.5f, 3.0f, -7.5f,
                 "puppets on the default terrain");
    // An unknown key still gets a mesh, but the shared default terrain takes neither origin nor
    // planes from it. Otherwise this mesh's extent would shift every later use of the default.
    EXPECT_TRUE(default_terrain().geometry.empty()) << "never prepared";
    drop_terrain_table();
}

// Each field places points with its own origin, also while another field is
// current; a field without cells has no lowest cell and keeps base 0.
TEST_F(TerrainSurfaceTest, AFieldThatIsNotCurrentKeepsItsOwnOrigin) {
    meshes([](fake_mesh_t& m) {
        m.flat(-50, -50, 50, 50, 2.0f);
        m.box = {10, -10, 20, 40, 2};
    });
    terraininf_t hill = field(2, 2);
    const auto hill_mesh = hill.prepare();
    meshes([](fake_mesh_t& m) {
        m.flat(-50, -50, 50, 50, 1.0f);
        m.normals = {{0, 1, 0}};
        m.hits = {{0, {-7, 0, 12}, 1}};
        m.box = {-20, -10, 0, 0, 1};
    });
    terraininf_t plain = field(0, 0);
    const auto plain_mesh = plain.prepare();
    EXPECT_EQ(plain.origin_x, -20.0f);
    EXPECT_EQ(plain.base, 0.0f);
    EXPECT_EQ(&current_terrain(), &plain);

    expect_point(hill.point_at({1.5f, 1.5f}, 0), 17.5f, 2.0f, 32.5f, "the hill's own origin");
    EXPECT_NEAR(hill.edge_height({1, 1}, 1), 2.0f, 1e-4f);
    // Gives the hill a mesh with a scripted hit while the other field stays current. The quotients
    // are -3.4 and 5.6 and are floored, so the cell is (-4, 5); cutting toward zero would give -3.
    hill.walk_mesh = plain_mesh;
    EXPECT_EQ(hill.pick_cell(0, 0), (grid_cell_t{-4, 5})) << "(-7 - 10) / 5 and (12 - 40) / -5, not (2, -3)";
}

TEST_F(TerrainSurfaceTest, QuartersAndNonFiniteOffsets) {
    struct case_t {
        grid_point_t offset;
        std::int32_t quarter;
    };
    // Quarters run +z, +x, -z, -x. Quarter 0 therefore faces the opposite way from direction 0,
    // which steps to -z, and the two numberings must not be mixed.
    for (const case_t& c : std::initializer_list<case_t>{
             {{0, 0}, 0}, {{0, 0.3f}, 0}, {{0.3f, 0}, 1}, {{0, -0.3f}, 2}, {{-0.3f, 0}, 3},
             // On the diagonals a half quarter rounds to the even one.
             {{0.2f, 0.2f}, 0}, {{0.2f, -0.2f}, 2}, {{-0.2f, -0.2f}, 2}, {{-0.2f, 0.2f}, 0},
             {{NAN, 0}, -1}, {{INFINITY, INFINITY}, 0}})
        EXPECT_EQ(quarter_of(c.offset), c.quarter) << c.offset.x << "," << c.offset.z;

    meshes([](fake_mesh_t& m) {
        m.flat(-50, -50, 50, 50, 3.0f);
        m.box = {0, -10, 10, 0, 3};
    });
    terraininf_t t = field(1, 1);
    const auto mesh = t.prepare();
    EXPECT_NEAR(t.surface_point(0, {0.5f, 0.5f}, {0.1f, 0.1f}, 1.0f).y, 4.0f, 1e-4f);
    EXPECT_EQ(t.surface_point(0, {0.5f, 0.5f}, {NAN, 0}, 1.0f).y, 1.0f) << "no quarter, no plane";
    EXPECT_EQ(t.surface_point(1, {1.5f, 0.5f}, {0, 0}, 1.0f).y, 1.0f) << "no such cell";
}

// Angle 0 points to grid -z and grows toward +x, so a step is (sin, -cos) times the length.
// Directions outside 0..3 wrap here, 5 to 1 and -1 to 3, unlike in edge_height.
TEST(TerrainDirections, PolarsAndGridOffsetsInvertEachOther) {
    const float pi = std::numbers::pi_v<float>;
    struct case_t {
        orvik::Info::DIR_ID direction;
        float angle;
        grid_point_t step;
    };
    for (const case_t& c : std::initializer_list<case_t>{
             {0, 0, {0, -1}}, {1, pi / 2, {1, 0}}, {2, pi, {0, 1}}, {3, -pi / 2, {-1, 0}}, {5, pi / 2, {1, 0}},
             {-1, -pi / 2, {-1, 0}}}) {
        const orvik::Info::polar_t polar = orvik::Info::direction_polar(c.direction);
        EXPECT_NEAR(polar.angle, c.angle, 1e-6f) << c.direction;
        EXPECT_EQ(polar.length, 1.0f) << c.direction;
        const grid_point_t back = orvik::Info::polar_to_grid(polar.angle, polar.length);
        EXPECT_NEAR(back.x, c.step.x, 1e-6f) << c.direction;
        EXPECT_NEAR(back.z, c.step.z, 1e-6f) << c.direction;
    }
    const grid_point_t half = orvik::Info::polar_to_grid(pi / 4, 2.0f);
    EXPECT_NEAR(half.x, std::sqrt(2.0f), 1e-4f);
    EXPECT_NEAR(half.z, -std::sqrt(2.0f), 1e-4f);
}

// Picks look straight down from above cell (0, 0): the ray through the
// screen's middle runs down through world (2.5, -2.5).
class TerrainPickTest : public TerrainSurfaceTest {
protected:
    void SetUp() override {
        TerrainSurfaceTest::SetUp();
        saved = orvik::graphic::DeviceCache();
        auto& cache = orvik::graphic::DeviceCache();
        // The view direction is parallel to the Y axis, so Y cannot serve as the up vector; +Z
        // takes its place.
        cache.view = pm::look_at_lh({2.5f, 100.0f, -2.5f}, {2.5f, 0, -2.5f}, {0, 0, 1});
        cache.projection = pm::perspective_fov_lh(std::numbers::pi_v<float> / 4, 1.0f, 1.0f, 1000.0f);
        // In a viewport of 200 by 200, the screen point (100, 100) is the middle, which is why the
        // picks below use it.
        cache.viewport = {0, 0, 200, 200, 0, 1};
    }
    void TearDown() override {
        orvik::graphic::DeviceCache() = saved;
        TerrainSurfaceTest::TearDown();
    }
    // Faces 0 a wall, 1 and 3 usable floors, 2 just too steep (0.34 is
    // below cos 70 degrees); the points lie in cells (1, 0) and (-2, -3).
    void scripted(std::vector<walk_mesh_i::hit_t> hits) {
        meshes([hits](fake_mesh_t& m) {
            m.normals = {{1, 0, 0}, {0, 1, 0}, {0, 0.34f, 0.94f}, {0, 0.35f, 0.937f}};
            m.hits = hits;
            m.box = {0, -10, 10, 0, 0};
        });
    }
    orvik::graphic::device_cache_t saved;
};

// Each hit is a face, a point and a distance. Taken by mistake, the wall would give cell (2, 0)
// and the steep face cell (0, 0), so a wrong choice shows in the result.
const walk_mesh_i::hit_t wall{0, {12, 0, -3}, 1};
const walk_mesh_i::hit_t floor_1_0{1, {7.5f, 0, -2.5f}, 2};
const walk_mesh_i::hit_t steep{2, {2, 0, -2}, 3};
const walk_mesh_i::hit_t floor_far{3, {-7, 0, 12}, 4};

TEST_F(TerrainPickTest, ThePickSkipsSteepFacesAndAsksTheFilter) {
    scripted({wall, steep, floor_1_0, floor_far});
    terraininf_t t = field(4, 4);
    const auto mesh = t.prepare();
    // The temporary pointer from lock() ends with this line; the reference stays valid because
    // mesh holds the object.
    const auto& fake = *made.back().lock();

    EXPECT_EQ(t.pick_cell(100, 100), (grid_cell_t{1, 0})) << "behind the wall, past the steep face";
    // The start's Y is compared with itself, since only its X and Z matter here.
    expect_point(fake.pick_origin, 2.5f, fake.pick_origin.y, -2.5f, "the ray starts above the cell");
    expect_point(fake.pick_direction, 0, -1, 0, "and points down");

    const auto not_1_0 = [](const grid_cell_t& c) { return c != grid_cell_t{1, 0}; };
    EXPECT_EQ(t.pick_cell(100, 100, not_1_0), (grid_cell_t{-2, -3})) << "outside the grid all the same";
    const auto none = [](const grid_cell_t&) { return false; };
    // A filter expresses a preference, not a veto: when it refuses all usable hits, the first of
    // them is returned. A caller that needs a strict answer has to test the cell itself.
    EXPECT_EQ(t.pick_cell(100, 100, none), (grid_cell_t{1, 0})) << "the nearest usable hit all the same";
}

TEST_F(TerrainPickTest, WithoutAUsableHitOrAMeshThePickFindsNothing) {
    scripted({wall, steep});
    terraininf_t t = field(4, 4);
    std::shared_ptr<walk_mesh_i> mesh = t.prepare();
    EXPECT_EQ(t.pick_cell(100, 100), invalid_cell);
    // The fallback covers only hits that pass the slope test, so even a filter that accepts
    // everything cannot bring back a wall or a steep face.
    EXPECT_EQ(t.pick_cell(100, 100, [](const grid_cell_t&) { return true; }), invalid_cell);
    mesh.reset();
    EXPECT_EQ(t.pick_cell(100, 100), invalid_cell) << "the battle let its mesh go";
}

}  // namespace
