// The grid line viewer over a running battle on a 6 x 6 plain: which
// holders show lines under each "BtlGridLine", the newest range's outlines,
// the lines going with the last holder, the battle's own holder and the
// command states' join; and the terrain's polylines: outlines, step marks,
// areas, the ripple's clock and the kind overlay.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/neighbour_services.h"
#include "common/service_fakes.h"
#include "olib/file_services.h"
#include "app/settings.h"
#include "battle/battle_start.h"
#include "battle/battle_teardown.h"
#include "battle/command/command_hooks.h"
#include "battle/hud/grid_lines.h"
#include "battle/plain_battle.h"
#include "battle/system/system.h"
#include "data/terrain_surface.h"
#include "olib/battle_entry.h"
#include "olib/device_fixture.h"
#include "olib/layer_3d.h"
#include "olib/pre_shared.h"
#include "olib/log_capture.h"
#include "olib/scene_fixture.h"
#include "olib/shell_services.h"
#include "olib/step_state.h"
#include "olib/transform.h"
#include "ui/widget/terrain_polylines.h"

namespace {

namespace Battle = orvik::Battle;
namespace GRID_LINE = orvik::UI::GRID_LINE;
namespace Terrain = orvik::Info::Terrain;
using cell_t = Terrain::grid_cell_t;

// The plain's cells: every outline has four sides.
constexpr std::size_t field_cells = 6 * 6;

class GridLinesTest : public olib_test::scene_test_t {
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
        shell::BattleOptionsService.uninstall();
        ProcessSettings() = Settings{};
        files.reset();
        scene_test_t::TearDown();
    }
    // A battle whose stage sets nothing up, so that it holds no lines of
    // its own (script mode 1000), or a normal one.
    static void start(std::int32_t script_mode = 1000) {
        ASSERT_TRUE(Battle::start_battle(1, 1, false, 0, false, false, script_mode));
        ASSERT_NE(Battle::current_system(), nullptr);
    }
    static std::shared_ptr<Terrain::polyline_set_t> drawing() {
        const auto viewer = GRID_LINE::live_grid_line_viewer();
        return viewer ? viewer->drawing() : nullptr;
    }
    // The sides of the outlines shown: each closed list of four corners
    // has four.
    static std::size_t segments() {
        const auto lines = drawing();
        if (!lines || lines->lines.empty()) return 0;
        const auto& grid = *lines->lines.front();
        EXPECT_EQ(grid.color, Terrain::grid_line_color);
        EXPECT_EQ(grid.closing_mode, Terrain::polyline3_t::closed);
        std::size_t n = 0;
        for (const auto& list : grid.polylines) n += list.size();
        return n;
    }

    std::unique_ptr<battle_data_test::record_fixture_t> files;
    olib_test::log_capture_t capture;
};

// Which holders show lines under each option: whole-field lines for the
// option's kind, the newest range's outlines for kind 0 (and for kind 1
// when no kind-1 holder lives), nothing for an option out of range.
TEST_F(GridLinesTest, TheOptionChoosesTheKindThatShows) {
    start();
    const std::vector<cell_t> range = {{2, 1}, {1, 1}, {2, 1}};  // two cells once sorted
    struct row_t {
        std::uint32_t option;
        std::vector<std::int32_t> kinds;
        bool with_range;
        std::size_t expected;
    };
    const row_t rows[] = {
        {2, {1}, false, 0},                   // only a kind-1 holder: nothing
        {2, {1, 2}, false, field_cells * 4},  // the kind-2 holder shows the field
        {1, {}, true, 2 * 4},                 // no kind 1: the newest range instead
        {1, {1}, true, field_cells * 4},      // kind 1 wins over the range
        {0, {2, 4}, true, 2 * 4},
        {0, {2, 4}, false, 0},
        {4, {4}, false, field_cells * 4},
        {3, {4}, true, 0},
        {9, {0, 1, 2, 3, 4}, true, 0},        // out of range: nothing at all
        {0xFFFFFFFFu, {0, 1, 2, 3, 4}, true, 0},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(testing::Message() << "option " << r.option);
        ProcessSettings().BtlGridLine = r.option;
        std::vector<std::shared_ptr<void>> held;
        for (const std::int32_t kind : r.kinds) held.push_back(GRID_LINE::add_grid_line_holder(kind));
        if (r.with_range) held.push_back(GRID_LINE::add_points_holder(range));
        EXPECT_EQ(segments(), r.expected);
        held.clear();
        EXPECT_EQ(GRID_LINE::live_grid_line_viewer(), nullptr) << "the viewer goes with its last holder";
    }
}

