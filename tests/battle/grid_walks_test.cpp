/*
 * Pins down the grid geometry of the battle: walks along a line, rings of cells around a
 * rectangle, directions, and small number and height lookups. A walk shows its cells in order to a
 * visitor, whose true answer stops it; the walk then returns the cell where it stopped, or
 * invalid_cell if it ran through. Visitors that look for units are given no world, so the fixture
 * must load one and place the units first. Some visitors also leave results behind, such as a
 * moved unit or a landing cell, and the tests check these beside the returned cell.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "battle/battle_unit_fixture.h"
#include "battle/logic/grid_walks.h"
#include "data/terrain.h"

namespace {

using namespace battle_unit_test;
using Logic::cell_t;
using Logic::invalid_cell;
namespace T = Info::Terrain;

constexpr gameid::RACE_ID hero = 1;
constexpr gameid::RACE_ID foe = 0x20000201;

// Records every cell it is shown; stops nowhere.
struct recorder_t final : Logic::line_visitor_i {
    std::vector<cell_t> cells;
    int starts = 0, steps = 0, ends = 0;
    // The comma expression counts the call, stores the cell and then yields false, which lets the
    // walk go on.
    bool start(cell_t c) override { return ++starts, cells.push_back(c), false; }
    bool step(cell_t c, std::int32_t, cell_t&) override { return ++steps, cells.push_back(c), false; }
    bool end(cell_t c) override { return ++ends, cells.push_back(c), false; }
};

TEST(GridWalk, LengthRuleAndEachRoundedCellOnce) {
    // Along a row or column the length is the plain distance. Otherwise it is three times the
    // straight distance, truncated: (3, 4) is 5 away and gives 15.
    EXPECT_EQ(Logic::line_length({0, 0}, {3, 4}), 15);
    EXPECT_EQ(Logic::line_length({2, 2}, {2, -3}), 5);
    EXPECT_EQ(Logic::line_length({0, 0}, {-4, 0}), 4);
    EXPECT_EQ(Logic::line_length({0, 0}, {1, 1}), 4);  // 3 * sqrt(2), truncated

    recorder_t r;
    EXPECT_EQ(Logic::line_walk({0, 0}, {3, 4}, r), invalid_cell);
    ASSERT_GE(r.cells.size(), 2u);
    EXPECT_EQ(r.cells.front(), (cell_t {0, 0}));
    EXPECT_EQ(r.cells.back(), (cell_t {3, 4}));
    EXPECT_EQ(r.starts, 1);
    // Fourteen inner points round to the cells between, each shown once;
    // step 14 (2.8, 3.73) already rounds to the end, so no end test runs.
    EXPECT_EQ(r.ends, 0);
    const std::set<cell_t> unique(r.cells.begin(), r.cells.end());
    EXPECT_EQ(unique.size(), r.cells.size());
    // Point i of the 15 lies at (0.2 i, 0.267 i). Point 1 still rounds to the start, point 2 at
    // (0.4, 0.53) gives (0, 1), and point 3 at (0.6, 0.8) gives (1, 1).
    EXPECT_EQ(r.cells, (std::vector<cell_t> {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}, {3, 4}}));

    recorder_t neighbour;
    // A length of 1 leaves no inner point, so the second cell comes from the end callback and not
    // from a step.
    Logic::line_walk({5, 5}, {6, 5}, neighbour);
    EXPECT_EQ(neighbour.steps, 0);
    EXPECT_EQ(neighbour.cells, (std::vector<cell_t> {{5, 5}, {6, 5}}));

    // A walk onto its own start shows the cell once.
    recorder_t still;
    Logic::line_walk({1, 1}, {1, 1}, still);
    EXPECT_EQ(still.cells, (std::vector<cell_t> {{1, 1}}));
}

class GridWalkUnits : public ::testing::Test {
protected:
    GridWalkUnits() {
        // The race records must be in place before load(), and units are added only afterwards.
        w.races = {race_record(hero, Info::race_human), race_record(foe)};
        w.load();
    }
    unit_world_t w;
};

// Units that are out do not stop the walks that look for units; fallen
// ones do. The actor's cell and the end never stop them.
TEST_F(GridWalkUnits, UnitWalksStopAtUnitsThatAreNotOut) {
    auto actor = w.add_human(hero, {0, 0});
    auto enemy = w.add_enemy(foe, {2, 0});
    auto at_end = w.add_enemy(foe, {4, 0});
    // The last argument selects the side: -1 stops at units of any side, 0 only at the players'.
    Logic::unit_stop_visitor_t any({0, 0}, {4, 0}, -1);
    EXPECT_EQ(Logic::line_walk({0, 0}, {4, 0}, any), (cell_t {2, 0}));
    Logic::unit_stop_visitor_t players({0, 0}, {4, 0}, 0);
    // The only unit between the ends is an enemy, so a walk looking for players passes it and runs
    // through.
    EXPECT_EQ(Logic::line_walk({0, 0}, {4, 0}, players), invalid_cell);
    // Down state 2 means out and 1 means fallen. The same visitor is used for all three walks, so
    // an earlier stop must not affect a later one.
    enemy->set_down_state(2);
    EXPECT_EQ(Logic::line_walk({0, 0}, {4, 0}, any), invalid_cell);
    enemy->set_down_state(1);
    EXPECT_EQ(Logic::line_walk({0, 0}, {4, 0}, any), (cell_t {2, 0}));
    (void)actor;
    (void)at_end;
}

TEST_F(GridWalkUnits, DashLeapAndFirstAcceptedVisitors) {
    auto runner = w.add_human(hero, {0, 0}, 1);
    std::vector<std::pair<cell_t, std::int32_t>> steps;
    // The predicate answers false for every cell, and the run ends on the first cell after the
    // start. By then the runner has been moved to (1, 0) and the callback has heard index 1. The
    // facing was already 1 when the unit was added and stays so.
    Logic::dash_visitor_t dash(*runner, {3, 0}, [](cell_t) { return false; },
                               [&steps](cell_t c, std::int32_t i) { steps.emplace_back(c, i); });
    EXPECT_EQ(Logic::line_walk({0, 0}, {3, 0}, dash), (cell_t {1, 0}));
    EXPECT_EQ(runner->cell(), (cell_t {1, 0}));
    EXPECT_EQ(runner->facing(), 1);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].second, 1);

    // The accepted cell is both returned by the walk and kept in the visitor.
    Logic::first_accepted_visitor_t first([](cell_t c) { return c.x >= 2; });
    EXPECT_EQ(Logic::line_walk({0, 0}, {4, 0}, first), (cell_t {2, 0}));
    EXPECT_TRUE(first.found);
    EXPECT_EQ(first.result, (cell_t {2, 0}));

    // Steps into x = 3 are impossible: the leap lands at (2, 0).
    struct wall_t final : Info::Range::walk_range_traits_i {
        orvik::Data::walk_profile profile {4, 1, 2, 2};
        const orvik::Data::walk_profile& walk_profile() const override { return profile; }
        // A negative index marks a step as impossible; here that is any step into column 3.
        std::int32_t step_index(const cell_t&, const cell_t& to) override { return to.x == 3 ? -1 : 0; }
    } wall;
    // The visitor writes its result through a reference, so this variable has to outlive the walk.
    cell_t landing = invalid_cell;
    Logic::leap_visitor_t leap({0, 0}, wall, {}, landing);
    // The walk returns the cell that could not be entered, while the landing is the last cell
    // before it.
    EXPECT_EQ(Logic::line_walk({0, 0}, {5, 0}, leap), (cell_t {3, 0}));
    EXPECT_EQ(landing, (cell_t {2, 0}));
    cell_t open_landing = invalid_cell;
    Logic::leap_visitor_t open({0, 0}, wall, {}, open_landing);
    // This line ends before the wall, so nothing stops the walk and the landing is its end.
    EXPECT_EQ(Logic::line_walk({0, 0}, {2, 0}, open), invalid_cell);
    EXPECT_EQ(open_landing, (cell_t {2, 0}));
}

// Only land cells are accepted; (4, 5) is the only land on row 5.
TEST_F(GridWalkUnits, MarkerFollowsTheLineToTheAcceptedCellNearestTheEnd) {
    T::terraininf_t t;
    t.width = 8;
    t.height = 8;
    t.cells.assign(64, T::terrain_water);
    // Cells are stored row by row, so (4, 5) is index 44 of the 64.
    t.cells[4 + 5 * 8] = T::terrain_land;
    auto unit = w.add_human(hero, {2, 5});
    unit->home_marker = std::make_shared<Logic::home_marker_t>(
        t, [](T::TERRAIN_ID kind) { return kind == T::terrain_land; }, cell_t {2, 5});
    // From the end backwards, (6, 5) and (5, 5) are water, so (4, 5) is the first cell accepted.
    Logic::update_marker_along_line(*unit, {2, 5}, {6, 5});
    EXPECT_EQ(unit->home_marker->cell, (cell_t {4, 5}));

    // The marker sees this later change to the grid, so the terrain object must outlive it. With
    // no land left on the row, the marker stays where it was.
    t.cells[4 + 5 * 8] = T::terrain_water;
    unit->home_marker->cell = {2, 5};
    Logic::update_marker_along_line(*unit, {2, 5}, {6, 5});
    EXPECT_EQ(unit->home_marker->cell, (cell_t {2, 5}));

    // Off a row or a column only the end is tried; a disabled marker stays.
    t.cells[6 + 7 * 8] = T::terrain_land;
    // x and z both differ, so the cells between are not tried, and the end (6, 7) has just become
    // land.
    Logic::update_marker_along_line(*unit, {2, 5}, {6, 7});
    EXPECT_EQ(unit->home_marker->cell, (cell_t {6, 7}));
    unit->home_marker->enabled = 0;
    // (1, 1) would be accepted, so only the disabled flag holds the marker back. Its index 9 is
    // also what (9, 0) would compute to, so the final check fails if x is not compared with the
    // width.
    t.cells[1 + 1 * 8] = T::terrain_land;
    Logic::update_marker_along_line(*unit, {2, 5}, {1, 1});
    EXPECT_EQ(unit->home_marker->cell, (cell_t {6, 7}));
    // Outside the grid counts as terrain 0.
    EXPECT_FALSE(Logic::marker_accepts(*unit->home_marker, {9, 0}));
}

TEST_F(GridWalkUnits, DirectionFallsBackToTheFacing) {
    auto unit = w.add_human(hero, {0, 0}, 3);
    // Equal cells or an invalid one give no direction, so the unit's own facing answers.
    EXPECT_EQ(Logic::direction_or_facing({1, 1}, {1, 1}, *unit), 3);
    EXPECT_EQ(Logic::direction_or_facing(invalid_cell, {1, 1}, *unit), 3);
    // The longer component decides: 0 is towards smaller z, 1 larger x, 2 larger z and 3 smaller
    // x. (3, 1) gives 1 and (1, 4) gives 2.
    EXPECT_EQ(Logic::direction_or_facing({0, 0}, {3, 1}, *unit), 1);
    EXPECT_EQ(Logic::direction_or_facing({0, 0}, {0, -2}, *unit), 0);
    EXPECT_EQ(Logic::direction_or_facing({0, 0}, {1, 4}, 0), 2);
    EXPECT_EQ(Logic::direction_or_facing({0, 0}, {-5, 1}, 0), 3);
}

TEST(GridRing, CellsAtTheDistanceAroundACellOrARectangle) {
    // The rectangle's second corner is exclusive, so 3, 3, 4, 4 is the single cell (3, 3).
    EXPECT_EQ(Logic::ring_cells(3, 3, 4, 4, 1), (std::vector<cell_t> {{3, 2}, {2, 3}, {3, 4}, {4, 3}}));
    EXPECT_TRUE(Logic::ring_cells(3, 3, 4, 4, 0).empty());
    // Around a single cell, distance d gives 4 * d cells.
    const auto two = Logic::ring_cells(0, 0, 1, 1, 2);
    EXPECT_EQ(two.size(), 8u);
    for (cell_t c : two) EXPECT_EQ(std::abs(c.x) + std::abs(c.z), 2);

    // A 3 x 2 rectangle at distance 1: four corner runs, then the edges;
    // every neighbour of the rectangle once.
    EXPECT_EQ(Logic::ring_cells(0, 0, 3, 2, 1), (std::vector<cell_t> {{0, -1}, {-1, 1}, {2, 2}, {3, 0}, {1, -1},
                                                                      {0, 2}, {2, -1}, {1, 2}, {-1, 0}, {3, 1}}));
    // At distance 2 around 2 x 3: each cell once, all at distance 2 from
    // the rectangle (Manhattan distance to its nearest cell).
    const auto rect = Logic::ring_cells(1, 1, 3, 4, 2);
    // A set drops repeats, so equal sizes prove that no cell was listed twice.
    const std::set<cell_t> unique(rect.begin(), rect.end());
    EXPECT_EQ(unique.size(), rect.size());
    // Four corner runs of 2 cells, plus 2 * (2 - 1) and 2 * (3 - 1) along the edges, make 14.
    EXPECT_EQ(rect.size(), 4u * 2 + 2 * (2 - 1) + 2 * (3 - 1));
    for (cell_t c : rect) {
        // The rectangle covers x 1 to 2 and z 1 to 3. A coordinate inside that span adds nothing;
        // one outside adds its gap to the nearer side.
        const int dx = c.x < 1 ? 1 - c.x : (c.x > 2 ? c.x - 2 : 0);
        const int dz = c.z < 1 ? 1 - c.z : (c.z > 3 ? c.z - 3 : 0);
        EXPECT_EQ(dx + dz, 2) << c.x << "," << c.z;
    }
}

TEST(GridHelpers, NextDoubleUpAndLookups) {
    const double denorm = std::numeric_limits<double>::denorm_min();
    // Negative zero must skip positive zero, which compares equal to it, and go straight to the
    // smallest positive value.
    EXPECT_EQ(Logic::next_double_up(-0.0), denorm);
    EXPECT_EQ(Logic::next_double_up(0.0), denorm);
    // Below zero the next value up is smaller in magnitude.
    EXPECT_EQ(Logic::next_double_up(-1.0), std::nextafter(-1.0, 0.0));
    EXPECT_GT(Logic::next_double_up(-1.0), -1.0);
    EXPECT_EQ(Logic::next_double_up(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(Logic::next_double_up(std::nan(""))));
    // The largest finite value steps up to infinity, and infinity itself stays put.
    EXPECT_EQ(Logic::next_double_up(std::numeric_limits<double>::max()), std::numeric_limits<double>::infinity());

    // The lookup relies on ascending order. 6 falls between two entries and 10 lies past the last,
    // the two ways to miss.
    const std::vector<std::uint32_t> sorted {2, 5, 9};
    EXPECT_TRUE(Logic::contains_sorted(sorted, 5));
    EXPECT_FALSE(Logic::contains_sorted(sorted, 6));
    EXPECT_FALSE(Logic::contains_sorted(sorted, 10));
    // Human keys run from 1 to 0xFFFFFF; zero and the first value above that range are refused.
    EXPECT_TRUE(Logic::is_human_key(1));
    EXPECT_TRUE(Logic::is_human_key(0xFFFFFF));
    EXPECT_FALSE(Logic::is_human_key(0));
    EXPECT_FALSE(Logic::is_human_key(0x1000000));
}

TEST(GridHelpers, HeightProfileTakesTheKeyAtOrBelowTheDistance) {
    // Pairs of distance and height, listed from the farthest distance down.
    const Logic::height_profile_t profile {{10.0f, 1.0f}, {5.0f, 2.0f}, {2.0f, 3.0f}};
    const platform::math::vector3_t ref {0, 0, 0};
    // Height does not count towards the distance. (6, 9, 0) is 6 away on the ground, so the key 5
    // applies and gives 2. With y included it would be about 10.8 and the key 10 would give 1.
    EXPECT_EQ(Logic::height_from_profile(profile, ref, {6, 9, 0}).y, 2.0f);
    // A distance equal to a key already takes that key.
    EXPECT_EQ(Logic::height_from_profile(profile, ref, {0, 9, 10}).y, 1.0f);
    EXPECT_EQ(Logic::height_from_profile(profile, ref, {1, 9, 0}).y, 9.0f);  // no key below 1
    EXPECT_EQ(Logic::height_from_profile({}, ref, {6, 9, 0}).y, 9.0f);
}

}  // namespace
