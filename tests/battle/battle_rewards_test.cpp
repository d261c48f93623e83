// The running battle's side of an action's rewards, over a program folder
// of the test's own: the money rate from the tuning table, the "Karuma"
// values from the stage, the tally of items obtained, and the parts that
// are not built yet saying so.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/battle_start.h"
#include "battle/battle_teardown.h"
#include "battle/system/battle_rewards.h"
#include "battle/system/system.h"
#include "battle/system/system_ex.h"
#include "battle_data/record_fixture.h"
#include "battle_data/stage_recorder.h"
#include "data/unit_records.h"
#include "files/binvalue_json.h"
#include "files/bt_config.h"
#include "olib/battle_entry.h"
#include "olib/log_capture.h"
#include "olib/scene_fixture.h"
#include "olib/unbuilt.h"
#include "platform/text.h"

namespace Battle = orvik::Battle;

namespace {

class BattleRewardsTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        orvik::unbuilt::forget_reports();
        orvik::Info::Terrain::drop_terrain_table();
        files.put_bytes("btTerrain", orvik::binvalue::json_to_document(
                                         nlohmann::json::parse(R"({"1": ["plain", [4, 3]]})")));
        // The stage's "Karuma" values: 2 small, 5 large, 20 boss.
        files.put_bytes("bt00000001",
                        orvik::binvalue::json_to_document(nlohmann::json::parse(R"([[52, 2, 5, 20]])")));
        const auto level = battle_data_test::zero_record<orvik::Info::levelinf_t>();
        files.put("btLevel", std::vector<orvik::Info::levelinf_t>{level, level});
        files.reload(orvik::Info::level_table());
        files.config(R"({"0": {"19": 2.5}})");
        orvik::btConfig::table().set_needs_load();
        Battle::InstallBattleSystem();
    }
    void TearDown() override {
        battle_test::end_test_battles();
        Battle::RewardsService.uninstall();
        scene_test_t::TearDown();
    }

    battle_data_test::record_fixture_t files;
    olib_test::log_capture_t capture;
};

TEST_F(BattleRewardsTest, TheRunningBattleAnswersThroughTheInstalledService) {
    ASSERT_TRUE(Battle::RewardsService.installed());
    Battle::rewards_service_t& rewards = Battle::RewardsService.get();
    EXPECT_FALSE(rewards.battle_runs());
    EXPECT_EQ(rewards.money_factor(0), 0.0) << "no battle";

    ASSERT_TRUE(Battle::start_battle(1, 1, false, 0, false, false, 0));
    EXPECT_TRUE(rewards.battle_runs());
    // The stage's set-up, run while the battle was built, set its values.
    auto* system = dynamic_cast<Battle::system_ex*>(Battle::current_system());
    ASSERT_TRUE(system && system->stage());
    for (std::int32_t group : {0, 1, 2}) EXPECT_DOUBLE_EQ(rewards.money_factor(group), 2.5) << group;
    EXPECT_EQ(rewards.money_factor(3), 0.0);
    EXPECT_EQ(rewards.karuma_value(0), 2);
    EXPECT_EQ(rewards.karuma_value(1), 5);
    EXPECT_EQ(rewards.karuma_value(2), 20);
    EXPECT_EQ(rewards.karuma_value(-1), 0);

    // The tally of items obtained: id 0 counts nothing; taking empties it.
    rewards.add_dropped_item(0x10000002, 1);
    rewards.add_dropped_item(0x10000002, 1);
    rewards.add_dropped_item(0, 3);
    rewards.add_dropped_item(0x11000005, 0);
    EXPECT_TRUE(system->has_dropped_item(0x10000002));
    EXPECT_FALSE(system->has_dropped_item(0x11000005));
    EXPECT_EQ(system->take_dropped_items(), (Battle::item_tally_t{{0x10000002, 2}, {0x11000005, 0}}));
    EXPECT_TRUE(system->dropped_items().empty());

    // Not built yet: each says so once and answers nothing.
    EXPECT_EQ(rewards.race_drop(0, 0x20000201), 0u);
    EXPECT_EQ(rewards.race_drop(1, 0x20000201), 0u);
    EXPECT_EQ(rewards.defeat_experience(orvik::Info::levelinf_t{}, 1, 1, 0), 0.0);
    const std::string text = platform::text::utf16_to_utf8(capture.debug_text());
    const std::string drops = "Not built yet: the battle's race drop table.";
    EXPECT_NE(text.find(drops), std::string::npos) << text;
    EXPECT_EQ(text.find(drops), text.rfind(drops));
    EXPECT_NE(text.find("Not built yet: the experience of a fallen enemy"), std::string::npos);
}

TEST(NullRewardsTest, SaysThatNoBattleAnswersAndGivesNothing) {
    orvik::service::forget_reports();
    olib_test::log_capture_t capture;
    Battle::null_rewards_service_t null;
    EXPECT_FALSE(null.battle_runs());
    EXPECT_EQ(null.karuma_value(0), 0);
    EXPECT_EQ(null.completion_check(), 0);
    const std::string text = platform::text::utf16_to_utf8(capture.debug_text());
    EXPECT_NE(text.find("Service not installed: battle rewards, call battle_runs."), std::string::npos) << text;
}

}  // namespace
