/*
 * Shapes a probability, settles it by a roll or a forced outcome, and records the result so that
 * the next decision can depend on it. chance_table_t::draw turns p into a key, fetches that key's
 * record and hands it to streak_chance_draw, which calls adjust first and updates the record last.
 * Probabilities that round to the same step therefore share one run.
 */
#include "olib/chance_streak.h"

#include <cmath>
#include <limits>

#include "olib/rounding.h"

namespace orvik {

int streak_t::adjust(double& chance) const {
    double c = chance;
    if (c <= 0.0) return force_failure;
    if (c >= 1.0) return force_success;

    // Each band is stretched a little towards the ends. The band constants
    // stand as the curve uses them, last bits included: rounding one to its
    // short decimal moves the shaped chance.
    std::int32_t required;
    // The outer bands are tested first, so each later band needs only one bound. A chance of 0.2
    // becomes 0.05 / 0.15 * 0.176 + 0.149, about 0.208, and requires a run of 2.
    if (c <= 0.15) {
        c = c / 0.15 * 0.175;
        required = 1;
    } else if (c >= 0.85) {
        c = (c - 0.85) / 0.15000000000000002 * 0.17599999999999993 + 0.825;
        required = 1;
    } else if (c <= 0.3) {
        c = (c - 0.15) / 0.15 * 0.17600000000000002 + 0.149;
        required = 2;
    } else if (c >= 0.7) {
        c = (c - 0.7) / 0.15000000000000002 * 0.17600000000000005 + 0.6749999999999999;
        required = 2;
    } else if (c <= 0.45) {
        chance = (c - 0.3) / 0.15000000000000002 * 0.17600000000000005 + 0.299;
        return roll;
    } else if (c >= 0.55) {
        chance = (c - 0.55) / 0.1499999999999999 * 0.17599999999999993 + 0.525;
        return roll;
    } else if (c > 0.45 && c < 0.55) {
        required = 3;
    } else {
        // Not a number: no band holds it, and the roll fails against it.
        return roll;
    }
    chance = c;

    if (streak < required) return roll;
    // c is already reshaped here, but low bands end near 0.325 and high ones start near 0.675, so
    // these limits still tell them apart. Only the less likely outcome is cut short; in the middle
    // band three equal outcomes force the opposite one.
    if (c <= 0.45) return last ? force_failure : roll;
    if (c >= 0.55) return last ? roll : force_success;
    return last ? force_failure : force_success;
}

}  // namespace orvik

namespace orvik::Battle {

bool streak_chance_draw(streak_t& record, double p, random_t& generator) {
    double shaped = p;
    bool success;
    switch (record.adjust(shaped)) {
        case streak_t::force_failure: success = false; break;
        case streak_t::force_success: success = true; break;
        default: success = shaped > generator.uniform(); break;
    }
    if (success != record.last) {
        record.last = success;
        record.streak = 1;
    } else {
        ++record.streak;
    }
    return success;
}

std::int32_t rate_step_key(double p, std::int32_t steps_per_unit) {
    const double step = round_half_even_double(p * steps_per_unit);
    // Casting NaN or a value beyond the 32-bit range is undefined, so these cases are settled
    // before the cast.
    if (std::isnan(step)) return 0;
    if (step <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (step >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(step);
}

chance_table_t::chance_table_t(std::int32_t steps_per_unit) : steps_(steps_per_unit) {}

chance_table_t::chance_table_t(std::int32_t steps_per_unit, random_t& seed_source)
    : steps_(steps_per_unit), engine_(std::uint64_t{seed_source.next()}) {}

bool chance_table_t::draw(double p) { return streak_chance_draw(records_[rate_step_key(p, steps_)], p, engine_); }

const streak_t* chance_table_t::find(std::int32_t key) const {
    const auto it = records_.find(key);
    return it == records_.end() ? nullptr : &it->second;
}

}  // namespace orvik::Battle
