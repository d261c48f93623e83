/*
 * Exercises a shared stock of item copies and the lists of carried items that borrow from it. A
 * stock entry pairs a total with a lent count: taking a copy raises lent, giving it back lowers
 * it, and consuming it lowers both. The first group of tests drives the stock alone, through its
 * limits, its extreme totals and its restore. The later groups put carried items and whole lists
 * on top, and compare the entry's two counts with what the list's observers hear. Listeners are
 * mostly attached after the setup steps, so that only the operation under test is counted.
 */
#include "data/stock_items.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "battle_data/record_fixture.h"

using namespace orvik::Data;
using battle_data_test::record_fixture_t;
using battle_data_test::zero_record;
using orvik::Info::iteminf_t;

namespace {

// The two ends of the range push totals to where one more step, or the difference of two totals,
// no longer fits in 32 bits.
constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();

// Item ids by category (the top byte).
constexpr gameid::ITEM_ID potion = 0x11000001;  // category 17
constexpr gameid::ITEM_ID ether = 0x11000002;   // category 17
constexpr gameid::ITEM_ID sword = 0x12000001;   // category 18
constexpr gameid::ITEM_ID ring = 0x13000001;    // category 19, exclusive
constexpr gameid::ITEM_ID amulet = 0x13000002;  // category 19, exclusive
constexpr gameid::ITEM_ID charm = 0x13000003;   // category 19
constexpr gameid::ITEM_ID bomb = 0x14000001;    // category 20
constexpr gameid::ITEM_ID stray = 0x15000001;   // category 21: no stock limit

// Starts from a zeroed record, so fields other than id and flags are 0. item(0) therefore stands
// for "no item", which push and set must refuse.
iteminf_t item(gameid::ITEM_ID id, std::uint8_t flags = 0) {
    iteminf_t r = zero_record<iteminf_t>();
    r.id = id;
    r.flags = flags;
    return r;
}

// The flag makes these two exclusive, not their category: charm is also in category 19 but is
// built without the flag, and it stays in a list beside either of them.
const iteminf_t exclusive_ring = item(ring, orvik::Info::item_flags::carried_rules);
const iteminf_t exclusive_amulet = item(amulet, orvik::Info::item_flags::carried_rules);

// Counts what a list's observers hear.
struct listener_t {
    // Both callbacks capture this, so a listener has to stay where it was constructed; a copy or
    // move would leave them writing to the old object.
    explicit listener_t(carry_on_items_t& list)
        : token(list.subscribe([this](const int& value) { values.push_back(value); },
                               [this](const bool&) { ++completions; })) {}
    std::vector<int> values;
    int completions = 0;
    // Declared last so that it is initialised last: values and completions already exist when
    // subscribe receives callbacks that write to them. It is also destroyed first.
    orvik::OBSERVABLE::token_t token;
};

// A stock of its own and the item table with two exclusive items.
class CarriedItemsTest : public ::testing::Test {
protected:
    // The records are put in place before the reload, so the table is read with them present.
    // stray is left out of it.
    CarriedItemsTest() {
        fixture.put("btItem", std::vector<iteminf_t> {item(potion), item(ether), item(sword), exclusive_ring,
                                                      exclusive_amulet, item(charm), item(bomb)});
        fixture.reload(orvik::Info::item_table());
    }

    // A stock entry with the given copies, `lent` of them already lent.
    std::shared_ptr<stock_item_t> owned(gameid::ITEM_ID id, std::int32_t total, std::int32_t lent = 0) {
        (void)stock.assign(id, total);
        auto entry = stock.find(id);
        // Written directly, with no carried item behind it, so a test can pretend that someone
        // else holds the copies. Calling owned again for the same id overwrites both counts.
        entry->lent = lent;
        return entry;
    }

