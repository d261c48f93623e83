/*
 * Exercises persistent units, humans and valets, together with the tables that find them, the bins
 * that delay their release and the service that reaches them by key. A change to a unit's level or
 * carried items leads to a refresh, which moves the cached passives into the current bin and tells
 * the race's observers. The unit tables, the stock, the bins and the service are shared by the
 * whole process, so the fixture resets them around each test. Many tests put an empty passive
 * block into the cache by hand, to follow where it goes.
 */
#include "data/unit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle_data/record_fixture.h"
#include "data/battle_texts.h"
#include "data/stock_items.h"
#include "data/unit_levels.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "files/binvalue_json.h"
#include "olib/pre_shared.h"
#include "olib/unit_model_services.h"

namespace {

using namespace orvik::Data;
using orvik::Info::raceinf_t;
using battle_data_test::record_fixture_t;
using battle_data_test::zero_record;

constexpr std::int32_t human_race_a = 1;  // flag bit 0
constexpr std::int32_t human_race_b = 2;  // flag bit 1
// Valets are found by their own key and not by this race, so several valets can share it.
constexpr std::int32_t valet_race = 20;
constexpr std::int32_t plain_race = 9;  // neither human nor valet
constexpr std::int32_t human_race_c = 5;
constexpr std::int32_t human_own_passive = 0x28300001;
constexpr VALET_ID valet_key {0x35000001};
// The top byte of the id, 0x11, is the category 17.
constexpr gameid::ITEM_ID potion = 0x11000001;  // category 17: used up in battle

constexpr auto race = battle_data_test::race_record;

// The text table as the record fixture's reload wants it.
struct bt_text_table_t {
    void set_needs_load() { orvik::Info::set_bt_text_needs_load(); }
} bt_text_table;

// Races, a mastery record, levels and race names of the tests' own; the
// unit tables, the bins' contents and the unit model service are put back
// afterwards.
class UnitTest : public ::testing::Test {
protected:
    // Records are put in place before each reload, so that the tables read the tests' own data.
    // The order of the races matters: human_race_b stands fourth, which is the order value a test
    // expects. Only races 1 and 20 get a name, and only race 1 a mastery record, so race 5 shows
    // what happens when both are absent.
    UnitTest() {
        f.put("btRace", std::vector {race(human_race_a, orvik::Info::race_equips_class_20),
                                     race(valet_race, 0x04), race(plain_race, 0),
                                     race(human_race_b, orvik::Info::race_equips_class_40),
                                     race(human_race_c, orvik::Info::race_human)});
        f.reload(orvik::Info::race_table());
        auto mastery = zero_record<orvik::Info::Master::masterinf_t>();
        mastery.id = human_race_a;
        mastery.own_passive = human_own_passive;
        f.put("btMaster", std::vector {mastery});
        f.reload(orvik::Info::master_table());
        f.put_levels({0, 0, 10, 30, 60, 100});
        f.put_bytes("btText", orvik::binvalue::json_to_document(
                                  nlohmann::json::parse(R"({"2": {"1": "Tilo", "20": "Wisp"}})")));
        f.reload(bt_text_table);
        // Units go before the stock is reset, because a unit that ends gives its lent copies back
        // to the stock. The other way round, those copies would come back to a stock already
        // emptied.
        clear_tables();
        stock().restore({});
    }
    ~UnitTest() override {
        // Same order as in the constructor. Dropping units can itself put objects into the bins,
        // so the bins are emptied last, until the current one holds nothing.
        clear_tables();
        stock().restore({});
        while (current_bin_size() != 0) empty_the_trash();
        UnitModelService.uninstall();
    }

    static void clear_tables() {
        human_table().clear();
        valet_table().clear();
        // Clearing the human table is not enough: the mark is what makes the next look-up build it
        // again from the race table.
        mark_humans_dirty();
    }

