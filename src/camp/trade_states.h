// The shop's two list screens, opened from the shop's root menu: the goods
// the shop sells (camp event 305, the player buys) and the party's stock it
// buys back (306, the player sells). Each row shows the item's icon, name,
// price, held and free counts; a row the trade cannot take stays listed in
// grey and, chosen, says why. A trade asks for a count beside the list
// while the money panel previews the purse after it; the count is taken
// again from the money and the stock as they are when the answer comes, so
// no trade takes the money below 0 or past its cap, leaves fewer copies
// than are lent or more than the stock limit. After each trade the camp
// saves through "CMP_Save" and the list is built again. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "data/game_ids.h"
#include "data/skill_records.h"
#include "olib/input_info.h"
#include "ui/screens/list_state.h"

namespace orvik::Camp {

// What the item table's chapter threshold of a good may hold beside a
// chapter number.
namespace chapter_code {
inline constexpr std::int32_t never = 0x7FFFFFFF;
inline constexpr std::int32_t after_continue = 0x7FFFFFF0;  // on sale once "ContinueFlag" is set
inline constexpr std::int32_t always = 0x7FFFFFF1;
inline constexpr std::int32_t odd_option = 0x7FFFFFF2;  // on sale when the camp's start option is odd
}  // namespace chapter_code

// Whether a good is on sale: never for a buy price below 1; else by its
// threshold and the codes above; any other threshold when it is not above
// the chapter number ("ChapterNo"), and always while "ContinueFlag" is set.
bool on_sale(const Info::iteminf_t& record, std::int32_t continue_flag, std::int32_t chapter, std::int32_t option);

// The refusal reasons: battle texts of group 0, each a message with one
// place for the item's name.
namespace trade_reason {
inline constexpr std::int32_t short_of_money = 192;    // buy: money below the price
inline constexpr std::int32_t stock_full = 193;        // buy: the stock takes no more
inline constexpr std::int32_t cannot_buy = 194;        // buy: no count can be bought
inline constexpr std::int32_t purse_full = 195;        // sell: the money would pass its cap
inline constexpr std::int32_t all_lent = 196;          // sell: every copy is carried
inline constexpr std::int32_t cannot_sell = 197;       // sell: no count can be sold
inline constexpr std::int32_t ask_before_sale = 198;   // sell: the question for a flagged item
}  // namespace trade_reason

// The answers of the sale question.
inline constexpr UI::RESPONSE_ID response_sell_yes = static_cast<UI::RESPONSE_ID>(71);
inline constexpr UI::RESPONSE_ID response_sell_no = static_cast<UI::RESPONSE_ID>(72);

// The flag bit of an item asked about before it is sold.
inline constexpr std::uint8_t item_flag_ask_before_sale = 0x08;

// The integer observables of the money panel: the money, the change of the
// pending trade, the money after it.
inline constexpr std::int32_t key_money = 1, key_money_change = 2, key_money_after = 3;

// The camp screens' sound requests after a buy and a sale ("se087").
inline constexpr std::int32_t sound_request_bought = 4;
inline constexpr std::int32_t sound_request_sold = 5;

// The reason "CMP_Save" is called with after a trade.
inline constexpr std::int32_t save_after_trade = 2;

// The largest count a dialog offers and a trade takes.
inline constexpr std::int32_t most_trade_count = 65535;

// The base of both screens: frame, columns, headings, the money panel, the
// closing row's preview, the count dialog, and the answers of the dialogs
// it opened.
class base_trade_state_t : public UI::list_state_t {
public:
    ~base_trade_state_t() override;

    // The btText id of the price column's heading.
    std::int32_t price_heading() const noexcept { return price_heading_; }
    // The list frame, as last computed.
    const widget::rect_t& frame() const noexcept { return frame_; }
    // The item whose count dialog or question is open; 0 for none.
    gameid::ITEM_ID selected() const noexcept { return selected_; }

    // The most copies of the item that can be bought, for a wish of n: the
    // money over the price, and what the stock limit leaves above the held
    // count. Changes nothing.
    std::int32_t max_buy_count(const Info::iteminf_t& record, std::int32_t n) const;
    // The most that can be sold, for a wish of n: the copies not lent, and
    // what the money cap leaves room for. Changes nothing.
    std::int32_t max_sell_count(const Info::iteminf_t& record, std::int32_t n) const;

    // Clears the selection; a fresh entry takes the camp help panel (shown)
    // and the shop's money panel, both held while the screen lives. Every
    // entry and answer rebuilds the list.
    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;
    // The answer of the dialog this screen opened last, by that dialog: a
    // count goes to on_count, a question's answer to on_question, a
    // notice's to nobody. So a count can never be taken for a question's
    // answer, nor the other way round. Always rebuilds.
    std::int32_t classify_response(UI::RESPONSE_ID response, const Any::any_t& param) override;

protected:
    base_trade_state_t(const std::shared_ptr<base_trade_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                       const Any::any_t& param, std::int32_t price_heading);

