// The scripts' battle queries, called from real Lua over the unit
// registry, the stock and record tables of the test's own.
#include "battle/system/query_functions.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <numbers>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/system/system.h"
#include "battle_data/record_fixture.h"
#include "data/battle_texts.h"
#include "data/party.h"
#include "data/stock_items.h"
#include "data/unit.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "files/binvalue_json.h"
#include "files/bt_config.h"
#include "olib/pre_shared.h"
#include "script/script_fixture.h"

namespace {

namespace Data = orvik::Data;
namespace Info = orvik::Info;
namespace Battle = orvik::Battle;
using battle_data_test::zero_record;
using script_test::expression_text;
using script_test::run_chunk;

constexpr gameid::RACE_ID first_human = 1;
constexpr gameid::RACE_ID counted_human = 10;  // the human BTL_CountCarryOnItem counts
constexpr gameid::RACE_ID valet_race = 0x20;
constexpr gameid::RACE_ID boss_race = 0x30;
// The top byte sorts the keys: 0x35 leads to the valet table, while small numbers such as 1 or 10
// are human races. 0x35000099 in the tests has a valet's top byte but no entry.
constexpr std::int32_t valet_key = 0x35000001;
constexpr std::int32_t named_valet_key = 0x35000002;
constexpr gameid::ITEM_ID potion = 0x11000001;  // category 17: stock limit 5 below
constexpr gameid::ITEM_ID herb = 0x11000002;
constexpr gameid::ITEM_ID stone = 0x11000003;

// reload() takes an object with set_needs_load(), but the battle texts offer that as a free
// function; this wrapper lets them be reloaded like the record tables.
struct bt_text_table_t {
    void set_needs_load() { Info::set_bt_text_needs_load(); }
};

// Base 10 and factor 1 for all four parameters make the expected level 1 value a plain 10, and
// zero_record leaves the other fields at zero.
Info::raceinf_t race(gameid::RACE_ID id, std::uint8_t flags, std::int32_t element = 0) {
    auto r = zero_record<Info::raceinf_t>();
    r.id = id;
    r.flags = flags;
    r.element = element;
    for (int i = 0; i < 4; ++i) {
        r.param_base[i] = 10.0f;
        r.param_mul[i] = 1.0f;
    }
    return r;
}

Info::actorinf_t actor(std::int32_t id, const char* sprite, float size, float scale) {
    auto r = zero_record<Info::actorinf_t>();
    r.id = id;
    std::snprintf(r.sprite, sizeof r.sprite, "%s", sprite);
    r.size = size;
    r.scale = scale;
    return r;
}

// Each test gets race, level, actor and text data of its own, fresh units and a new Lua state with
// the battle functions bound. Units and configuration are shared by the whole process, so SetUp
// puts the tables in place before it resets the units, and TearDown resets the units again and
// marks the configuration for loading, so later tests do not start from this one's units or
// settings.
class QueryFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        f.put("btRace", std::vector {race(first_human, Info::race_human, 2), race(counted_human, Info::race_human),
                                     race(valet_race, 0x04, 4), race(boss_race, Info::race_boss, 5)});
        f.reload(Info::race_table());
        f.put_levels({0, 0, 10, 30});
        f.put("btMaster", std::vector<Info::Master::masterinf_t> {});
        f.reload(Info::master_table());
        f.put("btActor", std::vector {actor(boss_race, "unit\\boss", 2.0f, 1.5f)});
        f.reload(Info::actor_table());
        f.put_bytes("btText", orvik::binvalue::json_to_document(nlohmann::json::parse(
                                  R"({"2": {"1": ["Rin", "Rin the Bold"], "10": "Tobi", "32": "Wisp", "48": "Ogre"}})")));
        f.reload(texts);
        f.config(R"({"0": {"3": 5, "62": 3}})");
        // The new configuration text counts only once the table is told to load again; otherwise a
        // limit read by an earlier test would stay.
        orvik::btConfig::table().set_needs_load();
        Data::reset_units();

        valet = add_valet(valet_key);
        // The numbers let the value kinds be told apart: 144 is the sum 1 + 2 + 3 + 4 = 10, and
        // 145 to 148 are the single parameters.
        valet->individual_params = {1, 2, 3, 4};
        // With just the second entry set, kind 160 gives the total 1 and kind 162 that entry.
        valet->heredity_params = {0, 1, 0, 0};
        valet->own_passive_key = 777;
        valet->random_word = 4242;
        add_valet(named_valet_key)->custom_name = orvik::shared_wstring_t(u"Nimbus");

