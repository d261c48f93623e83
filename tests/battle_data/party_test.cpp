// The party list: who may join, the limit from the tuning table, leaving
// and the valets' positions.
#include "data/party.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "battle_data/record_fixture.h"
#include "data/unit.h"
#include "data/unit_registry.h"
#include "files/bt_config.h"
#include "olib/pre_shared.h"

using namespace orvik::Data;
using battle_data_test::record_fixture_t;

namespace {

// These three keys get an entry in the valet table before each test; 0x35000099, used further
// down, gets none.
constexpr std::int32_t first_valet = 0x35000001;
constexpr std::int32_t second_valet = 0x35000002;
constexpr std::int32_t third_valet = 0x35000003;
constexpr std::int32_t human_key = 1;

class PartyTest : public ::testing::Test {
protected:
    // The party and the valet table outlive a test, so both are emptied before the entries are
    // added.
    void SetUp() override {
        clear_party();
        valet_table().clear();
        for (std::int32_t key : {first_valet, second_valet, third_valet}) add_valet_entry(key);
    }
    void TearDown() override {
        clear_party();
        valet_table().clear();
        // The valets read the process's tuning table; whoever comes next
        // reads it again.
        orvik::btConfig::table().set_needs_load();
    }
    // The key is stored twice, as the map key and inside the valet. Keep the two equal:
    // party_index is given the valet and not the key it is filed under.
    void add_valet_entry(std::int32_t key) {
        auto valet = orvik::pre_shared::make_shared<valet_t>(0x20000101);
        valet->valet_id = static_cast<VALET_ID>(key);
        valet_table()[static_cast<VALET_ID>(key)] = valet;
    }
    orvik::btConfig::table_t& config_with(const char* json) {
        fixture.config(json);
        return config;
    }

    record_fixture_t fixture;
    orvik::btConfig::table_t config;
};

// The limit is member "62" of object "0". Without it one valet may join, while a negative value
// counts as 0.
TEST(PartyLimit, ComesFromTheTuningTableAndIsNeverNegative) {
    struct case_t {
        const char* json;
        std::int32_t limit;
    } cases[] = {
        {R"({"0": {}})", 1},
        {R"({"0": {"62": 4}})", 4},
        {R"({"0": {"62": 0}})", 0},
        {R"({"0": {"62": -3}})", 0},
    };
    for (const auto& c : cases) {
        record_fixture_t f;
        f.config(c.json);
        orvik::btConfig::table_t table;
        EXPECT_EQ(party_limit(table), c.limit) << c.json;
    }
}

// The human, the zero key and the unknown valet are tried while the party is still empty, so their
// refusal can't come from the limit. Once the first valet is in, the limit of 1 is what turns the
// second away.
TEST_F(PartyTest, WithTheDefaultLimitOneValetJoinsAndNobodyElse) {
    auto& table = config_with(R"({"0": {}})");
    EXPECT_FALSE(can_add_party(human_key, table)) << "humans are never in the party";
    EXPECT_FALSE(can_add_party(0, table));
    EXPECT_FALSE(can_add_party(0x35000099, table)) << "no such valet";
    EXPECT_TRUE(add_party(first_valet, table));
    EXPECT_FALSE(add_party(first_valet, table)) << "already in it";
    EXPECT_FALSE(can_add_party(second_valet, table)) << "full";
    EXPECT_FALSE(add_party(second_valet, table));
    EXPECT_EQ(party(), (party_t{static_cast<std::uint32_t>(first_valet)}));
    EXPECT_TRUE(is_in_party(first_valet));
    EXPECT_FALSE(is_in_party(second_valet));
    EXPECT_FALSE(is_in_party(0));
}

TEST_F(PartyTest, LeavingKeepsTheOrderOfTheRest) {
    auto& table = config_with(R"({"0": {"62": 3}})");
    for (std::int32_t key : {first_valet, second_valet, third_valet}) ASSERT_TRUE(add_party(key, table));
    // Positions count from 0, so the third valet moves from 2 to 1 when the one before it leaves.
    EXPECT_EQ(party_index(*find_valet(third_valet)), 2);
    EXPECT_TRUE(del_party(second_valet));
    EXPECT_FALSE(del_party(second_valet)) << "gone already";
    EXPECT_FALSE(del_party(human_key));
    EXPECT_EQ(party(), (party_t{static_cast<std::uint32_t>(first_valet), static_cast<std::uint32_t>(third_valet)}));
    EXPECT_EQ(party_index(*find_valet(third_valet)), 1);
    // Leaving the party doesn't take the valet out of the valet table, so it can still be found
    // and asked for its position.
    EXPECT_EQ(party_index(*find_valet(second_valet)), not_in_party);
    EXPECT_TRUE(can_add_party(second_valet, table)) << "room again";
}

// The limit of -1 is raised to 0, so even a known valet is refused by an empty party.
TEST_F(PartyTest, AZeroLimitTakesNobody) {
    auto& table = config_with(R"({"0": {"62": -1}})");
    EXPECT_FALSE(can_add_party(first_valet, table));
    EXPECT_TRUE(party().empty());
}

}  // namespace
