// The HUD's drawings on the field for the command screens: the range
// outline's borders, the displays service over a running battle on a 6 x 6
// plain, the tint really drawn, and the program's start-up installing the
// displays over the sample game's markers.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/demo_program_fixture.h"
#include "app/neighbour_services.h"
#include "app/settings.h"
#include "battle/battle_start.h"
#include "battle/battle_teardown.h"
#include "battle/command/action_lists.h"
#include "battle/command/command_hooks.h"
#include "battle/hud/field_displays.h"
#include "battle/hud/grid_lines.h"
#include "battle/hud/range_outline.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/plain_battle.h"
#include "battle/system/system.h"
#include "data/media_records.h"
#include "data/terrain_lines.h"
#include "data/terrain_overlays.h"
#include "olib/battle_entry.h"
#include "olib/device_fixture.h"
#include "olib/file_services.h"
#include "olib/layer_3d.h"
#include "olib/log_capture.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"

namespace {

namespace Battle = orvik::Battle;
namespace GRID_LINE = orvik::UI::GRID_LINE;
namespace Terrain = orvik::Info::Terrain;
using cell_t = Terrain::grid_cell_t;
using cells_t = std::vector<cell_t>;

// The outline's segments of one colour, each as its two ends in grid
// units (x, z of the world point over the cell size, from the origin).
struct segment_t {
    float x0, z0, x1, z1;
};
std::vector<segment_t> segments_of(const Terrain::terrain_lines_t& lines, const Terrain::terraininf_t& terrain,
                                   std::uint32_t color) {
    std::vector<segment_t> out;
    const auto& v = lines.vertices();
    const auto gx = [&](float x) { return (x - terrain.origin_x) / Terrain::cell_size; };
    const auto gz = [&](float z) { return (terrain.origin_z - z) / Terrain::cell_size; };
    for (std::size_t i = 0; i + 1 < v.size(); i += 2)
        if (v[i].color == color) out.push_back({gx(v[i].x), gz(v[i].z), gx(v[i + 1].x), gz(v[i + 1].z)});
    return out;
}

class FieldDisplaysTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        ProcessSettings() = Settings{};
        files = std::make_unique<battle_data_test::record_fixture_t>();
        battle_test::put_battle_start_tables(*files);
        Battle::InstallBattleSystem();
    }
    void TearDown() override {
        battle_test::end_test_battles();
        Battle::CommandHooks.uninstall();
        Battle::PreviewDisplays.uninstall();
        shell::BattleOptionsService.uninstall();
        ProcessSettings() = Settings{};
        files.reset();
        scene_test_t::TearDown();
    }
    static void start() {
        ASSERT_TRUE(Battle::start_battle(1, 1, false, 0, false, false, 1000));
        ASSERT_NE(Battle::current_system(), nullptr);
    }
    static const Terrain::terraininf_t& terrain() { return Battle::current_system()->terrain(); }

    std::unique_ptr<battle_data_test::record_fixture_t> files;
    olib_test::log_capture_t capture;
};

// Only the outer edges of each area, in the area's colour: a 2 x 1 area has
// six, its shared middle edge none; a cell of the next area beside it has
// its own four, the shared edge drawn in both colours.
TEST_F(FieldDisplaysTest, TheOutlineDrawsEachAreasOuterBorderInItsColour) {
    start();
    const cells_t move = {{1, 1}, {2, 1}, {2, 1}, {9, 9}}, reach = {{3, 1}}, further;
    const auto lines = orvik::UI::make_range_outline(terrain(), move, reach, further);
    ASSERT_NE(lines, nullptr);
    EXPECT_TRUE(lines->attached()) << "in the battle's render container";
    const auto first = segments_of(*lines, terrain(), orvik::UI::range_outline_colors[0]);
    ASSERT_EQ(first.size(), 6u);
    for (const segment_t& s : first) {
        const bool inner = s.x0 == 2.0f && s.x1 == 2.0f;
        EXPECT_FALSE(inner) << "the edge the two cells share is no border";
        EXPECT_TRUE(s.x0 >= 1.0f && s.x0 <= 3.0f && s.z0 >= 1.0f && s.z0 <= 2.0f);
    }
    const auto second = segments_of(*lines, terrain(), orvik::UI::range_outline_colors[1]);
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(lines->segment_count(orvik::UI::range_outline_colors[2]), 0u);
    EXPECT_EQ(lines->segment_count(), 10u);
    EXPECT_EQ(orvik::UI::make_range_outline(terrain(), {}, {}, {}), nullptr);
}

