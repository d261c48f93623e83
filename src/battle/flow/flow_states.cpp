/*
 * Ties the flow states' deferred release to the data layer's trash.
 */
#include "battle/flow/flow_states.h"

#include "battle/flow/state_factory.h"
#include "data/unit_registry.h"

namespace orvik::Battle {

void advance_holding_lists() { Data::empty_the_trash(); }

}  // namespace orvik::Battle
