/*
 * Offers the valet sort orders as a menu and turns a pick into a newly sorted list. fill_choices
 * makes the rows, whose decide runs choose; that edits the shared keys of Data::order_keys and
 * passes the picked key back. sort_units then rearranges an existing list by those shared keys, so
 * choose has to run first: its key argument only tells whether to sort, not how.
 */
#include "ui/screens/choice_order_state.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "data/unit.h"
#include "data/unit_registry.h"
#include "ui/battle_texts.h"
#include "ui/sound_effect.h"

namespace orvik::UI {

namespace wm = widget::Menu;

namespace {

// The newest key sits at the back, so that one places the cursor. With no keys it answers 6, the
// key choose also leaves alone in the list when 6 is picked.
std::int32_t current_order() {
    const std::vector<std::int32_t>& keys = Data::order_keys();
    return keys.empty() ? choice_order_state_t::default_order : keys.back();
}

}  // namespace

choice_order_state_t::choice_order_state_t(const std::shared_ptr<choice_order_state_t>& self,
                                           std::weak_ptr<bridge_i> bridge, const Any::any_t& param)
    : choice_state_t(self, std::move(bridge), param, 1), held_(param_held_object(param)) {}

choice_order_state_t::~choice_order_state_t() = default;

void choice_order_state_t::on_leave_hook(bool paused) {
    if (!paused) held_.reset();
}

void choice_order_state_t::fill_choices(items_t& items, const Any::any_t&, std::int32_t& cursor) {
    const std::int32_t current = current_order();
    for (const std::int32_t key : row_keys) {
        // The row is not pushed yet, so the size is its index: for the current order -2 three rows
        // precede it and the cursor becomes 3. A newest key outside row_keys leaves the cursor as
        // it came.
        if (key == current) cursor = static_cast<std::int32_t>(items.size());
        auto row = wm::make_choice_item(label_of(bt_text(order_text_group, key).view()), 0, while_menu_open(*this, [this, key](std::int32_t button) {
                                            choose(static_cast<Info::VALET_ORDER_ID>(key), device_of_button(button));
                                        }));
        row->select_callback = publish_row_help(*this, order_text_group, key);
        row->user_value_1 = key;
        items.push_back(std::move(row));
    }
}

void choice_order_state_t::customize_back_item(wm::choice_item_t& back_item, const Any::any_t&) {
    // open_menu copies this action into the cancel callback after the hook returns, so replacing
    // it here changes cancel as well. The 0 it answers makes sort_units leave the list alone.
    back_item.decide_callback = while_menu_open(*this, [this](std::int32_t button) {
        request_sound(sound_request_decide);
        go_back(Any::any_t(result_pair_t(device_of_button(button), Any::any_t(Info::VALET_ORDER_ID{}))));
    });
    back_item.select_callback = publish_row_help(*this, interface_text_group, text_id_back);
}

void choice_order_state_t::menu_built(wm::choice_t& menu) {
    widget::rect_t rect = menu.get_rect();
    // Both edges move by the same 24, which keeps the height: 200 to 500 becomes 176 to 476.
    rect.top -= menu_raise;
    rect.bottom -= menu_raise;
    menu.set_rect(rect);
    menu.update_layout();
}

void choice_order_state_t::choose(Info::VALET_ORDER_ID key, input_info::device device) {
    const std::int32_t k = static_cast<std::int32_t>(key);
    if (k != 0) {
        std::vector<std::int32_t>& keys = Data::order_keys();
        // The criterion's magnitude; the most negative key has none and
        // removes only its equals.
        const auto same_criterion = [k](std::int32_t other) {
            return other == k || (k != INT32_MIN && other != INT32_MIN && std::abs(other) == std::abs(k));
        };
        // Either direction of criterion 6 empties the list. Another key replaces only its own
        // criterion: with 3, -1, 2 stored, choosing 1 drops -1 and leaves 3, 2, 1.
        if (k == default_order || k == -default_order)
            keys.clear();
        else
            std::erase_if(keys, same_criterion);
        keys.push_back(k);
    }
    // The valets are kept by key; every list sorts them when it is made
    // (Data::sort_by_order_keys), so there is no stored order to rearrange.
    request_sound(sound_request_decide);
    go_back(Any::any_t(result_pair_t(device, Any::any_t(key))));
}

bool choice_order_state_t::sort_units(Info::VALET_ORDER_ID key, const std::weak_ptr<wm::list_t>& list,
                                      bridge_i& bridge, const key_getter_t& key_of) {
    // Tested before the list is locked, so key 0 answers true even when the list is gone.
    if (static_cast<std::int32_t>(key) == 0) return true;
    const std::shared_ptr<wm::list_t> menu = list.lock();
    if (!menu) return false;

    // Each row's unit looked up once. A row without a payload, a key or a
    // unit compares equal to every row, which is no ordering at all: such
    // rows keep their order after the rows with units.
    struct entry_t {
        std::shared_ptr<wm::list_item_t> row;
        const Data::unit_t* unit = nullptr;
        const Data::valet_t* valet = nullptr;
    };
    std::vector<entry_t> with_unit, without_unit;
    for (const std::shared_ptr<wm::list_item_t>& row : menu->rows()) {
        const Data::unit_t* unit = nullptr;
        if (row && !row->user_data.empty() && key_of) {
            const gameid::UNIT_ID unit_key = key_of(row->user_data);
            if (static_cast<std::uint32_t>(unit_key) != 0) unit = bridge.unit_base_data(unit_key);
        }
        if (unit)
            with_unit.push_back({row, unit, dynamic_cast<const Data::valet_t*>(unit)});
        else
            without_unit.push_back({row, nullptr, nullptr});
    }
    // For a valet and a human the answer is true only when b is the valet, which puts humans
    // ahead. Order numbers compare unsigned, so a -1 would count as 4294967295 and sort behind
    // smaller ones.
    std::stable_sort(with_unit.begin(), with_unit.end(), [](const entry_t& a, const entry_t& b) {
        if (a.valet && b.valet) return Data::compare_units(*a.valet, *b.valet);
        if (a.valet || b.valet) return b.valet != nullptr;
        return static_cast<std::uint32_t>(a.unit->order_value()) < static_cast<std::uint32_t>(b.unit->order_value());
    });

    std::vector<std::shared_ptr<wm::list_item_t>> rows;
    rows.reserve(with_unit.size() + without_unit.size());
    for (entry_t& entry : with_unit) rows.push_back(std::move(entry.row));
    for (entry_t& entry : without_unit) rows.push_back(std::move(entry.row));
    menu->assign_rows(std::move(rows));
    menu->rebuild_lines();
    return true;
}

}  // namespace orvik::UI
