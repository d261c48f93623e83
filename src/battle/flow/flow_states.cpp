#include "battle/flow/flow_states.h"

#include <typeinfo>

#include "battle/logic/unit.h"
#include "battle/system/later_units.h"
#include "battle/flow/state_factory.h"
#include "data/unit_registry.h"

namespace orvik::Battle {

void advance_holding_lists() { Data::empty_the_trash(); }

void unbuilt_flow_state_t::on_start(bool, const Any::any_t&) {
    report_later_unit(StateMachine::internal::type_name(typeid(*this)));
}

end_battle_state_t::end_battle_state_t(const std::shared_ptr<end_battle_state_t>& self,
                                       std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : unbuilt_flow_state_t(self, std::move(context), argument) {
    advance_holding_lists();
}

}  // namespace orvik::Battle