TEST_F(GridLinesTest, TheNewestRangeIsOutlinedAndAnEmptyOneShowsNothing) {
    start();
    ProcessSettings().BtlGridLine = 0;
    const std::vector<cell_t> a = {{3, 0}, {0, 0}}, b = {{0, 0}, {1, 5}};
    const auto first = GRID_LINE::add_points_holder(a, b);
    EXPECT_EQ(first->points, (std::vector<cell_t>{{0, 0}, {3, 0}, {1, 5}})) << "by row, then column, once each";
    EXPECT_EQ(segments(), 3u * 4u);
    {
        const std::vector<cell_t> one = {{5, 5}};
        const auto second = GRID_LINE::add_points_holder(one);
        EXPECT_EQ(segments(), 4u) << "the newest range";
    }
    EXPECT_EQ(segments(), 3u * 4u) << "back to the older one";
    const auto empty = GRID_LINE::add_points_holder({});
    EXPECT_EQ(drawing(), nullptr) << "the newest range has no cells";
    // A plain kind-0 holder as the newest draws nothing either.
    const auto plain = GRID_LINE::add_grid_line_holder(GRID_LINE::kind_points);
    EXPECT_EQ(drawing(), nullptr);
}

TEST_F(GridLinesTest, DroppingTheLastHolderOfTheShownKindClearsTheLines) {
    start();
    ProcessSettings().BtlGridLine = 2;
    auto a = GRID_LINE::add_grid_line_holder(2);
    auto b = GRID_LINE::add_grid_line_holder(2);
    const auto other = GRID_LINE::add_grid_line_holder(1);
    std::weak_ptr<Terrain::polyline3_t> lines = drawing()->lines.front();
    ASSERT_FALSE(lines.expired());
    a.reset();
    EXPECT_EQ(segments(), field_cells * 4) << "one kind-2 holder still lives";
    b.reset();
    EXPECT_EQ(drawing(), nullptr);
    EXPECT_TRUE(lines.expired()) << "the lines' node is gone at once";
    EXPECT_FALSE(GRID_LINE::live_grid_line_viewer()->holders().contains(2));
}

// The cursor's overlay holds every kind: whatever the option in range, it
// shows the whole field; the option is read when holders change.
TEST_F(GridLinesTest, TheAllKindsHolderShowsTheFieldUnderEveryOption) {
    start();
    for (std::uint32_t option = 0; option < 5; ++option) {
        ProcessSettings().BtlGridLine = option;
        const auto overlay = GRID_LINE::add_all_kinds_holder();
        EXPECT_EQ(GRID_LINE::live_grid_line_viewer()->holders().size(), 5u);
        EXPECT_EQ(segments(), option == 0 ? 0u : field_cells * 4) << "option " << option;
    }
}

TEST_F(GridLinesTest, TheVerticalLineOptionAddsTheStepMarksOnlyWhereTheGroundSteps) {
    start();
    ProcessSettings().BtlGridLine = 2;
    for (const std::uint32_t vertical : {0u, 1u}) {
        ProcessSettings().BtlVerticalLine = vertical;
        const auto holder = GRID_LINE::add_grid_line_holder(2);
        ASSERT_NE(drawing(), nullptr);
        EXPECT_EQ(segments(), field_cells * 4);
        ASSERT_EQ(drawing()->lines.size(), vertical + 1u) << "the step marks' polyline with the option";
        if (vertical) EXPECT_TRUE(drawing()->lines[1]->polylines.empty()) << "a flat plain has no steps";
    }
}

TEST_F(GridLinesTest, WithoutABattleNothingIsDrawnAndBadKindsAreRefused) {
    ProcessSettings().BtlGridLine = 2;
    const auto holder = GRID_LINE::add_grid_line_holder(2);
    EXPECT_EQ(drawing(), nullptr) << "no battle runs";
    EXPECT_THROW(GRID_LINE::add_grid_line_holder(5), std::out_of_range);
    EXPECT_THROW(GRID_LINE::add_grid_line_holder(-1), std::out_of_range);
    EXPECT_EQ(GRID_LINE::live_grid_line_viewer()->holders().size(), 1u);
}