    // Left 464, top 168, 351 wide, the camp list height.
    void menu_rectangle(widget::rect_t& rect) override;
    // Icon (1.0), name (5.5), price (3.5), held (2.5), free (2.5); the
    // numbers right-aligned.
    void fill_columns(widget::Menu::list_columns_t& columns, const Any::any_t& param) override;
    // 140, the price heading, 141, 142.
    void fill_list_header(widget::Menu::list_header_t& header, const Any::any_t& param) override;
    // The closing row's highlight: no change, the money as it is, and the
    // closing row's help line.
    void customize_back_item(widget::Menu::list_item_t& back_item, const Any::any_t& param) override;

    // The dialog answers. n is the dialog's answer as given.
    virtual void on_count(std::int32_t n) = 0;
    virtual void on_question(std::int32_t n);

    // Opens the notice of the reason with the item's name.
    void show_reason(std::int32_t reason, const Info::iteminf_t& record, input_info::device device);
    // Opens the sale question (198) for the item.
    void ask_before_sale(const Info::iteminf_t& record, input_info::device device);
    // Selects the item and opens the count dialog for at most `maximum`
    // beside the list; each number under the cursor previews the money
    // changed by number x price_per_copy (negative when buying).
    void open_trade_count(const Info::iteminf_t& record, std::int32_t maximum, std::int32_t price_per_copy,
                          input_info::device device);
    // Sets the money panel's change and balance for a change of `change`.
    void preview_money(std::int64_t change);
    // After a trade: the panel's money, "CMP_Save" with 2 and the sound.
    void finish_trade(std::int32_t sound_request);

    // The record of the selected item; null when none is selected or the
    // table no longer holds it.
    const Info::iteminf_t* selected_record() const;
    void set_selected(gameid::ITEM_ID item) noexcept { selected_ = item; }

    // A row with the item's cells, the price and counts, the colour of its
    // reason, deciding into `decide` and previewing `change` of money.
    std::shared_ptr<widget::Menu::list_item_t> make_trade_row(const Info::iteminf_t& record, std::int32_t price,
                                                              std::int32_t reason, std::int64_t change,
                                                              std::function<void(input_info::device)> decide);

private:
    enum class dialog_t { none, notice, question, count };

    std::int32_t price_heading_;
    widget::rect_t frame_ {};
    gameid::ITEM_ID selected_ = 0;
    // The dialog opened last and not answered yet.
    dialog_t awaiting_ = dialog_t::none;
};

// The goods of the shop (camp event 305).
class retail_state_t final : public base_trade_state_t {
public:
    retail_state_t(const std::shared_ptr<retail_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                   const Any::any_t& param);

    // A row chosen: its reason's notice; else the count dialog, or notice
    // 194 when not even one copy can be bought.
    void select(const Info::iteminf_t& record, input_info::device device, std::int32_t reason);

protected:
    // The goods on sale in the item table's list order: reason 193 when
    // the stock takes no more, 192 (first) when the money is short.
    std::int32_t fill_rows(rows_t& rows, const Any::any_t& param, std::int32_t& cursor) override;
    // Buys the count, as far as money and stock allow now.
    void on_count(std::int32_t n) override;
};

// The party's stock the shop buys (camp event 306).
class purchase_state_t final : public base_trade_state_t {
public:
    purchase_state_t(const std::shared_ptr<purchase_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                     const Any::any_t& param);

    // A row chosen: with skip the count dialog at once; otherwise the
    // reason's notice, notice 197 when nothing can be sold, the question
    // for a flagged item, else the count dialog.
    void select(const Info::iteminf_t& record, input_info::device device, std::int32_t reason, bool skip);

    // The item whose sale was just confirmed; 0 for none.
    gameid::ITEM_ID confirmed() const noexcept { return confirmed_; }

protected:
    // The stocked items with a sell price and copies held, in list order:
    // reason 195 when the money would pass its cap, 196 (first) when every
    // copy is lent.
    std::int32_t fill_rows(rows_t& rows, const Any::any_t& param, std::int32_t& cursor) override;
    // A confirmed sale opens its count dialog once the list stands.
    void menu_built(widget::Menu::list_t& menu) override;
    // Sells the count, as far as the stock and the cap allow now.
    void on_count(std::int32_t n) override;
    // Yes confirms the selected item's sale, no forgets it.
    void on_question(std::int32_t n) override;

private:
    gameid::ITEM_ID confirmed_ = 0;
};

}  // namespace orvik::Camp
