// The weighted draw over a list of (weight, value) entries: an enemy's
// second-stage item drop picks its item this way.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "olib/random.h"

namespace orvik::Logic {

// A weight, then the value it stands for.
using weighted_entry_t = std::pair<double, std::int32_t>;
using weighted_entries_t = std::vector<weighted_entry_t>;

// The sum of the weights, added in list order.
double total_weight(const weighted_entries_t& entries);

// The value of one entry, drawn with a chance proportional to its weight
// from d uniform in [0, total) (two draws of the engine, the first the less
// significant word): walking in order, the first entry with d <= its weight
// is taken, else its weight is taken off d; a rounding rest takes the last
// entry. No entries, or a total that is not above 0, draws nothing and
// gives 0.
std::int32_t weighted_pick(random_t& engine, const weighted_entries_t& entries, double total);

}  // namespace orvik::Logic
