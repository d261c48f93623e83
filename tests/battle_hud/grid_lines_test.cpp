// The grid line viewer over a running battle on a 6 x 6 plain: which
// holders show lines under each "BtlGridLine", the newest range's outlines,
// the lines going with the last holder, the battle's own holder and the
// command states' join; and the terrain's line drawing itself.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/neighbour_services.h"
#include "app/settings.h"
#include "battle/battle_start.h"
#include "battle/battle_teardown.h"
#include "battle/command/command_hooks.h"
#include "battle/hud/grid_lines.h"
#include "battle/plain_battle.h"
#include "battle/system/system.h"
#include "data/terrain_lines.h"
#include "data/terrain_surface.h"
#include "olib/battle_entry.h"
#include "olib/device_fixture.h"
#include "olib/layer_3d.h"
#include "olib/pre_shared.h"
#include "olib/log_capture.h"
#include "olib/scene_fixture.h"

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
    static std::shared_ptr<Terrain::terrain_lines_t> drawing() {
        const auto viewer = GRID_LINE::live_grid_line_viewer();
        return viewer ? viewer->drawing() : nullptr;
    }
    static std::size_t segments() {
        const auto lines = drawing();
        return lines ? lines->segment_count(Terrain::grid_line_color) : 0;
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
    std::weak_ptr<Terrain::terrain_lines_t> lines = drawing();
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
        EXPECT_EQ(drawing()->segment_count(Terrain::step_mark_color), 0u) << "a flat plain has no steps";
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

// The terrain's lines: cell corners on the ground, lifted, joined as
// outlines; a render node of the current container.
TEST_F(GridLinesTest, CellLinesOutlineEachCellAtItsCorners) {
    start();
    const Terrain::terraininf_t& terrain = Battle::current_system()->terrain();
    const std::vector<cell_t> cells = {{1, 2}};
    const auto lines = Terrain::make_cell_lines(terrain, cells);
    ASSERT_NE(lines, nullptr);
    EXPECT_TRUE(lines->attached()) << "in the battle's render container";
    ASSERT_EQ(lines->segment_count(), 4u);
    const auto corners = Terrain::cell_outline(terrain, cells[0]);
    const auto& v = lines->vertices();
    for (std::size_t side = 0; side < 4; ++side) {
        EXPECT_EQ(v[side * 2].x, corners[side].x);
        EXPECT_EQ(v[side * 2].z, corners[side].z);
        EXPECT_EQ(v[side * 2 + 1].x, corners[(side + 1) % 4].x) << "each side runs to the next corner";
        EXPECT_EQ(v[side * 2].color, Terrain::grid_line_color);
    }
    // Corner (-0.5, -0.5) of cell (1, 2) is grid point (1, 2): X grows with
    // x and Z falls with z, five units a cell.
    EXPECT_FLOAT_EQ(corners[0].x, terrain.origin_x + 5.0f);
    EXPECT_FLOAT_EQ(corners[0].z, terrain.origin_z - 10.0f);
    EXPECT_FLOAT_EQ(corners[2].x - corners[0].x, 5.0f);
    EXPECT_FLOAT_EQ(corners[0].y - terrain.point_at({1.0f, 2.0f}, 0).y, Terrain::line_lift);
    EXPECT_EQ(Terrain::make_cell_lines(terrain, {}), nullptr);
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
    EXPECT_EQ(with->segment_count(Terrain::grid_line_color), 8u);
    ASSERT_EQ(with->segment_count(Terrain::step_mark_color), 2u);
    for (std::size_t i = 0; i < with->vertices().size(); i += 2) {
        const auto& low = with->vertices()[i];
        const auto& high = with->vertices()[i + 1];
        if (low.color != Terrain::step_mark_color) continue;
        EXPECT_FLOAT_EQ(low.x, t.origin_x + 5.0f) << "on the shared edge";
        EXPECT_FLOAT_EQ(high.x, low.x);
        EXPECT_NEAR(low.y, Terrain::line_lift, 1e-4f);
        EXPECT_NEAR(high.y, 1.25f + Terrain::line_lift, 1e-4f);
    }
    EXPECT_EQ(Terrain::make_grid_lines(t, false)->segment_count(Terrain::step_mark_color), 0u);
    Terrain::WalkMeshSource.uninstall();
    Terrain::make_current(Terrain::default_terrain());
}

// The lines are really drawn, in their pass only, as thin lines in their
// colour, and every device state they change comes back.
class TerrainLinesDrawTest : public olib_test::device_test_t {};

TEST_F(TerrainLinesDrawTest, TheLinesDrawInTheirPassAndPutTheStatesBack) {
    namespace gpu = platform::gpu;
    // World, view and projection identity: a world point is its clip point.
    orvik::graphic::set_view(platform::math::matrix_t::identity());
    orvik::graphic::set_projection(platform::math::matrix_t::identity());
    auto lines = orvik::pre_shared::make_shared<Terrain::terrain_lines_t>();
    // Across the middle of pixel row 20 (of 72), from edge to edge.
    const float y = 1.0f - 2.0f * 20.5f / static_cast<float>(height);
    lines->add_segment({-1.0f, y, 0.5f}, {1.0f, y, 0.5f}, 0xFFFF0000u);
    ASSERT_EQ(device->set_render_state(gpu::rs::zwriteenable, 1), gpu::ok);
    ASSERT_EQ(device->set_render_state(gpu::rs::lighting, 1), gpu::ok);

    orvik::render::render_state_t state;
    for (const std::int32_t pass : {0, 5, 7}) {
        ASSERT_EQ(device->clear(0, nullptr, gpu::clear::target | gpu::clear::zbuffer, 0xFF000000u, 1, 0), gpu::ok);
        state.pass = pass;
        lines->render(state);
        EXPECT_EQ(pixel(width / 2, 20), 0xFF000000u) << "pass " << pass;
    }
    state.pass = Terrain::line_render_pass;
    lines->render(state);
    EXPECT_EQ(pixel(width / 2, 20), 0xFFFF0000u);
    EXPECT_EQ(pixel(3, 20), 0xFFFF0000u);
    EXPECT_EQ(pixel(width / 2, 30), 0xFF000000u) << "a thin line";
    EXPECT_EQ(render_state(gpu::rs::zwriteenable), 1u);
    EXPECT_EQ(render_state(gpu::rs::lighting), 1u);
}

}  // namespace
