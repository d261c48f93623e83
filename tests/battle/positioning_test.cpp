// The enemy's move searches on an 8 x 8 open field: the cell score with its
// maps and bonuses, the first decision (fallen humans, ley lines), the last
// resort's goals and approach, the move choice among equals, and seeded
// replays of the draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "battle/active_fixture.h"
#include "battle/ai/ai_random.h"
#include "battle/ai/plan_context.h"
#include "battle/ai/positioning.h"
#include "battle/logic/reimyaku.h"
#include "files/bt_config.h"
#include "olib/scene_fixture.h"

namespace orvik::Vector {
// Cells in failure messages.
std::ostream& operator<<(std::ostream& out, const xz_i<Info::Terrain::grid_tag>& cell) {
    return out << "(" << cell.x << ", " << cell.z << ")";
}
}  // namespace orvik::Vector

namespace {

using namespace active_test;
namespace Battle = orvik::Battle;
using Battle::plan_cell_t;

constexpr gameid::RACE_ID swimmer = 0x21000003;  // moves farther on water than on land
constexpr gameid::RACE_ID keeper = 0x21000004;   // keeps a distance band of [2, 3]
constexpr gameid::RACE_ID squire = 2;            // a human whose fall the enemies prefer (race flag bit 1)
constexpr gameid::RACE_ID page = 3;              // a plain human
constexpr gameid::RACE_ID hound = 0x22000001;    // a valet
constexpr std::uint32_t band_owner = 0x2A000058;
constexpr std::int32_t int_max = 2147483647;
// The literal 2147483648 does not fit a 32-bit int, so the lowest value is written as a
// subtraction that stays in range.
constexpr std::int32_t int_min = -2147483647 - 1;

// Kinds for lines of level 1 and 2. The ley-line map holds levels, and the cell score multiplies a
// cell's level by key 84, so with that key at 10 these two are worth 10 and 20.
constexpr std::uint32_t ley_level_1 = 0x900010;
constexpr std::uint32_t ley_level_2 = 0x900020;

// A test sets its ley lines and usually its keys first, calls start(), adds units, and then asks
// for a decision. The context keeps the maps it has built, so once units have moved, fallen or
// been replaced, next_decision() is needed before the next search.
class PositioningTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        // The cell count must stay width times height, here 64, because tests address cells
        // through index_of. Open land everywhere makes walking distance equal to the sum of the x
        // and z differences.
        w.field.width = 8;
        w.field.height = 8;
        w.field.cells.assign(64, Info::Terrain::terrain_land);
        auto swimmer_race = race_record(swimmer);
        // The water bonus goes to a unit that moves farther on water than on land, so what matters
        // is that 1 is below 4.
        swimmer_race.move_land = 1;
        swimmer_race.move_water = 4;
        w.world.races.push_back(swimmer_race);
        w.world.races.push_back(race_record(keeper));
        w.world.races.push_back(race_record(squire, 0x02));
        w.world.races.push_back(race_record(page, 0x01));
        w.world.races.push_back(race_record(hound));
        w.world.masters.push_back(master_record(foe, poke));
        w.world.masters.push_back(master_record(swimmer, poke));
        w.world.passives.push_back(passive_record(band_owner, Battle::distance_band_efficacy, 2, 3));
        give_abilities(w.world, keeper, band_owner);
        // No master record for the keeper is pushed above, so this edits the one already in the
        // list, found by its id. The comma joins both assignments into the one statement under the
        // if; splitting it without braces would set the rate on every master.
        for (auto& m : w.world.masters) {
            if (m.id == keeper) m.default_skill = poke, m.default_rate = 100.0f;
        }
        // Starts each test with no key set. Absent keys do not all count as 0: key 63, for
        // example, then counts as 1.
        keys("{}");
        // The old engine sets go before the seed is set, so the first set a test makes comes from
        // 12345 whatever ran earlier.
        Battle::reset_ai_engine_sets();
        orvik::random_seed_state() = 12345;
    }
    // The context goes first because it was made from the field and the ley-line map. Units are
    // cleared before the engine sets are reset, since units keep links into those sets. Marking
    // the config table for loading keeps this test's keys from reaching the next one.
    void TearDown() override {
        context.reset();
        lines.clear();
        w.world.units.clear();
        orvik::btConfig::table().set_needs_load();
        Battle::reset_ai_engine_sets();
        scene_test_t::TearDown();
    }

    // "btConfig" group 0 from a JSON object of its keys.
    void keys(const std::string& group0) {
        // Wraps the object as group 0, so {"63": 2} becomes {"0": {"63": 2}}. The table must then
        // be marked for loading, or it would go on answering with the keys it read before. This
        // works after start() too, which lets table tests change keys for each row.
        w.world.records.config(("{\"0\": " + group0 + "}").c_str());
        orvik::btConfig::table().set_needs_load();
    }
    std::shared_ptr<Logic::reimyaku_t> ley_line(std::uint32_t kind, Info::cell_rect_t rect, std::uint32_t flags = 0) {
        // Ids count up from 700 with the number of lines held, so they stay distinct until the
        // vector is cleared. The rectangle's far edges are exclusive: {1, 1, 3, 2} covers only (1,
        // 1) and (2, 1).
        auto line = Logic::reimyaku_t::create(
            {static_cast<std::uint32_t>(700 + lines.size()), kind, flags, rect.x0, rect.y0, rect.x1, rect.y1});
        lines.push_back(line);
        return line;
    }
    // Loads the tables; the ley-line map and the context are the enemy
    // turn's and the decision's, made after the ley lines.
    void start() {
        // The order matters: tables first, then the map of the lines that exist now, then a
        // context over that map. A line added later is not in the map until start() runs again.
        w.world.load();
        leylines = Battle::build_leyline_map();
        context = std::make_unique<Battle::plan_context_t>(w.field, leylines, barred);
    }
    // A fresh decision (the enemy turn drops the context after each action).
    void next_decision() { context = std::make_unique<Battle::plan_context_t>(w.field, leylines, barred); }
    // Reseeds the AI engines: the next set made comes from this seed. No
    // unit may be alive: the links units keep would dangle.
    static void seed(std::uint32_t value) {
        // The caller clears the units and drops its own pointers to them before this, and adds the
        // new units afterwards so that they draw from the new set.
        Battle::reset_ai_engine_sets();
        orvik::random_seed_state() = value;
    }
    // Down state 1 is a fallen unit that can still be a goal. The time since the fall is
    // turn_count minus fall_turn: the default gives 5 - 4 = 1, just enough for stepping onto the
    // human while key 63 is absent.
    std::shared_ptr<Logic::human_t> fallen(gameid::RACE_ID race, cell_t cell, std::int32_t turns_fallen = 1) {
        auto human = w.world.add_human(race, cell);
        human->set_down_state(1);
        human->fall_turn = 4;
        human->turn_count = 4 + turns_fallen;
        return human;
    }

    // Members are destroyed in reverse order, so the context, declared last, goes before the map,
    // the barred skills and the field it was made from.
    field_world_t w;
    std::vector<std::shared_ptr<Logic::reimyaku_t>> lines;
    Battle::leyline_map_t leylines;
    Battle::barred_skills_t barred;
    std::unique_ptr<Battle::plan_context_t> context;
};

