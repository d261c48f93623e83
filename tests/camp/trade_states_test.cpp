// The shop's trade screens: which goods are on sale by chapter and codes,
// the reasons a row is refused and which one wins, the counts offered and
// taken again when the answer comes, a buy and a sale with their save and
// sound, the question before a flagged sale, a sale whose count equals one
// of the question's answers, the money preview, and the message templates
// that take the item's name only as an argument.
#include "camp/trade_states.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "camp/shop_fixture.h"
#include "camp/stock_items.h"
#include "ui/screens/count_state.h"
#include "ui/screens/notice_state.h"
#include "ui/screens/yes_no_state.h"

namespace {

using namespace shop_test;
using u16s = std::vector<std::u16string>;

constexpr gameid::ITEM_ID tonic = 0x11000001;  // category 17
constexpr gameid::ITEM_ID salve = 0x11000002;
constexpr gameid::ITEM_ID elixir = 0x11000003;
constexpr gameid::ITEM_ID charm = 0x12000001;  // category 18
constexpr gameid::ITEM_ID relic = 0x13000001;  // category 19
constexpr gameid::ITEM_ID gem = 0x14000001;    // category 20: asked about before a sale
constexpr gameid::ITEM_ID ward = 0x11000004;
constexpr gameid::ITEM_ID cursed = 0x11000005;

TEST(TradeListing, GoodsAreOnSaleByChapterAndCodes) {
    const struct {
        std::int32_t buy, threshold, continue_flag, chapter, option;
        bool listed;
    } cases[] = {
        {10, 3, 0, 3, 0, true},
        {10, 4, 0, 3, 0, false},
        {10, 4, 1, 3, 0, true},
        {10, 3, 1, 3, 0, true},
        {10, 0x7FFFFFF0, 0, 99, 0, false},
        {10, 0x7FFFFFF0, 1, 0, 0, true},
        {10, 0x7FFFFFF1, 0, 0, 0, true},
        {10, 0x7FFFFFF2, 1, 0, 2, false},
        {10, 0x7FFFFFF2, 0, 0, 3, true},
        {10, 0x7FFFFFFF, 1, 0, 1, false},
        {10, 0x7FFFFFFE, 1, 0, 0, true},  // any other number: on sale while "ContinueFlag" is set
        {10, -5, 0, 0, 0, true},
        {0, 0, 1, 9, 1, false},  // a good without a price is never offered
        {-1, 0x7FFFFFF1, 1, 9, 1, false},
    };
    for (const auto& c : cases) {
        const auto record = item(tonic, c.buy, 0, c.threshold);
        EXPECT_EQ(Camp::on_sale(record, c.continue_flag, c.chapter, c.option), c.listed)
            << std::hex << c.threshold << std::dec << " flag " << c.continue_flag << " chapter " << c.chapter
            << " option " << c.option << " buy " << c.buy;
    }
}

class TradeTest : public ShopTest {
public:
    void SetUp() override {
        ShopTest::SetUp();
        put_items({item(tonic, 30, 15, 3), item(salve, 100, 50, 4), item(charm, 20, 10, 0x7FFFFFF0),
                   item(relic, 40, 20, 0x7FFFFFF2), item(gem, 0, 200, 0, Camp::item_flag_ask_before_sale),
                   item(ward, 5, 0, 0x7FFFFFFF), item(elixir, 60, 30, 1), item(cursed, 0, 0, 0)},
                  {"Tonic", "Salve", "Charm", "Relic", "Gem", "Ward", "Elixir", "Cursed"});
        SetScriptVar("ContinueFlag", 0);
        SetScriptVar("ChapterNo", 3);
    }
};

TEST_F(TradeTest, TheGoodsListFollowsTheChapterTheContinueFlagAndTheStartOption) {
    (void)Data::set_money(500);
    auto list = open<Camp::retail_state_t>(0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(names_of(*list), (u16s {u"Tonic", u"Elixir", u"Back"}));

    SetScriptVar("ContinueFlag", 1);
    list = open<Camp::retail_state_t>(3);
    EXPECT_EQ(names_of(*list), (u16s {u"Tonic", u"Salve", u"Charm", u"Relic", u"Elixir", u"Back"}));
    const auto tonic_row = row_named(*list, u"Tonic");
    EXPECT_EQ(tonic_row.cell(2), u"30");
    EXPECT_EQ(tonic_row.cell(3), u"0");
    EXPECT_EQ(tonic_row.cell(4), u"0");
    EXPECT_EQ(tonic_row.colour, Camp::list_colour_normal());
    EXPECT_EQ(list->current_menu()->header()->at(2), u"Price");
    EXPECT_EQ(list->frame().left, 464.0f);
    EXPECT_EQ(list->frame().right, 815.0f);
    EXPECT_EQ(list->frame().top, 168.0f);
}

// 192 wins over 193 on the goods list, 196 over 195 on the stock list; a
// refused row is grey and, chosen, shows its reason with the item's name.
TEST_F(TradeTest, RefusalReasonsTheirPrecedenceAndTheirNotices) {
    files.config(R"({"0": {"1": 1000, "3": 2, "4": 99, "5": 99, "6": 99}})");
    orvik::btConfig::table().set_needs_load();
    SetScriptVar("ContinueFlag", 1);
    (void)Data::set_money(99);
    (void)Data::stock().assign(salve, 2);  // at its limit, and 99 < 100
    (void)Data::stock().assign(tonic, 2);  // at its limit, money enough
    auto buy = open<Camp::retail_state_t>();
    const auto salve_row = row_named(*buy, u"Salve");
    EXPECT_EQ(salve_row.colour, Camp::list_colour_unavailable());
    EXPECT_EQ(Camp::list_colour_unavailable(), 0xFF666666u);
    salve_row.item->decide(-1);
    step();
    EXPECT_NE(current<UI::notice_state_t>(), nullptr);
    EXPECT_EQ(last_notice(), u"Not enough money for Salve.");
    answer(1);
    ASSERT_EQ(current<Camp::retail_state_t>(), buy);
    row_named(*buy, u"Tonic").item->decide(-1);
    step();
    EXPECT_EQ(last_notice(), u"No room for Tonic.");
    answer(1);
    EXPECT_EQ(Data::stock().count(tonic), 2) << "a notice's answer buys nothing";

    // Selling: the purse near its cap, and every gem lent.
    (void)Data::set_money(980);
    (void)Data::stock().assign(gem, 3);
    Data::stock().find(gem)->lent = 3;
    auto sell = open<Camp::purchase_state_t>();
    EXPECT_EQ(names_of(*sell), (u16s {u"Tonic", u"Salve", u"Gem", u"Back"}));
    const auto gem_row = row_named(*sell, u"Gem");
    EXPECT_EQ(gem_row.colour, Camp::list_colour_unavailable());
    EXPECT_EQ(gem_row.cell(3), u"3");
    EXPECT_EQ(gem_row.cell(4), u"0");
    gem_row.item->decide(-1);
    step();
    EXPECT_EQ(last_notice(), u"Every Gem is carried.");
    answer(1);
    row_named(*sell, u"Salve").item->decide(-1);
    step();
    EXPECT_EQ(last_notice(), u"The purse cannot take the price of Salve.");
    answer(1);
    EXPECT_EQ(row_named(*sell, u"Tonic").colour, Camp::list_colour_normal()) << "980 + 15 is within the cap";
}

// Money 100, price 30, held 2, limit 99: three can be bought; the count
// previews the purse; buying three leaves 10 and five held, saves and
// plays "se087"; the list shows the new counts.
TEST_F(TradeTest, ABuyTakesTheCountSavesAndPlaysItsSound) {
    (void)Data::set_money(100);
    (void)Data::stock().assign(tonic, 2);
    auto buy = open<Camp::retail_state_t>();
    EXPECT_EQ(buy->max_buy_count(*Info::find_iteminf(tonic), 65535), 3);
    EXPECT_EQ(buy->max_buy_count(*Info::find_iteminf(tonic), 2), 2);

    // The row's highlight previews one copy.
    std::vector<std::shared_ptr<const void>> payloads;
    row_named(*buy, u"Tonic").item->select_callback(payloads);
    EXPECT_EQ(observed(Camp::key_money_change), -30);
    EXPECT_EQ(observed(Camp::key_money_after), 70);

    row_named(*buy, u"Tonic").item->decide(-1);
    step();
    auto count = current<UI::count_state_t>();
    ASSERT_NE(count, nullptr);
    ASSERT_NE(last_count(), nullptr);
    EXPECT_EQ(last_count()->maximum, 3);
    EXPECT_EQ(last_count()->minimum, 1);
    EXPECT_EQ(last_count()->position.x, 815.0f + 20.0f);
    EXPECT_EQ(last_count()->position.y, 168.0f);
    EXPECT_EQ(buy->selected(), tonic);
    last_count()->highlight_callback(2);
    EXPECT_EQ(observed(Camp::key_money_change), -60);
    EXPECT_EQ(observed(Camp::key_money_after), 40);
    last_count()->highlight_callback(UI::count_param_t::count_no_number);
    EXPECT_EQ(observed(Camp::key_money_change), 0);

    // The count's own row for 3.
    const auto numbers = rows_of(*count);
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.front().cell(1), u"3");
    forget_sounds();
    numbers.front().item->decide(-1);
    step();
    EXPECT_EQ(batch_sound(), u"se087");
    ASSERT_EQ(current<Camp::retail_state_t>(), buy);
    EXPECT_EQ(Data::money(), 10);
    EXPECT_EQ(Data::stock().count(tonic), 5);
    EXPECT_EQ(observed(Camp::key_money), 10);
    EXPECT_EQ(saves(), "201,2");
    EXPECT_EQ(buy->selected(), 0);
    EXPECT_EQ(row_named(*buy, u"Tonic").cell(3), u"5");
    EXPECT_EQ(row_named(*buy, u"Tonic").colour, Camp::list_colour_unavailable()) << "10 < 30 now";

    // The closing row resets the preview.
    auto rows = rows_of(*buy);
    rows.back().item->select_callback(payloads);
    EXPECT_EQ(observed(Camp::key_money_change), 0);
    EXPECT_EQ(observed(Camp::key_money_after), 10);
}

// The count is taken again when the answer comes: money spent meanwhile
// buys fewer; answers outside 1 .. 65535 and a cancel buy nothing.
TEST_F(TradeTest, TheCountIsTakenAgainWhenTheAnswerComes) {
    const struct {
        std::int32_t money_then, answer, bought;
    } cases[] = {
        {100, 3, 3}, {50, 3, 1}, {100, 0, 0}, {100, 65536, 0}, {100, -3, 0},
        {100, static_cast<std::int32_t>(0x80000000u), 0},
    };
    for (const auto& c : cases) {
        (void)Data::stock().assign(tonic, 0);
        (void)Data::set_money(100);
        const auto buy = open<Camp::retail_state_t>();
        row_named(*buy, u"Tonic").item->decide(-1);
        step();
        ASSERT_NE(current<UI::count_state_t>(), nullptr)
            << c.answer << " " << platform::text::utf16_to_utf8(last_notice()) << " " << pushed_events().size();
        (void)Data::set_money(c.money_then);
        answer(c.answer);
        ASSERT_EQ(current<Camp::retail_state_t>(), buy) << c.answer;
        EXPECT_EQ(Data::stock().count(tonic), c.bought) << c.answer;
        EXPECT_EQ(Data::money(), c.money_then - 30 * c.bought) << c.answer;
    }
    EXPECT_EQ(saves(), "201,2 201,2");
}

// Nothing to buy at all: notice 194.
TEST_F(TradeTest, AGoodThatCannotBeBoughtAtAllSaysSo) {
    files.config(R"({"0": {"1": 1000, "3": 1}})");
    orvik::btConfig::table().set_needs_load();
    (void)Data::set_money(1000);
    auto buy = open<Camp::retail_state_t>();
    // More lent than the lowered limit: can_push still answers within the
    // lent count, but no count fits.
    (void)Data::stock().assign(tonic, 0);
    EXPECT_EQ(buy->max_buy_count(*Info::find_iteminf(tonic), 65535), 1);
    (void)Data::stock().assign(tonic, 1);
    EXPECT_EQ(buy->max_buy_count(*Info::find_iteminf(tonic), 65535), 0);
    buy->select(*Info::find_iteminf(tonic), device_t::key, 0);
    step();
    EXPECT_EQ(last_notice(), u"Tonic cannot be bought.");
}

// A flagged item asks first; "no" goes back to the list, "yes" rebuilds
// it and opens the count straight away.
TEST_F(TradeTest, AFlaggedItemIsAskedAboutBeforeItsCount) {
    (void)Data::set_money(0);
    (void)Data::stock().assign(gem, 2);
    auto sell = open<Camp::purchase_state_t>();
    EXPECT_EQ(sell->max_sell_count(*Info::find_iteminf(gem), 65535), 2);

    row_named(*sell, u"Gem").item->decide(-1);
    step();
    ASSERT_NE(current<UI::yes_no_state_t>(), nullptr);
    const auto* pair = machine->pushes.back().param.get_if<UI::result_pair_t>();
    ASSERT_NE(pair, nullptr);
    const auto* question = pair->second.get_if<UI::yes_no_param_t>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->question.view(), u"Sell Gem?");
    EXPECT_EQ(question->yes_response, Camp::response_sell_yes);
    EXPECT_EQ(question->no_response, Camp::response_sell_no);

