/*
 * Builds the opening menus of the shop and fusion roots. The shared base walks the table that the
 * derived class hands out through entries_begin and entries_end and makes one item per row;
 * picking an item pushes that row's event, which the camp's transition table resolves to a screen.
 * The shop root adds its own arrival step, while the fusion root only supplies a table.
 */
#include "camp/camp_roots.h"

#include <utility>

#include "camp/camp_viewers.h"
#include "script/script_vars.h"
#include "ui/screens/corner_viewers.h"

namespace orvik::Camp {

namespace wm = widget::Menu;

root_choice_state_t::root_choice_state_t(const std::shared_ptr<root_choice_state_t>& self,
                                         std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param)
    : UI::choice_state_t(self, std::move(bridge), param, 1) {
    // Set at construction, before a choice can be made, so the script finds 0 unless the save or
    // load entry of the camp menu later overwrites it with 1 or -1.
    SetScriptVar("Result", 0);
}

void root_choice_state_t::fill_choices(items_t& items, const Any::any_t&, std::int32_t&) {
    for (const root_entry_t* entry = entries_begin(); entry != entries_end(); ++entry) {
        const UI::EVENT event = entry->event;
        // The item may outlive the state: its action runs only while the
        // state lives with its menu open.
        items.push_back(wm::make_choice_item(camp_label(entry->label), camp_entry_color(),
                                             UI::while_menu_open(*this, [this, event](std::int32_t button) {
                                                 push_with_device(event, UI::device_of_button(button));
                                             })));
    }
}

root_shop_state_t::root_shop_state_t(const std::shared_ptr<root_shop_state_t>& self,
                                     std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param)
    : root_choice_state_t(self, std::move(bridge), param) {}

std::int32_t root_shop_state_t::decide_entry(bool resumed, const Any::any_t&, std::int32_t&) {
    empty_holding_list();
    // The money stays up while the shop root lives, under its screens too.
    if (!resumed) keep_until_exit(UI::get_camp_viewer<UI::money_viewer_t>());
    return decision_open_menu;
}

root_synthesize_state_t::root_synthesize_state_t(const std::shared_ptr<root_synthesize_state_t>& self,
                                                 std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param)
    : root_choice_state_t(self, std::move(bridge), param) {}

}  // namespace orvik::Camp