// A null decision and a decision of another kind both give no_cell, so a table row can expect "no
// move" as an ordinary value.
cell_t moved_to(const Battle::decision_t& decision) {
    if (!decision || decision->kind() != Logic::action_input_t::kind_move) return Battle::no_cell;
    return decision->target();
}

std::int32_t steps_between(cell_t a, cell_t b) { return std::abs(a.x - b.x) + std::abs(a.z - b.z); }

// --- the cell score ------------------------------------------------------------

// Sums are taken in 64 bits and saturated at each step; the lowest score a
// cell can stop on still lies above the refused cell's.
TEST_F(PositioningTest, CellScoresSaturateAtTheLimitsOfTheirSum) {
    start();
    auto unit = w.world.add_enemy(foe, {1, 1});
    w.world.add_enemy(foe, {2, 2});  // a cell the unit cannot stop on
    const plan_cell_t open {3, 3};
    const plan_cell_t held {2, 2};
    // Maps set by hand are used as they are, so the score depends on these numbers and not on the
    // units placed. The held cell gets a high threat on purpose: with key 83 at big its sum would
    // be huge, yet it must still be refused.
    context->threat_map = std::make_unique<Battle::cell_counts_t>(Battle::cell_counts_t {{open, 0}, {held, 3}});
    context->first_fallen_map = std::make_unique<Battle::cell_counts_t>();
    context->second_fallen_map = std::make_unique<Battle::cell_counts_t>();
    // Written after start() made the context. The row with threat 0 and key 84 at -7 scores -7
    // only if the context sees this change, so it has to refer to the fixture's map and not to a
    // copy.
    leylines[open] = 1;

    struct row_t {
        std::int32_t threat;
        std::int32_t key_83;
        std::int32_t key_84;
        std::int32_t score;
    };
    constexpr std::int32_t big = 1 << 30;
    // The score is threat times key 83, clamped, plus ley level times key 84, clamped again. For
    // threat 3, key 83 at -big and key 84 at 5, the product is held at int_min + 1 and the sum is
    // int_min + 6. Twice -big is exactly int_min, and it too is raised to int_min + 1.
    const row_t rows[] = {
        {1, big, 0, big},
        {2, big, 0, int_max},
        {3, big, 0, int_max},
        {2, big, -5, int_max - 5},  // saturated first, then lowered
        {1, big, big, int_max},
        {2, -big, 0, int_min + 1},
        {3, -big, 0, int_min + 1},
        {3, -big, 5, int_min + 6},
        {0, big, -7, -7},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(testing::Message() << "threat " << row.threat << " key 83 " << row.key_83 << " key 84 " << row.key_84);
        keys("{\"83\": " + std::to_string(row.key_83) + ", \"84\": " + std::to_string(row.key_84) + "}");
        (*context->threat_map)[open] = row.threat;
        Battle::search_record_t record(*context, *unit);
        EXPECT_EQ(Battle::score_cell(record, open, -1), row.score);
        // int_min is kept for cells the unit cannot stop on. As the clamp ends at int_min + 1, an
        // open cell with the worst score still beats a refused one.
        EXPECT_EQ(Battle::score_cell(record, held, -1), int_min);
    }
}

