// The stock screen: an empty stock, the held and free counts with the
// unavailable colour when every copy is carried, the list order with the
// no-item line always after every item, and a choice that marks its row
// and starts the equip flow with the item.
#include "camp/stock_items.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "camp/equip_states.h"
#include "camp/shop_fixture.h"

namespace {

using namespace shop_test;
using u16s = std::vector<std::u16string>;

constexpr gameid::ITEM_ID tonic = 0x11000001;
constexpr gameid::ITEM_ID charm = 0x12000001;
constexpr gameid::ITEM_ID relic = 0x13000001;
constexpr gameid::ITEM_ID gem = 0x14000001;

class StockItemsTest : public ShopTest {};

TEST_F(StockItemsTest, AnEmptyStockShowsOnlyTheNoItemLineAndTheClosingLine) {
    put_items({item(tonic, 10, 5), item(charm, 10, 5)}, {"Tonic", "Charm"});
    // An entry held 0 times is no line either.
    (void)Data::stock().assign(charm, 0);
    const auto list = open<Camp::show_stock_items_state_t>();
    ASSERT_NE(list, nullptr);
    const auto rows = rows_of(*list);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].cell(1), u"No item");
    EXPECT_EQ(rows[0].colour, Camp::list_colour_accent());
    EXPECT_EQ(rows[0].item->user_value_1, 0);
    EXPECT_EQ(rows[1].cell(1), u"Back");
    EXPECT_EQ(list->current_menu()->header()->at(1), u"Item");
    EXPECT_EQ(list->current_menu()->header()->at(3), u"Free");
    EXPECT_EQ(list->current_menu()->rect.left, 100.0f);
    EXPECT_EQ(list->current_menu()->rect.right, 431.0f);
}

TEST_F(StockItemsTest, CountsColoursAndTheListOrder) {
    put_items({item(gem, 0, 0), item(tonic, 10, 5), item(relic, 10, 5), item(charm, 10, 5)},
              {"Gem", "Tonic", "Relic", "Charm"});
    Data::stock().restore({{tonic, 3}, {charm, 5}, {gem, 1}});
    Data::stock().find(tonic)->lent = 3;
    Data::stock().find(charm)->lent = 2;
    const auto list = open<Camp::show_stock_items_state_t>();
    EXPECT_EQ(names_of(*list), (u16s {u"Gem", u"Tonic", u"Charm", u"No item", u"Back"}));
    const auto t = row_named(*list, u"Tonic");
    EXPECT_EQ(t.cell(2), u"3");
    EXPECT_EQ(t.cell(3), u"0");
    EXPECT_EQ(t.colour, Camp::list_colour_unavailable());
    EXPECT_EQ(t.item->user_value_1, tonic);
    const auto c = row_named(*list, u"Charm");
    EXPECT_EQ(c.cell(2), u"5");
    EXPECT_EQ(c.cell(3), u"3");
    EXPECT_EQ(c.colour, Camp::list_colour_normal());
    EXPECT_EQ(Camp::list_colour_accent(), 0xFFBFFF00u);
}

// The list order is the record's place in the file, a 16-bit number: the
// 32768th record's is -32768, the lowest there is. The no-item line stays
// after it.
TEST_F(StockItemsTest, TheNoItemLineStaysLastBesideTheLowestSortKey) {
    std::vector<Info::iteminf_t> records;
    for (std::int32_t i = 0; i < 32768; ++i) records.push_back(item(0x11000100 + i, 1, 1));
    put_items(records, {});
    const gameid::ITEM_ID first = records.front().id;
    const gameid::ITEM_ID lowest = records.back().id;
    ASSERT_EQ(Info::find_iteminf(lowest)->number, -32768);
    Data::stock().restore({{first, 1}, {lowest, 1}});
    const auto list = open<Camp::show_stock_items_state_t>();
    const auto rows = rows_of(*list);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].item->user_value_1, lowest);
    EXPECT_EQ(rows[1].item->user_value_1, first);
    EXPECT_EQ(rows[2].cell(1), u"No item");
    EXPECT_EQ(rows[3].cell(1), u"Back");
}

// Choosing marks the row, plays the decide sound and pushes the equip
// flow with the item; the no-item line pushes it with item 0. Coming back
// rebuilds the list.
TEST_F(StockItemsTest, AChoiceStartsTheEquipFlowWithTheItem) {
    put_items({item(tonic, 10, 5)}, {"Tonic"});
    Data::stock().restore({{tonic, 2}});
    const auto list = open<Camp::show_stock_items_state_t>();
    Data::stock().find(tonic)->lent = 2;  // every copy carried: still chosen
    const auto rows = rows_of(*list);
    for (const std::size_t index : {0u, 1u}) {
        machine->pushes.clear();
        forget_sounds();
        auto* row = rows_of(*list).at(index).item;
        row->decide(-1);
        EXPECT_EQ(sounds(), std::vector<std::int32_t> {UI::sound_request_decide});
        EXPECT_EQ(row->color, Camp::list_colour_chosen());
        EXPECT_TRUE(row->color_override);
        ASSERT_EQ(machine->pushes.size(), 1u);
        EXPECT_EQ(machine->pushes[0].event, 312u);
        const auto* pair = machine->pushes[0].param.get_if<UI::result_pair_t>();
        ASSERT_NE(pair, nullptr);
        EXPECT_EQ(pair->first, device_t::none);
        const auto* item_id = pair->second.get_if<gameid::ITEM_ID>();
        ASSERT_NE(item_id, nullptr);
        EXPECT_EQ(*item_id, index == 0 ? tonic : 0);
        // The equip flow's unit list opens over the stock; leaving it
        // comes back to the stock.
        step(3);
        const auto units = current<Camp::choice_equip_unit_state_t>();
        ASSERT_NE(units, nullptr);
        EXPECT_EQ(units->item(), index == 0 ? tonic : 0);
        units->back_cancelled(device_t::key);
        step(3);
        EXPECT_EQ(current<Camp::show_stock_items_state_t>(), list);
    }
    // Rebuilt: the counts and colour follow the stock.
    const auto again = row_named(*list, u"Tonic");
    EXPECT_EQ(again.cell(3), u"0");
    EXPECT_EQ(again.colour, Camp::list_colour_unavailable());
}

}  // namespace
