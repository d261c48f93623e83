// Gauge changes and hit numbers: every change that an effect makes to a
// unit's gauges and conditions while a skill resolves goes through the
// unit's working record (ActiveWork::unit_t in active_output.h), so that
// the output can show it. The operations themselves are members of the
// working record and are defined in gauge_changes.cpp; this header holds
// what they share with their callers and tests: the ids and flags they
// read, the duration draw of a condition and the split of a shown amount
// into one number per hit.
//
// Main thread only: the duration generator is process-wide.
#pragma once

#include <cstdint>
#include <vector>

#include "data/skill_records.h"
#include "olib/random.h"

namespace orvik::Logic {

// The two gauges.
inline constexpr std::int32_t life_gauge = 0;
inline constexpr std::int32_t second_gauge_index = 1;

// A gauge change's direction: 1 raises; any other value lowers.
inline constexpr std::int32_t gauge_raise = 1;
inline constexpr std::int32_t gauge_lower = -1;

// A two-byte gauge descriptor: byte 0 the gauge kind, byte 1 flags.
namespace gauge_descriptor {
inline constexpr std::uint8_t life = 1;
inline constexpr std::uint8_t second = 2;
// The amount replaces the gauge instead of being added to it.
inline constexpr std::uint8_t replaces = 0x20;
}  // namespace gauge_descriptor

// The conditions that a fall or a rise changes.
inline constexpr Info::CONDITION_ID fallen_condition = 0x29000001;

// The turns a condition lasts for a unit of the rate class: the record's
// pair for that class; between two different bounds a value drawn
// uniformly, both bounds included, from the process-wide duration
// generator (seeded once, on first use; a forecast draws from a copy). A
// rate class outside 0..2 takes the nearest pair.
std::int32_t condition_duration(const Info::conditioninf_t& condition, std::int32_t rate_class);

// The duration draws' own generator, seeded once on first use and never
// reset between battles.
random_t& duration_engine();

// The first half of a split: n parts of ceil(amount / n), then evened out
// from the first part on until they sum to the amount. amount >= 0 and
// n >= 1, else std::invalid_argument.
std::vector<std::int32_t> even_parts(std::int32_t amount, std::int32_t n);

// The numbers shown for an amount over n hits: even_parts, then shuffled
// and jittered with draws from the given xorshift128 state. The parts keep
// their sum; a part may become 0.
std::vector<std::int32_t> split_number(std::int32_t amount, std::int32_t n, xorshift128_state_t& state);
// The same with the process-wide xorshift128 engine.
std::vector<std::int32_t> split_number(std::int32_t amount, std::int32_t n);

}  // namespace orvik::Logic
