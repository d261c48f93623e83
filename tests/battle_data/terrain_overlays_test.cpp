// The pictures laid on the field's ground: tinted cells on the quarter
// planes of a sloped field, the cell left out of a range, the terrain
// overlay's colour per kind, and marker pictures by image id.

#include "data/terrain_overlays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/service_fakes.h"
#include "data/media_records.h"
#include "data/terrain_surface.h"
#include "olib/log_capture.h"
#include "record_fixture.h"

namespace {

namespace Terrain = orvik::Info::Terrain;
namespace pm = platform::math;
using cell_t = Terrain::grid_cell_t;
using Terrain::vector3_t;

// Flat ground at height 1, but for a pyramid over cell (1, 0) whose four
// faces are exactly the cell's quarters, its apex 1 higher at the centre,
// and a ledge 1 higher over the +x quarter of cell (2, 1): each quarter of
// those cells has a plane of its own, and the ledge's plane meets none of
// its neighbours'.
bool on_ledge(float x, float z) { return x > 12.5f && std::abs(z + 7.5f) < x - 12.5f && x <= 15.0f; }

// The ground under a vertex of a triangle whose centroid is (cx, cz).
float ground_y(float x, float z, float cx, float cz) {
    if (x >= 5.0f && x <= 10.0f && z <= 0.0f && z >= -5.0f)
        return 2.0f - 0.4f * std::max(std::abs(x - 7.5f), std::abs(z + 2.5f));
    return on_ledge(cx, cz) ? 2.0f : 1.0f;
}

struct pyramid_mesh_t final : Terrain::walk_mesh_i {
    struct face_t {
        vector3_t a, b, c;
    };
    std::vector<face_t> faces;

    pyramid_mesh_t() {
        const vector3_t apex{7.5f, 2.0f, -2.5f};
        const vector3_t corners[4] = {{5, 1, 0}, {10, 1, 0}, {10, 1, -5}, {5, 1, -5}};
        for (int i = 0; i < 4; ++i) faces.push_back({apex, corners[i], corners[(i + 1) % 4]});
        faces.push_back({{12.5f, 2, -7.5f}, {15, 2, -5}, {15, 2, -10}});
        faces.push_back({{-1, 1, -11}, {-1, 1, 1}, {16, 1, -11}});
        faces.push_back({{16, 1, -11}, {-1, 1, 1}, {16, 1, 1}});
    }
    extent_t extent() const override { return {0, -10, 15, 0, 10}; }
    std::int32_t ray_hit(const vector3_t& origin, const vector3_t& direction) const override {
        float best = std::numeric_limits<float>::max();
        std::int32_t found = -1;
        for (std::size_t i = 0; i < faces.size(); ++i) {
            float t = 0, u = 0, v = 0;
            if (pm::intersect_triangle(faces[i].a, faces[i].b, faces[i].c, origin, direction, t, u, v) &&
                t < best) {
                best = t;
                found = static_cast<std::int32_t>(i);
            }
        }
        return found;
    }
    void intersect_all(std::vector<hit_t>&, const vector3_t&, const vector3_t&) const override {}
    Terrain::plane_t face_plane(std::int32_t face) const override {
        const face_t& f = faces.at(static_cast<std::size_t>(face));
        return pm::plane_from_points(f.a, f.b, f.c);
    }
    vector3_t face_normal(std::int32_t face) const override {
        const face_t& f = faces.at(static_cast<std::size_t>(face));
        const vector3_t n = pm::normalize(pm::cross(f.b - f.a, f.c - f.a));
        return n.y < 0 ? -n : n;
    }
};

struct pyramid_source_t final : Terrain::walk_mesh_source_i {
    std::shared_ptr<Terrain::walk_mesh_i> make(const char16_t*) override { return std::make_shared<pyramid_mesh_t>(); }
};

// A 3 x 2 field over the pyramid; its cells' kinds: none, land, water / bridge,
// fly, land.
class TerrainOverlaysTest : public ::testing::Test {
protected:
    void SetUp() override {
        Terrain::WalkMeshSource.install(std::make_shared<pyramid_source_t>());
        terrain.name = orvik::shared_wstring_t(std::u16string_view(u"pyramid"));
        terrain.width = 3;
        terrain.height = 2;
        terrain.cells = {Terrain::terrain_none, Terrain::terrain_land, Terrain::terrain_water,
                         Terrain::terrain_bridge, Terrain::terrain_fly, Terrain::terrain_land};
        mesh = terrain.prepare();
        ASSERT_NE(mesh, nullptr);
    }
    void TearDown() override {
        mesh.reset();
        Terrain::WalkMeshSource.uninstall();
        Terrain::make_current(Terrain::default_terrain());
    }

