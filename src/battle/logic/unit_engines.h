// The random engines of the battle units: one xorshift64 engine for each
// kind of draw (the master's ability, the held item taken, the carried item
// given, the first-stage drop), made on first use from the units' seed.
// Unless a seed was set, the first engine made takes the run's units seed
// (drawn once at start-up with the other seeds); tests and replays set a
// known one. Setting the seed restarts every
// engine, so the same seed gives the same draws.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "olib/random.h"

namespace orvik::Logic {

enum class unit_engine_t : std::uint8_t {
    master_ability,
    held_items,
    carried_items,
    drops,
};
inline constexpr std::size_t unit_engine_count = 4;

// The engine of the kind, made from the seed on first use.
random_t& unit_engine(unit_engine_t which);

// Sets the seed and restarts every engine from it.
void set_unit_engine_seed(std::uint64_t seed);

// The state an engine starts from under the seed: distinct and non-zero
// for every kind.
std::uint64_t unit_engine_start(std::uint64_t seed, unit_engine_t which);

}  // namespace orvik::Logic