// The service answers a drawing on the running battle's field for each
// operation, and nothing without a battle.
TEST_F(FieldDisplaysTest, TheDisplaysDrawOnTheRunningBattlesField) {
    orvik::UI::field_displays_t displays;
    const cells_t cells = {{0, 0}, {1, 0}};
    EXPECT_EQ(displays.cell_overlay(cells, 0xFF00FF00u, 1.0f), nullptr) << "no battle runs";
    EXPECT_EQ(displays.terrain_overlay(0.5f), nullptr);
    EXPECT_EQ(displays.range_outline(cells, {}, {}), nullptr);

    start();
    const auto overlay = std::static_pointer_cast<const Terrain::cell_overlay_t>(
        displays.cell_overlay(cells, 0xFF00FF00u, 0.333333f));
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->cell_count(), 2u);
    EXPECT_TRUE(overlay->attached());
    const auto around = std::static_pointer_cast<const Terrain::cell_overlay_t>(
        displays.cell_overlay_around(cells, 0xFF00FF00u, 0.333333f, {1, 0}));
    ASSERT_NE(around, nullptr);
    EXPECT_EQ(around->cell_count(), 1u) << "the own cell stays clear";
    EXPECT_FLOAT_EQ(around->vertices()[0].x, overlay->vertices()[0].x) << "cell (0, 0) kept";

    const auto field = std::static_pointer_cast<const Terrain::cell_overlay_t>(displays.terrain_overlay(0.333333f));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->cell_count(), 36u) << "the whole plain is land";
    EXPECT_EQ(field->vertices()[0].color, Terrain::scale_alpha(Terrain::land_overlay_color, 0.333333f));

    ProcessSettings().BtlGridLine = 0;
    {
        const auto lines = displays.grid_lines(cells);
        ASSERT_NE(lines, nullptr);
        const auto viewer = GRID_LINE::live_grid_line_viewer();
        ASSERT_TRUE(viewer && viewer->drawing());
        EXPECT_EQ(viewer->drawing()->segment_count(Terrain::grid_line_color), 8u) << "the cells as the newest range";
    }
    EXPECT_EQ(GRID_LINE::live_grid_line_viewer(), nullptr) << "the lines went with the handle";
    EXPECT_EQ(displays.grid_lines({}), nullptr);

    EXPECT_NE(displays.range_outline(cells, {}, {}), nullptr);
    EXPECT_EQ(displays.valet_marker(0x35FFFFFF), nullptr) << "no such unit";
    // The plain's tables hold no marker images: said, nothing drawn.
    files->reload(orvik::image_table());
    EXPECT_EQ(displays.cell_markers(cells, 456), nullptr);
}

// The tint really reaches the screen, in its pass only, blended by its
// alpha, and every device state it changes comes back.
class CellOverlayDrawTest : public olib_test::device_test_t {};