TEST_F(PositioningTest, WaterAndDistanceBandBonuses) {
    w.field.cells[static_cast<std::size_t>(w.field.index_of({4, 4}))] = Info::Terrain::terrain_water;
    // Key 81 is the water bonus and key 82 the bonus for each unit in the band. 7 and 100 are far
    // enough apart to tell from a total which of them was added.
    keys(R"({"81": 7, "82": 100})");
    start();
    auto walker = w.world.add_enemy(foe, {4, 1});
    auto diver = w.world.add_enemy(swimmer, {4, 5});
    auto banded = w.world.add_enemy(keeper, {0, 0});
    // Around (4, 4): two standing humans in the band [2, 3], one at 4 steps,
    // a fallen one at 2 steps.
    w.world.add_human(hero, {4, 6});
    w.world.add_human(page, {1, 4});
    w.world.add_human(squire, {2, 4}).get()->set_down_state(1);
    w.world.add_valet(hound, {4, 0});
    struct row_t {
        const char* what;
        Logic::enemy_t* unit;
        std::int32_t mode;
        std::int32_t score;
    };
    // The scored cell is water in every row. The banded unit gets 2 x 100 = 200 and not 207,
    // because its race is not faster on water. The same unit in mode -1 gets 0, so the band counts
    // only when the mode asks for it.
    const row_t rows[] = {
        {"no water bonus for a unit faster on land", walker.get(), -1, 0},
        {"water bonus", diver.get(), -1, 7},
        {"band bonus once per standing player unit in the band", banded.get(), 1, 200},
        {"no band bonus in mode -1", banded.get(), -1, 0},
        {"no band without the passive", walker.get(), 1, 0},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        next_decision();
        // An empty map set beforehand stops the threat of the nearby humans from being built,
        // leaving only the bonuses in the score.
        context->threat_map = std::make_unique<Battle::cell_counts_t>();
        Battle::search_record_t record(*context, *row.unit);
        EXPECT_EQ(Battle::score_cell(record, {4, 4}, row.mode), row.score);
    }
}

