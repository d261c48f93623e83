// The chance draw of the enemy's skills and of the battle's other gated
// chances: one process-wide draw state, one generator and one run of equal
// outcomes, so that no unit, turn or battle starts a run afresh.
//
// Main thread only: the state is not locked.
#pragma once

#include "olib/chance_streak.h"
#include "olib/random.h"

namespace orvik::Battle {

// A generator and the run of equal outcomes it has given.
struct streak_draw_state_t {
    random_t engine;  // seeded from the process-wide random source when made
    streak_t streak;  // last outcome and run length; no run when made
};

// The one draw state of the process, made on first use from one step of
// the battle's seed state (orvik::random_seed_state); it lives until the
// program ends and carries its run across battles.
streak_draw_state_t& process_draw_state();

// One Bernoulli draw with the probability: at or below 0 always false, at
// or above 1 always true; in between the run of equal outcomes may force
// the outcome or reshape the probability before a draw of 53 bits. Every
// outcome, forced or drawn, lengthens or restarts the run.
bool streak_draw(streak_draw_state_t& state, double probability);

}  // namespace orvik::Battle
