/*
 * Lets the player place a stocked item on a unit, or take one away when the item is 0, through two
 * lists in sequence. The unit list filters and enables its rows by item, then pushes the slot list
 * with the item, the unit and a preselected slot or -1. The slot list passes the decided slot to
 * put_carried_item, saves if something changed and returns with the unit's key. Highlights drive
 * the side panels by publishing records, so the order of the publish calls matters. Item 0
 * switches nearly every step of both lists to removal.
 */
#include "camp/equip_states.h"

#include <algorithm>
#include <string>

#include "app/sound_front.h"
#include "battle/command/screen_helpers.h"
#include "battle/hud/viewer_base.h"
#include "camp/camp_viewers.h"
#include "camp/stock_items.h"
#include "camp/valet_list.h"
#include "data/enum_texts.h"
#include "data/party.h"
#include "data/skill_records.h"
#include "data/stock_items.h"
#include "data/unit.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "files/bt_config.h"
#include "olib/rounding.h"
#include "olib/shell_services.h"
#include "olib/text_format.h"
#include "ui/battle_texts.h"
#include "ui/help_records.h"
#include "ui/screens/choice_order_state.h"
#include "ui/screens/choice_state.h"
#include "ui/screens/help_entries.h"
#include "ui/screens/status_viewer.h"
#include "ui/sound_effect.h"

