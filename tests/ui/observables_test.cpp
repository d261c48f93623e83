/*
 * Checks the highlight record, its typed fields and its equality, and then the observables that
 * deliver such records and integer values to subscribers. A published record is compared with the
 * current one and reaches the observers if it differs or if its kind was forced. Integer entries
 * take their first value from the game's data when first asked for, and afterwards change through
 * set_value. Both paths depend on a running core: once it is stopped or gone, publishing and
 * setting have no effect. Money and script variables outlive a test, so the tests that set them
 * also clear them.
 */
#include "ui/observables.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "battle_data/record_fixture.h"
#include "data/money_and_difficulty.h"
#include "olib/scene_fixture.h"
#include "script/script_vars.h"

using namespace orvik::UI;
using orvik::shared_wstring_t;
using orvik::Data::VALET_ID;
using orvik::OBSERVABLE::token_t;

namespace {

// The same number serves as valet id and character id: a record built from this key returns
// 0x35000001 from get_char() too.
constexpr VALET_ID valet_key = VALET_ID {0x35000001};
constexpr gameid::RACE_ID valet_race = 31;

// A running core owning a bridge's observables, and a journal of the
// records the highlight delivered (the first entry is the one handed over
// at subscription).
class ObservablesTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        observables = orvik::pre_shared::make_shared<observables_t>(*core);
        token = observables->highlighted().subscribe([this](const hot_inf_t& r) { seen.push_back(r); }, {});
        // Subscribing has just delivered the current record; dropping it lets the tests count from
        // zero.
        seen.clear();
    }
    void TearDown() override {
        // The subscription ends first because its callback writes to this fixture's journal; the
        // observables then go before the core they were built on.
        token.reset();
        observables.reset();
        core.reset();
        scene_test_t::TearDown();
    }

    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<observables_t> observables;
    std::vector<hot_inf_t> seen;
    token_t token;
};

}  // namespace

TEST(HotInf, ConstructorsFillTheirFieldsAndKind) {
    const hot_inf_t valet(valet_key, valet_race);
    EXPECT_EQ(valet.kind, hot_kind_valet);
    // The four are character, valet, race and reason; the reason is present even though the caller
    // gave none, with the value 0.
    EXPECT_EQ(valet.fields.size(), 4u);
    EXPECT_EQ(valet.get_char(), CHAR_ID {0x35000001});
    EXPECT_EQ(valet.get_valet(), valet_key);
    EXPECT_EQ(valet.get_race(), valet_race);
    ASSERT_TRUE(valet.fields.at(hot_reason).holds<REASON_ID>());
    EXPECT_EQ(*valet.fields.at(hot_reason).get_if<REASON_ID>(), REASON_ID {0});

    const hot_inf_t race(gameid::RACE_ID {12});
    EXPECT_EQ(race.kind, hot_kind_race);
    EXPECT_EQ(race.get_race(), 12);
    // A race record carries no valet, so the getter answers with its fallback instead of failing.
    EXPECT_EQ(race.get_valet(), VALET_ID {0});

    const hot_inf_t item(0x11000004, stock_item_t {{3, 1, 7}});
    EXPECT_EQ(item.kind, hot_kind_stock_item);
    EXPECT_EQ(item.get_item(), 0x11000004);
    EXPECT_EQ(*item.fields.at(hot_stock_item).get_if<stock_item_t>(), (stock_item_t {{3, 1, 7}}));

    const hot_inf_t text(shared_wstring_t(u"Fire"));
    EXPECT_EQ(text.kind, hot_kind_text);
    const auto* lines = text.fields.at(hot_texts).get_if<text_lines_t>();
    ASSERT_NE(lines, nullptr);
    // A single text is stored as a list of one line, the same type that set_texts() fills.
    EXPECT_EQ(*lines, text_lines_t {shared_wstring_t(u"Fire")});

    EXPECT_EQ(hot_inf_t(HOT_KIND {9}).kind, 9);
    EXPECT_TRUE(hot_inf_t(HOT_KIND {9}).fields.empty());
}

TEST(HotInf, GettersFallBackOnAbsentOrMistypedFields) {
    hot_inf_t r(HOT_KIND {8});
    // The fallback for an item index is -1, unlike the 0 of the character and race getters, so
    // index 0 stays distinct from an absent one.
    EXPECT_EQ(r.get_item_index(), ITEM_INDEX {-1});
    EXPECT_EQ(r.get_char(), CHAR_ID {0});
    r.fields[hot_race] = valet_key;  // a valet id where a race belongs
    // The field exists, but its type is wrong; the getter checks the type and does not convert the
    // id into a race number.
    EXPECT_EQ(r.get_race(), 0);
    r.fields[hot_item_index] = 4;  // a plain number, not an ITEM_INDEX
    EXPECT_EQ(r.get_item_index(), ITEM_INDEX {-1});
    // The setter stores the value under its proper type, replacing the plain number, and the same
    // 4 can now be read.
    r.set_item_index(ITEM_INDEX {4});
    EXPECT_EQ(r.get_item_index(), ITEM_INDEX {4});
    r.set_skill(0x2000);
    r.set_texts({shared_wstring_t(u"a"), shared_wstring_t(u"b")});
    EXPECT_EQ(r.kind, 8);  // setters keep the kind
    EXPECT_EQ(r.fields.at(hot_texts).get_if<text_lines_t>()->size(), 2u);
}

