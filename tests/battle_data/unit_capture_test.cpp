// The unit tree of a save: what a capture writes comes back field for field,
// every missing field takes its default, and a tree that cannot be read
// leaves the units as they were.
#include "data/unit_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle_data/record_fixture.h"
#include "data/money_and_difficulty.h"
#include "data/party.h"
#include "data/stock_items.h"
#include "data/unit.h"
#include "data/unit_levels.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "data/unit_status.h"
#include "files/binvalue_json.h"
#include "files/bt_config.h"
#include "files/log_lines.h"
#include "olib/pre_shared.h"

namespace {

using namespace orvik::Data;
using battle_data_test::record_fixture_t;
using battle_data_test::zero_record;
using nlohmann::json;

constexpr gameid::RACE_ID human_a = 1;
constexpr gameid::RACE_ID human_b = 2;
constexpr gameid::RACE_ID valet_race = 20;
constexpr std::int32_t valet_own_passive = 0x28500001;
constexpr std::uint32_t valet_1 = 0x35000001;
constexpr std::uint32_t valet_2 = 0x35000002;
constexpr std::uint32_t valet_5 = 0x35000005;
constexpr std::uint32_t valet_7 = 0x35000007;
constexpr gameid::ITEM_ID potion = 0x11000001;
constexpr gameid::ITEM_ID charm = 0x12000002;
constexpr gameid::ITEM_ID ring = 0x13000003;
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t money_cap_value = 100;

constexpr auto race = battle_data_test::race_record;

// A tree in the tagged value format, written by the project's writer from
// its JSON form.
std::vector<std::uint8_t> tree(const json& root) { return orvik::binvalue::json_to_document(root); }

std::vector<std::uint8_t> capture() {
    std::vector<std::uint8_t> out;
    write_unit_tree(out);
    return out;
}

bool restore(const std::vector<std::uint8_t>& bytes) { return read_unit_tree(bytes.data(), bytes.data() + bytes.size()); }

// Everything the tree holds of one unit, comparable.
struct unit_view_t {
    std::int32_t id = 0;
    gameid::RACE_ID race = 0;
    std::int32_t kind = 0;
    bool named = false;
    std::u16string name;
    std::uint64_t serial = 0;
    std::array<std::int32_t, 4> individual {}, heredity {};
    std::tuple<std::int32_t, std::int16_t, std::int16_t, double, std::int32_t> extra;
    std::int32_t own_passive = 0;
    std::uint32_t random_word = 0;
    std::array<std::int32_t, 5> levels {};  // raw, skill, cap, level, experience
    std::vector<std::pair<gameid::ITEM_ID, bool>> carried;  // item, consumed

    friend bool operator==(const unit_view_t&, const unit_view_t&) = default;
};

struct model_view_t {
    std::int32_t money = 0, difficulty = 0;
    std::uint32_t last_valet_id = 0;
    std::uint64_t serial_counter = 0;
    std::vector<std::tuple<gameid::ITEM_ID, std::int32_t, std::int32_t>> stock;  // item, total, lent
    party_t party;
    std::vector<std::int32_t> order;
    std::vector<unit_view_t> humans, valets;

