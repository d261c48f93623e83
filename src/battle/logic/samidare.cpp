#include "battle/logic/samidare.h"

#include <memory>

#include "olib/program_globals.h"

namespace orvik::Logic {

namespace {

std::unique_ptr<random_t>& engine_slot() {
    static std::unique_ptr<random_t> engine;
    return engine;
}

}  // namespace

random_t& scatter_engine() {
    auto& slot = engine_slot();
    if (!slot) {
        const std::uint64_t seed = globals::RandomSeeds().multi_hit;
        slot = seed != 0 ? std::make_unique<random_t>(seed) : std::make_unique<random_t>();
    }
    return *slot;
}

void set_scatter_seed(std::uint64_t seed) {
    engine_slot() = seed != 0 ? std::make_unique<random_t>(seed) : std::make_unique<random_t>();
}

std::uint32_t draw_up_to(random_t& engine, std::uint32_t bound) {
    if (bound == 0) return 0;
    const std::uint64_t range = static_cast<std::uint64_t>(bound) + 1;
    // The largest multiple of the range that 32 bits hold: draws at or above
    // it would favour the low values.
    const std::uint64_t limit = (std::uint64_t{1} << 32) / range * range;
    for (;;) {
        const std::uint64_t draw = engine.next();
        if (draw < limit) return static_cast<std::uint32_t>(draw % range);
    }
}

}  // namespace orvik::Logic
