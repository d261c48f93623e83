// The battle's bookkeeping: the event table, the link map, the tallies,
// holds and the turn-order viewer, the outcome, "Karuma", the stage's
// commands while the battle runs, and all of it reached through the
// battle's real start-up.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle_start.h"
#include "battle/battle_teardown.h"
#include "battle/battle_unit_fixture.h"
#include "battle/installed_screens.h"
#include "battle/logic/karuma.h"
#include "battle/logic/reimyaku.h"
#include "battle/system/bookkeeping.h"
#include "battle/system/stage_triggers.h"
#include "battle/system/system.h"
#include "battle/system/system_ex.h"
#include "battle_data/record_fixture.h"
#include "data/stage.h"
#include "data/terrain.h"
#include "files/binvalue.h"
#include "files/bt_config.h"
#include "olib/battle_entry.h"
#include "olib/log_capture.h"
#include "olib/scene_fixture.h"
#include "olib/service.h"
#include "olib/unbuilt.h"
#include "script/script_vars.h"

namespace Battle = orvik::Battle;
namespace Logic = orvik::Logic;
namespace Stage = orvik::Info::Stage;

namespace {

// Searches everything the capture has gathered so far, so a hit says only that the text appeared
// at some point. A check that a message is absent must therefore come before the step that logs
// it.
bool logged(const olib_test::log_capture_t& log, const std::u16string& text) {
    return log.debug_text().find(text) != std::u16string::npos;
}

// The outcome and the karuma are script variables that live outside the books, so a value left by
// one test would reach the next. SetUp puts both at 0 and TearDown erases them from the local
// variables.
struct BookkeepingTest : ::testing::Test {
    battle_test::installed_screens_t screens;
    void SetUp() override {
        SetScriptVar(Battle::outcome_variable, 0);
        SetScriptVar(Battle::karuma_variable, 0);
    }
    void TearDown() override {
        ScriptLocalVars().erase(Battle::outcome_variable);
        ScriptLocalVars().erase(Battle::karuma_variable);
    }
    // New for each test and tied to no running battle, so rounds, events and links start empty.
    Battle::bookkeeping_t books;
};

// An id has three states: absent, added, and added but taken. Taking succeeds only in the second
// state, and a taken entry stays in the table, which is why has_event still answers true at the
// end.
TEST_F(BookkeepingTest, AnEventIsTakenOnceAndAddedOnce) {
    EXPECT_FALSE(books.has_event(1));
    EXPECT_FALSE(books.take_event_once(1)) << "an absent id";
    books.add_event(1);
    EXPECT_TRUE(books.take_event_once(1));
    books.add_event(1);  // the first entry stays, taken
    EXPECT_FALSE(books.take_event_once(1));
    EXPECT_TRUE(books.has_event(1));
}

// Each pair of unit and value walks the unit's partners in the order they were linked. For value 5
// the answers are b, c and then 0, while value 6 starts again at b. Since 0 means that no partner
// is left, 0 cannot be a partner itself.
TEST_F(BookkeepingTest, NextLinkHandsAValueToEachPartnerInTurn) {
    constexpr std::int32_t a = 0x30000010, b = 0x30000011, c = 0x30000012;
    EXPECT_EQ(books.next_link(a, 5), 0) << "no map yet";
    books.link_units(a, 0);
    EXPECT_FALSE(books.has_link_map()) << "partner 0 links nothing";
    books.link_units(a, b);
    books.link_units(a, c);
    // A second entry for b would make the third answer for value 5 b instead of 0, and moving b to
    // the end would swap the first two answers.
    books.link_units(a, b);  // already a partner: keeps its place
    EXPECT_EQ(books.next_link(a, 0), 0);
    EXPECT_EQ(books.next_link(a, 5), b);
    EXPECT_EQ(books.next_link(a, 5), c);
    EXPECT_EQ(books.next_link(a, 5), 0);
    EXPECT_EQ(books.next_link(a, 6), b) << "each value counts on its own";
    EXPECT_EQ(books.next_link(b, 5), 0) << "links go one way";

    // Gives the map a second owner, so that removing a leaves something behind.
    books.link_units(b, a);
    // Drops the links that start at a. The link from b to a stays until b itself is unlinked, and
    // the map goes with that last entry.
    books.unlink_unit(a);
    EXPECT_FALSE(books.has_links(a));
    EXPECT_TRUE(books.has_links(b));
    books.unlink_unit(b);
    EXPECT_FALSE(books.has_link_map()) << "the last unlink frees the map";
    EXPECT_FALSE(books.has_links(b));
}

// Item 0 never gets an entry, and adding a count of 0 does not make tally_has answer true. Counts
// for one item add up, here 2 + 3 = 5.
TEST_F(BookkeepingTest, TalliesSkipItemZeroAndStopAtTheirRange) {
    Battle::item_tally_t tally;
    Battle::add_to_tally(tally, 0, 3);
    EXPECT_TRUE(tally.empty());
    Battle::add_to_tally(tally, 7, 0);
    EXPECT_FALSE(Battle::tally_has(tally, 7)) << "an entry of count 0";
    Battle::add_to_tally(tally, 7, 2);
    Battle::add_to_tally(tally, 7, 3);
    EXPECT_EQ(tally.at(7), 5);
    // The sum would be 0x800000F0, beyond a signed 32-bit count, so the tally holds at 0x7FFFFFFF
    // instead of wrapping to a negative number.
    Battle::add_to_tally(tally, 8, 0x7FFFFFF0);
    Battle::add_to_tally(tally, 8, 0x100);
    EXPECT_EQ(tally.at(8), 0x7FFFFFFF);
}

// The books watch the held objects without owning them. One living object is enough for a live
// hold, and a null hold counts for nothing.
TEST_F(BookkeepingTest, HoldsLiveWhileTheirObjectsDo) {
    EXPECT_FALSE(books.has_live_holds());
    books.add_hold(nullptr);
    EXPECT_FALSE(books.has_live_holds());
    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    books.add_hold(first);
    books.add_hold(second);
    // Drops the only owner of the second object. Had the books kept it alive, the last check would
    // still find a live hold after both resets.
    second.reset();
    EXPECT_TRUE(books.has_live_holds());
    first.reset();
    EXPECT_FALSE(books.has_live_holds());
}

// Every taker gets the same object, so its use count tells how many hold it.
TEST_F(BookkeepingTest, TheTurnOrderViewerIsOneSharedObject) {
    orvik::unbuilt::forget_reports();
    Battle::bookkeeping_t other;
    books.set_turn_order_viewer(true);
    other.set_turn_order_viewer(true);
    EXPECT_TRUE(books.has_turn_order_viewer());
    // Joins the object that both books already hold, which makes three owners: books, other and
    // this pointer.
    const std::shared_ptr<void> seen = Battle::acquire_turn_order_viewer();
    books.set_turn_order_viewer(true);  // a second take keeps the one hold
    EXPECT_EQ(seen.use_count(), 3);
    // Gives back the one hold of these books. The viewer lives on, because the other books and the
    // local pointer still own it.
    books.set_turn_order_viewer(false);
    EXPECT_FALSE(books.has_turn_order_viewer());
    EXPECT_EQ(seen.use_count(), 2);
}

// set_outcome reports whether it wrote. The outcome and its flag change together or not at all:
// the refused call with -1 and 1 leaves 1 and 3 in place, and the forced one replaces both.
TEST_F(BookkeepingTest, AnOutcomeIsNotOverwrittenUnlessForced) {
    EXPECT_FALSE(books.has_outcome());
    EXPECT_TRUE(books.set_outcome(1, 3, false));
    // The outcome is also published under this script variable name, where scripts can read it.
    EXPECT_EQ(GetScriptVar("BtlOutcome"), 1);
    EXPECT_FALSE(books.set_outcome(-1, 1, false));
    EXPECT_EQ(books.outcome(), 1);
    EXPECT_EQ(books.outcome_flag(), 3);
    EXPECT_TRUE(books.set_outcome(-1, 1, true));
    EXPECT_EQ(books.outcome(), -1);
    EXPECT_EQ(books.outcome_flag(), 1);
}

TEST_F(BookkeepingTest, RoundsPopupsAndTurns) {
    books.next_round();
    books.next_round();
    books.next_round();
    EXPECT_EQ(books.round_count(), 3);
    // The popup is stamped with the round count less one: 3 rounds give 2 here, and the first
    // round gives 0 in the start-up test below.
    EXPECT_EQ(books.mark_popup(), 2);
    EXPECT_EQ(books.last_popup_round(), 2);

    EXPECT_EQ(books.current_turn_id(), nullptr);
    auto unit = std::make_shared<int>(0);  // any object stands for a turn here
    // Shares ownership of the int but carries a face record's pointer type. The books may only
    // store it and hand back its address, since there is no face record behind it to read.
    auto turn = std::shared_ptr<Battle::face_record_t>(unit, reinterpret_cast<Battle::face_record_t*>(unit.get()));
    books.set_current_turn(turn);
    EXPECT_EQ(books.current_turn_id(), turn.get());
    books.set_current_turn(nullptr);
    EXPECT_EQ(books.current_turn_id(), nullptr);
}

// Setting clamps the value to the range from 0 to the cap. Adding does the same, except that a
// karuma already above the cap is not pulled down by a gain: 8 plus 3 with cap 5 stays 8.
TEST_F(BookkeepingTest, KarumaChangesWithinItsCap) {
    struct row_t {
        bool set;
        // The change is the result minus the old value, not the amount asked for: adding 3 to 4
        // under a cap of 5 gives 5 and a change of 1.
        std::int32_t before, value, cap, after, change;
    };
    // The last row adds the largest 32-bit number to 2, which a plain 32-bit sum could not hold.
    // The result stops at the cap and the change is 0x7FFFFFFF - 2.
    const row_t rows[] = {
        {true, 2, 7, 5, 5, 3},    {true, 2, -4, 5, 0, -2},  {true, 3, 3, 5, 3, 0},
        {true, 9, 4, 5, 4, -5},   {false, 8, 3, 5, 8, 0},   {false, 4, -10, 5, 0, -4},
        {false, 4, 3, 5, 5, 1},   {false, 2, 0, 5, 2, 0},   {false, 2, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFD},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(testing::Message() << (row.set ? "set " : "add ") << row.value << " on " << row.before);
        // Each row starts from its own value, so the order of the rows does not matter.
        SetScriptVar(Battle::karuma_variable, row.before);
        const std::int32_t change =
            row.set ? Battle::set_karuma(row.value, row.cap) : Battle::add_karuma(row.value, row.cap);
        EXPECT_EQ(change, row.change);
        EXPECT_EQ(GetScriptVar(Battle::karuma_variable), row.after);
    }
}

// A stage with one human placed at the root, and an event behind round 2.
struct StageTriggersTest : BookkeepingTest {
    // Writes the JSON as the binary record that belongs to stage 1 and loads that stage. The
    // record has to be stored first, because the loader reads it by name.
    std::shared_ptr<Stage::stageinf_t> stage_of(const char* json) {
        world.records.put_bytes("bt00000001", orvik::binvalue::json_to_document(nlohmann::json::parse(json)));
        return Stage::load_stage(1, 0, false);
    }
    battle_unit_test::unit_world_t world;
};

// Commands at the root run on each call, while the block numbered 50 runs its inner commands only
// once its condition, here round 2, holds.
TEST_F(StageTriggersTest, InBattleThePlacingCommandsAreRefusedAndEventsWaitForTheirRound) {
    const auto stage = stage_of(R"([
        [1, -1, 1, 5, 0, 1],
        [3, -2, 2, 2, 0, 536871425],
        [4, -3, 1, 4],
        [53, 0, 0.5, 0.9, 60.0, 0.0, 4, 4],
        [6, 3],
        [50, [5, 2], [[6, 7]]]
    ])");
    // Starts capturing after the stage is loaded, so the messages found below come from running
    // it.
    olib_test::log_capture_t log;
    Battle::run_stage_triggers(stage.get(), books);
    EXPECT_TRUE(logged(log, u"Can't add humans along the way."));
    EXPECT_TRUE(logged(log, u"Can't add enemies along the way."));
    EXPECT_TRUE(logged(log, u"Can't add reimyakus along the way."));
    EXPECT_TRUE(logged(log, u"Can't change the position of the camera along the way."));
    // The event command stands after the refused ones, so this also shows that a refusal does not
    // end the run.
    EXPECT_TRUE(books.has_event(3));
    EXPECT_FALSE(books.has_event(7)) << "round 2 is not reached";