    // Every vertex lies on the ground, lifted, inside the cell of its group
    // of twelve, in the order of the cells given.
    template <typename Vertices>
    void expect_on_cells(const Vertices& vertices, const std::vector<cell_t>& cells, float lift) {
        ASSERT_EQ(vertices.size(), cells.size() * 12);
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            const cell_t cell = cells[i / 12];
            SCOPED_TRACE(testing::Message() << "vertex " << i << " of cell " << cell.x << "," << cell.z);
            const auto& v = vertices[i];
            const std::size_t first = i - i % 3;
            const float cx = (vertices[first].x + vertices[first + 1].x + vertices[first + 2].x) / 3.0f;
            const float cz = (vertices[first].z + vertices[first + 1].z + vertices[first + 2].z) / 3.0f;
            EXPECT_NEAR(v.y, ground_y(v.x, v.z, cx, cz) + lift, 1e-3f) << "on the ground under it";
            EXPECT_GE(v.x, terrain.origin_x + 5.0f * cell.x - 1e-4f);
            EXPECT_LE(v.x, terrain.origin_x + 5.0f * (cell.x + 1) + 1e-4f);
            EXPECT_LE(v.z, terrain.origin_z - 5.0f * cell.z + 1e-4f);
            EXPECT_GE(v.z, terrain.origin_z - 5.0f * (cell.z + 1) - 1e-4f);
        }
    }

    Terrain::terraininf_t terrain;
    std::shared_ptr<Terrain::walk_mesh_i> mesh;
    olib_test::log_capture_t capture;  // no render container: said in the log
};

// Each cell is four triangles, centre first, whose outer edges run round
// the cell: together they cover it exactly, each on its quarter's plane.
TEST_F(TerrainOverlaysTest, AnOverlayCoversEachCellOnItsGround) {
    const std::vector<cell_t> cells = {{2, 1}, {1, 0}, {2, 1}, {7, 0}, {-1, 0}};
    const auto overlay = Terrain::make_cell_overlay(terrain, cells, 0xFF00FF00u, 0.333333f);
    ASSERT_NE(overlay, nullptr);
    expect_on_cells(overlay->vertices(), {{1, 0}, {2, 1}}, Terrain::overlay_lift);  // once each, off-grid cells out
    for (const auto& v : overlay->vertices()) EXPECT_EQ(v.color, 0x5500FF00u);
    // Cell (1, 0): the centre, then the +z edge's corners of quarter 0.
    const auto& v = overlay->vertices();
    EXPECT_FLOAT_EQ(v[0].x, terrain.origin_x + 7.5f);
    EXPECT_FLOAT_EQ(v[0].z, terrain.origin_z - 2.5f);
    EXPECT_FLOAT_EQ(v[1].x, terrain.origin_x + 5.0f);
    EXPECT_FLOAT_EQ(v[1].z, terrain.origin_z - 5.0f);
    EXPECT_FLOAT_EQ(v[2].x, terrain.origin_x + 10.0f);
    EXPECT_FLOAT_EQ(v[2].z, terrain.origin_z - 5.0f);

    EXPECT_EQ(Terrain::make_cell_overlay(terrain, {}, 0xFF00FF00u, 1.0f), nullptr);
    const std::vector<cell_t> off = {{3, 0}, {0, 2}, Terrain::invalid_cell};
    EXPECT_EQ(Terrain::make_cell_overlay(terrain, off, 0xFF00FF00u, 1.0f), nullptr) << "nothing on the grid";
}

TEST_F(TerrainOverlaysTest, TheCellLeftOutStaysClear) {
    const std::vector<cell_t> cells = {{0, 0}, {1, 0}, {1, 1}};
    const auto around = Terrain::make_cell_overlay(terrain, cells, 0xFFFF0000u, 1.0f, cell_t{1, 0});
    ASSERT_NE(around, nullptr);
    expect_on_cells(around->vertices(), {{0, 0}, {1, 1}}, Terrain::overlay_lift);
    EXPECT_EQ(around->vertices()[0].color, 0xFFFF0000u);
    const std::vector<cell_t> own = {{1, 0}};
    EXPECT_EQ(Terrain::make_cell_overlay(terrain, own, 0xFFFF0000u, 1.0f, cell_t{1, 0}), nullptr);
}