    record_fixture_t fixture;
    // Lists declared in a test body refer to this stock and return their copies when destroyed. As
    // a fixture member it outlives them.
    stock_items_t stock;
};

// An empty slot shows up as id 0, so comparing with a list of real ids also proves that no slot is
// null.
std::vector<gameid::ITEM_ID> ids_of(const carry_on_items_t& list) {
    std::vector<gameid::ITEM_ID> ids;
    for (const auto& p : list.items()) ids.push_back(p ? p->item() : 0);
    return ids;
}

}  // namespace

// ---------------------------------------------------------------------------
// The stock

TEST(StockItems, LimitFollowsTheCategoryAndItsTuningKey) {
    record_fixture_t f;
    // Categories 17 to 20 read keys 3 to 6, which is the category minus 14. Key 5 is left out on
    // purpose to reach the default, and the stored 0 and -2 both come out as a limit of 1.
    f.config(R"({"0": {"3": 9, "4": 0, "6": -2}})");
    orvik::btConfig::table_t config;
    struct case_t {
        gameid::ITEM_ID item;
        std::int32_t limit;
    } cases[] = {
        {potion, 9},               // key 3
        {sword, 1},                // key 4 stored as 0
        {ring, 1},                 // key 5 absent: the default
        {bomb, 1},                 // key 6 below 1
        {0, 0},                    // no item
        {stray, 0},                // category 21
        {0x10FFFFFF, 0},           // category 16
        {int32_min | potion, 0},   // category 0x91
    };
    // The ids around the valid range matter most. 0x10FFFFFF is the last id before category 17.
    // int32_min | potion is 0x91000001: if the top bit were dropped, it would pass for category 17
    // and give 9 instead of 0.
    for (const auto& c : cases) EXPECT_EQ(stock_items_t::limit(c.item, config), c.limit) << std::hex << c.item;
}

TEST(StockItems, SetTotalKeepsTheTotalBetweenTheLentCopiesAndTheLimit) {
    record_fixture_t f;
    f.config(R"({"0": {"3": 3}})");
    orvik::btConfig::table_t config;
    struct case_t {
        // The accepted total is the wanted one clamped between lent and the larger of limit and
        // lent. With limit 3 and 1 lent the range is 1 to 3, so 5 becomes 3 and 0 becomes 1. With
        // 5 lent the range shrinks to 5 alone, so 2 and 9 both become 5.
        std::int32_t total, lent, wanted, accepted;
        bool as_wanted;
    } cases[] = {
        {2, 1, 5, 3, false},
        {2, 1, 0, 1, false},
        {2, 1, 2, 2, true},
        {2, 1, int32_min, 1, false},
        // More lent than the limit (a lowered tuning value): the lent copies
        // win, and nothing climbs further past the limit.
        {6, 5, 2, 5, false},
        {6, 5, 9, 5, false},
        {6, 5, 5, 5, true},
    };
    for (const auto& c : cases) {
        stock_items_t stock;
        (void)stock.assign(potion, c.total);
        stock.find(potion)->lent = c.lent;
        // Only works out which total would be accepted. A caller that wants it in the stock has to
        // store it with assign.
        const accepted_total_t got = stock.set_total(potion, c.wanted, config);
        EXPECT_EQ(got.total, c.accepted) << c.lent << " lent, " << c.wanted << " wanted";
        EXPECT_EQ(got.accepted, c.as_wanted) << c.lent << " lent, " << c.wanted << " wanted";
        EXPECT_EQ(stock.count(potion), c.total) << "set_total changes nothing";
    }
    // Without an entry nothing is lent, so the range is 0 to the limit: 7 becomes 3 and -1 becomes
    // 0. Asking must not create an entry either.
    stock_items_t empty;
    EXPECT_EQ(empty.set_total(potion, 7, config).total, 3);
    EXPECT_EQ(empty.set_total(potion, -1, config).total, 0);
    EXPECT_EQ(empty.set_total(stray, 1, config).total, 0);
    EXPECT_TRUE(empty.entries().empty());
}