    books.next_round();
    // The round count is 1 here, one short of the block's condition. The root commands run again,
    // and adding event 3 a second time changes nothing.
    Battle::run_stage_triggers(stage.get(), books);
    EXPECT_FALSE(books.has_event(7));
    books.next_round();
    Battle::run_stage_triggers(stage.get(), books);
    EXPECT_TRUE(books.has_event(7));
    Battle::run_stage_triggers(nullptr, books);  // no stage: nothing happens
}

// Round and turn conditions mean "at least": with a turn count of 2, turn 2 is reached and turn 3
// is not.
TEST_F(StageTriggersTest, ConditionsReadTheUnitsAndTheRound) {
    // The race has to be in the tables before load, and the tables loaded before a unit of that
    // race is made.
    world.races.push_back(battle_unit_test::race_record(0x20000101));
    world.load();
    const auto enemy = world.add_enemy(0x20000101, {1, 1});
    enemy->turn_count = 2;
    // Made while the round count is still 0. It answers for round 1 after next_round, so it reads
    // the books at each question and keeps no copy of the count.
    Battle::stage_conditions_t conditions(books);

    books.next_round();
    EXPECT_TRUE(conditions.reached_round(1));
    EXPECT_FALSE(conditions.reached_round(2));
    EXPECT_TRUE(conditions.reached_turn(2, enemy->key()));
    EXPECT_FALSE(conditions.reached_turn(3, enemy->key()));
    // Asks for turn 0, which a unit with any count would have reached, so the refusal comes from
    // the missing unit alone.
    EXPECT_FALSE(conditions.reached_turn(0, 0x30FFFFF0)) << "no such unit";
    EXPECT_TRUE(conditions.enemies_at_most(1));
    EXPECT_FALSE(conditions.enemies_at_most(0));
    EXPECT_TRUE(conditions.is_dead(enemy->key())) << "the unit-present condition";
    EXPECT_FALSE(conditions.is_dead(0x30FFFFF0));

    // The roused command through the mark's unit.
    const Stage::mark_resolver resolve = [&](orvik::Info::LOCAL_ID mark) {
        // Only mark -4 leads to the enemy. Any other mark gives 0, the id of no unit, and the
        // command then leaves the units alone.
        return mark == -4 ? enemy->key() : gameid::UNIT_ID{0};
    };
    // Starts from 1 so that the first command, which clears it, has a visible effect.
    enemy->roused = 1;
    Battle::set_enemy_roused(-4, resolve, false);
    EXPECT_EQ(enemy->roused, 0);
    Battle::set_enemy_roused(-5, resolve, true);
    EXPECT_EQ(enemy->roused, 0) << "another mark";
    Battle::set_enemy_roused(-4, resolve, true);
    EXPECT_EQ(enemy->roused, 1);
}