// The battle holds kind 4 for its whole life unless its script mode is a
// thousand or more; the command states' holders come through the hooks.
TEST_F(GridLinesTest, TheBattleAndTheCommandStatesReachTheViewer) {
    ProcessSettings().BtlGridLine = 4;
    start(0);
    EXPECT_EQ(segments(), field_cells * 4) << "the battle's own holder";
    ASSERT_TRUE(Battle::abort_battle());
    EXPECT_EQ(GRID_LINE::live_grid_line_viewer(), nullptr) << "it went with the battle";

    start(1000);
    EXPECT_EQ(GRID_LINE::live_grid_line_viewer(), nullptr);
    ProcessSettings().BtlGridLine = 2;
    std::shared_ptr<const void> menu = Battle::CommandHooks->grid_line_holder(2);
    EXPECT_EQ(segments(), field_cells * 4);
    menu.reset();
    EXPECT_EQ(drawing(), nullptr);
}

// The outlines: cell corners on the ground, lifted; a filled list puts the
// lifted centre first. The polylines join the current containers.
TEST_F(GridLinesTest, CellOutlinesRunRoundEachCellsCorners) {
    start();
    const Terrain::terraininf_t& terrain = Battle::current_system()->terrain();
    const std::vector<cell_t> cells = {{1, 2}};
    const auto corners = Terrain::cell_outline(terrain, cells[0]);
    // Corner (-0.5, -0.5) of cell (1, 2) is grid point (1, 2): X grows with
    // x and Z falls with z, five units a cell.
    EXPECT_FLOAT_EQ(corners[0].x, terrain.origin_x + 5.0f);
    EXPECT_FLOAT_EQ(corners[0].z, terrain.origin_z - 10.0f);
    EXPECT_FLOAT_EQ(corners[1].x - corners[0].x, 5.0f);
    EXPECT_FLOAT_EQ(corners[2].z - corners[1].z, -5.0f);
    EXPECT_FLOAT_EQ(corners[0].y - terrain.point_at({1.0f, 2.0f}, 0).y, Terrain::terrain_line_lift);

    const auto line = Terrain::make_grid_line_polyline();
    EXPECT_TRUE(line->orvik::render::node_t::attached()) << "in the battle's render container";
    Terrain::add_cell_outlines(*line, terrain, false, cells);
    Terrain::add_cell_outlines(*line, terrain, true, cells);
    ASSERT_EQ(line->polylines.size(), 2u);
    ASSERT_EQ(line->polylines[0].size(), 4u);
    ASSERT_EQ(line->polylines[1].size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(line->polylines[0][i].x, corners[i].x);
        EXPECT_EQ(line->polylines[1][i + 1].z, corners[i].z);
    }
    const auto centre = line->polylines[1][0];
    EXPECT_FLOAT_EQ(centre.x, terrain.origin_x + 7.5f);
    EXPECT_FLOAT_EQ(centre.y - terrain.point_at({1.5f, 2.5f}, 0).y, Terrain::terrain_line_lift);
}