TEST(StockItems, CanPushStaysWithinTheLimitOrTheLentCopies) {
    record_fixture_t f;
    f.config(R"({"0": {"3": 3}})");
    orvik::btConfig::table_t config;
    stock_items_t stock;
    EXPECT_TRUE(stock.can_push(potion, config)) << "no entry, limit 3";
    EXPECT_FALSE(stock.can_push(stray, config)) << "no entry, limit 0";
    EXPECT_FALSE(stock.can_push(0, config));
    struct case_t {
        // One more copy fits while total is below the larger of limit and lent. With limit 3, 4/5
        // passes because 4 is below 5, and 5/5 does not. At int32_max, comparing total + 1 instead
        // would overflow.
        std::int32_t total, lent;
        bool can;
    } cases[] = {
        {2, 0, true}, {3, 0, false}, {3, 3, false},
        {4, 5, true},           // below its lent copies: may climb back to them
        {5, 5, false},          // lent above the limit: no further
        {int32_max, 5, false},  // no wrap
    };
    for (const auto& c : cases) {
        (void)stock.assign(potion, c.total);
        stock.find(potion)->lent = c.lent;
        EXPECT_EQ(stock.can_push(potion, config), c.can) << c.total << "/" << c.lent;
    }
}

TEST(StockItems, PushPopAndAssignKeepTheirEntries) {
    stock_items_t stock;
    EXPECT_FALSE(stock.pop(potion)) << "no entry";
    EXPECT_FALSE(stock.push(0));
    EXPECT_EQ(stock.assign(0, 4), 0);
    EXPECT_EQ(stock.find(0), nullptr);

    EXPECT_TRUE(stock.push(potion));
    ASSERT_NE(stock.find(potion), nullptr);
    EXPECT_EQ(stock.find(potion)->total, 1);
    EXPECT_EQ(stock.find(potion)->lent, 0);
    EXPECT_TRUE(stock.pop(potion));
    EXPECT_EQ(stock.count(potion), 0);
    EXPECT_NE(stock.find(potion), nullptr) << "an entry at 0 stays: the party had the item";

    // assign returns the change in the total, not the total itself. A new entry counts from 0, so
    // 4 gives 4; going from 4 to 1 then gives -3.
    EXPECT_EQ(stock.assign(sword, 4), 4) << "new entry: the total";
    EXPECT_EQ(stock.assign(sword, 1), -3);
    EXPECT_EQ(stock.assign(sword, 1), 0);
    (void)stock.assign(bomb, int32_min);
    // The true change is 4294967295, which does not fit, so the returned value stops at
    // 2147483647. The total itself is stored exactly, as the count below shows.
    EXPECT_EQ(stock.assign(bomb, int32_max), int32_max) << "a change past 32 bits stops at the edge";
    EXPECT_FALSE(stock.push(bomb)) << "no wrap past the largest total";
    EXPECT_EQ(stock.count(bomb), int32_max);
    (void)stock.assign(bomb, int32_min);
    EXPECT_FALSE(stock.pop(bomb));
    EXPECT_EQ(stock.count(bomb), int32_min);

    // The lookup returns the map position and the entry together, and they must agree. On a miss
    // the position is end() and the entry is null, so either one tells a caller that the item is
    // absent.
    const stock_lookup_t look = stock_find(sword, stock);
    ASSERT_NE(look.position, stock.entries().end());
    EXPECT_EQ(look.entry, stock.find(sword));
    EXPECT_EQ(look.position->second, look.entry);
    EXPECT_EQ(stock_find(ring, stock).position, stock.entries().end());
    EXPECT_EQ(stock_find(ring, stock).entry, nullptr);
}

