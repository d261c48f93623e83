// The action voices: after the effects of an executed action the units
// taking part may speak. The acting unit when it felled an opponent or
// everyone evaded it; a unit struck hard, fallen into low life, newly
// holding a condition or gone down; allies when ley lines changed hands.
// The logic plays nothing: it fills the output's `timed_voices`, which the
// skill's playback speaks.
//
// A request names a category and a weight. The playback reads the category
// as the motion timing of the same value (1 `hit`, 2 `hit_over`, 5 `end`)
// and the weight as the delay in seconds after that timing: every request
// waits 0, the ley-line group 0.5.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "battle/logic/active_output.h"
#include "battle/logic/unit.h"

namespace orvik::Logic {

class active_computer_t;

// The categories of the requests: the motion timings they are said at.
namespace voice_category {
inline constexpr std::int32_t hit = 1;
inline constexpr std::int32_t hit_over = 2;
inline constexpr std::int32_t end = 5;
}  // namespace voice_category

// The voice lines the action asks for.
namespace voice_line {
inline constexpr std::int32_t felled = 4;           // the actor felled an opponent
inline constexpr std::int32_t struck = 5;           // a unit struck hard
inline constexpr std::int32_t struck_alt = 6;       // the same, with voice_flags bit 2
inline constexpr std::int32_t low_life = 7;         // a unit fell into low life
inline constexpr std::int32_t down = 8;             // a unit went down
inline constexpr std::int32_t evaded = 10;          // everyone evaded the actor
inline constexpr std::int32_t ley_taken = 11;       // our side took ley lines
inline constexpr std::int32_t ley_lost = 12;        // the other side took them
inline constexpr std::int32_t valet_fell = 14;      // an ally of a fallen valet
inline constexpr std::int32_t bystander = 26;       // with voice_flags bit 3
}  // namespace voice_line

// The first row's voice_flags.
namespace voice_flags {
inline constexpr std::uint8_t actor_only = 0x01;   // no other unit speaks, no group lines
inline constexpr std::uint8_t struck_alt = 0x04;   // line 6 for a struck unit
inline constexpr std::uint8_t bystanders = 0x08;   // line 26 for every standing unit but the actor
}  // namespace voice_flags

// Whether the unit's race may speak at all (its voice flags byte, bit 7).
bool can_speak(unit_t& unit);

// The voices said at a timing after a delay, made when missing.
voice_requests_t& timed_voice_list(active_output_t& output, std::int32_t category, double weight);

// When the record's unit can speak and `line` is not 0, hands the list at
// (category, weight) to the unit's speech entry (unit_t::queue_voice),
// which refuses a unit holding efficacy 36 (but line 19) and a unit down
// (but lines 5, 6, 8 and 9). True when a line was added.
bool request_voice(active_output_t& output, ActiveWork::unit_t& record, std::int32_t category, std::int32_t line,
                   double weight);

// The requests of one action, in this order:
//   1. under a live forecast scope, none;
//   2. for each working record in the order of `works`, with d its down
//      state now and b its down state when the record was made: a standing
//      unit other than the actor says line 26 with voice_flags bit 3;
//      one standing at the start (b 0) says line 5 (6) at `hit` when the
//      first row's flags bit 6 is set and it was hit critically or lost
//      whole life points, then either line 7 when it has just fallen into
//      low life and the line of each condition it newly holds, or line 8
//      when it went down. voice_flags bit 0 silences all of these;
//   3. the actor (only with `charges`, so never in a preview) line 4 when an
//      opponent fell and the first row's cost_flags bit 5 is clear, line 10
//      at `hit_over` when someone evaded and nobody was hit;
//   4. line 14 of every standing player-side unit when a valet fell;
//   5. at `end` after 0.5 s, lines 11 and 12 of the ley lines taken.
// A unit holding efficacy 36 joins no group line (11, 12, 14).
void action_voices(active_computer_t& computer, bool charges);

// The battle's speech entries for an event: every live unit's line, in
// registry order, from those that may say it.
voice_requests_t battle_speeches(std::int32_t event);

}  // namespace orvik::Logic
