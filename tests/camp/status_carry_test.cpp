// The camp's party list and the carried-item screens it opens, over a
// human, a few valets and stocked items.
#include <gtest/gtest.h>

#include <vector>

#include "battle_data/record_fixture.h"
#include "camp/carry_states.h"
#include "camp/equip_states.h"
#include "camp/status_states.h"
#include "camp/stock_items.h"
#include "data/party.h"
#include "data/unit.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "camp/shop_fixture.h"

namespace {

using namespace shop_test;
namespace pre_shared = orvik::pre_shared;

constexpr gameid::RACE_ID valet_race = 0x20000101;
// The human's unit key has this same value, so tests pass human_race wherever a unit key is
// expected, as in slot_param(human_race, 0).
constexpr gameid::RACE_ID human_race = 7;
constexpr gameid::UNIT_ID valet_a = 0x35000001, valet_b = 0x35000002;
constexpr gameid::ITEM_ID ring = 0x13000001, charm = 0x13000002, spare = 0x13000003, amulet = 0x13000004;

// Fixture for the screens that lead from the party list to a unit's slot list and on to the items
// one slot can take. SetUp lays down the texts, races, items and config. The static helpers then
// register valets, lend them items and build the parameters that open a screen directly, without
// going through the one before it.
class StatusCarryTest : public CampUnitsTest {
public:
    void SetUp() override {
        ShopTest::SetUp();
        texts["0"]["24"] = ">";
        texts["0"]["25"] = "(empty)";
        // The first entry becomes the removal row's text once the carried item's name fills %s:
        // "Take off Ring".
        texts["0"]["74"] = {"Take off %s", "", "Put %s back"};
        // The second entry is the one the order row shows, with the sort key's name from group 13
        // filled in: "Order: Level".
        texts["0"]["122"] = {"Order", "Order: %s"};
        texts["13"]["6"] = "Level";
        texts["13"]["2"] = "Name";
        files.put("btRace", std::vector {battle_data_test::race_record(valet_race, Info::race_valet),
                                         battle_data_test::race_record(human_race, Info::race_human)});
        files.reload(Info::race_table());
        std::vector<Info::iteminf_t> records {item(ring, 10, 5), item(charm, 10, 5), item(spare, 10, 5),
                                              item(amulet, 10, 5)};
        put_items(records, {"Ring", "Charm", "Spare", "Amulet"});
        // Valets carry up to 5 items.
        files.config(R"({"0": {"8": 5, "62": 2, "1": 1000, "3": 99, "4": 99, "5": 99, "6": 99}})");
        // The config text has just been replaced, so the table is marked to load again. Otherwise
        // values loaded earlier could still be in use.
        orvik::btConfig::table().set_needs_load();
        // The row counts asserted below rely on starting with no valets beyond those each test
        // registers itself.
        clear_units();
    }
    // The serial is the key's low byte, so 0x35000001 gets serial 1. The returned pointer is the
    // registered unit itself: what a test later makes it carry is what the screens show.
    static std::shared_ptr<Data::valet_t> valet(gameid::UNIT_ID key, const char16_t* name = nullptr) {
        auto v = pre_shared::make_shared<Data::valet_t>(valet_race);
        v->serial = static_cast<std::uint64_t>(key & 0xFF);
        if (name) v->custom_name = orvik::shared_wstring_t(std::u16string_view(name));
        Data::register_valet(static_cast<Data::VALET_ID>(key), v);
        return v;
    }
    // The id must be among the records SetUp put, since the lookup is dereferenced directly.
    // Pushing also lends a copy from the stock, so tests restore the stock before calling this. A
    // failed ASSERT here leaves only this helper, and the calling test runs on.
    static void carry(Data::valet_t& unit, gameid::ITEM_ID id) {
        ASSERT_NE(unit.carried().push(*Info::find_iteminf(id)), Data::carry_on_items_t::npos);
    }
    // Builds the nested value a carried-item screen opens with: the input device, paired with the
    // unit key and the slot. Slot -1 stands for no particular slot.
    static Any::any_t slot_param(gameid::UNIT_ID key, std::int32_t slot) {
        const Camp::carry_slot_param_t entry(UI::CHAR_ID{static_cast<std::int32_t>(key)}, UI::ITEM_INDEX{slot});
        return Any::any_t(UI::result_pair_t(device_t::key, Any::any_t(entry)));
    }
    // The free count the item list shows for the item, or "" without its row.
    std::u16string free_count(gameid::UNIT_ID key, std::int32_t slot, const std::u16string& name) {
        // A new list is opened on each call, so the count is the one at that moment. It also opens
        // another screen, so a test that goes on with the slot list has to open that again
        // afterwards.
        auto items = open<Camp::show_carriable_items_state_t>(1, slot_param(key, slot));
        for (const auto& r : rows_of(*items))
            if (r.cell(1) == name) return r.cell(3);
        return u"";
    }
    // Gives -1 both when there is no menu and when the menu has no pending selection, so a real
    // row is never confused with either.
    static std::int32_t cursor_row(const UI::list_state_t& list) {
        const auto menu = list.current_menu();
        return menu && menu->pending_selection() ? menu->pending_selection()->cell.row : -1;
    }
};

// --- the party list ---------------------------------------------------------------------

TEST_F(StatusCarryTest, AFreshListStartsOnTheFirstUnitAndNamesTheSortOrder) {
    valet(valet_a, u"{3a}x");
    auto status = open<Camp::show_status_state_t>();
    ASSERT_NE(status, nullptr);
    const auto rows = rows_of(*status);
    // The order row, the human, the valet, the closing row.
    ASSERT_EQ(rows.size(), 4u);
    // Row 0 is the order row, so the first unit, here the human, is at row 1.
    EXPECT_EQ(cursor_row(*status), 1);
    // With no sort key the order row names key 6.
    EXPECT_EQ(rows[0].cell(2), u"Order: Level");
    // A human has no heredity; a valet's own name is text, not an icon.
    EXPECT_EQ(rows[1].item->user_value_1, human_race);
    EXPECT_EQ(rows[1].cell(3), u"0");
    // The opening brace is doubled, which keeps "{3a}" from being taken as an icon code.
    EXPECT_EQ(rows[2].cell(2), u"{{3a}x");
    // The sort key is pushed while the first list is already built, so a second list is opened to
    // see the new name.
    Data::order_keys().push_back(2);
    auto again = open<Camp::show_status_state_t>();
    EXPECT_EQ(rows_of(*again)[0].cell(2), u"Order: Name");
    EXPECT_FLOAT_EQ(Camp::show_status_state_t::frame_at(1.0, 1).left, 33.0f);
    // The width is 7.6 * 20 + 1 = 153, which puts the right edge at 186.
    EXPECT_FLOAT_EQ(Camp::show_status_state_t::frame_at(1.0, 1).right, 33.0f + 7.6f * 20.0f + 1.0f);
}

TEST_F(StatusCarryTest, TheFirstHotKeyKeepsOneUnitAndForgetsItAtASecond) {
    valet(valet_a);
    valet(valet_b);
    auto status = open<Camp::show_status_state_t>();
    const auto rows = rows_of(*status);
    ASSERT_EQ(rows.size(), 5u);
    std::vector<std::shared_ptr<const void>> payloads;
    // A return forgets what the list highlighted as it opened.
    std::int32_t keep_mode = 0;
    (void)status->decide_entry(true, Any::any_t(device_t::key), keep_mode);
    // The value moves from no_hot_key to the first unit highlighted, stays there while that unit
    // is highlighted again, and drops to 0 at a different one. From 0 it does not come back, even
    // for the first unit, so 0 and no_hot_key must be different values.
    EXPECT_EQ(status->first_hot_key(), Camp::no_hot_key);
    rows[2].item->select_callback(payloads);
    EXPECT_EQ(status->first_hot_key(), static_cast<std::int32_t>(valet_a));
    rows[2].item->select_callback(payloads);
    EXPECT_EQ(status->first_hot_key(), static_cast<std::int32_t>(valet_a));
    rows[3].item->select_callback(payloads);
    EXPECT_EQ(status->first_hot_key(), 0);
    rows[2].item->select_callback(payloads);
    EXPECT_EQ(status->first_hot_key(), 0);
}

TEST_F(StatusCarryTest, ThePanelOpensACarriedSlotAtTheNextStepOnlyForItsKind) {
    valet(valet_a);
    auto status = open<Camp::show_status_state_t>();
    // The first case has no unit and the second differs from the third only in the upper half of
    // the help number, 5 instead of 4. The low half, 3, comes back as the slot in the case that
    // opens.
    const struct {
        std::int32_t unit;
        std::uint32_t help;
        bool opens;
    } cases[] = {{0, 0x00040003u, false},
                 {static_cast<std::int32_t>(valet_a), 0x00050003u, false},
                 {static_cast<std::int32_t>(valet_a), 0x00040003u, true}};
    for (const auto& c : cases) {
        machine->pushes.clear();
        const auto answer = status->unit_provider(UI::CHAR_ID{c.unit}, UI::HELP_ID{static_cast<std::int32_t>(c.help)},
                                                  device_t::pad);
        // The answer is the same in all three cases. Whether a slot will open shows only in
        // pending_open.
        EXPECT_EQ(answer, (UI::help_layout_t::rule_result_t{UI::HELP_ID{0}, UI::HELP_MODE{2}}));
        EXPECT_EQ(status->pending_open().has_value(), c.opens) << std::hex << c.help;
        // Nothing opens before the step.
        EXPECT_TRUE(machine->pushes.empty());
        if (!c.opens) continue;
        step();
        ASSERT_EQ(pushed_events(), std::vector<unsigned int> {310u});
        // The step uses up the request, so a later step does not open the slot a second time.
        EXPECT_FALSE(status->pending_open());
        auto slots = current<Camp::show_carry_items_state_t>();
        ASSERT_NE(slots, nullptr);
        EXPECT_EQ(slots->key(), valet_a);
        EXPECT_EQ(slots->slot(), 3);
        EXPECT_EQ(sounds().front(), UI::sound_request_decide);
    }
}

TEST_F(StatusCarryTest, ChoosingAUnitMarksItsRowAndOpensItsSlotList) {
    valet(valet_a);
    auto status = open<Camp::show_status_state_t>();
    rows_of(*status)[2].item->decide(-1);
    step();
    ASSERT_EQ(pushed_events(), std::vector<unsigned int> {310u});
    auto slots = current<Camp::show_carry_items_state_t>();
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(slots->key(), valet_a);
    // Choosing the unit's row names no slot, unlike the panel, which passes one along.
    EXPECT_EQ(slots->slot(), -1);
    // The rows are read again because the colour changes when the row is chosen.
    EXPECT_EQ(rows_of(*status)[2].colour, Camp::list_colour_chosen());
}

// --- the carried items ----------------------------------------------------------------

TEST_F(StatusCarryTest, TheSlotListOffersTheFirstFreeSlotAndRefusesTheLaterOnes) {
    auto unit = valet(valet_a);
    Data::stock().restore({{ring, 1}, {charm, 1}, {spare, 1}});
    for (const gameid::ITEM_ID id : {ring, charm, spare}) carry(*unit, id);
    auto slots = open<Camp::show_carry_items_state_t>(
        1, Any::any_t(UI::result_pair_t(device_t::key, Any::any_t(UI::CHAR_ID{static_cast<std::int32_t>(valet_a)}))));
    const auto rows = rows_of(*slots);
    ASSERT_EQ(rows.size(), 6u);  // three items, two free slots, the closing row
    EXPECT_EQ(rows[0].cell(2), u"Ring");
    EXPECT_EQ(rows[2].cell(2), u"Spare");
    EXPECT_EQ(rows[3].cell(2), u"(empty)");
    EXPECT_EQ(rows[3].colour, Camp::list_colour_normal());
    // Slot 4 is empty too, but slot 3 before it is still free, so it cannot be chosen yet.
    EXPECT_EQ(rows[4].colour, Camp::list_colour_unavailable());
    // Drops the sounds made so far, so the exact comparison below sees just the refusal.
    forget_sounds();
    rows[4].item->decide(-1);
    EXPECT_EQ(sounds(), std::vector<std::int32_t> {UI::sound_request_refused});
    EXPECT_TRUE(machine->pushes.empty());
    // The enabled free slot is marked and opens the item list on it.
    rows[3].item->decide(-1);
    step();
    ASSERT_EQ(pushed_events(), std::vector<unsigned int> {311u});
    EXPECT_EQ(rows_of(*slots)[3].cell(0), u">");
    EXPECT_EQ(rows_of(*slots)[3].colour, Camp::list_colour_chosen());
    auto items = current<Camp::show_carriable_items_state_t>();
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->slot(), 3);
}

