/*
 * Wires the camp's screens into one state machine. register_transitions fills the table of which
 * state follows which on which event, and start_state then puts the machine into the root state of
 * a start id. The states come from factories that also tie the new state's lifetime to the camp's
 * scene. The table has to be filled first, because the root of the camp menu pushes event 300 as
 * soon as it is entered.
 */
#include "camp/camp_states.h"

#include <memory>
#include <string>
#include <type_traits>

#include "camp/camp_menu.h"
#include "camp/camp_roots.h"
#include "camp/carry_states.h"
#include "camp/difficulty_states.h"
#include "camp/equip_states.h"
#include "camp/status_states.h"
#include "camp/fusion_cut_in.h"
#include "camp/fusion_states.h"
#include "camp/stock_items.h"
#include "camp/trade_states.h"
#include "camp/valet_screens.h"
#include "olib/camp_entry.h"
#include "olib/pre_shared.h"
#include "olib/scene_core.h"
#include "script/script_vars.h"
#include "ui/screens/change_config_state.h"
#include "ui/screens/change_name_state.h"
#include "ui/screens/choice_order_state.h"
#include "ui/screens/count_state.h"
#include "ui/screens/notice_state.h"
#include "ui/screens/yes_no_state.h"

namespace orvik::Camp {

namespace {

using factory_t = StateMachine::internal::factory_t;
using state_ptr_t = StateMachine::internal::state_ptr_t;

constexpr const char* camp_states_result_variable = "Result";

// Every camp screen keeps the camp alive while it lives: the camp's scene
// ends at the first draw after the last one has gone. The closing state
// does not count, so changing into it ends the camp.
template <typename T>
void keep_camp_alive_while(UI::screen_machine_t& machine, const std::shared_ptr<T>& state) {
    if constexpr (!std::is_same_v<T, UI::close_state_t>) {
        // The bridge and the core are both reached through weak references; if either is gone the
        // state is still made, only without being recorded. The core gets a weak pointer, so
        // recording a state does not prolong its life.
        if (const std::shared_ptr<UI::bridge_i> bridge = machine.entity().lock())
            if (const std::shared_ptr<core::core_t> core = bridge->owner().lock())
                core->apothanasia().push(std::weak_ptr<void>(state));
    }
}

// The factory of a transition into T over the machine's bridge. The machine
// owns the table and so outlives the callable.
template <typename T>
factory_t factory_of(UI::screen_machine_t& machine) {
    UI::screen_machine_t* const owner = &machine;
    return [owner](const Any::any_t& param) -> state_ptr_t {
        // The bridge is asked for at each transition, not at registration. make_shared supplies
        // the state's own pointer as the first constructor argument, so only the bridge and the
        // event's parameter are passed here.
        std::shared_ptr<T> state = pre_shared::make_shared<T>(owner->entity(), param);
        keep_camp_alive_while(*owner, state);
        return state;
    };
}

// Puts a row in the order from, to, event, factory. A row whose from-state is void is not bound to
// one screen; the shared dialogs are registered that way.
template <typename From, typename To>
void add(UI::screen_machine_t& machine, unsigned int event, const factory_t& factory) {
    machine.register_transition<From, To>(event, factory);
}

}  // namespace

void register_transitions(UI::screen_machine_t& m) {
    using namespace UI;
    // Shared factories: one per to-state, used by every row into it.
    const factory_t notice = factory_of<notice_state_t>(m);
    const factory_t yes_no = factory_of<yes_no_state_t>(m);
    const factory_t yes_no_cancel = factory_of<yes_no_cancel_state_t>(m);
    const factory_t count = factory_of<count_state_t>(m);
    const factory_t change_name = factory_of<change_name_state_t>(m);
    const factory_t choice_order = factory_of<choice_order_state_t>(m);
    const factory_t change_config = factory_of<change_config_state_t>(m);
    const factory_t close = factory_of<close_state_t>(m);
    const factory_t camp_menu = factory_of<camp_menu_state_t>(m);
    const factory_t modify_party = factory_of<modify_party_state_t>(m);

    add<void, notice_state_t>(m, event_notice, notice);
    add<void, yes_no_state_t>(m, event_yes_no, yes_no);
    add<void, yes_no_cancel_state_t>(m, event_yes_no_cancel, yes_no_cancel);
    add<void, count_state_t>(m, event_count, count);
    add<void, change_name_state_t>(m, event_change_name, change_name);
    add<void, choice_order_state_t>(m, event_choice_order, choice_order);
    add<root_camp_state_t, camp_menu_state_t>(m, 300, camp_menu);
    // Only the four roots and the camp menu have a row into the closing state. A new screen that
    // should end the camp directly needs its own event_leave row; otherwise it has to return to
    // one of these.
    add<root_camp_state_t, close_state_t>(m, event_leave, close);
    add<camp_menu_state_t, show_status_state_t>(m, 302, factory_of<show_status_state_t>(m));
    add<camp_menu_state_t, change_difficulty_state_t>(m, 304, factory_of<change_difficulty_state_t>(m));
    add<camp_menu_state_t, change_config_state_t>(m, event_options, change_config);
    add<camp_menu_state_t, close_state_t>(m, event_leave, close);
    add<camp_menu_state_t, modify_party_state_t>(m, 356, modify_party);
    add<camp_menu_state_t, show_stock_items_state_t>(m, 303, factory_of<show_stock_items_state_t>(m));
    // Equipping from the stock goes one screen at a time: 303 opens the item list, 312 the choice
    // of unit, 313 the choice of slot.
    add<show_stock_items_state_t, choice_equip_unit_state_t>(m, 312, factory_of<choice_equip_unit_state_t>(m));
    add<choice_equip_unit_state_t, choice_equip_slot_state_t>(m, 313, factory_of<choice_equip_slot_state_t>(m));
    add<root_shop_state_t, close_state_t>(m, event_leave, close);
    // The state names run opposite to the menu labels: the buy entry pushes 305 and opens
    // retail_state_t, the sell entry pushes 306 and opens purchase_state_t.
    add<root_shop_state_t, retail_state_t>(m, 305, factory_of<retail_state_t>(m));
    add<root_shop_state_t, purchase_state_t>(m, 306, factory_of<purchase_state_t>(m));
    add<root_shop_state_t, camp_menu_state_t>(m, 300, camp_menu);
    add<show_status_state_t, show_carry_items_state_t>(m, 310, factory_of<show_carry_items_state_t>(m));
    add<show_carry_items_state_t, show_carriable_items_state_t>(m, 311,
                                                                factory_of<show_carriable_items_state_t>(m));
    add<root_synthesize_state_t, close_state_t>(m, event_leave, close);
    add<root_synthesize_state_t, change_name_state_t>(m, event_change_name, change_name);
    add<root_synthesize_state_t, synthesize_branch_state_t>(m, 350, factory_of<synthesize_branch_state_t>(m));
    add<root_synthesize_state_t, modify_party_state_t>(m, 356, modify_party);
    add<root_synthesize_state_t, rename_state_t>(m, 358, factory_of<rename_state_t>(m));
    add<root_synthesize_state_t, relinquish_state_t>(m, 359, factory_of<relinquish_state_t>(m));
    add<root_synthesize_state_t, camp_menu_state_t>(m, 300, camp_menu);
    // Fusion is a strict chain: the root's 350 opens the branch screen, then 351 to 355 lead
    // through main, sub, pre-skill and skill to the confirmation. Each row starts from the state
    // the previous one opened, so a step added in between needs both neighbouring rows changed.
    add<synthesize_branch_state_t, synthesize_main_state_t>(m, 351, factory_of<synthesize_main_state_t>(m));
    add<synthesize_main_state_t, synthesize_sub_state_t>(m, 352, factory_of<synthesize_sub_state_t>(m));
    add<synthesize_sub_state_t, synthesize_pre_skill_state_t>(m, 353, factory_of<synthesize_pre_skill_state_t>(m));
    add<synthesize_pre_skill_state_t, synthesize_skill_state_t>(m, 354, factory_of<synthesize_skill_state_t>(m));
    add<synthesize_skill_state_t, synthesize_confirm_state_t>(m, 355, factory_of<synthesize_confirm_state_t>(m));
    add<root_difficulty_state_t, close_state_t>(m, event_leave, close);
}

// The root is installed by initialize and not by an event, so it needs no row of its own in the
// table, only rows for what it opens.
bool start_state(UI::screen_machine_t& machine, std::int32_t start) {
    switch (start) {
    case start_camp_menu:
        machine.initialize<root_camp_state_t>(factory_of<root_camp_state_t>(machine));
        return true;
    case start_shop:
        machine.initialize<root_shop_state_t>(factory_of<root_shop_state_t>(machine));
        return true;
    case start_fusion:
        machine.initialize<root_synthesize_state_t>(factory_of<root_synthesize_state_t>(machine));
        return true;
    case start_difficulty:
        machine.initialize<root_difficulty_state_t>(factory_of<root_difficulty_state_t>(machine));
        return true;
    default:
        // Plays "se003" and logs the error.
        return Camp::start_state(start);
    }
}

root_camp_state_t::root_camp_state_t(const std::shared_ptr<root_camp_state_t>& self,
                                     std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param)
    : UI::base_ui_state_t(self, std::move(bridge), param) {
    SetScriptVar(camp_states_result_variable, 0);
}

// Runs twice in a plain visit: first on entry, when it pushes the menu, then when the menu goes
// back, when it closes the camp. After a save or load the second run does not come, because
// end_camp has released this paused root and the menu itself changes into the closing state.
void root_camp_state_t::on_start(bool resumed, const Any::any_t& param) {
    const std::int32_t response = UI::param_device(param);
    if (!resumed) {
        request_sound(0);
        // The menu receives the device that opened the camp together with a plain pointer to this
        // root. The pointer does not own the root, so it is good only while the root stays paused
        // below.
        push_state(event_camp_menu,
                   Any::any_t(UI::result_pair_t(static_cast<input_info::device>(response), Any::any_t(this))));
        return;
    }
    // The menu has returned: the camp closes.
    request_sound(1);
    // Changing state replaces this root, whereas a push would leave it paused below the closing
    // state and still keeping the camp alive.
    change_state(UI::event_leave, Any::any_t(response));
}

}  // namespace orvik::Camp
