// The valet registry: fresh ids, adding and removing valets, availability,
// the reset of every unit and the warning of a release bin that only grows.
#include "data/unit_registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "battle_data/record_fixture.h"
#include "data/battle_data_host_adapter.h"
#include "data/money_and_difficulty.h"
#include "data/party.h"
#include "data/stock_items.h"
#include "data/unit.h"
#include "data/unit_levels.h"
#include "data/unit_records.h"
#include "files/bt_config.h"
#include "olib/log_capture.h"
#include "olib/pre_shared.h"
#include "olib/unit_model_services.h"
#include "platform/text.h"
#include "script/battle_data_host.h"

namespace {

using namespace orvik::Data;
using orvik::Info::raceinf_t;
using battle_data_test::record_fixture_t;
using battle_data_test::zero_record;

constexpr gameid::RACE_ID human_race = 1;
constexpr gameid::RACE_ID valet_race = 20;          // flag bit 2
constexpr gameid::RACE_ID other_valet_race = 21;    // flag bit 3
constexpr gameid::RACE_ID needs_model_race = 22;    // a valet race whose actor file is missing
constexpr gameid::RACE_ID plain_race = 9;           // neither human nor valet
constexpr gameid::ITEM_ID charm = 0x13000001;       // category 19: a valet may carry it

raceinf_t race(gameid::RACE_ID id, std::uint8_t flags, std::uint8_t flags2 = 0) {
    raceinf_t r = zero_record<raceinf_t>();
    r.id = id;
    r.flags = flags;
    r.flags2 = flags2;
    return r;
}

orvik::Info::iteminf_t item(gameid::ITEM_ID id) {
    auto r = zero_record<orvik::Info::iteminf_t>();
    r.id = id;
    return r;
}

// Gives each test a known set of races and levels, no masteries or actors, and an empty registry.
// The tables are process-wide, so the constructor writes the files and marks the tables for
// reading before it resets the units. The destructor's body runs before the member f is destroyed,
// so its clean-up still has the fixture's files.
class UnitRegistryTest : public ::testing::Test {
protected:
    UnitRegistryTest() {
        f.put("btRace", std::vector {race(human_race, orvik::Info::race_human), race(valet_race, 0x04),
                                     race(other_valet_race, 0x08), race(plain_race, 0),
                                     race(needs_model_race, 0x04, orvik::Info::race_needs_actor_file)});
        f.reload(orvik::Info::race_table());
        f.put_levels({0, 0, 10, 30, 60, 100});
        f.put("btMaster", std::vector<orvik::Info::Master::masterinf_t> {});
        f.reload(orvik::Info::master_table());
        f.put("btActor", std::vector<orvik::Info::actorinf_t> {});
        f.reload(orvik::Info::actor_table());
        f.config(R"({"0": {"62": 3, "5": 4, "8": 2}})");
        orvik::btConfig::table().set_needs_load();
        reset_units();
    }
    ~UnitRegistryTest() override {
        // Units are dropped first, then the service, and the configuration is marked for reading
        // again so that the next test does not go on with this one's values.
        reset_units();
        UnitModelService.uninstall();
        orvik::btConfig::table().set_needs_load();
    }

    // Puts a valet straight into the table under a chosen key, without the race check and
    // numbering of add_valet. Tests use it to occupy particular ids.
    static std::shared_ptr<valet_t> registered(std::uint32_t key, gameid::RACE_ID of_race = valet_race) {
        auto valet = orvik::pre_shared::make_shared<valet_t>(of_race);
        register_valet(static_cast<VALET_ID>(key), valet);
        return valet;
    }

