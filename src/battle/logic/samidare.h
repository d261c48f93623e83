// The scattered-hit sequence of one action: the hits of some area skills
// fall at random over the cells of their area, an occupied cell drawing
// them more readily, and a unit may be hit several times. The draws come
// from one process-wide xorshift64 engine, seeded once from the run's
// multi-hit seed.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "battle/logic/active_output.h"
#include "olib/random.h"

namespace orvik::Logic {

using work_list_t = std::vector<ActiveWork::unit_t*>;

class samidare_t : public virtual virtual_t, noncopyable {
public:
    // One hit: its cell and the working record of the unit standing there,
    // or null for an empty cell.
    struct hit_t {
        cell_t cell{};
        ActiveWork::unit_t* work = nullptr;
    };

    ~samidare_t() override = default;

    // Every hit, in the order they are played.
    std::vector<hit_t> hits;
    // The records hit, one entry per hit on a unit, in the same order.
    work_list_t hit_works;
};

// The engine of the scattered hits, made on first use from the run's
// multi-hit seed (a fresh seed when none was drawn).
random_t& scatter_engine();
// Restarts the engine from a known state (tests, replays).
void set_scatter_seed(std::uint64_t seed);

// A uniform draw from 0 to bound inclusive: unsigned 32-bit draws, the
// incomplete top range rejected.
std::uint32_t draw_up_to(random_t& engine, std::uint32_t bound);

// Shuffles in place: position p from 1 to the last swaps with a position
// drawn from 0..p when the two differ.
template <typename T>
void scatter_shuffle(std::vector<T>& items, random_t& engine) {
    for (std::size_t p = 1; p < items.size(); ++p) {
        const std::size_t j = draw_up_to(engine, static_cast<std::uint32_t>(p));
        if (j != p) std::swap(items[p], items[j]);
    }
}

// The most times an occupied cell outweighs an empty one; a larger tuning
// value is lowered to it (the pool holds k times the area's cells squared).
inline constexpr std::int32_t scatter_weight_cap = 64;

}  // namespace orvik::Logic