        L = luaL_newstate();
        luaL_openlibs(L);
        Battle::bind_battle_lua_functions(L);
    }
    void TearDown() override {
        lua_close(L);
        Data::reset_units();
        orvik::btConfig::table().set_needs_load();
    }

    std::shared_ptr<Data::valet_t> add_valet(std::int32_t key) {
        auto made = orvik::pre_shared::make_shared<Data::valet_t>(valet_race);
        made->valet_id = static_cast<Data::VALET_ID>(key);
        Data::valet_table()[static_cast<Data::VALET_ID>(key)] = made;
        return made;
    }
    // A carried item of the id, holding a copy unless consumed.
    static void carry(Data::unit_t& unit, gameid::ITEM_ID item, bool consumed) {
        // push adds a copy to the stock, so that take() has one to lend. Two potions in stock and
        // two carried ones thus make a total of 4, 2 of them lent.
        Data::stock().push(item);
        auto made = unit.carried().make_item(item);
        // A failed ASSERT leaves only this helper; the test that called it runs on.
        ASSERT_NE(made, nullptr);
        if (!consumed) {
            ASSERT_TRUE(made->take());
        }
        unit.carried().append(std::move(made));
    }
    // No result reads as nil.
    std::string value(const std::string& expression) { return expression_text(L, "(" + expression + ")"); }

    battle_data_test::record_fixture_t f;
    bt_text_table_t texts;
    std::shared_ptr<Data::valet_t> valet;
    lua_State* L = nullptr;
};

TEST_F(QueryFunctionsTest, ValueKindsByUnit) {
    struct row_t {
        const char* call;
        const char* expected;
    };
    // value() puts the call in parentheses, which in Lua cuts it to exactly one result. A call
    // that returns nothing and one that returns nil look alike then, so the rows with select('#')
    // count the results to tell them apart.
    const row_t rows[] = {
        {"BTL_GetValue(65, 0x01000000)", "nil"},  // top byte 1: no unit
        {"BTL_GetValue(65, 2)", "nil"},           // no human of race 2
        {"BTL_GetValue(65, 0x35000099)", "nil"},
        {"BTL_GetValue(65, 1) >= 1", "true"},
        {"BTL_GetValue(113, 1)", "10"},           // base 10 at level 1, factor 1
        {"BTL_GetValue(144, 1)", "nil"},          // a valet kind asked of a human
        {"BTL_GetValue(144, 0x35000001)", "10"},  // 1 + 2 + 3 + 4
        {"BTL_GetValue(145, 0x35000001) + BTL_GetValue(146, 0x35000001) + BTL_GetValue(147, 0x35000001) + "
         "BTL_GetValue(148, 0x35000001)",
         "10"},
        {"BTL_GetValue(160, 0x35000001)", "1"},
        {"BTL_GetValue(162, 0x35000001)", "1"},
        {"BTL_GetValue(128, 0x35000001)", "777"},
        {"BTL_GetValue(176, 0x35000001)", "4242"},
        {"BTL_GetValue(128, 1)", "0"},  // no mastery record
        {"BTL_GetValue(69, 0x35000001)", "nil"},
        {"BTL_GetValue(200, 1)", "nil"},
        {"BTL_GetValue(65)", "nil"},  // unit 0: no human
        // The id is cut to 32 bits: 2^32 + 1 is human 1.
        {"BTL_GetValue(113, 4294967297)", "10"},
        {"select('#', BTL_GetValue(65, 0x01000000))", "0"},
        {"select('#', BTL_GetSkills(0x12000000))", "0"},
        {"select('#', BTL_GetCarryOnItems(0x35000099))", "0"},
        {"#BTL_GetCarryOnItems(1)", "0"},
        {"select('#', BTL_GetEnhancements(1, 2))", "0"},
    };
    for (const row_t& row : rows) EXPECT_EQ(value(row.call), row.expected) << row.call;
    // The optional reader rejects a unit that is there but no number.
    EXPECT_NE(run_chunk(L, "BTL_GetValue(65, {})"), "");
}

