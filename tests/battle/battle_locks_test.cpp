// The battle's locks: an object registered with add_lock keeps the battle
// locked while it lives, and then a unit that is not exempt from the time
// stop may not act.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/battle_start.h"
#include "battle/battle_teardown.h"
#include "battle/hit_fixture.h"
#include "battle/logic/condition_triggers.h"
#include "battle/logic/unit.h"
#include "battle/system/system.h"
#include "battle_data/record_fixture.h"
#include "data/terrain.h"
#include "data/unit_records.h"
#include "files/bt_config.h"
#include "olib/battle_entry.h"
#include "olib/scene_fixture.h"
#include "olib/service.h"
#include "olib/unbuilt.h"

namespace Battle = orvik::Battle;

namespace {

// Starts from minimal records with the battle's own system installed, and leaves starting the
// battle to each test.
class BattleLocksTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        // The reports are kept outside the fixture, so those of earlier tests are dropped first.
        orvik::service::forget_reports();
        orvik::unbuilt::forget_reports();
        orvik::Info::Terrain::drop_terrain_table();
        files.put_bytes("btTerrain", orvik::binvalue::json_to_document(
                                         nlohmann::json::parse(R"({"1": ["plain", [4, 3]]})")));
        auto level = battle_data_test::zero_record<orvik::Info::levelinf_t>();
        files.put("btLevel", std::vector<orvik::Info::levelinf_t>{level, level});
        files.reload(orvik::Info::level_table());
        files.config(R"({"0": {}})");
        orvik::btConfig::table().set_needs_load();
        Battle::InstallBattleSystem();
    }
    void TearDown() override {
        // Ends a battle that a failed assertion left running, since the test then returns before
        // its own abort_battle.
        battle_test::end_test_battles();
        scene_test_t::TearDown();
    }

    battle_data_test::record_fixture_t files;
};

// The locks are ordinary shared objects, and the system is never told to unlock. Dropping the last
// pointer to each is enough, which shows that add_lock does not keep them alive.
TEST_F(BattleLocksTest, TheBattleIsLockedWhileSomeLockLives) {
    ASSERT_TRUE(Battle::start_battle(1, 1, false, 0, false, false, 0));
    Battle::system_t* const system = Battle::current_system();
    ASSERT_NE(system, nullptr);
    EXPECT_FALSE(system->has_live_locks());

    system->add_lock(nullptr);
    EXPECT_FALSE(system->has_live_locks()) << "a null object locks nothing";

    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    system->add_lock(first);
    system->add_lock(second);
    EXPECT_TRUE(system->has_live_locks());
    // The lock registered last goes first, so the answer cannot depend on the newest entry alone.
    second.reset();
    EXPECT_TRUE(system->has_live_locks()) << "the first still lives";
    // Added while one registered lock is already dead and another lives, then left as the sole
    // survivor, so a dead entry must not hide a later living one.
    auto third = std::make_shared<int>(3);
    system->add_lock(third);
    first.reset();
    EXPECT_TRUE(system->has_live_locks()) << "the last still lives";
    third.reset();
    EXPECT_FALSE(system->has_live_locks());
    EXPECT_TRUE(Battle::abort_battle());
}

// A time stop locks the battle while its condition lives: only a unit
// exempt from it may act.
TEST_F(BattleLocksTest, ATimeStopLetsOnlyExemptUnitsAct) {
    ASSERT_TRUE(Battle::start_battle(1, 1, false, 0, false, false, 0));
    Battle::system_t* const system = Battle::current_system();
    ASSERT_NE(system, nullptr);
    {
        using namespace hit_test;
        constexpr Info::CONDITION_ID stop = 0x29000300;
        // Lives in an inner block, so its units and conditions are gone before abort_battle ends
        // the battle.
        hit_world_t w;
        w.world.races.push_back(race_record(7));
        // The time stop comes first because its condition is addressed as conditions[0] below,
        // where it gets its flag. Each condition also needs a passive record under the same id.
        for (const Info::CONDITION_ID id : {stop, Logic::time_stop_exempt}) {
            w.world.passives.push_back(open_passive(id, Info::Passive::EFFICACY_ID::damage_bonus));
            w.conditions.push_back(timed_condition(id, 3, 3));
        }
        // Has to be set before load, which hands the records over.
        w.conditions[0].flags = Logic::condition_flags::time_stop;
        w.load();
        auto caster = w.world.add_human(hero, {2, 2});
        auto exempt = w.world.add_human(7, {0, 0});
        auto other = w.world.add_enemy(foe, {4, 4});
        // The exemption is given before the time stop begins, so the unit is already exempt when
        // it is asked.
        ASSERT_TRUE(exempt->add_condition(Info::find_conditioninf(Logic::time_stop_exempt), 3));
        auto c = w.computer_for(*caster, {2, 2});
        // The always_hit flag takes chance out of the test.
        const auto row = row_of(Info::Active::EFFICACY_ID::condition, Info::Active::flags::always_hit, stop);
        // The list holds only the acting unit, so the condition lands on the caster, and yet the
        // enemy elsewhere on the field is stopped.
        c->compute_condition(row, Logic::work_list_t{c->acting}, 1);
        EXPECT_TRUE(system->has_live_locks());
        EXPECT_EQ(other->can_act(), Logic::reason::time_stopped);
        EXPECT_EQ(exempt->can_act(), Logic::reason::allowed);

        // The time stop ends with its condition.
        c.reset();
        // Everything that may still refer to the condition is let go before it is removed.
        w.inputs.clear();
        w.input.reset();
        (void)caster->remove_condition(stop);
        // Removal alone does not end the lock at once: the removed condition may wait in the
        // trash, and the lock lasts as long as the object does.
        orvik::Data::empty_the_trash();
        EXPECT_FALSE(system->has_live_locks());
        EXPECT_EQ(other->can_act(), Logic::reason::allowed);
    }
    EXPECT_TRUE(Battle::abort_battle());
}

}  // namespace
