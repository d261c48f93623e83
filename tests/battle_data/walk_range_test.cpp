#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "battle_data/record_fixture.h"
#include "data/skill_records.h"
#include "battle_data/walk_field.h"
#include "data/terrain.h"
#include "data/unit_records.h"
#include "data/walk_range.h"
#include "files/log_lines.h"
#include "olib/service.h"

namespace {

using profile_t = orvik::Data::walk_profile;
using orvik::Info::Passive::EFFICACY_ID;
using namespace orvik::Info::Range;
using orvik::Info::Terrain::terrain_ref_t;
using cells_t = std::vector<grid_cell_t>;

using field_t = battle_data_test::walk_field_t;

// A battle unit as the walk rules see it.
struct fake_unit_t final : walk_unit_i {
    fake_unit_t(grid_cell_t at, std::int32_t side_number = 0, profile_t p = {3, 0, 0, 0})
        : at(at), side_number(side_number), profile(p) {}

    grid_cell_t cell() const override { return at; }
    std::int32_t side() const override { return side_number; }
    std::uint8_t hostility_flags() const override { return hostility; }
    bool is_down() const override { return down; }
    bool is_at(const grid_cell_t& cell) const override { return cell == at; }
    bool shares_cell_with(const walk_unit_i& other) const override {
        return std::find(shares_with.begin(), shares_with.end(), &other) != shares_with.end();
    }
    const profile_t& walk_profile() override { return profile; }
    bool has_efficacy(EFFICACY_ID efficacy) override {
        return std::find(efficacies.begin(), efficacies.end(), efficacy) != efficacies.end();
    }

    grid_cell_t at;
    std::int32_t side_number;
    profile_t profile;
    std::uint8_t hostility = 0;
    bool down = false;
    std::vector<EFFICACY_ID> efficacies;
    std::vector<const walk_unit_i*> shares_with;
};

// The battle's registry: side 0 units are the player's, the others enemies.
struct fake_units_t final : walk_units_service_t {
    std::vector<walk_unit_i*> all_units() override { return {units.begin(), units.end()}; }
    std::vector<walk_unit_i*> units_with_efficacy(EFFICACY_ID efficacy) override {
        std::vector<walk_unit_i*> out;
        for (fake_unit_t* u : units)
            if (u->has_efficacy(efficacy)) out.push_back(u);
        return out;
    }
    bool any_unit_at(const grid_cell_t& cell) override { return count(cell, -1) > 0; }
    bool player_unit_at(const grid_cell_t& cell) override { return count(cell, 0) > 0; }
    bool enemy_unit_at(const grid_cell_t& cell) override { return count(cell, 1) > 0; }
    int count(const grid_cell_t& cell, int side) const {
        return static_cast<int>(std::count_if(units.begin(), units.end(), [&](const fake_unit_t* u) {
            return u->is_at(cell) && (side < 0 || (side == 0) == (u->side() == 0));
        }));
    }