namespace orvik::Camp {

namespace wm = widget::Menu;

namespace {

constexpr float unit_list_left = 310.0f;
// The detail panel the slot list sits under, and the slot list's width.
constexpr float detail_left = 385.0f, detail_width = 287.0f, detail_margin = 24.0f, slot_width = 236.0f;
// Counted in rows of line_height: 9.175 rows are 220.2, and less slot_raise the human list starts
// 213 below camp_list_top; the valet list, at 240 - 7.2, starts 232.8 below before rounding.
constexpr float human_slot_rows = 9.175f, valet_slot_rows = 10.0f, slot_raise = 7.2000003f;
constexpr float line_height = 24.0f, frame_rows = 20.0f;
// The tuning key of the slot list's extra rows.
constexpr std::int32_t config_slot_rows = 7;
constexpr const char16_t* refused_effect = u"se003";
// Written to user_value_2 of a row that has been chosen, beside its colour.
constexpr std::uint32_t unit_row_marked = 1;

bool equip_states_is_human_key(gameid::UNIT_ID key) { return key >= 1 && key <= 255; }
// The top byte marks a valet, so the keys run from 0x35000000 to 0x35FFFFFF and cannot meet the
// human range 1 to 255.
bool equip_states_is_valet_key(gameid::UNIT_ID key) { return (static_cast<std::uint32_t>(key) >> 24) == 0x35; }

// Keys outside both ranges give null without a registry lookup, which also covers 0. The pointer
// is borrowed: nothing here keeps the unit alive, so callers look it up again for each action
// instead of storing it.
Data::unit_t* unit_of(gameid::UNIT_ID key) {
    if (!equip_states_is_human_key(key) && !equip_states_is_valet_key(key)) return nullptr;
    return Data::find_unit(key).get();
}

// Both the frame width and the name column are computed from this value; they have to use the same
// one to stay in step.
std::int32_t name_cells() { return btConfig::get_short(config_name_width, 1); }

void refuse_with_effect() { (void)sound::play_se(refused_effect, 1.0f); }

// The words are total, free and lent, in that order: 5 copies with 2 lent give 5, 3, 2. An item
// the stock does not know leaves the default entry.
UI::stock_item_t stock_entry_of(gameid::ITEM_ID item) {
    UI::stock_item_t out;
    if (const auto entry = Data::stock().find(item)) out.words = {entry->total, entry->total - entry->lent, entry->lent};
    return out;
}

}  // namespace

bool can_race_equip(const Info::raceinf_t& race, const Info::iteminf_t& item) { return Data::race_can_equip(item, race); }

// Returns whether the list changed and the sound that fits; a refusal of any kind gives false and
// the refused sound. The negative slot is turned away before the cast, which would make a huge
// position of it. With room for 4 and 4 carried, slot 2 can still be replaced while slot 4 is
// refused. Item 0 erases the slot instead.
std::pair<bool, std::int32_t> put_carried_item(gameid::UNIT_ID key, std::int32_t slot, gameid::ITEM_ID item) {
    Data::unit_t* unit = unit_of(key);
    if (!unit || slot < 0) return {false, UI::sound_request_refused};
    Data::carry_on_items_t& carried = unit->carried();
    const auto position = static_cast<std::size_t>(slot);
    if (item != 0) {
        const Info::iteminf_t* record = Info::find_iteminf(item);
        if (!record) return {false, UI::sound_request_refused};
        // Past the end only while the list has room.
        if (position >= carried.size() && carried.size() >= carried.maximum()) return {false, UI::sound_request_refused};
        if (carried.set(position, *record)) return {true, sound_request_equipped};
        return {false, UI::sound_request_refused};
    }
    if (carried.erase(position)) return {true, sound_request_unequipped};
    return {false, UI::sound_request_refused};
}

// The left edge is worked back from the detail panel's right side: 385 + 287 - 24 - 236 = 412.
// Human and valet units differ in the top edge alone.
widget::rect_t equip_slot_frame(bool human, double display_scale) {
    const float left = Battle::round_half_even(detail_left) + detail_width - detail_margin - slot_width;
    const float top = Battle::round_half_even(camp_list_top + line_height * (human ? human_slot_rows : valet_slot_rows) -
                                              slot_raise);
    const std::int32_t m = btConfig::get_int(config_slot_rows, 1);
    // A setting below -2 leaves less than one row and collapses the frame to height 0. Otherwise a
    // setting of 2 gives 5 rows less the display scale's share, times 24, plus the frame's 20 and
    // camp_frame_pixel.
    const float height =
        m + 3 < 1 ? 0.0f
                  : (static_cast<float>(m) + 3.0f - camp_list_scale(display_scale)) * line_height + frame_rows + camp_frame_pixel;
    return widget::rect_t{left, top, left + slot_width, top + height};
}

// --- the unit choice ------------------------------------------------------------------

choice_equip_unit_state_t::choice_equip_unit_state_t(const std::shared_ptr<choice_equip_unit_state_t>& self,
                                                     std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param)
    : UI::list_state_t(self, std::move(bridge), param) {
    // A payload of another shape leaves item_ at its initial value; both the pair and the item
    // type are checked before reading.
    const auto* pair = param.get_if<UI::result_pair_t>();
    if (const auto* item = pair ? pair->second.get_if<gameid::ITEM_ID>() : nullptr) item_ = *item;
}

choice_equip_unit_state_t::~choice_equip_unit_state_t() = default;

std::int32_t choice_equip_unit_state_t::decide_entry(bool resumed, const Any::any_t& param, std::int32_t&) {
    // fill_rows places the cursor itself on a fresh entry and leaves it as passed in after a
    // return, so this has to be set before the menu opens.
    first_entry_ = !resumed;
    const auto* pair = param.get_if<UI::result_pair_t>();
    // A returned order needs no re-sorting: the rebuilt list reads the unit
    // keys in the current order.
    const bool ordered = pair && pair->second.get_if<Info::VALET_ORDER_ID>();
    // Re-arms highlight to record the next highlighted unit. Coming back with a valet order skips
    // this and keeps what was recorded before.
    if (!ordered && resumed) returned_unit_ = returned_without_unit;
    if (!resumed) {
        keep_until_exit(UI::hold_corner_image(UI::corner_side_left));
        keep_until_exit(UI::make_help_for_id(unit_preview_slot));
        const auto help = UI::get_camp_viewer<UI::help_viewer_for_camp_t>();
        help->show();
        keep_until_exit(help);
    }
    // The panel stands before the list is built, so that the list stacks
    // above the panel's frame and takes the keys. Back on top, the page
    // built meanwhile belongs to the list being replaced: it goes, and the
    // new list's first highlight builds it again.
    if (resumed && status_viewer_) (void)status_viewer_->clear();
    if (!status_viewer_) status_viewer_ = UI::get_camp_viewer<UI::detail_status_viewer_for_camp_from_items_t>();
    return decision_open_menu;
}

// A pause, as when the slot list is pushed on top, keeps the panel and the help target for the
// return; a real exit drops both. The page is cleared before the handle is let go, because
// afterwards it could not be reached from here.
void choice_equip_unit_state_t::on_leave_hook(bool paused) {
    UI::list_state_t::on_leave_hook(paused);
    if (paused) return;
    // The page holds the list it was built beside: it goes with the list.
    if (status_viewer_) (void)status_viewer_->clear();
    status_viewer_.reset();
    // help_list_ is a bare pointer that serves to name the registration, so it is nulled as soon
    // as that is removed.
    if (help_list_) UI::remove_help_targets(help_list_);
    help_list_ = nullptr;
}

// The width is half a cell short of the columns' sum: a name setting of 8 gives columns of 1 + 1 +
// 10 + 2 = 14 cells and a frame of 13.5, plus the frame pixel. Changing a column in fill_columns
// means changing this sum too.
void choice_equip_unit_state_t::menu_rectangle(widget::rect_t& rect) {
    const float w = std::max(1.0f, static_cast<float>(name_cells() + 2) + 4.0f - 0.5f);
    const float left = Battle::round_half_even(unit_list_left);
    rect = widget::rect_t{left, camp_list_top, left + w * camp_cell_width + camp_frame_pixel, camp_list_bottom(DisplayScale)};
}

void choice_equip_unit_state_t::fill_columns(wm::list_columns_t& columns, const Any::any_t&) {
    wm::set_list_column(columns, 0, wm::list_column_t(wm::column_side::left, wm::align::left, 1.0f));
    wm::set_list_column(columns, 1, wm::list_column_t(wm::column_side::left, wm::align::left, 1.0f));
    wm::set_list_column(columns, 2,
                        wm::list_column_t(wm::column_side::left, wm::align::left, static_cast<float>(name_cells() + 2)));
    wm::set_list_column(columns, 3, wm::list_column_t(wm::column_side::right, wm::align::right, 2.0f));
}

void choice_equip_unit_state_t::fill_list_header(wm::list_header_t& header, const Any::any_t&) {
    const std::int32_t heading = item_ == 0 ? equip_text::no_item_heading : equip_text::place_heading;
    header.set_text(2, cell_text(UI::bt_text(UI::interface_text_group, heading)));
    header.set_text(3, cell_text(UI::bt_text(UI::interface_text_group, valet_text::level_heading, 1)));
}

// Works in two passes: the first collects the units that can be shown, the second makes their
// rows. The order row must come first but is wanted only if a valet was kept, which is known after
// the first pass.
std::int32_t choice_equip_unit_state_t::fill_rows(rows_t& rows, const Any::any_t&, std::int32_t& cursor) {
    const std::vector<gameid::UNIT_ID> keys = bridge().unit_keys();
    bool free = item_ == 0;
    if (!free) {
        const auto entry = Data::stock().find(item_);
        // One answer for the whole list: with no free copy left, every unit row is shown but
        // greyed and refused.
        free = entry && entry->free_copies() >= 1;
    }
    const Info::iteminf_t* record = item_ != 0 ? Info::find_iteminf(item_) : nullptr;
    struct kept_t {
        gameid::UNIT_ID key;
        Data::unit_t* unit;
        const Info::raceinf_t* race;
    };
    std::vector<kept_t> kept;
    bool has_order = false;
    // An item id without a record leaves the list without unit rows; the test also guards the
    // dereference of record below.
    if (item_ == 0 || record) {
        for (const gameid::UNIT_ID key : keys) {
            Data::unit_t* unit = unit_of(key);
            const Info::raceinf_t* race = unit ? Info::get_raceinf(bridge().unit_race(key)) : nullptr;
            if (!unit || !race) continue;
            if (item_ != 0 && !can_race_equip(*race, *record)) continue;
            if (race->flags & Info::race_valet) has_order = true;
            kept.push_back({key, unit, race});
        }
    }
    if (has_order) {
        // The order row carries key 0, which no unit row has, since unit_of accepts neither human
        // nor valet keys of 0.
        auto order = make_item_row(
            *this, 0, list_colour_normal(),
            [this](input_info::device device) { push_with_device(UI::event_choice_order, device); },
            [this] {
                if (!observables()) return;
                observables()->publish(UI::hot_inf_t());
                UI::publish_hot_help(*observables(), valet_text::order_row, UI::hot_help_third_text);
            });
        order->set_text(2, cell_text(order_row_label()));
        rows.push_back(std::move(order));
        // Steps over the order row, so a fresh list opens on its first unit.
        if (first_entry_) cursor = 1;
    } else if (first_entry_) {
        cursor = 0;
    }
    const shared_wstring_t mark = party_mark_icon();
    enabled_units_.clear();
    for (const kept_t& unit : kept) {
        // With an item the stock decides; without one a unit needs something to take away.
        const bool enabled = item_ != 0 ? free : unit.unit->has_carried_items();
        if (enabled) enabled_units_.push_back(unit.key);
        // Made without a decide action because that action needs the row itself. It is set
        // afterwards and holds the row weakly: a shared pointer inside the row's own callback
        // would keep the row alive forever.
        auto row = make_item_row(*this, unit.key, enabled ? list_colour_normal() : list_colour_unavailable(), nullptr,
                                 [this, key = unit.key] { highlight(key); });
        const std::weak_ptr<wm::list_item_t> weak_row = row;
        row->decide_callback = UI::while_menu_open(*this, [this, key = unit.key, enabled, weak_row](std::int32_t button) {
            choose(key, enabled, weak_row, UI::device_of_button(button), -1);
        });
        const Data::level_state_t* progress = bridge().unit_progress(unit.key);
        // A unit without progress data is listed at level 1.
        widget::set_number_text(*row, 3, progress ? progress->level.value : 1);
        row->set_text(1, cell_text(race_element_icon(unit.race->id)));
        row->set_text(2, cell_text(unit_list_name(bridge(), unit.key)));
        if (shows_party_mark(*unit.race, unit.key)) row->set_text(0, cell_text(mark));
        rows.push_back(std::move(row));
    }
    return 2;
}

// Reached from a row, with slot -1, and from the detail panel, with the slot of the item picked
// there. The unit is looked up again, so one that has left the registry since the list was built
// is refused like a disabled row.
void choice_equip_unit_state_t::choose(gameid::UNIT_ID key, bool enabled, const std::weak_ptr<wm::list_item_t>& row,
                                       input_info::device device, std::int32_t slot) {
    Data::unit_t* unit = unit_of(key);
    if (!enabled || !unit) {
        refuse_with_effect();
        return;
    }
    // The colour is changed before the push, so the chosen unit stays recognisable in this list
    // while the slot list is open. A row that is already gone just skips the marking.
    if (const auto chosen = row.lock()) {
        chosen->color = list_colour_chosen();
        chosen->color_override = true;
        chosen->user_value_2 = unit_row_marked;
        refresh_rows();
    }
    request_sound(UI::sound_request_decide);
    const equip_slot_param_t entry(item_, unit, UI::ITEM_INDEX{slot});
    push_state(event_equip_slot, Any::any_t(UI::result_pair_t(device, Any::any_t(entry))));
}

// The unit goes out first for the detail panel, then either the item with its stock counts or,
// without an item, the help line of the heading.
void choice_equip_unit_state_t::highlight(gameid::UNIT_ID key) {
    if (!observables()) return;
    if (bridge().unit_data(key)) UI::publish_hot_char_id(*observables(), UI::CHAR_ID{static_cast<std::int32_t>(key)});
    // Remembers the first unit highlighted after a return and falls to 0 once a different one is
    // highlighted. Returning to unit 12 stores 12, highlighting 12 again keeps it, and moving on
    // to 13 gives 0, which then stays until decide_entry re-arms it.
    if (returned_unit_ == returned_without_unit)
        returned_unit_ = static_cast<std::uint32_t>(key);
    else if (returned_unit_ != static_cast<std::uint32_t>(key))
        returned_unit_ = 0;
    if (item_ != 0)
        observables()->publish(UI::hot_inf_t(item_, stock_entry_of(item_)));
    else
        UI::publish_hot_help(*observables(), equip_text::no_item_heading, UI::hot_help_third_text);
}

void choice_equip_unit_state_t::customize_back_item(wm::list_item_t& back_item, const Any::any_t&) {
    const std::weak_ptr<const void> alive = weak_from_this();
    back_item.select_callback = [this, alive](std::vector<std::shared_ptr<const void>>&) {
        if (!alive.lock() || !observables()) return;
        observables()->publish(UI::hot_inf_t());
        UI::publish_hot_help(*observables(), valet_text::closing, UI::hot_help_third_text);
    };
}

// The help registration belongs to one list object, so each rebuild removes the old list's entry
// before adding the new one. Both actions lock the weak token before using this, as the
// registration may outlast the state.
void choice_equip_unit_state_t::menu_built(wm::list_t&) {
    if (help_list_) UI::remove_help_targets(help_list_);
    help_list_ = nullptr;
    if (const std::shared_ptr<wm::list_t> menu = current_menu()) {
        using rule_result_t = UI::help_layout_t::rule_result_t;
        const std::weak_ptr<const void> alive = weak_from_this();
        // A carried item chosen on the panel opens the slot list on its slot.
        auto decide = [this, alive](UI::CHAR_ID unit, UI::HELP_ID id, input_info::device device) {
            const rule_result_t none{UI::HELP_ID{0}, UI::HELP_MODE{2}};
            if (!alive.lock() || UI::kind_of(id) != UI::help_kind::item) return none;
            const auto key = static_cast<gameid::UNIT_ID>(unit);
            const std::shared_ptr<wm::list_item_t> row = find_row(key);
            if (!row) return none;
            // Repeats the enabled state that fill_rows gave the unit's row, so the panel cannot
            // get round a greyed row.
            const bool enabled = std::find(enabled_units_.begin(), enabled_units_.end(), key) != enabled_units_.end();
            // The low 16 bits of the help id are the slot: an id ending in 0x0003 opens the slot
            // list on slot 3. Choosing this way also requires the unit's data.
            choose(key, enabled && bridge().unit_data(key), row, device, static_cast<std::int32_t>(id) & 0xFFFF);
            return none;
        };
        // A cancel on the panel: by the pointer it leaves the screen, by
        // the keys it returns to the page.
        auto cancel = [this, alive](input_info::device device) {
            if (device != input_info::device::mouse) return rule_result_t{UI::master_help_id, UI::HELP_MODE{2}};
            if (alive.lock()) back_cancelled(device);
            return rule_result_t{UI::HELP_ID{0}, UI::HELP_MODE{2}};
        };
        UI::add_help_target(menu, std::move(decide), std::move(cancel));
        help_list_ = menu.get();
    }
    status_viewer_ = UI::get_camp_viewer<UI::detail_status_viewer_for_camp_from_items_t>();
}

// --- the slot choice ------------------------------------------------------------------

choice_equip_slot_state_t::choice_equip_slot_state_t(const std::shared_ptr<choice_equip_slot_state_t>& self,
                                                     std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param)
    : UI::list_state_t(self, std::move(bridge), param) {
    const auto* pair = param.get_if<UI::result_pair_t>();
    const auto* entry = pair ? pair->second.get_if<equip_slot_param_t>() : nullptr;
    // Without a proper payload the members keep their initial values.
    if (!entry) return;
    item_ = std::get<0>(*entry);
    unit_ = std::get<1>(*entry);
    preselected_ = static_cast<std::int32_t>(std::get<2>(*entry));
    if (unit_) {
        key_ = unit_->id();
        race_ = unit_->race;
        name_ = unit_->name();
    }
    // Decided by race and not by key; it selects the frame's top edge and the heading.
    is_human_ = race_ >= 1 && race_ <= 255;
}

choice_equip_slot_state_t::~choice_equip_slot_state_t() = default;

std::int32_t choice_equip_slot_state_t::decide_entry(bool resumed, const Any::any_t&, std::int32_t&) {
    if (!resumed) {
        // The detail panel offers no sections to enter while a slot is chosen.
        keep_until_exit(UI::suppress_status_areas());
        keep_until_exit(UI::get_camp_viewer<UI::replace_status_viewer_from_items_t>());
    } else {
        // A preselection is meant for the first build alone; after a return it must not pull the
        // cursor back.
        preselected_ = -1;
    }
    clear_hint();
    if (observables()) {
        if (unit_)
            UI::publish_hot_char_id(*observables(), UI::CHAR_ID{static_cast<std::int32_t>(key_)});
        else
            observables()->publish(UI::hot_inf_t());
    }
    return decision_open_menu;
}

// Puts the item being placed back on the panels after a highlight that published the nothing kind.
// hint_pending_ records that this is still owed.
void choice_equip_slot_state_t::clear_hint() {
    hint_pending_ = false;
    if (observables()) UI::publish_hot_item(*observables(), item_);
}

// The same record kind is used for human units too; the unit's key in it tells them apart.
void choice_equip_slot_state_t::publish_slot(std::int32_t slot) {
    if (!observables()) return;
    UI::hot_inf_t record(UI::hot_kind_valet);
    record.fields[UI::hot_char] = UI::CHAR_ID{static_cast<std::int32_t>(key_)};
    record.set_item_index(UI::ITEM_INDEX{slot});
    observables()->publish(record);
}

void choice_equip_slot_state_t::menu_rectangle(widget::rect_t& rect) { rect = equip_slot_frame(is_human_, DisplayScale); }

void choice_equip_slot_state_t::fill_columns(wm::list_columns_t& columns, const Any::any_t&) {
    wm::set_list_column(columns, 0, wm::list_column_t(wm::column_side::left, wm::align::left, 1.0f));
    wm::set_list_column(columns, 1, wm::list_column_t(wm::column_side::left, wm::align::left, 1.0f));
    wm::set_list_column(columns, 2, wm::list_column_t(wm::column_side::left, wm::align::left, 13.0f));
}

void choice_equip_slot_state_t::fill_list_header(wm::list_header_t& header, const Any::any_t&) {
    const std::int32_t heading = is_human_ ? equip_text::human_slots : equip_text::valet_slots;
    header.set_text(2, cell_text(UI::bt_text(UI::interface_text_group, heading)));
}

// Carried items come first, then free slots up to the unit's maximum. With 2 carried, a maximum of
// 4 and an item to place, rows 0 and 1 replace, row 2 accepts and row 3 is refused; the cursor
// starts on 2 unless slot 0 or 1 was preselected. Without an item the free rows are all refused,
// and a full unit has none.
std::int32_t choice_equip_slot_state_t::fill_rows(rows_t& rows, const Any::any_t&, std::int32_t& cursor) {
    const std::int32_t count = bridge().equip_slot_count(key_);
    // An unknown unit has limit 0 and therefore no free rows.
    const std::int32_t limit = unit_of(key_) ? static_cast<std::int32_t>(unit_of(key_)->carried().maximum()) : 0;
    const bool placing = item_ != 0;
    bool open = placing;
    const std::weak_ptr<const void> alive = weak_from_this();
    for (std::int32_t i = 0; i < count; ++i) {
        const gameid::ITEM_ID carried = bridge().equip_item(key_, i);
        auto row = make_item_row(
            *this, i, list_colour_normal(), [this, i](input_info::device device) { slot_action(i, device); },
            [this, i] {
                // Restores the item before the slot goes out, but just when the previous highlight
                // had taken it off; moving between carried slots skips the extra publish.
                if (hint_pending_) clear_hint();
                publish_slot(i);
            });
        row->set_text(1, cell_text(Info::item_icon_tag(carried)));
        row->set_text(2, cell_text(UI::bt_text(item_name_group, carried)));
        if (i == preselected_) {
            // A preselected carried slot keeps the cursor from moving on to the first free one.
            open = false;
            cursor = i;
        }
        rows.push_back(std::move(row));
    }
    preselected_ = -1;
    const shared_wstring_t empty_label = UI::bt_text(UI::interface_text_group, equip_text::empty_slot);
    shared_wstring_t hint;
    (void)format_counted_string(hint, UI::bt_text(UI::interface_text_group, equip_text::slot_hint, 2).view(),
                                UI::bt_text(item_name_group, item_).view());
    for (std::int32_t i = count; i < limit; ++i) {
        // Just the slot directly behind the last carried item can be filled, so that the list
        // grows without gaps.
        const bool enabled = placing && i == count;
        if (enabled && open) cursor = i;
        auto row = make_item_row(
            *this, i, enabled ? list_colour_normal() : list_colour_unavailable(),
            [this, i, enabled](input_info::device device) {
                if (enabled)
                    slot_action(i, device);
                else
                    request_sound(UI::sound_request_refused);
            },
            [this, i, enabled, hint] {
                publish_slot(i);
                if (!observables()) return;
                if (enabled) {
                    // The item must be published before the hint: the other way round, the item's
                    // record would follow the hint.
                    clear_hint();
                    observables()->publish(UI::hot_inf_t(hint));
                } else {
                    hint_pending_ = true;
                    observables()->publish(UI::hot_inf_t(UI::hot_kind_nothing));
                }
            });
        row->set_text(2, cell_text(empty_label));
        rows.push_back(std::move(row));
    }
    return 2;
}

// For an occupied slot this replaces the item or, with item 0, removes it. Saving is tied to a
// real change, while the sound and the return to the unit list follow a refusal as well.
void choice_equip_slot_state_t::slot_action(std::int32_t slot, input_info::device device) {
    const auto [changed, sound_request] = put_carried_item(key_, slot, item_);
    if (changed) {
        clear_hint();
        bridge().call_script(save_after_equip);
    }
    request_sound(sound_request);
    UI::back_with_char_id(*this, UI::CHAR_ID{static_cast<std::int32_t>(key_)}, device);
}

void choice_equip_slot_state_t::customize_back_item(wm::list_item_t& back_item, const Any::any_t&) {
    const std::weak_ptr<const void> alive = weak_from_this();
    back_item.select_callback = [this, alive](std::vector<std::shared_ptr<const void>>&) {
        if (!alive.lock() || !observables()) return;
        // The closing row shows no item, so the next carried slot highlighted has to bring it back
        // through clear_hint.
        hint_pending_ = true;
        observables()->publish(UI::hot_inf_t(UI::hot_kind_nothing));
        UI::publish_hot_help(*observables(), valet_text::closing, UI::hot_help_third_text);
    };
}

}  // namespace orvik::Camp