    record_fixture_t f;
};

// next_valet_id starts after the last id given, skips ids that have a valet in the table and
// remembers its answer. With the last id at 0x35000001 and 0x35000002 occupied, it gives
// 0x35000003. The following call gives 0x35000004 although 0x35000003 was never registered,
// because the remembered id moves on by itself.
TEST_F(UnitRegistryTest, FreshIdsSkipIdsInUseAndWrapAfterTheLast) {
    registered(0x35000001);
    registered(0x35000002);
    set_last_valet_id(0x35000001);
    EXPECT_EQ(next_valet_id(), VALET_ID {0x35000003});
    EXPECT_EQ(last_valet_id(), VALET_ID {0x35000003});
    EXPECT_EQ(next_valet_id(), VALET_ID {0x35000004}) << "a fresh id is not yet in use";

    set_last_valet_id(0x35FFFFFF);
    EXPECT_EQ(next_valet_id(), VALET_ID {0x35000000});
    set_last_valet_id(0x35FFFFFF);
    registered(0x35000000);
    EXPECT_EQ(next_valet_id(), VALET_ID {0x35000003}) << "0x35000000, 01 and 02 in use";
}

// The race is checked before an id is drawn, so refusals leave no gap: after three of them the
// first valet still gets 0x35000001. Either valet flag bit, 0x04 or 0x08, is enough.
TEST_F(UnitRegistryTest, OnlyAValetRaceMakesAValetAndItStaysOutOfTheParty) {
    EXPECT_EQ(add_valet(plain_race, 1), nullptr);
    EXPECT_EQ(add_valet(human_race, 1), nullptr);
    EXPECT_EQ(add_valet(777, 1), nullptr) << "no race record";
    EXPECT_TRUE(valet_table().empty());
    EXPECT_EQ(last_valet_id(), VALET_ID {0}) << "a refused race takes no id";

    const std::shared_ptr<valet_t> first = add_valet(valet_race, 3);
    const std::shared_ptr<valet_t> second = add_valet(other_valet_race, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->id(), 0x35000001);
    EXPECT_EQ(second->id(), 0x35000002);
    EXPECT_EQ(find_valet(0x35000001), first);
    EXPECT_EQ(first->level_state.level.value, 3);
    EXPECT_EQ(first->level_state.experience, exp_start(3)) << "the start of level 3's band";
    // Serials are counted from serial_counter_start and the first one handed out is one above it.
    EXPECT_EQ(first->serial, serial_counter_start + 1);
    EXPECT_EQ(second->serial, serial_counter_start + 2);
    EXPECT_TRUE(party().empty());
}

// Carrying an item lends a copy from the stock, so removal has to undo three things: the table
// entry, the place in the party and the loan. The other valet is in the party as well, to show
// that only the removed one's id goes.
TEST_F(UnitRegistryTest, RemovingAValetTakesItOutOfThePartyAndGivesItsCopiesBack) {
    const std::shared_ptr<valet_t> valet = add_valet(valet_race, 1);
    const std::shared_ptr<valet_t> other = add_valet(valet_race, 1);
    ASSERT_TRUE(add_party(other->id()));
    ASSERT_TRUE(add_party(valet->id()));
    stock().assign(charm, 1);
    ASSERT_NE(valet->carried().push(item(charm)), carry_on_items_t::npos);
    ASSERT_EQ(stock().find(charm)->lent, 1);

    // The test's own pointer keeps the valet alive, so its id and carried items can still be read
    // after it has left the table.
    EXPECT_EQ(del_valet(valet->id()), valet) << "handed to the caller";
    EXPECT_EQ(find_valet(valet->id()), nullptr);
    EXPECT_EQ(party(), (party_t {static_cast<std::uint32_t>(other->id())}));
    EXPECT_EQ(stock().find(charm)->lent, 0);
    ASSERT_EQ(valet->carried().size(), 1u) << "the item stays, used up";
    EXPECT_TRUE(valet->carried().at(0)->consumed());

    EXPECT_EQ(del_valet(valet->id()), nullptr);
    EXPECT_EQ(del_valet(0x35000077), nullptr);
    EXPECT_EQ(valet_table().size(), 1u);
}

// Availability is 0 until the model has been looked for, then 1 if it is there or -1 if it is not.
// Counting the available valets makes that check and also takes the unavailable ones out of the
// party, while they keep their table entry.
TEST_F(UnitRegistryTest, AValetWithoutItsModelIsUnavailableOnceAndForAll) {
    const std::shared_ptr<valet_t> plain = add_valet(valet_race, 1);
    const std::shared_ptr<valet_t> missing = add_valet(needs_model_race, 1);
    ASSERT_TRUE(add_party(missing->id()));
    ASSERT_TRUE(add_party(plain->id()));

    EXPECT_EQ(count_available_valets(), 1u);
    EXPECT_EQ(missing->availability, -1);
    EXPECT_EQ(plain->availability, 1);
    EXPECT_EQ(party(), (party_t {static_cast<std::uint32_t>(plain->id())})) << "the unavailable one left";
    EXPECT_NE(find_valet(missing->id()), nullptr) << "but stays in the table";
    EXPECT_TRUE(valets_of_race(needs_model_race).empty());
    EXPECT_EQ(valets_of_race(valet_race), (std::vector<std::shared_ptr<valet_t>> {plain}));

    // The script side asks through this host, which must agree with the registry: a valet without
    // its model does not exist for scripts, although find_valet still returns it.
    InstallBattleDataHost();
    EXPECT_FALSE(BattleDataHost->valet_exists(missing->id()));
    EXPECT_FALSE(BattleDataHost->race_has_valet(needs_model_race));
    EXPECT_TRUE(BattleDataHost->valet_exists(plain->id()));
    BattleDataHost.uninstall();

    // The answer is kept: a valet found available is not asked again.
    plain->race = needs_model_race;
    // The race now needs a missing actor file, so a new check would fail. The answer stays true
    // because availability is already 1.
    EXPECT_TRUE(plain->is_available());
}

TEST_F(UnitRegistryTest, TheServiceChecksModelsDrawsWordsAndClears) {
    InstallUnitModelService();
    const std::shared_ptr<valet_t> missing = add_valet(needs_model_race, 1);
    EXPECT_EQ(missing->availability, 0);
    // Until this call the new valet is unchecked at 0; the service settles it in the same way as
    // counting does.
    UnitModelService->check_valet_models();
    EXPECT_EQ(missing->availability, -1);
    EXPECT_LE(UnitModelService->random64(), 0xFFFFFFFFu) << "a 32-bit word, widened";
    UnitModelService->clear_units();
    EXPECT_TRUE(valet_table().empty());
}

// 300 has no race record, so no human can be made for it. 0x35000001 has the form of a valet id,
// but the constructor's reset left the table empty.
TEST_F(UnitRegistryTest, LookupsOfKeysThatNameNoUnit) {
    EXPECT_EQ(find_human(300), nullptr);
    EXPECT_NE(find_human(human_race), nullptr);
    EXPECT_EQ(find_unit(0x34000001), nullptr);
    EXPECT_EQ(find_unit(0x35000001), nullptr);
}

// Each kind of state is first given something to lose, so that an empty result afterwards proves
// the reset cleared it and not that it was empty all along.
TEST_F(UnitRegistryTest, AResetDropsEveryUnitAndStartsTheCountersAgain) {
    ASSERT_NE(find_human(human_race), nullptr);
    const std::shared_ptr<valet_t> valet = add_valet(valet_race, 1);
    ASSERT_TRUE(add_party(valet->id()));
    order_keys() = {3, -1};
    stock().assign(charm, 2);
    set_difficulty(1);
    ASSERT_EQ(add_money(1), 1);  // the cap is the default 1
    auto held = std::make_shared<int>(7);
    // A weak pointer watches the object without owning it. Once held has been moved into the bin,
    // the bin is the only owner, and the pointer expires when the reset really releases the
    // contents.
    const std::weak_ptr<int> watch = held;
    defer_release(std::move(held));
    const std::uint32_t counter = release_bin_counter();

    reset_units();

    EXPECT_TRUE(humans_dirty());
    EXPECT_TRUE(human_table().empty());
    EXPECT_TRUE(valet_table().empty());
    EXPECT_TRUE(party().empty());
    EXPECT_TRUE(order_keys().empty());
    EXPECT_TRUE(stock().entries().empty());
    EXPECT_EQ(money(), 0);
    EXPECT_EQ(difficulty(), 0);
    EXPECT_EQ(last_valet_id(), VALET_ID {0});
    EXPECT_EQ(serial_counter(), serial_counter_start);
    EXPECT_TRUE(watch.expired());
    // The reset moves the counter on by one full round, so every bin has had its turn, and the
    // loop below then looks into each of them.
    EXPECT_EQ(release_bin_counter(), counter + release_bin_count);
    for (std::uint32_t i = 0; i < release_bin_count; ++i) {
        EXPECT_EQ(current_bin_size(), 0u) << i;
        empty_the_trash();
    }
    // A count above 1 would mean that a table, the party or a release bin still shares the old
    // valet.
    EXPECT_EQ(valet.use_count(), 1) << "nothing but the test holds the old valet";

    // The humans come back at the first look-up; the next valet is the first again.
    EXPECT_NE(find_human(human_race), nullptr);
    EXPECT_EQ(add_valet(valet_race, 1)->id(), 0x35000001);
}

// Exactly release_bin_warning_size objects stay silent and one more gives the warning. As it is
// given once per process, this test needs to be the first in its process to overfill a bin.
TEST_F(UnitRegistryTest, ABinThatOnlyGrowsIsReportedOnce) {
    // The capture has to exist before the first release, or the warning would be written without
    // being seen.
    const olib_test::log_capture_t log;
    const auto warnings = [&log] {
        const std::string text = platform::text::utf16_to_utf8(log.debug_text());
        int n = 0;
        // Counts the occurrences of the phrase by starting each search one character after the
        // last hit.
        for (std::size_t at = text.find("release bin"); at != std::string::npos; at = text.find("release bin", at + 1)) {
            ++n;
        }
        return n;
    };
    for (std::size_t i = 0; i < release_bin_warning_size; ++i) defer_release(std::make_shared<int>(0));
    EXPECT_EQ(warnings(), 0) << "full, not past it";
    defer_release(std::make_shared<int>(0));
    EXPECT_EQ(warnings(), 1);
    defer_release(std::make_shared<int>(0));
    empty_the_trash();
    // With <= the loop adds one more than the limit, so the emptied bin is overfilled a second
    // time and the count must still be 1.
    for (std::size_t i = 0; i <= release_bin_warning_size; ++i) defer_release(std::make_shared<int>(0));
    EXPECT_EQ(warnings(), 1) << "once per process";
}

}  // namespace