    answer(72);
    EXPECT_EQ(current<Camp::purchase_state_t>(), sell);
    EXPECT_EQ(sell->confirmed(), 0);
    EXPECT_EQ(pushed_events(), (std::vector<unsigned int> {2}));

    row_named(*sell, u"Gem").item->decide(-1);
    step();
    answer(71);
    ASSERT_NE(current<UI::count_state_t>(), nullptr) << "the count opens right after the rebuild";
    EXPECT_EQ(pushed_events(), (std::vector<unsigned int> {2, 2, 4}));
    EXPECT_EQ(sell->confirmed(), 0);
    EXPECT_EQ(sell->selected(), gem);
    EXPECT_EQ(last_count()->maximum, 2);
    last_count()->highlight_callback(2);
    EXPECT_EQ(observed(Camp::key_money_change), 400);
    EXPECT_EQ(observed(Camp::key_money_after), 400);
    forget_sounds();
    answer(1);
    EXPECT_EQ(Data::money(), 200);
    EXPECT_EQ(Data::stock().count(gem), 1);
    EXPECT_EQ(saves(), "201,2");
    EXPECT_EQ(batch_sound(), u"se087");
}

// Confirmed, but the purse has filled meanwhile: no count of nothing is
// offered; the notice says nothing can be sold.
TEST_F(TradeTest, AConfirmedSaleThatHasBecomeImpossibleSaysSo) {
    (void)Data::set_money(0);
    (void)Data::stock().assign(gem, 2);
    auto sell = open<Camp::purchase_state_t>();
    row_named(*sell, u"Gem").item->decide(-1);
    step();
    (void)Data::set_money(1000);
    answer(71);
    EXPECT_EQ(current<UI::count_state_t>(), nullptr);
    EXPECT_NE(current<UI::notice_state_t>(), nullptr);
    EXPECT_EQ(last_notice(), u"Gem cannot be sold.");
    answer(1);
    EXPECT_EQ(current<Camp::purchase_state_t>(), sell);
    EXPECT_EQ(Data::stock().count(gem), 2);
}

