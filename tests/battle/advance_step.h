// One counted step of game time for the advancer nodes of a test.
#pragma once

#include "olib/step_state.h"
#include "olib/update_v2.h"

namespace orvik::test {

// Walks the advancers once, as a running scene's counted step of that many
// seconds.
inline void advance_step(advancer::container_t& advancers, double seconds) {
    inputter::state_t s;
    s.running = true;
    s.advancing = true;
    s.elapsed = seconds;
    s.input_elapsed = seconds;
    advancers.walk_sorted(s);
}

}  // namespace orvik::test