TEST_F(PositioningTest, MapsBehindTheScore) {
    // The two lines overlap at (2, 1), where the levels add up: 1 + 3 = 4. The other cells keep
    // the level of their single line.
    ley_line(ley_level_1, {1, 1, 3, 2});
    ley_line(Logic::ley_kind_of(3, 0), {2, 1, 4, 3});  // a level-3 square
    start();
    auto unit = w.world.add_enemy(foe, {0, 7});
    w.world.add_human(hero, {0, 0});
    fallen(page, {5, 5});
    fallen(squire, {5, 6});
    w.world.add_valet(hound, {7, 0}).get()->set_down_state(2);

    EXPECT_EQ(leylines, (Battle::leyline_map_t {{{1, 1}, 1}, {{2, 1}, 4}, {{3, 1}, 3}, {{2, 2}, 3}, {{3, 2}, 3}}));

    // Only the standing human threatens: four steps and its poke beyond.
    const Battle::cell_counts_t& threat = Battle::build_threat_map(*context);
    // The same address twice shows that the map is built once for each context and then handed out
    // again.
    EXPECT_EQ(&threat, &Battle::build_threat_map(*context));
    // The hero at (0, 0) walks to (4, 0) and pokes (5, 0), so (6, 0) is free. That cell lies
    // beside the valet in down state 2, and (5, 5) is where the page lies, so the two zeros also
    // show that neither of them threatens.
    EXPECT_EQ(threat.count({4, 0}), 1u);
    EXPECT_EQ(threat.count({5, 0}), 1u);
    EXPECT_EQ(threat.count({6, 0}), 0u);
    EXPECT_EQ(threat.count({5, 5}), 0u);
    // The map counts threatening units, not the ways they can reach a cell, so with one standing
    // human every entry is 1.
    EXPECT_TRUE(std::all_of(threat.begin(), threat.end(), [](const auto& entry) { return entry.second == 1; }));

    // A fallen human gives 2 to its own cell and 1 to each of the four neighbours. The page goes
    // into the first map and the squire, with race flag 0x02, into the second; although they lie
    // side by side, neither adds to the other's map.
    EXPECT_EQ(Battle::first_fallen_human_map(*context),
              (Battle::cell_counts_t {{{5, 4}, 1}, {{4, 5}, 1}, {{5, 5}, 2}, {{6, 5}, 1}, {{5, 6}, 1}}));
    EXPECT_EQ(Battle::second_fallen_human_map(*context),
              (Battle::cell_counts_t {{{5, 5}, 1}, {{4, 6}, 1}, {{5, 6}, 2}, {{6, 6}, 1}, {{5, 7}, 1}}));

    // Walking distance, the other units ignored, kept per origin.
    const Battle::distance_field_t& field = Battle::distance_field_of(*context, *unit, {0, 7});
    EXPECT_EQ(&field, &Battle::distance_field_of(*context, *unit, {0, 7}));
    ASSERT_FALSE(field.empty());
    EXPECT_EQ(field.front(), (std::pair<plan_cell_t, std::int32_t> {{0, 7}, 0}));
    // Searches the list for the cell and gives -1 when it is absent, which no real distance can
    // equal.
    const auto distance_to = [&](plan_cell_t cell) {
        const auto it = std::find_if(field.begin(), field.end(), [cell](const auto& e) { return e.first == cell; });
        return it == field.end() ? -1 : it->second;
    };
    EXPECT_EQ(distance_to({0, 0}), 7);
    EXPECT_EQ(distance_to({7, 0}), 14);
    EXPECT_EQ(distance_to({5, 6}), 6);
    // All 64 cells are present, among them those under other units and those far beyond one turn's
    // move.
    EXPECT_EQ(field.size(), 64u);
}

// --- choosing among equals --------------------------------------------------------