TEST(StockItems, RestoreReplacesTheWholeTable) {
    stock_items_t stock;
    (void)stock.assign(sword, 2);
    stock.find(sword)->lent = 2;
    const auto old_potion = stock.find(potion);
    // Four pairs leave two entries: id 0 is dropped, and the second potion count replaces the
    // first, giving 7 and not 10. sword goes even though two of its copies were lent.
    stock.restore({{potion, 3}, {0, 5}, {bomb, 1}, {potion, 7}});
    EXPECT_EQ(stock.find(sword), nullptr);
    EXPECT_EQ(stock.find(0), nullptr);
    EXPECT_EQ(stock.count(potion), 7) << "a repeated id takes the later count";
    EXPECT_EQ(stock.find(potion)->lent, 0);
    EXPECT_EQ(stock.count(bomb), 1);
    EXPECT_EQ(stock.entries().size(), 2u);
}

// ---------------------------------------------------------------------------
// One carried item

TEST_F(CarriedItemsTest, AnItemBorrowsGivesBackAndUsesUpItsCopy) {
    const auto entry = owned(potion, 2);
    carry_on_items_t list(4, stock);
    listener_t heard(list);
    // make_item needs a free copy to exist but reserves none; lent moves only at take.
    auto made = list.make_item(potion);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->consumed()) << "made holding no copy";
    EXPECT_EQ(entry->lent, 0);

    // Marked as used beforehand to show that take clears the mark.
    made->set_used(true);
    EXPECT_TRUE(made->take());
    EXPECT_FALSE(made->consumed());
    EXPECT_FALSE(made->used());
    EXPECT_EQ(entry->lent, 1);
    made->set_used(true);
    // The result tells only whether a copy was borrowed. A false here does not mean that nothing
    // changed, since the used mark is still reset.
    EXPECT_FALSE(made->take()) << "already holding a copy";
    EXPECT_FALSE(made->used()) << "but the used mark is cleared";
    EXPECT_EQ(entry->lent, 1);

    EXPECT_TRUE(made->give_back());
    EXPECT_FALSE(made->give_back());
    EXPECT_EQ(entry->lent, 0);
    EXPECT_TRUE(heard.values.empty()) << "take and give back leave the telling to their callers";

    ASSERT_TRUE(made->take());
    EXPECT_TRUE(made->can_consume());
    // Using up the copy lowers both counts, total from 2 to 1 and lent from 1 to 0. Giving it back
    // would have lowered lent alone.
    EXPECT_TRUE(made->consume(false));
    EXPECT_EQ(entry->total, 1);
    EXPECT_EQ(entry->lent, 0);
    EXPECT_TRUE(made->consumed());
    EXPECT_FALSE(made->consume(true));
    // Only the successful consume is heard. The refused second one adds nothing, because the item
    // no longer holds a copy.
    EXPECT_EQ(heard.values, std::vector<int> {0});
}

TEST_F(CarriedItemsTest, ConsumeAsksForAUsableCategoryUnlessAnyKindIsAllowed) {
    struct case_t {
        gameid::ITEM_ID item;
        // Categories 17 and 20 can be consumed without any_kind; 18 and 19 need it. That is why
        // sword appears twice, with opposite results.
        bool any_kind, consumed;
    } cases[] = {
        {potion, false, true}, {bomb, false, true}, {sword, false, false},
        {sword, true, true},   {ring, false, false}, {charm, true, true},
    };
    carry_on_items_t list(1, stock);
    for (const auto& c : cases) {
        const auto entry = owned(c.item, 1);
        // The item is never pushed, so the list's maximum of 1 plays no part. It is destroyed at
        // the end of each pass and gives back a copy it still holds.
        auto made = list.make_item(c.item);
        ASSERT_TRUE(made && made->take());
        EXPECT_EQ(made->consume(c.any_kind), c.consumed) << std::hex << c.item << " " << c.any_kind;
        EXPECT_EQ(entry->total, c.consumed ? 0 : 1);
        EXPECT_EQ(entry->lent, c.consumed ? 0 : 1);
    }
}