// The presets' settings over the common polyline: colour, width, a whole
// alpha, render order 0.5, draw priority 2 at depth 1 and value 0.125.
TEST_F(GridLinesTest, ThePresetsSetTheirColoursModesAndOrders) {
    start();
    struct row_t {
        const char* what;
        std::shared_ptr<Terrain::polyline3_t> line;
        std::uint32_t color, fill;
        float width;
        std::int32_t mode;
        float order, value;
    };
    const row_t rows[] = {
        {"polyline", Terrain::make_terrain_polyline(0x12345678u, 3.0f), 0x12345678u, 0, 3.0f, 0, 0.5f, 0.125f},
        {"grid lines", Terrain::make_grid_line_polyline(), 0xA0C0C0C0u, 0, 1.0f, 1, 0.5f, 0.125f},
        {"step marks", Terrain::make_step_mark_polyline(), 0x20FFFFFFu, 0, 1.0f, 0, 0.5f, 0.125f},
        {"area", Terrain::make_area_polyline(0x8000FF00u, 2.0f), 0, 0x8000FF00u, 2.0f, 2, 1.0f, 0.0f},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NE(r.line, nullptr);
        EXPECT_EQ(r.line->color, r.color);
        EXPECT_EQ(r.line->fill_color, r.fill);
        EXPECT_EQ(r.line->width, r.width);
        EXPECT_EQ(r.line->alpha, 1.0);
        EXPECT_EQ(r.line->closing_mode, r.mode);
        EXPECT_EQ(r.line->sort_value(), r.order);
        EXPECT_EQ(r.line->value, r.value);
        EXPECT_EQ(r.line->priority(), 2);
        EXPECT_EQ(r.line->depth(), 1.0f);
        EXPECT_TRUE(r.line->orvik::draw::node_t::attached());
    }
    const Terrain::terraininf_t& terrain = Battle::current_system()->terrain();
    EXPECT_EQ(Terrain::make_area(terrain, {}, 0xFF00FF00u, 1.0f), nullptr);
    const std::vector<cell_t> cells = {{0, 0}, {1, 0}};
    const auto area = Terrain::make_area(terrain, cells, 0xFF00FF00u, 1.0f);
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->polylines.size(), 2u);
    EXPECT_EQ(area->polylines[1].size(), 5u) << "filled: the centre first";
}

// The kind overlay: one area per kind that has cells, in the kind's
// colour, its cells in index order; a land-only field is one green area.
TEST_F(GridLinesTest, TheKindOverlayTintsEachKindInItsColour) {
    start();
    const Terrain::terraininf_t& plain = Battle::current_system()->terrain();
    const auto land = Terrain::make_kind_overlay(plain, 1.0f);
    ASSERT_NE(land, nullptr);
    ASSERT_EQ(land->lines.size(), 1u);
    EXPECT_EQ(land->lines[0]->fill_color, 0xFF00FF00u);
    EXPECT_EQ(land->lines[0]->polylines.size(), field_cells);

    Terrain::terraininf_t mixed = plain;
    mixed.cells.assign(field_cells, Terrain::terrain_land);
    mixed.cells[7] = Terrain::terrain_fly;
    mixed.cells[3] = Terrain::terrain_water;
    mixed.cells[1] = Terrain::terrain_water;
    mixed.cells[0] = Terrain::terrain_none;
    const auto kinds = Terrain::make_kind_overlay(mixed, 1.0f);
    ASSERT_NE(kinds, nullptr);
    const std::vector<std::uint32_t> colors = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    ASSERT_EQ(kinds->lines.size(), colors.size());
    for (std::size_t i = 0; i < colors.size(); ++i) EXPECT_EQ(kinds->lines[i]->fill_color, colors[i]);
    ASSERT_EQ(kinds->lines[2]->polylines.size(), 2u);
    EXPECT_LT(kinds->lines[2]->polylines[0][0].x, kinds->lines[2]->polylines[1][0].x) << "cell 1, then cell 3";

    Terrain::terraininf_t bare;
    EXPECT_EQ(Terrain::make_kind_overlay(bare, 1.0f), nullptr);
}