TEST_F(QueryFunctionsTest, UnitListsKeepTheirOrders) {
    EXPECT_EQ(run_chunk(L, "h = BTL_GetHumans() v = BTL_GetValets() p = BTL_GetParty()"), "");
    EXPECT_EQ(value("#h .. ' ' .. h[1] .. ' ' .. h[2]"), "2 1 10") << "by the races' order";
    EXPECT_EQ(value("#v"), "2");
    EXPECT_EQ(value("#p"), "0");
    ASSERT_TRUE(Data::add_party(static_cast<gameid::UNIT_ID>(named_valet_key)));
    EXPECT_EQ(value("BTL_GetParty()[1] == 0x35000002"), "true");
}

// Human 10 ends up with two potions, one of them consumed, and a herb; the valet has one consumed
// herb. The counts below follow from that: 3 in all, 2 potions when the flag is ignored, and 1
// potion for either value of the flag when it counts.
TEST_F(QueryFunctionsTest, CarriedItemsFollowTheArgumentCount) {
    Data::unit_t& human = *Data::find_human(counted_human);
    carry(human, potion, false);
    carry(human, potion, true);
    carry(human, herb, false);
    carry(*valet, herb, true);

    struct row_t {
        const char* call;
        const char* expected;
    };
    // The argument count picks the rule: one or two ask for anything carried, three for the named
    // item whether consumed or not, and four also compare the flag. The valet's consumed herb
    // therefore answers false to false and true to true.
    const row_t rows[] = {
        {"BTL_IsCarriedOnItem()", "false"},
        {"BTL_IsCarriedOnItem(1)", "false"},         // human 1 carries nothing
        {"BTL_IsCarriedOnItem(10)", "true"},
        {"BTL_IsCarriedOnItem(10, 0x11000003)", "true"},  // two arguments: anything at all
        {"BTL_IsCarriedOnItem(10, 0x11000003, false)", "false"},
        {"BTL_IsCarriedOnItem(10, 0x11000002, false)", "true"},  // three: consumed or not
        {"BTL_IsCarriedOnItem(0x35000001, 0x11000002, false, 0)", "false"},
        {"BTL_IsCarriedOnItem(0x35000001, 0x11000002, true, 0)", "true"},
        {"BTL_IsCarriedOnItem(0x12000001)", "false"},
        // Always human 10's items, whatever unit is named; a first argument
        // of 10 or more is a unit, the item comes second and the consumed
        // flag counts only with a fourth argument.
        {"BTL_CountCarryOnItem()", "3"},
        {"BTL_CountCarryOnItem(0x35000001)", "3"},
        {"BTL_CountCarryOnItem(0x35000001, 0x11000001)", "3"},
        {"BTL_CountCarryOnItem(0x35000001, 0x11000001, true)", "2"},
        {"BTL_CountCarryOnItem(0x35000001, 0x11000001, true, 0)", "1"},
        {"BTL_CountCarryOnItem(0x35000001, 0x11000001, false, 0)", "1"},
        // Below 10 the first argument is the item itself.
        {"BTL_CountCarryOnItem(3)", "3"},
        {"BTL_CountCarryOnItem(3, 0)", "0"},
        {"table.concat(BTL_GetCarryOnItems(10), ' ')", "285212673 285212673 285212674"},
    };
    for (const row_t& row : rows) EXPECT_EQ(value(row.call), row.expected) << row.call;
}

TEST_F(QueryFunctionsTest, CountWithoutHumanTenIsZero) {
    Data::refresh_humans();  // not dirty afterwards: a removed human stays away
    Data::human_table().erase(counted_human);
    EXPECT_EQ(value("BTL_CountCarryOnItem()"), "0");
    // 12 is not below 10 and so names a unit, but the count still goes to human 10, who is gone.
    EXPECT_EQ(value("BTL_CountCarryOnItem(12, 0x11000001)"), "0");
}

