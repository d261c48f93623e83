// The battle data service the scripts' functions call, over the real unit
// registry, party and stock: ids resolve by their top byte, and the
// functions keep the rules of the units, the party and the stock.
#include "data/battle_data_host_adapter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "battle_data/record_fixture.h"
#include "data/party.h"
#include "data/skill_records.h"
#include "data/stock_items.h"
#include "data/unit.h"
#include "data/unit_registry.h"
#include "files/bt_config.h"
#include "olib/pre_shared.h"
#include "script/host_battle_data.h"

using namespace orvik::Data;
using namespace script_api;

namespace {

// Each test calls the BTL_ functions as a script would and checks the answer, sometimes also the
// unit or stock behind it. SetUp builds a small world of two valets, an empty party, an empty
// stock and three config limits, then installs the host that carries the calls to it. The valet
// table, party, stock and config outlive a single test, so they are emptied or marked for reading
// again both before and after. Within a test the calls build on each other, so their order
// matters.
constexpr std::int32_t valet_key = 0x35000001;
constexpr std::int32_t valet_race_id = 0x20000101;
constexpr std::int32_t small_key = 0x35000002;
constexpr std::int32_t small_race = 3;  // a race id with top byte 0
constexpr std::int32_t potion = 0x11000001;

class BattleDataHostAdapterTest : public ::testing::Test {
protected:
    // The order counts: forget() empties the valet table, so it has to run before the two valets
    // go in. The three config values come back in the tests as the party limit 2, the stock limit
    // 5 and the carry limit 3.
    void SetUp() override {
        fixture.config(R"({"0": {"62": 2, "3": 5, "8": 3}})");
        orvik::btConfig::table().set_needs_load();
        forget();
        auto valet = orvik::pre_shared::make_shared<valet_t>(valet_race_id);
        // The valet goes straight into the table and not through BTL_AddValet, so its own id has
        // to be set by hand to match its key.
        valet->valet_id = static_cast<VALET_ID>(valet_key);
        valet_table()[static_cast<VALET_ID>(valet_key)] = valet;
        auto small = orvik::pre_shared::make_shared<valet_t>(small_race);
        small->valet_id = static_cast<VALET_ID>(small_key);
        valet_table()[static_cast<VALET_ID>(small_key)] = small;
        InstallBattleDataHost();
    }
    void TearDown() override {
        BattleDataHost.uninstall();
        forget();
    }
    // Also the tuning table, read again by whoever comes next.
    static void forget() {
        clear_party();
        valet_table().clear();
        stock().restore({});
        orvik::btConfig::table().set_needs_load();
    }

