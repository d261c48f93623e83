// The motion states that play the computed outputs of an action: a move
// (event 110, the argument {device, shared move output}) and an active
// action (event 111, {device, shared active output} or a vector of them).
// Playing them comes with later work: entered, each says so once in the
// log and pops back to the state below at once.
#pragma once

#include <memory>

#include "battle/logic/logic_types.h"
#include "ui/ui_states.h"

namespace orvik::Battle {

// A motion whose playing is not built yet: entered, it pops back with the
// argument's device; with no paused state below it does nothing.
class unbuilt_motion_state_t : public UI::base_state_t {
public:
    void on_start(bool resumed, const Any::any_t& argument) override;

protected:
    unbuilt_motion_state_t(const std::shared_ptr<unbuilt_motion_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                           const Any::any_t& argument)
        : UI::base_state_t(self, std::move(context), argument) {}
};

// Keeps the move output of its argument (none for another payload) alive
// while it plays.
class move_motion_state_t : public unbuilt_motion_state_t {
public:
    move_motion_state_t(const std::shared_ptr<move_motion_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                        const Any::any_t& argument);

    const std::shared_ptr<Logic::move_output_t>& output() const noexcept { return output_; }

private:
    std::shared_ptr<Logic::move_output_t> output_;
};

class active_motion_state_t : public unbuilt_motion_state_t {
public:
    active_motion_state_t(const std::shared_ptr<active_motion_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                          const Any::any_t& argument);
};

}  // namespace orvik::Battle
