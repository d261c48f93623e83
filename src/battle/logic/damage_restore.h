// Damage, restore and the condition tick: the computations of the rows
// that change a gauge by an amount (efficacies 2 and 3) or count down the
// conditions of a unit (efficacy 6). Each settles its targets' hits, makes
// the amount from the row's operands (amount_operands.h), the critical hit,
// the passive bonuses and the battle's difficulty, and hands the change to
// the target's working record. The computations are members of the
// computer (active_computer_t::compute_damage, compute_restore,
// compute_condition_tick), defined in damage_restore.cpp.
//
// Main thread only: the restore generator is process-wide.
#pragma once

#include <cstdint>

#include "olib/random.h"

namespace orvik::Logic {

// Bits of a damage or restore row's `modifier_flags`.
namespace amount_flags {
inline constexpr std::uint32_t piercing = 0x02;       // r2 scales the target's damage-taken passives
inline constexpr std::uint32_t own_critical = 0x04;   // r2 is the row's critical rate in percent
inline constexpr std::uint32_t no_critical = 0x100;
inline constexpr std::uint32_t no_bonuses = 0x200;    // neither critical hits nor passives
inline constexpr std::uint32_t randomised = 0x400;    // restore amounts are randomised
inline constexpr std::uint32_t collision_mark = 0x800;
inline constexpr std::uint32_t fall_mark = 0x1000;
inline constexpr std::uint32_t follow_up = 0x2000;    // look for a follow-up row
}  // namespace amount_flags

// Bits of the row's `flags` read here.
namespace amount_row_flags {
inline constexpr std::uint32_t may_critical = 0x08;          // critical hits at the battle's rates
inline constexpr std::uint32_t difficulty_restores = 0x20000000;
inline constexpr std::uint32_t reverse = 0x08000000;          // each target acts on the acting unit
}  // namespace amount_row_flags

// Flags of the gauge change (byte 1 of the amount descriptor).
namespace amount_gauge_flags {
inline constexpr std::uint8_t hits_only = 0x10;  // the gauge change is 0
inline constexpr std::uint8_t replaces = 0x20;   // the amount becomes the gauge's value
}  // namespace amount_gauge_flags

// A source flag that also keeps a restore plain: no bonus passives, no
// difficulty, no randomisation.
inline constexpr std::uint8_t plain_restore = 0x04;

// Battle tuning reals (percent): the critical rates of player-side and of
// other acting units, the critical bonus, and the spread of randomised
// restores (a fraction of the amount).
inline constexpr std::int32_t critical_rate_player_key = 69;
inline constexpr std::int32_t critical_rate_other_key = 70;
inline constexpr std::int32_t critical_bonus_key = 71;
inline constexpr std::int32_t restore_spread_key = 75;

// The randomised restore of an amount a before its floor: a + u, u drawn
// from [0.5 - s, 0.5 + s) widened by one step of a double at each end,
// s = |spread| * a.
double randomised_restore(double a, double spread, random_t& engine);

// The process-wide generator of randomised restores, seeded once on first
// use.
random_t& restore_engine();

}  // namespace orvik::Logic
