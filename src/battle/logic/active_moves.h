// What the moves of active skills share beyond the computer's members:
// the random warp's generator and its choice of cells, and the follow-up
// skill of a deep fall. The moves themselves are members of
// active_computer_t (active_moves.cpp).
//
// Main thread only: the warp's generator is process-wide.
#pragma once

#include <cstdint>
#include <vector>

#include "battle/logic/unit_registry.h"
#include "data/game_ids.h"
#include "olib/random.h"

namespace orvik::Logic {

// The follow-up skill of a unit pushed off a drop deeper than it climbs.
inline constexpr gameid::SKILL_ID fall_follow_up_skill = 0x20001020;

// The random warp's own generator, seeded once from the program's random
// source on first use and never reset between battles. A forecast draws
// from a copy of it.
random_t& warp_engine();
// Restarts it from a known state (tests, replays).
void set_warp_seed(std::uint64_t seed);

// The cells a warp from `from` may land on, of the cells its search
// reached: those no other unit stands on (`from` stays); of more than
// three, the farther half (count / 2) after an unbiased shuffle with the
// warp's generator, ordered by descending straight distance from `from`.
std::vector<cell_t> warp_cells(std::vector<cell_t> reached, cell_t from);

}  // namespace orvik::Logic