// Through the battle's real start-up: the process object holds the
// bookkeeping, the ley lines it makes live in the battle's container.
class BookkeepingStartupTest : public olib_test::scene_test_t {
protected:
    // The records, the tuning table and the script variables must be in place before the test
    // starts the battle, because the battle reads its field, stage and cap from them.
    void SetUp() override {
        scene_test_t::SetUp();
        orvik::service::forget_reports();
        orvik::unbuilt::forget_reports();
        // Forgets a terrain table cached by an earlier test, so that the 8 by 8 field written next
        // is the one read.
        orvik::Info::Terrain::drop_terrain_table();
        files.put_bytes("btTerrain", orvik::binvalue::json_to_document(
                                         nlohmann::json::parse(R"({"1": ["plain", [8, 8]]})")));
        auto level = battle_data_test::zero_record<orvik::Info::levelinf_t>();
        files.put("btLevel", std::vector<orvik::Info::levelinf_t>{level, level});
        files.reload(orvik::Info::level_table());
        files.put_bytes("bt00000001", orvik::binvalue::json_to_document(nlohmann::json::parse(
                                          R"([[50, [5, 1], [[1, -1, 1, 5, 0, 1], [6, 9]]]])")));
        // The number 6 is the karuma cap that the test meets further down.
        files.config(R"({"0": {"11": 6}})");
        orvik::btConfig::table().set_needs_load();
        SetScriptVar(Battle::outcome_variable, 0);
        // Two below the cap, so that a larger gain is cut short.
        SetScriptVar(Battle::karuma_variable, 4);
        Battle::InstallBattleSystem();
    }
    // Ends the battle first, while the script variables and the scene still exist.
    void TearDown() override {
        battle_test::end_test_battles();
        ScriptLocalVars().erase(Battle::outcome_variable);
        ScriptLocalVars().erase(Battle::karuma_variable);
        scene_test_t::TearDown();
    }