    std::vector<fake_unit_t*> units;
};

// The search of a unit's rules on a field with these units.
walk_result_t walk(field_t& field, fake_units_t& units, fake_unit_t& mover, std::int32_t mode = walk_normal) {
    walk_range_traits_t rules(field.ref(), mover, mode, units, field);
    return search(mover.cell(), rules);
}

TEST(WalkRange, BudgetOfAProfile) {
    EXPECT_EQ(walk_budget({3, 0, 0, 0}), 9);
    EXPECT_EQ(walk_budget({0, 2, 0, 0}), 4);
    EXPECT_EQ(walk_budget({3, 2, 0, 0}), 6);
    EXPECT_EQ(walk_budget({0, 0, 5, 5}), 0);
    EXPECT_EQ(walk_budget({-3, 2, 0, 0}), 4);
}

// An action input makes its rules when it starts and searches later; the
// unit's cached profile may go in between (a forecast drops its caches).
TEST(WalkRange, TheRulesKeepTheProfileTheyWereMadeWith) {
    field_t field(std::vector<std::string>(9, "........."));
    fake_units_t units;
    fake_unit_t mover({4, 4});
    units.units = {&mover};
    walk_range_traits_t rules(field.ref(), mover, walk_normal, units, field);
    mover.profile = {0, 0, 0, 0};
    EXPECT_EQ(rules.walk_profile(), (profile_t{3, 0, 0, 0}));
    EXPECT_EQ(search(mover.cell(), rules).offsets.size(), 25u);
}

TEST(WalkRange, OpenLandReachesEveryCellWithinTheMove) {
    field_t field(std::vector<std::string>(9, "........."));
    fake_units_t units;
    fake_unit_t mover({4, 4});
    units.units = {&mover};
    const walk_result_t result = walk(field, units, mover);
    cells_t expected;
    for (std::int32_t z = 0; z < 9; ++z)
        for (std::int32_t x = 0; x < 9; ++x)
            if (std::abs(x - 4) + std::abs(z - 4) <= 3) expected.push_back({x, z});
    EXPECT_EQ(result.cells(), expected);
    EXPECT_EQ(result.offsets.size(), 25u);
    EXPECT_TRUE(std::is_sorted(result.offsets.begin(), result.offsets.end()));
    EXPECT_EQ(result.route({4, 1}), (cells_t{{4, 1}, {4, 2}, {4, 3}, {4, 4}}));
    const reach_t& far = result.reached.at({4, 1});
    EXPECT_EQ(far.steps, 3);
    EXPECT_EQ(far.remaining, 0);
    EXPECT_EQ(far.cost, 3);
    EXPECT_EQ(result.reached.at({4, 3}).parent, (grid_cell_t{4, 4}));
}

// Where each kind of mover may end its move on one field, from (1, 1).
TEST(WalkRange, KindsOfGroundByProfile) {
    struct row_t {
        const char* what;
        profile_t profile;
        bool flies;
        std::vector<std::string> stops;  // 'o' where the mover may stop
    };
    const std::vector<std::string> ground = {"..f#w", "b.w.."};
    const row_t rows[] = {
        {"flier, land 3 and water 3: every kind but no ground", {3, 3, 0, 0}, true, {"ooo--", "ooooo"}},
        {"walker, land 3 and water 3", {3, 3, 0, 0}, false, {"oo---", "ooooo"}},
        {"land 3 only", {3, 0, 0, 0}, false, {"oo---", "oo---"}},
        {"moves 0: stays on its land cell", {0, 0, 0, 0}, false, {"-----", "-o---"}},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.what);
        field_t field(ground);
        fake_units_t units;
        fake_unit_t mover({1, 1}, 0, r.profile);
        if (r.flies) mover.efficacies = {EFFICACY_ID::flies};
        units.units = {&mover};
        EXPECT_EQ(walk(field, units, mover).cells(), field.marked(r.stops));
    }
    // Water 4 (four steps) goes over water and the bridge, never onto land.
    field_t river({"..wbwww.w"});
    fake_units_t units;
    fake_unit_t swimmer({4, 0}, 0, {0, 4, 0, 0});
    units.units = {&swimmer};
    const walk_result_t swum = walk(river, units, swimmer);
    EXPECT_EQ(swum.cells(), river.marked({"--ooooo--"}));
    EXPECT_EQ(swum.reached.count({1, 0}) + swum.reached.count({7, 0}), 0u) << "no land cell is even reached";
    // Moves 0: the cell is one to stop on, but there is no step.
    fake_unit_t still({1, 1}, 0, {0, 0, 0, 0});
    field_t field(ground);
    units.units = {&still};
    walk_range_traits_t rules(field.ref(), still, walk_normal, units, field);
    EXPECT_TRUE(rules.can_stop({1, 1}));
    EXPECT_TRUE(rules.can_stop({0, 1})) << "a bridge";
    EXPECT_EQ(rules.step_index({1, 1}, {1, 0}), -1);
    const walk_result_t none = search({1, 1}, rules);
    EXPECT_EQ(none.offsets, (cells_t{{0, 0}}));
    EXPECT_TRUE(none.reached.empty());
}

TEST(WalkRange, OneLevelUpNeedsClimbOne) {
    for (std::int8_t climb : {0, 1}) {
        field_t field({"..."});
        field.lift({1, 0}, 1.25f);
        field.lift({2, 0}, 1.25f);
        fake_units_t units;
        fake_unit_t mover({0, 0}, 0, {3, 0, climb, 0});
        units.units = {&mover};
        EXPECT_EQ(walk(field, units, mover).cells(), climb == 1 ? field.marked({"ooo"}) : field.marked({"o--"}))
            << "climb " << int(climb);
    }
}