    friend bool operator==(const model_view_t&, const model_view_t&) = default;
};

unit_view_t view_of(const unit_t& unit) {
    unit_view_t v;
    v.id = unit.id();
    v.race = unit.race;
    v.kind = unit.kind;
    const level_state_t& l = unit.level_state;
    v.levels = {l.raw_level.value, l.skill_level.value, l.level_cap, l.level.value, l.experience};
    for (const auto& item : unit.carried().items()) v.carried.emplace_back(item->item(), item->consumed());
    if (const auto* valet = dynamic_cast<const valet_t*>(&unit)) {
        v.named = !valet->custom_name.is_null();
        v.name = std::u16string(valet->custom_name.view());
        v.serial = valet->serial;
        v.individual = valet->individual_params;
        v.heredity = valet->heredity_params;
        const skill_entry_t& e = valet->extra_skill;
        v.extra = {e.skill, e.min_level, e.level_limit, e.rate, e.source};
        v.own_passive = valet->own_passive_key;
        v.random_word = valet->random_word;
    }
    return v;
}

// The whole model, units in id order; the humans as a look-up sees them.
model_view_t view() {
    if (humans_dirty()) refresh_humans();
    model_view_t m;
    m.money = money();
    m.difficulty = difficulty();
    m.last_valet_id = static_cast<std::uint32_t>(last_valet_id());
    m.serial_counter = serial_counter();
    for (const auto& [item, entry] : stock().entries()) m.stock.emplace_back(item, entry->total, entry->lent);
    m.party = party();
    m.order = order_keys();
    for (const auto& [id, human] : human_table()) m.humans.push_back(view_of(*human));
    for (const auto& [id, valet] : valet_table()) m.valets.push_back(view_of(*valet));
    const auto by_id = [](const unit_view_t& a, const unit_view_t& b) { return a.id < b.id; };
    std::sort(m.humans.begin(), m.humans.end(), by_id);
    std::sort(m.valets.begin(), m.valets.end(), by_id);
    return m;
}

const unit_view_t* find_view(const std::vector<unit_view_t>& units, std::int32_t id) {
    const auto at = std::find_if(units.begin(), units.end(), [id](const unit_view_t& u) { return u.id == id; });
    return at == units.end() ? nullptr : &*at;
}

// Races (two playable, one valet race with a mastery record), five levels,
// three items carried at most, a money cap of 100 and the default party
// limit of 1.
class UnitCaptureTest : public ::testing::Test {
protected:
    UnitCaptureTest() {
        f.put("btRace", std::vector {race(human_a, 0x01), race(human_b, 0x02), race(valet_race, 0x04)});
        f.reload(orvik::Info::race_table());
        auto mastery = zero_record<orvik::Info::Master::masterinf_t>();
        mastery.id = valet_race;
        mastery.own_passive = valet_own_passive;
        f.put("btMaster", std::vector {mastery});
        f.reload(orvik::Info::master_table());
        f.put_levels({0, 0, 10, 30, 60, 100});
        f.config(R"({"0": {"1": 100, "7": 3, "8": 3}})");
        f.reload(orvik::btConfig::table());
        reset_units();
    }
    ~UnitCaptureTest() override { reset_units(); }

