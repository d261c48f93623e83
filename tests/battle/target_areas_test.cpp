// The target areas over a small world of battle units on an open field:
// the overlay of the basic attack, the target kinds, the partition of aimed
// cells, the placing test of summons, and the move-then-act area, which
// moves the actor through the cell index and must always put it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/battle_unit_fixture.h"
#include "battle/logic/action_input.h"
#include "battle/logic/target_areas.h"
#include "battle/logic/unit_registry.h"
#include "data/range_shapes.h"
#include "files/binvalue_json.h"
#include "files/bt_config.h"

namespace {

using namespace battle_unit_test;
using Logic::cell_t;
using cells_t = std::vector<cell_t>;
namespace Range = Info::Range;

constexpr gameid::RACE_ID hero = 1;
constexpr gameid::RACE_ID swimmer = 2;
constexpr gameid::RACE_ID bird = 3;
constexpr gameid::RACE_ID foe = 0x21000001;
constexpr gameid::SKILL_ID poke = 0x20000010;      // one enemy beside the actor
constexpr gameid::SKILL_ID blast = 0x20000011;     // area around a cell beside the actor
constexpr gameid::SKILL_ID everyone = 0x20000012;  // the whole field
constexpr gameid::SKILL_ID summon = 0x20000013;    // places a unit beside the actor
constexpr Info::RANGE_ID cross_range = 0x32100002;      // the four cells beside, for every direction
constexpr Info::RANGE_ID plus_range = 0x32100003;       // the cross and its centre

constexpr std::uint8_t enemies_alive = 0x24;

Info::Active::activeinf_t skill(gameid::SKILL_ID id, Info::RANGE_ID impact, Info::RANGE_ID effect,
                                std::uint8_t units = enemies_alive) {
    auto a = active_record(id);
    a.impact_range = impact;
    a.effect_range = effect;
    a.target[0] = units;
    return a;
}

class TargetAreasTest : public ::testing::Test {
public:
    TargetAreasTest() {
        Range::drop_table();
        auto walker = race_record(hero);
        walker.move_water = 0;  // four land steps
        auto swims = race_record(swimmer);
        swims.move_land = 0;
        swims.move_water = 2;
        auto flies = race_record(bird);
        flies.move_land = 0;
        flies.move_water = 0;
        world.races = {walker, swims, flies, race_record(foe)};
        world.passives = {passive_record(bird, EFFICACY_ID::flies)};
        auto summoning = skill(summon, cross_range, Range::range_it, 0);
        summoning.efficacy = Info::Active::EFFICACY_ID::summon;
        world.actives = {skill(poke, cross_range, Range::range_it), skill(blast, cross_range, plus_range),
                         skill(everyone, Range::range_it, Range::range_infinity), summoning};
        world.masters = {master_record(hero, poke)};
        world.records.put_bytes("btRange", orvik::binvalue::json_to_document(nlohmann::json::parse(
                                               R"({"839909378": [[0, -1, -1, 0, 1, 0, 0, 1], 1],
                                                   "839909379": [[0, -1, -1, 0, 0, 0, 1, 0, 0, 1], 1]})")));
        field.width = 6;
        field.height = 6;
        field.cells.assign(36, Info::Terrain::terrain_land);
        field.cells[5 + 6 * 2] = Info::Terrain::terrain_water;  // (5, 2)
        world.load();
    }
    ~TargetAreasTest() override { Range::drop_table(); }

    std::shared_ptr<Logic::action_input_t> input_for(Logic::unit_t& actor) {
        return Logic::make_action_input(actor, actor.cell(), actor.facing(), &field);
    }

    unit_world_t world;
    Info::Terrain::terraininf_t field;
};

bool holds(const cells_t& cells, cell_t cell) { return std::binary_search(cells.begin(), cells.end(), cell); }

TEST_F(TargetAreasTest, OverlayOfTheBasicAttack) {
    // A unit whose race has no basic attack keeps its origin cells only.
    auto plain = world.add_enemy(foe, {4, 4});
    const auto bare = Logic::attack_area(*plain, {{4, 4}, {4, 5}}, &field);
    EXPECT_EQ(bare.origin_cells, (cells_t{{4, 4}, {4, 5}}));
    EXPECT_TRUE(bare.attack_cells.empty());
    EXPECT_TRUE(bare.effect_cells.empty());

    // The cross around each origin, without the origins, clipped to the grid.
    auto human = world.add_human(hero, {0, 0});
    const auto area = Logic::attack_area(*human, {{0, 0}, {1, 0}}, &field);
    EXPECT_EQ(area.origin_cells, (cells_t{{0, 0}, {1, 0}}));
    EXPECT_EQ(area.attack_cells, (cells_t{{2, 0}, {0, 1}, {1, 1}}));
    // A single-target basic attack covers nothing beyond its aims.
    EXPECT_TRUE(area.effect_cells.empty());

    // The walk range: every cell within four land steps, the attack around.
    const auto walked = Logic::walk_range(*human, &field);
    EXPECT_EQ(walked.origin_cells.size(), 15u);
    EXPECT_TRUE(holds(walked.origin_cells, {4, 0}));
    EXPECT_TRUE(holds(walked.attack_cells, {5, 0}));
    EXPECT_FALSE(holds(walked.attack_cells, {0, 0}));
}

TEST_F(TargetAreasTest, AreaAttackEffectCellsLeaveAimsAndOrigins) {
    world.masters = {master_record(hero, blast)};
    world.load();
    auto human = world.add_human(hero, {2, 2});
    const cells_t origins{{2, 2}};
    const auto area = Logic::attack_area(*human, origins, &field);
    EXPECT_EQ(area.attack_cells, (cells_t{{2, 1}, {1, 2}, {3, 2}, {2, 3}}));
    // The crosses around the aims, minus the aims and the origin.
    EXPECT_EQ(area.effect_cells, (cells_t{{2, 0}, {1, 1}, {3, 1}, {0, 2}, {4, 2}, {1, 3}, {3, 3}, {2, 4}}));
    // Without a terrain there are no effect cells.
    EXPECT_TRUE(Logic::attack_area(*human, origins).effect_cells.empty());
}

TEST(TargetKind, ByRanges) {
    struct row_t {
        Info::RANGE_ID impact, effect;
        std::uint32_t flags;
        std::int32_t kind;
    } rows[] = {
        {cross_range, Range::range_it, 0, 1},
        {Range::range_near, cross_range, Info::Active::flags::target_filter_8, 1},
        {Range::range_near, cross_range, 0, -1},
        {cross_range, Range::range_infinity, 0, 0},
        {cross_range, Range::range_near, 0, 0},
        {cross_range, cross_range, Info::Active::flags::target_filter_8, -1},
    };
    for (const row_t& r : rows) {
        auto a = skill(1, r.impact, r.effect);
        a.flags = r.flags;
        EXPECT_EQ(Logic::target_kind(a), r.kind) << std::hex << r.impact << " " << r.effect;
    }
}

TEST_F(TargetAreasTest, SingleTargetCellsArePartitionedStably) {
    auto human = world.add_human(hero, {2, 2});
    world.add_enemy(foe, {3, 2});
    world.add_enemy(foe, {2, 1});
    auto input = input_for(*human);
    ASSERT_TRUE(input->set_skill(Logic::make_skill_use(poke)));
    const auto [valid, other] = Logic::target_cells(*input, input->skill(), 0);
    EXPECT_EQ(valid, (cells_t{{2, 1}, {3, 2}}));
    EXPECT_EQ(other, (cells_t{{1, 2}, {2, 3}}));

    const auto area = input->target_area();
    EXPECT_EQ(area.valid_cells, valid);
    EXPECT_EQ(area.other_cells, other);
    EXPECT_TRUE(area.effect_cells.empty());
    ASSERT_EQ(area.effect_map.size(), 2u);
    EXPECT_EQ(area.effect_map.at({3, 2}), (cells_t{{3, 2}}));

    // An area skill may be aimed at every cell; its effect spreads beyond.
    ASSERT_TRUE(input->set_skill(Logic::make_skill_use(blast)));
    const auto wide = input->target_area();
    EXPECT_EQ(wide.valid_cells, (cells_t{{2, 1}, {1, 2}, {3, 2}, {2, 3}}));
    EXPECT_TRUE(wide.other_cells.empty());
    EXPECT_TRUE(holds(wide.effect_cells, {4, 2}));
    EXPECT_FALSE(holds(wide.effect_cells, {3, 2}));
    EXPECT_EQ(wide.effect_map.size(), 4u);

    // A set naming no skill gives nothing.
    const auto none = Logic::target_cells(*input, Logic::skill_set_t{}, 0);
    EXPECT_TRUE(none.first.empty() && none.second.empty());
}

TEST_F(TargetAreasTest, HitsOfAnAreaSkill) {
    auto human = world.add_human(hero, {2, 2});
    auto near = world.add_enemy(foe, {3, 2});
    auto beyond = world.add_enemy(foe, {4, 2});
    world.add_enemy(foe, {0, 0});
    world.add_human(hero, {3, 3});  // a friend is not hit
    const auto hit = Logic::cell_targets(*human, {3, 2}, world.actives[1], 0, &field);
    EXPECT_TRUE(hit.found);
    std::vector<Logic::unit_t*> units;
    for (Logic::unit_t& u : hit.units) units.push_back(&u);
    std::vector<Logic::unit_t*> expected{near.get(), beyond.get()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(units, expected);
    EXPECT_FALSE(Logic::cell_targets(*human, {1, 5}, world.actives[1], 0, &field).found);
}

// Where a summon may place the unit of a key: nobody there and ground the
// unit can stand on.
TEST_F(TargetAreasTest, SummonPlacesOnlyWhereTheUnitMayStand) {
    auto human = world.add_human(hero, {4, 2});
    world.add_enemy(foe, {3, 2});
    const auto& row = world.actives[3];
    struct row_t {
        cell_t cell;
        gameid::UNIT_ID key;
        bool found;
    } rows[] = {
        {{4, 1}, 0, true},          {{3, 2}, 0, false},      {{3, 2}, hero, false},
        {{4, 1}, hero, true},       {{5, 2}, hero, false},   {{5, 2}, swimmer, true},
        {{4, 1}, swimmer, false},   {{4, 1}, 0x00FFFFF0, false}, {{4, 1}, -5, false},
    };
    for (const row_t& r : rows)
        EXPECT_EQ(Logic::cell_targets(*human, r.cell, row, r.key, &field).found, r.found)
            << r.cell.x << "," << r.cell.z << " key " << r.key;
    // Only fliers stand on flying cells.
    field.cells[4 + 6 * 1] = Info::Terrain::terrain_fly;
    EXPECT_FALSE(Logic::cell_targets(*human, {4, 1}, row, hero, &field).found);
    EXPECT_TRUE(Logic::cell_targets(*human, {4, 1}, row, bird, &field).found);
}

TEST_F(TargetAreasTest, MoveThenActChoosesTheActorsOwnCellAndPutsItBack) {
    auto human = world.add_human(hero, {2, 2});
    auto enemy = world.add_enemy(foe, {3, 2});
    auto input = input_for(*human);
    const auto area = Logic::move_action_area(*input, Logic::make_skill_set(poke), 0);

    EXPECT_GT(area.walk_cells.size(), 1u);
    EXPECT_EQ(area.destinations.size(), area.walk_cells.size());
    ASSERT_EQ(area.choices.count({3, 2}), 1u);
    const auto& choice = area.choices.at({3, 2});
    EXPECT_EQ(choice.destination, (cell_t{2, 2}));
    EXPECT_EQ(choice.movement_left, Logic::movement_left_here);
    EXPECT_EQ(choice.facing, 1);
    EXPECT_EQ(area.target_units.at({3, 2}), (cells_t{{3, 2}}));
    EXPECT_EQ(area.valid_cells, (cells_t{{3, 2}}));
    EXPECT_FALSE(holds(area.other_cells, {3, 2}));

    // An empty cell is best aimed at from where the most movement is left.
    ASSERT_EQ(area.choices.count({0, 2}), 1u);
    EXPECT_NE(area.choices.at({0, 2}).destination, (cell_t{2, 2}));

    EXPECT_EQ(human->cell(), (cell_t{2, 2}));
    EXPECT_EQ(Logic::units_at({2, 2}), (std::vector<Logic::unit_t*>{human.get()}));
    for (const cell_t& c : area.walk_cells)
        if (c != cell_t{2, 2}) EXPECT_TRUE(Logic::units_at(c).empty()) << c.x << "," << c.z;
}

TEST_F(TargetAreasTest, InfinitySkillVisitsOnlyTheActorsCell) {
    auto human = world.add_human(hero, {2, 2});
    world.add_enemy(foe, {5, 5});
    auto input = input_for(*human);
    const auto area = Logic::move_action_area(*input, Logic::make_skill_set(everyone), 0);
    EXPECT_EQ(Logic::target_kind(world.actives[2]), 0);
    EXPECT_GT(area.walk_cells.size(), 1u);
    ASSERT_EQ(area.destinations.size(), 1u);
    EXPECT_EQ(area.destinations.begin()->first, (cell_t{2, 2}));
    EXPECT_EQ(area.valid_cells, (cells_t{{2, 2}}));
    EXPECT_EQ(area.choices.at({2, 2}).movement_left, Logic::movement_left_here);

    // A set naming no skill keeps only the walk cells.
    const auto none = Logic::move_action_area(*input, Logic::skill_set_t{}, 0);
    EXPECT_TRUE(none.destinations.empty());
    EXPECT_EQ(none.walk_cells, area.walk_cells);
}

TEST_F(TargetAreasTest, UnitThatMayNotMoveActsFromItsCellOnly) {
    auto human = world.add_human(hero, {2, 2});
    world.add_enemy(foe, {3, 1});
    human->count_move();  // its one move is spent
    auto input = input_for(*human);
    const auto area = Logic::move_action_area(*input, Logic::make_skill_set(blast), 0);
    EXPECT_TRUE(area.walk_cells.empty());
    ASSERT_EQ(area.destinations.size(), 1u);
    // The area reaches the enemy aimed at either cell beside it.
    EXPECT_EQ(area.valid_cells, (cells_t{{2, 1}, {3, 2}}));
    EXPECT_EQ(area.other_cells, (cells_t{{1, 2}, {2, 3}}));
    EXPECT_EQ(area.target_units.at({2, 1}), (cells_t{{3, 1}}));
}

// A hit test that throws on the second destination leaves the actor and
// the cell index as they were.
TEST_F(TargetAreasTest, ThrowingHitTestLeavesTheActorOnItsCell) {
    auto human = world.add_human(hero, {2, 2}, 3);
    auto input = input_for(*human);
    const Range::walk_result_t& walk = input->walk_range();
    Logic::move_action_area_t area;
    cell_t thrown_at = Info::Terrain::invalid_cell;
    const Logic::move_hit_test_t throwing = [&](Logic::unit_t& actor, cell_t, const Logic::activeinf_t&,
                                                std::int32_t, gameid::UNIT_ID, const Info::Terrain::terraininf_t&) {
        if (actor.cell() != cell_t{2, 2}) {
            thrown_at = actor.cell();
            throw std::runtime_error("hit test failed");
        }
        return Logic::hit_result_t{};
    };
    EXPECT_THROW(area.compute(walk, *human, Logic::make_skill_set(poke), 0, &field, throwing), std::runtime_error);
    ASSERT_NE(thrown_at, Info::Terrain::invalid_cell);
    EXPECT_EQ(human->cell(), (cell_t{2, 2}));
    EXPECT_EQ(human->facing(), 3);
    EXPECT_EQ(Logic::units_at({2, 2}), (std::vector<Logic::unit_t*>{human.get()}));
    EXPECT_TRUE(Logic::units_at(thrown_at).empty());
}

}  // namespace

namespace {

// A target reached from two destinations with the same movement left is
// chosen from the one with the shorter route, even when the longer one is
// visited first.
TEST_F(TargetAreasTest, TiesGoToTheShorterRoute) {
    auto human = world.add_human(hero, {2, 2});
    world.add_enemy(foe, {2, 0});
    Range::walk_result_t walk;
    walk.start = {2, 2};
    const auto reach = [&walk](cell_t cell, cell_t parent, std::int32_t steps, bool stop) {
        walk.reached.try_emplace(cell, Range::reach_t{parent, 4, stop, 0, steps});
    };
    walk.reached.try_emplace({2, 2}, Range::reach_t{Range::no_parent, 0, true, 16, 0});
    reach({1, 2}, {2, 2}, 1, false);
    reach({1, 1}, {1, 2}, 2, false);
    reach({1, 0}, {1, 1}, 3, true);  // three steps away, beside the target
    reach({2, 1}, {2, 2}, 1, true);  // one step away, beside it too
    walk.offsets = {{-1, -2}, {0, -1}, {0, 0}};
    ASSERT_EQ(walk.cells(), (cells_t{{1, 0}, {2, 1}, {2, 2}}));

    Logic::move_action_area_t area;
    area.compute(walk, *human, Logic::make_skill_set(poke), 0, &field);
    ASSERT_EQ(area.choices.count({2, 0}), 1u);
    EXPECT_EQ(area.choices.at({2, 0}).destination, (cell_t{2, 1}));
    EXPECT_EQ(area.choices.at({2, 0}).movement_left, 0);
    EXPECT_EQ(area.choices.at({2, 0}).facing, 0);
    EXPECT_EQ(human->cell(), (cell_t{2, 2}));
}

}  // namespace

namespace {

// Flat ground at the cell's height: the same plane y = height in all four
// quarters. With the rays cast from 31 down to -1 (a span of 32), heights
// that are sums of small powers of two come back exactly.
void set_ground(Info::Terrain::terraininf_t& field, cell_t cell, float height) {
    field.top = 31.0f;
    if (field.geometry.size() != field.cells.size()) field.geometry.resize(field.cells.size());
    for (auto& plane : field.geometry[static_cast<std::size_t>(field.index_of(cell))].planes)
        plane = {0.0f, 1.0f, 0.0f, -height};
}

// The height filter of a flagged skill. Levels are 20 times the ground
// height at the cell centre, halves to even; the reach is 2 x tuning key 73
// levels of 1.25 (so 50 of those levels with the key at 1), or, with the
// own-limits flag and no flight, the actor's climb: the first limit, the
// second by water (either cell, tested first), the greater by a bridge.
TEST_F(TargetAreasTest, HeightFilterKeepsTargetsWithinTheReach) {
    using Info::Terrain::terrain_bridge;
    using Info::Terrain::terrain_land;
    using Info::Terrain::terrain_water;
    constexpr gameid::RACE_ID climber = 4;  // climbs 8 levels on land, 4 by water
    constexpr gameid::RACE_ID diver = 5;    // climbs 4 levels on land, 8 by water
    constexpr gameid::RACE_ID glider = 6;   // a climber that flies
    for (gameid::RACE_ID id : {climber, diver, glider}) world.races.push_back(race_record(id));
    // Zero rates: each climb limit is 2 x the passive's value.
    world.passives.push_back(passive_record(climber, EFFICACY_ID::height_change, 4, 2));
    world.passives.push_back(passive_record(diver, EFFICACY_ID::height_change, 2, 4));
    world.passives.push_back(passive_record(glider, EFFICACY_ID::height_change, 4, 2));
    world.passives.push_back(passive_record(glider, EFFICACY_ID::flies));
    world.load();
    {
        auto probe = world.add_enemy(climber, {0, 0});
        ASSERT_EQ(probe->movement()[2], 8);
        ASSERT_EQ(probe->movement()[3], 4);
        world.units.clear();
    }

    constexpr std::uint32_t filter = Info::Active::flags::target_filter_8;
    constexpr std::uint32_t own = filter | Info::Active::flags::target_filter_4;
    const cell_t here{2, 2}, there{3, 2};
    struct row_t {
        const char* what;
        gameid::RACE_ID actor;
        std::uint32_t flags;
        std::int32_t key_73;
        Info::Terrain::TERRAIN_ID actor_ground, target_ground;
        float actor_height, target_height;
        bool kept;
    } rows[] = {
        {"same level, far up", climber, filter, 1, terrain_land, terrain_land, 20.0f, 20.0f, true},
        {"the reach above", climber, filter, 1, terrain_land, terrain_land, 0.0f, 2.5f, true},
        {"beyond the reach above", climber, filter, 1, terrain_land, terrain_land, 0.0f, 2.5625f, false},
        {"the reach below", climber, filter, 1, terrain_land, terrain_land, 2.5f, 0.0f, true},
        {"beyond the reach below", climber, filter, 1, terrain_land, terrain_land, 2.5625f, 0.0f, false},
        // 0.625 -> 1 and 51.25 -> 51: 50 apart; truncated, 0 and 51.
        {"levels are rounded, not truncated", climber, filter, 1, terrain_land, terrain_land, 0.03125f, 2.5625f,
         true},
        // 2.5 -> 2 and 52.8125 -> 53: 51 apart; halves rounded up, 3 and 53.
        {"halves round to even", climber, filter, 1, terrain_land, terrain_land, 0.125f, 2.640625f, false},
        {"twice key 73 levels", climber, filter, 3, terrain_land, terrain_land, 0.0f, 7.5f, true},
        {"no filter without the flag", climber, 0, 1, terrain_land, terrain_land, 0.0f, 20.0f, true},
        {"own first limit on land", climber, own, 1, terrain_land, terrain_land, 0.0f, 7.5f, true},
        {"beyond the own limit", climber, own, 1, terrain_land, terrain_land, 0.0f, 10.0625f, false},
        {"target on water: second limit", climber, own, 1, terrain_land, terrain_water, 0.0f, 7.5f, false},
        {"actor on water: second limit", climber, own, 1, terrain_water, terrain_land, 0.0f, 7.5f, false},
        {"water before bridge", climber, own, 1, terrain_bridge, terrain_water, 0.0f, 7.5f, false},
        {"bridge: the greater, first", climber, own, 1, terrain_land, terrain_bridge, 0.0f, 7.5f, true},
        {"bridge: the greater, second", diver, own, 1, terrain_bridge, terrain_land, 0.0f, 7.5f, true},
        {"diver on land: first limit", diver, own, 1, terrain_land, terrain_land, 0.0f, 7.5f, false},
        {"a flier takes key 73", glider, own, 1, terrain_land, terrain_land, 0.0f, 3.0f, false},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.what);
        world.records.config(("{\"0\": {\"73\": " + std::to_string(r.key_73) + "}}").c_str());
        orvik::btConfig::table().set_needs_load();
        field.cells[static_cast<std::size_t>(field.index_of(here))] = r.actor_ground;
        field.cells[static_cast<std::size_t>(field.index_of(there))] = r.target_ground;
        set_ground(field, here, r.actor_height);
        set_ground(field, there, r.target_height);
        ASSERT_EQ(field.height_at({3.5f, 2.5f}), r.target_height);

        auto actor = world.add_enemy(r.actor, here);
        world.add_human(hero, there);
        auto sniping = skill(poke, cross_range, Range::range_it);
        sniping.flags = r.flags;
        const auto hit = Logic::cell_targets(*actor, there, sniping, 0, &field);
        EXPECT_EQ(hit.found != 0, r.kept);
        EXPECT_EQ(hit.units.size(), r.kept ? 1u : 0u);
        world.units.clear();
    }
    orvik::btConfig::table().set_needs_load();
}

// Destinations with the same movement left and routes of the same length:
// the walk rules compare the routes step by step, (parent, cell) against
// (parent, cell), and the route with more steps in its favour wins; a
// parent cell someone stands on is the worse one. A tie keeps the earlier.
TEST_F(TargetAreasTest, EqualRoutesAreChosenByCountingTheWalkRulesVotes) {
    auto human = world.add_human(hero, {2, 3});
    world.add_enemy(foe, {2, 0});
    // Two routes of four steps from (2, 3): up column 1 to (1, 0), up
    // column 3 to (3, 0); both beside the enemy, both with 3 left.
    Range::walk_result_t walk;
    walk.start = {2, 3};
    walk.reached.try_emplace({2, 3}, Range::reach_t{Range::no_parent, 0, true, 16, 0});
    for (const std::int32_t x : {1, 3}) {
        walk.reached.try_emplace({x, 3}, Range::reach_t{{2, 3}, 4, false, 12, 1});
        walk.reached.try_emplace({x, 2}, Range::reach_t{{x, 3}, 4, false, 8, 2});
        walk.reached.try_emplace({x, 1}, Range::reach_t{{x, 2}, 4, false, 4, 3});
        walk.reached.try_emplace({x, 0}, Range::reach_t{{x, 1}, 1, true, 3, 4});
    }
    walk.offsets = {{-1, -3}, {1, -3}, {0, 0}};
    const std::size_t kept_units = world.units.size();

    const cell_t left{1, 0}, right{3, 0};
    struct row_t {
        const char* what;
        cells_t standing;
        cell_t chosen;
    } rows[] = {
        {"no votes: the earlier destination", {}, left},
        {"a unit on the left route's last parent", {{1, 1}}, right},
        {"one vote for the left, two against it", {{3, 1}, {1, 2}, {1, 3}}, right},
        {"one vote against the left, two for it", {{1, 1}, {3, 2}, {3, 3}}, left},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.what);
        for (const cell_t& cell : r.standing) world.add_enemy(foe, cell);
        Logic::move_action_area_t area;
        area.compute(walk, *human, Logic::make_skill_set(poke), 0, &field);
        ASSERT_EQ(area.choices.count({2, 0}), 1u);
        EXPECT_EQ(area.choices.at({2, 0}).destination, r.chosen);
        EXPECT_EQ(area.choices.at({2, 0}).movement_left, 3);
        world.units.resize(kept_units);
    }
}

}  // namespace
