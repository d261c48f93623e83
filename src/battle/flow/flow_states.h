// The battle's flow states: the start of the battle, the turn and round
// boundaries, flow control between turns, the enemy turn and the battle's
// end. Their steps come with later work: entered, each says so once in the
// log and stays, so the battle rests where it is.
#pragma once

#include <cstdint>
#include <memory>

#include "battle/flow/event_payloads.h"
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

// Chooses what follows a turn. Advances the holding lists when built.
class flow_control_state_t : public unbuilt_flow_state_t {
public:
    // The payload of events 105 and 106: the turn's unit, a player or an
    // enemy unit, with the shared reaction queue. The two words are 0 when
    // the turn start makes it. It has no equality on purpose.
    template <typename Unit>
    struct param_t {
        std::int32_t value_0 = 0;
        std::int32_t value_1 = 0;
        std::shared_ptr<Unit> unit;
        std::shared_ptr<Logic::flow_shared_t> shared = flow_shared;
    };

    flow_control_state_t(const std::shared_ptr<flow_control_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                         const Any::any_t& argument);
};

// The enemy turn. Advances the holding lists when built.
class compute_enemy_state_t : public unbuilt_flow_state_t {
public:
    compute_enemy_state_t(const std::shared_ptr<compute_enemy_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                          const Any::any_t& argument);
};

// The last state of the battle. Advances the holding lists when built.
class end_battle_state_t : public unbuilt_flow_state_t {
public:
    end_battle_state_t(const std::shared_ptr<end_battle_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                       const Any::any_t& argument);
};

}  // namespace orvik::Battle