TEST(HotInf, EqualityComparesKindAndEveryField) {
    const hot_inf_t base(valet_key, valet_race);
    hot_inf_t other_kind = base;
    other_kind.kind = 4;
    // Compared in both directions below, since a check that walks the fields of one side alone
    // would miss a field that just the other side has.
    hot_inf_t extra = base;
    extra.set_item_index(ITEM_INDEX {0});
    hot_inf_t other_value = base;
    other_value.fields[hot_race] = 32;
    hot_inf_t other_type = base;
    // Still the number 31, but held as a character id: the stored type counts as well as the
    // value.
    other_type.fields[hot_race] = static_cast<CHAR_ID>(valet_race);
    hot_inf_t both_empty = base;
    // The key is present with nothing in it. Two such fields are equal, which differs from the
    // field being absent on one side.
    both_empty.fields[hot_skill] = orvik::Any::any_t();
    hot_inf_t also_empty = both_empty;

    struct case_t {
        const char* what;
        const hot_inf_t& a;
        // The copy row binds a temporary to this reference. Braced initialisation of the aggregate
        // extends its life to that of the array, so the loop may still read it.
        const hot_inf_t& b;
        bool equal;
    } cases[] = {
        {"copy", base, hot_inf_t(base), true},
        {"kind", base, other_kind, false},
        {"one more field", base, extra, false},
        {"one field less", extra, base, false},
        {"value", base, other_value, false},
        {"type", base, other_type, false},
        {"empty values", both_empty, also_empty, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.what;

    // Text lines compare by their characters; an empty line equals a null one.
    hot_inf_t t1(shared_wstring_t(u"Fire"));
    hot_inf_t t2(shared_wstring_t(std::u16string_view(u"Fire")));
    EXPECT_TRUE(t1 == t2);
    t1.set_texts({shared_wstring_t(u""), shared_wstring_t(u"x")});
    t2.set_texts({shared_wstring_t(), shared_wstring_t(u"x")});
    EXPECT_TRUE(t1 == t2);
    // The first lines still match, so the difference is found in the second: 'x' against 'y'.
    t2.set_texts({shared_wstring_t(), shared_wstring_t(u"y")});
    EXPECT_FALSE(t1 == t2);

    // A payload the record does not know is never taken as equal.
    struct unknown_t {
        int v;
        // The payload can compare itself, yet the record does not use this operator, and even a
        // copy of the record is unequal to it.
        bool operator==(const unknown_t&) const = default;
    };
    hot_inf_t u1(HOT_KIND {6});
    u1.fields[hot_skill] = unknown_t {1};
    EXPECT_FALSE(u1 == hot_inf_t(u1));
}

TEST_F(ObservablesTest, EqualValetDeliveredOnceUntilForced) {
    const hot_inf_t valet(valet_key, valet_race);
    observables->publish(valet);
    // A separate object with equal contents: the comparison goes by value, not by address.
    observables->publish(hot_inf_t(valet));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].get_valet(), valet_key);

    observables->force_all();
    observables->publish(valet);
    observables->publish(valet);
    // Forcing lets one equal record through, not both: one delivery from before plus one gives 2.
    EXPECT_EQ(seen.size(), 2u);

    // Forcing marks each kind once: another kind's record is forced still.
    observables->publish(hot_inf_t(gameid::RACE_ID {3}));
    observables->publish(hot_inf_t(gameid::RACE_ID {3}));
    EXPECT_EQ(seen.size(), 3u);
    // The current record itself: nothing.
    observables->publish(observables->current());
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(ObservablesTest, ARecordWithOneMoreFieldIsDelivered) {
    hot_inf_t record(valet_key, valet_race);
    observables->publish(record);
    record.set_item_index(ITEM_INDEX {2});
    observables->publish(record);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].get_item_index(), ITEM_INDEX {2});
    // The caller's record is left as it was.
    EXPECT_EQ(record.get_item_index(), ITEM_INDEX {2});
    // The current record has taken over the added field, so the next comparison starts from the
    // longer record.
    EXPECT_EQ(observables->current(), record);
}