// The ripple: the cells but the centre filled twice, the second time in
// the rings' colour before the first, with the clock on the centre cell.
TEST_F(GridLinesTest, TheRippleAreaLeavesItsCentreAndKeepsItsClock) {
    start();
    std::vector<std::int32_t> tables;
    std::vector<std::u16string> names;
    auto& files = test_services::install_fake<test_services::fake_data_files_t>(DataFileService);
    files.name = [&](std::int32_t table, std::u16string_view name, std::u16string& path) {
        tables.push_back(table);
        names.emplace_back(name);
        path = u"bmp\\" + std::u16string(name) + u".png";
        return true;
    };
    const Terrain::terraininf_t& terrain = Battle::current_system()->terrain();
    EXPECT_EQ(Terrain::make_ripple_area(terrain, {}, 0xFF00FF00u, {0, 0}, 1.0f), nullptr);
    const std::vector<cell_t> cells = {{0, 0}, {1, 0}, {2, 0}};
    const auto ripple = Terrain::make_ripple_area(terrain, cells, 0x5500FF00u, {1, 0}, 1.0f);
    ASSERT_NE(ripple, nullptr);
    ASSERT_EQ(ripple->lines.size(), 2u);
    EXPECT_EQ(ripple->lines[0]->fill_color, 0x5500FF00u);
    EXPECT_EQ(ripple->lines[1]->fill_color, Terrain::ripple_ring_color);
    EXPECT_EQ(ripple->lines[1]->sort_value(), 0.9f);
    for (const auto& line : ripple->lines) {
        ASSERT_EQ(line->polylines.size(), 2u) << "the centre cell is left out";
        EXPECT_FLOAT_EQ(line->polylines[1][0].x, terrain.origin_x + 12.5f);
    }
    ASSERT_NE(ripple->ripple, nullptr);
    EXPECT_EQ(ripple->ripple->centre(), (Terrain::grid_point_t{1.5f, 0.5f}));
    EXPECT_TRUE(ripple->ripple->attached()) << "on the battle's advancer container";
    EXPECT_EQ(tables, std::vector<std::int32_t>{17});
    EXPECT_EQ(names, std::vector<std::u16string>{u"effect\\circle_18"});
    ASSERT_NE(ripple->ring_picture, nullptr);
    EXPECT_EQ(ripple->ring_picture->name.view(), u"bmp\\effect\\circle_18.png");

    // Only the rings are textured; their coordinates come from the clock
    // while it lives, and stay as they are once it is gone.
    EXPECT_EQ(ripple->lines[0]->textured_fill, nullptr);
    const auto fill = ripple->lines[1]->textured_fill;
    ASSERT_TRUE(fill && fill->callback);
    orvik::widget::textured_vertex_t v;
    v.u = v.v = 7.0f;
    fill->callback(&v, 1);
    EXPECT_NE(v.u, 7.0f) << "set by the clock";
    v.u = 7.0f;
    ripple->ripple.reset();
    fill->callback(&v, 1);
    EXPECT_EQ(v.u, 7.0f) << "the clock is gone";
    DataFileService.uninstall();
}

// The shared phase moves once a frame, however many ripples advance, a
// whole turn every 2.5 seconds; the rings' texture coordinates follow the
// distance from the centre.
TEST(TerrainRipple, ThePhaseMovesOnceAFrameAndTheRingsSpreadFromTheCentre) {
    olib_test::log_capture_t capture;  // no advancer container
    auto a = orvik::pre_shared::make_shared<Terrain::undulate_t>(cell_t{0, 0});
    auto b = orvik::pre_shared::make_shared<Terrain::undulate_t>(cell_t{2, 0});
    Terrain::undulate_t::phase() = 0.9;
    orvik::inputter::state_t step;
    step.elapsed = 0.5;
    ++FrameTick.update_counter;
    a->advance(step);
    b->advance(step);
    EXPECT_NEAR(Terrain::undulate_t::phase(), 0.1, 1e-9) << "0.9 + 0.5 / 2.5, modulo 1, once";
    ++FrameTick.update_counter;
    b->advance(step);
    EXPECT_NEAR(Terrain::undulate_t::phase(), 0.3, 1e-9);

    // A camera that maps world (x, z) to the screen one to one: a screen
    // point is its world point.
    orvik::graphic::screen_context_t& screen = orvik::graphic::view_context().screen;
    const orvik::graphic::screen_context_t saved = screen;
    screen.viewport = {0, 0, 2, 2, 0, 1};
    screen.combined = platform::math::matrix_t::identity();
    const Terrain::terraininf_t& t = Terrain::current_terrain();
    // Screen x = (X + 1), y = (1 - Y): pick the world points back out.
    const auto at = [&](float gx) {
        orvik::widget::textured_vertex_t v;
        v.x = t.origin_x + gx * Terrain::cell_size + 1.0f;
        v.y = 1.0f;
        v.z = t.origin_z - 0.5f * Terrain::cell_size;
        return v;
    };
    orvik::widget::textured_vertex_t points[2] = {at(0.5f), at(0.5f + 16.0f)};
    a->texture_coordinates(points, 2);
    EXPECT_NEAR(points[0].u, 0.5f - 0.3f, 1e-4f) << "at the centre";
    EXPECT_NEAR(points[1].u, 8.0f + 0.5f - 0.3f, 1e-3f) << "16 cells out: 16^0.75";
    EXPECT_EQ(points[1].v, points[1].u);
    screen = saved;
    Terrain::undulate_t::phase() = 0.0;
}

