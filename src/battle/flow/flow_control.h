// Flow control: the battle state that decides what happens between turns.
// It is entered after the battle's first turn start, after every finished
// turn and each time a motion it pushed pops back; every time it makes the
// whole decision again from the battle's data, in this order: is the battle
// decided, are reactions waiting to be played, who acts next. It then starts
// that unit's turn (event 104), ends the round (event 108) or ends the
// battle (event 109), and posts the predicted turn order for the HUD's
// turn-order viewer.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "battle/flow/event_payloads.h"
#include "battle/hud/turn_order_viewer.h"
#include "battle/logic/auto_skill_queue.h"
#include "battle/logic/flow_queues.h"
#include "battle/logic/logic_types.h"
#include "battle/system/battle_events.h"
#include "data/game_ids.h"
#include "ui/screens/ui_states.h"

namespace orvik::Battle {

class flow_control_state_t : public UI::base_ui_state_t {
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

    // Entered and resumed alike:
    //   1. a decided battle (judge_outcome not 0) ends: abort_to_end_battle;
    //   2. with the shared queue, waiting reactions are played first (a
    //      pushed motion ends this pass; the pass runs again when it pops);
    //      without one, an empty queue is made;
    //   3. the stage's conditional commands run and the HUD's turn-order
    //      viewer is held;
    //   4. next_actor(none); no unit ends the battle;
    //   5. a ready unit: the current turn (a player's face record, else
    //      none), the acting unit, the turn taken from its charge, then
    //      event 104 with {device of the argument, the unit};
    //   6. nobody ready: no acting unit, no current turn, event 108 with
    //      {device 1, for_round}.
    void on_start(bool resumed, const Any::any_t& argument) override;
};

// Clears the acting unit and the current turn of the running battle (when
// one runs) and changes to the end-battle state with event 109 and an empty
// argument.
void abort_to_end_battle(UI::base_ui_state_t& state);

// The number of turns the prediction asks for with this many units:
// max(30, 2 * units).
std::int32_t prediction_length(std::size_t units);

// The turn serial: counts the turns flow control starts (each next_actor
// without a previous actor); process-wide, 0 at program start, never reset
// between battles, and past its maximum it starts again from 1, never 0.
std::uint32_t turn_serial() noexcept;
std::uint32_t advance_turn_serial() noexcept;
// Sets the serial; for tests of the wrap.
void set_turn_serial(std::uint32_t value) noexcept;

// The predicted turn order not yet taken by the viewer: its records and
// whether the first unit may act now. One process-wide value, replaced by
// each new prediction; the battle's teardown clears it.
std::optional<UI::TURN_ORDER_VIEWER::posted_order_t>& turn_order_preview();
void clear_turn_order_preview();

// The unit that acts next and whether it may act now. The battle's units in
// predicted order (prediction_length of them, round markers between
// rounds); the first unit is ready when its charge has reached 100.0 or it
// is `previous`. Without `previous` the turn serial moves on. The whole
// prediction is posted as the preview, the first unit's record carrying the
// turn serial. No units, or a prediction without a unit: {null, false}.
std::pair<Logic::unit_t*, bool> next_actor(Logic::unit_t* previous);

// Called with true before each waiting reaction is tried and with false
// once one yields an action.
using reaction_progress_t = std::function<void(bool)>;

// Plays what waits in the shared queue; true when a motion was pushed over
// the state (the caller stops and waits to be resumed), false when nothing
// was pending.
//   1. With `previous`, next_actor(previous) refreshes the preview.
//   2. The follow-up requests the last actions left join the scripted
//      actions (order key 0); those are sorted by order key (equal keys
//      keep their order) and tried front first: a refused one (its unit
//      gone or down, ...) is dropped, the first with an output is pushed
//      with event 111 and {device of the argument, the output}.
//   3. Else the next follow-up action (Logic::next_follow_up) is run for its
//      unit (run_skill_for_units, no reaction queue), which pushes event 111
//      when it yields any output; its answer is returned.
bool run_pending_reactions(const std::shared_ptr<Logic::flow_shared_t>& shared, UI::base_ui_state_t& state,
                           const Any::any_t& argument, Logic::unit_t* previous,
                           const reaction_progress_t& progress);

}  // namespace orvik::Battle

namespace orvik::Logic {

// The next automatic skill between turns (next_auto_skill): the flow names
// the unit whose turn it ends through the anger search (anger_search.h, the
// token kept on the queue); the efficacy-62 requests follow. None when
// nothing waits. Without a running battle the flow names no unit.
std::optional<follow_up_t> next_follow_up(flow_shared_t& shared);

}  // namespace orvik::Logic
