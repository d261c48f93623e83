// The moves of active skills on a small field with a ledge, a wall and
// water: pushes and their chains, falls, the random warp's choice, the
// refresh, the leap, the deferred follow-up mark and the turn shift, and
// what a forecast leaves of them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>

#include "battle/hit_fixture.h"
#include "battle/logic/active_moves.h"
#include "battle/logic/dispatch.h"
#include "battle/logic/hit_tests.h"
#include "data/terrain_surface.h"

namespace {

using namespace hit_test;
using Info::Active::EFFICACY_ID;
namespace flags = Info::Active::flags;
namespace Terrain = Info::Terrain;

constexpr gameid::RACE_ID comrade = 7;
constexpr gameid::RACE_ID anchored = 0x21000040;  // resists displacement, and shows it
// The id serves twice: the fixture registers a passive and a timed condition under it, and the
// turn shift test puts it in the row's modifier_flags to name the condition that exempts.
constexpr Info::CONDITION_ID exempt = 0x29000600;

// An enemy whose cell-sharing test throws once armed.
class throwing_enemy_t : public Logic::enemy_t {
public:
    // The self pointer comes first because objects are built through
    // orvik::pre_shared::make_shared, whose caller passes only the init.
    throwing_enemy_t(const std::shared_ptr<throwing_enemy_t>& self, const Logic::enemy_init_t& init)
        : Logic::enemy_t(self, init) {}
    // Throws only while armed, so a test can set up its units normally and let just the one call
    // under test fail.
    bool can_finish(const Logic::unit_t& other) const override {
        if (armed) throw std::runtime_error("cell test");
        return Logic::enemy_t::can_finish(other);
    }
    bool armed = false;
};

// Each test calls start() first, then adds its units, and then runs one move through push() or a
// compute call. rec() and push() work on the computer that start() makes, so they can't be used
// before it.
class ActiveMovesTest : public ::testing::Test {
public:
    // The extra races, passives and condition must be in the lists before start() runs, because
    // that is where w.load() is called.
    ActiveMovesTest() {
        w.world.races.push_back(race_record(comrade));
        w.world.races.push_back(race_record(anchored));
        auto resists = open_passive(anchored, Info::Passive::EFFICACY_ID::resists_displacement);
        resists.flags = 1;
        w.world.passives.push_back(resists);
        w.world.passives.push_back(open_passive(exempt, Info::Passive::EFFICACY_ID::damage_bonus));
        w.conditions.push_back(timed_condition(exempt, 3, 3));
        // set_height() indexes this vector without a check, so all 36 cells of the 6 x 6 field
        // must exist before the loop below flattens them.
        w.field.geometry.resize(36);
        for (std::int32_t i = 0; i < 36; ++i) set_height({i % 6, i / 6}, 0.0f);
    }
    // start() made w.field the current terrain. This body runs before the members are destroyed,
    // so the default terrain is current again by the time the field goes.
    ~ActiveMovesTest() override { Terrain::make_current(Terrain::default_terrain()); }

    // Flat ground at the height.
    void set_height(cell_t cell, float h) {
        // Cells lie row by row, x first: (2, 3) is index 2 + 6 * 3 = 20. Nothing checks the range,
        // so the cell must lie on the field.
        Terrain::cell_geometry_t& g = w.field.geometry[static_cast<std::size_t>(cell.x + 6 * cell.z)];
        g = {};
        // With normal (0, -1, 0) and constant h the plane is -y + h = 0, so a height of 2.5 puts
        // the surface at y = 2.5 wherever x and z are.
        for (platform::math::plane_t& plane : g.planes) plane = {0.0f, -1.0f, 0.0f, h};
        g.average_height = h;
    }
    void set_kind(cell_t cell, Terrain::TERRAIN_ID kind) { w.field.cells[static_cast<std::size_t>(cell.x + 6 * cell.z)] = kind; }