TEST_F(CellOverlayDrawTest, TheTintDrawsInTheLinesPassAndPutsTheStatesBack) {
    namespace gpu = platform::gpu;
    // One cell centred on the world origin; the view lays the ground (x, z)
    // flat on the screen at depth 0.5, three tenths of a unit a pixel side.
    Terrain::terraininf_t t;
    t.width = 1;
    t.height = 1;
    t.cells = {Terrain::terrain_land};
    t.origin_x = -2.5f;
    t.origin_z = 2.5f;
    platform::math::matrix_t view;
    view.m[0][0] = 0.3f;
    view.m[2][1] = 0.3f;
    view.m[3][2] = 0.5f;
    view.m[3][3] = 1.0f;
    orvik::graphic::set_view(view);
    orvik::graphic::set_projection(platform::math::matrix_t::identity());
    olib_test::log_capture_t capture;  // no render container
    const cells_t cell = {{0, 0}};
    const auto opaque = Terrain::make_cell_overlay(t, cell, 0xFFFF0000u, 1.0f);
    const auto half = Terrain::make_cell_overlay(t, cell, 0xFF0000FFu, 0.5f);
    ASSERT_TRUE(opaque && half);
    ASSERT_EQ(device->set_render_state(gpu::rs::zwriteenable, 1), gpu::ok);
    ASSERT_EQ(device->set_render_state(gpu::rs::alphablendenable, 0), gpu::ok);

    orvik::render::render_state_t state;
    ASSERT_EQ(device->clear(0, nullptr, gpu::clear::target | gpu::clear::zbuffer, 0xFF000000u, 1, 0), gpu::ok);
    state.pass = 5;
    opaque->render(state);
    EXPECT_EQ(pixel(width / 2, height / 2), 0xFF000000u) << "another pass draws nothing";
    state.pass = Terrain::line_render_pass;
    opaque->render(state);
    EXPECT_EQ(pixel(width / 2, height / 2), 0xFFFF0000u);
    EXPECT_EQ(pixel(2, height / 2), 0xFF000000u) << "only the cell";
    half->render(state);
    const std::uint32_t blended = pixel(width / 2, height / 2);
    EXPECT_NEAR(static_cast<int>((blended >> 16) & 0xFF), 0x80, 2) << std::hex << blended;
    EXPECT_NEAR(static_cast<int>(blended & 0xFF), 0x80, 2) << std::hex << blended;
    EXPECT_EQ(render_state(gpu::rs::zwriteenable), 1u);
    EXPECT_EQ(render_state(gpu::rs::alphablendenable), 0u);
}

// A 64 x 32 sheet: its left half opaque red, its right half opaque green.
class sheet_textures_t final : public orvik::graphic::texture_service_t {
public:
    explicit sheet_textures_t(platform::gpu::device_t& device) : device_(device) {}
    orvik::graphic::result_t load_texture(orvik::graphic::D3DTexture*& out, std::u16string_view name,
                                          std::uint32_t) override {
        namespace gpu = platform::gpu;
        names.emplace_back(name);
        std::shared_ptr<gpu::texture_t> texture;
        if (device_.create_texture(64, 32, 1, 0, gpu::fmt::a8r8g8b8, gpu::pool::managed, texture) != gpu::ok)
            return orvik::graphic::result_fail;
        gpu::locked_rect_t l;
        if (texture->lock_rect(0, l, nullptr, 0) != gpu::ok) return orvik::graphic::result_fail;
        for (std::uint32_t y = 0; y < 32; ++y)
            for (std::uint32_t x = 0; x < 64; ++x) {
                const std::uint32_t c = x < 32 ? 0xFFFF0000u : 0xFF00FF00u;
                std::memcpy(static_cast<std::uint8_t*>(l.bits) + y * l.pitch + x * 4, &c, 4);
            }
        (void)texture->unlock_rect(0);
        auto* t = new orvik::graphic::D3DTexture();
        t->texture = texture;
        t->name = std::u16string(name);
        t->image_width = 64, t->image_height = 32;
        t->surface_width = 64, t->surface_height = 32;
        out = t;
        return orvik::graphic::result_ok;
    }
    std::vector<std::u16string> names;

private:
    platform::gpu::device_t& device_;
};