// Every cell with ground in its kind's colour, row by row; the cell without
// ground stays clear.
TEST_F(TerrainOverlaysTest, TheTerrainOverlayTintsEachCellByItsKind) {
    const auto overlay = Terrain::make_terrain_overlay(terrain, 0.5f);
    ASSERT_NE(overlay, nullptr);
    expect_on_cells(overlay->vertices(), {{1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}, Terrain::overlay_lift);
    const std::uint32_t expected[] = {0x80C09050u, 0x802060F0u, 0x80906030u, 0x80B0D0FFu, 0x80C09050u};
    for (std::size_t cell = 0; cell < 5; ++cell)
        for (std::size_t i = 0; i < 12; ++i)
            EXPECT_EQ(overlay->vertices()[cell * 12 + i].color, expected[cell]) << "cell " << cell;

    Terrain::terraininf_t bare;
    bare.width = 2;
    bare.height = 1;
    bare.cells = {Terrain::terrain_none, Terrain::terrain_none};
    EXPECT_EQ(Terrain::make_terrain_overlay(bare, 0.5f), nullptr);
}

TEST(TerrainOverlayColors, AlphaIsScaledAndClamped) {
    struct row_t {
        std::uint32_t argb;
        float alpha;
        std::uint32_t expected;
    };
    const row_t rows[] = {
        {0xFF00FF00u, 0.333333f, 0x5500FF00u}, {0x80123456u, 0.5f, 0x40123456u},
        {0xFF123456u, 2.0f, 0xFF123456u},      {0xFF123456u, -1.0f, 0x00123456u},
        {0xFF123456u, std::nanf(""), 0x00123456u},
    };
    for (const row_t& r : rows) EXPECT_EQ(Terrain::scale_alpha(r.argb, r.alpha), r.expected) << r.alpha;
    EXPECT_FALSE(Terrain::terrain_overlay_color(Terrain::terrain_none));
    EXPECT_FALSE(Terrain::terrain_overlay_color(9));
}

// Markers: the picture of the image's record on every cell of the list,
// its whole part until the picture is read; an image without a record
// draws nothing and says so once.
TEST_F(TerrainOverlaysTest, MarkersShowTheImagesPictureOnEachCell) {
    battle_data_test::record_fixture_t files;
    orvik::imageinf_t record{};
    record.id = 452;
    record.code = -1;
    record.anchor_x = record.anchor_y = std::nanf("");
    record.rect[0] = 32;
    record.rect[2] = 64;
    record.rect[3] = 32;
    std::memcpy(record.file_name, "btMarker", 8);
    files.put("btImage", std::vector<orvik::imageinf_t>{record});
    orvik::image_table().release();
    files.reload(orvik::image_table());
    auto& names = test_services::install_fake<test_services::fake_data_files_t>(DataFileService);
    std::vector<std::int32_t> tables;
    names.name = [&](std::int32_t table, std::u16string_view name, std::u16string& path) {
        tables.push_back(table);
        path = u"bmp\\" + std::u16string(name) + u".png";
        return true;
    };

    const std::vector<cell_t> cells = {{1, 1}, {0, 0}, Terrain::invalid_cell, {1, 1}};
    const auto markers = Terrain::make_cell_markers(terrain, cells, 452);
    ASSERT_NE(markers, nullptr);
    expect_on_cells(markers->vertices(), {{0, 0}, {1, 1}}, Terrain::marker_lift);
    // Beside the field: flat at its lowest level.
    const std::vector<cell_t> beside = {{3, 0}};
    const auto off = Terrain::make_cell_markers(terrain, beside, 452);
    ASSERT_NE(off, nullptr);
    ASSERT_EQ(off->cell_count(), 1u);
    for (const auto& vertex : off->vertices()) {
        EXPECT_FLOAT_EQ(vertex.y, terrain.base + Terrain::marker_lift);
        EXPECT_GE(vertex.x, terrain.origin_x + 15.0f - 1e-4f);
    }
    const std::vector<cell_t> none = {Terrain::invalid_cell};
    EXPECT_EQ(Terrain::make_cell_markers(terrain, none, 452), nullptr);
    EXPECT_EQ(tables, std::vector<std::int32_t>(2, Terrain::image_file_table)) << "the image file-name table";
    // The centre of each cell is the picture's centre; the corners its
    // corners, its top along the cell's -z edge.
    const auto& v = markers->vertices();
    EXPECT_FLOAT_EQ(v[0].u, 0.5f);
    EXPECT_FLOAT_EQ(v[0].v, 0.5f);
    EXPECT_FLOAT_EQ(v[1].u, 0.0f);  // corner (-0.5, +0.5)
    EXPECT_FLOAT_EQ(v[1].v, 1.0f);
    for (const auto& vertex : v) EXPECT_EQ(vertex.color, 0xFFFFFFFFu);

    EXPECT_EQ(Terrain::make_cell_markers(terrain, cells, 999), nullptr);
    EXPECT_EQ(Terrain::make_cell_markers(terrain, cells, 999), nullptr);
    const std::string log = platform::text::utf16_to_utf8(capture.debug_text());
    const std::string said = "cell markers: image 999 has no picture";
    ASSERT_NE(log.find(said), std::string::npos) << log;
    EXPECT_EQ(log.find(said, log.find(said) + 1), std::string::npos) << "said once";
    EXPECT_EQ(Terrain::make_cell_markers(terrain, {}, 452), nullptr);

    DataFileService.uninstall();
    orvik::image_table().release();
}

}  // namespace