TEST_F(ObservablesTest, ObserversGetTheCurrentRecordAndRecordsPublishedDuringADelivery) {
    observables->publish(hot_inf_t(gameid::RACE_ID {1}));
    std::vector<gameid::RACE_ID> late;
    const token_t t =
        observables->highlighted().subscribe([&](const hot_inf_t& r) { late.push_back(r.get_race()); }, {});
    // A late subscriber is handed race 1 at once, without waiting for the next publish.
    EXPECT_EQ(late, (std::vector<gameid::RACE_ID> {1}));

    // A panel that republishes on seeing race 2: everyone sees 2 before 3.
    const token_t republisher = observables->highlighted().subscribe(
        [&](const hot_inf_t& r) {
            // The condition ends the chain: race 3 arrives here too but publishes nothing more.
            // This nested call runs while race 2 is still being delivered, and must not overtake
            // it.
            if (r.get_race() == 2) observables->publish(hot_inf_t(gameid::RACE_ID {3}));
        },
        {});
    observables->publish(hot_inf_t(gameid::RACE_ID {2}));
    EXPECT_EQ(late, (std::vector<gameid::RACE_ID> {1, 2, 3}));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].get_race(), 2);
    EXPECT_EQ(seen[2].get_race(), 3);
}

TEST_F(ObservablesTest, IntegerEntriesStartFromTheirSources) {
    battle_data_test::record_fixture_t data;
    data.config(R"({"0": {"1": 1000}})");
    orvik::btConfig::table_t config;
    orvik::Data::reset_money_and_difficulty();
    // Money and the script variable are set after the observables were built but before the first
    // value_entry() call, which is what reads them.
    ASSERT_EQ(orvik::Data::set_money(250, config), 250);
    SetScriptVar("Karuma", 12);

    EXPECT_EQ(observables->value_entry(observables_t::key_money).get(), 250);
    EXPECT_EQ(observables->value_entry(observables_t::key_karuma).get(), 12);
    // A key without a source starts at 0.
    EXPECT_EQ(observables->value_entry(7).get(), 0);
    // Each source is read once: later changes reach the entries only
    // through set_value.
    SetScriptVar("Karuma", 99);
    (void)orvik::Data::set_money(300, config);
    EXPECT_EQ(observables->value_entry(observables_t::key_karuma).get(), 12);
    EXPECT_EQ(observables->value_entry(observables_t::key_money).get(), 250);

    EraseScriptVar("Karuma");
    orvik::Data::reset_money_and_difficulty();
}

TEST_F(ObservablesTest, SetValueDeliversOnlyChanges) {
    battle_data_test::record_fixture_t data;
    data.config(R"({"0": {"1": 1000}})");
    orvik::btConfig::table_t config;
    orvik::Data::reset_money_and_difficulty();
    ASSERT_EQ(orvik::Data::set_money(80, config), 80);

    std::vector<std::int32_t> money;
    const token_t t = observables->value_entry(observables_t::key_money)
                          .subscribe([&](const std::int32_t& v) { money.push_back(v); }, {});
    observables->set_value(observables_t::key_money, 80);
    observables->set_value(observables_t::key_money, 95);
    observables->set_value(observables_t::key_money, 95);
    // The 80 comes from subscribing. Setting 80 again adds nothing, the first 95 is delivered and
    // the second is dropped as unchanged.
    EXPECT_EQ(money, (std::vector<std::int32_t> {80, 95}));

    // A held entry stores without delivering.
    observables->value_entry(observables_t::key_money).set_hold(true);
    observables->set_value(observables_t::key_money, 10);
    // Holding silences the observers but not the store: the entry reads 10 while the journal keeps
    // its two values.
    EXPECT_EQ(observables->value_entry(observables_t::key_money).get(), 10);
    EXPECT_EQ(money.size(), 2u);

    orvik::Data::reset_money_and_difficulty();
}

TEST_F(ObservablesTest, AStoppedOrGoneCoreChangesNothing) {
    std::vector<std::int32_t> values;
    const token_t t = observables->value_entry(9).subscribe([&](const std::int32_t& v) { values.push_back(v); }, {});
    observables->publish(hot_inf_t(gameid::RACE_ID {4}));
    EXPECT_TRUE(observables->is_enabled());

    core->clear_flag();
    EXPECT_FALSE(observables->is_enabled());
    observables->force_all();
    // Race 5 differs from the current race 4 and its kind was just forced, so on a running core it
    // would be delivered.
    observables->publish(hot_inf_t(gameid::RACE_ID {5}));
    observables->set_value(9, 6);
    EXPECT_EQ(observables->current().get_race(), 4);
    // Unlike a held entry, the value is not even stored. The single 0 in the journal is the one
    // handed over at subscription.
    EXPECT_EQ(observables->value_entry(9).get(), 0);
    EXPECT_EQ(values, (std::vector<std::int32_t> {0}));
    EXPECT_EQ(seen.size(), 1u);

    // The same once the core is gone.
    core.reset();
    // With the core destroyed, the check answers false, and the calls after it return without a
    // delivery.
    EXPECT_FALSE(observables->is_enabled());
    observables->publish(hot_inf_t(gameid::RACE_ID {5}));
    observables->set_value(9, 6);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(values.size(), 1u);
}