// A count equal to one of the question's answers is a count: the answer
// is told apart by the dialog that gave it.
TEST_F(TradeTest, ASaleOfACountEqualToAQuestionAnswerSellsThatCount) {
    const struct {
        gameid::ITEM_ID item;
        const char16_t* name;
        std::int32_t count;
    } cases[] = {{gem, u"Gem", 71}, {gem, u"Gem", 72}, {tonic, u"Tonic", 71}, {tonic, u"Tonic", 72}};
    // Room in the purse for every copy.
    files.config(R"({"0": {"1": 100000, "3": 99, "6": 99}})");
    orvik::btConfig::table().set_needs_load();
    for (const auto& c : cases) {
        (void)Data::set_money(0);
        Data::stock().restore({{c.item, 100}});
        auto sell = open<Camp::purchase_state_t>();
        row_named(*sell, c.name).item->decide(-1);
        step();
        if (c.item == gem) answer(71);
        ASSERT_NE(current<UI::count_state_t>(), nullptr) << c.count;
        answer(c.count);
        ASSERT_EQ(current<Camp::purchase_state_t>(), sell);
        EXPECT_EQ(Data::stock().count(c.item), 100 - c.count) << c.count;
        EXPECT_EQ(sell->confirmed(), 0) << c.count;
        EXPECT_EQ(current<UI::count_state_t>(), nullptr) << "no second count after the sale";
    }
}