TEST_F(CarriedItemsTest, AnItemWhoseStockEntryIsGoneDoesNothing) {
    // The returned pointer is deliberately not kept: holding it here would keep the old entry
    // alive after the restore.
    owned(potion, 2);
    carry_on_items_t list(2, stock);
    ASSERT_NE(list.push(item(potion)), carry_on_items_t::npos);
    ASSERT_NE(list.push(item(potion)), carry_on_items_t::npos);
    // Leaves one item with a copy and one without, because take can only be tried on the second,
    // and giving back or consuming only on the first.
    ASSERT_TRUE(list.at(1)->give_back());
    // The new potion entry has the same id, but the items stay tied to the entry they came from.
    // Matching by id would let them lower a lent count they never raised.
    stock.restore({{potion, 5}});
    carry_on_item_t& holding = *list.at(0);
    carry_on_item_t& given = *list.at(1);
    EXPECT_EQ(holding.stock_entry(), nullptr);
    EXPECT_FALSE(given.take());
    EXPECT_FALSE(holding.give_back());
    EXPECT_FALSE(holding.can_consume());
    EXPECT_FALSE(holding.consume(true));
    EXPECT_FALSE(list.erase(0));
    EXPECT_EQ(stock.find(potion)->lent, 0) << "the new entry lent nothing";
    EXPECT_EQ(stock.count(potion), 5);
}

TEST_F(CarriedItemsTest, NothingIsMadeWithoutAFreeCopy) {
    // A free copy is total minus lent, here 2 - 2 = 0.
    owned(sword, 2, 2);
    carry_on_items_t list(4, stock);
    EXPECT_EQ(list.make_item(sword), nullptr);
    EXPECT_EQ(list.make_item(ring), nullptr) << "no entry";
    EXPECT_EQ(list.make_item(0), nullptr);
}

TEST_F(CarriedItemsTest, DroppingAListReturnsItsCopiesAndTellsNobodyAfterwards) {
    const auto entry = owned(potion, 3);
    std::vector<int> values;
    int completions = 0;
    orvik::OBSERVABLE::token_t token;
    {
        carry_on_items_t list(3, stock);
        // The vector, the counter and the token live outside the block, so whatever the list sends
        // while it is being destroyed can still be recorded and checked.
        token = list.subscribe([&](const int& v) { values.push_back(v); }, [&](const bool&) { ++completions; });
        ASSERT_NE(list.push(item(potion)), carry_on_items_t::npos);
        ASSERT_NE(list.push(item(potion)), carry_on_items_t::npos);
        EXPECT_EQ(entry->lent, 2);
        // Forgets the two pushes, so that a value found later can only come from the destruction.
        values.clear();
    }
    EXPECT_EQ(entry->lent, 0);
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(completions, 1);

    // An item dropped on its own while its list lives tells the list.
    carry_on_items_t list(3, stock);
    listener_t heard(list);
    auto made = list.make_item(potion);
    ASSERT_TRUE(made->take());
    // The item was never added to the list, yet its destruction returns the copy and is heard by
    // the observers of the list that made it.
    made.reset();
    EXPECT_EQ(entry->lent, 0);
    EXPECT_EQ(heard.values, std::vector<int> {0});
}

// ---------------------------------------------------------------------------
// A unit's carried items

TEST_F(CarriedItemsTest, PushTakesACopyAndRespectsTheMaximum) {
    const auto entry = owned(potion, 5);
    carry_on_items_t list(2, stock);
    listener_t heard(list);
    EXPECT_FALSE(list.can_add(0));
    EXPECT_EQ(list.push(item(0)), carry_on_items_t::npos);
    EXPECT_EQ(list.push(item(potion)), 0u);
    EXPECT_EQ(list.push(item(potion)), 1u);
    EXPECT_FALSE(list.can_add(potion)) << "at its maximum";
    // Three of the five copies are still free, so the maximum of 2 alone causes this refusal. It
    // is not announced: two values are heard for three calls.
    EXPECT_EQ(list.push(item(potion)), carry_on_items_t::npos);
    EXPECT_EQ(entry->lent, 2);
    EXPECT_EQ(heard.values, (std::vector<int> {0, 0}));
    EXPECT_EQ(list.find(potion), 0u);
    EXPECT_EQ(list.find(sword), carry_on_items_t::npos);
}

