#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/battle_unit_fixture.h"
#include "battle/logic/unit_conditions.h"

namespace {

using namespace battle_unit_test;
using Info::CONDITION_ID;
namespace bits = Logic::condition_bits;

constexpr gameid::RACE_ID condition_foe = 0x20000201;
// Conditions of the tests, each with one passive row (two for `twin`).
constexpr CONDITION_ID low = 0x29000100;
constexpr CONDITION_ID high = 0x29000200;
constexpr CONDITION_ID canceller = 0x29000300;
constexpr CONDITION_ID twin = 0x29000400;
constexpr CONDITION_ID rowless = 0x29000500;  // no passive rows
constexpr CONDITION_ID links_b = Logic::links_b_condition;
constexpr CONDITION_ID links_a = Logic::links_a_condition;
// The efficacy of the rows of `low`: shows the condition in the efficacy map.
constexpr auto low_efficacy = EFFICACY_ID::evasion;

class UnitConditionsTest : public ::testing::Test {
protected:
    UnitConditionsTest() {
        w.races = {race_record(condition_foe)};
        // Ascending owner keys, as the table keeps them.
        w.passives = {passive_record(low, low_efficacy),          passive_record(high, EFFICACY_ID::evasion_factor),
                      passive_record(links_b, EFFICACY_ID::evasion_factor),
                      passive_record(links_a, EFFICACY_ID::evasion_factor),
                      passive_record(canceller, EFFICACY_ID::evasion_factor),
                      passive_record(twin, EFFICACY_ID::evasion_factor),
                      passive_record(twin, EFFICACY_ID::damage_bonus)};
        w.load();
        unit = w.add_enemy(condition_foe, {0, 0});
    }

    // Ticks of the phase until the condition is gone; -1 past a limit.
    int ticks_to_end(CONDITION_ID key, bool marked_phase) {
        std::vector<CONDITION_ID> keys;
        for (int n = 1; n <= 10; ++n) {
            unit->tick_conditions(marked_phase, keys);
            if (!unit->has_condition(key)) return n;
        }
        return -1;
    }

