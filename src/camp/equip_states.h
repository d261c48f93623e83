// The equip flow: the unit choice (camp event 312), which lists the units
// that can carry the item (or, without one, those carrying something), and
// the slot choice (313), which puts the item into a slot of the chosen
// unit or takes the slot's item out, then goes back to the unit choice
// with that unit. Items are lent out of the stock and given back; the
// stock's held counts never change here. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "data/game_ids.h"
#include "olib/input_info.h"
#include "olib/shared_string.h"
#include "ui/observables.h"
#include "ui/screens/list_state.h"

namespace orvik::Data {
class base_unit_t;
}
namespace orvik::UI {
class detail_status_viewer_for_camp_from_items_t;
}
namespace orvik::Info {
struct raceinf_t;
struct iteminf_t;
}  // namespace orvik::Info

namespace orvik::Camp {

// The slot choice, entered with (device, (item, unit, preselected slot)).
inline constexpr UI::EVENT event_equip_slot = static_cast<UI::EVENT>(313);
using equip_slot_param_t = std::tuple<gameid::ITEM_ID, Data::base_unit_t*, UI::ITEM_INDEX>;

// The reason "CMP_Save" is called with after the equipment changed.
inline constexpr std::int32_t save_after_equip = 1;
// The sound requests of a placed and of a removed item ("se001").
inline constexpr std::int32_t sound_request_equipped = 7;
inline constexpr std::int32_t sound_request_unequipped = 8;
// returned_unit after a return that brought no order.
inline constexpr std::uint32_t returned_without_unit = 0x80000000u;

// The battle texts of group 0 the equip screens show.
namespace equip_text {
inline constexpr std::int32_t empty_slot = 25;
inline constexpr std::int32_t slot_hint = 72;  // third text: a format taking the item's name
inline constexpr std::int32_t place_heading = 71;
inline constexpr std::int32_t no_item_heading = 73;
inline constexpr std::int32_t human_slots = 138;
inline constexpr std::int32_t valet_slots = 139;
}  // namespace equip_text

// Whether a unit of the race can carry the item: a human race (equip bits
// 0 or 1) categories 17 to 19, an equip byte below 0x20 or one of its
// race bits matched; a valet race (bits 2 or 3) categories 19 and 20, an
// equip byte below 0x20 or with bit 7; any other race nothing.
bool can_race_equip(const Info::raceinf_t& race, const Info::iteminf_t& item);

// Puts the item into the unit's slot (item 0 empties it): whether anything
// changed and the sound request that says so (7 placed, 8 removed, -1
// refused).
std::pair<bool, std::int32_t> put_carried_item(gameid::UNIT_ID key, std::int32_t slot, gameid::ITEM_ID item);

// The slot list's frame at a display scale, under the detail panel.
widget::rect_t equip_slot_frame(bool human, double display_scale);

class choice_equip_unit_state_t final : public UI::list_state_t {
public:
    choice_equip_unit_state_t(const std::shared_ptr<choice_equip_unit_state_t>& self,
                              std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param);
    ~choice_equip_unit_state_t() override;

    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;
    void on_leave_hook(bool paused) override;

    gameid::ITEM_ID item() const noexcept { return item_; }
    std::uint32_t returned_unit() const noexcept { return returned_unit_; }

protected:
    // Left 310, top 168, the name width and four cells wide.
    void menu_rectangle(widget::rect_t& rect) override;
    void fill_columns(widget::Menu::list_columns_t& columns, const Any::any_t& param) override;
    void fill_list_header(widget::Menu::list_header_t& header, const Any::any_t& param) override;
    std::int32_t fill_rows(rows_t& rows, const Any::any_t& param, std::int32_t& cursor) override;
    void customize_back_item(widget::Menu::list_item_t& back_item, const Any::any_t& param) override;
    void menu_built(widget::Menu::list_t& menu) override;

private:
    // Opens the slot list of the unit (the slot preselected, -1 for none);
    // a disabled row only plays "se003".
    void choose(gameid::UNIT_ID key, bool enabled, const std::weak_ptr<widget::Menu::list_item_t>& row,
                input_info::device device, std::int32_t slot);
    void highlight(gameid::UNIT_ID key);

    gameid::ITEM_ID item_ = 0;
    std::shared_ptr<UI::detail_status_viewer_for_camp_from_items_t> status_viewer_;
    std::uint32_t returned_unit_ = 0;
    bool first_entry_ = true;
    // The units whose rows are enabled in the current list.
    std::vector<gameid::UNIT_ID> enabled_units_;
    // The list registered with the status panels, by its address.
    const void* help_list_ = nullptr;
};

class choice_equip_slot_state_t final : public UI::list_state_t {
public:
    choice_equip_slot_state_t(const std::shared_ptr<choice_equip_slot_state_t>& self,
                              std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param);
    ~choice_equip_slot_state_t() override;

    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;

    // Puts the item into slot i (or empties it), saves through "CMP_Save"
    // when that changed something, sounds and goes back with the unit.
    void slot_action(std::int32_t slot, input_info::device device);

    bool hint_pending() const noexcept { return hint_pending_; }
    bool is_human() const noexcept { return is_human_; }

protected:
    void menu_rectangle(widget::rect_t& rect) override;
    void fill_columns(widget::Menu::list_columns_t& columns, const Any::any_t& param) override;
    void fill_list_header(widget::Menu::list_header_t& header, const Any::any_t& param) override;
    std::int32_t fill_rows(rows_t& rows, const Any::any_t& param, std::int32_t& cursor) override;
    void customize_back_item(widget::Menu::list_item_t& back_item, const Any::any_t& param) override;

private:
    void clear_hint();
    void publish_slot(std::int32_t slot);

    Data::base_unit_t* unit_ = nullptr;
    gameid::UNIT_ID key_ = 0;
    gameid::RACE_ID race_ = 0;
    shared_wstring_t name_;
    bool is_human_ = false;
    gameid::ITEM_ID item_ = 0;
    std::int32_t preselected_ = -1;
    bool hint_pending_ = true;
};

}  // namespace orvik::Camp
