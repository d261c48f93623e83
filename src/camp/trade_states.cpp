/*
 * Runs the buying and selling lists over one shared base. A decided row goes to select, which
 * explains a refusal, asks a question or opens the count dialog; the answer comes back through
 * classify_response and reaches on_count, which works out the limit again, changes stock and
 * money, and ends in finish_trade. The base remembers the picked item and which dialog is awaited,
 * since a response carries only a number. Every response reopens the menu, so prices, counts and
 * colours are built from the state after the trade.
 */
#include "camp/trade_states.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "battle/command/battle_texts_access.h"
#include "battle/command/screen_helpers.h"
#include "camp/camp_viewers.h"
#include "camp/stock_items.h"
#include "data/money_and_difficulty.h"
#include "data/stock_items.h"
#include "olib/rounding.h"
#include "olib/shell_services.h"
#include "script/script_vars.h"
#include "ui/battle_texts.h"
#include "ui/observables.h"
#include "ui/screens/choice_state.h"
#include "ui/screens/corner_viewers.h"
#include "ui/screens/dialog_params.h"

namespace orvik::Camp {

namespace wm = widget::Menu;

namespace {

constexpr std::int32_t retail_price_heading = 144;
constexpr std::int32_t purchase_price_heading = 145;

// The frame: 351 pixels wide from 464.5 rounded half to even.
constexpr float trade_left = 464.5f;
constexpr float trade_width = 351.0f;
// The count dialog stands this far right of the list.
constexpr float count_gap = 20.0f;

// The columns: the name column is 10.5 cells less five.
constexpr float trade_states_icon_width = 1.0f;
constexpr float price_width = 3.5f;
constexpr float trade_states_count_width = 2.5f;
// The name column comes to 10.5 - 5 = 5.5 cells.
float trade_states_name_width() { return 10.5f - Battle::round_half_even(5.0f); }

constexpr const char* continue_variable = "ContinueFlag";
constexpr const char* chapter_variable = "ChapterNo";

std::u16string trade_states_text_of(const shared_wstring_t& text) { return std::u16string(text.view()); }

// Out-of-range values stop at the nearest limit instead of wrapping: 3,000,000,000 becomes
// 2,147,483,647.
std::int32_t clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The held and lent counts of an item; both 0 without a stock entry.
std::pair<std::int32_t, std::int32_t> held_and_lent(gameid::ITEM_ID item) {
    const std::shared_ptr<Data::stock_item_t> entry = Data::stock().find(item);
    return entry ? std::pair {entry->total, entry->lent} : std::pair {0, 0};
}

}  // namespace

// Decides whether the shop offers an item. A buy price below 1 keeps it out whatever its
// availability code says, which also means that no offered item has a price of zero.
bool on_sale(const Info::iteminf_t& record, std::int32_t continue_flag, std::int32_t chapter, std::int32_t option) {
    if (record.buy_price < 1) return false;
    switch (record.availability) {
    case chapter_code::never:
        return false;
    case chapter_code::after_continue:
        return continue_flag != 0;
    case chapter_code::always:
        return true;
    case chapter_code::odd_option:
        // Only the lowest bit of the option counts, so 1 and 3 offer the item while 0 and 2 do
        // not.
        return (option & 1) != 0;
    default:
        // A code not matched above is the first chapter that sells the item. Code 4 is refused in
        // chapter 3 and offered from chapter 4 on. A non-zero continue flag lifts the chapter
        // limit altogether, but does not override the special codes, which are matched first.
        return record.availability <= (continue_flag != 0 ? std::numeric_limits<std::int32_t>::max() : chapter);
    }
}

// --- the base ------------------------------------------------------------------------

base_trade_state_t::base_trade_state_t(const std::shared_ptr<base_trade_state_t>& self,
                                       std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param,
                                       std::int32_t price_heading)
    : UI::list_state_t(self, std::move(bridge), param), price_heading_(price_heading) {}

base_trade_state_t::~base_trade_state_t() = default;

// Returns how many of n copies can be bought, limited by both stock room and money. The result may
// be zero or less, so callers test it before trading.
std::int32_t base_trade_state_t::max_buy_count(const Info::iteminf_t& record, std::int32_t n) const {
    // This test also keeps the division by the price below from dividing by zero.
    if (record.buy_price < 1) return 0;
    const Data::stock_items_t& stock = Data::stock();
    const std::int32_t held = stock.count(record.id);
    const std::int32_t wanted = clamp32(std::int64_t {held} + n);
    // The stock is asked, through a const reference, what total it would settle on, and the room
    // is that total less what is held. If 8 are held, n is 5 and the answer is 10, there is room
    // for 2; with money 1000 and price 700 only 1 can be bought.
    const std::int32_t total = stock.set_total(record.id, wanted).total;
    const std::int64_t by_money = Data::money() / record.buy_price;
    return clamp32(std::min<std::int64_t>(by_money, std::int64_t {total} - held));
}

// The mirror of max_buy_count: the limits are the copies that can leave the stock and the room
// left in the purse.
std::int32_t base_trade_state_t::max_sell_count(const Info::iteminf_t& record, std::int32_t n) const {
    if (record.sell_price < 1) return 0;
    const Data::stock_items_t& stock = Data::stock();
    const std::int32_t held = stock.count(record.id);
    const std::int32_t wanted = clamp32(std::int64_t {held} - n);
    const std::int32_t total = stock.set_total(record.id, wanted).total;
    // If 5 are held, n is 4 and the stock settles on 2, then 3 can leave. With money 9900, a cap
    // of 10000 and a price of 40, the purse takes 100 / 40 = 2, so the result is 2.
    const std::int64_t by_count = std::int64_t {held} - total;
    // money_cap is never below 1.
    const std::int64_t by_money = (std::int64_t {Data::money_cap()} - Data::money()) / record.sell_price;
    return clamp32(std::min(by_money, by_count));
}

// The picked item and the awaited dialog are cleared on every entry, returns included, so a later
// response cannot be matched to an earlier pick. The viewers are taken only on a fresh entry and
// held until exit.
std::int32_t base_trade_state_t::decide_entry(bool resumed, const Any::any_t&, std::int32_t&) {
    selected_ = 0;
    awaiting_ = dialog_t::none;
    if (!resumed) {
        const auto help = UI::get_camp_viewer<UI::help_viewer_for_camp_t>();
        help->show();
        keep_until_exit(help);
        keep_until_exit(UI::get_or_make_up_down_viewer());
    }
    return decision_open_menu;
}

std::int32_t base_trade_state_t::classify_response(UI::RESPONSE_ID response, const Any::any_t&) {
    // The awaited dialog is cleared as it is read, so one opening is answered once. A notice, or a
    // response nobody awaits, runs no handler.
    const dialog_t answered = std::exchange(awaiting_, dialog_t::none);
    const auto n = static_cast<std::int32_t>(response);
    // For the count dialog the response id is the chosen number itself.
    if (answered == dialog_t::count)
        on_count(n);
    else if (answered == dialog_t::question)
        on_question(n);
    return decision_open_menu;
}

// Does nothing by default. Only the selling list opens the question, and it overrides this.
void base_trade_state_t::on_question(std::int32_t) {}

void base_trade_state_t::menu_rectangle(widget::rect_t& rect) {
    // 464.5 rounds to the even 464, so the frame runs from 464 to 815.
    const float left = Battle::round_half_even(trade_left);
    // The frame is stored because open_trade_count places its dialog against it. The menu must
    // therefore have been laid out before a count is asked for.
    frame_ = widget::rect_t {left, camp_list_top, left + trade_width, camp_list_bottom(DisplayScale)};
    rect = frame_;
}

void base_trade_state_t::fill_columns(wm::list_columns_t& columns, const Any::any_t&) {
    wm::set_list_column(columns, 0, wm::list_column_t(wm::column_side::left, wm::align::left, trade_states_icon_width));
    wm::set_list_column(columns, 1, wm::list_column_t(wm::column_side::left, wm::align::left, trade_states_name_width()));
    wm::set_list_column(columns, 2, wm::list_column_t(wm::column_side::right, wm::align::right, price_width));
    wm::set_list_column(columns, 3, wm::list_column_t(wm::column_side::right, wm::align::right, trade_states_count_width));
    wm::set_list_column(columns, 4, wm::list_column_t(wm::column_side::right, wm::align::right, trade_states_count_width));
}

void base_trade_state_t::fill_list_header(wm::list_header_t& header, const Any::any_t&) {
    header.set_text(1, trade_states_text_of(UI::bt_text(UI::interface_text_group, item_list_text::name_heading)));
    // This heading is the one that differs between the two lists, and each passes its own to the
    // constructor.
    header.set_text(2, trade_states_text_of(UI::bt_text(UI::interface_text_group, price_heading_)));
    header.set_text(3, trade_states_text_of(UI::bt_text(UI::interface_text_group, item_list_text::held_heading)));
    header.set_text(4, trade_states_text_of(UI::bt_text(UI::interface_text_group, item_list_text::free_heading)));
}

void base_trade_state_t::customize_back_item(wm::list_item_t& back_item, const Any::any_t&) {
    const std::weak_ptr<const void> alive = weak_from_this();
    back_item.select_callback = [this, alive](std::vector<std::shared_ptr<const void>>&) {
        const auto keep = alive.lock();
        if (!keep) return;
        // The closing line trades nothing, so it resets the preview that the last highlighted item
        // left behind.
        preview_money(0);
        if (observables()) UI::publish_hot_help(*observables(), item_list_text::closing, UI::hot_help_third_text);
    };
}

void base_trade_state_t::show_reason(std::int32_t reason, const Info::iteminf_t& record, input_info::device device) {
    // The template is data: the name goes in only through the checked
    // formatter, never as a pattern.
    const shared_wstring_t name = UI::bt_text(item_name_group, record.id);
    const shared_wstring_t message = Battle::format_battle_text(reason, name.view());
    // Marking the dialog as a notice means that closing it changes no stock or money.
    awaiting_ = dialog_t::notice;
    open_notice(UI::notice_param_t(message), device);
}

void base_trade_state_t::ask_before_sale(const Info::iteminf_t& record, input_info::device device) {
    const shared_wstring_t name = UI::bt_text(item_name_group, record.id);
    const shared_wstring_t question = Battle::format_battle_text(trade_reason::ask_before_sale, name.view());
    // The answer carries no item, so the caller has to record the picked item before this opens
    // the question.
    awaiting_ = dialog_t::question;
    open_yes_no(UI::yes_no_param_t(question, response_sell_yes, response_sell_no), device);
}

void base_trade_state_t::open_trade_count(const Info::iteminf_t& record, std::int32_t maximum,
                                          std::int32_t price_per_copy, input_info::device device) {
    // on_count receives only a number and finds the item through this field.
    selected_ = record.id;
    // The list's scroll offset in design units moves the dialog with it.
    float offset_x = 0.0f, offset_y = 0.0f;
    // Without a current menu the offsets stay 0. The dialog then stands at 815 + 20 = 835 across
    // and 168 down.
    if (const auto menu = current_menu()) {
        const wm::view_t view = menu->save_view();
        offset_x = view.design_scroll[0];
        offset_y = view.design_scroll[1];
    }
    const UI::count_param_t::position_t position {frame_.right + count_gap + offset_x, frame_.top + offset_y};
    // The maximum is limited before it is narrowed to 16 bits, so neither a negative nor a large
    // value can wrap.
    UI::count_param_t param(position, static_cast<std::uint16_t>(std::clamp(maximum, 0, most_trade_count)));
    const std::weak_ptr<const void> alive = weak_from_this();
    // The price is negative for buying and positive for selling, so one callback serves both.
    // Three copies at -120 preview a change of -360.
    param.highlight_callback = [this, alive, price_per_copy](std::uint32_t number) {
        if (!alive.lock()) return;
        // The back row's no-number reads as a negative value: nothing.
        const std::int32_t v = std::max(static_cast<std::int32_t>(number), 0);
        preview_money(std::int64_t {v} * price_per_copy);
    };
    awaiting_ = dialog_t::count;
    open_count(param, device);
}

// Only publishes values; the money itself is not touched. The result may be negative for an item
// that costs too much: with 100 in hand and a price of 250, the value after the trade shows as
// -150.
void base_trade_state_t::preview_money(std::int64_t change) {
    if (!observables()) return;
    observables()->set_value(key_money_change, clamp32(change));
    observables()->set_value(key_money_after, clamp32(Data::money() + change));
}

// Must run after both stock and money have changed, because it publishes the new money and then
// calls the script, which would otherwise meet a half-finished trade.
void base_trade_state_t::finish_trade(std::int32_t sound_request) {
    if (observables()) observables()->set_value(key_money, Data::money());
    bridge().call_script(save_after_trade);
    request_sound(sound_request);
}

// Gives null when no item is picked, which both on_count methods treat as nothing to do.
const Info::iteminf_t* base_trade_state_t::selected_record() const {
    return selected_ ? Info::find_iteminf(selected_) : nullptr;
}

// Builds a row for either list. A reason other than 0 greys it but leaves it decidable, and the
// caller's decide action then shows that reason. The change is the signed money effect of one
// copy, previewed while the row is highlighted.
std::shared_ptr<wm::list_item_t> base_trade_state_t::make_trade_row(const Info::iteminf_t& record,
                                                                    std::int32_t price, std::int32_t reason,
                                                                    std::int64_t change,
                                                                    std::function<void(input_info::device)> decide) {
    const gameid::ITEM_ID item = record.id;
    auto row = make_item_row(*this, item, reason == 0 ? list_colour_normal() : list_colour_unavailable(),
                             std::move(decide), [this, item, change] {
                                 if (observables()) UI::publish_hot_item_entry(*observables(), item);
                                 preview_money(change);
                             });
    set_item_cells(*row, item);
    const auto [held, lent] = held_and_lent(item);
    widget::set_number_text(*row, 2, price);
    widget::set_number_text(*row, 3, held);
    // The last column shows the copies no unit carries: 5 held and 2 lent gives 3.
    widget::set_number_text(*row, 4, clamp32(std::int64_t {held} - lent));
    return row;
}

// --- buying ----------------------------------------------------------------------------

retail_state_t::retail_state_t(const std::shared_ptr<retail_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                               const Any::any_t& param)
    : base_trade_state_t(self, std::move(bridge), param, retail_price_heading) {}

std::int32_t retail_state_t::fill_rows(rows_t& rows, const Any::any_t&, std::int32_t&) {
    const std::int32_t continue_flag = GetScriptVar(continue_variable);
    const std::int32_t chapter = GetScriptVar(chapter_variable);
    // The argument this screen was entered with reaches on_sale as the option, so the same chapter
    // can offer different goods at different shops.
    const std::int32_t option = bridge().entry_argument();
    const std::int32_t money = Data::money();
    const Data::stock_items_t& stock = Data::stock();
    std::vector<keyed_row_t> keyed;
    auto& table = Info::item_table();
    for (const Info::iteminf_t* record = table.begin(); record != table.end(); ++record) {
        if (!on_sale(*record, continue_flag, chapter, option)) continue;
        std::int32_t reason = 0;
        // The later test wins. When the stock is full and the money is short as well, the player
        // is told about the money.
        if (!stock.can_push(record->id)) reason = trade_reason::stock_full;
        if (money < record->buy_price) reason = trade_reason::short_of_money;
        // The action keeps the id and looks the record up again when the row is decided. The
        // reason is the one found when the list was built.
        const gameid::ITEM_ID item = record->id;
        auto row = make_trade_row(*record, record->buy_price, reason, -std::int64_t {record->buy_price},
                                  [this, item, reason](input_info::device device) {
                                      if (const Info::iteminf_t* found = Info::find_iteminf(item))
                                          select(*found, device, reason);
                                  });
        keyed.push_back({record->number, std::move(row)});
    }
    append_sorted(keyed, rows);
    return 1;
}

void retail_state_t::select(const Info::iteminf_t& record, input_info::device device, std::int32_t reason) {
    if (reason != 0) {
        show_reason(reason, record, device);
        return;
    }
    // The limit is worked out even for a row without a reason, since it combines stock and money
    // and may still come out below 1.
    const std::int32_t m = max_buy_count(record, most_trade_count);
    if (m < 1) {
        show_reason(trade_reason::cannot_buy, record, device);
        return;
    }
    // The price is negated so that the count dialog previews money going out.
    open_trade_count(record, m, -record.buy_price, device);
}

void retail_state_t::on_count(std::int32_t n) {
    const Info::iteminf_t* record = selected_record();
    // Numbers outside 1 to the trade limit, such as the negative one of the back row, leave
    // everything unchanged.
    if (!record || n < 1 || n > most_trade_count) return;
    // The limit is worked out again for the chosen count, and what gets traded is m, not n. With
    // money 1000, a price of 300 and a count of 5, m is 3 and 900 is paid. Since m never exceeds
    // money divided by price, the product stays within the money held.
    const std::int32_t m = max_buy_count(*record, n);
    if (m <= 0) return;
    Data::stock_items_t& stock = Data::stock();
    (void)stock.assign(record->id, stock.count(record->id) + m);
    (void)Data::add_money(-(record->buy_price * m));
    finish_trade(sound_request_bought);
}

// --- selling ---------------------------------------------------------------------------

purchase_state_t::purchase_state_t(const std::shared_ptr<purchase_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                                   const Any::any_t& param)
    : base_trade_state_t(self, std::move(bridge), param, purchase_price_heading) {}

std::int32_t purchase_state_t::fill_rows(rows_t& rows, const Any::any_t&, std::int32_t&) {
    const std::int64_t cap = Data::money_cap();
    const std::int32_t money = Data::money();
    std::vector<keyed_row_t> keyed;
    auto& table = Info::item_table();
    for (const Info::iteminf_t* record = table.begin(); record != table.end(); ++record) {
        const std::shared_ptr<Data::stock_item_t> entry = Data::stock().find(record->id);
        // An item is listed only if it is in stock, at least one is held and it has a positive
        // sell price.
        if (!entry || record->sell_price <= 0 || entry->total <= 0) continue;
        std::int32_t reason = 0;
        // One copy is enough to decide this: with money 9950, a cap of 10000 and a price of 80,
        // the sum of 10030 is too much. The addition is done in 64 bits so that it cannot overflow
        // near the cap.
        if (money + std::int64_t {record->sell_price} > cap) reason = trade_reason::purse_full;
        // Tested last, so it replaces a full purse as the reason when both apply.
        if (entry->total <= entry->lent) reason = trade_reason::all_lent;
        const gameid::ITEM_ID item = record->id;
        auto row = make_trade_row(*record, record->sell_price, reason, record->sell_price,
                                  [this, item, reason](input_info::device device) {
                                      if (const Info::iteminf_t* found = Info::find_iteminf(item))
                                          select(*found, device, reason, false);
                                  });
        keyed.push_back({record->number, std::move(row)});
    }
    append_sorted(keyed, rows);
    return 1;
}

// Called twice for an item that needs confirming: first from the row with skip false, which ends
// in the question, then from menu_built with skip true, which passes over the reason and the
// question but still checks the limit.
void purchase_state_t::select(const Info::iteminf_t& record, input_info::device device, std::int32_t reason,
                              bool skip) {
    const std::int32_t m = max_sell_count(record, most_trade_count);
    if (!skip) {
        if (reason != 0) {
            show_reason(reason, record, device);
            return;
        }
        if (m <= 0) {
            show_reason(trade_reason::cannot_sell, record, device);
            return;
        }
        if (record.flags & item_flag_ask_before_sale) {
            // The item is recorded for on_question to pick up, and an older confirmation is
            // dropped. A question that ends without a yes therefore sells nothing.
            set_selected(record.id);
            confirmed_ = 0;
            ask_before_sale(record, device);
            return;
        }
    } else if (m <= 0) {
        // Confirmed, but the sale has become impossible meanwhile: a count
        // dialog of nothing would offer a count that cannot be sold.
        show_reason(trade_reason::cannot_sell, record, device);
        return;
    }
    open_trade_count(record, m, record.sell_price, device);
}

// Only notes the answer. The count dialog is opened later by menu_built, once the list it is
// placed against has been built again.
void purchase_state_t::on_question(std::int32_t n) {
    if (n == static_cast<std::int32_t>(response_sell_yes))
        confirmed_ = selected();
    else if (n == static_cast<std::int32_t>(response_sell_no))
        confirmed_ = 0;
}

void purchase_state_t::on_count(std::int32_t n) {
    const Info::iteminf_t* record = selected_record();
    if (!record || n < 1 || n > most_trade_count) return;
    // As in buying, m replaces the chosen count. It is also limited by the room under the cap
    // divided by the price, so the proceeds fit in the purse.
    const std::int32_t m = max_sell_count(*record, n);
    if (m <= 0) return;
    Data::stock_items_t& stock = Data::stock();
    (void)stock.assign(record->id, stock.count(record->id) - m);
    (void)Data::add_money(record->sell_price * m);
    finish_trade(sound_request_sold);
}

// Resumes a confirmed sale after the list has been rebuilt. The base runs first, so its own work
// on the new menu is done before a dialog opens over it.
void purchase_state_t::menu_built(wm::list_t& menu) {
    base_trade_state_t::menu_built(menu);
    // The confirmation is taken and cleared in one step. Otherwise each later rebuild, including
    // the one after the sale, would open the count dialog again.
    const gameid::ITEM_ID item = std::exchange(confirmed_, 0);
    if (item == 0) return;
    // The device that answered the question is not kept, so the count dialog is opened as if by
    // key.
    if (const Info::iteminf_t* record = Info::find_iteminf(item))
        select(*record, input_info::device::key, 0, true);
}

}  // namespace orvik::Camp
