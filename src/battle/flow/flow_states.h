// The battle's flow states: the start of the battle and the turn and round
// boundaries (turn_states.h), flow control between turns (flow_control.h),
// the enemy turn (enemy_turn.h) and the battle's end. The battle's end
// comes with later work: entered, it says so once in the log and stays, so
// the battle rests where it is.
#pragma once

#include <cstdint>
#include <memory>

#include "battle/flow/enemy_turn.h"
#include "battle/flow/event_payloads.h"
#include "battle/flow/flow_control.h"
#include "battle/flow/turn_states.h"
#include "ui/ui_states.h"

namespace orvik::Battle {

// A flow state whose steps are not built yet.
class unbuilt_flow_state_t : public UI::base_state_t {
public:
    void on_start(bool resumed, const Any::any_t& argument) override;

protected:
    unbuilt_flow_state_t(const std::shared_ptr<unbuilt_flow_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                         const Any::any_t& argument)
        : UI::base_state_t(self, std::move(context), argument) {}
};

// The last state of the battle. Advances the holding lists when built.
class end_battle_state_t : public unbuilt_flow_state_t {
public:
    end_battle_state_t(const std::shared_ptr<end_battle_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                       const Any::any_t& argument);
};

}  // namespace orvik::Battle