// A walk mesh of two flat steps: y = 0 west of x = 5, y = 1.25 east of it.
struct step_mesh_t final : Terrain::walk_mesh_i {
    struct face_t {
        Terrain::vector3_t a, b, c;
    };
    std::vector<face_t> faces;

    step_mesh_t() {
        flat(-1, -6, 5, 1, 0.0f);
        flat(5, -6, 11, 1, 1.25f);
    }
    void flat(float x0, float z0, float x1, float z1, float y) {
        faces.push_back({{x0, y, z0}, {x0, y, z1}, {x1, y, z0}});
        faces.push_back({{x1, y, z0}, {x0, y, z1}, {x1, y, z1}});
    }
    extent_t extent() const override { return {0, -5, 10, 0, 10}; }
    std::int32_t ray_hit(const Terrain::vector3_t& origin, const Terrain::vector3_t& direction) const override {
        float best = std::numeric_limits<float>::max();
        std::int32_t found = -1;
        for (std::size_t i = 0; i < faces.size(); ++i) {
            float t = 0, u = 0, v = 0;
            if (platform::math::intersect_triangle(faces[i].a, faces[i].b, faces[i].c, origin, direction, t, u, v) &&
                t < best) {
                best = t;
                found = static_cast<std::int32_t>(i);
            }
        }
        return found;
    }
    void intersect_all(std::vector<hit_t>&, const Terrain::vector3_t&, const Terrain::vector3_t&) const override {}
    Terrain::plane_t face_plane(std::int32_t face) const override {
        const face_t& f = faces.at(static_cast<std::size_t>(face));
        return platform::math::plane_from_points(f.a, f.b, f.c);
    }
    Terrain::vector3_t face_normal(std::int32_t) const override { return {0, 1, 0}; }
};

struct step_source_t final : Terrain::walk_mesh_source_i {
    std::shared_ptr<Terrain::walk_mesh_i> make(const char16_t*) override { return std::make_shared<step_mesh_t>(); }
};

// The step scan: the eastern cell stands one height step above the western
// one, so their shared edge gets a mark at each end, drawn from the lower
// side while the scan visits the western cell; only with the steps asked.
TEST(TerrainStepMarks, AStepGetsTwoMarksFromItsLowerSide) {
    Terrain::WalkMeshSource.install(std::make_shared<step_source_t>());
    Terrain::terraininf_t t;
    t.name = orvik::shared_wstring_t(std::u16string_view(u"steps"));
    t.width = 2;
    t.height = 1;
    t.cells.assign(2, Terrain::terrain_land);
    const auto mesh = t.prepare();
    ASSERT_NE(mesh, nullptr);
    olib_test::log_capture_t capture;  // no render container: said in the log

    const auto with = Terrain::make_grid_lines(t, true);
    ASSERT_EQ(with->lines.size(), 2u);
    EXPECT_EQ(with->lines[0]->polylines.size(), 2u) << "both cells outlined";
    const auto& marks = with->lines[1]->polylines;
    ASSERT_EQ(marks.size(), 2u);
    for (const auto& mark : marks) {
        ASSERT_EQ(mark.size(), 2u);
        const auto& low = mark[0];
        const auto& high = mark[1];
        EXPECT_FLOAT_EQ(low.x, t.origin_x + 5.0f) << "on the shared edge";
        EXPECT_FLOAT_EQ(high.x, low.x);
        EXPECT_NEAR(low.y, Terrain::terrain_line_lift, 1e-4f);
        EXPECT_NEAR(high.y, 1.25f + Terrain::terrain_line_lift, 1e-4f);
    }
    EXPECT_NE(marks[0][0].z, marks[1][0].z) << "one at each end of the edge";
    EXPECT_EQ(Terrain::make_grid_lines(t, false)->lines.size(), 1u);
    Terrain::WalkMeshSource.uninstall();
    Terrain::make_current(Terrain::default_terrain());
}

}  // namespace