    battle_data_test::record_fixture_t files;
};

// The same operations as above, now reached through the running system, which passes its own books
// and stage to them.
TEST_F(BookkeepingStartupTest, TheRunningBattleKeepsItsBooks) {
    ASSERT_TRUE(Battle::start_battle(1, 1, false, 0, false, false, 0));
    Battle::system_t* const system = Battle::current_system();
    ASSERT_NE(system, nullptr);

    // The block of round 1 was closed at set-up; it opens in battle, where
    // placing a human is refused.
    olib_test::log_capture_t log;
    // No round has begun, so the block is still closed. The absence of the message has to be
    // checked now, since the log keeps it once it appears.
    system->run_stage_triggers();
    EXPECT_FALSE(logged(log, u"Can't add humans along the way."));
    EXPECT_FALSE(system->has_event(9));
    system->next_round();
    EXPECT_EQ(system->round_count(), 1);
    system->run_stage_triggers();
    EXPECT_TRUE(logged(log, u"Can't add humans along the way."));
    // The event stands in the same block, behind the refused human, and is still added.
    EXPECT_TRUE(system->take_event_once(9));
    EXPECT_FALSE(system->take_event_once(9));

    system->link_units(1, 2);
    EXPECT_EQ(system->next_link(1, 5), 2);
    system->add_dropped_item(0x40000001, 2);
    EXPECT_TRUE(system->has_dropped_item(0x40000001));
    // Hands over the whole tally and leaves an empty one, so a drop cannot be collected twice.
    EXPECT_EQ(system->take_dropped_items().at(0x40000001), 2);
    EXPECT_TRUE(system->dropped_items().empty());
    system->add_loot_item(0x40000002, 1);
    EXPECT_TRUE(system->has_loot_item(0x40000002));
    EXPECT_EQ(system->mark_popup(), 0);
    EXPECT_EQ(system->check_popup(), 0) << "the stage has no pop-up candidates";
    const Stage::pop_entry_t pick = system->stage_pick();
    EXPECT_EQ(pick.race, 0);
    EXPECT_TRUE(system->set_outcome(2, 1, false));
    EXPECT_TRUE(system->has_outcome());
    EXPECT_EQ(system->outcome(), 2);
    system->set_turn_order_viewer(true);
    EXPECT_TRUE(system->has_turn_order_viewer());

    // The karma cap comes from the tuning table.
    EXPECT_EQ(Battle::add_karuma_config_limit(5), 2);
    EXPECT_EQ(GetScriptVar(Battle::karuma_variable), 6);

    // The stage's ley line: made in the battle, gone with it.
    const gameid::UNIT_ID none = Battle::create_reimyaku({2, 2}, Logic::no_ley_kind);
    // The kind for no ley line makes nothing and answers 0 quietly, without the failure message.
    EXPECT_EQ(none, 0);
    EXPECT_FALSE(logged(log, u"reimyaku creation failure"));
    const gameid::UNIT_ID key = Battle::create_reimyaku({2, 3}, 0x90003F);
    ASSERT_NE(key, 0);
    {
        // The pointer lives only inside this block. Held any longer, it would keep the ley line
        // alive past the end of the battle and upset the check that it is gone.
        const auto line = std::dynamic_pointer_cast<Logic::reimyaku_t>(Logic::find_registered(key));
        ASSERT_TRUE(line) << "the battle's container keeps it";
        EXPECT_EQ(line->size(), 2);
        EXPECT_EQ(line->state_flags(), 0x10004u);
        EXPECT_EQ(Logic::ley_view_kind_of(line->state_flags()), 1);
        // Two cells each way from {2, 3} cover x 2 to 3 and z 3 to 4. So {3, 4} is the far corner,
        // and {4, 3} lies one column outside.
        EXPECT_TRUE(line->is_at({3, 4}));
        EXPECT_FALSE(line->is_at({4, 3}));
    }
    EXPECT_EQ(Logic::count_reimyaku_in_state(1), 1);

    EXPECT_TRUE(Battle::abort_battle());
    EXPECT_FALSE(Logic::find_registered(key)) << "the drained container took it away";
    // The ley line must also leave the map of cells, not just the registry, or its cell would
    // still look occupied.
    EXPECT_EQ(Logic::cell_map_entries({2, 3}), 0u);
}

}  // namespace
