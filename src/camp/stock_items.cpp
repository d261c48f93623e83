/*
 * Lists the party's held items and starts the equip flow for the one chosen, and supplies the row,
 * colour and frame helpers that the trade screens use too. Each time the list is filled, the item
 * table is walked against the stock, rows are collected with their sort keys, sorted, and followed
 * by the no-item line. Choosing a row recolours it and pushes the equip event with the item id,
 * where 0 stands for no item. Row callbacks hold the screen and their row weakly, so a list that
 * outlives its screen does nothing.
 */
#include "camp/stock_items.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "data/stock_items.h"
#include "battle/command/screen_helpers.h"
#include "camp/camp_viewers.h"
#include "data/enum_texts.h"
#include "data/skill_records.h"
#include "olib/program_globals.h"
#include "olib/rounding.h"
#include "olib/shell_services.h"
#include "ui/battle_texts.h"
#include "ui/observables.h"
#include "ui/screens/choice_state.h"
#include "ui/screens/dialog_params.h"
#include "ui/sound_effect.h"

namespace orvik::Camp {

namespace wm = widget::Menu;

namespace {

// The list frame of the stock screen.
constexpr float stock_left = 100.0f;
// The columns; the name column is 16 cells less the five the number
// columns and margins take.
constexpr float icon_width = 1.0f;
constexpr float count_width = 2.5f;
constexpr float stock_items_half_cell = 0.5f;
float name_width() { return 16.0f - Battle::round_half_even(5.0f); }

// The trim of the camp lists: its factor per display scale and its range,
// as the single-precision constants read in double precision.
constexpr double scale_step = 0.20000004768371582;
constexpr double scale_base = 1.2999999523162842;
constexpr float scale_low = 1.3f, scale_high = 1.5f;
constexpr float list_rows = 15.0f, list_line = 24.0f, list_frame = 20.0f;

std::u16string stock_items_text_of(const shared_wstring_t& text) { return std::u16string(text.view()); }

}  // namespace

// The conversion runs at the first call rather than at program start, and later calls return the
// stored value. The other list colours work the same way.
std::uint32_t list_colour_normal() {
    static const std::uint32_t c = globals::color_to_argb({0.0f, 1.0f, 1.0f, 1.0f});
    return c;
}
std::uint32_t list_colour_unavailable() {
    static const std::uint32_t c = globals::color_to_argb({0.0f, 0.0f, 0.4f, 1.0f});
    return c;
}
std::uint32_t list_colour_accent() {
    static const std::uint32_t c = globals::color_to_argb({1.3089969158172607f, 1.0f, 0.5f, 1.0f});
    return c;
}
// The numbers equal those of the accent colour, so the no-item line looks the same before and
// after it is chosen.
std::uint32_t list_colour_chosen() {
    static const std::uint32_t c = globals::color_to_argb({1.3089969158172607f, 1.0f, 0.5f, 1.0f});
    return c;
}

// A display scale of 1.0 gives 1.3, 1.25 gives 1.4, and 2.0 would give 1.7 but is held at 1.5.
// Scales below 1.0 stay at 1.3.
float camp_list_scale(double display_scale) {
    const float s = static_cast<float>((display_scale - 1.0) * 2.0 * scale_step + scale_base);
    return std::clamp(s, scale_low, scale_high);
}

// The trim is subtracted from the row count, so a larger display scale makes the frame slightly
// shorter. At scale 1.0 the bottom is (15 - 1.3) x 24 + 20 + 1 + 168 = 517.8, and at 1.5 it is
// 513.
float camp_list_bottom(double display_scale) {
    return (list_rows - camp_list_scale(display_scale)) * list_line + list_frame + camp_frame_pixel + camp_list_top;
}

// Either callback may be empty, and its slot on the row is then left unset for the caller to fill.
// The stock screen does that because its decide action needs a pointer to the finished row.
std::shared_ptr<wm::list_item_t> make_item_row(UI::base_ui_state_ex& screen, std::int32_t user_value,
                                               std::uint32_t colour, row_decide_t decide,
                                               row_highlight_t highlight) {
    auto row = std::make_shared<wm::list_item_t>();
    row->user_value_1 = user_value;
    row->color = colour;
    // Rows start enabled whatever their colour. Grey is only a look, and a grey row can still be
    // decided, which the trade screens use to explain a refusal.
    row->enabled = true;
    row->serial = wm::next_choice_item_serial();
    if (decide)
        row->decide_callback = UI::while_menu_open(
            screen, [decide = std::move(decide)](std::int32_t button) { decide(UI::device_of_button(button)); });
    if (highlight) {
        // The highlight action may use the screen through a plain pointer, so the weak pointer is
        // locked first and held for the length of the call.
        const std::weak_ptr<const void> alive = screen.weak_from_this();
        row->select_callback = [alive, highlight = std::move(highlight)](std::vector<std::shared_ptr<const void>>&) {
            if (const auto keep = alive.lock()) highlight();
        };
    }
    return row;
}

void set_item_cells(wm::list_item_t& row, gameid::ITEM_ID item) {
    row.set_text(0, stock_items_text_of(Info::item_icon_tag(item)));
    row.set_text(1, stock_items_text_of(UI::bt_text(item_name_group, item)));
}

// Equal keys keep the order in which they were collected: keys 30, 10, 10 come out as the first
// 10, the second 10, then 30. Rows already in the list stay in front and are not sorted. The rows
// are moved out and the source vector is left empty.
void append_sorted(std::vector<keyed_row_t>& keyed, UI::list_state_t::rows_t& rows) {
    std::stable_sort(keyed.begin(), keyed.end(), [](const keyed_row_t& a, const keyed_row_t& b) { return a.key < b.key; });
    // The two extra places leave room for lines added after the sorted ones, such as the no-item
    // line.
    rows.reserve(rows.size() + keyed.size() + 2);
    for (keyed_row_t& entry : keyed) rows.push_back(std::move(entry.row));
    keyed.clear();
}

// --- the stock screen ----------------------------------------------------------------

show_stock_items_state_t::show_stock_items_state_t(const std::shared_ptr<show_stock_items_state_t>& self,
                                                   std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param)
    : UI::list_state_t(self, std::move(bridge), param) {}

show_stock_items_state_t::~show_stock_items_state_t() = default;

// The help panel is taken only on a fresh entry, because it is then held until the screen exits
// and a return still has it.
std::int32_t show_stock_items_state_t::decide_entry(bool resumed, const Any::any_t&, std::int32_t&) {
    if (!resumed) {
        const auto help = UI::get_camp_viewer<UI::help_viewer_for_camp_t>();
        help->show();
        keep_until_exit(help);
    }
    return decision_open_menu;
}

void show_stock_items_state_t::menu_rectangle(widget::rect_t& rect) {
    // The cells add up to 11 + 1 + 2.5 + 2.5 - 0.5 = 16.5. The lower limit of one cell keeps the
    // frame from collapsing if the widths are changed.
    const float cells = std::max(name_width() + icon_width + count_width + count_width - stock_items_half_cell, 1.0f);
    const float left = Battle::round_half_even(stock_left);
    rect = widget::rect_t{left, camp_list_top, cells * camp_cell_width + camp_frame_pixel + left, camp_list_bottom(DisplayScale)};
}

void show_stock_items_state_t::fill_columns(wm::list_columns_t& columns, const Any::any_t&) {
    wm::set_list_column(columns, 0, wm::list_column_t(wm::column_side::left, wm::align::left, icon_width));
    wm::set_list_column(columns, 1, wm::list_column_t(wm::column_side::left, wm::align::left, name_width()));
    wm::set_list_column(columns, 2, wm::list_column_t(wm::column_side::right, wm::align::right, count_width));
    wm::set_list_column(columns, 3, wm::list_column_t(wm::column_side::right, wm::align::right, count_width));
}

// The icon column, 0, gets no heading. The trade screens set their own headings, because their
// column 2 holds a price.
void set_item_list_headings(wm::list_header_t& header) {
    header.set_text(1, stock_items_text_of(UI::bt_text(UI::interface_text_group, item_list_text::name_heading)));
    header.set_text(2, stock_items_text_of(UI::bt_text(UI::interface_text_group, item_list_text::held_heading)));
    header.set_text(3, stock_items_text_of(UI::bt_text(UI::interface_text_group, item_list_text::free_heading)));
}

void show_stock_items_state_t::fill_list_header(wm::list_header_t& header, const Any::any_t&) {
    set_item_list_headings(header);
}

std::int32_t show_stock_items_state_t::fill_rows(rows_t& rows, const Any::any_t&, std::int32_t&) {
    const Data::stock_items_t& stock = Data::stock();
    std::vector<keyed_row_t> keyed;
    auto& table = Info::item_table();
    for (const Info::iteminf_t* record = table.begin(); record != table.end(); ++record) {
        const gameid::ITEM_ID item = record->id;
        const std::shared_ptr<Data::stock_item_t> entry = stock.find(item);
        // An item without a stock entry, or with a total of zero or less, gets no row.
        if (!entry || entry->total <= 0) continue;
        // With 3 owned and 3 lent the row is grey, and with 3 owned and 2 lent it is normal. Both
        // can be chosen.
        const std::uint32_t colour = entry->total <= entry->lent ? list_colour_unavailable() : list_colour_normal();
        auto row = make_item_row(*this, item, colour, nullptr, nullptr);
        // The decide action is stored in the row itself, so a strong pointer here would make the
        // row own itself and never be freed.
        const std::weak_ptr<wm::list_item_t> weak_row = row;
        row->decide_callback = UI::while_menu_open(*this, [this, item, weak_row](std::int32_t button) {
            choose(item, weak_row, UI::device_of_button(button));
        });
        const std::weak_ptr<const void> alive = weak_from_this();
        row->select_callback = [this, alive, item](std::vector<std::shared_ptr<const void>>&) {
            const auto keep = alive.lock();
            if (keep && observables()) UI::publish_hot_item_entry(*observables(), item);
        };
        set_item_cells(*row, item);
        widget::set_number_text(*row, 2, entry->total);
        // The count is limited to the 32-bit range before the cast, which could otherwise turn a
        // very large value into a wrong one.
        const std::int64_t free = std::clamp<std::int64_t>(entry->free_copies(), std::numeric_limits<std::int32_t>::min(),
                                                           std::numeric_limits<std::int32_t>::max());
        widget::set_number_text(*row, 3, static_cast<std::int32_t>(free));
        // The sort key is the record's number, not the item id.
        keyed.push_back({record->number, std::move(row)});
    }
    append_sorted(keyed, rows);

    // The no-item line comes after the sorting, so that it stays after
    // every item whatever their keys.
    auto none = make_item_row(*this, 0, list_colour_accent(), nullptr, nullptr);
    const std::weak_ptr<wm::list_item_t> weak_none = none;
    none->decide_callback = UI::while_menu_open(
        *this, [this, weak_none](std::int32_t button) { choose(0, weak_none, UI::device_of_button(button)); });
    const std::weak_ptr<const void> alive = weak_from_this();
    none->select_callback = [this, alive](std::vector<std::shared_ptr<const void>>&) {
        const auto keep = alive.lock();
        if (keep && observables())
            UI::publish_hot_help(*observables(), item_list_text::no_item, UI::hot_help_third_text);
    };
    none->set_text(1, stock_items_text_of(UI::bt_text(UI::interface_text_group, item_list_text::no_item)));
    rows.push_back(std::move(none));
    return 1;
}

// The row may be gone by the time this runs. Only the recolouring is then skipped, and the equip
// flow still starts.
void show_stock_items_state_t::choose(gameid::ITEM_ID item, const std::weak_ptr<wm::list_item_t>& row,
                                      input_info::device device) {
    if (const auto chosen = row.lock()) {
        chosen->color = list_colour_chosen();
        // Marked: the row keeps its colour while the menu is dimmed.
        chosen->color_override = true;
        // The refresh comes before the push, so the new colour is applied to the rows while this
        // screen is still the current one.
        refresh_rows();
    }
    request_sound(UI::sound_request_decide);
    push_state(event_equip_unit, Any::any_t(UI::result_pair_t(device, Any::any_t(gameid::ITEM_ID {item}))));
}

}  // namespace orvik::Camp