// A foe with flank control north of the mover, on a 5 x 5 field of land:
// the mover (2, 3), land 3, may enter the cells beside the foe but goes no
// farther from them.
TEST(WalkRange, FlankControlStopsTheMoverBesideTheFoe) {
    field_t field(std::vector<std::string>(5, "....."));
    fake_units_t units;
    fake_unit_t mover({2, 3});
    fake_unit_t foe({2, 2}, 1);
    foe.efficacies = {EFFICACY_ID::flank_control};
    units.units = {&mover, &foe};
    walk_range_traits_t rules(field.ref(), mover, walk_normal, units, field);
    EXPECT_EQ(rules.flank_cells(), (cells_t{{1, 2}, {3, 2}}));
    const walk_result_t result = search(mover.cell(), rules);
    EXPECT_EQ(result.cells(), field.marked({".....", ".....", "oo-oo", "ooooo", "ooooo"}));
    EXPECT_EQ(result.route({1, 2}), (cells_t{{1, 2}, {1, 3}, {2, 3}}));
    for (const auto& [cell, reach] : result.reached) {
        EXPECT_FALSE(reach.parent == (grid_cell_t{1, 2}) || reach.parent == (grid_cell_t{3, 2}))
            << "a step left a flank cell toward " << cell.x << "," << cell.z;
    }
    // Without flank control the mover goes round the foe: (1, 1) is three
    // steps away through (1, 2).
    foe.efficacies.clear();
    EXPECT_TRUE(walk(field, units, mover).reached.count({1, 1}));

    // Who controls nothing: a friend, a foe that is down.
    struct row_t {
        const char* what;
        std::int32_t side;
        bool down;
        std::size_t flank_cells;
    };
    const row_t rows[] = {
        {"a standing foe", 1, false, 2}, {"a foe that is down", 1, true, 0}, {"a friend", 0, false, 0}};
    for (const row_t& r : rows) {
        fake_unit_t other({2, 2}, r.side);
        other.down = r.down;
        other.efficacies = {EFFICACY_ID::flank_control};
        units.units = {&mover, &other};
        walk_range_traits_t rules(field.ref(), mover, walk_normal, units, field);
        EXPECT_EQ(rules.flank_cells().size(), r.flank_cells) << r.what;
    }
}

// The direction from the flanking unit to the mover, rounded to a quarter
// turn with halves to even, picks the two cells across the line.
TEST(WalkRange, FlankCellsAcrossTheLineToTheMover) {
    struct row_t {
        grid_cell_t mover;  // the flanking unit stands on (0, 0)
        cells_t cells;
    };
    const row_t rows[] = {
        {{0, -3}, {{1, 0}, {-1, 0}}},  // north: east and west
        {{2, 0}, {{0, 1}, {0, -1}}},   // east: south and north
        {{0, 1}, {{-1, 0}, {1, 0}}},   // south
        {{-1, 0}, {{0, -1}, {0, 1}}},  // west
        {{1, -1}, {{1, 0}, {-1, 0}}},  // north-east: half a quarter rounds to north
        {{1, 1}, {{-1, 0}, {1, 0}}},   // south-east: one and a half rounds to south
        {{-1, 1}, {{-1, 0}, {1, 0}}},  // south-west: two and a half rounds to south
        {{2, -1}, {{0, 1}, {0, -1}}},  // mostly east
    };
    for (const row_t& r : rows) {
        cells_t out;
        flank_cells_of({0, 0}, r.mover, out);
        EXPECT_EQ(out, r.cells) << "mover " << r.mover.x << "," << r.mover.z;
    }
}

// A row of four cells: the mover on (0, 0), land 3, another unit on (1, 0).
TEST(WalkRange, OtherUnitsByMode) {
    struct row_t {
        const char* what;
        std::int32_t mode;
        std::int32_t mover_side, other_side;
        bool shares;  // the mover may share the other's cell
        const char* stops;
    };
    const row_t rows[] = {
        {"normal: through a friend, not onto it", walk_normal, 0, 0, false, "o-oo"},
        {"normal: not through a foe", walk_normal, 0, 1, false, "o---"},
        {"strict: not through a friend", walk_strict, 0, 0, false, "o---"},
        {"strict: not through a foe", walk_strict, 0, 1, false, "o---"},
        {"units ignored: friend", walk_ignore, 0, 0, false, "oooo"},
        {"units ignored: foe", walk_ignore, 0, 1, false, "oooo"},
        {"an enemy mover passes enemies", walk_normal, 1, 1, false, "o-oo"},
        {"an enemy mover is held by players", walk_normal, 1, 0, false, "o---"},
        {"an enemy sharing a player's cell", walk_normal, 1, 0, true, "oooo"},
        {"strict: sharing does not let it pass", walk_strict, 1, 0, true, "o---"},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.what);
        field_t field({"...."});
        fake_units_t units;
        fake_unit_t mover({0, 0}, r.mover_side), other({1, 0}, r.other_side);
        mover.hostility = r.mover_side == 0 ? 0 : 1;
        other.hostility = r.other_side == 0 ? 0 : 1;
        if (r.shares) mover.shares_with = {&other};
        units.units = {&other, &mover};
        EXPECT_EQ(walk(field, units, mover, r.mode).cells(), field.marked({r.stops}));
    }
}

