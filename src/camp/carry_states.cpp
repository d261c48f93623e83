/*
 * Runs two camp menus that change what a unit carries: a list of its slots, and a list of the
 * stock items that may go into the chosen slot. Opening a slot pushes an event with the device,
 * the unit key and the slot index, a payload the shared base constructor knows how to unpack.
 * Choosing an item changes the slot, publishes the result, runs a script if something changed, and
 * goes back with the unit's key. Highlighting a row publishes records on the observables, so what
 * is shown about a row follows the cursor.
 */
#include "camp/carry_states.h"

#include <string>
#include <vector>

#include "battle/command/screen_helpers.h"
#include "camp/camp_viewers.h"
#include "camp/equip_states.h"
#include "camp/stock_items.h"
#include "camp/valet_list.h"
#include "data/enum_texts.h"
#include "data/stock_items.h"
#include "data/unit.h"
#include "data/unit_records.h"
#include "olib/rounding.h"
#include "olib/shell_services.h"
#include "olib/text_format.h"
#include "ui/battle_texts.h"
#include "ui/screens/status_viewer.h"
#include "ui/sound_effect.h"

namespace orvik::Camp {

namespace wm = widget::Menu;

namespace {

// The sum puts the left edge at 679, so the slot list spans 679 to 915.
constexpr float slot_list_left = 385.0f + 270.0f + 24.0f, slot_list_width = 236.0f;
constexpr float item_list_left = 975.8f, item_list_width = 271.0f;
constexpr float icon_width = 1.0f, slot_name_width = 13.0f, count_width = 2.5f;
// The name column of the item list: the slot list's less five cells.
constexpr float item_name_width = 8.0f;
// Stored in user_value_2 of the row whose slot was opened.
constexpr std::uint32_t row_marked = 1;

shared_wstring_t item_name(gameid::ITEM_ID item) { return UI::bt_text(item_name_group, item); }

// The template's first text filled with the item's name, through the
// checked formatter.
shared_wstring_t with_item_name(std::int32_t text_id, std::uint32_t line, gameid::ITEM_ID item) {
    shared_wstring_t out;
    (void)format_counted_string(out, UI::bt_text(UI::interface_text_group, text_id, line).view(), item_name(item).view());
    return out;
}

}  // namespace

// Accepts a bare unit key or a key with a slot, either one as the second half of a (device, value)
// pair. A bare key gets no_item_index; other content gives key 0, which the base constructor takes
// as no unit.
carry_slot_param_t carry_payload(const Any::any_t& param) {
    const auto* pair = param.get_if<UI::result_pair_t>();
    if (!pair) return {UI::CHAR_ID{0}, UI::no_item_index};
    if (const auto* key = pair->second.get_if<UI::CHAR_ID>()) return {*key, UI::no_item_index};
    if (const auto* both = pair->second.get_if<carry_slot_param_t>()) return *both;
    return {UI::CHAR_ID{0}, UI::no_item_index};
}

widget::rect_t carriable_items_frame(double display_scale) {
    // 975.8 rounds to 976, so the frame runs from 976 to 1247. The width is added after the
    // rounding, which keeps it at exactly 271.
    const float left = Battle::round_half_even(item_list_left);
    return widget::rect_t{left, camp_list_top, left + item_list_width, camp_list_bottom(display_scale)};
}

// --- the base -------------------------------------------------------------------------

base_carry_item_from_unit_state_t::base_carry_item_from_unit_state_t(
    const std::shared_ptr<base_carry_item_from_unit_state_t>& self, std::weak_ptr<UI::bridge_i> bridge_ref,
    const Any::any_t& param)
    : UI::list_state_t(self, std::move(bridge_ref), param) {
    const carry_slot_param_t payload = carry_payload(param);
    key_ = static_cast<gameid::UNIT_ID>(payload.first);
    slot_ = static_cast<std::int32_t>(payload.second);
    // Key 0 ends the setup before the bridge is asked for any data.
    if (key_ == 0) return;
    race_ = bridge().unit_race(key_);
    name_ = bridge().unit_name(key_);
    unit_ = bridge().unit_data(key_);
    // The callbacks of the rows use unit_ as a plain pointer, so a reference to the unit is kept
    // beside it.
    if (unit_) unit_keep_ = unit_->shared_from_this();
    // Races 1 and 255 count as human, 0 and 256 do not. The flag picks the heading and frame of
    // the slot list and tightens the stock test in the item list.
    is_human_ = race_ >= 1 && race_ <= 255;
}

base_carry_item_from_unit_state_t::~base_carry_item_from_unit_state_t() = default;

void base_carry_item_from_unit_state_t::publish_slot(std::int32_t slot) {
    // unit_ may be null here; the entry then carries the index without unit fields.
    if (observables()) UI::publish_hot_slot_of_unit(*observables(), UI::ITEM_INDEX{slot}, unit_);
}

void base_carry_item_from_unit_state_t::publish_help(std::int32_t text_id) {
    if (observables()) UI::publish_hot_help(*observables(), text_id, UI::hot_help_third_text);
}

// --- the slot list --------------------------------------------------------------------

show_carry_items_state_t::show_carry_items_state_t(const std::shared_ptr<show_carry_items_state_t>& self,
                                                   std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param)
    : base_carry_item_from_unit_state_t(self, std::move(bridge), param) {}

show_carry_items_state_t::~show_carry_items_state_t() = default;

std::int32_t show_carry_items_state_t::decide_entry(bool resumed, const Any::any_t&, std::int32_t&) {
    // The help panel and the suppression are taken on the first entry and held until exit. A
    // resumed state skips this, so it does not take them a second time.
    if (!resumed) {
        keep_until_exit(UI::get_camp_viewer<UI::help_viewer_for_camp_t>());
        keep_until_exit(UI::suppress_status_areas());
    }
    // This runs on resumption too, because the item list publishes entries of its own while it is
    // up. Without a unit an empty record goes out instead.
    if (observables()) {
        if (unit_)
            UI::publish_hot_unit_entry(*observables(), *unit_);
        else
            observables()->publish(UI::hot_inf_t());
    }
    return decision_open_menu;
}

void show_carry_items_state_t::menu_rectangle(widget::rect_t& rect) {
    // The equipment frame supplies the top and bottom, which depend on the race flag and the
    // display scale; both sides are then replaced.
    rect = equip_slot_frame(is_human_, DisplayScale);
    rect.left = Battle::round_half_even(slot_list_left);
    rect.right = rect.left + slot_list_width;
}

void show_carry_items_state_t::fill_columns(wm::list_columns_t& columns, const Any::any_t&) {
    wm::set_list_column(columns, 0, wm::list_column_t(wm::column_side::left, wm::align::left, icon_width));
    wm::set_list_column(columns, 1, wm::list_column_t(wm::column_side::left, wm::align::left, icon_width));
    wm::set_list_column(columns, 2, wm::list_column_t(wm::column_side::left, wm::align::left, slot_name_width));
}

void show_carry_items_state_t::fill_list_header(wm::list_header_t& header, const Any::any_t&) {
    const std::int32_t heading = is_human_ ? equip_text::human_slots : equip_text::valet_slots;
    // The heading stands over the name column; the marker and icon columns get none.
    header.set_text(2, cell_text(UI::bt_text(UI::interface_text_group, heading)));
}

// Builds a row for each occupied slot, then one for each free slot up to the unit's maximum. With
// 2 items and a maximum of 4, rows 0 and 1 show items, row 2 is an empty slot that opens, and row
// 3 is greyed. The cursor goes to the row of slot_ and stays as passed in when no row matches.
std::int32_t show_carry_items_state_t::fill_rows(rows_t& rows, const Any::any_t&, std::int32_t& cursor) {
    if (!unit_) return 2;
    const std::int32_t count = bridge().equip_slot_count(key_);
    const auto limit = static_cast<std::int32_t>(unit_->carried().maximum());
    for (std::int32_t i = 0; i < count; ++i) {
        const gameid::ITEM_ID carried = bridge().equip_item(key_, i);
        auto row = make_item_row(
            *this, i, list_colour_normal(), [this, i](input_info::device device) { open_slot(i, device); },
            [this, i] { publish_slot(i); });
        row->set_text(1, cell_text(Info::item_icon_tag(carried)));
        row->set_text(2, cell_text(item_name(carried)));
        if (i == slot_) cursor = i;
        rows.push_back(std::move(row));
    }
    const shared_wstring_t empty_label = UI::bt_text(UI::interface_text_group, equip_text::empty_slot);
    for (std::int32_t i = count; i < limit; ++i) {
        // Only the first free slot opens, so this list offers no way to leave a gap between items.
        const bool enabled = i == count;
        auto row = make_item_row(
            *this, i, enabled ? list_colour_normal() : list_colour_unavailable(),
            [this, i, enabled](input_info::device device) {
                if (enabled)
                    open_slot(i, device);
                else
                    request_sound(UI::sound_request_refused);
            },
            [this, enabled] {
                // The empty slot that opens publishes the help text for placing an item. A greyed
                // one publishes a slot entry with neither index nor unit, so the details of the
                // row left behind are not the last thing published.
                if (enabled)
                    publish_help(equip_text::place_heading);
                else if (observables())
                    UI::publish_hot_slot_of_unit(*observables(), UI::no_item_index, nullptr);
            });
        row->set_text(2, cell_text(empty_label));
        if (i == slot_) cursor = i;
        rows.push_back(std::move(row));
    }
    return 2;
}

void show_carry_items_state_t::open_slot(std::int32_t slot, input_info::device device) {
    // The row is marked before the push, so the slot already looks chosen when the item list
    // opens. If the row is not found, only the marking is skipped.
    if (const std::shared_ptr<wm::list_item_t> row = find_row(slot)) {
        row->color = list_colour_chosen();
        row->color_override = true;
        row->user_value_2 = row_marked;
        row->set_text(0, cell_text(UI::bt_text(UI::interface_text_group, carry_text::chosen_marker)));
        refresh_rows();
    }
    // The device outside and the (key, slot) pair inside form the shape carry_payload reads, so
    // the two must change together.
    const carry_slot_param_t entry(UI::CHAR_ID{static_cast<std::int32_t>(key_)}, UI::ITEM_INDEX{slot});
    push_state(event_carriable_items, Any::any_t(UI::result_pair_t(device, Any::any_t(entry))));
}

void show_carry_items_state_t::customize_back_item(wm::list_item_t& back_item, const Any::any_t&) {
    // The callback holds a plain this; the weak reference makes it do nothing once the state is
    // gone.
    const std::weak_ptr<const void> alive = weak_from_this();
    back_item.select_callback = [this, alive](std::vector<std::shared_ptr<const void>>&) {
        if (alive.lock()) publish_help(valet_text::closing);
    };
}

// --- the item list --------------------------------------------------------------------

show_carriable_items_state_t::show_carriable_items_state_t(const std::shared_ptr<show_carriable_items_state_t>& self,
                                                           std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param)
    : base_carry_item_from_unit_state_t(self, std::move(bridge), param), preview_count_(highlight_count_ - 1) {}

show_carriable_items_state_t::~show_carriable_items_state_t() = default;

std::int32_t show_carriable_items_state_t::decide_entry(bool resumed, const Any::any_t&, std::int32_t&) {
    if (!resumed) {
        keep_until_exit(UI::suppress_status_areas());
        keep_until_exit(UI::get_camp_viewer<UI::replace_status_viewer_from_status_t>());
    }
    // Published on resumption as well as on first entry, so the chosen slot is announced before a
    // row is highlighted.
    publish_slot(slot_);
    return decision_open_menu;
}

void show_carriable_items_state_t::menu_rectangle(widget::rect_t& rect) { rect = carriable_items_frame(DisplayScale); }

// The widths add up to 14 cells: 1 for the icon, 8 for the name and 2.5 for each count. The counts
// are right-aligned so that their digits line up.
void show_carriable_items_state_t::fill_columns(wm::list_columns_t& columns, const Any::any_t&) {
    wm::set_list_column(columns, 0, wm::list_column_t(wm::column_side::left, wm::align::left, icon_width));
    wm::set_list_column(columns, 1, wm::list_column_t(wm::column_side::left, wm::align::left, item_name_width));
    wm::set_list_column(columns, 2, wm::list_column_t(wm::column_side::right, wm::align::right, count_width));
    wm::set_list_column(columns, 3, wm::list_column_t(wm::column_side::right, wm::align::right, count_width));
}

void show_carriable_items_state_t::fill_list_header(wm::list_header_t& header, const Any::any_t&) {
    set_item_list_headings(header);
}

// Publishes the slot once for a run of highlighted rows instead of once per row. The constructor
// sets preview_count_ one below highlight_count_, say -1 against 0, so the first row publishes and
// later rows return early. The back item raises highlight_count_ to 1, and the next row publishes
// again.
void show_carriable_items_state_t::preview_slot() {
    if (preview_count_ == highlight_count_) return;
    preview_count_ = highlight_count_;
    publish_slot(slot_);
}

std::int32_t show_carriable_items_state_t::fill_rows(rows_t& rows, const Any::any_t&, std::int32_t&) {
    if (!unit_) return 1;
    // Item 0 stands for an empty slot: the bridge is asked whether it may go in, and the removal
    // row passes it to change.
    if (bridge().can_equip(key_, slot_, 0)) {
        const gameid::ITEM_ID current = bridge().equip_item(key_, slot_);
        auto removal = make_item_row(
            *this, 0, list_colour_chosen(), [this](input_info::device device) { change(0, device); },
            [this, current] {
                // The slot entry goes first, so the two removal records, item 0 and then the text,
                // are the last ones published.
                preview_slot();
                if (!observables()) return;
                UI::hot_inf_t none(hot_kind_replace_item);
                none.fields[UI::hot_item] = Any::any_t(gameid::ITEM_ID{0});
                observables()->publish(none);
                observables()->publish(UI::hot_inf_t(with_item_name(carry_text::removal, 2, current)));
            });
        removal->set_text(1, cell_text(with_item_name(carry_text::removal, 0, current)));
        // First by place, not by key: the lowest key is also the bits of
        // the stock list's last-row key.
        rows.push_back(std::move(removal));
    }
    const Data::stock_items_t& stock = Data::stock();
    const Info::raceinf_t* race = Info::get_raceinf(race_);
    std::vector<keyed_row_t> keyed;
    auto& table = Info::item_table();
    // A null race ends the loop before its first pass, which leaves the removal row, if there is
    // one, as the whole list.
    for (const Info::iteminf_t* record = table.begin(); race && record != table.end(); ++record) {
        const gameid::ITEM_ID item = record->id;
        if (!can_race_equip(*race, *record)) continue;
        const std::shared_ptr<Data::stock_item_t> entry = stock.find(item);
        if (!entry || entry->total <= 0) continue;
        // For a human unit an item with total 3 and lent 3 is greyed, while total 3 and lent 2
        // leaves one to take. For other units the lent count does not matter, and the bridge's
        // answer decides alone.
        const bool enabled = bridge().can_equip(key_, slot_, item) && (!is_human_ || entry->total > entry->lent);
        auto row = make_item_row(
            *this, item, enabled ? list_colour_normal() : list_colour_unavailable(),
            [this, item, enabled](input_info::device device) {
                if (enabled)
                    change(item, device);
                else
                    request_sound(UI::sound_request_refused);
            },
            [this, item] {
                preview_slot();
                if (observables()) UI::publish_hot_item(*observables(), item);
            });
        set_item_cells(*row, item);
        widget::set_number_text(*row, 2, entry->total);
        // The second count is what is not lent out: total 3 with 2 lent shows 3 and 1.
        widget::set_number_text(*row, 3, entry->total - entry->lent);
        // The record's number goes along as the sort key, and the sorted rows are appended behind
        // the removal row.
        keyed.push_back({record->number, std::move(row)});
    }
    append_sorted(keyed, rows);
    return 1;
}

// Serves both kinds of row: a stock item goes into the slot, and item 0 empties it.
void show_carriable_items_state_t::change(gameid::ITEM_ID item, input_info::device device) {
    const auto [changed, sound_request] = put_carried_item(key_, slot_, item);
    // An unchanged slot publishes nothing and runs no script, but the sound request and the step
    // back still follow.
    if (changed) {
        if (observables()) {
            UI::hot_inf_t shown(hot_kind_replace_item);
            shown.fields[UI::hot_item] = Any::any_t(item);
            observables()->publish(shown);
        }
        bridge().call_script(save_after_equip);
    }
    request_sound(sound_request);
    UI::back_with_char_id(*this, UI::CHAR_ID{static_cast<std::int32_t>(key_)}, device);
}

void show_carriable_items_state_t::customize_back_item(wm::list_item_t& back_item, const Any::any_t&) {
    const std::weak_ptr<const void> alive = weak_from_this();
    back_item.select_callback = [this, alive](std::vector<std::shared_ptr<const void>>&) {
        if (!alive.lock()) return;
        if (observables()) {
            UI::hot_inf_t shown(hot_kind_replace_item);
            // The carried item is read at the moment of highlighting, so the entry names what the
            // slot holds now instead of the candidate highlighted before.
            shown.fields[UI::hot_item] = Any::any_t(bridge().equip_item(key_, slot_));
            observables()->publish(shown);
        }
        publish_help(valet_text::closing);
        // Lets preview_slot publish the slot again at the next item row, since the help entry has
        // gone out in between.
        ++highlight_count_;
    };
}

}  // namespace orvik::Camp
