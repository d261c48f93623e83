// The battle units inside a running battle: the loot a leaving enemy hands
// over, the item drop from the battle's tables, the enemy counters the
// battle resets and the round a new valet notes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "battle/battle_start.h"
#include "battle/battle_teardown.h"
#include "battle/battle_unit_fixture.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_engines.h"
#include "battle/system/system.h"
#include "data/terrain.h"
#include "data/unit.h"
#include "files/bt_config.h"
#include "olib/battle_entry.h"
#include "olib/process.h"
#include "olib/puppet.h"
#include "olib/scene_fixture.h"
#include "olib/service.h"
#include "olib/unbuilt.h"
#include "olib/update_v2.h"

namespace {

using namespace battle_unit_test;
namespace Battle = orvik::Battle;

constexpr gameid::RACE_ID valet_race = 0x20000101;
constexpr gameid::RACE_ID enemy_race = 0x20000201;
constexpr gameid::ITEM_ID herb = 0x11000001;
constexpr gameid::ITEM_ID salve = 0x11000002;

// An item record the drop roll reads: weight, element and drop flags.
Info::iteminf_t drop_item(gameid::ITEM_ID id, float weight, std::int32_t element, std::uint8_t drop_flags) {
    // Starts from an all-zero record, so an item enters the roll with just the four values passed
    // in.
    auto r = zero_record<Info::iteminf_t>();
    r.id = id;
    r.weight = weight;
    r.element = element;
    r.drop_flags = drop_flags;
    return r;
}

// Sets up two races, a small terrain and the level records, but starts no battle. Each test calls
// start() itself, so it can also look at units made before there is a battle.
class UnitBattleTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        orvik::service::forget_reports();
        orvik::unbuilt::forget_reports();
        // The terrain table is dropped before its new bytes are put, so that a table left by an
        // earlier test cannot stand in for this one.
        orvik::Info::Terrain::drop_terrain_table();
        w.races = {race_record(valet_race), race_record(enemy_race)};
        w.load();
        w.records.put_bytes("btTerrain", orvik::binvalue::json_to_document(
                                             nlohmann::json::parse(R"({"1": ["plain", [4, 3]]})")));
        auto level = zero_record<orvik::Info::levelinf_t>();
        level.unassigned_4 = 10;
        w.records.put("btLevel", std::vector<orvik::Info::levelinf_t> {level, level});
        w.records.reload(orvik::Info::level_table());
        // First-stage chances: group 0 always, group 1 never.
        tuning(R"({"0": {"28": 100, "33": 0}})");
        Battle::InstallBattleSystem();
    }
    void TearDown() override {
        // The world lets go of its units while their battle still exists; the battle ends next and
        // the scene goes last.
        w.units.clear();
        battle_test::end_test_battles();
        scene_test_t::TearDown();
    }
    // Marks the table for loading after the JSON is replaced; without the mark a table already
    // loaded would keep its old numbers.
    void tuning(const char* json) {
        w.records.config(json);
        orvik::btConfig::table().set_needs_load();
    }
    // Called before start(), so that the battle's drop pools are made from these records.
    void items(const std::vector<Info::iteminf_t>& records) {
        w.records.put("btItem", records);
        w.records.reload(Info::item_table());
    }
    // A gtest ASSERT needs a function returning void, and a failed EXPECT lets the code run on, so
    // a missing battle is thrown. Callers may use the reference unchecked.
    static Battle::system_t& start() {
        EXPECT_TRUE(Battle::start_battle(1, 1, false, 0, false, false, 0));
        auto* system = Battle::current_system();
        if (!system) throw std::runtime_error("no battle");
        return *system;
    }

    unit_world_t w;
};

// The battle must run before the enemy leaves, since its system collects the loot. The three
// copies given become two entries, herb 2 and salve 1, so taking the loot returns a size of 2, not
// 3.
TEST_F(UnitBattleTest, ALeavingEnemyHandsItsItemsToTheLoot) {
    auto& system = start();
    auto e = w.add_enemy(enemy_race, {0, 0});
    e->give_held_item(herb);
    e->give_held_item(herb);
    e->give_held_item(salve);
    auto container = std::make_shared<orvik::suicider::container_t>();
    // An enemy made during a battle may already have a container; one is attached only if it has
    // none, before suicide() is called.
    if (!e->container()) ASSERT_TRUE(orvik::suicider::container_t::attach(container, *e));
    ASSERT_TRUE(e->suicide());
    EXPECT_TRUE(e->held_items().empty());
    EXPECT_EQ(system.loot_items(), (Battle::item_tally_t {{herb, 2}, {salve, 1}}));
    EXPECT_TRUE(system.has_loot_item(salve));
    EXPECT_EQ(system.take_loot_items().size(), 2u);
    EXPECT_TRUE(system.loot_items().empty());
    system.add_loot_item(0, 3);
    EXPECT_TRUE(system.loot_items().empty()) << "item 0 is no item";
}

