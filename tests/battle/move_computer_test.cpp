// The move computer over a small world of battle units on a flat field:
// the mover placed at the destination, the route turned into waypoints,
// the stop-short rule onto a fallen unit, the game variables the scenario
// reads, the ley lines taken and the lines said, the opposing units'
// reactions, and the refusal of an input that is not a move.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "battle/battle_unit_fixture.h"
#include "battle/logic/action_input.h"
#include "battle/logic/grid_walks.h"
#include "battle/logic/move_computer.h"
#include "battle/logic/reimyaku.h"
#include "battle/logic/unit_registry.h"
#include "files/bt_config.h"
#include "olib/log_capture.h"
#include "olib/unbuilt.h"
#include "script/script_vars.h"

namespace {

using namespace battle_unit_test;
using Logic::cell_t;

constexpr gameid::RACE_ID hero = 1;
constexpr gameid::RACE_ID friend_race = 2;
constexpr gameid::RACE_ID bird = 3;
constexpr gameid::RACE_ID foe = 0x21000001;
// A foe unit gets both abilities below through give_abilities; the passives attached to them are
// what the reaction test expects to read back from run_move.
constexpr std::uint32_t watchful = 0x41000001;  // flank control and reactions
constexpr std::uint32_t wary = 0x41000002;      // one more reaction
// Given to hero and foe but not to friend_race or bird, so a battle can hold units that say a line
// next to ones that stay silent.
constexpr std::uint8_t speaks = 0x80;

// Each test gets a fresh world and a 6 by 3 land field, adds its units, builds an input with
// move_to and hands it to run_move. The script variables and the config table outlive a test, so
// they are reset both before and after it.
class MoveComputerTest : public ::testing::Test {
public:
    MoveComputerTest() {
        auto walker = race_record(hero, speaks);
        walker.move_water = 0;
        auto flies = race_record(bird);
        world.races = {walker, race_record(friend_race), flies, race_record(foe, speaks)};
        // Builds a move_reactions passive for the given owner. Flag bit 0 decides whether the
        // passive is listed among a unit's reactions.
        auto reacts = [](std::uint32_t owner, std::uint32_t flags) {
            auto p = passive_record(static_cast<std::int32_t>(owner), EFFICACY_ID::move_reactions);
            p.flags = flags;
            return p;
        };
        // The order matters to the reaction test: wary comes before watchful, and watchful has two
        // identical records. The expected list is watchful, wary, once each, so neither the record
        // order nor the repeat may show in the result.
        world.passives = {passive_record(bird, EFFICACY_ID::flies),
                          passive_record(watchful, EFFICACY_ID::flank_control),
                          reacts(wary, 1),
                          reacts(watchful, 1),
                          reacts(watchful, 1),
                          reacts(foe, 0)};  // not listed: flag bit 0 clear
        give_abilities(world, foe, watchful, wary);
        world.records.config(R"({"0": {"66": 3, "67": 1.0}})");
        // The table is marked for reloading once the new config is in place, so that values read
        // during an earlier test are not used here. The destructor marks it again so that this
        // config does not reach the next test.
        orvik::btConfig::table().set_needs_load();
        world.load();
        field.width = 6;
        field.height = 3;
        // One entry per cell, 6 * 3 = 18, stored row by row: cell (x, y) is at y * 6 + x. A change
        // of width or height needs the same change here, and geometry follows the size of cells.
        field.cells.assign(18, Info::Terrain::terrain_land);
        field.geometry.resize(field.cells.size());
        ClearScriptLocalVars();
    }
    ~MoveComputerTest() override {
        ClearScriptLocalVars();
        orvik::btConfig::table().set_needs_load();
    }

    // Takes the actor's present cell and facing as the start of the move, so call it after the
    // previous move has run, not ahead of time. The input is given a pointer to the fixture's
    // field.
    std::shared_ptr<Logic::action_input_t> move_to(Logic::unit_t& actor, cell_t cell, bool check_downed = true) {
        auto input = Logic::make_action_input(actor, actor.cell(), actor.facing(), &field);
        input->set_move(cell, check_downed);
        return input;
    }