    battle_data_test::record_fixture_t fixture;
};

TEST_F(BattleDataHostAdapterTest, IdsResolveByTheirTopByte) {
    EXPECT_EQ(BTL_ToRace(valet_key), valet_race_id);
    EXPECT_EQ(BTL_ToRace(0x36000001), 0);
    EXPECT_EQ(BTL_GetLevel(valet_key), 1);
    EXPECT_EQ(BTL_GetLevel(0x12000001), 0) << "no unit for that top byte";
    EXPECT_EQ(BTL_GetLevel(0x35000009), 0) << "no such valet";
    EXPECT_EQ(BTL_PushCarryOnItem(0x12000001, potion), -1);
    EXPECT_FALSE(BTL_CheckConsumedCarryOnItem(valet_key, 0));
    EXPECT_TRUE(BTL_IsExistValet(valet_key));
    EXPECT_FALSE(BTL_IsExistValet(0x35000009));
    // With top byte 0 the question becomes whether some valet has this race: 3 is the race of
    // small_key, while no valet has race 4.
    EXPECT_TRUE(BTL_IsExistValet(small_race)) << "top byte 0: a race with a valet";
    EXPECT_FALSE(BTL_IsExistValet(small_race + 1));
    EXPECT_FALSE(BTL_IsExistValet(valet_race_id)) << "top byte 0x20 is neither";
}

TEST_F(BattleDataHostAdapterTest, OnlyAValetsFirstSlotTakesASkill) {
    // Slots count from 0 here, unlike the positions of carried items, which start at 1.
    EXPECT_FALSE(BTL_ModifySkill(valet_key, 1, 0x20000002, 3));
    EXPECT_TRUE(BTL_ModifySkill(valet_key, 0, 0x20000002, 0));
    const skill_entry_t& extra = find_valet(valet_key)->extra_skill;
    EXPECT_EQ(extra.skill, 0x20000002);
    EXPECT_EQ(extra.min_level, 1) << "level 0 counts as 1";
    EXPECT_EQ(extra.rate, 1.0);
}

TEST_F(BattleDataHostAdapterTest, PartyAndStockKeepTheirLimits) {
    EXPECT_EQ(BTL_MaxParty(), 2);
    EXPECT_FALSE(BTL_AddParty(1)) << "a human never joins";
    EXPECT_TRUE(BTL_AddParty(valet_key));
    EXPECT_TRUE(BTL_IsExistParty(valet_key));
    EXPECT_FALSE(BTL_CanAddParty(valet_key));
    EXPECT_TRUE(BTL_DelParty(valet_key));
    EXPECT_FALSE(BTL_IsExistParty(valet_key));

    EXPECT_EQ(BTL_GetMaxStockItem(potion), 5);
    EXPECT_EQ(BTL_GetMaxStockItem(0), 0);
    // The result is the change made, not the new total: from 0 a wish for 9 stops at the limit,
    // giving +5.
    EXPECT_EQ(BTL_SetStockTotalCount(potion, 9), 5) << "up to the limit";
    // Sets the lent count directly, without a unit carrying anything. The entry exists only
    // because the call above stocked the item.
    stock().find(potion)->lent = 2;
    // The total falls from 5 to the 2 lent copies, hence -3; with 2 of 2 lent no copy is free, so
    // the pop below fails.
    EXPECT_EQ(BTL_SetStockTotalCount(potion, 0), -3) << "not below the copies lent";
    EXPECT_EQ(BTL_GetStockTotalCount(potion), 2);
    EXPECT_EQ(BTL_GetStockFreeCount(potion), 0);
    EXPECT_FALSE(BTL_PopStockItem(potion));
    EXPECT_EQ(BTL_SetStockTotalCount(0, 3), 0);
    EXPECT_FALSE(BTL_HadStockItem(0));
}

}  // namespace

