// What a summoning or calling skill is to bring in: made by the command
// input's valet or human choice or by the enemy AI, read by the summon and
// call effects.
#pragma once

#include <cstdint>

#include "data/game_ids.h"

namespace orvik::Logic {

struct summon_choice_t {
    std::int32_t mode = 0;
    std::uint32_t enemy_parameter = 0;
    float life_rate = 0.0f;
    // The valet key, human id or race id of what is brought in.
    gameid::UNIT_ID unit_key = 0;
};

}  // namespace orvik::Logic