TEST_F(PositioningTest, ARefusedCellIsChosenOnlyWhenNothingBetterExists) {
    start();
    std::shared_ptr<Logic::enemy_t> unit;
    for (std::uint32_t s = 1; s <= 12; ++s) {
        SCOPED_TRACE(testing::Message() << "seed " << s);
        // The pointer outlives the loop body because it is used again after the loop. It must be
        // dropped here, or the previous enemy would still be alive when seed() resets the engines.
        unit.reset();
        w.world.units.clear();
        seed(s);
        unit = w.world.add_enemy(foe, {1, 1});
        w.world.add_enemy(foe, {2, 2});
        w.world.add_enemy(foe, {3, 1});
        next_decision();
        Battle::search_record_t ties(*context, *unit);
        // The number beside each cell ranks before its score. The two cells at -2 are compared
        // first; (2, 2) is occupied and refused, so (1, 3) wins under every seed and (0, 0) at -3
        // is not considered.
        ASSERT_TRUE(Battle::choose_move_cell(ties, {{{2, 2}, -2}, {{1, 3}, -2}, {{0, 0}, -3}}, -1));
        EXPECT_EQ(moved_to(ties.input), (cell_t {1, 3}));

        Battle::search_record_t refused(*context, *unit);
        // Both cells at -2 are occupied and share the refused score, so one of them is drawn. The
        // open cell at -3 does not win, because a lower number loses before scores are compared.
        ASSERT_TRUE(Battle::choose_move_cell(refused, {{{2, 2}, -2}, {{3, 1}, -2}, {{1, 3}, -3}}, -1));
        const cell_t chosen = moved_to(refused.input);
        EXPECT_TRUE(chosen == (cell_t {2, 2}) || chosen == (cell_t {3, 1}));
    }
    Battle::search_record_t none(*context, *unit);
    // An empty list and a list holding only no_cell both fail, and the record's input stays of
    // kind none.
    EXPECT_FALSE(Battle::choose_move_cell(none, {}, -1));
    EXPECT_FALSE(Battle::choose_move_cell(none, {{Battle::no_cell, 0}}, -1));
    EXPECT_EQ(none.input->kind(), Logic::action_input_t::kind_none);
}

// With every key at 0 all cells score alike: the last resort draws among the
// reachable cells nearest to its target with one uniform index, one step of
// the unit's engine.
TEST_F(PositioningTest, NearestCellsAreAUniformDrawReplayedBySeed) {
    start();
    // The unit has four steps and the target is ten away, so the best it can do is six left. These
    // five cells are exactly four steps from (1, 1) and six from (6, 6).
    const std::set<cell_t> nearest {{5, 1}, {4, 2}, {3, 3}, {2, 4}, {1, 5}};
    struct row_t {
        std::uint32_t seed;
        cell_t cell;
    };
    // The cells are tied to the engine, to the order of the candidates and to the number of draws
    // before this one. Changing any of these moves them, even if the draw stays uniform.
    const row_t rows[] = {{12345, {2, 4}}, {1, {5, 1}}, {2, {4, 2}}, {3, {2, 4}}, {7, {3, 3}}, {11, {1, 5}}};
    std::set<cell_t> seen;
    for (const row_t& row : rows) {
        SCOPED_TRACE(testing::Message() << "seed " << row.seed);
        w.world.units.clear();
        seed(row.seed);
        auto unit = w.world.add_enemy(foe, {1, 1});
        w.world.add_human(hero, {6, 6});
        next_decision();
        const Battle::decision_t decision = Battle::last_resort(*unit, *context);
        EXPECT_EQ(moved_to(decision), row.cell);
        EXPECT_TRUE(nearest.count(row.cell));
        seen.insert(row.cell);

        // Builds the same engine set again from the row's seed and advances its support engine
        // once. Equal states prove that the search took exactly one step, so a lone goal costs no
        // draw for shuffling. The global seed must be put back first so that both sets start
        // alike.
        orvik::random_seed_state() = row.seed;
        orvik::random_t expected = Battle::make_ai_engine_set(orvik::random_seed_state())[Battle::ai_engine_t::support];
        expected.next();
        EXPECT_EQ(Battle::positioning_engine_of(*unit).state(), expected.state());
    }
    EXPECT_EQ(seen, nearest);
}