    record_fixture_t f;
};

// Every field the tree has a place for, each unlike its default: lent and
// used-up items of humans and valets, a party longer than the limit, money
// above the cap.
json rich_tree() {
    return json::object({
        {"g", json::array({250, valet_7, 16777300, json::array({potion, charm, ring}), json::array({3, 2, 1}), -1})},
        {"v", json::array({valet_2, valet_race,
                           json::array({"Pip", 16777250, json::array({potion, -charm}), json::array({4, 6, 9, 75}),
                                 json::array({1, 2, 3, 4}), json::array({0, 1, 0, 0}),
                                 json::array({0x20000009, 2, 30, 0.5}), 0x28400002, 123456789}),
                           valet_5, valet_race,
                           json::array({"", 16777260, json::array(), json::array({2, 2, 5, 12}), json::array({5, 6, 7, 8}),
                                 json::array({1, 0, 0, 0}), json::array({0, -32768, 32767, 1.0}), 0x28400003,
                                 4000000000u})})},
        {"p", json::array({valet_5, valet_2})},
        {"o", json::array({3, -1})},
        {"h", json::array({human_a, json::array({json::array({potion, -ring}), json::array({3, 5, 2, 35})}), human_b,
                           json::array({json::array(), json::array({1, 1, 2147483647, 0})})})},
    });
}

// Trees restored, captured and restored again: the second restore gives
// back every field of the first.
TEST_F(UnitCaptureTest, CaptureThenRestoreGivesBackEveryField) {
    const json trees[] = {
        rich_tree(),
        json::object(),  // nothing: every default, humans made fresh
        // Valets that take the drawn defaults: these must be written too.
        json::object({{"v", json::array({valet_1, valet_race, json::array({"Ada"}), 7, valet_race, json::array({"Bo"})})}}),
    };
    for (const json& t : trees) {
        SCOPED_TRACE(t.dump());
        ASSERT_TRUE(restore(tree(t)));
        const model_view_t first = view();
        ASSERT_TRUE(restore(capture()));
        EXPECT_TRUE(view() == first);
    }
}

TEST_F(UnitCaptureTest, TheRichTreeIsRestoredAsWritten) {
    ASSERT_TRUE(restore(tree(rich_tree())));
    const model_view_t m = view();
    EXPECT_EQ(m.money, 250) << "the cap is not applied to a restored purse";
    EXPECT_EQ(m.difficulty, -1);
    EXPECT_EQ(m.last_valet_id, valet_7);
    EXPECT_EQ(m.serial_counter, 16777300u);
    EXPECT_EQ(m.party, (party_t {valet_5, valet_2})) << "longer than the limit of 1, and kept";
    EXPECT_EQ(m.order, (std::vector<std::int32_t> {3, -1}));
    // One potion lent to the human and one to the valet; the used-up charm
    // and ring hold no copy.
    EXPECT_EQ(m.stock, (std::vector<std::tuple<gameid::ITEM_ID, std::int32_t, std::int32_t>> {
                           {potion, 3, 2}, {charm, 2, 0}, {ring, 1, 0}}));

    const unit_view_t* pip = find_view(m.valets, static_cast<std::int32_t>(valet_2));
    ASSERT_NE(pip, nullptr);
    EXPECT_EQ(pip->name, u"Pip");
    EXPECT_EQ(pip->serial, 16777250u);
    EXPECT_EQ(pip->carried, (std::vector<std::pair<gameid::ITEM_ID, bool>> {{potion, false}, {charm, true}}));
    EXPECT_EQ(pip->levels, (std::array<std::int32_t, 5> {4, 6, 9, 4, 75}));
    EXPECT_EQ(pip->individual, (std::array<std::int32_t, 4> {1, 2, 3, 4}));
    EXPECT_EQ(pip->heredity, (std::array<std::int32_t, 4> {0, 1, 0, 0}));
    EXPECT_EQ(pip->extra, std::make_tuple(0x20000009, std::int16_t {2}, std::int16_t {30}, 0.5, 2));
    EXPECT_EQ(pip->own_passive, 0x28400002);
    EXPECT_EQ(pip->random_word, 123456789u);

    const unit_view_t* unnamed = find_view(m.valets, static_cast<std::int32_t>(valet_5));
    ASSERT_NE(unnamed, nullptr);
    EXPECT_FALSE(unnamed->named) << "an empty text is no custom name";
    EXPECT_EQ(unnamed->random_word, 4000000000u);
    EXPECT_EQ(std::get<0>(unnamed->extra), 0) << "skill 0 is no extra skill";

    const unit_view_t* tilo = find_view(m.humans, human_a);
    ASSERT_NE(tilo, nullptr);
    EXPECT_EQ(tilo->levels, (std::array<std::int32_t, 5> {3, 5, 2, 2, 35}));
    EXPECT_EQ(tilo->carried, (std::vector<std::pair<gameid::ITEM_ID, bool>> {{potion, false}, {ring, true}}));
}

TEST_F(UnitCaptureTest, MissingFieldsTakeTheirDefaults) {
    // Humans and the last valet id as they were before the reset must not
    // leak through.
    set_last_valet_id(valet_7);
    restore_money(40);
    const json t = json::object({
        {"g", json::array({-30, json::array(), json::array(), json::array({potion, charm}), json::array({2}), 5})},
        {"v", json::array({valet_1, valet_race, json::array({"Ada"}), valet_2, valet_race,
                           json::array({"Bo", nullptr, nullptr, json::array({3}), json::array({9}), json::array({0, 0, 7}),
                                 json::array({0x20000009})})})},
    });
    ASSERT_TRUE(restore(tree(t)));
    EXPECT_EQ(money(), 0) << "below 0 stops at 0";
    EXPECT_EQ(difficulty(), 1) << "5 is kept as the highest setting";
    EXPECT_EQ(last_valet_id(), VALET_ID {0}) << "an array is not a number";
    EXPECT_EQ(stock().count(potion), 2);
    EXPECT_NE(stock().find(charm), nullptr) << "a missing count counts as 0, the entry is made";
    EXPECT_EQ(stock().count(charm), 0);

    const auto ada = find_valet(static_cast<gameid::UNIT_ID>(valet_1));
    ASSERT_NE(ada, nullptr);
    EXPECT_EQ(ada->serial, serial_counter_start + 1) << "the next serial of the counter's default";
    EXPECT_EQ(ada->individual_params, (std::array<std::int32_t, 4> {})) << "no script: four zeros";
    EXPECT_EQ(std::count(ada->heredity_params.begin(), ada->heredity_params.end(), 1), 1) << "a one-hot draw";
    EXPECT_EQ(std::count(ada->heredity_params.begin(), ada->heredity_params.end(), 0), 3);
    EXPECT_EQ(ada->extra_skill.skill, 0);
    EXPECT_EQ(ada->extra_skill.source, 2);
    EXPECT_EQ(ada->own_passive_key, valet_own_passive) << "picked from the race's mastery record";
    EXPECT_EQ(ada->level_state.raw_level.value, 1);
    EXPECT_EQ(ada->level_state.level_cap, no_level_cap);
    EXPECT_TRUE(ada->carried().empty());

    const auto bo = find_valet(static_cast<gameid::UNIT_ID>(valet_2));
    ASSERT_NE(bo, nullptr);
    EXPECT_EQ(bo->serial, serial_counter_start + 2) << "null is not a number";
    EXPECT_EQ(bo->level_state.raw_level.value, 3);
    EXPECT_EQ(bo->level_state.skill_level.value, 1) << "a short level list leaves the rest";
    EXPECT_EQ(bo->individual_params, (std::array<std::int32_t, 4> {9, 0, 0, 0})) << "missing elements are 0";
    EXPECT_EQ(bo->heredity_params, (std::array<std::int32_t, 4> {0, 0, 7, 0}));
    EXPECT_EQ(bo->extra_skill.skill, 0x20000009);
    EXPECT_EQ(bo->extra_skill.min_level, -32768);
    EXPECT_EQ(bo->extra_skill.level_limit, 32767);
    EXPECT_EQ(bo->extra_skill.rate, 1.0);
    EXPECT_EQ(bo->extra_skill.source, 2);
    EXPECT_EQ(serial_counter(), serial_counter_start + 2);
}

TEST_F(UnitCaptureTest, TakenOrWrongIdsGetFreshOnesAndThePartyKeepsOnlyValets) {
    const json t = json::object({
        {"g", json::array({0, valet_1})},
        {"v", json::array({valet_1, valet_race, json::array({"first"}), valet_1, valet_race, json::array({"second"}), 0x12345678,
                           valet_race, json::array({"stranger"}), valet_5, 0, json::array({"no race"}), valet_7, valet_race,
                           json::array({"cut"})})},
        // Repeated entries, a human, 0, a valet that is not there: only the
        // first of each valet stays, past the party limit of 1.
        {"p", json::array({valet_1, valet_1, valet_7, human_a, 0, valet_5, valet_7})},
    });
    ASSERT_TRUE(restore(tree(t)));
    const auto name_of = [](std::uint32_t id) {
        const auto v = find_valet(static_cast<gameid::UNIT_ID>(id));
        return v ? std::u16string(v->custom_name.view()) : u"(none)";
    };
    EXPECT_EQ(name_of(valet_1), u"first");
    EXPECT_EQ(name_of(valet_7), u"cut");
    // Set aside in order, numbered after the last id of the tree.
    EXPECT_EQ(name_of(valet_2), u"second");
    EXPECT_EQ(name_of(0x35000003), u"stranger");
    EXPECT_EQ(name_of(valet_5), u"(none)") << "a race of 0 makes no valet";
    EXPECT_EQ(valet_table().size(), 4u);
    EXPECT_EQ(party(), (party_t {valet_1, valet_7}));
}

// A save that cannot be read changes nothing: neither a root that is no
// object nor a valet without a name.
TEST_F(UnitCaptureTest, AnUnreadableTreeLeavesTheUnitsAsTheyWere) {
    ASSERT_TRUE(restore(tree(rich_tree())));
    const model_view_t before = view();

    const std::vector<std::uint8_t> not_objects[] = {
        {},
        tree(json::array({json::object({{"g", json::array({1})}})})),
        {0x04},  // a lone integer
    };
    for (const auto& bytes : not_objects) {
        EXPECT_FALSE(restore(bytes));
        EXPECT_TRUE(view() == before);
    }

    const json nameless[] = {
        json::array(),                          // no name at all
        json::array({json::array({"Pip"})}),    // an array in its place
        json::array({json::object({{"a", 1}})}),  // an object in its place
    };
    for (const json& b : nameless) {
        SCOPED_TRACE(b.dump());
        // A good valet first: it must not be made either.
        const json t = json::object({
            {"g", json::array({5})},
            {"v", json::array({valet_1, valet_race, json::array({"fine"}), valet_2, valet_race, b})},
        });
        try {
            (void)restore(tree(t));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "no value");
        }
        EXPECT_TRUE(view() == before);
    }
}

