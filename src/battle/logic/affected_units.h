// The units each row of an active skill reaches, as working records of the
// resolution's computer: the effect area's cells around the aimed cell (made
// once per effect range), the list of records per effect key (made once per
// action, nearest the aimed cell first) and the cover of a unit holding an
// efficacy-54 passive by one of its linked units, which then takes the
// effects in its place. The operations are the computer's
// (active_computer.h); this header names the marks they keep.
#pragma once

#include <cstdint>

namespace orvik::Logic::cover_mark {

// What the cover search learnt of a linked unit during one compute step.
inline constexpr std::int32_t unexamined = 0;
inline constexpr std::int32_t covering = 1;
inline constexpr std::int32_t cannot_cover = -1;

}  // namespace orvik::Logic::cover_mark
