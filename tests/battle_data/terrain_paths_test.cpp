#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "battle_data/record_fixture.h"
#include "data/terrain.h"
#include "data/terrain_paths.h"
#include "files/bt_config.h"

namespace {

using orvik::Data::walk_profile;
using namespace orvik::Info::Terrain;

// A field of flat cells drawn row by row ('.' land, 'w' water, 'b' bridge),
// each cell's ground at its own height (average and all four edges).
struct path_field_t {
    explicit path_field_t(const std::vector<std::string>& rows) {
        terrain.width = static_cast<std::int32_t>(rows.front().size());
        terrain.height = static_cast<std::int32_t>(rows.size());
        for (const std::string& row : rows)
            for (char c : row)
                terrain.cells.push_back(c == 'w' ? terrain_water : c == 'b' ? terrain_bridge : terrain_land);
        terrain.geometry.resize(terrain.cells.size());
        for (cell_geometry_t& g : terrain.geometry) lift(g, 0.0f);
    }
    void lift(const grid_cell_t& cell, float height) {
        lift(terrain.geometry[static_cast<std::size_t>(terrain.index_of(cell))], height);
    }
    // A cell whose west and east edges differ from its centre.
    void shape(const grid_cell_t& cell, float average, float west, float east) {
        cell_geometry_t& g = terrain.geometry[static_cast<std::size_t>(terrain.index_of(cell))];
        lift(g, average);
        g.edge_heights[3] = west;
        g.edge_heights[1] = east;
    }
    static void lift(cell_geometry_t& g, float height) {
        g.average_height = height;
        for (float& e : g.edge_heights) e = height;
    }
    terraininf_t terrain;
};

// Extra heights of chosen cells (units standing there), NAN elsewhere.
struct extra_heights_t final : units_traits_i {
    std::vector<std::pair<grid_cell_t, float>> cells;
    float extra_height(const grid_cell_t& cell) const override {
        for (const auto& [c, h] : cells)
            if (c == cell) return h;
        return NAN;
    }
};

// Routes run from the destination back to the start.
std::vector<grid_cell_t> route(std::vector<grid_cell_t> start_to_end) {
    return {start_to_end.rbegin(), start_to_end.rend()};
}

std::int32_t low(const waypoint_t& w) { return w.flags & waypoint_point_flags; }
std::int32_t edge(const waypoint_t& w) { return w.flags >> 16; }

// The tuning values of the time factors, written as their defaults so that
// the answer does not depend on which test read them first.
class TerrainPathsTest : public ::testing::Test {
protected:
    TerrainPathsTest() {
        fixture.config(R"({"0": {"66": 3, "67": 1.0}})");
        orvik::btConfig::table().set_needs_load();
    }
    ~TerrainPathsTest() override { orvik::btConfig::table().set_needs_load(); }
    battle_data_test::record_fixture_t fixture;
};

TEST_F(TerrainPathsTest, EmptyAndOneCellPaths) {
    path_field_t field({"..."});
    EXPECT_TRUE(build_waypoints(field.terrain, {}, nullptr, true).empty());
    EXPECT_TRUE(walk_path(field.terrain, {}, {3, 3, 1, 1}, true).empty());
    EXPECT_TRUE(fly_path(field.terrain, {}, {3, 3, 1, 1}, nullptr, true).empty());

    const std::vector<waypoint_t> one = walk_path(field.terrain, {{1, 0}}, {3, 3, 1, 1}, false);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].flags, waypoint_start | waypoint_end);
    EXPECT_EQ(one[0].direction, -1);
    EXPECT_FLOAT_EQ(one[0].grid_x, 1.5f);
    EXPECT_FLOAT_EQ(one[0].world_x, 7.5f);
    EXPECT_FLOAT_EQ(one[0].world_z, -2.5f);
    EXPECT_FLOAT_EQ(one[0].time_factor, 1.0f);
}