// A slot's load first asks whether its tree is whole as a capture writes
// it; a tree that would come back with defaults in place of units, party or
// money is not.
TEST_F(UnitCaptureTest, OnlyATreeWholeAsWrittenChecks) {
    const auto checks = [](const std::vector<std::uint8_t>& b) { return check_unit_tree(b.data(), b.data() + b.size()); };
    EXPECT_TRUE(checks(tree(rich_tree())));
    EXPECT_TRUE(checks(capture())) << "no units at all";
    ASSERT_TRUE(restore(tree(rich_tree())));
    const model_view_t before = view();
    EXPECT_TRUE(checks(capture()));
    EXPECT_FALSE(checks({}));
    EXPECT_FALSE(checks(tree(json::array())));

    const struct case_t {
        const char* what;
        std::function<void(json&)> damage;
    } cases[] = {
        {"no globals", [](json& t) { t.erase("g"); }},
        {"five globals", [](json& t) { t["g"].erase(5); }},
        {"stock counts short of the ids", [](json& t) { t["g"][4].erase(0); }},
        {"money that is no number", [](json& t) { t["g"][0] = "250"; }},
        {"money below 0", [](json& t) { t["g"][0] = -1; }},
        {"no party", [](json& t) { t.erase("p"); }},
        {"a party key naming no valet", [](json& t) { t["p"][0] = valet_7; }},
        {"a party key twice", [](json& t) { t["p"][1] = valet_5; }},
        {"no valets", [](json& t) { t.erase("v"); }},
        {"valets not in threes", [](json& t) { t["v"].erase(5); }},
        {"a valet id that is no valet id", [](json& t) { t["v"][3] = 7; }},
        {"two valets of one id", [](json& t) { t["v"][3] = valet_2; }},
        {"a valet of race 0", [](json& t) { t["v"][1] = 0; }},
        {"a valet body short of a part", [](json& t) { t["v"][2].erase(8); }},
        {"a valet without its name", [](json& t) { t["v"][2][0] = 5; }},
        {"levels short of one", [](json& t) { t["v"][2][3].erase(0); }},
        {"no order keys", [](json& t) { t.erase("o"); }},
        {"an order key that is no number", [](json& t) { t["o"][0] = "x"; }},
        {"no humans", [](json& t) { t.erase("h"); }},
        {"humans not in twos", [](json& t) { t["h"].erase(3); }},
        {"a human of id 0", [](json& t) { t["h"][0] = 0; }},
    };
    for (const case_t& c : cases) {
        json t = rich_tree();
        c.damage(t);
        EXPECT_FALSE(checks(tree(t))) << c.what;
    }
    EXPECT_TRUE(view() == before) << "checking changes nothing";
}