// --- the first decision -------------------------------------------------------------

TEST_F(PositioningTest, FirstDecisionStepsOntoAHumanFallenLongEnough) {
    struct row_t {
        const char* what;
        const char* keys;
        std::int32_t turns_fallen;
        bool steps;
    };
    // A human may be stepped onto once the turns since its fall are at least key 63. With the key
    // at 2, one turn is too few and two are enough; at 0 the turn of the fall itself will do.
    const row_t rows[] = {
        {"fallen this turn, key 63 absent (1)", "{}", 0, false},
        {"fallen last turn", "{}", 1, true},
        {"fallen this turn, key 63 at 0", R"({"63": 0})", 0, true},
        {"fallen last turn, key 63 at 2", R"({"63": 2})", 1, false},
        {"fallen two turns ago, key 63 at 2", R"({"63": 2})", 2, true},
    };
    start();
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        keys(row.keys);
        w.world.units.clear();
        auto unit = w.world.add_enemy(foe, {1, 1});
        fallen(page, {3, 2}, row.turns_fallen);
        next_decision();
        const Battle::decision_t decision = Battle::first_decision(*unit, *context);
        EXPECT_EQ(moved_to(decision), (row.steps ? cell_t {3, 2} : Battle::no_cell));
        if (row.steps) {
            // The move is also marked as ending on a downed unit, which the target cell alone does
            // not show.
            EXPECT_EQ(decision->onto_downed, 1);
        }
    }
}

// The squire at (0, 4) is the farthest of the three, four steps away against three and two, but
// still within reach. Nearness therefore cannot explain the choice, and six seeds show that it is
// not a draw.
TEST_F(PositioningTest, FirstDecisionPrefersHumansOfTheSecondRaceFlag) {
    start();
    for (std::uint32_t s = 1; s <= 6; ++s) {
        w.world.units.clear();
        seed(s);
        auto unit = w.world.add_enemy(foe, {1, 1});
        fallen(page, {3, 2});
        fallen(hero, {1, 3});
        fallen(squire, {0, 4});
        next_decision();
        EXPECT_EQ(moved_to(Battle::first_decision(*unit, *context)), (cell_t {0, 4})) << "seed " << s;
    }
}

TEST_F(PositioningTest, FirstDecisionIgnoresAFallenHumanOutOfReach) {
    start();
    auto unit = w.world.add_enemy(foe, {1, 1});
    auto far = fallen(page, {7, 7});
    EXPECT_EQ(Battle::first_decision(*unit, *context), nullptr);

    // The last resort goes for it, as a fallen human (class 0).
    Battle::search_record_t record(*context, *unit);
    const std::vector<Battle::resort_goal_t> goals = Battle::resort_goals(record);
    ASSERT_EQ(goals.size(), 1u);
    EXPECT_EQ(goals[0].target, far.get());
    EXPECT_EQ(goals[0].goal_class, 0);
    // The human is 12 steps away, but the goal's distance runs to a cell beside it, hence 11. A
    // move of four steps then leaves 12 - 4 = 8.
    EXPECT_EQ(goals[0].distance, 11);
    const cell_t cell = moved_to(Battle::last_resort(*unit, *context));
    EXPECT_EQ(steps_between(cell, {7, 7}), 8);
}

TEST_F(PositioningTest, LeyLinesTheUnitMayStepOnto) {
    struct row_t {
        const char* what;
        std::uint32_t flags;
        bool steps;
    };
    const row_t rows[] = {
        {"neutral", 0, true},
        {"held by the player side", Logic::ley_held_side1 | Logic::ley_made_flag, true},
        {"held by the enemies", Logic::ley_held_side2 | Logic::ley_made_flag, false},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        // Drops the previous row's line before the new one is made, so each row has a single line.
        // start() has to run in every row because the map must be built from that line.
        lines.clear();
        w.world.units.clear();
        ley_line(ley_level_1, {3, 3, 4, 4}, row.flags);
        start();
        // The unit stands on the line: staying there is a move.
        auto unit = w.world.add_enemy(foe, {3, 3});
        const Battle::decision_t decision = Battle::first_decision(*unit, *context);
        EXPECT_EQ(moved_to(decision), (row.steps ? cell_t {3, 3} : Battle::no_cell));
    }
}

