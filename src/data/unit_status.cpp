/*
 * Derives a unit's figures from its race record and its passives: walk and climb limits, the four
 * parameters at a level, the efficacy-74 total and the levels of passive keys, along with two
 * small rules for gauges and scaled values. Walk limits take two passes: one gathers flat and rate
 * sums, the other applies them to the race's own values and narrows the results to bytes. The free
 * functions work on their arguments alone, apart from the level divisor, which is read once and
 * kept. The unit_t methods at the end supply the race, passives and level; an unknown race yields
 * the default race's record, so they need no null check.
 */
#include "data/unit_status.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/unit.h"
#include "files/bt_config.h"

namespace orvik::Data {

namespace {

using Info::Passive::EFFICACY_ID;

// Efficacy 66 lifts both climb limits to at least this.
constexpr double best_climb_floor = 10.0;
// A walk value from this up counts as at least 1.
constexpr double walk_round_up_from = 0.5;
// Keeps a sum such as 2.9999999 (3 in decimal) at 3 when truncated.
constexpr double walk_truncation_nudge = 0.001;
// The largest value a signed byte holds; converting a larger double to one would be undefined.
constexpr double walk_value_max = 127.0;
// The floors of the first two parameters.
constexpr float parameter_0_floor = 1.0f;
constexpr float parameter_1_floor = 0.0f;
// At most this share of the maximum is a low gauge.
constexpr double low_ratio = 0.2;
// The largest float below 1: what a factor of 0 or less leaves at most.
constexpr float below_one = 0.99999988f;
constexpr std::int32_t key_level_min = -1;
constexpr std::int32_t key_level_max = 2;

bool holds(const efficacy_map_t& passives, EFFICACY_ID efficacy) { return passives.count(efficacy) != 0; }

// Below 0.5 gives 0, and 0.5 up to 1 gives 1 although truncation alone would give 0. Above that
// the fraction is dropped: 2.4 becomes 2, while 2.9999999 becomes 3 through the nudge.
std::int8_t walk_byte(double value) {
    if (!(value >= walk_round_up_from)) return 0;  // also a value that is not a number
    return static_cast<std::int8_t>(std::clamp(std::trunc(value + walk_truncation_nudge), 1.0, walk_value_max));
}

// A double's whole part within the 32-bit range.
std::int64_t saturated_whole(double value) {
    if (std::isnan(value)) return 0;
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int64_t>(std::clamp(std::trunc(value), low, high));
}

}  // namespace

// Adds to whatever sums already holds and does not clear it, so a fresh total has to start from
// zeroes.
void sum_status_passives(const efficacy_map_t& passives, const Info::raceinf_t& race, walk_sums_t& sums) {
    for (auto [it, end] = passives.equal_range(EFFICACY_ID::movement_change); it != end; ++it) {
        const Info::Passive::passiveinf_t* p = it->second;
        if (!p) continue;
        // A race that cannot move on a ground kind gains nothing there.
        if (race.move_land > 0) {
            sums.flat[walk_land] += p->a;
            sums.rate[walk_land] += p->b;
        }
        if (race.move_water > 0) {
            sums.flat[walk_water] += p->a;
            sums.rate[walk_water] += p->b;
        }
    }
    for (auto [it, end] = passives.equal_range(EFFICACY_ID::height_change); it != end; ++it) {
        const Info::Passive::passiveinf_t* p = it->second;
        if (!p) continue;
        // Doubled to match the race's jump height, which was itself doubled at load.
        sums.flat[walk_climb] += 2.0 * p->a;
        sums.flat[walk_water_climb] += 2.0 * p->b;
        // c is a multiplier but rates are added up, so 1 is taken off: c = 1 changes nothing. Two
        // passives with c = 2 give a rate of 2, three times the jump and not four.
        sums.rate[walk_climb] += static_cast<double>(p->c) - 1.0;
        sums.rate[walk_water_climb] += static_cast<double>(p->c) - 1.0;
    }
}

walk_profile apply_status_passives(const efficacy_map_t& passives, const Info::raceinf_t& race,
                                   const walk_sums_t& sums) {
    const double land = race.move_land;
    const double water = race.move_water;
    const double jump = race.jump;
    // The rate works on the race's own value only, and the flat part is added afterwards: land 4,
    // rate 1 and flat 2 give 4 + 4 + 2 = 10.
    double g = land + land * sums.rate[walk_land] + sums.flat[walk_land];
    double w = water + water * sums.rate[walk_water] + sums.flat[walk_water];
    double h1 = jump + jump * sums.rate[walk_climb] + sums.flat[walk_climb];
    double h2 = jump + jump * sums.rate[walk_water_climb] + sums.flat[walk_water_climb];
    if (holds(passives, EFFICACY_ID::movement_best)) {
        // Both grounds get the better value, even one the race cannot move on: land 4 and water 0
        // become 4 and 4.
        g = w = std::max(g, w);
        h1 = h2 = std::max({h1, h2, best_climb_floor});
    }
    // Tested after movement_best, so with both passives walking ends at 1 while the raised climb
    // limits stay.
    if (holds(passives, EFFICACY_ID::movement_one)) {
        // Any positive value becomes 1, even 0.3, which walk_byte alone would turn into 0; zero
        // and below stay as they are.
        if (g > 0) g = 1;
        if (w > 0) w = 1;
    }
    return {walk_byte(g), walk_byte(w), walk_byte(h1), walk_byte(h2)};
}

float level_divisor() {
    // Read on the first call and kept, so later changes to the configuration do not reach it.
    static const float divisor = btConfig::get_float(0, config_level_divisor, default_level_divisor);
    return divisor;
}

std::array<float, 4> parameters_at_level(const Info::raceinf_t& race, const std::array<float, 4>& own,
                                         std::int32_t level, float divisor) {
    if (divisor == 0.0f || std::isnan(divisor)) divisor = default_level_divisor;
    // Subtracted in 64 bits, so that the lowest 32-bit level cannot overflow. At level 1 k is 0
    // and the growth factor is exactly 1.
    const float k = static_cast<float>(std::int64_t {level} - 1);
    std::array<float, 4> out {};
    for (std::size_t i = 0; i < out.size(); ++i) {
        // With base 100, own 0, growth 0, level 11 and a divisor of 100 the factor is 1.1, giving
        // 110; an add of 5 and a mul of 2 then make 230.
        out[i] = ((race.param_base[i] + own[i]) * (k * race.param_growth[i] + 1.0f + k / divisor) + race.param_add[i]) *
                 race.param_mul[i];
    }
    out[0] = std::max(out[0], parameter_0_floor);
    out[1] = std::max(out[1], parameter_1_floor);
    return out;
}

std::int32_t efficacy_74_total(const efficacy_map_t& passives, const Info::raceinf_t& race) {
    float sum = static_cast<float>(race.base_value_74);
    for (auto [it, end] = passives.equal_range(EFFICACY_ID::base_value_74); it != end; ++it) {
        if (it->second) sum += static_cast<float>(it->second->a);
    }
    // Written as a negated test so that a sum that is not a number also gives 0.
    if (!(sum > 0.0f)) return 0;
    // 2^31 is the first float past the 32-bit range.
    if (sum >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(sum);
}

bool is_low_ratio(double value, double maximum) {
    // Without this a negative value over a zero maximum would divide to minus infinity and count
    // as low.
    if (maximum == 0.0) return false;
    return value / maximum <= low_ratio;  // false for NaN
}

// A factor of 1 or more never lowers the value. Between 0 and 1 the result is at most one less
// than the value's whole part: 10 at 0.95 gives 9, not 9.5, and 10 at 0.05 is lifted from 0.5 to
// 1.
float scale_value(double factor, float value) {
    const float p = static_cast<float>(double {value} * factor);
    if (factor >= 1.0) return std::max(value, p);
    if (factor > 0.0) {
        const float m = std::max(std::floor(value) - 1.0f, 0.0f);
        // Tested before the lift to 1, so a value below 2 drops to 0: for 1.5 the limit m is
        // already 0.
        if (p > m) return m;
        if (p < 1.0f) return 1.0f;
        return p;
    }
    return std::min(p, below_one);
}

// Among base passives the highest amount for a key wins; added ones are summed on top. A key with
// base amounts 1 and 2 and an added -1 ends at 1.
key_levels_t passive_key_levels(std::span<const Info::Passive::passiveinf_t* const> base,
                                std::span<const Info::Passive::passiveinf_t* const> added) {
    // Summed in 64 bits, so that many added passives cannot wrap before the
    // final clamp.
    std::map<std::int32_t, std::int64_t> levels;
    const auto keys_of = [](const Info::Passive::passiveinf_t& p) { return std::array {p.a, p.b, p.c, p.d}; };
    for (const Info::Passive::passiveinf_t* p : base) {
        if (!p) continue;
        const std::int64_t amount = saturated_whole(p->value);
        for (const std::int32_t key : keys_of(*p)) {
            if (key == 0) continue;
            // The first amount is stored as it is, not compared with 0, so a lone base amount of
            // -1 stays -1.
            const auto [it, made] = levels.try_emplace(key, amount);
            if (!made) it->second = std::max(it->second, amount);
        }
    }
    for (const Info::Passive::passiveinf_t* p : added) {
        if (!p) continue;
        const std::int64_t amount = saturated_whole(p->value);
        for (const std::int32_t key : keys_of(*p)) {
            // A key with no base level starts from 0, and a key named twice in one passive counts
            // twice.
            if (key != 0) levels[key] += amount;
        }
    }
    key_levels_t out;
    for (const auto& [key, level] : levels) {
        // Clamped only here: 2 + 2 - 2 ends at 2, where clamping after each step would leave 0.
        out.emplace_hint(out.end(), key, static_cast<std::int32_t>(std::clamp<std::int64_t>(level, key_level_min, key_level_max)));
    }
    return out;
}

walk_profile unit_t::compute_status() {
    const Info::raceinf_t& race_record = *Info::get_raceinf(race);
    const efficacy_map_t& passives = efficacy_map();
    walk_sums_t sums;
    sum_status_passives(passives, race_record, sums);
    return apply_status_passives(passives, race_record, sums);
}

std::array<float, 4> unit_t::compute_parameters() {
    return parameters_at_level(*Info::get_raceinf(race), parameters(), level_state.level.value, level_divisor());
}

std::int32_t unit_t::sum_efficacy_74() { return efficacy_74_total(efficacy_map(), *Info::get_raceinf(race)); }

}  // namespace orvik::Data
