// The valet lists (party, rename, release) and the equip flow's screens
// over a small world of valets, a human and items.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "battle_data/record_fixture.h"
#include "camp/equip_states.h"
#include "camp/stock_items.h"
#include "camp/valet_list.h"
#include "camp/valet_screens.h"
#include "data/media_records.h"
#include "data/party.h"
#include "data/unit.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "ui/screens/change_name_state.h"
#include "camp/shop_fixture.h"

namespace {

using namespace shop_test;
namespace pre_shared = orvik::pre_shared;

// These ids only have to agree with the btRace records that SetUp writes. The race kinds and the
// bond passive are looked up through them.
constexpr gameid::RACE_ID valet_race = 0x20000101;
constexpr gameid::RACE_ID kin_race = 0x20000102;  // its valets hold a passive of efficacy 60
// The human's row in the unit list is expected to carry this same number as its key, so the equip
// test below compares a row's user value with it.
constexpr gameid::RACE_ID human_race = 7;
constexpr gameid::ITEM_ID ring = 0x13000001;    // category 19: humans and valets
constexpr gameid::ITEM_ID charm = 0x13000002;
constexpr gameid::ITEM_ID spare = 0x13000003;

// Each test starts with no units and the same texts, races and items, then opens one state and
// acts on it through a row's decide or a direct call. Changes to the party are checked straight
// after the call, while pushed screens and notices are checked after step().
class ValetListsTest : public CampUnitsTest {
public:
    void SetUp() override {
        ShopTest::SetUp();
        texts["0"]["115"] = "Valet";
        // The texts have two string places, yet a valet named Ash is expected to give "Ash has
        // left.", so one of the two comes out empty for it.
        texts["0"]["273"] = "%s%s has left.";
        texts["0"]["271"] = "Release %s%s?";
        texts["0"]["272"] = "Really release %s%s?";
        texts["0"]["277"] = "The party is full.";
        texts["0"]["278"] = "%d of %d";
        files.put("btRace", std::vector {battle_data_test::race_record(valet_race, Info::race_valet),
                                         battle_data_test::race_record(kin_race, Info::race_valet),
                                         battle_data_test::race_record(human_race, Info::race_human)});
        // The records are put before the reload, so the table is read with these three races in
        // it.
        files.reload(Info::race_table());
        // Only the owner and the efficacy differ from zero. This one record makes kin_race valets
        // get text 272 on release, where valet_race valets get text 271.
        auto bond = battle_data_test::zero_record<Info::Passive::passiveinf_t>();
        bond.owner = kin_race;
        bond.efficacy = static_cast<Info::Passive::EFFICACY_ID>(Camp::release_warning_efficacy);
        files.put("btPassive", std::vector {bond});
        files.reload(Info::Passive::passive_table());
        put_items({item(ring, 10, 5), item(charm, 10, 5), item(spare, 10, 5)}, {"Ring", "Charm", "Spare"});
        // Valets carry up to 4 items; the party holds 2.
        files.config(R"({"0": {"8": 4, "62": 2, "1": 1000, "3": 99, "4": 99, "5": 99, "6": 99}})");
        // Marks the config for loading again, so that the values above count even when the table
        // was already loaded. Changing the text alone would not ensure that.
        orvik::btConfig::table().set_needs_load();
        clear_units();
    }
    // Makes a valet, registers it under the key and hands back a shared pointer to the same
    // object, so a test can change the valet after registration. Without a name, custom_name stays
    // as the constructor left it.
    static std::shared_ptr<Data::valet_t> valet(gameid::UNIT_ID key, const char16_t* name = nullptr,
                                                gameid::RACE_ID race = valet_race) {
        auto v = pre_shared::make_shared<Data::valet_t>(race);
        // The serial is the low byte of the key, so 0x35000002 gets serial 2. Keys that differ
        // only in their upper bytes would share a serial.
        v->serial = static_cast<std::uint64_t>(key & 0xFF);
        if (name) v->custom_name = orvik::shared_wstring_t(std::u16string_view(name));
        Data::register_valet(static_cast<Data::VALET_ID>(key), v);
        return v;
    }
    // The row whose first user value is the key.
    static Menu::list_item_t* row_of(const UI::list_state_t& list, gameid::UNIT_ID key) {
        // Takes the first match and returns null when no row has the key. Tests that dereference
        // the result directly rely on the valet being listed.
        for (const auto& r : rows_of(list))
            if (r.item->user_value_1 == key) return r.item;
        return nullptr;
    }
};

// At scale 1.0 the bottom is 168 + 328.8 + 21 = 517.8. At 1.5 and 2.0 it is 513, so the frame is
// 4.8 shorter there while the other three edges stay put.
TEST_F(ValetListsTest, TheListFrameFollowsTheDisplayScale) {
    const struct {
        double scale;
        float bottom;
    } cases[] = {{1.0, 168.0f + 13.7f * 24.0f + 21.0f}, {1.5, 168.0f + 345.0f}, {2.0, 168.0f + 345.0f}};
    for (const auto& c : cases) {
        const auto frame = Camp::valet_list_frame(c.scale, 1);
        EXPECT_FLOAT_EQ(frame.left, 160.0f);
        EXPECT_FLOAT_EQ(frame.top, 168.0f);
        EXPECT_FLOAT_EQ(frame.right, 323.0f);
        // The expected bottom at scale 1.0 is built from 13.7, which a float can't hold exactly,
        // so a small absolute tolerance is used. The scale is printed to tell which case failed.
        EXPECT_NEAR(frame.bottom, c.bottom, 1e-3) << c.scale;
    }
}

TEST_F(ValetListsTest, AValetsOwnNameIsShownAsTextNotMarkup) {
    // Each opening brace or bracket is doubled and the closing ones are left alone, so "{3a}" is
    // shown as typed and not read as a code.
    EXPECT_EQ(Camp::plain_text(orvik::shared_wstring_t(u"a{3a}[ff]")).view(), u"a{{3a}[[ff]");
    valet(0x35000001, u"{3a}");
    auto party = open<Camp::modify_party_state_t>();
    const auto* row = row_of(*party, 0x35000001);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ((*row)[2], u"{{3a}");
}

TEST_F(ValetListsTest, ThePartyTakesValetsUpToItsLimitAndRefusesTheNext) {
    valet(0x35000001);
    valet(0x35000002);
    valet(0x35000003);
    // One of the two places is taken through the data layer before the list opens, so the count
    // text must start from the existing party and not from zero.
    ASSERT_TRUE(Data::add_party(0x35000001));
    auto party = open<Camp::modify_party_state_t>();
    // The help line reads the same limit as the rule.
    EXPECT_EQ(party->party_count_text().view(), u"1 of 2");
    party->toggle_member(0x35000002, device_t::key);
    // The party keeps the order of joining, and the change is visible at once, without a step().
    EXPECT_EQ(Data::party(), (Data::party_t {0x35000001, 0x35000002}));
    EXPECT_EQ(party->party_count_text().view(), u"2 of 2");
    // The push count and the sounds are reset to this point so that the checks below cover the
    // refused third valet alone.
    const auto pushes_before = machine->pushes.size();
    forget_sounds();
    party->toggle_member(0x35000003, device_t::key);
    // The refused choice still gives the decide sound first. Both sounds are requested during the
    // call, before the notice is looked for.
    EXPECT_EQ(sounds(), (std::vector<std::int32_t> {UI::sound_request_decide, UI::sound_request_refused}));
    step();
    EXPECT_EQ(Data::party().size(), 2u);
    // Checked before the notice text, so that an earlier push can't pass for the answer to this
    // refusal.
    ASSERT_GT(machine->pushes.size(), pushes_before);
    EXPECT_EQ(last_notice(), u"The party is full.");
}

TEST_F(ValetListsTest, WithoutTheTuningKeyTheLineAndTheRuleReadTheSameDefaultLimit) {
    // This config replaces the one from SetUp and has no key "62", so the limit falls back to 1.
    // The text must say "of 1" and the rule must still let one valet in.
    files.config(R"({"0": {"8": 4}})");
    orvik::btConfig::table().set_needs_load();
    valet(0x35000001);
    auto party = open<Camp::modify_party_state_t>();
    EXPECT_EQ(party->party_count_text().view(), u"0 of 1");
    party->toggle_member(0x35000001, device_t::key);
    EXPECT_EQ(Data::party(), (Data::party_t {0x35000001}));
    EXPECT_EQ(party->party_count_text().view(), u"1 of 1");
}

TEST_F(ValetListsTest, AValetTakenOutAndBackGoesToTheEndWithoutARebuild) {
    valet(0x35000001);
    valet(0x35000002);
    ASSERT_TRUE(Data::add_party(0x35000001));
    ASSERT_TRUE(Data::add_party(0x35000002));
    // The party mark's icon.
    orvik::imageinf_t mark {};
    // The image code 0x09 is expected in column 0 as "{09}". The record has to be in the table
    // before the list opens, since the first check reads the row as built.
    mark.id = Camp::party_mark_image;
    mark.code = 0x09;
    files.put("btImage", std::vector {mark});
    files.reload(orvik::image_table());
    auto party = open<Camp::modify_party_state_t>();
    // Kept to compare pointers later: the same menu object after two toggles shows that the rows
    // were updated in place.
    const auto menu = party->current_menu();
    EXPECT_EQ((*row_of(*party, 0x35000001))[0], u"{09}");
    party->toggle_member(0x35000001, device_t::key);
    EXPECT_EQ((*row_of(*party, 0x35000001))[0], u"");
    party->toggle_member(0x35000001, device_t::key);
    EXPECT_EQ((*row_of(*party, 0x35000001))[0], u"{09}");
    // The party goes from {1, 2} to {2} and then to {2, 1}, by the last digit of the keys, so the
    // valet does not get its old place back.
    EXPECT_EQ(Data::party(), (Data::party_t {0x35000002, 0x35000001}));
    EXPECT_EQ(party->current_menu(), menu);
    // The cursor stays on the chosen row.
    party->toggle_member(0x35000002, device_t::key);
    // The selection must exist before it is dereferenced below. Row 2 is the second valet, as row
    // 0 is the order row.
    ASSERT_TRUE(menu->pending_selection());
    EXPECT_EQ(menu->pending_selection()->cell.row, 2);
}

TEST_F(ValetListsTest, ChoosingAValetToRenameOpensTheNameEntryForIt) {
    valet(0x35000001);
    valet(0x35000002);
    auto list = open<Camp::rename_state_t>();
    const auto rows = rows_of(*list);
    ASSERT_EQ(rows.size(), 4u);  // the order row, two valets, the closing row
    // Index 2 is the second valet because the order row takes index 0, so a mix-up between row
    // index and valet index would open the entry for the wrong one.
    rows[2].item->decide(-1);
    step();
    ASSERT_FALSE(machine->pushes.empty());
    EXPECT_EQ(machine->pushes.back().event, 7u);
    // The parameter is nested: a result pair whose second part holds the name entry's own
    // parameter. A wrong type at either level gives null, so the single assertion below covers
    // both.
    const auto* pair = machine->pushes.back().param.get_if<UI::result_pair_t>();
    const auto* entry = pair ? pair->second.get_if<UI::change_name_param_t>() : nullptr;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::get<0>(*entry), UI::CHAR_ID {0x35000002});
    EXPECT_EQ(list->last_valet(), 0x35000002);
}

