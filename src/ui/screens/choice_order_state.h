// The sort-order dialog of the valet lists: a choice screen with one row
// per sort order (a criterion 1 to 6, each ascending and descending).
// Picking a row makes its key the newest of the valet order keys
// (data/unit_registry.h) and answers it to the state below, which sorts its
// list again with sort_units; the back row and cancel answer 0. Main thread
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "data/game_ids.h"
#include "data/unit_orders.h"
#include "olib/any.h"
#include "ui/menu/list_menu.h"
#include "ui/screens/choice_state.h"

namespace orvik::UI {

// The rows' names and help lines: battle texts of this group by key,
// negative keys included.
inline constexpr std::int32_t order_text_group = 13;

class choice_order_state_t : public choice_state_t {
public:
    // The unit key of a row's payload.
    using key_getter_t = std::function<gameid::UNIT_ID(const Any::any_t& payload)>;

    // The rows' keys, in the menu's order.
    static constexpr std::int32_t row_keys[] = {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6};
    // The order with no keys chosen.
    static constexpr std::int32_t default_order = 6;
    // How far the menu stands above the centre.
    static constexpr float menu_raise = 24.0f;

    // A choice state with the battle's cancel button and no layout; holds
    // the object of the parameter's result pair (a shared pointer to a
    // const object) until it leaves the stack.
    choice_order_state_t(const std::shared_ptr<choice_order_state_t>& self, std::weak_ptr<bridge_i> bridge,
                         const Any::any_t& param);
    ~choice_order_state_t() override;

    // Leaving the stack: lets the held object go. No view is kept for a
    // pause: the cursor always starts on the current order.
    void on_leave_hook(bool paused) override;

    // A row's decide: a key other than 0 becomes the newest order key, after
    // every key of its criterion is removed (for criterion 6 every key);
    // then the decide sound and back with (device, key).
    void choose(Info::VALET_ORDER_ID key, input_info::device device);

    // Sorts the list's rows by their payloads' units, stably: the humans
    // first in ascending order number (unsigned 32 bits), then the valets by
    // the order keys (Data::compare_units). Rows without a payload, a key
    // or a unit (the bridge's unit_base_data) keep their order after all of
    // them. Key 0 sorts nothing and answers true; a list that is gone
    // answers false.
    static bool sort_units(Info::VALET_ORDER_ID key, const std::weak_ptr<widget::Menu::list_t>& list,
                           bridge_i& bridge, const key_getter_t& key_of);

    const std::shared_ptr<const void>& held() const noexcept { return held_; }

protected:
    // The twelve rows; the cursor on the current order's row.
    void fill_choices(items_t& items, const Any::any_t& param, std::int32_t& cursor) override;
    // The back row (and cancel, which takes its action) answers 0 with the
    // decide sound; it publishes the help of interface text 59.
    void customize_back_item(widget::Menu::choice_item_t& back_item, const Any::any_t& param) override;
    // Raised by menu_raise.
    void menu_built(widget::Menu::choice_t& menu) override;

private:
    std::shared_ptr<const void> held_;
};

}  // namespace orvik::UI
