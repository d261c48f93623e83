// The random engines of the enemy AI: one set of five xorshift64 engines
// per race, made on first use from the process-wide seed state and kept for
// the whole run, so that two enemies of one race draw from one sequence and
// a battle's decisions follow from the run's seed. Also the unbiased index
// draw and the shuffles that the AI's lists use.
//
// Main thread only: the set map and the seed state are not locked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "data/game_ids.h"
#include "olib/random.h"

namespace orvik {

// The seed state the AI engine sets are made from: the battle seed that
// start-up draws (or a replay sets). Each new engine steps it once with
// xorshift32 (13, 17, 5).
std::uint32_t& random_seed_state();

}  // namespace orvik

namespace orvik::Battle {

// The second state word of every AI engine; the first comes from the seed
// state.
inline constexpr std::uint32_t ai_engine_constant = 0x139408d;  // 20529293

// The engine of a set that each shuffle moves. The call candidates take
// the third; the last two are carried and not drawn from yet.
enum class ai_engine_t : std::size_t {
    behaviours = 0,       // the per-turn order of a unit's behaviours
    support = 1,          // the support lists of the skill search
    call_candidates = 2,  // the cells and races a caller may call
};

// Five xorshift64 engines, shared by every unit of one race.
struct ai_engine_set_t {
    std::array<random_t, 5> engines;

    random_t& operator[](ai_engine_t which) { return engines[static_cast<std::size_t>(which)]; }
};

// The engine whose first state word (the low one, first in memory) is
// seed >> 1 and whose second is ai_engine_constant.
random_t make_ai_engine(std::uint32_t seed);

// Five engines, each from a fresh step of the seed state, in engine order.
ai_engine_set_t make_ai_engine_set(std::uint32_t& seed_state);

// The set of a race, made from random_seed_state() when the race first
// asks; the same set for every later call during the run.
ai_engine_set_t& engine_set_of_race(gameid::RACE_ID race);

// A unit's cached link to its race's set. The unit keeps it so that a race
// change after the first draw does not move the unit to another set.
struct ai_engine_link_t {
    ai_engine_set_t* set = nullptr;
};

// The linked set; on first use links the set of the race.
ai_engine_set_t& engine_set_for(ai_engine_link_t& link, gameid::RACE_ID race);

// The number of sets made so far (the races that have drawn).
std::size_t ai_engine_set_count();

// Forgets every set, for tests and replays; links taken before then dangle,
// so only call this with no battle unit alive.
void reset_ai_engine_sets();

// A uniform integer in [0, n) for n >= 1, by rejection over 32-bit draws:
// one draw per try, accepted unless it falls in the uneven top that would
// favour the low results. n = 1 gives 0 and draws nothing. n = 0 and n
// above 2^32 are programming errors (std::invalid_argument).
std::uint32_t uniform_index(random_t& engine, std::uint64_t n);

// Fisher-Yates from the second element: element i swaps with a uniform
// index in [0, i] unless that index is i. Draws from the engine itself.
template <typename T>
void shuffle_with(random_t& engine, std::vector<T>& items) {
    for (std::size_t i = 1; i < items.size(); ++i) {
        const std::size_t j = uniform_index(engine, i + 1);
        if (j != i) std::swap(items[i], items[j]);
    }
}

// Steps the engine once, then shuffles with a copy of its new state: the
// engine moves exactly one step per shuffle, whatever the list's length,
// even with no element at all.
template <typename T>
void shuffle_stepped(random_t& engine, std::vector<T>& items) {
    engine.next();
    random_t copy = engine;
    shuffle_with(copy, items);
}

// The same with one engine of a set.
template <typename T>
void shuffle_stepped(ai_engine_set_t& set, ai_engine_t which, std::vector<T>& items) {
    shuffle_stepped(set[which], items);
}

}  // namespace orvik::Battle