TEST_F(ValetListsTest, YesReleasesTheValetAskedAboutAndNoKeepsIt) {
    // This pointer keeps the object alive after the table has dropped the valet, while the checks
    // further down go through the table by key.
    auto first = valet(0x35000001, u"Ash");
    valet(0x35000002, u"Birch");
    ASSERT_TRUE(Data::add_party(0x35000001));
    Data::stock().restore({{ring, 1}});
    // Carrying the ring lends the one copy in stock. The lent count of 1 is asserted next, since
    // the later check for 0 would prove nothing if it had never risen.
    ASSERT_NE(first->carried().push(*Info::find_iteminf(ring)), Data::carry_on_items_t::npos);
    ASSERT_EQ(Data::stock().find(ring)->lent, 1);
    auto release = open<Camp::relinquish_state_t>();

    // No: the valet stays and the question is forgotten.
    release->ask_release(*Data::find_valet(0x35000002), device_t::key);
    // The valet asked about is remembered during the call itself, before the dialog is stepped,
    // and goes back to 0 once the answer is handled.
    EXPECT_EQ(release->pending_valet(), 0x35000002);
    step();
    answer(static_cast<std::int32_t>(UI::response_no));
    step();
    EXPECT_EQ(release->pending_valet(), 0);
    EXPECT_NE(Data::find_valet(0x35000002), nullptr);

    // Yes: the valet leaves the party and the table, its item goes back.
    release->ask_release(*first, device_t::key);
    step();
    answer(68);
    step();
    EXPECT_EQ(Data::find_valet(0x35000001), nullptr);
    EXPECT_FALSE(Data::is_in_party(0x35000001));
    // The stock entry is still there after the release and only its lent count drops.
    EXPECT_EQ(Data::stock().find(ring)->lent, 0);
    EXPECT_EQ(last_notice(), u"Ash has left.");
}

