// The party's money and the difficulty setting: two process-wide values of
// the persistent party, read and changed by the scripts (BTL_GetMoney,
// BTL_AddMoney, BTL_SetMoney, BTL_GetMaxMoney, BTL_GetDifficulty,
// BTL_SetDifficulty), the shop, the battle's end and the interface's money
// and difficulty viewers. Both are 0 when a story starts or a save is
// loaded. Main thread only.
#pragma once

#include <cstdint>

#include "data/unit_records.h"
#include "files/bt_config.h"

namespace orvik::Data {

// Tuning value of group 0: the most money the party may hold (default 1;
// anything below 1 counts as 1).
inline constexpr std::int32_t config_money_cap = 1;
inline constexpr std::int32_t default_money_cap = 1;

inline constexpr Info::DIFFICULTY_ID lowest_difficulty = -2;  // "veryeasy"
inline constexpr Info::DIFFICULTY_ID highest_difficulty = 1;  // "hard"

// The money the party holds: 0 up to the cap.
std::int32_t money() noexcept;
// The money cap from the tuning table, at least 1.
std::int32_t money_cap(btConfig::table_t& config = btConfig::table());
// Adds (or with a negative amount takes) money, stopping at 0 going down
// and at the cap going up; an amount that would pass the cap fills the
// purse to the cap, but a sum past 32 bits keeps the money as it was, and a
// purse restored above the cap is never lowered by adding to it.
// Returns the change actually made: 0 for an amount of 0, for a purse
// already full, for an empty one asked to pay and for a sum past 32 bits.
std::int32_t add_money(std::int32_t amount, btConfig::table_t& config = btConfig::table());
// Sets the money to the value clamped to 0..cap; returns the change (0 when
// the value equals the money).
std::int32_t set_money(std::int32_t value, btConfig::table_t& config = btConfig::table());

// Sets the money from a save: the value, not below 0. The cap is not
// applied, so a purse saved under a larger cap comes back whole.
void restore_money(std::int32_t value) noexcept;

// The difficulty setting, lowest_difficulty to highest_difficulty.
Info::DIFFICULTY_ID difficulty() noexcept;
// Stores the value clamped to lowest_difficulty..highest_difficulty.
void set_difficulty(std::int32_t value) noexcept;

// Money and difficulty back to 0, as a new story or a loaded save needs.
void reset_money_and_difficulty() noexcept;

}  // namespace orvik::Data
