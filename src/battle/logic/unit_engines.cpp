/*
 * Keeps one lazily made random engine per kind, with all of them derived from a single stored
 * seed. unit_engine() settles the seed on first need and keeps it, so engines made later share it.
 * set_unit_engine_seed() replaces it and empties the engines, so references obtained earlier must
 * be fetched again.
 */
#include "battle/logic/unit_engines.h"

#include <array>
#include <optional>

#include "olib/program_globals.h"
#include "olib/random_id.h"

namespace orvik::Logic {

namespace {

struct engines_t {
    std::optional<std::uint64_t> seed;
    std::array<std::optional<random_t>, unit_engine_count> engines;
};

engines_t& engines() {
    static engines_t e;
    return e;
}

// splitmix64's finaliser: spreads one seed over the kinds.
std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

std::uint64_t unit_engine_start(std::uint64_t seed, unit_engine_t which) {
    // The + 1 keeps kind 0 from passing a seed of 0 straight to mix, which maps 0 to 0.
    const auto state = mix(seed + 0x9E3779B97F4A7C15ull * (static_cast<std::uint64_t>(which) + 1));
    // xorshift never leaves a zero state.
    return state != 0 ? state : 0x9E3779B97F4A7C15ull;
}

random_t& unit_engine(unit_engine_t which) {
    auto& e = engines();
    auto& engine = e.engines[static_cast<std::size_t>(which)];
    if (!engine) {
        if (!e.seed) {
            // The run's seed, drawn at start-up; a fresh one where none was.
            e.seed = globals::RandomSeeds().units;
            // Only a start-up seed of 0 counts as not drawn; a 0 given to set_unit_engine_seed()
            // is kept.
            if (*e.seed == 0) {
                const random_id128_t id = MakeRandomId128();
                e.seed = (static_cast<std::uint64_t>(id.words[0]) << 32) | id.words[1];
            }
        }
        engine.emplace(unit_engine_start(*e.seed, which));
    }
    return *engine;
}

void set_unit_engine_seed(std::uint64_t seed) {
    auto& e = engines();
    e.seed = seed;
    for (auto& engine : e.engines) engine.reset();
}

}  // namespace orvik::Logic