TEST_F(TerrainPathsTest, BuildingAStraightPathGivesEdgePointsBetweenCentres) {
    path_field_t field({"..w"});
    const std::vector<waypoint_t> points = build_waypoints(field.terrain, route({{0, 0}, {1, 0}, {2, 0}}), nullptr, true);
    ASSERT_EQ(points.size(), 7u);
    const float xs[] = {0.5f, 1.0f, 1.0f, 1.5f, 2.0f, 2.0f, 2.5f};
    const float lengths[] = {0, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f};
    const std::int32_t edges[] = {0, 2, 1, 0, 2, 1, 0};
    const TERRAIN_ID media[] = {terrain_land, terrain_land, terrain_land, terrain_land,
                                terrain_land, terrain_water, terrain_water};
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(points[i].grid_x, xs[i]);
        EXPECT_FLOAT_EQ(points[i].length, lengths[i]);
        EXPECT_EQ(edge(points[i]), edges[i]);
        EXPECT_EQ(points[i].medium, media[i]);
        EXPECT_EQ(points[i].direction, 1);  // east
    }
    // The start turns from -1 to the first step's direction.
    EXPECT_EQ(points[0].flags, waypoint_start | waypoint_turn);
    EXPECT_EQ(points[4].kind, terrain_land);
    EXPECT_EQ(low(points[6]), waypoint_end);
}

TEST_F(TerrainPathsTest, WalkingSmoothingMergesLevelPointsAndKeepsTurns) {
    path_field_t field({"...", "..."});
    const std::vector<waypoint_t> straight = walk_path(field.terrain, route({{0, 0}, {1, 0}, {2, 0}}), {3, 3, 1, 1}, false);
    ASSERT_EQ(straight.size(), 2u);
    EXPECT_EQ(straight[0].flags, waypoint_start | waypoint_turn);
    EXPECT_EQ(low(straight[1]), waypoint_end);
    EXPECT_FLOAT_EQ(straight[1].length, 2.0f);

    // East, then south at (1, 0): the centre point there turns and stays.
    const std::vector<waypoint_t> turn = walk_path(field.terrain, route({{0, 0}, {1, 0}, {1, 1}}), {3, 3, 1, 1}, false);
    ASSERT_EQ(turn.size(), 3u);
    EXPECT_EQ(turn[1].flags, waypoint_turn);
    EXPECT_FLOAT_EQ(turn[1].grid_x, 1.5f);
    EXPECT_FLOAT_EQ(turn[1].grid_z, 0.5f);
    EXPECT_EQ(turn[1].direction, 2);
    EXPECT_FLOAT_EQ(turn[1].length, 1.0f);
    EXPECT_FLOAT_EQ(turn[2].length, 1.0f);
    EXPECT_EQ(turn[2].direction, 2);

    // A ramp in line is merged whole; a hump off the line by 0.1 or more
    // keeps its point.
    path_field_t ramp({"..."});
    ramp.shape({0, 0}, 0.0f, -0.25f, 0.25f);
    ramp.shape({1, 0}, 0.5f, 0.25f, 0.75f);
    ramp.shape({2, 0}, 1.0f, 0.75f, 1.25f);
    const std::vector<waypoint_t> up = walk_path(ramp.terrain, route({{0, 0}, {1, 0}, {2, 0}}), {3, 3, 1, 1}, false);
    ASSERT_EQ(up.size(), 2u);
    EXPECT_FLOAT_EQ(up[1].world_y, 1.0f);
    EXPECT_FLOAT_EQ(up[1].length, 2.0f);

    path_field_t hump({"..."});
    hump.shape({1, 0}, 0.5f, 0.0f, 0.0f);
    const std::vector<waypoint_t> over = walk_path(hump.terrain, route({{0, 0}, {1, 0}, {2, 0}}), {3, 3, 1, 1}, false);
    bool top = false;
    for (const waypoint_t& w : over) top = top || (w.grid_x == 1.5f && w.world_y == 0.5f);
    EXPECT_TRUE(top);
    EXPECT_GT(over.size(), 2u);
}

