// The units an active row reaches: the working records made once per unit,
// the effect area's cells clipped to the grid and oriented by the aim, the
// shared list per effect key sorted nearest the aim first, and the cover of
// a unit holding an efficacy-54 passive by one of its linked units.
#include <gtest/gtest.h>

#include <algorithm>

#include "battle/active_fixture.h"
#include "battle/logic/active_resolution.h"
#include "battle/logic/affected_units.h"
#include "battle/logic/unit_registry.h"

namespace {

using namespace active_test;
using Logic::active_computer_t;
using cells_t = std::vector<cell_t>;

constexpr gameid::RACE_ID ward = 0x21000003;   // covered by a linked unit
constexpr gameid::RACE_ID rooted = 0x21000004;  // may not move
constexpr gameid::SKILL_ID line_skill = 0x20000050;
constexpr Info::RANGE_ID line_range = 0x32100005;  // the aim and the cell beyond it, by direction

// Keeps the list's order, so a test can check which record comes first as well as which units are
// in it.
std::vector<gameid::UNIT_ID> keys_of(const Logic::work_list_t& list) {
    std::vector<gameid::UNIT_ID> keys;
    for (const auto* work : list) keys.push_back(work->unit_key);
    return keys;
}

// Holds the field world and the current input for every test here. Each test adds its own units,
// so a computer sees just the units that test has placed.
class AffectedUnitsTest : public ::testing::Test {
public:
    // The extra races, passives, skill row and range are all put into the world before load(),
    // which comes last. A row added for a new test belongs above that call too.
    AffectedUnitsTest() {
        w.world.races.push_back(race_record(ward));
        w.world.races.push_back(race_record(rooted));
        w.world.passives = {passive_record(ward, EFFICACY_ID::covered_by_link),
                            passive_record(rooted, EFFICACY_ID::cannot_move)};
        // The second test builds this row again with the same three arguments, so the row it hands
        // to effect_cells matches the skill its computer was made for.
        w.world.actives.push_back(skill_row(line_skill, cross_range, line_range));
        // Range 0x32100005: the aim and the cell beyond it, turned with the aim.
        w.world.records.put_bytes(
            "btRange", orvik::binvalue::json_to_document(nlohmann::json::parse(
                           R"({"839909378": [[0, -1, -1, 0, 1, 0, 0, 1], 1],
                               "839909379": [[0, -1, -1, 0, 0, 0, 1, 0, 0, 1], 1],
                               "839909381": [[0, 0, 0, -1], 0]})")));
        w.world.load();
    }

    // The input is built from the actor, skill and aim, then kept in the fixture, so it outlives
    // this call together with the computer made from it. A second call replaces it, so use one
    // computer at a time.
    std::shared_ptr<active_computer_t> computer_for(Logic::unit_t& actor, gameid::SKILL_ID skill, cell_t aim) {
        input = w.input_for(actor, skill, aim);
        return Logic::make_active_computer(*input, 0);
    }

    field_world_t w;
    std::shared_ptr<Logic::action_input_t> input;
};

// The key decides whether a record is new. Asking for the actor finds the record made with the
// computer and leaves works_version at 0. The first request for the target adds one and raises it
// to 1, and the second returns the same pointer without counting.
TEST_F(AffectedUnitsTest, WorkOfMakesOneRecordPerUnitAndCountsEachAddition) {
    auto hero_unit = w.world.add_human(hero, {2, 2});
    auto target = w.world.add_enemy(foe, {2, 3});
    auto c = computer_for(*hero_unit, poke, {2, 3});
    // The acting unit's record is there from the start.
    EXPECT_EQ(c->work_of(*hero_unit), c->acting);
    EXPECT_EQ(c->works_version, 0u);
    auto* first = c->work_of(*target);
    EXPECT_EQ(c->work_of(*target), first);
    EXPECT_EQ(c->works_version, 1u);
    EXPECT_EQ(c->works.size(), 2u);
}

// The aim {0, 0} is a corner of the grid, so the neighbours {-1, 0} and {0, -1} drop out and three
// cells remain. This list is compared unsorted, so its order counts as well.
TEST_F(AffectedUnitsTest, EffectCellsAreClippedCachedAndOrientedByTheAim) {
    auto hero_unit = w.world.add_human(hero, {0, 1}, 2);
    auto c = computer_for(*hero_unit, blast, {0, 0});
    const auto& blast_row = *c->skills.record();
    const auto& cells = c->effect_cells(blast_row, &w.field);
    EXPECT_EQ(cells, (cells_t{{0, 0}, {1, 0}, {0, 1}}));
    // Comparing addresses, not contents, shows that the second call returns the stored list
    // instead of building an equal one.
    EXPECT_EQ(&c->effect_cells(blast_row, &w.field), &cells);

    auto line_row = skill_row(line_skill, cross_range, line_range);
    struct case_t {
        cell_t actor;
        std::int32_t facing;
        cell_t aim;
        cells_t cells;
    };
    // In the first case the actor's facing is not east, so a line running east can only come from
    // the direction between actor and aim. The facing decides only when the aim is the actor's own
    // cell.
    const case_t cases[] = {
        {{2, 2}, 0, {3, 2}, {{3, 2}, {4, 2}}},              // east of the actor: the line goes east
        {{2, 2}, 2, {2, 2}, {{2, 2}, {2, 3}}},              // on the actor: its facing (south)
        {{2, 2}, 1, Info::Terrain::invalid_cell, {}},       // no aim: nothing on the grid
    };
    for (const case_t& k : cases) {
        // All three cases put their actor on {2, 2}, so the previous actor has to leave both the
        // registry and the world before the next is added.
        Logic::clear_unit_registry();
        w.world.units.clear();
        auto actor = w.world.add_human(hero, k.actor, k.facing);
        auto computer = computer_for(*actor, line_skill, k.aim);
        // This is a copy, so sorting it leaves the computer's cached list in its own order. Only
        // the set of cells matters in these cases.
        cells_t got = computer->effect_cells(line_row, &w.field);
        std::sort(got.begin(), got.end());
        cells_t want = k.cells;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << k.aim.x << "," << k.aim.z;
    }
}

// The unit on the aim is at distance 0 and must come first. The south and east units are both one
// cell away, so their order is a tie and either one may follow.
TEST_F(AffectedUnitsTest, RowsOfOneKeyShareTheirListSortedFromTheAim) {
    auto hero_unit = w.world.add_human(hero, {2, 0});
    auto centre = w.world.add_enemy(foe, {2, 2});
    auto south = w.world.add_enemy(foe, {2, 3});
    auto east = w.world.add_enemy(foe, {3, 2});
    auto c = computer_for(*hero_unit, blast, {2, 2});
    auto row = *c->skills.record();
    // The key 0 names no unit, so the list is taken from the row's effect area around the aim.
    const auto list = c->units_of_row(row, true, 0, false, &w.field);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ(list->front()->unit_key, centre->key());
    const std::vector<gameid::UNIT_ID> keys = keys_of(*list);
    const std::vector<gameid::UNIT_ID> rest(keys.begin() + 1, keys.end());
    const std::vector<gameid::UNIT_ID> others{south->key(), east->key()};
    // This form of is_permutation reads as many elements of others as rest holds. The size check
    // above makes that exactly two.
    EXPECT_TRUE(std::is_permutation(rest.begin(), rest.end(), others.begin()));

    // Same range, selector and self flag: the very same list, even with
    // other fields of the row changed.
    auto other = row;
    other.efficacy = Info::Active::EFFICACY_ID::condition;
    other.amount = 7;
    EXPECT_EQ(c->units_of_row(other, true, 0, false, &w.field), list);
    // Another selector makes another list.
    other.target[2] = 0x01;
    EXPECT_NE(c->units_of_row(other, true, 0, false, &w.field), list);
}

TEST_F(AffectedUnitsTest, SelfRowsTakeTheActorsCellUnlessTheyAimFurther) {
    auto hero_unit = w.world.add_human(hero, {2, 2});
    auto target = w.world.add_enemy(foe, {2, 3});
    auto c = computer_for(*hero_unit, blast, {2, 3});
    auto row = *c->skills.record();
    // With bit 0 alone the row looks at the actor's cell {2, 2}, although the aim is {2, 3}, where
    // the enemy stands.
    row.target[0] = 0x01;
    row.target[2] = 0x21;  // the actor itself, standing
    const auto self = c->units_of_row(row, true, 0, false, &w.field);
    EXPECT_EQ(keys_of(*self), std::vector<gameid::UNIT_ID>{hero_unit->key()});
    // Bit 2 beside bit 0: the area decides.
    row.target[0] = 0x05;
    row.target[2] = enemies_alive;
    const auto area = c->units_of_row(row, true, 0, false, &w.field);
    EXPECT_EQ(keys_of(*area), std::vector<gameid::UNIT_ID>{target->key()});
}

// The named unit stands at {5, 5}, far from the aim {2, 3}, so the key alone picks it. Its record
// is new, yet works_version stays the same, unlike an addition through work_of.
TEST_F(AffectedUnitsTest, ANamedUnitGivesItsRecordWithoutCountingAChange) {
    auto hero_unit = w.world.add_human(hero, {2, 2});
    auto named = w.world.add_enemy(foe, {5, 5});
    auto c = computer_for(*hero_unit, poke, {2, 3});
    const auto row = *c->skills.record();
    const std::uint32_t version = c->works_version;
    EXPECT_EQ(keys_of(*c->units_of_row(row, true, named->key(), false)), std::vector<gameid::UNIT_ID>{named->key()});
    EXPECT_EQ(c->works_version, version);
    // A key without a unit gives an empty list, not a null one, so a caller can walk the result
    // directly.
    EXPECT_TRUE(c->units_of_row(row, true, 0x30FFFFF0, false)->empty());
}

// Of the four linked units, one is down, one may not move and one is on the other side. That
// leaves the standing enemy, which covers although it is two cells away and the two unfit ones are
// adjacent.
TEST_F(AffectedUnitsTest, ALinkedUnitCoversTheWardAndTakesItsPlace) {
    auto hero_unit = w.world.add_human(hero, {2, 0});
    auto protected_unit = w.world.add_enemy(ward, {2, 2});
    auto near_down = w.world.add_enemy(foe, {3, 2});
    auto near_rooted = w.world.add_enemy(rooted, {1, 2});
    auto standing = w.world.add_enemy(foe, {2, 4});
    auto other_side = w.world.add_human(hero, {2, 3});
    near_down->set_down_state(2);
    protected_unit->linked_units = {standing, near_down, other_side, near_rooted};

    auto c = computer_for(*hero_unit, poke, {2, 2});
    const auto row = *c->skills.record();
    // The fourth argument, false in the tests above, turns the search for a cover on. The list
    // still holds only the ward, and the cover is found through the ward's record.
    const auto list = c->units_of_row(row, true, 0, true, &w.field);
    ASSERT_EQ(list->size(), 1u);
    Logic::ActiveWork::unit_t& ward_work = *list->front();
    EXPECT_EQ(c->cover_marks[near_down->key()], Logic::cover_mark::cannot_cover);
    EXPECT_EQ(c->cover_marks[near_rooted->key()], Logic::cover_mark::cannot_cover);
    EXPECT_EQ(c->cover_marks[standing->key()], Logic::cover_mark::covering);
    // Uses count() because operator[] would insert a default mark for the human, who must have no
    // mark at all.
    EXPECT_EQ(c->cover_marks.count(other_side->key()), 0u);

    // peek_cover finds the cover without recording it, while cover_of also writes its key into
    // covered_by. The peek has to be checked first, since covered_by is no longer 0 after
    // cover_of.
    Logic::ActiveWork::unit_t& cover = c->peek_cover(ward_work);
    EXPECT_EQ(cover.unit_key, standing->key());
    EXPECT_EQ(ward_work.covered_by, 0u) << "peeking writes nothing";
    EXPECT_EQ(&c->cover_of(ward_work), &cover);
    EXPECT_EQ(ward_work.covered_by, standing->key());
    EXPECT_EQ(&c->covered_record(cover), &ward_work);
    // A pair is made once.
    EXPECT_FALSE(c->link_cover(*c->work_of(*near_down), ward_work));
    // The refused link leaves the first pair in place: the standing unit is still the cover.
    EXPECT_EQ(&c->peek_cover(ward_work), &cover);
}

// Two results are told apart: -2 for a unit that was reached but covered, and -1 for one that was
// never hit.
TEST_F(AffectedUnitsTest, CoveredShowsEvadedAndAnUnhitUnitOfTheAreaMisses) {
    auto hero_unit = w.world.add_human(hero, {2, 0});
    auto protected_unit = w.world.add_enemy(ward, {2, 2});
    auto standing = w.world.add_enemy(foe, {5, 5});
    protected_unit->linked_units = {standing};
    auto input2 = w.input_for(*hero_unit, poke, {2, 2});
    auto fresh = Logic::make_active_computer(*input2, 0);
    auto list = fresh->units_of_row(*fresh->skills.record(), true, 0, true, &w.field);
    ASSERT_EQ(list->size(), 1u);
    auto& covered = *list->front();
    // Marks the ward as reached by hand, so no action has to be carried out. The cover's own count
    // stays untouched, which is why it ends as a miss.
    covered.affected = 1;
    // The link must exist before finish_records runs, because the ward's -2 depends on having a
    // cover.
    fresh->cover_of(covered);
    fresh->finish_records(false, fresh->skills.record());
    EXPECT_EQ(covered.result, -2);
    // The cover was never hit: a miss.
    EXPECT_EQ(fresh->works.at(standing->key())->result, -1);
}

}  // namespace