    // Sets the valet's own id to the key it is stored under, so id() and the table agree. The
    // table shares ownership, so a caller may ignore the result and the valet still lives until
    // the table is cleared.
    static std::shared_ptr<valet_t> registered_valet(VALET_ID key, gameid::RACE_ID of_race = valet_race) {
        auto valet = orvik::pre_shared::make_shared<valet_t>(of_race);
        valet->valet_id = key;
        valet_table().emplace(key, valet);
        return valet;
    }

    record_fixture_t f;
};

orvik::Info::iteminf_t item(gameid::ITEM_ID id) {
    auto r = zero_record<orvik::Info::iteminf_t>();
    r.id = id;
    return r;
}

// Copies the characters, so the result stays valid after the temporary string that name() returns
// is gone.
std::u16string text(const orvik::shared_wstring_t& s) { return std::u16string(s.view()); }

TEST_F(UnitTest, IdsNamesAndOwnPassives) {
    const auto human = orvik::pre_shared::make_shared<human_t>(human_race_c);
    EXPECT_EQ(human->id(), human_race_c);
    EXPECT_EQ(human->kind, human_kind);
    // The unit must be able to hand out shared pointers to itself, which works only when it was
    // created under shared ownership.
    EXPECT_EQ(human->shared_from_this(), human);
    EXPECT_TRUE(text(human->name()).empty());  // no battle text for the race
    EXPECT_EQ(human->own_passive(), 0);        // nor a mastery record
    EXPECT_EQ(orvik::pre_shared::make_shared<human_t>(human_race_a)->own_passive(), human_own_passive);
    EXPECT_EQ(text(orvik::pre_shared::make_shared<human_t>(human_race_a)->name()), u"Tilo");

    const auto valet = orvik::pre_shared::make_shared<valet_t>(valet_race);
    // A human's id is its race, known from the start. A valet's id is its key, which is 0 until
    // one is given.
    EXPECT_EQ(valet->id(), 0);  // not registered yet
    EXPECT_EQ(valet->kind, valet_kind);
    valet->valet_id = valet_key;
    EXPECT_EQ(valet->id(), 0x35000001);
    EXPECT_EQ(text(valet->name()), u"Wisp");
    // A custom name wins over the race's name from the battle text.
    valet->custom_name = orvik::shared_wstring_t(u"Pip");
    EXPECT_EQ(text(valet->name()), u"Pip");
    // A valet carries the key of its own passive itself, whereas a human's comes from the mastery
    // record of its race.
    valet->own_passive_key = 0x28400002;
    EXPECT_EQ(valet->own_passive(), 0x28400002);
}

TEST_F(UnitTest, OrderValuesParametersAndBattleViews) {
    const auto human = orvik::pre_shared::make_shared<human_t>(human_race_b);
    EXPECT_EQ(human->order_value(), 4);  // its position in the race file
    EXPECT_EQ(human->parameters(), (std::array<float, 4> {}));
    const auto valet = orvik::pre_shared::make_shared<valet_t>(valet_race);
    // This is 2^24 + 1, the first whole number a float cannot hold. An order value that passed
    // through a float would come back as 16777216.
    valet->serial = 16777217;
    EXPECT_EQ(valet->order_value(), 16777217);

    // The view is made on the first call and kept in the unit, so later calls return the same
    // object. Releasing it leaves battle_view null, so a reference taken earlier must not be used
    // after that.
    human_for_battle_t& view = human->for_battle();
    EXPECT_EQ(&human->for_battle(), &view);  // made once
    human->release_battle_view();
    EXPECT_EQ(human->battle_view, nullptr);
    valet_for_battle_t& valet_view = valet->for_battle();
    EXPECT_EQ(valet_view.factor_1, 1.0);
    EXPECT_EQ(valet_view.factor_2, 1.0);
    valet->release_battle_view();
    EXPECT_EQ(valet->battle_view, nullptr);
}

TEST_F(UnitTest, ALevelChangeRefreshesOnceForEachLevelAndKeepsTheOldPassivesInTheBin) {
    const auto human = orvik::pre_shared::make_shared<human_t>(human_race_a);
    std::vector<gameid::RACE_ID> heard;
    const auto token = human->subscribe([&](const gameid::RACE_ID& r) { heard.push_back(r); }, {});

    // The block is put in by hand so there is something to move. The raw pointer stands for a
    // caller still reading the passives, and the weak pointer shows when the block is really gone
    // without keeping it alive.
    human->passive_cache = std::make_shared<passive_block_t>();
    const passive_block_t* handed_out = human->passive_cache.get();
    const std::weak_ptr<passive_block_t> old = human->passive_cache;
    // Sizes are compared with this starting count, since the bin may already hold something.
    const std::size_t in_bin = current_bin_size();

    // Skill level and level both change: two refreshes, the first moves the
    // cache into the bin, the second finds none.
    (void)set_level(*human, 3);
    EXPECT_EQ(heard, (std::vector<gameid::RACE_ID> {human_race_a, human_race_a}));
    EXPECT_EQ(human->passive_cache, nullptr);
    EXPECT_EQ(current_bin_size(), in_bin + 1);
    ASSERT_FALSE(old.expired());
    // Still the same block at the same address: whoever took a pointer before the refresh can go
    // on using it until the bin is emptied.
    EXPECT_EQ(old.lock().get(), handed_out);

    // A lower level leaves the skill level: one refresh.
    heard.clear();
    (void)set_level(*human, 2);
    // The skill level stays at 3 while the level drops to 2, so only one of the two values
    // changes.
    EXPECT_EQ(heard.size(), 1u);

    const std::uint32_t counter = release_bin_counter();
    empty_the_trash();
    EXPECT_TRUE(old.expired());
    // Each emptying raises the counter by exactly one, whatever the bin held.
    EXPECT_EQ(release_bin_counter(), counter + 1);
}

TEST_F(UnitTest, EachChangeOfTheCarriedItemsRefreshesTheUnit) {
    (void)stock().assign(potion, 2);
    const auto human = orvik::pre_shared::make_shared<human_t>(human_race_a);
    std::vector<gameid::RACE_ID> heard;
    // The token has to stay in scope, as it holds the subscription for as long as the changes are
    // to be heard.
    const auto token = human->subscribe([&](const gameid::RACE_ID& r) { heard.push_back(r); }, {});
    human->passive_cache = std::make_shared<passive_block_t>();
    const std::size_t in_bin = current_bin_size();

    // Two changes without a look at the passives between them: one cache
    // goes into the bin, the race is heard twice.
    ASSERT_EQ(human->carried().push(item(potion)), 0u);
    EXPECT_TRUE(human->has_carried_items());
    ASSERT_TRUE(human->carried().erase(0));
    EXPECT_FALSE(human->has_carried_items());
    EXPECT_EQ(heard, (std::vector<gameid::RACE_ID> {human_race_a, human_race_a}));
    // The push moves the only cache into the bin. The erase then finds none, so it notifies the
    // observer but adds nothing.
    EXPECT_EQ(current_bin_size(), in_bin + 1);
    EXPECT_EQ(human->passive_cache, nullptr);
}

TEST_F(UnitTest, AUnitsEndGivesItsCopiesBackQuietly) {
    (void)stock().assign(potion, 1);
    auto valet = orvik::pre_shared::make_shared<valet_t>(valet_race);
    int heard = 0;
    const auto token = valet->subscribe([&](const gameid::RACE_ID&) { ++heard; }, {});
    ASSERT_EQ(valet->carried().push(item(potion)), 0u);
    ASSERT_EQ(stock().find(potion)->lent, 1);
    // The push has already refreshed the unit and been heard, so the count starts again here and
    // covers only the unit's end.
    heard = 0;
    // This is the last owner, as the valet was never put into the table, so the destructor runs
    // here. The token is still alive and would hear a refresh caused by returning the copy.
    valet.reset();
    EXPECT_EQ(stock().find(potion)->lent, 0);
    EXPECT_EQ(heard, 0);
}

TEST_F(UnitTest, ARefreshFromARaceObserverIsQueuedNotNested) {
    const auto human = orvik::pre_shared::make_shared<human_t>(human_race_a);
    int depth = 0, deepest = 0, calls = 0;
    // The observer asks for another refresh from inside its first call only; without that
    // condition each call would cause the next and the test would not end. The second call must
    // wait until the first has returned, so calls reaches 2 while depth stays at 1. A nested call
    // would raise deepest to 2.
    const auto token = human->subscribe(
        [&](const gameid::RACE_ID&) {
            ++depth;
            deepest = std::max(deepest, depth);
            if (++calls == 1) human->refresh();
            --depth;
        },
        {});
    human->refresh();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(deepest, 1);
}

TEST_F(UnitTest, ACompletedRaceSubjectHearsNothingAndTheUnitsEndCompletesIt) {
    auto human = orvik::pre_shared::make_shared<human_t>(human_race_a);
    std::vector<bool> ended;
    int values = 0;
    const auto token =
        human->subscribe([&](const gameid::RACE_ID&) { ++values; }, [&](const bool& v) { ended.push_back(v); });
    // The unit's end completes its race subject with true, and the second callback hears it. No
    // race value is sent along the way, as the count of 0 at the end confirms for both units.
    human.reset();
    EXPECT_EQ(ended, std::vector<bool> {true});

    auto valet = orvik::pre_shared::make_shared<valet_t>(valet_race);
    const auto valet_token = valet->subscribe([&](const gameid::RACE_ID&) { ++values; }, {});
    // Completes the subject early, with the unit still alive. A refresh after that has nobody to
    // tell, but it must still drop the cache, or the unit would go on using outdated passives.
    ASSERT_TRUE(valet->race_subject.set_and_notify(false));
    valet->passive_cache = std::make_shared<passive_block_t>();
    valet->refresh();
    EXPECT_EQ(values, 0);
    EXPECT_EQ(valet->passive_cache, nullptr);  // the cache still goes
}

TEST_F(UnitTest, TheHumanTableHoldsOneHumanPerPlayableRaceAndIsNeverShrunk) {
    ASSERT_TRUE(humans_dirty());
    // The constructor marked the table dirty, and this look-up builds it and clears the mark.
    // Races 1, 2 and 5 get a human; the valet race and the plain race do not, which makes three
    // entries.
    const auto a = find_human(human_race_a);  // the first look-up builds the table
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(humans_dirty());
    EXPECT_EQ(a->race, human_race_a);
    EXPECT_NE(find_human(human_race_b), nullptr);
    EXPECT_NE(find_human(human_race_c), nullptr);
    EXPECT_EQ(find_human(valet_race), nullptr);
    EXPECT_EQ(find_human(plain_race), nullptr);
    EXPECT_EQ(find_human(300), nullptr);
    EXPECT_EQ(human_table().size(), 3u);

    // A rebuild over a race table without race 2 keeps its human and the
    // humans already made.
    f.put("btRace", std::vector {race(human_race_a, orvik::Info::race_equips_class_20), race(7, 1)});
    f.reload(orvik::Info::race_table());
    mark_humans_dirty();
    // The same object as before, not an equal new one, so pointers held elsewhere still refer to
    // the human in the table.
    EXPECT_EQ(find_human(human_race_a), a);
    EXPECT_NE(find_human(human_race_b), nullptr);
    EXPECT_NE(find_human(7), nullptr);
    // Races 1, 2 and 5 from the first build plus the new race 7. Races 2 and 5 are no longer in
    // the race table but stay here.
    EXPECT_EQ(human_table().size(), 4u);
}

TEST_F(UnitTest, UnitLookupsByKey) {
    const auto valet = registered_valet(valet_key);
    EXPECT_EQ(find_valet(0x35000001), valet);
    EXPECT_EQ(find_valet(0x35000002), nullptr);
    EXPECT_EQ(find_unit(0x35000001), valet);
    // Both sides could be null and still be equal, so the next line checks that a human was found.
    EXPECT_EQ(find_unit(human_race_a), find_human(human_race_a));
    EXPECT_NE(find_unit(human_race_a), nullptr);
    // Keys outside the valets' range that match no playable race, 0 included, give null.
    EXPECT_EQ(find_unit(0x34000001), nullptr);
    EXPECT_EQ(find_unit(0), nullptr);
    EXPECT_EQ(find_unit(0x20000001), nullptr);
}

TEST_F(UnitTest, TheBinsKeepObjectsUntilTheirBinIsEmptied) {
    while (current_bin_size() != 0) empty_the_trash();
    // A null pointer is ignored and takes no place in the bin.
    defer_release(nullptr);
    EXPECT_EQ(current_bin_size(), 0u);

    auto kept = std::make_shared<int>(1);
    const std::weak_ptr<int> watch = kept;
    // The pointer is moved in, so the bin becomes the only owner and emptying it destroys the
    // object.
    defer_release(std::move(kept));
    EXPECT_EQ(current_bin_size(), 1u);
    EXPECT_FALSE(watch.expired());
    empty_the_trash();
    EXPECT_TRUE(watch.expired());

    // An object released by the emptying that defers another puts it in
    // the bin being emptied: it waits until that bin is emptied again.
    struct handing_on_t {
        std::shared_ptr<int> next;
        // Runs while empty_the_trash is releasing this object, so defer_release is entered in the
        // middle of an emptying and must cope with that.
        ~handing_on_t() { defer_release(std::move(next)); }
    };
    auto next = std::make_shared<int>(2);
    const std::weak_ptr<int> watch_next = next;
    auto handing_on = std::make_shared<handing_on_t>();
    handing_on->next = std::move(next);
    defer_release(std::move(handing_on));
    const std::uint32_t counter = release_bin_counter();
    empty_the_trash();
    // Starts at 1 because the emptying above was the first of the round. Each one moves on to the
    // next bin, so after release_bin_count of them the first bin is current again, and one more
    // releases the object: release_bin_count + 1 in total.
    for (std::uint32_t i = 1; i < release_bin_count; ++i) {
        EXPECT_FALSE(watch_next.expired()) << i;
        empty_the_trash();
    }
    EXPECT_FALSE(watch_next.expired());  // its bin is current again
    empty_the_trash();
    EXPECT_TRUE(watch_next.expired());
    EXPECT_EQ(release_bin_counter(), counter + release_bin_count + 1);
}

TEST_F(UnitTest, TheServiceAnswersFromTheTables) {
    InstallUnitModelService();
    const auto valet = registered_valet(valet_key);
    registered_valet(VALET_ID {0x35000003});
    // No human has been looked up yet in this test, so the service itself has to get the dirty
    // table built before it lists the races.
    EXPECT_EQ(UnitModelService->human_ids(), (std::vector<std::int32_t> {1, 2, 5}));
    EXPECT_EQ(UnitModelService->valet_ids(), (std::vector<std::int32_t> {0x35000001, 0x35000003}));

    // The value has its top bit set, so the whole 32-bit word must arrive unchanged in the unit
    // found by its key.
    UnitModelService->set_random_value(0x35000001, 0xDEADBEEF);
    EXPECT_EQ(valet->random_word, 0xDEADBEEFu);
    (void)valet->for_battle();
    // Drops the battle view made just above, reached through the key instead of the unit.
    UnitModelService->drop_derived_record(0x35000001);
    EXPECT_EQ(valet->battle_view, nullptr);
    // Settling after a battle drops an item used up for good.
    (void)stock().assign(potion, 1);
    ASSERT_EQ(valet->carried().push(item(potion)), 0u);
    ASSERT_TRUE(valet->carried().at(0)->consume(false));
    UnitModelService->settle_carried_items(0x35000001);
    EXPECT_FALSE(valet->has_carried_items());
    // Unknown keys change nothing.
    UnitModelService->set_random_value(0x35000002, 1);
    UnitModelService->drop_derived_record(0x35000002);
    UnitModelService->settle_carried_items(0x7F);
}

}  // namespace