    // The hero at (2, 0) facing south, and a computer for its poke.
    void start(cell_t hero_cell = {2, 0}, std::int32_t facing = 2) {
        // The order matters: the records are loaded before a unit is made from them, and the unit
        // exists before the computer that acts for it. The aim is the cell one row south whatever
        // the facing, so a test that needs another target sets it afterwards.
        w.load();
        Terrain::make_current(w.field);
        hero_unit = w.world.add_human(hero, hero_cell, facing);
        c = w.computer_for(*hero_unit, {hero_cell.x, hero_cell.z + 1});
    }
    // Drops the units and computers of a case before the next.
    void reset() {
        // The computer goes before the hero, the inputs and the world's units it worked with.
        // Loops also call this before the first start(), when the pointers are still empty and
        // resetting them does nothing. The field is left as it is, so a case that alters the
        // terrain must put it right itself.
        c.reset();
        hero_unit.reset();
        w.input.reset();
        w.inputs.clear();
        w.world.units.clear();
        rows.clear();
    }
    // Tests ask for units added after the computer was made, so work_of has to supply a record on
    // first request. The result is dereferenced unchecked.
    work_t& rec(const std::shared_ptr<Logic::unit_t>& unit) { return *c->work_of(*unit); }
    // Runs one knockback with the given units as its targets, in the order listed. A modifier of 0
    // pushes the way the actor faces; 1 pushes along the line from the actor to the target.
    void push(std::int32_t distance, std::initializer_list<std::shared_ptr<Logic::unit_t>> units,
              std::uint32_t modifier = 0) {
        auto row = row_of(EFFICACY_ID::knockback, flags::hostile, distance);
        row.modifier_flags = modifier;
        // The computer is given the row stored in the fixture, which outlives this call, not the
        // local one. A later push may reallocate the vector, so don't keep a reference to an
        // earlier row.
        rows.push_back(row);
        Logic::work_list_t targets;
        for (const auto& unit : units) targets.push_back(&rec(unit));
        // The step is raised before the call, so each push is a step of its own and the records it
        // touches can be compared with c->step.
        c->compute_knockback(rows.back(), targets, ++c->step);
    }

