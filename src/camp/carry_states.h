// The carried-item screens of the camp's status list: the slot list of one
// unit (camp event 310) and, for a chosen slot, the list of stocked items
// the unit can carry there (311) with a first row that empties the slot.
// A change lends a copy out of the stock or gives one back, calls
// "CMP_Save" with 1 and returns to the slot list, which rebuilds. Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "data/game_ids.h"
#include "olib/input_info.h"
#include "olib/shared_string.h"
#include "ui/observables.h"
#include "ui/screens/list_state.h"

namespace orvik::Data {
class unit_t;
class base_unit_t;
}  // namespace orvik::Data

namespace orvik::Camp {

// The item list of a slot, entered with (device, (unit key, slot)); the
// slot list takes the same pair or the unit key alone.
inline constexpr UI::EVENT event_carry_items = static_cast<UI::EVENT>(310);
inline constexpr UI::EVENT event_carriable_items = static_cast<UI::EVENT>(311);
using carry_slot_param_t = std::pair<UI::CHAR_ID, UI::ITEM_INDEX>;

// The battle texts of group 0 the carried-item screens show.
namespace carry_text {
inline constexpr std::int32_t chosen_marker = 24;
inline constexpr std::int32_t removal = 74;  // a format taking the item's name; its third text the help
}  // namespace carry_text

// The highlighted-entry kind of the item shown in the replace-status panel.
inline constexpr UI::HOT_KIND hot_kind_replace_item = static_cast<UI::HOT_KIND>(7);

// The unit key and slot of an entry payload; (0, -1) for anything else.
carry_slot_param_t carry_payload(const Any::any_t& param);

// The item list's frame at a display scale: left 976, top 168, 271 wide.
widget::rect_t carriable_items_frame(double display_scale);

class base_carry_item_from_unit_state_t : public UI::list_state_t {
public:
    ~base_carry_item_from_unit_state_t() override;

    gameid::UNIT_ID key() const noexcept { return key_; }
    std::int32_t slot() const noexcept { return slot_; }
    bool is_human() const noexcept { return is_human_; }

protected:
    // Resolves the payload's unit once through the bridge.
    base_carry_item_from_unit_state_t(const std::shared_ptr<base_carry_item_from_unit_state_t>& self,
                                      std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param);

    // Publishes the slot of the unit as the highlighted slot.
    void publish_slot(std::int32_t slot);
    // Publishes the help lines of the interface text.
    void publish_help(std::int32_t text_id);

    gameid::UNIT_ID key_ = 0;
    std::int32_t slot_ = -1;
    gameid::RACE_ID race_ = 0;
    shared_wstring_t name_;
    Data::unit_t* unit_ = nullptr;
    std::shared_ptr<Data::base_unit_t> unit_keep_;
    bool is_human_ = false;
};

class show_carry_items_state_t final : public base_carry_item_from_unit_state_t {
public:
    show_carry_items_state_t(const std::shared_ptr<show_carry_items_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                             const Any::any_t& param);
    ~show_carry_items_state_t() override;

    // A fresh entry holds the camp help panel and the status token; every
    // entry publishes the unit and rebuilds.
    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;

    // Marks the slot's row as chosen and opens the item list for it.
    void open_slot(std::int32_t slot, input_info::device device);

protected:
    // Beside the detail panel: left 679, lower for a valet.
    void menu_rectangle(widget::rect_t& rect) override;
    // Marker (1.0), icon (1.0), name (13.0).
    void fill_columns(widget::Menu::list_columns_t& columns, const Any::any_t& param) override;
    void fill_list_header(widget::Menu::list_header_t& header, const Any::any_t& param) override;
    // The carried items, then the free slots up to the limit: the first
    // one enabled, the later ones refused.
    std::int32_t fill_rows(rows_t& rows, const Any::any_t& param, std::int32_t& cursor) override;
    void customize_back_item(widget::Menu::list_item_t& back_item, const Any::any_t& param) override;
};

class show_carriable_items_state_t final : public base_carry_item_from_unit_state_t {
public:
    show_carriable_items_state_t(const std::shared_ptr<show_carriable_items_state_t>& self,
                                 std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param);
    ~show_carriable_items_state_t() override;

    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;

    // Puts the item into the slot (0 empties it), saves when that changed
    // something, sounds and goes back to the slot list.
    void change(gameid::ITEM_ID item, input_info::device device);

    std::int32_t highlight_count() const noexcept { return highlight_count_; }
    std::int32_t preview_count() const noexcept { return preview_count_; }

protected:
    void menu_rectangle(widget::rect_t& rect) override;
    // Icon (1.0), name (8.0), held (2.5, right), free (2.5, right).
    void fill_columns(widget::Menu::list_columns_t& columns, const Any::any_t& param) override;
    void fill_list_header(widget::Menu::list_header_t& header, const Any::any_t& param) override;
    // The removal row (for a slot that can be emptied) first, then every
    // stocked item the unit can carry, by sort key.
    std::int32_t fill_rows(rows_t& rows, const Any::any_t& param, std::int32_t& cursor) override;
    void customize_back_item(widget::Menu::list_item_t& back_item, const Any::any_t& param) override;

private:
    // The slot preview once per closing-row highlight.
    void preview_slot();

    std::int32_t highlight_count_ = 1;
    std::int32_t preview_count_ = 0;
};

}  // namespace orvik::Camp