    unit_world_t w;
    std::shared_ptr<Logic::enemy_t> unit;
};

// How long a condition lasts: N ticks of the phase that counts it, one more
// when given in the unit's own turn unless it counts in the marked phase;
// the other phase never touches it.
TEST_F(UnitConditionsTest, AConditionLastsItsTurnsInThePhaseThatCountsIt) {
    struct row_t {
        std::uint8_t flags;
        std::int32_t turns;
        bool own_turn;
        int ticks;
    };
    const row_t rows[] = {
        {0, 3, true, 4},                   // the extra turn of the own turn
        {0, 3, false, 3},
        {bits::marked_phase, 3, true, 3},  // marked: no extra turn
        {bits::marked_phase, 2, false, 2},
        {0, 0, false, 1},                  // 0 turns: the first counting tick
        {0, -5, false, 1},
        {bits::marked_phase, 0, true, 1},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(testing::Message() << "flags " << int(r.flags) << " turns " << r.turns << " own " << r.own_turn);
        const bool marked = (r.flags & bits::marked_phase) != 0;
        const auto record = condition_record(low, r.flags);
        ASSERT_TRUE(unit->add_condition(&record, r.turns, r.own_turn));
        std::vector<CONDITION_ID> keys;
        for (int i = 0; i < 6; ++i) EXPECT_FALSE(unit->tick_conditions(!marked, keys));
        EXPECT_TRUE(unit->has_condition(low));
        EXPECT_EQ(ticks_to_end(low, marked), r.ticks);
    }
    const auto no_extra = condition_record(low);
    ASSERT_TRUE(unit->add_condition(&no_extra, INT32_MAX, true));
    EXPECT_EQ(unit->conditions().find(low)->second.remaining, INT32_MAX);
}

// The tick that ends a condition hands back the keys from before it ended;
// one that ends nothing keeps the caller's list. Elapsed turns count up.
TEST_F(UnitConditionsTest, ATickReportsTheKeysAsTheyWereBeforeTheEnd) {
    const auto c = condition_record(high);
    const auto d = condition_record(low);
    ASSERT_TRUE(unit->add_condition(&c, 1));
    ASSERT_TRUE(unit->add_condition(&d, 3));
    std::vector<CONDITION_ID> keys {42};
    ASSERT_TRUE(unit->tick_conditions(false, keys));
    EXPECT_EQ(keys, (std::vector {low, high}));
    EXPECT_EQ(unit->condition_keys(), std::vector {low});
    EXPECT_EQ(unit->conditions().find(low)->second.elapsed, 1);
    EXPECT_EQ(unit->conditions().find(low)->second.remaining, 2);

    // A condition given after the tick is not in what it reported.
    ASSERT_TRUE(unit->add_condition(&c, 5));
    EXPECT_EQ(keys, (std::vector {low, high}));
    keys = {42};
    EXPECT_FALSE(unit->tick_conditions(false, keys));
    EXPECT_EQ(keys, std::vector<CONDITION_ID> {42});
    EXPECT_EQ(unit->conditions().find(low)->second.elapsed, 2);
}

// Entries are passive rows: a condition of two rows is two entries; keys
// come once each, ascending; the rows act as the unit's passives until the
// condition goes.
TEST_F(UnitConditionsTest, EntriesAreRowsAndJoinTheEfficacyMap) {
    const auto t = condition_record(twin);
    const auto c = condition_record(high);
    const auto d = condition_record(low);
    EXPECT_FALSE(unit->has_efficacy(low_efficacy));
    ASSERT_TRUE(unit->add_condition(&t, 2));
    ASSERT_TRUE(unit->add_condition(&t, 2));
    ASSERT_TRUE(unit->add_condition(&c, 2));
    ASSERT_TRUE(unit->add_condition(&d, 2));
    EXPECT_EQ(unit->conditions().count(twin), 4u);
    EXPECT_EQ(unit->condition_keys(), (std::vector {low, high, twin}));
    EXPECT_TRUE(unit->has_efficacy(low_efficacy));
    EXPECT_TRUE(unit->has_efficacy(EFFICACY_ID::damage_bonus));
    for (const auto& [key, entry] : unit->conditions()) EXPECT_EQ(entry.condition_key(), key);

    EXPECT_TRUE(unit->remove_condition(low));
    EXPECT_FALSE(unit->has_efficacy(low_efficacy));
    EXPECT_TRUE(unit->remove_condition(twin));
    EXPECT_EQ(unit->conditions().count(twin), 0u);
    EXPECT_FALSE(unit->remove_condition(twin));
}

// Giving a condition first removes every entry of its cancel keys, from
// every giving; a refused condition cancels nothing.
TEST_F(UnitConditionsTest, CancelKeysRemoveEveryGivingOfTheirConditions) {
    const auto c = condition_record(low);
    const auto d = condition_record(high);
    ASSERT_TRUE(unit->add_condition(&c, 2));
    ASSERT_TRUE(unit->add_condition(&c, 4));
    ASSERT_TRUE(unit->add_condition(&d, 4));

    const auto refused = condition_record(rowless, 0, {low, high});
    EXPECT_FALSE(unit->add_condition(&refused, 3));
    EXPECT_EQ(unit->conditions().count(low), 2u);
    EXPECT_FALSE(unit->add_condition(nullptr, 3));

    const auto cancelling = condition_record(canceller, 0, {0, low, 0, 0, 0x29000999});
    ASSERT_TRUE(unit->add_condition(&cancelling, 3));
    EXPECT_EQ(unit->condition_keys(), (std::vector {high, canceller}));
}

// A non-stacking condition is refused while the unit carries it, and the
// holder asked for stays empty; a stacking one adds entries.
TEST_F(UnitConditionsTest, ANonStackingConditionIsRefusedWhileCarried) {
    const auto single = condition_record(low, bits::no_stack);
    auto holder = std::make_shared<Logic::condition_holder_t>();
    ASSERT_TRUE(unit->add_condition(&single, 2, false, &holder));
    ASSERT_TRUE(holder);
    EXPECT_FALSE(unit->add_condition(&single, 5, false, &holder));
    EXPECT_FALSE(holder);
    ASSERT_EQ(unit->conditions().count(low), 1u);
    EXPECT_EQ(unit->conditions().find(low)->second.remaining, 2);
}

// The group keys stand for every condition whose record has bit 4 or 5:
// asked and removed, never stored.
TEST_F(UnitConditionsTest, GroupKeysAskAndRemoveByRecordBit) {
    EXPECT_FALSE(unit->has_condition(Logic::any_condition_bit_4));
    EXPECT_FALSE(unit->remove_condition(Logic::any_condition_bit_4));

    const auto four_a = condition_record(low, bits::group_bit_4);
    const auto four_b = condition_record(twin, bits::group_bit_4);
    const auto five = condition_record(high, bits::group_bit_5);
    ASSERT_TRUE(unit->add_condition(&four_a, 2));
    ASSERT_TRUE(unit->add_condition(&four_b, 2));
    EXPECT_TRUE(unit->has_condition(Logic::any_condition_bit_4));
    EXPECT_FALSE(unit->has_condition(Logic::any_condition_bit_5));
    ASSERT_TRUE(unit->add_condition(&five, 2));
    EXPECT_TRUE(unit->has_condition(Logic::any_condition_bit_5));

    EXPECT_TRUE(unit->remove_condition(Logic::any_condition_bit_4));
    EXPECT_EQ(unit->condition_keys(), std::vector {high});
    EXPECT_FALSE(unit->has_condition(Logic::any_condition_bit_4));
    EXPECT_TRUE(unit->remove_condition(Logic::any_condition_bit_5));
    EXPECT_TRUE(unit->conditions().empty());
}

// A holder goes to the first entry of its giving; the link lists give the
// units still alive, in entry then list order, from the right list of the
// right condition; the holder goes with its condition.
TEST_F(UnitConditionsTest, HoldersLinkUnitsThroughListsAAndB) {
    auto first = w.add_enemy(condition_foe, {1, 0});
    auto second = w.add_enemy(condition_foe, {2, 0});
    auto gone = w.add_enemy(condition_foe, {3, 0});

    const auto b_record = condition_record(links_b);
    std::shared_ptr<Logic::condition_holder_t> b_holder;
    ASSERT_TRUE(unit->add_condition(&b_record, 1, false, &b_holder));
    ASSERT_TRUE(b_holder);
    EXPECT_EQ(b_holder->values, (std::array<std::int32_t, 3> {}));
    b_holder->list_b = {second, gone, first};
    b_holder->list_a = {first};  // list A of this condition is not read

    const auto a_record = condition_record(links_a);
    std::shared_ptr<Logic::condition_holder_t> a_holder;
    ASSERT_TRUE(unit->add_condition(&a_record, 3, false, &a_holder));
    a_holder->list_a = {first, second};
    ASSERT_TRUE(unit->add_condition(&a_record, 3));  // no holder: skipped

    std::erase(w.units, std::shared_ptr<Logic::unit_t>(gone));
    gone.reset();
    using units_t = std::vector<std::shared_ptr<Logic::unit_t>>;
    EXPECT_EQ(unit->condition_links_b(), (units_t {second, first}));
    EXPECT_EQ(unit->condition_links_a(), (units_t {first, second}));

    const std::weak_ptr<Logic::condition_holder_t> watch = b_holder;
    b_holder.reset();
    std::vector<CONDITION_ID> keys;
    ASSERT_TRUE(unit->tick_conditions(false, keys));
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(unit->condition_links_b().empty());
}

}  // namespace
