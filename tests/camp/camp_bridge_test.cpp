// The camp's bridge over the persistent units: key resolution and the
// neutral answers, the valet order with the party first, the equip preview
// that leaves the unit and the stock as they were, the per-unit views and
// the save call into the scripts.
#include "camp/camp_bridge.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include "battle_data/record_fixture.h"
#include "data/party.h"
#include "data/skill_records.h"
#include "data/stock_items.h"
#include "data/unit.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "files/bt_config.h"
#include "olib/pre_shared.h"
#include "script/script_fixture.h"

namespace {

using namespace orvik;
using battle_data_test::record_fixture_t;
using battle_data_test::zero_record;
using EFFICACY_ID = Info::Passive::EFFICACY_ID;

// The tests register a few units, items and passives in process-wide tables and ask a camp bridge
// about them by unit key. The fixture writes records, reloads the tables from them, and clears
// units, party and stock before and after each test. Preview tests take a snapshot of a unit and
// the stock, run a trial change through the bridge and compare. View tests write display values
// and read them back, and the save test calls a Lua function and checks the stack.
constexpr gameid::RACE_ID valet_race = 0x20000101;
constexpr gameid::RACE_ID human_race = 7;
constexpr gameid::ITEM_ID charm = 0x12000001;  // category 18: adds a passive of efficacy 65
constexpr gameid::ITEM_ID plain = 0x12000002;
constexpr gameid::ITEM_ID fresh = 0x12000003;
constexpr gameid::ITEM_ID unknown_item = 0x12000009;  // no record

constexpr auto race = battle_data_test::race_record;

// Fields other than the id stay zero. The charm works through a separate passive record that names
// it as owner.
Info::iteminf_t item(gameid::ITEM_ID id) {
    Info::iteminf_t i = zero_record<Info::iteminf_t>();
    i.id = id;
    return i;
}

Info::Passive::passiveinf_t passive(std::int32_t owner, EFFICACY_ID efficacy) {
    auto p = zero_record<Info::Passive::passiveinf_t>();
    p.owner = owner;
    p.efficacy = efficacy;
    return p;
}

// The range is a pair of iterators, so an empty one has equal ends and length 0.
std::ptrdiff_t length(const Data::passive_range_t& range) { return std::distance(range.first, range.second); }

// The bridge is a member with an initialiser, so it is made before the constructor body loads the
// tables. It has to look units up when asked, not when made.
class CampBridgeTest : public ::testing::Test {
protected:
    CampBridgeTest() {
        // Records are put in place first and the tables reloaded after, so that the reload finds
        // them.
        f.put("btRace", std::vector {race(valet_race, Info::race_valet), race(human_race, Info::race_human)});
        f.put("btItem", std::vector {item(charm), item(plain), item(fresh)});
        f.put("btPassive", std::vector {passive(charm, EFFICACY_ID::condition_affinity)});
        f.reload(Info::race_table());
        f.reload(Info::item_table());
        f.reload(Info::Passive::passive_table());
        // A valet carries up to 4 items and the party holds 3.
        f.config(R"({"0": {"8": 4, "62": 3}})");
        // An earlier test may have read the config; the mark makes the next reader take the limits
        // written above.
        btConfig::table().set_needs_load();
        clear();
    }
    ~CampBridgeTest() override {
        clear();
        btConfig::table().set_needs_load();
    }

    static void clear() {
        Data::valet_table().clear();
        // Humans are built from the race table, so the cleared table is also marked dirty to have
        // them built again.
        Data::human_table().clear();
        Data::mark_humans_dirty();
        Data::clear_party();
        Data::order_keys().clear();
        Data::stock().restore({});
        Data::empty_the_trash();
    }

    // Registers a valet under a chosen key, with its serial set before the table sees it. The
    // table keeps its own pointer, so a test that needs just the key can ignore the result.
    static std::shared_ptr<Data::valet_t> valet(gameid::UNIT_ID key, std::uint64_t serial) {
        auto v = pre_shared::make_shared<Data::valet_t>(valet_race);
        v->serial = serial;
        Data::register_valet(static_cast<Data::VALET_ID>(key), v);
        return v;
    }