TEST_F(QueryFunctionsTest, StockListAndAcceptedTotals) {
    Data::stock().assign(potion, 2);
    Data::stock().assign(herb, 0);
    Data::stock().assign(stone, 1);
    EXPECT_EQ(run_chunk(L, "s = BTL_GetStockItems()"), "");
    EXPECT_EQ(value("#s .. ' ' .. s[1] .. ' ' .. s[2]"), "2 285212673 285212675") << "the empty entry left out";

    // Limit 5 for category 17; two potions lent.
    carry(*valet, potion, false);
    carry(*valet, potion, false);
    struct row_t {
        const char* call;
        const char* expected;
    };
    // The stock now holds 4 potions, 2 of them lent, so a total can lie between 2 and 5. A wanted
    // 9 is cut to 5, a wanted 1 is raised to 2, and 3 fits; the first result tells whether the
    // wanted total was kept.
    const row_t rows[] = {
        {"BTL_CanSetStockTotalCount(0x11000001, 9)", "false 5"},
        {"BTL_CanSetStockTotalCount(0x11000001, 1)", "false 2"},
        {"BTL_CanSetStockTotalCount(0x11000001, 3)", "true 3"},
        {"BTL_CanSetStockTotalCount(0x11000009, 3)", "true 3"},  // no entry: nothing lent
    };
    for (const row_t& row : rows) {
        EXPECT_EQ(run_chunk(L, std::string("a, b = ") + row.call), "");
        EXPECT_EQ(value("tostring(a) .. ' ' .. b"), row.expected) << row.call;
    }
    EXPECT_EQ(Data::stock().count(potion), 4) << "nothing changed";

    // More copies lent than the limit allows (the limit was lowered): the
    // answer is the total that setting it would really give, the lent count,
    // not a wanted total above the limit.
    for (int i = 0; i < 4; ++i) carry(*valet, potion, false);
    // Six copies are lent now. The limit has to be applied first and the lent count after it: 8 is
    // cut to 5, then raised to 6. The other way round would give 5, fewer than are lent.
    EXPECT_EQ(run_chunk(L, "a, b = BTL_CanSetStockTotalCount(0x11000001, 8)"), "");
    EXPECT_EQ(value("tostring(a) .. ' ' .. b"), "false 6");
    EXPECT_EQ(Data::stock().set_total(potion, 8).total, 6);
}

TEST_F(QueryFunctionsTest, CharacterInformation) {
    // A valet that does not exist still yields a table, with 0 and empty text, so a script can
    // read these fields without a nil check.
    EXPECT_EQ(run_chunk(L, "c = BTL_GetCharInfo(0x35000099)"), "");
    EXPECT_EQ(value("c.race .. '|' .. c.name .. '|' .. c.gp"), "0||0") << "a missing valet";

    EXPECT_EQ(run_chunk(L, "c = BTL_GetCharInfo(0x35000001)"), "");
    EXPECT_EQ(value("c.race .. '|' .. c.name .. '|' .. c.gp .. '|' .. c.element"), "32|Wisp|1|4");
    EXPECT_EQ(value("BTL_GetCharInfo(0x35000002).name"), "Nimbus");

    EXPECT_EQ(run_chunk(L, "c = BTL_GetCharInfo(48)"), "");
    // 48 is boss_race. The scale given is the actor's size times its scale, 2.0 * 1.5 = 3.
    EXPECT_EQ(value("c.race .. '|' .. c.name .. '|' .. c.sprite .. '|' .. c.scale .. '|' .. tostring(c.boss)"),
              "48|Ogre|unit\\boss|3|true");
    EXPECT_EQ(value("BTL_GetCharInfo(1).boss"), "false");
    EXPECT_EQ(value("BTL_GetCharInfo(0x12000001).race"), "0");
}