TEST_F(StatusCarryTest, AnOccupiedSlotListsTheRemovalRowFirstAndAnEmptyOneDoesNot) {
    auto unit = valet(valet_a);
    // Spare is not stocked and gets no row. The occupied slot therefore lists the removal row,
    // three items and the closing row, 5 in all; the empty slot has no removal row and lists 4.
    Data::stock().restore({{ring, 1}, {charm, 2}, {amulet, 1}});
    carry(*unit, ring);
    auto occupied = open<Camp::show_carriable_items_state_t>(1, slot_param(valet_a, 0));
    auto rows = rows_of(*occupied);
    // The removal row, then the items by their keys.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].cell(1), u"Take off Ring");
    EXPECT_EQ(rows[0].colour, Camp::list_colour_chosen());
    EXPECT_EQ(rows[1].cell(1), u"Ring");
    // One copy held and one lent leaves 0 free, yet the item keeps its row.
    EXPECT_EQ(rows[1].cell(3), u"0");
    EXPECT_EQ(rows[2].cell(1), u"Charm");
    EXPECT_EQ(rows[2].cell(2), u"2");
    EXPECT_EQ(rows[3].cell(1), u"Amulet");
    auto empty = open<Camp::show_carriable_items_state_t>(1, slot_param(valet_a, 1));
    rows = rows_of(*empty);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].cell(1), u"Ring");
    const orvik::widget::rect_t frame = Camp::carriable_items_frame(1.0);
    EXPECT_FLOAT_EQ(frame.left, 976.0f);
    EXPECT_FLOAT_EQ(frame.top, 168.0f);
    EXPECT_FLOAT_EQ(frame.right, 1247.0f);
    EXPECT_FLOAT_EQ(frame.bottom, Camp::camp_list_bottom(1.0));
}

