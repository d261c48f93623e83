// The payment and the earnings of an active skill: what the computer's
// charge_costs and grant_rewards (declared with the computer) rely on. The
// amounts are reals while they are summed; each becomes a whole number
// once, through saturating_round, so a huge or undefined amount never wraps
// or becomes undefined.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "data/unit.h"

namespace orvik::Logic {

// Tuning values of group 0 read by the rewards.
inline constexpr std::int32_t config_fallen_human_karuma = 43;   // default 0
inline constexpr std::int32_t config_fallen_valet_karuma = 44;   // default 0
inline constexpr std::int32_t config_master_share_percent = 45;  // real, default 0.0

// Items the stage's completion gives, for completion values 1 and 2.
inline constexpr gameid::ITEM_ID completion_item_1 = 0x10000001;
inline constexpr gameid::ITEM_ID completion_item_2 = 0x10000002;

// Rounds half to even and saturates at the signed 32-bit range; not a
// number gives 0.
[[nodiscard]] std::int32_t saturating_round(double value) noexcept;

// The experience between the start of the level and the start of the next,
// from the level table, in 64 bits.
[[nodiscard]] std::int64_t experience_to_next(std::int32_t level);

// The eight values of a persistent unit that a level-up entry records
// before and after the gain: experience, raw level, skill level, level, then
// the four status parameters (truncated, saturated).
[[nodiscard]] std::array<std::int32_t, 8> level_up_values(Data::unit_t& unit);

}  // namespace orvik::Logic