TEST_F(QueryFunctionsTest, StageInfoListsEachEnemyRaceOnce) {
    char name[16];
    // The stage number is written with eight hex digits, so stage 7 is read from bt00000007, the
    // name that _BTL_GetStageInfo(7) must arrive at too.
    std::snprintf(name, sizeof name, "bt%08x", 7u);
    f.put_bytes(name, orvik::binvalue::json_to_document(nlohmann::json::parse(
                          R"([[1, -1, 0, 0, 0, 1], [3, -10, 1, 1, 2, 48], [3, -11, 2, 1, 2, 32],
                              [3, -12, 3, 1, 2, 48], [50, [5, 3], [[3, -13, 4, 1, 2, 1]]]])")));
    // The last number of an enemy's entry is its race: 48, 32 and 48 again. The second 48 is
    // dropped and the order of first appearance is kept.
    EXPECT_EQ(run_chunk(L, "s = _BTL_GetStageInfo(7)"), "");
    EXPECT_EQ(value("#s .. '|' .. s[1].race .. '|' .. s[1].name .. '|' .. s[2].race .. '|' .. s[2].name"),
              "2|48|Ogre|32|Wisp")
        << "the humans and the closed block's enemy are not listed";
    EXPECT_EQ(value("#_BTL_GetStageInfo(8, 0, true)"), "0") << "a missing stage is the default stage";
}

TEST_F(QueryFunctionsTest, CameraTables) {
    // camera_table is called directly with a record, as no battle runs here. The record's axis is
    // in radians and the table's in degrees, so pi / 2 becomes 90, within a float's rounding.
    Battle::camera_record_t camera;
    camera.height = 2.5f;
    camera.ground = 2;
    camera.axis = std::numbers::pi_v<float> / 2;
    camera.elevation = 0.0f;
    camera.distance = 12.0f;
    camera.x = 3;
    camera.z = -1;
    EXPECT_EQ(Battle::camera_table(L, &camera), 1);
    lua_setglobal(L, "c");
    EXPECT_EQ(value("math.abs(c.axis - 90) < 1e-4"), "true");
    EXPECT_EQ(value("tostring(c.ground) .. ' ' .. c.x .. ' ' .. c.z .. ' ' .. c.hi .. ' ' .. c.distance .. ' ' .. c.angle"),
              "false 3 -1 2.5 12 0");
    // Ground was 2 before and read as false; 1 reads as true. A test for non-zero would get the
    // first case wrong.
    camera.ground = 1;
    Battle::camera_table(L, &camera);
    lua_setglobal(L, "c");
    EXPECT_EQ(value("c.ground"), "true");

    lua_pushinteger(L, 5);  // left on the stack: the table stands alone
    // A null record must clear whatever is on the stack and leave one nil, so the 5 pushed above
    // is gone and the top is 1.
    EXPECT_EQ(Battle::camera_table(L, nullptr), 1);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(lua_isnil(L, 1));
    lua_settop(L, 0);

    ASSERT_EQ(Battle::current_system(), nullptr);
    EXPECT_EQ(value("BTL_GetInitialCamera()"), "nil");
    EXPECT_EQ(value("BTL_GetBossCamera()"), "nil");
    EXPECT_EQ(value("BTL_GetFullCamera()"), "nil");
}

TEST_F(QueryFunctionsTest, UnitNamesAreOwnedCopies) {
    // Two names kept at once stay right.
    const std::u16string first = Battle::unit_name(first_human, std::nullopt, 0);
    const std::u16string second = Battle::unit_name(counted_human, std::nullopt, 0);
    EXPECT_EQ(first, u"Rin");
    EXPECT_EQ(second, u"Tobi");

    EXPECT_EQ(Battle::unit_name(first_human, std::nullopt, 1), u"Rin the Bold");
    EXPECT_EQ(Battle::unit_name(counted_human, std::nullopt, 1), u"Tobi") << "no alternate: the plain name";
    // Race 99 has no name, so the given text is used. The first valet below exists, so its text x
    // is ignored; the missing valet falls back to its text again.
    EXPECT_EQ(Battle::unit_name(99, std::u16string_view(u"Nobody"), 0), u"Nobody");
    EXPECT_EQ(Battle::unit_name(0, std::nullopt, 0), u"");
    EXPECT_EQ(Battle::unit_name(valet_key, std::u16string_view(u"x"), 0), u"Wisp") << "the race's name";
    EXPECT_EQ(Battle::unit_name(named_valet_key, std::nullopt, 0), u"Nimbus");
    EXPECT_EQ(Battle::unit_name(0x35000099, std::u16string_view(u"gone"), 0), u"gone");

    EXPECT_NE(Battle::carried_items_of(valet_key), nullptr);
    EXPECT_NE(Battle::carried_items_of(counted_human), nullptr);
    // Null means that the unit itself is missing; a unit that carries nothing still has a list, as
    // the two lines above show.
    EXPECT_EQ(Battle::carried_items_of(0x12000001), nullptr);
    EXPECT_EQ(Battle::carried_items_of(0x35000099), nullptr);
}

}  // namespace
