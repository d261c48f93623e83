// TEMP: stands in for the cost record of the battle unit's header until it
// lands; delete on merge.
// What one use of an active skill costs its user, made by the caller for
// the skill about to be used and kept by the action input.
#pragma once

#include <cstdint>

#include "data/game_ids.h"

namespace orvik::Logic {

struct skill_cost_t {
    std::int32_t gauge = 0;        // second-gauge points; 0 for none
    std::int32_t karuma = 0;       // points of the game variable "Karuma"; 0 for none
    gameid::ITEM_ID item = 0;      // the item used up; 0 for none
    std::int32_t item_index = -1;  // the carried-item slot holding it; -1 for none
};

}  // namespace orvik::Logic