    unit_world_t world;
    Info::Terrain::terraininf_t field;
};

// A stand-in for a unit's view: the test only compares the pointer.
std::shared_ptr<orvik::Battle::View::unit_t> fake_view(const std::shared_ptr<int>& token) {
    // The aliasing constructor shares ownership of the token while storing its address under the
    // view type. No view object exists there, so the pointer may be compared but must not be
    // dereferenced.
    return {token, reinterpret_cast<orvik::Battle::View::unit_t*>(token.get())};
}

TEST_F(MoveComputerTest, WalkingMovePlacesTheMoverAndSetsTheVariables) {
    // The mover starts facing 2 while the move has to leave it facing 1, so the facing checks
    // cannot pass by keeping the old value.
    auto mover = world.add_human(hero, {0, 0}, 2);
    auto input = move_to(*mover, {3, 0});
    const auto output = Logic::run_move(*input);

    EXPECT_EQ(output->mover_id, mover->key());
    EXPECT_EQ(output->side, 0);
    EXPECT_EQ(output->claimed.side_code, 1);
    EXPECT_EQ(output->over_units, 0);
    EXPECT_EQ(output->speed, 1.0);
    EXPECT_EQ(output->ai_mark, 0);
    ASSERT_FALSE(output->waypoints.empty());
    // A centre is the cell's coordinate plus one half: column 0 gives 0.5 and column 3 gives 3.5.
    EXPECT_EQ(output->waypoints.front().grid_x, 0.5f);  // cell centres
    EXPECT_EQ(output->waypoints.back().grid_x, 3.5f);
    EXPECT_EQ(output->destination, (cell_t{3, 0}));
    EXPECT_EQ(output->facing, 1);  // east, the last step's direction
    EXPECT_EQ(mover->cell(), (cell_t{3, 0}));
    EXPECT_EQ(mover->facing(), 1);
    const auto there = Logic::units_at({3, 0});
    // The registry has to agree with the unit's own cell: the mover is listed at the destination
    // and no longer at the start.
    EXPECT_NE(std::find(there.begin(), there.end(), mover.get()), there.end());
    EXPECT_TRUE(Logic::units_at({0, 0}).empty());
    // Alone on the destination, the mover is its own victim.
    EXPECT_EQ(GetScriptVar("BtlAssailant"), hero);
    EXPECT_EQ(GetScriptVar("BtlVictim"), hero);
    EXPECT_TRUE(output->speeches.empty());  // no ley line taken
}

TEST_F(MoveComputerTest, MoveOntoADownedUnitStopsShortAndAttachesItsView) {
    // An enemy finishing a human fallen some turns ago.
    auto mover = world.add_enemy(foe, {0, 1});
    auto fallen = world.add_human(friend_race, {3, 1});
    fallen->set_down_state(1);
    // The current turn is put ten past the fall, so the unit counts as one that fell earlier and
    // not just now.
    fallen->turn_count = fallen->fall_turn + 10;
    const auto token = std::make_shared<int>(0);
    fallen->view = fake_view(token);
    // The mover gets a view of its own so that the single attachment expected below shows that
    // this one was left out.
    const auto own = std::make_shared<int>(1);
    mover->view = fake_view(own);

    auto input = move_to(*mover, {3, 1});
    // The input notes the fallen unit already when the move is set, before run_move places the
    // mover on the same cell.
    ASSERT_EQ(input->onto_downed, 1);
    const auto output = Logic::run_move(*input);

    const auto& points = output->waypoints;
    // The checks below index size() - 2, which is unsigned and would wrap around with fewer than
    // two points.
    ASSERT_GE(points.size(), 2u);
    EXPECT_EQ(points[points.size() - 2].approach_mark, 1);
    EXPECT_EQ(points.back().approach_mark, 2);
    // Only the fallen unit's view hangs on the stop-short point.
    ASSERT_EQ(points[points.size() - 2].attachments.size(), 1u);
    EXPECT_EQ(points[points.size() - 2].attachments[0].get(), token.get());
    EXPECT_TRUE(points.back().attachments.empty());
    // The fallen unit is the victim, not the mover now beside it.
    EXPECT_EQ(GetScriptVar("BtlAssailant"), foe);
    EXPECT_EQ(GetScriptVar("BtlVictim"), friend_race);
    // Stopping short concerns the waypoints alone; in the logic the mover stands on the
    // destination cell, sharing it with the fallen unit.
    EXPECT_EQ(mover->cell(), (cell_t{3, 1}));
}

TEST_F(MoveComputerTest, VictimIsTheFirstUnitListedWhenNoneIsDown) {
    // Placed before the mover arrives, so it heads the list of units at (2, 2) and becomes the
    // victim even though it is on the mover's own side.
    auto first = world.add_human(friend_race, {2, 2});
    auto mover = world.add_human(hero, {0, 2});
    auto input = move_to(*mover, {2, 2});
    const auto output = Logic::run_move(*input);
    EXPECT_EQ(Logic::units_at({2, 2}).front(), first.get());
    EXPECT_EQ(GetScriptVar("BtlAssailant"), hero);
    EXPECT_EQ(GetScriptVar("BtlVictim"), friend_race);
    // Nobody fell there: no point stops short and nothing is attached.
    for (const auto& p : output->waypoints) {
        EXPECT_EQ(p.approach_mark, 0);
        EXPECT_TRUE(p.attachments.empty());
    }
}

TEST_F(MoveComputerTest, EveryMoveCountsOnceAlsoWithoutARoute) {
    auto mover = world.add_human(hero, {0, 0}, 3);
    EXPECT_EQ(mover->turn_tallies().moves, 0);

    // Beyond the four land steps: no route, no waypoints, the old facing.
    auto far = move_to(*mover, {5, 2});
    const auto lost = Logic::run_move(*far);
    EXPECT_TRUE(lost->waypoints.empty());
    EXPECT_EQ(lost->facing, 3);
    EXPECT_EQ(mover->cell(), (cell_t{5, 2}));
    EXPECT_EQ(mover->facing(), 3);
    EXPECT_EQ(mover->turn_tallies().moves, 1);

    // The mover now stands at (5, 2), where the routeless move put it, so this is a walk of one
    // step.
    auto near = move_to(*mover, {4, 2});
    const auto walked = Logic::run_move(*near);
    EXPECT_FALSE(walked->waypoints.empty());
    EXPECT_EQ(mover->turn_tallies().moves, 2);

    // Staying on its own cell: a one-point path without a direction leaves
    // the facing as it was.
    const std::int32_t facing = mover->facing();
    auto stay = move_to(*mover, {4, 2});
    const auto stayed = Logic::run_move(*stay);
    EXPECT_EQ(stayed->facing, facing);
    EXPECT_EQ(mover->facing(), facing);
    EXPECT_EQ(mover->turn_tallies().moves, 3);
}

TEST_F(MoveComputerTest, FlyersPassOverUnitsAndWalkersWalk) {
    struct row_t {
        gameid::RACE_ID race;
        std::uint8_t over_units;
        bool in_the_air;
    };
    for (const row_t row : {row_t{hero, 0, false}, row_t{bird, 1, true}}) {
        SCOPED_TRACE(row.race);
        auto mover = world.add_human(row.race, {0, 1});
        // Stands right between start and destination. The walker has to go round through row 0 or
        // row 2, for example (0, 0), (1, 0), (2, 0), (2, 1), which uses exactly its four steps;
        // the flyer passes over.
        auto blocker = world.add_enemy(friend_race, {1, 1});
        auto input = move_to(*mover, {2, 1});
        const auto output = Logic::run_move(*input);
        EXPECT_EQ(output->over_units, row.over_units);
        ASSERT_FALSE(output->waypoints.empty());
        // The first point, at the start, is left out of the check. The assertion above keeps
        // begin() + 1 valid.
        const bool all_air = std::all_of(output->waypoints.begin() + 1, output->waypoints.end(), [](const auto& p) {
            return p.medium == Info::Terrain::medium_air;
        });
        EXPECT_EQ(all_air, row.in_the_air);
        // Otherwise the first row's units would still be held when the second row puts its own on
        // the same cells.
        world.units.clear();
    }
}

TEST_F(MoveComputerTest, HomeMarkerTakesTheLastAcceptedCellOfTheRoute) {
    field.cells[2] = Info::Terrain::terrain_bridge;  // (2, 0)
    auto mover = world.add_human(hero, {0, 0});
    // The marker accepts land alone. The route runs (0, 0), (1, 0), (2, 0) and ends on the bridge,
    // so the last cell it accepts is (1, 0).
    mover->home_marker = std::make_shared<Logic::home_marker_t>(
        field, [](Info::Terrain::TERRAIN_ID t) { return t == Info::Terrain::terrain_land; }, cell_t{0, 0});
    auto input = move_to(*mover, {2, 0});
    Logic::run_move(*input);
    EXPECT_EQ(mover->home_marker->cell, (cell_t{1, 0}));

    // A disabled marker stays where it is.
    mover->home_marker->enabled = 0;
    // This route ends on land at (0, 0), which an enabled marker would have taken, so a marker
    // still at (1, 0) shows that the switch was obeyed.
    auto back = move_to(*mover, {0, 0});
    Logic::run_move(*back);
    EXPECT_EQ(mover->home_marker->cell, (cell_t{1, 0}));
}

TEST_F(MoveComputerTest, HeightSourceTakesTheTallestFigureButNotTheMover) {
    auto mover = world.add_human(hero, {0, 0});
    auto other = world.add_human(friend_race, {2, 0});
    // The cell passed in is the mover's, and it reads as height zero below although a unit stands
    // there, so a mover does not raise its own path.
    const Logic::units_traits_t heights(mover->cell());
    const Info::actorinf_t* actor = Info::find_actorinf_or_default(friend_race);
    EXPECT_EQ(heights.extra_height({0, 0}), 0.0f);
    EXPECT_EQ(heights.extra_height({2, 0}), actor->height * actor->size * actor->scale);
    // Guards the comparison above, which would also hold if both sides were zero.
    EXPECT_GT(heights.extra_height({2, 0}), 0.0f);
    EXPECT_EQ(heights.extra_height({4, 2}), 0.0f);
}

TEST_F(MoveComputerTest, LeyLinesTakenAreRecordedAndSpoken) {
    olib_test::log_capture_t log;
    // The end of the test searches the captured log for a report of something unbuilt, so the
    // capture must be running and earlier reports forgotten before the first move.
    orvik::unbuilt::forget_reports();
    const auto line = Logic::reimyaku_t::create({31, 0x900010, 0, 3, 0, 4, 1});  // neutral, at (3, 0)
    auto mover = world.add_human(hero, {0, 0}, 2);
    Logic::move_records_t records;
    auto input = move_to(*mover, {3, 0});
    // The value 77 is passed through to the record, and the list receives one record for this
    // move. The later call leaves both out and the list stays at one entry.
    const auto output = Logic::run_move(*input, 77, &records);

    ASSERT_EQ(output->claimed.claims.size(), 1u);
    EXPECT_EQ(output->claimed.claims[0].id, 31u);
    EXPECT_EQ(line->state(), 1);
    ASSERT_EQ(records.size(), 1u);
    const Logic::move_record_t& record = records[0];
    EXPECT_EQ(record.mover, mover);
    EXPECT_EQ(record.value, 77);
    EXPECT_EQ((std::vector<int>{record.from_x, record.from_y, record.from_facing}), (std::vector<int>{0, 0, 2}));
    EXPECT_EQ((std::vector<int>{record.to_x, record.to_y, record.to_facing}), (std::vector<int>{3, 0, 1}));
    // The state is the one before the claim: the line is already at 1 by now, while the record
    // keeps the neutral 0 under the line's id.
    EXPECT_EQ(record.first_states.at(31), (Logic::ley_state_t{0, 0}));
    // A player-side mover says its own line of taking ley lines.
    ASSERT_EQ(output->speeches.size(), 1u);
    EXPECT_EQ(output->speeches[0].race, static_cast<std::uint32_t>(hero));
    EXPECT_EQ(output->speeches[0].variant, 0u);
    EXPECT_EQ(output->speeches[0].kind, 11u);

    // An enemy taking it back: every unit of the battle that may speak says
    // line 12, a silent race nothing; no record without a list.
    auto enemy = world.add_enemy(foe, {5, 0});
    (void)world.add_human(friend_race, {0, 2});
    auto back = move_to(*enemy, {3, 0});
    const auto theirs = Logic::run_move(*back);
    EXPECT_EQ(theirs->side, 1);
    // The line's state follows the side code of whoever took it last: 1 after the human's move, 2
    // after this one.
    EXPECT_EQ(theirs->claimed.side_code, 2);
    ASSERT_EQ(theirs->claimed.claims.size(), 1u);
    EXPECT_EQ(line->state(), 2);
    std::vector<std::uint32_t> speakers;
    for (const Logic::speech_entry_t& speech : theirs->speeches) {
        EXPECT_EQ(speech.kind, 12u);
        EXPECT_EQ(speech.variant, 0u);
        speakers.push_back(speech.race);
    }
    // Sorted so that the check rests on who speaks and not on the order in which the units are
    // visited.
    std::sort(speakers.begin(), speakers.end());
    EXPECT_EQ(speakers, (std::vector<std::uint32_t>{hero, foe}));
    EXPECT_EQ(log.debug_text().find(u"Not built yet"), std::u16string::npos);
    EXPECT_EQ(records.size(), 1u);
}

TEST_F(MoveComputerTest, OpposingUnitsTurnToTheMoverWithTheirReactions) {
    auto watcher = world.add_enemy(foe, {4, 0});
    auto mover = world.add_human(hero, {1, 0});
    // Starts away from 3, so the facing checked at the end must come from the reaction.
    ASSERT_EQ(watcher->facing(), 0);
    auto input = move_to(*mover, {1, 2});
    // The opponents are already gathered in the input before run_move is called, which then turns
    // them and lists their reactions.
    ASSERT_EQ(input->opponents().size(), 1u);
    const auto output = Logic::run_move(*input);
    ASSERT_EQ(output->reactions.size(), 1u);
    const Logic::move_reaction_t& reaction = output->reactions[0];
    EXPECT_EQ(reaction.unit, watcher);
    EXPECT_EQ(reaction.direction, 3);  // west, toward where the mover stood
    EXPECT_EQ(reaction.passive_ids, (std::vector<std::int32_t>{watchful, wary}));
    EXPECT_EQ(watcher->facing(), 3);
}

TEST_F(MoveComputerTest, AiMovesPlaySlowerWithTheirMark) {
    auto mover = world.add_enemy(foe, {0, 0});
    auto input = move_to(*mover, {1, 0});
    const auto output = Logic::run_move(*input);
    // Applied to the finished output as a separate step; without it the speed is 1.0 and the mark
    // 0, as in the walking test.
    Logic::mark_ai_move(*output, 5);
    EXPECT_EQ(output->ai_mark, 5);
    EXPECT_DOUBLE_EQ(output->speed, 0.9);
}

TEST_F(MoveComputerTest, AnInputThatIsNotAMoveThrowsAndChangesNothing) {
    auto mover = world.add_human(hero, {0, 0}, 2);
    ClearScriptLocalVars();
    auto fresh = Logic::make_action_input(*mover, mover->cell(), mover->facing(), &field);
    auto nowhere = move_to(*mover, Info::Terrain::invalid_cell, false);
    auto skill = move_to(*mover, {1, 0});
    skill->set_target({1, 0});  // now a skill use
    // The three inputs fail in different ways: no move set, no valid destination, and a move
    // replaced by a skill target. They share one mover, so a refusal that came after placing it,
    // counting the move or setting the variables would show here.
    for (const auto& input : {fresh, nowhere, skill}) {
        EXPECT_THROW(Logic::run_move(*input), std::logic_error);
        EXPECT_EQ(mover->cell(), (cell_t{0, 0}));
        EXPECT_EQ(mover->turn_tallies().moves, 0);
        EXPECT_FALSE(HasScriptVar("BtlAssailant"));
    }
}

}  // namespace
