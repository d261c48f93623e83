// What a hit does to its target beyond an amount: the instant defeat, the
// condition, the cure and the steal (members of active_computer_t:
// compute_defeat, compute_condition, compute_cure, compute_steal), the
// spoils a fallen enemy leaves (take_spoils), the time stop that a
// condition of that kind starts, and the alert an enemy receives when a
// player-side unit strikes it.
//
// Main thread only. What a time stop shows comes from the battle's screens
// (time_stop_view.h).
#pragma once

#include <cstdint>
#include <memory>

#include "battle/logic/active_output.h"

namespace orvik::Logic {

// The tags of the attack alert: what kind of hit raised it.
namespace alert_tag {
inline constexpr const char* defeat = "Suffered an attack. (K)";
inline constexpr const char* damage = "Suffered an attack. (D)";
inline constexpr const char* condition = "Suffered an attack. (C)";
inline constexpr const char* steal = "Suffered an attack. (S)";
}  // namespace alert_tag

// Alerts the target's unit when it is an enemy and the acting unit is
// player-side: attacked, passed on by a boss that is up to the enemies
// that are not boss-class. Anything else, and anything under a forecast,
// changes nothing.
void raise_attack_alert(const ActiveWork::unit_t& acting, const ActiveWork::unit_t& target, const char* tag);

// The name under which the action input keeps the holder of a time stop.
inline constexpr char16_t time_stop_name[] = u"THE_WORLD";

// Condition ids whose holders link units.
inline constexpr Info::CONDITION_ID pair_link_condition = 0x29000220;   // the acting unit and the target
inline constexpr Info::CONDITION_ID group_link_condition = 0x29000210;  // the action's linked units

// Bits of a condition record's flags read here.
namespace condition_flags {
inline constexpr std::uint8_t time_stop = 0x08;
inline constexpr std::uint8_t needs_companion = 0x10;
}  // namespace condition_flags

}  // namespace orvik::Logic