TEST_F(TerrainPathsTest, StepsOfTwoLevelsAreJumpsThatSmoothingKeeps) {
    path_field_t field({"..."});
    field.lift({1, 0}, 2.5f);
    const std::vector<grid_cell_t> path = route({{0, 0}, {1, 0}, {2, 0}});
    const std::vector<waypoint_t> built = build_waypoints(field.terrain, path, nullptr, true);
    ASSERT_EQ(built.size(), 7u);
    // Up at the start, down at (1, 0).
    EXPECT_EQ(built[0].flags, waypoint_start | waypoint_turn | waypoint_jump_up);
    EXPECT_EQ(built[0].medium, medium_air);
    EXPECT_EQ(built[1].medium, medium_air);
    EXPECT_EQ(built[2].medium, medium_air);
    EXPECT_FLOAT_EQ(built[1].world_y, 0.0f);
    EXPECT_FLOAT_EQ(built[2].world_y, 2.5f);
    EXPECT_EQ(built[3].flags, waypoint_landing | waypoint_jump_down);
    EXPECT_EQ(built[3].medium, medium_air);
    EXPECT_EQ(built[4].medium, medium_air);
    EXPECT_EQ(built[5].medium, medium_air);
    EXPECT_EQ(built[6].flags, waypoint_landing | waypoint_end);
    EXPECT_EQ(built[6].medium, terrain_land);

    // Without the jump check the step is walked.
    for (const waypoint_t& w : build_waypoints(field.terrain, path, nullptr, false)) {
        EXPECT_NE(w.medium, medium_air);
        EXPECT_EQ(low(w) & (waypoint_jump_up | waypoint_jump_down | waypoint_landing), 0);
    }

    // Walking keeps the take-offs and landings, merging the edge points of
    // each jump into its landing.
    const std::vector<waypoint_t> walked = walk_path(field.terrain, path, {3, 3, 1, 1}, false);
    ASSERT_EQ(walked.size(), 3u);
    EXPECT_EQ(low(walked[0]), waypoint_start | waypoint_turn | waypoint_jump_up);
    EXPECT_EQ(low(walked[1]), waypoint_landing | waypoint_jump_down);
    EXPECT_FLOAT_EQ(walked[1].length, 1.0f);
    EXPECT_EQ(low(walked[2]), waypoint_landing | waypoint_end);
    EXPECT_FLOAT_EQ(walked[2].length, 1.0f);
}

TEST_F(TerrainPathsTest, WalkingTimeFactorsFollowTheMedium) {
    // Land, water, bridge, land, with land move 6 and water move 3.
    path_field_t field({".wb."});
    const std::vector<grid_cell_t> path = route({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    const std::vector<waypoint_t> walked = walk_path(field.terrain, path, {6, 3, 1, 1}, false);
    ASSERT_FALSE(walked.empty());
    for (const waypoint_t& w : walked) {
        SCOPED_TRACE(w.grid_x);
        const float expected = w.medium == terrain_water ? 1.0f : 0.5f;
        EXPECT_FLOAT_EQ(w.time_factor, expected);
    }
    // Each medium keeps its own point through smoothing.
    bool water = false, bridge = false;
    for (const waypoint_t& w : walked) {
        water = water || w.medium == terrain_water;
        bridge = bridge || w.medium == terrain_bridge;
    }
    EXPECT_TRUE(water);
    EXPECT_TRUE(bridge);

    // Over a path that stops short (factors 0.2 on the last two points).
    struct row_t {
        walk_profile profile;
        float first, last;
    };
    const row_t rows[] = {
        {{3, 3, 1, 1}, 1.0f, 0.2f},  // both moves the reference: stay
        {{0, 0, 1, 1}, 1.0f, 0.2f},  // equal and none above 0: stay
        {{6, 6, 1, 1}, 0.5f, 0.5f},  // equal: everything
        {{0, 6, 1, 1}, 0.5f, 0.5f},  // the missing land move takes the water one
        {{6, 0, 1, 1}, 0.5f, 0.5f},
    };
    path_field_t land({"..."});
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.profile[0] * 10 + row.profile[1]);
        std::vector<waypoint_t> points = build_waypoints(land.terrain, route({{0, 0}, {1, 0}, {2, 0}}), nullptr, true);
        shorten_approach(points);
        walk_time_factors(points, row.profile, 3, 1.0f);
        EXPECT_FLOAT_EQ(points.front().time_factor, row.first);
        EXPECT_FLOAT_EQ(points.back().time_factor, row.last);
    }
    // Another exponent.
    std::vector<waypoint_t> points = build_waypoints(land.terrain, {{0, 0}}, nullptr, true);
    walk_time_factors(points, {6, 6, 1, 1}, 3, 2.0f);
    EXPECT_FLOAT_EQ(points[0].time_factor, 0.25f);
}