// Selling stops at the copies not lent and at the money cap.
TEST_F(TradeTest, SellingStopsAtTheFreeCopiesAndTheCap) {
    (void)Data::set_money(900);
    (void)Data::stock().assign(tonic, 10);
    Data::stock().find(tonic)->lent = 6;
    auto sell = open<Camp::purchase_state_t>();
    const Info::iteminf_t& record = *Info::find_iteminf(tonic);
    EXPECT_EQ(sell->max_sell_count(record, 65535), 4);  // (1000 - 900) / 15 = 6 > 4 free
    (void)Data::set_money(950);
    EXPECT_EQ(sell->max_sell_count(record, 65535), 3);  // 50 / 15
    EXPECT_EQ(sell->max_sell_count(record, 2), 2);
    row_named(*sell, u"Tonic").item->decide(-1);
    step();
    EXPECT_EQ(last_count()->maximum, 3);
    answer(3);
    EXPECT_EQ(Data::money(), 995);
    EXPECT_EQ(Data::stock().count(tonic), 7);
    // Nothing more fits the purse: notice 197.
    (void)Data::set_money(1000);
    sell->select(record, device_t::key, 0, false);
    step();
    EXPECT_EQ(last_notice(), u"Tonic cannot be sold.");
}

// The templates are data: a name never becomes a pattern, and a template
// that does not take one name gives the empty message.
TEST_F(TradeTest, TheItemNameReachesTheTemplateOnlyAsAnArgument) {
    texts["2"][std::to_string(tonic)] = "100%n %s %d";
    files.put_bytes("btText", orvik::binvalue::json_to_document(texts));
    Info::set_bt_text_needs_load();
    (void)Data::set_money(0);
    auto buy = open<Camp::retail_state_t>();
    row_named(*buy, u"100%n %s %d").item->decide(-1);
    step();
    EXPECT_EQ(last_notice(), u"Not enough money for 100%n %s %d.");
    answer(1);

    texts["0"]["192"] = "%d coins short for %s";
    files.put_bytes("btText", orvik::binvalue::json_to_document(texts));
    Info::set_bt_text_needs_load();
    row_named(*buy, u"100%n %s %d").item->decide(-1);
    step();
    EXPECT_EQ(last_notice(), u"") << "a template that does not match is refused, not run";
    EXPECT_NE(current<UI::notice_state_t>(), nullptr) << "the notice still opens";
}

}  // namespace