    record_fixture_t f;
    std::shared_ptr<Camp::bridge_t> bridge = Camp::bridge_t::make(200, 5);
};

TEST_F(CampBridgeTest, KeysWithoutAUnitGiveTheNeutralAnswers) {
    EXPECT_EQ(bridge->start_id(), 200);
    EXPECT_EQ(bridge->entry_argument(), 5);
    EXPECT_FALSE(bridge->is_battle());
    // A small key is its own race id even when no such unit exists, so 300 answers 300. The large
    // keys have no unit here and answer 0.
    const struct {
        gameid::UNIT_ID key;
        gameid::RACE_ID race;
    } races[] = {{0, 0}, {300, 300}, {0x30000001, 0}, {0x35000001, 0}, {0x7F000001, 0}};
    for (const auto& c : races) EXPECT_EQ(bridge->unit_race(c.key), c.race) << std::hex << c.key;
    // The neutral answer differs by call: 100 for movement, the caller's own third argument for
    // the slot flag, and null, zero, false or empty for the others.
    for (const gameid::UNIT_ID key : {0, 256, 0x30000001, 0x35000077}) {
        EXPECT_EQ(bridge->unit_data(key), nullptr);
        EXPECT_EQ(bridge->unit_movement_value(key), 100);
        EXPECT_EQ(bridge->equip_item(key, 0), 0);
        EXPECT_EQ(bridge->equip_slot_flag(key, 0, 7), 7);
        EXPECT_EQ(bridge->unit_status(key), UI::status_values_t {});
        EXPECT_EQ(length(bridge->unit_passives_of(key, EFFICACY_ID::condition_affinity)), 0);
        EXPECT_FALSE(bridge->can_equip(key, 0, charm));
    }
    // Without a camp the queue answers an empty token.
    EXPECT_EQ(bridge->add_deferred_call([] {}), nullptr);
}

TEST_F(CampBridgeTest, ValetsSortByTheOrderKeysAndThePartyComesFirstInPartyOrder) {
    // The serials run 1, 2, 3 while the keys end in 3, 1, 2, so the first list below cannot come
    // from sorting by key.
    valet(0x35000003, 1);  // a
    valet(0x35000001, 2);  // b
    valet(0x35000002, 3);  // c
    // The party is c then a, the reverse of their serial order. With the party first the list is
    // c, a, then b, and no valet appears twice.
    Data::restore_party({0x35000002, 0x35000003});
    EXPECT_EQ(bridge->valet_keys(false), (std::vector<gameid::UNIT_ID> {0x35000003, 0x35000001, 0x35000002}));
    EXPECT_EQ(bridge->valet_keys(true), (std::vector<gameid::UNIT_ID> {0x35000002, 0x35000003, 0x35000001}));
    // The humans come first, built from the race table.
    EXPECT_EQ(bridge->unit_keys(true),
              (std::vector<gameid::UNIT_ID> {human_race, 0x35000002, 0x35000003, 0x35000001}));
    EXPECT_EQ(bridge->human_keys(), std::vector<gameid::UNIT_ID> {human_race});
    EXPECT_NE(bridge->unit_human(human_race), nullptr);
    EXPECT_EQ(bridge->unit_valet(human_race), nullptr);
    EXPECT_EQ(bridge->unit_race(0x35000001), valet_race);
}

// The carried items as the preview must leave them: the same objects with
// the same marks, in the same order, and the stock's counts.
struct carried_state_t {
    // Addresses, not copies: a preview that put an equal new item back would fail the comparison.
    std::vector<const Data::carry_on_item_t*> items;
    std::vector<std::tuple<gameid::ITEM_ID, bool, bool>> marks;
    std::vector<std::pair<std::int32_t, std::int32_t>> counts;