// Efficacy 66 keeps a flight record: made where the unit stands, put to
// rest while the passive is gone, and woken where it can land.
TEST_F(UnitBattleTest, AFlyingUnitKeepsItsFlightRecord) {
    constexpr Info::CONDITION_ID soaring = 0x29000066;
    w.passives = {passive_record(static_cast<std::int32_t>(soaring), EFFICACY_ID::movement_best)};
    auto race = race_record(enemy_race);
    // Land and water get different values, so a record that mixed them up would fail the checks
    // below.
    race.move_land = 3;
    race.move_water = 1;
    w.races = {race_record(valet_race), race};
    // SetUp has already loaded the world once; the changed races and passives need a second load.
    w.load();
    const auto condition = condition_record(soaring);
    auto before = w.add_enemy(enemy_race, {0, 0});
    ASSERT_TRUE(before->add_condition(&condition, 3));
    EXPECT_EQ(before->flight(), nullptr) << "no battle, no record";

    auto& system = start();
    auto e = w.add_enemy(enemy_race, {1, 1});
    EXPECT_EQ(e->flight(), nullptr) << "not flying";
    ASSERT_TRUE(e->add_condition(&condition, 3));
    // The pointer is held across the removals below: losing the passive clears `active` but keeps
    // the record, and the next giving wakes the same one.
    const Logic::flight_record_t* flight = e->flight();
    ASSERT_NE(flight, nullptr);
    EXPECT_TRUE(flight->active);
    EXPECT_EQ(flight->terrain, &system.terrain());
    EXPECT_EQ(flight->move_land, 3);
    EXPECT_EQ(flight->move_water, 1);
    EXPECT_EQ(flight->landing, (Logic::cell_t {1, 1}));

    struct step_t {
        Logic::cell_t cell;
        Logic::cell_t landing;
    };
    // Off the 4 x 3 plain there is no ground to land on.
    for (const step_t& step : {step_t {{9, 9}, {1, 1}}, step_t {{2, 1}, {2, 1}}}) {
        // The unit moves while its record rests. Waking at {9, 9}, off the plain, keeps the old
        // landing {1, 1}; waking at {2, 1} makes that cell the landing.
        ASSERT_TRUE(e->remove_condition(soaring));
        EXPECT_FALSE(flight->active);
        e->set_position(step.cell, 0);
        ASSERT_TRUE(e->add_condition(&condition, 3));
        EXPECT_EQ(e->flight(), flight) << "the same record, woken";
        EXPECT_TRUE(flight->active);
        EXPECT_EQ(flight->landing, step.landing);
    }
}

TEST_F(UnitBattleTest, TheDropComesFromTheBattleTables) {
    // Herb has no weight and can win only in the first stage, by its element 2; salve has no
    // element and wins in the second stage by its weight of 4.
    items({drop_item(herb, 0.0f, 2, 0x01), drop_item(salve, 4.0f, 0, 0x02)});
    auto& system = start();
    auto e = w.add_enemy(enemy_race, {0, 0});
    Logic::set_unit_engine_seed(7);
    double rate = 0.0;
    EXPECT_EQ(e->drop_roll(2, 0, &rate, true), herb) << "first stage, the element matches";
    EXPECT_DOUBLE_EQ(rate, 1.0);
    EXPECT_EQ(e->drop_roll(3, 0, &rate, true), salve) << "no first-stage candidate of element 3";
    EXPECT_DOUBLE_EQ(rate, 4.0) << "the second stage's weight times its factor";
    EXPECT_EQ(e->drop_roll(2, 1, &rate, false), salve) << "group 1 never takes the first stage";
    // Salve's 4.0 is the whole total, as herb's weight of 0 adds nothing.
    EXPECT_EQ(system.drop_pools().lists[1].total, 4.0);

    // Nothing is held, so taking an item rolls the pending drop and hands over the result at once.
    // That clears the pending mark and leaves nothing to take.
    bool taken = false;
    EXPECT_EQ(e->take_held_item(taken), salve) << "the race's element is 0: the second stage";
    EXPECT_EQ(e->drop_pending, 0);
    EXPECT_FALSE(e->has_held_item());
}

TEST_F(UnitBattleTest, ABattleResetsTheEnemyCountersAndNotesNewValets) {
    // The counters are static and outlive a test, so the count is only known to be above 0 here;
    // the start of the battle has to bring it to exactly 0.
    w.add_enemy(enemy_race, {0, 0});
    EXPECT_GT(Logic::enemy_t::enemy_count(0), 0);
    auto& system = start();
    EXPECT_EQ(Logic::enemy_t::enemy_count(0), 0);
    // The round is noted under the valet's own id as it joins; at() throws if no entry was made.
    auto v = w.add_valet(valet_race, {1, 0});
    EXPECT_EQ(system.valet_rounds().at(v->persistent_valet().valet_id), system.round_count());
}

}  // namespace