// The question of the dialog pushed last.
std::u16string last_question(const shop_machine_t& machine) {
    // Walks from the newest push back and passes over pushes that carry no question. With no
    // question at all, "(none)" makes the comparison fail with readable text.
    for (auto it = machine.pushes.rbegin(); it != machine.pushes.rend(); ++it) {
        const auto* pair = it->param.get_if<UI::result_pair_t>();
        if (const auto* question = pair ? pair->second.get_if<UI::yes_no_param_t>() : nullptr)
            return std::u16string(question->question.view());
    }
    return u"(none)";
}

TEST_F(ValetListsTest, AValetWithTheBondIsAskedWithTheSecondQuestion) {
    valet(0x35000001, u"Ash");
    valet(0x35000002, u"Kin", kin_race);
    auto release = open<Camp::relinquish_state_t>();
    // Both valets are asked about in the same open state, so the wording must be chosen for each
    // valet and not once per list. An old question left on top would show as the wrong name.
    release->ask_release(*Data::find_valet(0x35000001), device_t::key);
    step();
    EXPECT_EQ(last_question(*machine), u"Release Ash?");
    answer(static_cast<std::int32_t>(UI::response_no));
    release->ask_release(*Data::find_valet(0x35000002), device_t::key);
    step();
    EXPECT_EQ(last_question(*machine), u"Really release Kin?");
}

