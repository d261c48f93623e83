// The automatic skill queue: between actions the battle flow asks whether
// some unit must use a skill on its own, either the skill that ends the
// turn of the unit the flow names, or the skill of an efficacy-62 passive,
// which reacts when units leave the field. The requests wait in the flow's
// shared state (flow_queues.h), oldest first, each holding its unit weakly.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "battle/logic/flow_queues.h"
#include "battle/logic/logic_types.h"
#include "data/game_ids.h"

namespace orvik::Logic {

// The skills that end the flow's unit's turn: a player-side unit's (its
// side flags not 0), the others'.
inline constexpr gameid::SKILL_ID anger_skill_player_side = 0x2000101E;
inline constexpr gameid::SKILL_ID anger_skill_other = 0x20001021;

// One automatic skill to carry out: the unit and its active skill. Empty
// (no unit) when nothing waits.
struct follow_up_t {
    std::shared_ptr<unit_t> unit;
    gameid::SKILL_ID skill = 0;

    explicit operator bool() const noexcept { return unit != nullptr; }
};

// The next automatic skill:
//   1. With `turn_ending` (the unit whose turn the flow ends), a request for
//      it joins the back of the queue with its turn-ending skill.
//   2. The front of the queue is popped (pop_auto_skill); a live request is
//      the answer.
//   3. Otherwise each live unit holding an efficacy-62 passive compares the
//      battle's live unit count with the count it remembers. Its first
//      check only remembers the count; later checks remember the new count
//      and, when it fell, queue the skill (`a`) of each of its efficacy-62
//      passives that names one, in passive-table order. However many units
//      left in between, each skill is queued once.
//   4. The queue is popped again.
follow_up_t next_auto_skill(flow_shared_t& queue, unit_t* turn_ending);

// Takes requests off the front until one whose unit still lives; an empty
// answer once the queue runs out. Requests of units gone are dropped.
follow_up_t pop_auto_skill(flow_shared_t& queue);

}  // namespace orvik::Logic