TEST_F(UnitCaptureTest, WithoutHumansThePlayableOnesAreMadeFreshAtTheFirstLookUp) {
    ASSERT_TRUE(restore(tree(rich_tree())));
    ASSERT_TRUE(restore(tree(json::object({{"g", json::array({7})}}))));
    EXPECT_TRUE(human_table().empty());
    EXPECT_TRUE(humans_dirty());
    const auto tilo = find_human(human_a);
    ASSERT_NE(tilo, nullptr);
    EXPECT_EQ(tilo->level_state.raw_level.value, 1);
    EXPECT_EQ(tilo->level_state.experience, 0);
    EXPECT_TRUE(tilo->carried().empty());
    EXPECT_NE(find_human(human_b), nullptr);
    EXPECT_EQ(money(), 7);
}

// The sign of a carried item says whether it holds a copy; the smallest
// 32-bit value, which has no negation, names its item and stays used up
// through any number of captures.
TEST_F(UnitCaptureTest, TheSmallestItemIdIsReadWithoutOverflow) {
    const json t = json::object({
        {"g", json::array({0, 0, nullptr, json::array({int_min}), json::array({3})})},
        {"h", json::array({human_a, json::array({json::array({int_min, std::int64_t {2147483648}}), json::array()})})},
    });
    ASSERT_TRUE(restore(tree(t)));
    const auto carried_of = [] {
        std::vector<std::pair<gameid::ITEM_ID, bool>> out;
        for (const auto& item : find_human(human_a)->carried().items()) out.emplace_back(item->item(), item->consumed());
        return out;
    };
    // -2^31 is used up; +2^31 (its 64-bit negation) names the same item, lent.
    EXPECT_EQ(carried_of(), (std::vector<std::pair<gameid::ITEM_ID, bool>> {{int_min, true}, {int_min, false}}));
    EXPECT_EQ(stock().find(int_min)->lent, 1);
    ASSERT_TRUE(restore(capture()));
    ASSERT_TRUE(restore(capture()));
    EXPECT_EQ(carried_of().front(), std::make_pair(int_min, true));
    EXPECT_EQ(stock().find(int_min)->total, 3);
}