TEST_F(CarriedItemsTest, ACategory17ItemWithoutAFreeCopyMayBeAddedButIsNotPushed) {
    owned(potion, 1, 1);
    carry_on_items_t list(3, stock);
    // can_add does not ask for a free copy in category 17, but push still has to take one. A true
    // from can_add is therefore no promise that push will succeed. For sword, in category 18, the
    // missing copy already makes can_add false.
    EXPECT_TRUE(list.can_add(potion));
    EXPECT_EQ(list.push(item(potion)), carry_on_items_t::npos);
    EXPECT_TRUE(list.empty());
    owned(sword, 1, 1);
    EXPECT_FALSE(list.can_add(sword));
}

TEST_F(CarriedItemsTest, ASecondExclusiveItemTakesTheFirstOneOff) {
    const auto rings = owned(ring, 1);
    const auto amulets = owned(amulet, 1);
    owned(charm, 1);
    carry_on_items_t list(4, stock);
    ASSERT_EQ(list.push(exclusive_ring), 0u);
    ASSERT_EQ(list.push(item(charm)), 1u);
    listener_t heard(list);
    // The ring leaves position 0 first and charm moves down into it, so the amulet lands at 1. The
    // returned position is the one after that removal.
    EXPECT_EQ(list.push(exclusive_amulet), 1u);
    EXPECT_EQ(ids_of(list), (std::vector<gameid::ITEM_ID> {charm, amulet}));
    EXPECT_EQ(rings->lent, 0) << "the first one's copy is back in stock";
    EXPECT_EQ(amulets->lent, 1);
    EXPECT_EQ(heard.values.size(), 2u) << "one for the removal, one for the addition";
}

TEST_F(CarriedItemsTest, AnExclusiveItemThatCannotBeTakenOffStays) {
    owned(ring, 1);
    owned(amulet, 1);
    carry_on_items_t list(4, stock);
    ASSERT_EQ(list.push(exclusive_ring), 0u);
    // The ring stays in the list but has nothing to return. Removal depends on giving a copy back,
    // so the next push cannot take it off, and both exclusive items end up side by side.
    ASSERT_TRUE(list.at(0)->give_back()) << "holds no copy now";
    EXPECT_EQ(list.push(exclusive_amulet), 1u);
    EXPECT_EQ(ids_of(list), (std::vector<gameid::ITEM_ID> {ring, amulet}));
}

TEST_F(CarriedItemsTest, CanSetDependsOnThePosition) {
    owned(sword, 1, 1);
    owned(charm, 1);
    carry_on_items_t list(2, stock);
    ASSERT_EQ(list.push(item(charm)), 0u);
    struct case_t {
        // Position 0 holds charm, 1 is the end and 5 lies beyond it. Id 0 is accepted only where
        // an item stands. potion passes without a stock entry, being category 17. charm fails at 0
        // because its only copy is held by the very item it would replace, and that copy does not
        // count as free.
        std::size_t position;
        gameid::ITEM_ID item;
        bool can;
    } cases[] = {
        {0, 0, true},       {0, potion, true},  {0, sword, false},  {0, charm, false},
        {1, 0, false},      {1, potion, true},  {1, sword, false},  {5, potion, true},
    };
    for (const auto& c : cases) EXPECT_EQ(list.can_set(c.position, c.item), c.can) << c.position << " " << std::hex << c.item;
}