// The level 1 line at (3, 1) and the level 2 line at (1, 3) are both two steps away. With key 84
// at 10 they score 10 and 20, so the second wins under every seed and no draw decides.
TEST_F(PositioningTest, LeyLineSearchTakesTheBestScoredCandidate) {
    ley_line(ley_level_1, {3, 1, 4, 2});
    ley_line(ley_level_2, {1, 3, 2, 4});
    ley_line(ley_level_1, {7, 7, 8, 8});  // out of reach
    keys(R"({"84": 10})");
    start();
    for (std::uint32_t s = 1; s <= 6; ++s) {
        w.world.units.clear();
        seed(s);
        auto unit = w.world.add_enemy(foe, {1, 1});
        next_decision();
        EXPECT_EQ(moved_to(Battle::first_decision(*unit, *context)), (cell_t {1, 3})) << "seed " << s;
    }
}

// --- the last resort -------------------------------------------------------------------

TEST_F(PositioningTest, LastResortGoesForTheNearestGoalThenTheLowestClass) {
    start();
    // A valet (class 3) three steps from an attack position beats a fallen
    // human (class 0) farther away.
    {
        // The valet is four steps away and can be attacked from three, while the fallen human is
        // 14 steps away. Distance is compared first, and the class only settles ties.
        auto unit = w.world.add_enemy(foe, {0, 0});
        auto valet = w.world.add_valet(hound, {2, 2});
        fallen(page, {7, 7});
        Battle::search_record_t record(*context, *unit);
        const std::vector<Battle::resort_goal_t> goals = Battle::resort_goals(record);
        ASSERT_EQ(goals.size(), 2u);
        EXPECT_EQ(goals[0].target, valet.get());
        EXPECT_EQ(goals[0].goal_class, 3);
        EXPECT_EQ(goals[0].distance, 3);
        EXPECT_EQ(goals[1].goal_class, 0);
        EXPECT_EQ(steps_between(moved_to(Battle::last_resort(*unit, *context)), {2, 2}), 1);
    }
    // All at three steps: the fallen human, then the ley line not held by
    // the enemies, then the standing human; a line the enemies hold is no
    // goal.
    w.world.units.clear();
    ley_line(ley_level_1, {2, 1, 3, 2});
    ley_line(ley_level_1, {0, 1, 1, 2}, Logic::ley_held_side2);
    // Needed a second time, since the ley-line map of the first start() was built before these two
    // lines existed.
    start();
    auto unit = w.world.add_enemy(foe, {0, 0});
    auto standing = w.world.add_human(hero, {0, 4});
    auto lying = fallen(page, {4, 0}, 0);  // not yet to be stepped onto
    Battle::search_record_t record(*context, *unit);
    const std::vector<Battle::resort_goal_t> goals = Battle::resort_goals(record);
    // The line held by the enemies at (0, 1) is only one step away and would come first if it
    // counted, so three goals prove that it was left out.
    ASSERT_EQ(goals.size(), 3u);
    EXPECT_EQ(goals[0].target, lying.get());
    EXPECT_EQ(goals[1].ley_line, lines[0].get());
    EXPECT_EQ(goals[2].target, standing.get());
    for (const auto& goal : goals) EXPECT_EQ(goal.distance, 3);
    EXPECT_EQ(std::vector<std::int32_t>({goals[0].goal_class, goals[1].goal_class, goals[2].goal_class}),
              (std::vector<std::int32_t> {0, 1, 2}));
    // The fallen human has the lowest class among equals. It fell this turn and may not be stepped
    // onto yet, so the unit stops at (3, 0) beside it although (4, 0) is within four steps.
    EXPECT_EQ(moved_to(Battle::last_resort(*unit, *context)), (cell_t {3, 0}));

    // Without the humans the ley line is the goal: the unit walks onto it.
    standing.reset();
    lying.reset();
    w.world.units.clear();
    next_decision();
    unit = w.world.add_enemy(foe, {0, 0});
    EXPECT_EQ(moved_to(Battle::last_resort(*unit, *context)), (cell_t {2, 1}));
}

