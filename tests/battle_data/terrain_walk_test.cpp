/*
 * Checks how a unit's walk profile, its flying value and the ground decide where it may stand,
 * which step it takes and which parent cell a path prefers. A test draws a small field from
 * characters ('.' land, 'w' water, 'b' bridge, 'f' fly, '#' no ground), may raise cells or
 * overwrite their kinds, then builds the rules over it and questions them. The rules refer to the
 * caller's profile instead of owning one, so it has to outlive them. They also remember step
 * indices, so a field must be finished before the first step_index call or followed by
 * reset_cache.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "battle_data/walk_field.h"
#include "data/terrain.h"
#include "data/terrain_walk.h"

namespace {

using orvik::Data::walk_profile;
using namespace orvik::Info::Terrain;

using field_t = battle_data_test::walk_field_t;

// The rules of a unit on the field; the profile lives with them.
struct rules_t {
    // The parameter is called p so that `profile` in the initialiser list means the member.
    // Handing the parameter to the rules would leave them with the address of an object that is
    // gone once the constructor returns.
    rules_t(field_t& field, walk_profile p, std::int32_t flying)
        : profile(p), rules(field.ref(), profile, flying, field) {}
    // Must stay declared before `rules`: members are initialised in declaration order, and the
    // rules take this profile while they are built.
    walk_profile profile;
    walk_range_traits_t rules;
};

TEST(TerrainWalk, MovementFlagsAndFixedStepIndices) {
    struct row_t {
        walk_profile profile;
        std::int32_t flying;
        bool land, water, water_better, no_movement, flies;
        // -1 in `single` means that no one index fits all ground, as for land 3 and water 2
        // without flying, or that the unit cannot move.
        std::int32_t mode, single, bridge;
    };
    // water_better compares the raw moves, so -1 beats -2 even though neither allows movement.
    // With both moves usable, 1 stands for the land move and 0 for the water move; the bridge
    // takes the larger, hence 1 for {3, 2} and 0 for {2, 3}.
    const row_t rows[] = {
        {{3, 2, 0, 0}, 0, true, true, false, false, false, walk_mode_both, -1, 1},
        {{2, 3, 0, 0}, 0, true, true, true, false, false, walk_mode_both, -1, 0},
        {{3, 3, 0, 0}, 1, true, true, false, false, true, walk_mode_both, 1, 1},  // equal: land is no worse
        {{2, 3, 0, 0}, 5, true, true, true, false, true, walk_mode_both, 0, 0},
        {{3, 0, 0, 0}, 0, true, false, false, false, false, walk_mode_land, 0, 0},
        {{0, 4, 0, 0}, 0, false, true, true, false, false, walk_mode_water, 1, 1},
        {{0, 0, 0, 0}, 0, false, false, false, true, false, walk_mode_none, -1, -1},
        {{-2, -1, 0, 0}, -1, false, false, true, true, false, walk_mode_none, -1, -1},  // flying above 0 only
    };
    field_t field({"."});
    for (const row_t& r : rows) {
        // int() keeps a one-byte element from being streamed as a character.
        SCOPED_TRACE(testing::Message() << "profile " << int(r.profile[0]) << "," << int(r.profile[1]) << " flying "
                                        << r.flying);
        rules_t t(field, r.profile, r.flying);
        EXPECT_EQ(t.rules.land, r.land);
        EXPECT_EQ(t.rules.water, r.water);
        EXPECT_EQ(t.rules.water_better, r.water_better);
        EXPECT_EQ(t.rules.no_movement, r.no_movement);
        EXPECT_EQ(t.rules.flies, r.flies);
        EXPECT_EQ(t.rules.mode, r.mode);
        EXPECT_EQ(t.rules.single_step_index(), r.single);
        EXPECT_EQ(t.rules.bridge_step_index(), r.bridge);
        EXPECT_EQ(&t.rules.walk_profile(), &t.profile) << "the rules keep the unit's own profile";
    }
}

TEST(TerrainWalk, KindsAUnitMayEnterAreWhereItMayStopAndPass) {
    struct row_t {
        walk_profile profile;
        std::int32_t flying;
        bool kinds[6];  // none, land, water, bridge, fly, an unknown kind 7
    };
    // Fly cells ask only for flying above 0, even from a unit without any move. Land is refused
    // just to the unit that has a water move and no land move.
    const row_t rows[] = {
        {{3, 0, 0, 0}, 0, {false, true, false, true, false, false}},
        {{0, 4, 0, 0}, 0, {false, false, true, true, false, false}},
        {{3, 2, 0, 0}, 0, {false, true, true, true, false, false}},
        {{3, 3, 0, 0}, 1, {false, true, true, true, true, false}},
        // A unit that cannot move still stands on land and bridges.
        {{0, 0, 0, 0}, 0, {false, true, false, true, false, false}},
        {{0, 0, 0, 0}, 1, {false, true, false, true, true, false}},
    };
    field_t field({"#.wbf"});
    field.terrain.cells.push_back(7);  // a kind the document never writes, in a sixth cell
    // The width has to grow with the added cell. Otherwise (5, 0) would lie outside the grid and
    // its refusal would say nothing about kind 7.
    field.terrain.width = 6;
    for (const row_t& r : rows) {
        rules_t t(field, r.profile, r.flying);
        const TERRAIN_ID kinds[] = {terrain_none, terrain_land, terrain_water, terrain_bridge, terrain_fly, 7};
        // k is both the position in the kind list and the column holding that kind, so the two
        // orders must match.
        for (int k = 0; k < 6; ++k) {
            SCOPED_TRACE(testing::Message() << "profile " << int(r.profile[0]) << "," << int(r.profile[1])
                                            << " flying " << r.flying << " kind " << kinds[k]);
            EXPECT_EQ(t.rules.may_enter_kind(kinds[k]), r.kinds[k]);
            EXPECT_EQ(t.rules.can_stop({k, 0}), r.kinds[k]);
            EXPECT_EQ(t.rules.can_pass({k, 0}), r.kinds[k]);
        }
        EXPECT_FALSE(t.rules.can_stop({-1, 0})) << "outside the grid is no ground";
        EXPECT_FALSE(t.rules.can_pass({0, 1}));
    }
}

// Steps from the land cell (0, 0) of a level row onto each kind.
TEST(TerrainWalk, StepIndexOfEachKindByMode) {
    struct row_t {
        const char* what;
        walk_profile profile;
        std::int32_t flying;
        std::int32_t index[5];  // onto land, water, bridge, fly, no ground
    };
    // A flier uses one index for all ground, that of its larger move: {2, 3} gives 0 even onto
    // land, and a tie gives 1. Being allowed to stand on a cell is not enough for a step, so the
    // units without a move get -1 throughout.
    const row_t rows[] = {
        {"land only", {3, 0, 0, 0}, 0, {0, -1, 0, -1, -1}},
        {"water only", {0, 4, 0, 0}, 0, {-1, 1, 1, -1, -1}},
        {"both, land farther", {3, 2, 0, 0}, 0, {1, 0, 1, -1, -1}},
        {"both, water farther", {2, 3, 0, 0}, 0, {1, 0, 0, -1, -1}},
        {"cannot move", {0, 0, 0, 0}, 0, {-1, -1, -1, -1, -1}},
        {"flier", {3, 3, 0, 0}, 1, {1, 1, 1, 1, -1}},
        {"flier swimming farther", {2, 3, 0, 0}, 1, {0, 0, 0, 0, -1}},
        {"flier on land only", {3, 0, 0, 0}, 1, {0, 0, 0, 0, -1}},
        {"flier that cannot move", {0, 0, 0, 0}, 1, {-1, -1, -1, -1, -1}},
    };
    field_t field({"..wbf#"});
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.what);
        rules_t t(field, r.profile, r.flying);
        for (int k = 0; k < 5; ++k) {
            SCOPED_TRACE(testing::Message() << "target " << k + 1);
            // The direct computation and the remembered answer must agree; new rules for each row
            // mean nothing is carried over from another profile.
            EXPECT_EQ(t.rules.compute_step_index({0, 0}, {k + 1, 0}), r.index[k]);
            EXPECT_EQ(t.rules.step_index({0, 0}, {k + 1, 0}), r.index[k]);
        }
        EXPECT_EQ(t.rules.step_index({0, 0}, {-1, 0}), -1) << "outside the grid";
    }
}

// Steps between two cells whose centres differ in height.
TEST(TerrainWalk, ClimbAndWaterClimb) {
    struct row_t {
        const char* what;
        std::int8_t climb, water_climb;
        char from, to;
        float rise;  // world units, from -> to
        bool allowed;
    };
    // A level is 1.25 units, and the climb limit applies downward as well as upward. A rise of
    // 1.875 is 1.5 levels, rounds to 2 and fails climb 1, while 3.125 is 2.5 levels, rounds to 2
    // and passes climb 2. When either cell is water or a bridge, the larger of the two climbs is
    // the limit.
    const row_t rows[] = {
        {"one level up with climb 1", 1, 0, '.', '.', 1.25f, true},
        {"one level up with climb 0", 0, 0, '.', '.', 1.25f, false},
        {"one level down with climb 0", 0, 0, '.', '.', -1.25f, false},
        {"a rise under half a level counts as none", 0, 0, '.', '.', 0.6f, true},
        {"two and a half levels round to two", 2, 0, '.', '.', 3.125f, true},
        {"one and a half levels round to two", 1, 0, '.', '.', 1.875f, false},
        {"water climb does not help on land", 0, 2, '.', '.', 1.25f, false},
        {"water climb onto water", 0, 2, '.', 'w', 1.25f, true},
        {"water climb from water", 0, 2, 'w', '.', 1.25f, true},
        {"water climb onto a bridge", 0, 2, '.', 'b', 2.5f, true},
        {"water climb below its limit", 0, 1, 'w', 'w', 2.5f, false},
        {"a smaller water climb is not used", 2, 1, 'w', 'w', 2.5f, true},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.what);
        field_t field({std::string{r.from, r.to}});
        field.lift({1, 0}, r.rise);
        // Both moves are 3, so every kind used here can be entered and a -1 can come only from the
        // height.
        rules_t t(field, {3, 3, r.climb, r.water_climb}, 0);
        EXPECT_EQ(t.rules.compute_step_index({0, 0}, {1, 0}) != -1, r.allowed);
    }
    // A flier is held by the climb like anyone else.
    field_t field({".."});
    // Two levels: climb 1 refuses the step and climb 2 allows it, with index 1 because equal moves
    // go to land.
    field.lift({1, 0}, 2.5f);
    EXPECT_EQ(rules_t(field, {3, 3, 1, 0}, 1).rules.compute_step_index({0, 0}, {1, 0}), -1);
    EXPECT_EQ(rules_t(field, {3, 3, 2, 0}, 1).rules.compute_step_index({0, 0}, {1, 0}), 1);
}

// compare_parents of a -> target against c -> target, the target (1, 1) in
// the middle of a 3 x 3 field whose cells the rows set.
TEST(TerrainWalk, CompareParents) {
    struct row_t {
        const char* what;
        walk_profile profile;
        std::int32_t flying;
        const char* kinds;  // the first row: a = (0, 1)'s kind, c = (1, 0)'s kind
        float a_height, c_height;
        std::int32_t expected;
    };
    // Negative means a is the better parent. Fewer levels to the target win first: 1.25 against
    // 2.5 is 1 level against 2, giving -1. On a tie the larger move for the parent's own kind
    // wins, so land 3 beats water 2. Climbs of 5 keep all these steps possible.
    const row_t rows[] = {
        {"a climbs less", {3, 2, 5, 5}, 0, "..", 1.25f, 2.5f, -1},
        {"a climbs more", {3, 2, 5, 5}, 0, "..", 2.5f, 1.25f, 1},
        {"equal climbs, equal moves: the kinds are not looked at", {3, 3, 5, 5}, 0, "w.", 0.0f, 0.0f, 0},
        {"equal climbs: land pays more than water for land 3, water 2", {3, 2, 5, 5}, 0, ".w", 0.0f, 0.0f, -1},
        {"equal climbs: water first for land 2, water 3", {2, 3, 5, 5}, 0, ".w", 0.0f, 0.0f, 1},
        {"a bridge counts the larger move", {2, 3, 5, 5}, 0, "bw", 0.0f, 0.0f, 0},
        {"equal climbs and moves", {3, 2, 5, 5}, 0, "..", 1.25f, 1.25f, 0},
        {"a flier finds every way equal", {3, 2, 5, 5}, 1, ".w", 1.25f, 2.5f, 0},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.what);
        // Cells are (column, row), so c's kind goes into the middle of the top row and a's kind
        // starts the second row.
        field_t field({std::string{'.', r.kinds[1], '.'}, std::string{r.kinds[0], '.', '.'}, "..."});
        const grid_cell_t a{0, 1}, c{1, 0}, target{1, 1};
        field.lift(a, r.a_height);
        field.lift(c, r.c_height);
        rules_t t(field, r.profile, r.flying);
        EXPECT_EQ(t.rules.compare_parents(a, target, c, target), r.expected);
        // The argument order differs from compare_parents: both parents come first, then the
        // target. A tie is not a preference for a.
        EXPECT_EQ(t.rules.prefer_parent(a, c, target), r.expected < 0);
    }
}

// The rules keep each pair's step index until reset.
TEST(TerrainWalk, StepIndexIsComputedOncePerPairUntilReset) {
    // step_index reaches the virtual compute_step_index only for a pair it has not stored, so
    // counting the calls here shows when a stored answer was used.
    struct counting_t final : walk_range_traits_t {
        using walk_range_traits_t::walk_range_traits_t;
        std::int32_t compute_step_index(const grid_cell_t& a, const grid_cell_t& b) override {
            ++computed;
            return walk_range_traits_t::compute_step_index(a, b);
        }
        int computed = 0;
    };
    field_t field({"..."});
    // A named object, because the rules keep referring to it after construction; a temporary would
    // be gone by the first call.
    const walk_profile profile{3, 0, 0, 0};
    counting_t rules(field.ref(), profile, 0, field);
    EXPECT_EQ(rules.step_index({0, 0}, {1, 0}), 0);
    EXPECT_EQ(rules.step_index({0, 0}, {1, 0}), 0);
    EXPECT_EQ(rules.computed, 1);
    EXPECT_EQ(rules.step_index({1, 0}, {0, 0}), 0) << "the pair is ordered";
    EXPECT_EQ(rules.computed, 2);
    // A changed field shows only after the reset.
    field.terrain.cells[1] = terrain_none;
    // Still 0 although the target is no ground now: the stored answer is returned without looking
    // at the field.
    EXPECT_EQ(rules.step_index({0, 0}, {1, 0}), 0);
    rules.reset_cache();
    EXPECT_EQ(rules.step_index({0, 0}, {1, 0}), -1);
    // Two computations before the reset and one after it; the outdated answer in between cost
    // none.
    EXPECT_EQ(rules.computed, 3);
}

// The height difference is taken without its sign, divided by 1.25 and rounded. Ties tell the
// rounding apart: 0.5 gives 0 and 2.5 gives 2, where rounding halves away from zero would give 1
// and 3. The heights are exact in binary, so the ties are real ones.
TEST(TerrainWalk, HeightLevelsRoundHalvesToEven) {
    EXPECT_EQ(height_levels(0.0f, 0.625f), 0);   // half a level
    EXPECT_EQ(height_levels(0.0f, 1.875f), 2);   // one and a half
    EXPECT_EQ(height_levels(3.125f, 0.0f), 2);   // two and a half, downward
    EXPECT_EQ(height_levels(-1.25f, 1.25f), 2);
}

}  // namespace