TEST_F(CarriedItemsTest, SetReplacesAnItemAndReturnsItsCopy) {
    const auto swords = owned(sword, 1);
    const auto charms = owned(charm, 1);
    const auto potions = owned(potion, 2);
    carry_on_items_t list(3, stock);
    ASSERT_EQ(list.push(item(sword)), 0u);
    listener_t heard(list);
    EXPECT_TRUE(list.set(0, item(charm)));
    EXPECT_EQ(ids_of(list), std::vector<gameid::ITEM_ID> {charm});
    EXPECT_EQ(swords->lent, 0);
    EXPECT_EQ(charms->lent, 1);
    // The new copy must be free before the old one is returned, so replacing charm with charm
    // needs a second copy. A refused set leaves the list as it was.
    EXPECT_FALSE(list.set(0, item(charm))) << "no free copy of the same item";
    // can_set answers true for id 0 at a filled position, but set still refuses it, so set cannot
    // be used to empty a slot.
    EXPECT_FALSE(list.set(0, item(0))) << "nothing to put in";
    EXPECT_TRUE(list.set(7, item(potion))) << "past the list: pushed";
    EXPECT_EQ(ids_of(list), (std::vector<gameid::ITEM_ID> {charm, potion}));
    // One value for each set that succeeded. The replacement counts once, although one copy went
    // out and another came back.
    EXPECT_EQ(heard.values.size(), 2u);
}

TEST_F(CarriedItemsTest, SetWithAnExclusiveItemTakesTheOtherExclusiveOnesOff) {
    owned(ring, 1);
    // Two copies, because the second set below puts an amulet over an amulet and needs a free one
    // while the first is still lent.
    const auto amulets = owned(amulet, 2);
    owned(charm, 1);
    owned(potion, 1);
    carry_on_items_t list(4, stock);
    ASSERT_EQ(list.push(exclusive_ring), 0u);
    ASSERT_EQ(list.push(item(charm)), 1u);
    ASSERT_EQ(list.push(item(potion)), 2u);
    // The amulet replaces potion at position 2, then the ring at 0 is taken off and the rest move
    // down. The amulet is now at 1, which is why the next set uses that position.
    EXPECT_TRUE(list.set(2, exclusive_amulet));
    EXPECT_EQ(ids_of(list), (std::vector<gameid::ITEM_ID> {charm, amulet}));
    EXPECT_EQ(stock.find(ring)->lent, 0);
    EXPECT_EQ(stock.find(potion)->lent, 0);
    EXPECT_TRUE(list.set(1, exclusive_amulet)) << "the item put in stays";
    EXPECT_EQ(ids_of(list), (std::vector<gameid::ITEM_ID> {charm, amulet}));
    EXPECT_EQ(amulets->lent, 1);
}

TEST_F(CarriedItemsTest, EraseRemovesOnlyAnItemThatGivesItsCopyBack) {
    const auto entry = owned(potion, 3);
    carry_on_items_t list(3, stock);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(list.push(item(potion)), static_cast<std::size_t>(i));
    ASSERT_TRUE(list.at(2)->consume(false));
    listener_t heard(list);
    EXPECT_FALSE(list.erase(3));
    EXPECT_FALSE(list.erase(2)) << "used up: holds no copy";
    EXPECT_TRUE(list.erase(0));
    EXPECT_EQ(list.size(), 2u);
    // Three lent after the pushes, two after the consume, one after the erase. The refused erase
    // calls change nothing.
    EXPECT_EQ(entry->lent, 1);
    EXPECT_EQ(heard.values, std::vector<int> {0});
}

TEST_F(CarriedItemsTest, ClearReturnsEveryCopyAndKeepsTheItems) {
    const auto potions = owned(potion, 3);
    const auto charms = owned(charm, 1);
    carry_on_items_t list(4, stock);
    ASSERT_EQ(list.push(item(potion)), 0u);
    ASSERT_EQ(list.push(item(potion)), 1u);
    ASSERT_EQ(list.push(item(charm)), 2u);
    // Uses up one potion before the clear: total goes from 3 to 2 and lent from 2 to 1. clear must
    // then return only the remaining copies and leave total at 2.
    ASSERT_TRUE(list.at(1)->consume(false));
    listener_t heard(list);
    EXPECT_TRUE(list.clear());
    EXPECT_EQ(list.size(), 3u);
    for (const auto& p : list.items()) EXPECT_TRUE(p->consumed());
    EXPECT_EQ(potions->lent, 0);
    EXPECT_EQ(potions->total, 2);
    EXPECT_EQ(charms->lent, 0);
    // Two copies went back, one potion and one charm, but observers are told once for the whole
    // clear.
    EXPECT_EQ(heard.values.size(), 1u);
    EXPECT_FALSE(list.clear()) << "nothing left to return";
    EXPECT_EQ(heard.values.size(), 1u);
}