    hit_world_t w;
    std::shared_ptr<Logic::human_t> hero_unit;
    std::shared_ptr<Logic::active_computer_t> c;
    std::vector<activeinf_t> rows;
};

// Only the front unit is a target. The one behind it, at (2, 2), is drawn in by the collision and
// travels both cells to (2, 4), while the front unit stays at (2, 1).
TEST_F(ActiveMovesTest, APushIntoAnotherUnitStopsAndDragsThatUnitOnWithTheWholeDistance) {
    start();
    auto front = w.world.add_enemy(foe, {2, 1});
    auto behind = w.world.add_enemy(foe, {2, 2});
    push(2, {front});

    EXPECT_EQ(front->cell(), (cell_t{2, 1}));
    work_t& f = rec(front);
    ASSERT_TRUE(f.relocation);
    // A mark of -1 together with a token is how a stopped push is recorded; bit 0x2 of
    // action_flags[0] reports the collision for the whole action.
    EXPECT_EQ(f.relocation->collision_mark, -1);
    ASSERT_TRUE(f.relocation->collision_token);
    EXPECT_NE(c->action_flags[0] & 0x2u, 0u);
    // The unit in the way joins with result 1 and goes the whole distance,
    // turned toward the push, after its pusher's collision.
    work_t& b = rec(behind);
    EXPECT_EQ(b.result, 1);
    EXPECT_EQ(behind->cell(), (cell_t{2, 4}));
    EXPECT_EQ(behind->facing(), 0);
    ASSERT_TRUE(b.relocation);
    // The dragged unit holds its pusher's token weakly, so lock() matches only while the front
    // unit's relocation keeps that token alive.
    EXPECT_EQ(b.relocation->pusher_token.lock(), f.relocation->collision_token);
    EXPECT_EQ(b.relocation->collision_mark, 0);
    EXPECT_EQ(b.step, c->step);
}

// Row 5 is the last row, so the rear unit cannot leave (2, 5) and the front unit cannot enter it.
// The rear unit still joins with result 1, though it never moves.
TEST_F(ActiveMovesTest, WhenTheDraggedUnitIsBlockedTooNobodyMoves) {
    start({2, 3});
    auto front = w.world.add_enemy(foe, {2, 4});
    auto behind = w.world.add_enemy(foe, {2, 5});  // against the border
    push(2, {front});
    EXPECT_EQ(front->cell(), (cell_t{2, 4}));
    EXPECT_EQ(behind->cell(), (cell_t{2, 5}));
    EXPECT_EQ(rec(front).relocation->collision_mark, -1);
    EXPECT_EQ(rec(behind).result, 1);
    EXPECT_EQ(rec(behind).relocation->collision_mark, -1) << "the border stops it";
    EXPECT_FALSE(rec(front).restore) << "nothing was walked";
}

// The targets are listed nearest first on purpose. The far unit has to clear (2, 2) and (2, 3)
// before the near one walks through them; taken in list order, the near unit would collide at
// once.
TEST_F(ActiveMovesTest, TwoTargetsInLineBothMoveTheFartherFirst) {
    start();
    auto near_one = w.world.add_enemy(foe, {2, 1});
    auto far_one = w.world.add_enemy(foe, {2, 2});
    push(2, {near_one, far_one});
    EXPECT_EQ(far_one->cell(), (cell_t{2, 4}));
    EXPECT_EQ(near_one->cell(), (cell_t{2, 3}));
    EXPECT_EQ(rec(near_one).relocation->collision_mark, 0);
    EXPECT_EQ(rec(far_one).relocation->collision_mark, 0);
    EXPECT_EQ(*rec(near_one).landing_cell, (cell_t{2, 3}));
    ASSERT_TRUE(rec(near_one).restore);
    EXPECT_EQ(rec(near_one).restore->cell, (cell_t{2, 3}));
    EXPECT_EQ(c->action_flags[0] & 0x2u, 0u);
}

// Of the two cells asked for, one is walked, from row 4 to row 5, and the second would leave the
// field. A collision can therefore follow a partial move.
TEST_F(ActiveMovesTest, TheBorderStopsAPushWithACollision) {
    start({2, 3});
    auto target = w.world.add_enemy(foe, {2, 4});
    push(2, {target});
    EXPECT_EQ(target->cell(), (cell_t{2, 5}));
    EXPECT_EQ(rec(target).relocation->collision_mark, -1);
    EXPECT_TRUE(rec(target).relocation->collision_token);
    EXPECT_NE(c->action_flags[0] & 0x2u, 0u);
}

TEST_F(ActiveMovesTest, ADropDeeperThanTheClimbMarksAFall) {
    // The ground falls away south of row 2.
    struct case_t {
        // Levels of 1.25 beyond the unit's own climb. A drop of exactly the climb is still walked
        // down; one level more makes a fall, so the two cases sit on either side of the limit.
        std::int32_t levels_above_climb;
        std::int32_t fall_mark;
    } cases[] = {{0, 0}, {1, -1}};
    for (const case_t& k : cases) {
        SCOPED_TRACE(k.levels_above_climb);
        reset();
        start();
        auto target = w.world.add_enemy(foe, {2, 2});
        // Rows 0 to 2 are raised, so the hero and the target share the ledge and only the step
        // from row 2 to row 3 goes down. For a climb of 2 the tops would be 2.5 and 3.75.
        const float top = static_cast<float>(target->movement()[orvik::Data::walk_climb] + k.levels_above_climb) * 1.25f;
        for (std::int32_t z = 0; z <= 2; ++z) set_height({2, z}, top);
        push(1, {target});
        EXPECT_EQ(target->cell(), (cell_t{2, 3}));
        const auto& r = *rec(target).relocation;
        EXPECT_EQ(r.fall_mark, k.fall_mark);
        // A fall also names the skill to follow in action_flags[1]; without one the entry stays 0.
        EXPECT_EQ(c->action_flags[1], k.fall_mark != 0 ? Logic::fall_follow_up_skill : 0u);
        EXPECT_EQ(r.in_water, 0);
        // Off the ledge the unit keeps the height it had.
        const Logic::height_profile_t heights{{0.0f, top}, {2.5f, top}, {5.0f, top}};
        EXPECT_EQ(r.path, heights);
        // reset() doesn't touch the field, so the ledge is levelled here.
        for (std::int32_t z = 0; z <= 2; ++z) set_height({2, z}, 0.0f);
    }
}

TEST_F(ActiveMovesTest, AWallStopsThePushAndWaterIsNoted) {
    set_height({2, 3}, 2.5f);
    set_kind({3, 4}, Terrain::terrain_water);
    start();
    auto walled = w.world.add_enemy(foe, {2, 2});
    push(2, {walled});
    EXPECT_EQ(walled->cell(), (cell_t{2, 2}));
    EXPECT_EQ(rec(walled).relocation->collision_mark, -1);
    EXPECT_TRUE(rec(walled).relocation->collision_token);

    // Another push east ends in the water.
    rows.clear();
    auto swimmer = w.world.add_enemy(foe, {2, 4});
    // The hero now stands west of the swimmer and faces 1, which turns the push toward larger x,
    // from (2, 4) to (3, 4).
    hero_unit->set_position({1, 4}, 1);
    push(1, {swimmer});
    EXPECT_EQ(swimmer->cell(), (cell_t{3, 4}));
    EXPECT_EQ(rec(swimmer).relocation->in_water, 1);
}

// The push covers (2, 3) and (2, 4), but the unit cannot stop on the last. Its cell falls back to
// (2, 3) while landing_cell and restore keep (2, 4), so these are not interchangeable with cell().
TEST_F(ActiveMovesTest, APushOverGroundItCannotStopOnLeavesItOnTheLastCellItCould) {
    set_kind({2, 4}, Terrain::terrain_fly);
    start();
    auto target = w.world.add_enemy(foe, {2, 2});
    push(2, {target});
    EXPECT_EQ(target->cell(), (cell_t{2, 3}));
    EXPECT_EQ(*rec(target).landing_cell, (cell_t{2, 4}));
    EXPECT_EQ(rec(target).restore->cell, (cell_t{2, 4}));
}

TEST_F(ActiveMovesTest, ModifierFlagsPushAlongTheLineFromTheActorAndResistersStay) {
    start({2, 0}, 1);  // facing east, the target south
    auto target = w.world.add_enemy(foe, {2, 1});
    auto rooted = w.world.add_enemy(anchored, {3, 0});
    // Following the hero's facing would send the target east to (3, 1); the modifier sends it
    // south to (2, 2) instead.
    push(1, {target}, 1);
    EXPECT_EQ(target->cell(), (cell_t{2, 2}));
    push(1, {rooted});
    EXPECT_EQ(rooted->cell(), (cell_t{3, 0}));
    EXPECT_EQ(rec(rooted).result, -1);
    EXPECT_FALSE(rec(rooted).relocation);
    // The resisting passive was registered with flags 1, and the failed push leaves a note of it
    // besides the result of -1.
    EXPECT_FALSE(c->notes[Logic::active_output_t::note_failure_passives].empty());
}

TEST_F(ActiveMovesTest, AWarpPicksAmongAllOfThreeFreeCellsAndTheFartherHalfOfMore) {
    struct case_t {
        std::int32_t land_cells;
        // The target's own cell counts as free and the hero's does not. Measured from (0, 5), four
        // cells leave the farther two and five also leave two, the half being rounded down.
        std::set<cell_t> picked;
    } cases[] = {{3, {{0, 5}, {1, 5}, {2, 5}}}, {4, {{2, 5}, {3, 5}}}, {5, {{3, 5}, {4, 5}}}};
    for (const case_t& k : cases) {
        SCOPED_TRACE(k.land_cells);
        reset();
        w.field.cells.assign(36, Terrain::terrain_none);
        set_kind({5, 0}, Terrain::terrain_land);
        for (std::int32_t x = 0; x < k.land_cells; ++x) set_kind({x, 5}, Terrain::terrain_land);
        start({5, 0});
        auto target = w.world.add_enemy(foe, {0, 5});
        const auto row = row_of(EFFICACY_ID::move_to_cell);
        // A fixed seed makes the 40 draws the same on every run, so the set of cells seen can be
        // compared exactly.
        Logic::set_warp_seed(0x1234567);
        std::set<cell_t> seen;
        for (int i = 0; i < 40; ++i) {
            // Each draw has to begin at (0, 5); otherwise the last landing cell would be the start
            // of the next warp.
            target->set_position({0, 5}, 2);
            c->compute_random_warp(row, {&rec(target)}, ++c->step);
            seen.insert(target->cell());
        }
        EXPECT_EQ(seen, k.picked);
    }
}

TEST_F(ActiveMovesTest, AWarpNeverLandsOnAnotherUnitButMayStayPut) {
    start({5, 0});
    auto target = w.world.add_enemy(foe, {0, 0});
    auto other = w.world.add_enemy(foe, {4, 4});
    const std::vector<cell_t> left{{0, 0}, {1, 0}, {1, 1}};
    // The second argument is the warping unit's own cell, which stays in although the unit stands
    // on it. Only (4, 4), held by the other unit, is dropped, and the order is kept.
    EXPECT_EQ(Logic::warp_cells({{0, 0}, {1, 0}, {1, 1}, {4, 4}}, {0, 0}), left);
}

TEST_F(ActiveMovesTest, ARefreshStartsAnAllysTurnAgainAndMissesAnEnemy) {
    start();
    auto ally = w.world.add_human(comrade, {2, 1});
    auto enemy = w.world.add_enemy(foe, {3, 0});
    // Every tally is raised first, so that a refresh has something to clear on the ally and a miss
    // something to leave alone on the enemy.
    for (auto* unit : {static_cast<Logic::unit_t*>(ally.get()), static_cast<Logic::unit_t*>(enemy.get())}) {
        unit->count_action();
        unit->mark_moved();
        unit->count_move();
    }
    const auto row = row_of(EFFICACY_ID::refresh);
    c->compute_refresh(row, {&rec(ally), &rec(enemy)}, ++c->step);
    EXPECT_EQ(rec(ally).result, 1);
    EXPECT_EQ(ally->turn_tallies().actions + ally->turn_tallies().moves + ally->turn_tallies().moved, 0);
    EXPECT_EQ(rec(enemy).result, -1);
    EXPECT_EQ(enemy->turn_tallies().actions, 1);
    EXPECT_EQ(enemy->turn_tallies().moves, 1);
}

TEST_F(ActiveMovesTest, ATurnShiftAddsToTheChargeUnlessTheTargetHeldTheExemptingCondition) {
    start();
    auto plain = w.world.add_enemy(foe, {2, 1});
    auto holder = w.world.add_enemy(foe, {3, 1});
    plain->charge = 12.5;
    holder->charge = 12.5;
    auto row = row_of(EFFICACY_ID::turn_shift, 0, 5);
    // The knockback reads a direction choice from this field; the turn shift reads a condition id
    // from it.
    row.modifier_flags = exempt;
    ASSERT_TRUE(holder->add_condition(Info::find_conditioninf(exempt), 3));
    // The records are first requested after the condition was added, so the holder's is made while
    // it already has it.
    work_t& p = rec(plain);
    work_t& h = rec(holder);
    c->compute_turn_shift(row, {&p, &h}, ++c->step);
    // The row's value is added to the charge, 12.5 + 5 = 17.5, and the record's timing carries the
    // same sum.
    EXPECT_DOUBLE_EQ(plain->charge, 17.5);
    EXPECT_DOUBLE_EQ(p.timing, 17.5);
    EXPECT_DOUBLE_EQ(holder->charge, 12.5);
    EXPECT_NE(c->action_flags[0] & 0x1u, 0u);
}

TEST_F(ActiveMovesTest, UnderAForecastRefreshAndTurnShiftChangeNothingAndMovesClaimNothing) {
    start();
    auto ally = w.world.add_human(comrade, {2, 1});
    ally->count_action();
    ally->charge = 12.5;
    // The scope must stay a named local: it lasts to the end of the test and so covers the push
    // below as well.
    const auto scope = Logic::open_forecast_scope();
    c->open = 0;
    c->compute_refresh(row_of(EFFICACY_ID::refresh), {&rec(ally)}, ++c->step);
    c->compute_turn_shift(row_of(EFFICACY_ID::turn_shift, 0, 5), {&rec(ally)}, ++c->step);
    EXPECT_EQ(ally->turn_tallies().actions, 1);
    EXPECT_DOUBLE_EQ(ally->charge, 12.5);
    EXPECT_DOUBLE_EQ(rec(ally).timing, 12.5);
    auto target = w.world.add_enemy(foe, {3, 0});
    hero_unit->set_position({2, 0}, 1);
    push(1, {target});
    EXPECT_EQ(target->cell(), (cell_t{4, 0})) << "the preview puts cells back itself";
    // The unit really moves under a forecast, yet no ley line is claimed.
    EXPECT_FALSE(c->claimed[0]);
    EXPECT_FALSE(c->claimed[1]);
}

TEST_F(ActiveMovesTest, ADeferredFollowUpMarkPreparesTheFallOfEachHitTarget) {
    constexpr gameid::SKILL_ID drop = 0x20001030;
    set_kind({2, 1}, Terrain::terrain_water);
    start();
    auto swimmer = w.world.add_enemy(foe, {2, 1});
    auto rooted = w.world.add_enemy(anchored, {3, 0});
    // The row's value carries the follow-up skill's id, which ends up in action_flags[1]. The
    // swimmer is marked as falling where it stands, and in_water comes from that cell, (2, 1).
    const auto row = row_of(EFFICACY_ID::deferred_follow_up, 0, static_cast<std::int32_t>(drop));
    c->compute_follow_up_mark(row, {&rec(swimmer), &rec(rooted)}, ++c->step);
    ASSERT_TRUE(rec(swimmer).relocation);
    const auto& r = *rec(swimmer).relocation;
    EXPECT_EQ(r.value, 1);
    EXPECT_EQ(r.fall_mark, -1);
    EXPECT_EQ(r.in_water, 1);
    EXPECT_EQ(rec(rooted).result, -1);
    EXPECT_FALSE(rec(rooted).relocation);
    EXPECT_EQ(c->action_flags[1], drop);
}

TEST_F(ActiveMovesTest, ADashStopsOnTheFirstCellBeforeTheTarget) {
    start({2, 0});
    auto target = w.world.add_enemy(foe, {2, 4});
    // start() aimed at (2, 1), so the dash needs its aim moved to the target's cell.
    w.input->set_target({2, 4});
    const auto row = row_of(EFFICACY_ID::dash);
    c->compute_dash(row, {&rec(target)}, ++c->step);
    EXPECT_EQ(hero_unit->cell(), (cell_t{2, 3}));
    EXPECT_EQ(c->acting->step, c->step);
    // Beside the target there is no cell between: the unit stays.
    c->acting->cell_before = hero_unit->cell();
    c->compute_dash(row, {&rec(target)}, ++c->step);
    EXPECT_EQ(hero_unit->cell(), (cell_t{2, 3}));
}

TEST_F(ActiveMovesTest, ALeapLandsPastTheTargetOrShortOfWhatBlocksIt) {
    start({2, 0});
    auto target = w.world.add_enemy(foe, {2, 1});
    // The leap's value counts cells from the start: 3 from (2, 0) gives (2, 3), past the target at
    // (2, 1).
    auto row = row_of(EFFICACY_ID::leap, 0, 3);
    auto landing = c->compute_leap_target(row, *hero_unit, 2, {2, 1});
    EXPECT_TRUE(landing.found);
    EXPECT_EQ(landing.cell, (cell_t{2, 3}));
    // A unit on the landing cell: the first free cell back toward the start.
    auto blocker = w.world.add_enemy(foe, {2, 3});
    landing = c->compute_leap_target(row, *hero_unit, 2, {2, 1});
    EXPECT_EQ(landing.cell, (cell_t{2, 2}));
    // A wall too high to climb on the way cuts the path before it.
    set_height({2, 2}, 10.0f);
    // The wall at (2, 2) rules out everything from there on, and the target holds (2, 1), so the
    // search falls back to the start. It only reports a cell; the hero is not moved.
    landing = c->compute_leap_target(row, *hero_unit, 2, {2, 1}, &w.field);
    EXPECT_EQ(landing.cell, (cell_t{2, 0})) << "only the start is left";
    EXPECT_EQ(hero_unit->cell(), (cell_t{2, 0}));
}

TEST_F(ActiveMovesTest, ALeapThatThrowsLeavesTheActorWhereItStood) {
    start({0, 0});
    auto jumper = orvik::pre_shared::make_shared<throwing_enemy_t>(Logic::make_enemy_init(foe, 1, {2, 0}, 2));
    // The landing cell is taken: asking whether the jumper may share it
    // throws.
    auto taken = w.world.add_human(comrade, {2, 2});
    auto row = row_of(EFFICACY_ID::leap, 0, 2);
    // Armed for this single call. A leap of 2 ends on the comrade's cell (2, 2), which forces the
    // sharing test and so the exception.
    jumper->armed = true;
    EXPECT_THROW((void)c->compute_leap_target(row, *jumper, 2, {2, 1}), std::runtime_error);
    jumper->armed = false;
    // Whatever the search changes on the unit while it tries cells must be undone when an
    // exception leaves it, for the facing as well as the cell.
    EXPECT_EQ(jumper->cell(), (cell_t{2, 0}));
    EXPECT_EQ(jumper->facing(), 2);
}

}  // namespace