// Two ways into (2, 2) from the mover on (1, 1) leave the same budget: by
// (2, 1), expanded first, and by (1, 2).
TEST(WalkRange, EqualWaysPreferTheEmptyParent) {
    field_t field(std::vector<std::string>(4, "...."));
    fake_units_t units;
    fake_unit_t mover({1, 1});
    units.units = {&mover};
    EXPECT_EQ(walk(field, units, mover).route({2, 2}), (cells_t{{2, 2}, {2, 1}, {1, 1}})) << "the first way stays";
    fake_unit_t friend_unit({2, 1});
    units.units = {&mover, &friend_unit};
    EXPECT_EQ(walk(field, units, mover).route({2, 2}), (cells_t{{2, 2}, {1, 2}, {1, 1}}));

    // A way from a flank cell is worse than one from outside, before
    // occupancy is asked.
    fake_unit_t foe({3, 1}, 1);
    foe.efficacies = {EFFICACY_ID::flank_control};
    units.units = {&mover, &foe};
    walk_range_traits_t rules(field.ref(), mover, walk_normal, units, field);
    ASSERT_TRUE(rules.is_flank_cell({3, 0}));
    EXPECT_EQ(rules.compare_parents({3, 0}, {2, 0}, {1, 0}, {2, 0}), 1);
    EXPECT_EQ(rules.compare_parents({1, 0}, {2, 0}, {3, 0}, {2, 0}), -1);
    EXPECT_TRUE(rules.prefer_parent({1, 0}, {3, 0}, {2, 0}));
    fake_unit_t on_flank({3, 0});
    units.units.push_back(&on_flank);
    EXPECT_EQ(rules.compare_parents({3, 0}, {2, 0}, {1, 0}, {2, 0}), 1) << "occupied or not, the flank cell is worse";
    EXPECT_EQ(rules.compare_parents({1, 0}, {2, 0}, {2, 1}, {2, 0}), 0) << "equal: the terrain decides";
}

TEST(WalkRange, RouteEnds) {
    field_t field({"....#."});
    fake_units_t units;
    fake_unit_t mover({1, 0}), friend_unit({2, 0});
    units.units = {&mover, &friend_unit};
    const walk_result_t result = walk(field, units, mover);
    EXPECT_EQ(result.route({1, 0}), (cells_t{{1, 0}, {1, 0}})) << "the start";
    EXPECT_EQ(result.route({5, 0}), (cells_t{{5, 0}, {1, 0}})) << "beyond the hole";
    EXPECT_EQ(result.route({2, 0}), (cells_t{{2, 0}, {1, 0}})) << "reached but taken by a friend";
    EXPECT_EQ(result.route({3, 0}), (cells_t{{3, 0}, {2, 0}, {1, 0}})) << "through the friend";
    // The start is reached again through a neighbour, but keeps its route.
    ASSERT_TRUE(result.reached.count({1, 0}));
    EXPECT_EQ(result.reached.at({1, 0}).steps, 2);
}

// Rules other than the terrain's may answer a step the profile gives no
// cost, or an index outside it: those are no steps, so the search ends.
TEST(WalkRange, StepsWithoutCostAreNoSteps) {
    struct open_plane_t final : walk_range_traits_i {
        const profile_t& walk_profile() const override { return profile; }
        std::int32_t step_index(const grid_cell_t&, const grid_cell_t&) override { return index; }
        profile_t profile{-1, 0, 3, 0};
        std::int32_t index = 0;
    };
    open_plane_t plane;
    for (std::int32_t index : {0, 1, 4, -2}) {
        plane.index = index;
        EXPECT_EQ(search({0, 0}, plane, 100).offsets, (cells_t{{0, 0}})) << "index " << index;
    }
    plane.index = 2;  // costs 3
    EXPECT_EQ(search({0, 0}, plane, 3).cells(), (cells_t{{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}}));
}