    explicit carried_state_t(const Data::unit_t& unit) {
        for (const auto& i : unit.carried().items()) {
            items.push_back(i.get());
            marks.emplace_back(i->item(), i->consumed(), i->used());
        }
        for (const gameid::ITEM_ID id : {charm, plain, fresh}) {
            // The entry is read without a check, so the three ids must be in the stock; the
            // fixture below assigns them.
            const auto entry = Data::stock().find(id);
            counts.emplace_back(entry->total, entry->lent);
        }
    }
    friend bool operator==(const carried_state_t&, const carried_state_t&) = default;
};

// The base constructor clears the tables, then the unit is made by its initialiser, then the body
// fills it. A valet registered before that clearing would be lost from the table.
class EquipPreviewTest : public CampBridgeTest {
protected:
    EquipPreviewTest() {
        Data::stock().assign(charm, 2);
        Data::stock().assign(plain, 1);
        Data::stock().assign(fresh, 1);
        Data::carry_on_items_t& list = unit->carried();
        // push() returns the slot taken. The list becomes charm, plain, charm, so two passives of
        // efficacy 65 are in force.
        EXPECT_EQ(list.push(item(charm)), 0u);
        EXPECT_EQ(list.push(item(plain)), 1u);
        EXPECT_EQ(list.push(item(charm)), 2u);
        EXPECT_TRUE(list.at(1)->consume(true));  // plain: used up, listed
        // Slots 1 and 2 carry different marks, so a restore that rebuilt items from their ids
        // alone would be noticed.
        list.at(2)->set_used(true);
    }

