#include "battle/logic/weighted_draw.h"

namespace orvik::Logic {

double total_weight(const weighted_entries_t& entries) {
    double total = 0.0;
    for (const auto& entry : entries) total += entry.first;
    return total;
}

std::int32_t weighted_pick(random_t& engine, const weighted_entries_t& entries, double total) {
    // Without this guard an empty list would have no last entry and a zero
    // total would make every draw land on the first entry.
    if (entries.empty() || !(total > 0.0)) return 0;
    double d = engine.uniform(0.0, total);
    for (const auto& [weight, value] : entries) {
        if (d <= weight) return value;
        d -= weight;
    }
    return entries.back().second;
}

}  // namespace orvik::Logic