// A marker shows its record's part of the picture on the cell, read once,
// and puts back the texture and vertex format it used.
TEST_F(CellOverlayDrawTest, AMarkerDrawsItsPartOfThePicture) {
    namespace gpu = platform::gpu;
    Terrain::terraininf_t t;
    t.width = 1;
    t.height = 1;
    t.cells = {Terrain::terrain_land};
    t.origin_x = -2.5f;
    t.origin_z = 2.5f;
    platform::math::matrix_t view;
    view.m[0][0] = 0.3f;
    view.m[2][1] = 0.3f;
    view.m[3][2] = 0.5f;
    view.m[3][3] = 1.0f;
    orvik::graphic::set_view(view);
    orvik::graphic::set_projection(platform::math::matrix_t::identity());
    olib_test::log_capture_t capture;
    auto textures = std::make_shared<sheet_textures_t>(*device);
    orvik::graphic::TextureService.install(textures);
    const float right_half[4] = {32, 0, 64, 32};
    auto markers = orvik::pre_shared::make_shared<Terrain::cell_markers_t>(u"bmp\\sheet.png", right_half);
    markers->add_cell(t, {0, 0});
    ASSERT_EQ(device->set_fvf(gpu::fvf::xyz), gpu::ok);

    orvik::render::render_state_t state;
    state.pass = Terrain::line_render_pass;
    for (int draw = 0; draw < 2; ++draw) {
        ASSERT_EQ(device->clear(0, nullptr, gpu::clear::target | gpu::clear::zbuffer, 0xFF000000u, 1, 0), gpu::ok);
        markers->render(state);
        EXPECT_EQ(pixel(width / 2, height / 2), 0xFF00FF00u) << "the record's half, draw " << draw;
        EXPECT_EQ(pixel(width / 2 - 16, height / 2), 0xFF00FF00u);
        EXPECT_EQ(pixel(2, height / 2), 0xFF000000u) << "only the cell";
    }
    EXPECT_EQ(textures->names.size(), 1u) << "read once";
    EXPECT_FLOAT_EQ(markers->uv_rect()[0], 0.5f);
    std::uint32_t fvf = 0;
    device->get_fvf(fvf);
    EXPECT_EQ(fvf, gpu::fvf::xyz);
    std::shared_ptr<gpu::texture_t> bound;
    device->get_texture(0, bound);
    EXPECT_EQ(bound, nullptr);
    orvik::graphic::TextureService.uninstall();
}

// The program's own start-up installs the displays with the battle system;
// the sample game has a picture for every marker of the command screens.
class FieldDisplaysStartupTest : public DemoProgramTest {
protected:
    // The image records are read from this program's data, and read again
    // by whoever comes next.
    void SetUp() override {
        DemoProgramTest::SetUp();
        orvik::image_table().set_needs_load();
    }
    void TearDown() override {
        orvik::image_table().set_needs_load();
        DemoProgramTest::TearDown();
    }
};

struct displays_probe_t final : null_input_service_t {
    bool looked = false, installed = false, battle = false, overlay = false;
    std::vector<std::int32_t> drawn, pictures;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked) return;
        looked = true;
        installed = dynamic_cast<orvik::UI::field_displays_t*>(&Battle::PreviewDisplays.get()) != nullptr;
        battle = Battle::start_battle(1, 1, false, 0, false, false, 0);
        const cells_t cells = {{0, 0}};
        for (std::int32_t image = 451; image <= 458; ++image) {
            if (Battle::PreviewDisplays->cell_markers(cells, image)) drawn.push_back(image);
            const orvik::imageinf_t* record = orvik::Info::find_imageinf(image);
            std::u16string path;
            if (record &&
                DataFileService->data_file_name(Terrain::image_file_table, orvik::image_file_name(*record), path) &&
                DataFileService->file_exists(path))
                pictures.push_back(image);
        }
        overlay = Battle::PreviewDisplays->terrain_overlay(0.333333f) != nullptr;
        (void)Battle::abort_battle();
    }
};

TEST_F(FieldDisplaysStartupTest, TheStartUpInstallsTheDisplaysOverTheSampleMarkers) {
    const auto probe = RunProgramWithProbe<displays_probe_t>();
    ASSERT_TRUE(probe->looked);
    EXPECT_TRUE(probe->installed);
    ASSERT_TRUE(probe->battle);
    const std::vector<std::int32_t> all = {451, 452, 453, 454, 455, 456, 457, 458};
    EXPECT_EQ(probe->drawn, all);
    EXPECT_EQ(probe->pictures, all);
    EXPECT_TRUE(probe->overlay);
    const std::string log = log_utf8();
    const std::size_t at = log.find("Services not installed: ");
    ASSERT_NE(at, std::string::npos);
    const std::string missing = log.substr(at, log.find('\n', at) - at);
    EXPECT_EQ(missing.find("list preview displays"), std::string::npos) << missing;
}

}  // namespace
