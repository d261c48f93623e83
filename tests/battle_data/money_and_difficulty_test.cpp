/*
 * Checks the stored money and difficulty: money is held between zero and a cap from the tuning
 * table, and difficulty between -2 and 1. Both values outlive a test, so the money fixture resets
 * them before and after each one.
 */
#include "data/money_and_difficulty.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "battle_data/record_fixture.h"

using namespace orvik::Data;
using battle_data_test::record_fixture_t;

namespace {

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();

// The tuning table with the given money cap (or none) and money reset.
class MoneyTest : public ::testing::Test {
protected:
    void SetUp() override { reset_money_and_difficulty(); }
    void TearDown() override { reset_money_and_difficulty(); }

    // The tuning data is written before the table is handed out, so the table's first read finds
    // it.
    orvik::btConfig::table_t& config_with(const char* json) {
        fixture.config(json);
        return config;
    }

    record_fixture_t fixture;
    orvik::btConfig::table_t config;
};

}  // namespace

// The cap is member "1" of object "0". A missing, zero or negative value gives a cap of 1.
TEST(Money, CapComesFromTheTuningTableAndIsAtLeastOne) {
    struct case_t {
        const char* json;
        std::int32_t cap;
    } cases[] = {
        {R"({"0": {}})", 1},
        {R"({"0": {"1": 999999}})", 999999},
        {R"({"0": {"1": 0}})", 1},
        {R"({"0": {"1": -40}})", 1},
    };
    for (const auto& c : cases) {
        // A fresh fixture and table per case keep one case's cap from answering for the next.
        record_fixture_t f;
        f.config(c.json);
        orvik::btConfig::table_t table;
        EXPECT_EQ(money_cap(table), c.cap) << c.json;
    }
}

// The result is the change really made, not the amount asked for: 30 - 50 stops at 0 and returns
// -30, and 95 + 10 stops at 100 and returns 5. A sum too large for 32 bits is not clamped to the
// cap but dropped, leaving 90 as it was.
TEST_F(MoneyTest, AddMoneyStaysBetweenZeroAndTheCap) {
    auto& table = config_with(R"({"0": {"1": 100}})");
    struct case_t {
        std::int32_t before, amount, after, change;
    } cases[] = {
        {30, -50, 0, -30},       // pays what there is
        {100, 10, 100, 0},       // already full
        {95, 10, 100, 5},        // fills to the cap
        {40, 0, 40, 0},          //
        {40, 25, 65, 25},        //
        {40, -15, 25, -15},      //
        {0, -1, 0, 0},           // nothing to pay with
        {90, int_max, 90, 0},    // a sum past 32 bits keeps the money
        {10, std::numeric_limits<std::int32_t>::min(), 0, -10},
        {250, 10, 250, 0},       // restored above the cap: adding takes nothing away
        {250, -10, 240, -10},    //
    };
    for (const auto& c : cases) {
        // Restoring takes the value unclamped, which is how 250 gets in above a cap of 100.
        restore_money(c.before);
        EXPECT_EQ(add_money(c.amount, table), c.change) << c.before << " + " << c.amount;
        EXPECT_EQ(money(), c.after) << c.before << " + " << c.amount;
        reset_money_and_difficulty();
    }
}

// Each call starts from the money the previous one left, so the order matters: from 200, asking
// for 9000 stops at 500 and reports 300.
TEST_F(MoneyTest, SetMoneyClampsAndReportsTheChange) {
    auto& table = config_with(R"({"0": {"1": 500}})");
    EXPECT_EQ(set_money(200, table), 200);
    EXPECT_EQ(set_money(200, table), 0);
    EXPECT_EQ(set_money(9000, table), 300);
    EXPECT_EQ(money(), 500);
    EXPECT_EQ(set_money(-3, table), -500);
    EXPECT_EQ(money(), 0);
}

TEST(Difficulty, StoredClampedAndResetWithTheMoney) {
    struct case_t {
        std::int32_t set, stored;
    } cases[] = {{5, 1}, {-9, -2}, {-1, -1}, {0, 0}, {1, 1}, {-2, -2}};
    for (const auto& c : cases) {
        set_difficulty(c.set);
        EXPECT_EQ(difficulty(), c.stored) << c.set;
    }
    record_fixture_t f;
    f.config(R"({"0": {"1": 50}})");
    orvik::btConfig::table_t table;
    // Both values are made nonzero first, so the zeros after the reset prove something; 20 lies
    // under the cap of 50 and is stored whole.
    set_money(20, table);
    set_difficulty(1);
    reset_money_and_difficulty();
    EXPECT_EQ(money(), 0);
    EXPECT_EQ(difficulty(), 0);
}