TEST_F(StatusCarryTest, EmptyingASlotGivesTheCopyBackAndSaves) {
    auto unit = valet(valet_a);
    Data::stock().restore({{ring, 2}});
    carry(*unit, ring);
    // Two held less the one lent. Slot 1 is empty, so looking through it does not touch the ring
    // in slot 0.
    EXPECT_EQ(free_count(valet_a, 1, u"Ring"), u"1");
    // From the slot list: slot 0, then its removal row.
    auto slots = open<Camp::show_carry_items_state_t>(1, slot_param(valet_a, -1));
    rows_of(*slots)[0].item->decide(-1);
    step();
    auto items = current<Camp::show_carriable_items_state_t>();
    ASSERT_NE(items, nullptr);
    rows_of(*items)[0].item->decide(-1);
    step();
    // The removal returns to the very slot list it came from, not to a new one.
    EXPECT_EQ(current<Camp::show_carry_items_state_t>(), slots);
    EXPECT_EQ(saves(), "201,1");
    EXPECT_EQ(unit->carried().size(), 0u);
    EXPECT_EQ(free_count(valet_a, 0, u"Ring"), u"2");
    // Putting the item back lends a copy and saves again.
    slots = open<Camp::show_carry_items_state_t>(1, slot_param(valet_a, -1));
    rows_of(*slots)[0].item->decide(-1);
    step();
    items = current<Camp::show_carriable_items_state_t>();
    ASSERT_NE(items, nullptr);
    const auto rows = rows_of(*items);
    // The slot is empty now, so there is no removal row: row 0 is the ring itself and row 1 the
    // closing row.
    ASSERT_EQ(rows.size(), 2u);
    rows[0].item->decide(-1);
    step();
    // The save record grows with each save, so two entries mean one for the removal and one for
    // putting the ring back.
    EXPECT_EQ(saves(), "201,1 201,1");
    EXPECT_EQ(Data::stock().find(ring)->lent, 1);
}