    std::shared_ptr<Data::valet_t> unit = valet(0x35000001, 1);
};

TEST_F(EquipPreviewTest, ThePreviewShowsTheChangeAndLeavesUnitAndStockAsTheyWere) {
    // One snapshot serves the whole table, so each case after the first also relies on the one
    // before it having been undone.
    const carried_state_t before(*unit);
    // Replacing slot 0 leaves the charm in slot 2, hence 1. Slot 3 is one past the three items and
    // within the carry limit of 4, so fresh is added and both charms stay.
    const struct {
        std::int32_t slot;
        gameid::ITEM_ID item;
        std::ptrdiff_t charms_after;
    } cases[] = {
        {0, fresh, 1},         // replaced
        {0, 0, 1},             // taken off
        {1, 0, 2},             // a used-up item stays
        {2, charm, 2},         // the same item again
        {3, fresh, 2},         // past the list: added
        {0, unknown_item, 2},  // no record: nothing
        {-1, fresh, 2},
    };
    for (const auto& c : cases) {
        const UI::equip_preview_t preview = bridge->unit_equip_preview(0x35000001, c.slot, c.item);
        EXPECT_EQ(length(preview.before.passives_65), 2) << c.slot << " " << std::hex << c.item;
        EXPECT_EQ(length(preview.after.passives_65), c.charms_after) << c.slot << " " << std::hex << c.item;
        EXPECT_TRUE(carried_state_t(*unit) == before) << c.slot << " " << std::hex << c.item;
    }
    EXPECT_EQ(length(unit->passives_of(EFFICACY_ID::condition_affinity)), 2);
}

TEST_F(EquipPreviewTest, AnExceptionPassingThroughThePreviewLeavesTheUnitAsItWas) {
    const carried_state_t before(*unit);
    // While armed, the follower throws in the middle of the preview's change. It is disarmed
    // afterwards so that later calls on the unit do not throw.
    bool armed = true;
    const auto token = unit->subscribe(
        [&armed](const gameid::RACE_ID&) {
            if (armed) throw std::runtime_error("follower");
        },
        nullptr);
    EXPECT_THROW((void)bridge->unit_equip_preview(0x35000001, 0, fresh), std::runtime_error);
    armed = false;
    EXPECT_TRUE(carried_state_t(*unit) == before);
    EXPECT_EQ(length(unit->passives_of(EFFICACY_ID::condition_affinity)), 2);
}

TEST_F(CampBridgeTest, ViewsStartFromTheUnitAndNotifyOnlyOnChange) {
    const auto v = valet(0x35000001, 1);
    // Set before the first question, because the view takes its starting value from the unit.
    v->level_state.level.value = 5;
    EXPECT_EQ(bridge->observed_value(0x35000001), 5);
    const UI::status_values_t status = bridge->unit_status(0x35000001);
    const UI::value_pair_t full_hit_points {static_cast<std::int32_t>(status[0]), static_cast<std::int32_t>(status[0])};
    EXPECT_EQ(bridge->observed_first_pair(0x35000001), full_hit_points);
    // A key without a unit gets views at zero that stay usable.
    EXPECT_EQ(bridge->observed_value(0x35000099), 0);
    EXPECT_EQ(bridge->observed_pair(0x35000099, 1), (UI::value_pair_t {0, 0}));

    std::vector<std::int32_t> levels;
    const auto level_token = bridge->observable_value(0x35000001).subscribe(
        [&levels](const std::int32_t& value) { levels.push_back(value); }, nullptr);
    // Whatever subscribing itself delivered is dropped, so the list holds later changes alone.
    levels.clear();
    bridge->set_observed_value(0x35000001, 5);
    EXPECT_TRUE(levels.empty());
    bridge->set_observed_value(0x35000001, 6);
    EXPECT_EQ(levels, std::vector<std::int32_t> {6});
    EXPECT_EQ(v->level_state.level.value, 5);  // a display copy only

    bridge->set_observed_pair(0x35000001, 1, 3, 9);
    EXPECT_EQ(bridge->observed_second_pair(0x35000001), (UI::value_pair_t {3, 9}));
    EXPECT_EQ(bridge->observed_first_pair(0x35000001), full_hit_points);
    // Index -1 writes the first pair, so the last of these calls wins with 6, 8. Index 2 does not
    // reach the second pair, which keeps 3, 9.
    bridge->set_observed_pair(0x35000001, 0, 4, 8);
    bridge->set_observed_pair(0x35000001, 2, 5, 8);
    bridge->set_observed_pair(0x35000001, -1, 6, 8);
    EXPECT_EQ(bridge->observed_pair(0x35000001, 0), (UI::value_pair_t {6, 8}));
    EXPECT_EQ(bridge->observed_pair(0x35000001, 1), (UI::value_pair_t {3, 9}));
    // Two keys were asked about, the valet and the one without a unit; repeated calls reuse their
    // views.
    EXPECT_EQ(bridge->level_view_count(), 2u);
    EXPECT_EQ(bridge->magic_point_view_count(), 2u);
}

using CampSaveTest = script_test::ScriptTest;

TEST_F(CampSaveTest, TheSaveCallsTheScriptWithStartIdAndReasonAndKeepsTheStack) {
    const auto bridge = Camp::bridge_t::make(201, 0);
    bridge->call_script(2);  // no host yet: nothing
    make_host();
    // The function returns two values, so an equal stack height afterwards shows that results are
    // removed too. Start 201 and reason 2 give 201 × 1000 + 2 = 201002.
    ASSERT_EQ(run("function CMP_Save(start, reason) saved = start * 1000 + reason; return 1, 2 end"), "");
    const int top = lua_gettop(state());
    bridge->call_script(2);
    EXPECT_EQ(number("saved"), 201002);
    EXPECT_EQ(lua_gettop(state()), top);

    // A failing save is the host's error line; the count is left as it was.
    ASSERT_EQ(run("function CMP_Save() error('no room') end"), "");
    // Taken after the failing function has replaced the first one, so a difference could come from
    // the call alone.
    const std::int32_t errors = ScriptErrorCount();
    bridge->call_script(3);
    EXPECT_EQ(lua_gettop(state()), top);
    EXPECT_EQ(ScriptErrorCount(), errors);
    EXPECT_NE(log_text().find("calling function<CMP_Save>"), std::string::npos) << log_text();
    EXPECT_NE(log_text().find("no room"), std::string::npos);
}

}  // namespace