// Cells near the start and far from it are kept apart by the search; far
// ways are found like near ones, in the same order, and the next search
// starts from nothing.
TEST(WalkRange, FarWaysAreFoundLikeNearOnes) {
    struct corridor_t final : walk_range_traits_i {
        const profile_t& walk_profile() const override { return profile; }
        std::int32_t step_index(const grid_cell_t&, const grid_cell_t& to) override {
            return to.z == 0 && to.x >= low && to.x <= 200 ? 0 : -1;
        }
        profile_t profile{1, 0, 0, 0};
        std::int32_t low = -200;
    };
    corridor_t corridor;
    const walk_result_t far = search({0, 0}, corridor, 150);
    cells_t row;
    for (std::int32_t x = -150; x <= 150; ++x) row.push_back({x, 0});
    EXPECT_EQ(far.cells(), row);
    ASSERT_EQ(far.reached.size(), 301u);
    const cells_t first{{1, 0}, {-1, 0}, {2, 0}, {0, 0}, {-2, 0}, {3, 0}};
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ((far.reached.begin() + i)->first, first[i]) << i;
    EXPECT_EQ((far.reached.end() - 1)->first, (grid_cell_t{-150, 0}));
    EXPECT_EQ(far.reached.at({-150, 0}).remaining, 0);
    EXPECT_EQ(far.reached.at({120, 0}).steps, 120);
    EXPECT_EQ(far.reached.at({120, 0}).parent, (grid_cell_t{119, 0}));
    const cells_t route = far.route({150, 0});
    ASSERT_EQ(route.size(), 151u);
    EXPECT_EQ(route[1], (grid_cell_t{149, 0}));
    EXPECT_EQ(route.back(), (grid_cell_t{0, 0}));

    corridor.low = 0;
    const walk_result_t east = search({0, 0}, corridor, 150);
    EXPECT_EQ(east.cells(), cells_t(row.begin() + 150, row.end()));
    ASSERT_EQ(east.reached.size(), 151u);
    EXPECT_EQ(east.reached.begin()->first, (grid_cell_t{1, 0}));
    EXPECT_FALSE(east.reached.count({-1, 0}));
    EXPECT_EQ(east.reached.at({150, 0}).remaining, 0);
}

TEST(WalkRange, CanStandOnByRaceAndUnits) {
    battle_data_test::record_fixture_t f;
    auto flight = battle_data_test::zero_record<orvik::Info::Passive::passiveinf_t>();
    flight.owner = 21;
    flight.efficacy = EFFICACY_ID::flies;
    f.put("btPassive", std::vector{flight});
    f.reload(orvik::Info::Passive::passive_table());

    auto race = [](gameid::RACE_ID id, std::int8_t land, std::int8_t water) {
        auto r = battle_data_test::zero_record<orvik::Info::raceinf_t>();
        r.id = id;
        r.move_land = land;
        r.move_water = water;
        return r;
    };
    struct row_t {
        const char* what;
        orvik::Info::raceinf_t race;
        const char* stands;  // on "f.w.", the last land cell taken
    };
    const row_t rows[] = {
        {"walker", race(20, 3, 0), "-o--"},
        {"swimmer", race(20, 0, 4), "--o-"},
        {"its own flight passive", race(21, 3, 0), "oo--"},
        {"cannot move", race(20, 0, 0), "-o--"},
    };
    field_t field({"f.w."});
    fake_units_t units;
    fake_unit_t standing({3, 0});
    units.units = {&standing};
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.what);
        std::string stands;
        for (std::int32_t x = 0; x < 4; ++x) stands += can_stand_on(field.ref(), r.race, {x, 0}, units) ? 'o' : '-';
        EXPECT_EQ(stands, r.stands);
    }
}

// Before a battle installs its registry, the rules see no units and the log
// says once which question found the join empty.
TEST(WalkRange, WithoutABattleTheRegistryIsEmptyAndSaysSo) {
    WalkUnitsService.uninstall();
    orvik::service::forget_reports();
    files_test::log_lines_t log;
    field_t field({"...."});
    fake_unit_t mover({0, 0});
    for (int run = 0; run < 2; ++run) {
        walk_range_traits_t rules(field.ref(), mover, walk_strict, *WalkUnitsService, field);
        EXPECT_EQ(search(mover.cell(), rules).cells(), field.marked({"oooo"}));
    }
    EXPECT_EQ(log.count("Service not installed: walk units, call all_units."), 1u);
    EXPECT_EQ(log.count("Service not installed: walk units, call units_with_efficacy."), 1u);
    EXPECT_EQ(log.count("Service not installed: walk units, call any_unit_at."), 1u);
    orvik::service::forget_reports();
}

}  // namespace
