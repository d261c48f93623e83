#include "battle/ai/ai_random.h"

#include <map>
#include <memory>
#include <stdexcept>

#include "olib/program_globals.h"

namespace orvik {

std::uint32_t& random_seed_state() { return globals::RandomSeeds().battle; }

}  // namespace orvik

namespace orvik::Battle {

namespace {

// Ordered by the race id, signed; the sets are owned here and never move,
// so the links units keep stay valid for the run.
std::map<gameid::RACE_ID, std::unique_ptr<ai_engine_set_t>>& engine_sets() {
    static std::map<gameid::RACE_ID, std::unique_ptr<ai_engine_set_t>> sets;
    return sets;
}

}  // namespace

random_t make_ai_engine(std::uint32_t seed) {
    const std::uint64_t low = seed >> 1;
    return random_t((static_cast<std::uint64_t>(ai_engine_constant) << 32) | low);
}

ai_engine_set_t make_ai_engine_set(std::uint32_t& seed_state) {
    // random_t has no empty state; every engine is replaced below.
    ai_engine_set_t set{{random_t(1), random_t(1), random_t(1), random_t(1), random_t(1)}};
    for (random_t& engine : set.engines) engine = make_ai_engine(xorshift32_next(seed_state));
    return set;
}

ai_engine_set_t& engine_set_of_race(gameid::RACE_ID race) {
    auto& sets = engine_sets();
    auto it = sets.find(race);
    if (it == sets.end())
        it = sets.emplace(race, std::make_unique<ai_engine_set_t>(make_ai_engine_set(random_seed_state()))).first;
    return *it->second;
}

ai_engine_set_t& engine_set_for(ai_engine_link_t& link, gameid::RACE_ID race) {
    if (!link.set) link.set = &engine_set_of_race(race);
    return *link.set;
}

std::size_t ai_engine_set_count() { return engine_sets().size(); }

void reset_ai_engine_sets() { engine_sets().clear(); }

std::uint32_t uniform_index(random_t& engine, std::uint64_t n) {
    if (n == 0) throw std::invalid_argument("uniform_index: no values to choose from");
    if (n > 0x100000000ull) throw std::invalid_argument("uniform_index: more values than 32-bit draws give");
    if (n == 1) return 0;
    constexpr std::uint64_t m = 0xFFFFFFFFull;
    // m mod n == n - 1 means the 2^32 outputs split evenly: every draw fits.
    const bool even = m % n == n - 1;
    for (;;) {
        const std::uint64_t r = engine.next();
        if (even || r / n < m / n) return static_cast<std::uint32_t>(r % n);
    }
}

}  // namespace orvik::Battle