TEST_F(StatusCarryTest, AHumanCannotTakeAnItemWhoseEveryCopyIsLent) {
    auto unit = valet(valet_a);
    Data::stock().restore({{ring, 1}, {charm, 1}});
    carry(*unit, ring);
    // The valet holds the single ring, so the human sees 1 - 1 = 0 free, while the charm still has
    // its one copy.
    auto items = open<Camp::show_carriable_items_state_t>(1, slot_param(human_race, 0));
    ASSERT_TRUE(items->is_human());
    const auto ring_row = row_named(*items, u"Ring");
    EXPECT_EQ(ring_row.colour, Camp::list_colour_unavailable());
    EXPECT_EQ(row_named(*items, u"Charm").colour, Camp::list_colour_normal());
    forget_sounds();
    ring_row.item->decide(-1);
    EXPECT_EQ(sounds(), std::vector<std::int32_t> {UI::sound_request_refused});
    // A refused choice changes nothing, so nothing is saved.
    EXPECT_EQ(saves(), "");
}

TEST_F(StatusCarryTest, AScreenWithoutAUnitListsOnlyTheClosingRow) {
    // The first parameter carries no unit at all; the second is well formed but names a key that
    // was not registered. Both screens must treat the two alike and still offer the way out.
    for (const Any::any_t& param : {Any::any_t(device_t::key), slot_param(0x35000009, 0)}) {
        auto slots = open<Camp::show_carry_items_state_t>(1, param);
        EXPECT_EQ(rows_of(*slots).size(), 1u);
        auto items = open<Camp::show_carriable_items_state_t>(1, param);
        EXPECT_EQ(rows_of(*items).size(), 1u);
    }
}

}  // namespace