namespace {

TEST_F(BattleDataHostAdapterTest, CarriedItemsCountFromOneAndKeepTheStockRight) {
    // A push needs an item record as well as a stocked copy, so the table is written and reloaded
    // before the first push.
    auto potion_record = battle_data_test::zero_record<orvik::Info::iteminf_t>();
    potion_record.id = potion;
    fixture.put("btItem", std::vector<orvik::Info::iteminf_t>{potion_record});
    fixture.reload(orvik::Info::item_table());
    ASSERT_EQ(BTL_SetStockTotalCount(potion, 2), 2);

    EXPECT_EQ(BTL_GetMaxCarryOnItem(valet_key), 3);
    EXPECT_FALSE(BTL_CanCarryOnItem(valet_key, 0));
    EXPECT_EQ(BTL_PushCarryOnItem(valet_key, 0x11000099), 0) << "no item record";
    // A push answers the position taken, counted from 1. A refused item gives 0, and an id without
    // a unit gives -1.
    EXPECT_EQ(BTL_PushCarryOnItem(valet_key, potion), 1);
    EXPECT_EQ(BTL_PushCarryOnItem(valet_key, potion), 2);
    EXPECT_EQ(BTL_GetStockLentCount(potion), 2);
    // Two of the three places are filled, so it is the stock that refuses here and not the carry
    // limit.
    EXPECT_EQ(BTL_PushCarryOnItem(valet_key, potion), 0) << "no free copy left";

    // Used up: the copy leaves the stock for good, once.
    EXPECT_FALSE(BTL_CheckConsumedCarryOnItem(valet_key, 1));
    EXPECT_TRUE(BTL_ModifyConsumedCarryOnItem(valet_key, 1, true));
    EXPECT_TRUE(BTL_CheckConsumedCarryOnItem(valet_key, 1));
    // The used item keeps its position, marked as consumed, so a repeat is refused and the total
    // drops only from 2 to 1. Position 2 still means the second copy.
    EXPECT_FALSE(BTL_ModifyConsumedCarryOnItem(valet_key, 1, true));
    EXPECT_EQ(BTL_GetStockTotalCount(potion), 1);
    // Given back: the copy is free again.
    EXPECT_TRUE(BTL_ModifyConsumedCarryOnItem(valet_key, 2, false));
    EXPECT_FALSE(BTL_ModifyConsumedCarryOnItem(valet_key, 2, false));
    // Lent went from 2 to 0: one copy left with the used item, the other came back.
    EXPECT_EQ(BTL_GetStockLentCount(potion), 0);
    EXPECT_EQ(BTL_GetStockFreeCount(potion), 1);

    // Just outside the two pushed positions on both sides; 3 is refused although the carry limit
    // is 3.
    for (std::int32_t position : {0, -1, 3}) {
        EXPECT_FALSE(BTL_CheckConsumedCarryOnItem(valet_key, position)) << position;
        EXPECT_FALSE(BTL_ModifyConsumedCarryOnItem(valet_key, position, true)) << position;
        EXPECT_FALSE(BTL_EraseCarryOnItem(valet_key, position)) << position;
    }
}

TEST_F(BattleDataHostAdapterTest, ValetsAreAddedRemovedAndFusedThroughTheRegistry) {
    auto valet_race = battle_data_test::zero_record<orvik::Info::raceinf_t>();
    valet_race.id = 30;
    valet_race.flags = 0x08;
    auto plain_race = battle_data_test::zero_record<orvik::Info::raceinf_t>();
    plain_race.id = 31;
    fixture.put("btRace", std::vector {valet_race, plain_race});
    fixture.reload(orvik::Info::race_table());
    // New ids are numbered on from the last one given, so the start is fixed to make the expected
    // id exact.
    set_last_valet_id(0);

    const int added = BTL_AddValet(30, 1);
    EXPECT_EQ(added, 0x35000003) << "01 and 02 are taken";
    EXPECT_TRUE(BTL_IsExistValet(added));
    EXPECT_EQ(BTL_AddValet(31, 1), 0) << "not a valet race";
    EXPECT_TRUE(BTL_AddParty(added));
    EXPECT_TRUE(BTL_DelValet(added));
    // Deleting the valet also took it out of the party, with no BTL_DelParty call.
    EXPECT_FALSE(BTL_IsExistParty(added));
    EXPECT_FALSE(BTL_DelValet(added));

    EXPECT_FALSE(BTL_CanSynthesizeA(valet_key, 0x35000009, 0));
    EXPECT_FALSE(BTL_CanSynthesizeA(valet_key, valet_key, 0)) << "the same valet";
    EXPECT_FALSE(BTL_CanSynthesizeA(valet_key, small_key, 0x20000002)) << "neither holds the skill";
    // Skill 0 asks for no particular skill, so the pair refused above is accepted. Asking changes
    // nothing: both valets are still there for the fusion.
    EXPECT_TRUE(BTL_CanSynthesizeA(valet_key, small_key, 0));
    // The first valet survives under its own id and the second is the material, so the same call
    // fails with 0 afterwards.
    EXPECT_EQ(BTL_Synthesize(valet_key, small_key, 0), valet_key);
    EXPECT_FALSE(BTL_IsExistValet(small_key)) << "the material is used up";
    EXPECT_EQ(BTL_Synthesize(valet_key, small_key, 0), 0);
}

}  // namespace
