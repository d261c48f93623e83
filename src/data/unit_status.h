// A unit's status values, computed on every request and never stored: the
// walk profile from its race and movement passives, its four parameters at
// its level, its efficacy-74 total and the per-key levels a set of passives
// gives. The persistent units (data/unit.h: compute_status,
// compute_parameters, sum_efficacy_74) and the battle's own units share the
// computations below; the low-ratio test and the scaling rule serve the
// battle and the panels alike. Nothing here reads or changes state beyond
// the records passed in, except the level divisor noted below.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>

#include "data/skill_records.h"
#include "data/unit_model_types.h"
#include "data/unit_records.h"

namespace orvik::Data {

// Tuning value of group 0: the divisor of the level term of the parameters
// (default 1.0).
inline constexpr std::int32_t config_level_divisor = 46;
inline constexpr float default_level_divisor = 1.0f;

// The intermediate sums of the walk profile, by profile position: a rate
// that scales the race's own value and a flat amount added to it.
struct walk_sums_t {
    std::array<double, 4> rate {};
    std::array<double, 4> flat {};
};

// Adds the unit's movement passives into the sums: each efficacy-7 passive
// adds A to the flat and B to the rate of land movement when the race moves
// on land at all, and the same to water movement when the race moves on
// water; each efficacy-8 passive adds 2 A and 2 B to the flat parts of the
// two climb limits and C - 1 to both their rates.
void sum_status_passives(const efficacy_map_t& passives, const Info::raceinf_t& race, walk_sums_t& sums);

// The walk profile of the race with the sums applied: each value is the
// race's value plus that value times its rate plus its flat amount. An
// efficacy-66 passive gives land and water movement both the larger of the
// two, and both climb limits the larger of the two but at least 10; then an
// efficacy-6 passive brings a movement above 0 down to 1. A value below 0.5
// becomes 0, any other the whole part of the value (plus a thousandth, so
// that a sum that is a whole number in decimal stays one) within 1..127.
[[nodiscard]] walk_profile apply_status_passives(const efficacy_map_t& passives, const Info::raceinf_t& race,
                                                 const walk_sums_t& sums);

// The level divisor from the process's tuning table, read on the first call
// and kept for the rest of the run.
[[nodiscard]] float level_divisor();

// The four parameters of a unit of the race at a level, given the unit's
// own values (zeros for a human): for each i, with k = level - 1,
// ((base[i] + own[i]) x (k x growth[i] + 1 + k / divisor) + add[i]) x mul[i]
// in 32-bit floats. The first is at least 1, the second at least 0. A
// divisor of 0 (or one that is not a number), which would make every
// parameter infinite or undefined, counts as the default 1.
[[nodiscard]] std::array<float, 4> parameters_at_level(const Info::raceinf_t& race, const std::array<float, 4>& own,
                                                       std::int32_t level, float divisor);

// The race's efficacy-74 base plus the A values of the efficacy-74 passives,
// summed in floats; below 0 gives 0, and the whole part, at most the largest
// 32-bit value, is the result.
[[nodiscard]] std::int32_t efficacy_74_total(const efficacy_map_t& passives, const Info::raceinf_t& race);

// Whether a gauge is low: the maximum is not 0 and value / maximum is at
// most 0.2. An undefined quotient is not low.
[[nodiscard]] bool is_low_ratio(double value, double maximum);

// A value scaled by a factor, p = value x factor. A factor of 1 or more
// never lowers the value (the larger of value and p). A factor between 0
// and 1 gives at most m = max(floor(value) - 1, 0), so a reduction always
// takes a whole point off a value above 1, and otherwise at least 1 (p when
// it lies in 1..m). A factor of 0 or less gives p, but below 1.
[[nodiscard]] float scale_value(double factor, float value);

// The level of each key named by a set of passives: a passive's amount is
// its value's whole part, and each of its non-zero A to D values is a key.
// A base passive raises its keys' levels to its amount (a new key starts at
// the amount); an added passive adds its amount to its keys (a new key
// starts at 0). Every level ends within -1..2. Null records are skipped.
using key_levels_t = std::map<std::int32_t, std::int32_t>;
[[nodiscard]] key_levels_t passive_key_levels(std::span<const Info::Passive::passiveinf_t* const> base,
                                              std::span<const Info::Passive::passiveinf_t* const> added);

}  // namespace orvik::Data