// Goals of equal distance and class are shuffled with the unit's engine
// and the first is taken; the approach then draws among its nearest cells.
TEST_F(PositioningTest, EqualGoalsAreShuffledReplayedBySeed) {
    start();
    struct row_t {
        std::uint32_t seed;
        cell_t cell;
    };
    // Both valets are six steps from (3, 0), so each goal is at distance 5. Every listed cell is
    // four steps from the start and two from one of the valets. The rows depend on the exact
    // sequence of draws, first the shuffle and then the cell.
    const row_t rows[] = {{1, {6, 1}}, {2, {1, 2}}, {3, {2, 3}}, {4, {6, 1}}, {5, {4, 3}}, {6, {2, 3}}};
    std::set<std::int32_t> sides;
    for (const row_t& row : rows) {
        SCOPED_TRACE(testing::Message() << "seed " << row.seed);
        w.world.units.clear();
        seed(row.seed);
        auto unit = w.world.add_enemy(foe, {3, 0});
        w.world.add_valet(hound, {0, 3});
        w.world.add_valet(hound, {6, 3});
        next_decision();
        Battle::search_record_t record(*context, *unit);
        const std::vector<Battle::resort_goal_t> goals = Battle::resort_goals(record);
        ASSERT_EQ(goals.size(), 2u);
        EXPECT_EQ(goals[0].distance, goals[1].distance);
        const cell_t cell = moved_to(Battle::last_resort(*unit, *context));
        EXPECT_EQ(cell, row.cell);
        // The unit starts at x = 3, midway between the valets, so the side of the chosen cell
        // tells which goal came first. The set must end with both sides, or the shuffle would not
        // be shown to matter.
        sides.insert(cell.x < 3 ? -1 : 1);
    }
    EXPECT_EQ(sides, (std::set<std::int32_t> {-1, 1}));
}

TEST_F(PositioningTest, LastResortWithoutGoalsDecidesNothing) {
    start();
    auto unit = w.world.add_enemy(foe, {0, 0});
    // A valet in down state 2 is no goal, unlike a human in down state 1, so the search has
    // nothing to approach and returns null.
    w.world.add_valet(hound, {4, 4}).get()->set_down_state(2);
    EXPECT_EQ(Battle::last_resort(*unit, *context), nullptr);
}

TEST_F(PositioningTest, ADistanceBandApproachesToTwoOrThreeSteps) {
    start();
    std::set<std::int32_t> band_steps;
    for (std::uint32_t s = 1; s <= 10; ++s) {
        SCOPED_TRACE(testing::Message() << "seed " << s);
        w.world.units.clear();
        seed(s);
        w.world.add_human(hero, {3, 3});
        auto plain = w.world.add_enemy(foe, {1, 0});
        next_decision();
        EXPECT_EQ(steps_between(moved_to(Battle::last_resort(*plain, *context)), {3, 3}), 1);

        // The second unit starts from the same cell with the same human, so only the band differs.
        // The plain enemy walks four of its five steps and ends beside the human; the keeper must
        // stop earlier.
        w.world.units.clear();
        w.world.add_human(hero, {3, 3});
        auto banded = w.world.add_enemy(keeper, {1, 0});
        next_decision();
        const cell_t cell = moved_to(Battle::last_resort(*banded, *context));
        const std::int32_t steps = steps_between(cell, {3, 3});
        EXPECT_TRUE(steps == 2 || steps == 3) << cell.x << "," << cell.z;
        band_steps.insert(steps);
    }
    // Both distances have to turn up over the ten seeds: cells inside the band count as equally
    // good, with no pull towards the nearer edge.
    EXPECT_EQ(band_steps, (std::set<std::int32_t> {2, 3}));
}

}  // namespace