TEST_F(ValetListsTest, ARowWhoseValetHasGoneDoesNothing) {
    valet(0x35000001);
    valet(0x35000002);
    auto release = open<Camp::relinquish_state_t>();
    // The rows are taken before the valet is deleted, so the row chosen below still has the key of
    // a valet that no longer exists. Choosing it must leave both remembered keys at 0 and push
    // nothing.
    const auto rows = rows_of(*release);
    ASSERT_EQ(rows.size(), 4u);
    ASSERT_NE(Data::del_valet(0x35000002), nullptr);
    const auto pushes = machine->pushes.size();
    rows[2].item->decide(-1);
    step();
    EXPECT_EQ(machine->pushes.size(), pushes);
    EXPECT_EQ(release->pending_valet(), 0);
    EXPECT_EQ(release->last_valet(), 0);
}

TEST_F(ValetListsTest, TheEquipRuleFollowsTheRaceAndItemBytes) {
    // The outcome depends on both the race byte and the item id. With race byte 0x04, 0x14000000
    // and 0x14800000 pass while 0x14200000 fails; 0x14000000 itself fails for 0x01 and 0x02.
    const struct {
        std::uint8_t race_byte;
        gameid::ITEM_ID item;
        bool allowed;
    } cases[] = {
        {0x04, 0x14000000, true},  {0x08, 0x141F0000, true}, {0x04, 0x14800000, true}, {0x04, 0x14200000, false},
        {0x01, 0x14000000, false}, {0x02, 0x14000000, false}, {0x01, 0x11000000, true}, {0x01, 0x11200000, true},
        {0x02, 0x11200000, false}, {0x02, 0x11400000, true}, {0x00, 0x13000000, false}, {0x04, 0x12000000, false},
    };
    for (const auto& c : cases) {
        const auto race = battle_data_test::race_record(1, c.race_byte);
        Info::iteminf_t record = item(c.item, 0, 0);
        // The cast to int prints the race byte as a number, not a character. std::hex comes after
        // it, so only the item id is printed in hex.
        EXPECT_EQ(Camp::can_race_equip(race, record), c.allowed) << int(c.race_byte) << " " << std::hex << c.item;
    }
}

