// The outcome judge: decides from the units on the field whether the
// running battle has been won or lost, and records a decided outcome on
// the battle system.
//
// Main thread only.
#pragma once

#include <cstdint>

namespace orvik::Logic {

// The values the judge answers.
inline constexpr std::int32_t outcome_undecided = 0;
inline constexpr std::int32_t outcome_victory = 1;
inline constexpr std::int32_t outcome_defeat = -2;

// The battle's outcome value:
// - 0 with no running battle system;
// - the system's outcome as it is when that is already non-zero;
// - 0 while the battle's script mode is non-zero (automatic checks off);
// - -2 (defeat) when some human in down state 1 stands on a cell where an
//   enemy is registered, or when no player unit is registered;
// - 1 (victory) when the battle made counted enemies (enemy class 1 count
//   above 0) and none of them is left, or when it made none and no enemy
//   is left;
// - 0 otherwise: the battle goes on.
// A decided outcome (-2 or 1) is written to the system with set_outcome
// (outcome, 0, false) before it is returned.
[[nodiscard]] std::int32_t judge_outcome();

}  // namespace orvik::Logic
