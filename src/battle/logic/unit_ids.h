// The battle-only unit ids: one process-wide counter that outlives battles,
// from which whatever hands out battle-only keys draws. The counter is
// atomic; the rest is for the main thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "data/game_ids.h"

namespace orvik::Battle {

std::atomic<std::uint32_t>& battle_unit_id_counter();
// The next battle-only unit id: the counter raised by 1, the first ever
// 0x30000002; past 0x30FFFFFF the ids start from 0x30000002 again, so
// they never leave the battle-only range.
gameid::UNIT_ID next_battle_unit_id();

}  // namespace orvik::Battle