TEST_F(ValetListsTest, AnEnabledUnitOpensItsSlotListWithTheItem) {
    auto unit = valet(0x35000001);
    Data::stock().restore({{ring, 1}});
    // The state gets its item the way a previous screen would pass it: a device paired with the
    // item id, each wrapped in an Any.
    auto units = open<Camp::choice_equip_unit_state_t>(1, Any::any_t(UI::result_pair_t(device_t::key, Any::any_t(ring))));
    ASSERT_NE(units, nullptr);
    const auto rows = rows_of(*units);
    // A valet is listed, so the order row comes first; then the human and
    // the valet.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].item->user_value_1, human_race);
    EXPECT_EQ(rows[2].item->user_value_1, 0x35000001);
    rows[2].item->decide(-1);
    step();
    ASSERT_FALSE(machine->pushes.empty());
    EXPECT_EQ(machine->pushes.back().event, 313u);
    const auto slots = current<Camp::choice_equip_slot_state_t>();
    ASSERT_NE(slots, nullptr);
    // The slot list must have been opened for the valet in row 2, not for the human listed just
    // above it.
    EXPECT_FALSE(slots->is_human());
}

TEST_F(ValetListsTest, TheSlotListOffersOneEmptySlotWhilePlacing) {
    auto unit = valet(0x35000001);
    Data::stock().restore({{ring, 1}, {charm, 1}, {spare, 1}});
    ASSERT_NE(unit->carried().push(*Info::find_iteminf(ring)), Data::carry_on_items_t::npos);
    ASSERT_NE(unit->carried().push(*Info::find_iteminf(charm)), Data::carry_on_items_t::npos);
    // The first pass places an item and the second passes 0, which means nothing is being placed.
    // Only the colour of the first empty slot may differ between them.
    for (const gameid::ITEM_ID placing : {spare, gameid::ITEM_ID {0}}) {
        // The entry holds a plain pointer to the valet, so the shared pointer above has to outlive
        // the opened state.
        const Camp::equip_slot_param_t entry(placing, unit.get(), UI::no_item_index);
        auto slots = open<Camp::choice_equip_slot_state_t>(1, Any::any_t(UI::result_pair_t(device_t::key, Any::any_t(entry))));
        const auto rows = rows_of(*slots);
        // The four slots come from the carry limit of 4 in the config, so changing that value
        // changes this count.
        ASSERT_EQ(rows.size(), 5u);  // two carried, two empty, the closing row
        EXPECT_EQ(rows[0].colour, Camp::list_colour_normal());
        EXPECT_EQ(rows[1].colour, Camp::list_colour_normal());
        EXPECT_EQ(rows[2].colour, placing ? Camp::list_colour_normal() : Camp::list_colour_unavailable());
        EXPECT_EQ(rows[3].colour, Camp::list_colour_unavailable());
    }
    // The frame sits under the detail panel, lower for a valet.
    EXPECT_FLOAT_EQ(Camp::equip_slot_frame(true, 1.0).left, 412.0f);
    EXPECT_FLOAT_EQ(Camp::equip_slot_frame(true, 1.0).top, 381.0f);
    // The valet's frame starts 20 lower than the human's, at 401 against 381.
    EXPECT_FLOAT_EQ(Camp::equip_slot_frame(false, 1.0).top, 401.0f);
}

TEST_F(ValetListsTest, PlacingLendsAFreeCopyAndKeepsTheHeldCount) {
    auto unit = valet(0x35000001);
    Data::stock().restore({{ring, 2}});
    // Slot 0 is empty here, so one of the two copies is lent: lent becomes 1 and the total stays
    // 2.
    EXPECT_EQ(Camp::put_carried_item(0x35000001, 0, ring), (std::pair<bool, std::int32_t> {true, 7}));
    EXPECT_EQ(Data::stock().find(ring)->lent, 1);
    EXPECT_EQ(Data::stock().find(ring)->total, 2);
    // Placing item 0 empties the slot and gives the copy back, with a different second value from
    // a placement.
    EXPECT_EQ(Camp::put_carried_item(0x35000001, 0, 0), (std::pair<bool, std::int32_t> {true, 8}));
    EXPECT_EQ(Data::stock().find(ring)->lent, 0);
    // No valet was registered under this key, and the next line names an item that has no record.
    // Both give false and -1.
    EXPECT_EQ(Camp::put_carried_item(0x35000009, 0, ring), (std::pair<bool, std::int32_t> {false, -1}));
    EXPECT_EQ(Camp::put_carried_item(0x35000001, 0, 0x13000009), (std::pair<bool, std::int32_t> {false, -1}));
}

}  // namespace
