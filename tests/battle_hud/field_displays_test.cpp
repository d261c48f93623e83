// The HUD's drawings on the field for the command screens: the range
// outline's borders, the displays service over a running battle on a 6 x 6
// plain, and the program's start-up installing the displays over the
// sample game's markers.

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
#include "data/terrain_cursors.h"
#include "olib/battle_entry.h"
#include "olib/device_fixture.h"
#include "olib/file_services.h"
#include "olib/layer_3d.h"
#include "olib/log_capture.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "olib/draw_state.h"
#include "ui/widget/terrain_polylines.h"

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
std::vector<segment_t> segments_of(const Terrain::polyline3_t& line, const Terrain::terraininf_t& terrain) {
    std::vector<segment_t> out;
    const auto gx = [&](float x) { return (x - terrain.origin_x) / Terrain::cell_size; };
    const auto gz = [&](float z) { return (terrain.origin_z - z) / Terrain::cell_size; };
    for (const auto& list : line.polylines) {
        EXPECT_EQ(list.size(), 2u);
        if (list.size() == 2) out.push_back({gx(list[0].x), gz(list[0].z), gx(list[1].x), gz(list[1].z)});
    }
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
    ASSERT_EQ(lines->lines.size(), 2u) << "the third area is empty";
    EXPECT_TRUE(lines->lines[0]->orvik::render::node_t::attached()) << "in the battle's render container";
    EXPECT_EQ(lines->lines[0]->color, orvik::UI::range_outline_colors[0]);
    EXPECT_EQ(lines->lines[0]->closing_mode, Terrain::polyline3_t::open);
    const auto first = segments_of(*lines->lines[0], terrain());
    ASSERT_EQ(first.size(), 6u);
    for (const segment_t& s : first) {
        const bool inner = s.x0 == 2.0f && s.x1 == 2.0f;
        EXPECT_FALSE(inner) << "the edge the two cells share is no border";
        EXPECT_TRUE(s.x0 >= 1.0f && s.x0 <= 3.0f && s.z0 >= 1.0f && s.z0 <= 2.0f);
    }
    EXPECT_EQ(lines->lines[1]->color, orvik::UI::range_outline_colors[1]);
    EXPECT_EQ(segments_of(*lines->lines[1], terrain()).size(), 4u);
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
    const std::uint32_t tint = orvik::draw::scale_alpha(0xFF00FF00u, 0.333333f);
    const auto overlay =
        std::static_pointer_cast<const Terrain::polyline3_t>(displays.cell_overlay(cells, 0xFF00FF00u, 0.333333f));
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->polylines.size(), 2u);
    EXPECT_EQ(overlay->fill_color, tint);
    EXPECT_EQ(overlay->closing_mode, Terrain::polyline3_t::filled);
    const auto around = std::static_pointer_cast<const Terrain::polyline_set_t>(
        displays.cell_overlay_around(cells, 0xFF00FF00u, 0.333333f, {1, 0}));
    ASSERT_NE(around, nullptr);
    ASSERT_EQ(around->lines.size(), 2u) << "the tint and the rings";
    EXPECT_EQ(around->lines[0]->fill_color, tint);
    ASSERT_EQ(around->lines[0]->polylines.size(), 1u) << "the own cell stays clear";
    EXPECT_FLOAT_EQ(around->lines[0]->polylines[0][0].x, overlay->polylines[0][0].x) << "cell (0, 0) kept";

    const auto field = std::static_pointer_cast<const Terrain::polyline_set_t>(displays.terrain_overlay(0.333333f));
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->lines.size(), 1u) << "the whole plain is land";
    EXPECT_EQ(field->lines[0]->polylines.size(), 36u);
    EXPECT_EQ(field->lines[0]->fill_color, orvik::draw::scale_alpha(0xFF00FF00u, 0.333333f)) << "land's green";

    ProcessSettings().BtlGridLine = 0;
    {
        const auto lines = displays.grid_lines(cells);
        ASSERT_NE(lines, nullptr);
        const auto viewer = GRID_LINE::live_grid_line_viewer();
        ASSERT_TRUE(viewer && viewer->drawing());
        EXPECT_EQ(viewer->drawing()->lines.front()->polylines.size(), 2u) << "the cells as the newest range";
    }
    EXPECT_EQ(GRID_LINE::live_grid_line_viewer(), nullptr) << "the lines went with the handle";
    EXPECT_EQ(displays.grid_lines({}), nullptr);

    EXPECT_NE(displays.range_outline(cells, {}, {}), nullptr);
    EXPECT_EQ(displays.valet_marker(0x35FFFFFF), nullptr) << "no such unit";
    // The plain's tables hold no marker images: said, nothing drawn.
    files->reload(orvik::image_table());
    EXPECT_EQ(displays.cell_markers(cells, 456), nullptr);
    EXPECT_EQ(displays.cursor_marker({0, 0}, 456), nullptr);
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
                DataFileService->data_file_name(Terrain::cursor_picture_table, orvik::image_file_name(*record), path) &&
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