TEST_F(TerrainPathsTest, StoppingShortKeepsEveryPointAndSlowsTheTail) {
    path_field_t field({"..."});
    const std::vector<waypoint_t> points = walk_path(field.terrain, route({{0, 0}, {1, 0}, {2, 0}}), {3, 3, 1, 1}, true);
    ASSERT_EQ(points.size(), 7u);
    for (const waypoint_t& w : points) EXPECT_EQ(low(w), waypoint_start);
    EXPECT_EQ(edge(points[5]), 1);  // edge marks stay
    EXPECT_EQ(points[5].approach_mark, 1);
    EXPECT_EQ(points[6].approach_mark, 2);
    EXPECT_EQ(points[4].approach_mark, 0);
    // 20 % of the way from the entering edge (x 2.0) to the centre (x 2.5).
    EXPECT_FLOAT_EQ(points[6].world_x, 2.1f * cell_size);
    EXPECT_FLOAT_EQ(points[6].grid_x, 2.5f);
    // The tail: back from the end until more than 1.1 is covered (0.5, 0,
    // 0.5, 0.5), each five times slower; the last two were a fifth.
    const float expected[] = {1.0f, 1.0f, 1.0f, 5.0f, 5.0f, 1.0f, 1.0f};
    for (std::size_t i = 0; i < points.size(); ++i) EXPECT_FLOAT_EQ(points[i].time_factor, expected[i]) << i;

    // Fewer than two points: only the flags change.
    std::vector<waypoint_t> one(1);
    one[0].flags = waypoint_end | waypoint_leave_edge;
    shorten_approach(one);
    EXPECT_EQ(one[0].flags, waypoint_start | waypoint_leave_edge);
    EXPECT_EQ(one[0].approach_mark, 0);
    EXPECT_FLOAT_EQ(one[0].time_factor, 1.0f);
}

TEST_F(TerrainPathsTest, FlyingPassesOverUnitsAndNeverDips) {
    path_field_t field({"..."});
    extra_heights_t units;
    units.cells = {{{1, 0}, 2.0f}, {{2, 0}, 9.0f}};  // the destination never asks
    const std::vector<waypoint_t> flown =
        fly_path(field.terrain, route({{0, 0}, {1, 0}, {2, 0}}), {6, 2, 1, 1}, &units, false);
    ASSERT_EQ(flown.size(), 4u);
    EXPECT_FLOAT_EQ(flown[0].world_y, 0.0f);
    EXPECT_FLOAT_EQ(flown[1].world_y, 2.0f);
    EXPECT_FLOAT_EQ(flown[2].world_y, 2.0f);
    EXPECT_FLOAT_EQ(flown[3].world_y, 1.25f);  // ends above the ground
    EXPECT_FLOAT_EQ(flown[2].length, 1.0f);
    EXPECT_FLOAT_EQ(flown[3].length, 0.5f);
    for (const waypoint_t& w : flown) {
        EXPECT_EQ(w.medium, medium_air);
        EXPECT_FLOAT_EQ(w.time_factor, 0.5f);  // the faster move, 6
    }

    // Stopping short keeps every point: those below the line between their
    // neighbours rise onto it, pass after pass.
    path_field_t valley({"....."});
    valley.lift({0, 0}, 5.0f);
    valley.lift({4, 0}, 5.0f);
    const std::vector<waypoint_t> kept =
        fly_path(valley.terrain, route({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}), {3, 3, 1, 1}, nullptr, true);
    ASSERT_EQ(kept.size(), 13u);
    for (std::size_t i = 1; i + 1 < kept.size(); ++i) {
        const waypoint_t &a = kept[i - 1], &b = kept[i], &c = kept[i + 1];
        const float sum = b.length + c.length;
        const float t = sum == 0 ? 1.0f : b.length / sum;
        EXPECT_GE(b.world_y + 1e-4f, a.world_y + (c.world_y - a.world_y) * t) << i;
    }
    // Next to the high ends the points rise; an edge pair (no length
    // between them) holds the valley floor.
    EXPECT_FLOAT_EQ(kept[2].world_y, 5.0f);
    EXPECT_FLOAT_EQ(kept[3].world_y, 2.5f);
    EXPECT_FLOAT_EQ(kept[10].world_y, 5.0f);
    EXPECT_FLOAT_EQ(kept[9].world_y, 2.5f);
    EXPECT_FLOAT_EQ(kept[6].world_y, 0.0f);
    EXPECT_FLOAT_EQ(kept[12].world_y, 6.25f);
}

TEST(Waypoint, DefaultMadeHasOnlyTheTimeFactorSet) {
    const waypoint_t w;
    EXPECT_EQ(w.flags, 0);
    EXPECT_EQ(w.direction, 0);
    EXPECT_EQ(w.medium, 0);
    EXPECT_FLOAT_EQ(w.length, 0.0f);
    EXPECT_FLOAT_EQ(w.time_factor, 1.0f);
    EXPECT_TRUE(w.attachments.empty());
}

}  // namespace