TEST_F(CarriedItemsTest, RefreshTakesFreedCopiesAndDropsItemsWithout) {
    const auto potions = owned(potion, 2);
    const auto charms = owned(charm, 1);
    carry_on_items_t list(4, stock);
    ASSERT_EQ(list.push(item(potion)), 0u);
    ASSERT_EQ(list.push(item(charm)), 1u);
    ASSERT_EQ(list.push(item(potion)), 2u);
    ASSERT_TRUE(list.clear());
    charms->lent = 1;  // someone else holds the only charm now
    list.at(0)->set_used(true);
    listener_t heard(list);
    // After the clear no item holds a copy. Both potions find one again, while charm finds 1 - 1 =
    // 0 free and is removed. Two takes and one removal are announced as a single change.
    EXPECT_TRUE(list.refresh());
    EXPECT_EQ(ids_of(list), (std::vector<gameid::ITEM_ID> {potion, potion}));
    EXPECT_EQ(potions->lent, 2);
    for (const auto& p : list.items()) {
        EXPECT_FALSE(p->consumed());
        EXPECT_FALSE(p->used());
    }
    EXPECT_EQ(heard.values, std::vector<int> {0});

    list.at(1)->set_used(true);
    // The result covers copies taken and items removed, not used marks. The mark is cleared here
    // although refresh returns false and tells nobody.
    EXPECT_FALSE(list.refresh()) << "nothing taken or removed";
    EXPECT_FALSE(list.at(1)->used());
    EXPECT_EQ(heard.values.size(), 1u);
    // Both potions are now neither used nor consumed, so false matches the first of them and true
    // matches neither.
    EXPECT_EQ(list.find_by_state(potion, false), 0u);
    EXPECT_EQ(list.find_by_state(potion, true), carry_on_items_t::npos);
}

TEST_F(CarriedItemsTest, ARestoredListIsBuiltItemByItemAndToldOnce) {
    const auto entry = owned(potion, 2);
    carry_on_items_t list(3, stock);
    listener_t heard(list);
    auto lent = list.make_item(potion);
    // append takes no copy itself, so an item that was saved holding one must take it before it is
    // handed over.
    ASSERT_TRUE(lent->take());
    list.append(std::move(lent));
    // make_item still needs a free copy here, although none is taken: 2 in total minus 1 lent
    // leaves 1.
    list.append(list.make_item(potion));  // saved consumed: holds no copy
    list.append(nullptr);
    // append is silent, so a list rebuilt from several items is announced once, at the end. The
    // null item above was skipped, which leaves a size of 2.
    list.notify_changed();
    EXPECT_EQ(list.size(), 2u);
    EXPECT_FALSE(list.at(0)->consumed());
    EXPECT_TRUE(list.at(1)->consumed());
    EXPECT_EQ(list.at(2), nullptr);
    EXPECT_EQ(entry->lent, 1);
    EXPECT_EQ(heard.values, std::vector<int> {0});
}

TEST_F(CarriedItemsTest, AHugeMaximumFromTheTuningTableStillTakesItems) {
    owned(potion, 1);
    // Room for 4294967295 slots would need about 32 GiB even at 8 bytes each, so the list has to
    // grow as items arrive.
    carry_on_items_t list(std::numeric_limits<std::uint32_t>::max(), stock);
    EXPECT_EQ(list.push(item(potion)), 0u) << "no room is reserved for all of them up front";
}
