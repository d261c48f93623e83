// One step of game time through an advancer container, as a running
// frame hands it out: the runner nodes and timers of the motions count
// game time.
#pragma once

#include "olib/update_v2.h"

namespace orvik::test {

inline void advance_step(advancer::container_t& advancers, double seconds) {
    inputter::state_t s;
    s.running = true;
    s.advancing = true;
    s.elapsed = seconds;
    s.input_elapsed = seconds;
    advancers.walk_sorted(s);
}

}  // namespace orvik::test