// Levels are restored as saved, also outside the level table: the table
// answers every level, so the unit's level computations go on from there.
TEST_F(UnitCaptureTest, LevelsOutsideTheTableAreKeptAndStillWork) {
    struct case_t {
        std::array<std::int64_t, 4> saved;  // raw, skill, cap, experience
        std::array<std::int32_t, 5> expected;
    } cases[] = {
        {{100000, -5, 0, 2147483647}, {100000, -5, 1, 1, 2147483647}},
        {{int_min, int_min, int_min, int_min}, {int_min, int_min, 1, int_min, int_min}},
        {{2147483647, 2147483647, 2147483647, -1}, {2147483647, 2147483647, 2147483647, 2147483647, -1}},
        {{2147483647, 0, int_min, 0}, {2147483647, 0, 1, 1, 0}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.saved[0]);
        const json t = json::object({{"h", json::array({human_a, json::array({json::array(), c.saved})})}});
        ASSERT_TRUE(restore(tree(t)));
        const auto tilo = find_human(human_a);
        const level_state_t& l = tilo->level_state;
        EXPECT_EQ((std::array<std::int32_t, 5> {l.raw_level.value, l.skill_level.value, l.level_cap, l.level.value,
                                                l.experience}),
                  c.expected);
        // A cap stored below the level range is held at 1, so lifting it
        // again changes the level by a difference that fits.
        const std::int64_t lifted = std::int64_t{l.raw_level.value} - l.level.value;
        EXPECT_EQ(set_level_cap(*tilo, 2147483647).level, lifted);
        (void)tilo->remain_exp();
        (void)tilo->compute_parameters();
        (void)tilo->get_skills();
        (void)add_experience(*tilo, 1);
        (void)set_level(*tilo, 2);
        EXPECT_EQ(tilo->level_state.raw_level.value, 2) << "a level set afterwards is back in the table";
    }
}

// A tree cut short at any byte restores nothing and leaves the units as
// they were: the parse would keep what it could and lose the rest.
TEST_F(UnitCaptureTest, ATreeCutShortRestoresNothing) {
    ASSERT_TRUE(restore(tree(rich_tree())));
    const std::vector<std::uint8_t> whole = capture();
    const model_view_t before = view();
    files_test::log_lines_t log;
    std::size_t restored = 0, checked = 0;
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        const std::uint8_t* end = whole.data() + cut;
        if (read_unit_tree(whole.data(), end)) ++restored;
        if (check_unit_tree(whole.data(), end)) ++checked;
    }
    EXPECT_EQ(restored, 0u);
    EXPECT_EQ(checked, 0u);
    EXPECT_TRUE(view() == before);
    EXPECT_EQ(log.count("read_unit_tree: The unit tree does not fill its block."), whole.size());
    // Nor does a tree with bytes after its end.
    std::vector<std::uint8_t> longer = whole;
    longer.push_back(0);
    EXPECT_FALSE(restore(longer));
    EXPECT_TRUE(restore(whole));
    EXPECT_TRUE(view() == before);
}

// A tree loaded and saved again is the same bytes, however the tables
// were filled.
TEST_F(UnitCaptureTest, ALoadedTreeIsSavedAsTheSameBytes) {
    ASSERT_TRUE(restore(tree(rich_tree())));
    const std::vector<std::uint8_t> first = capture();
    ASSERT_TRUE(restore(first));
    EXPECT_EQ(capture(), first);
    ASSERT_TRUE(restore(capture()));
    EXPECT_EQ(capture(), first);
}

// Items past a list's maximum (3 here) are not made and lend nothing.
TEST_F(UnitCaptureTest, ARestoredListKeepsToItsMaximum) {
    const json many = json::array({potion, potion, potion, potion, potion, -charm});
    const json t = json::object({
        {"g", json::array({0, 0, nullptr, json::array({potion, charm}), json::array({100, 1})})},
        {"v", json::array({valet_1, valet_race, json::array({"Ada", 16777250, many})})},
        {"h", json::array({human_a, json::array({many, json::array()})})},
    });
    ASSERT_TRUE(restore(tree(t)));
    EXPECT_EQ(find_valet(static_cast<gameid::UNIT_ID>(valet_1))->carried().items().size(), 3u);
    EXPECT_EQ(find_human(human_a)->carried().items().size(), 3u);
    EXPECT_EQ(stock().find(potion)->lent, 6);
}

}  // namespace
