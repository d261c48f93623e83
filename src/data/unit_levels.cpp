#include "data/unit_levels.h"

#include <algorithm>

#include "data/unit.h"
#include "data/unit_records.h"

namespace orvik::Data {

namespace {

constexpr std::int64_t int32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t int32_max = std::numeric_limits<std::int32_t>::max();
// Level numbers past this have no record of their own: they start at
// n + 2^31 - 1, beyond any experience.
constexpr std::int64_t first_unrecorded_level = 65536;
constexpr std::int32_t highest_computed_level = 65535;
constexpr std::int64_t largest_step = std::int64_t {1} << 33;

std::int32_t saturate32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp(value, int32_min, int32_max));
}

// Clamps to lo..hi; a range whose high bound fell below its low one (a level
// table whose experience does not rise) collapses to its low bound.
std::int64_t clamp_range(std::int64_t value, std::int64_t lo, std::int64_t hi) {
    if (hi < lo) return lo;
    return std::clamp(value, lo, hi);
}

std::int32_t top_level(const level_state_t& state) {
    return std::max(Info::max_level(state.max_level_kind), 0);
}

// Stores the value and tells the followers, unless they were told the
// subject has completed.
void publish(level_value_t& level, std::int32_t value) {
    if (level.value == value) return;
    level.value = value;
    if (!level.subject.completed()) level.subject.notify(value);
}

// The requested raw level for experience e: the level e gives, unless that
// is the raw level already.
std::int32_t raw_level_for(const level_state_t& state, std::int32_t experience) {
    const std::int32_t of_experience = Info::level_of_experience(experience);
    if (of_experience == state.raw_level.value) return state.raw_level.value;
    return static_cast<std::int32_t>(clamp_range(of_experience, 0, top_level(state)));
}

}  // namespace

std::int64_t exp_start(std::int64_t level) {
    if (level < 2) return level - 1;
    if (level < first_unrecorded_level) return Info::find_levelinf(static_cast<std::int32_t>(level))->experience;
    return level + int32_max;
}

level_result_t compute_levels(const level_state_t& state, std::int64_t experience, std::int32_t raw_level) {
    const std::int32_t top =
        std::min(std::max(Info::max_level(state.max_level_kind), state.raw_level.value), highest_computed_level);
    std::int32_t level = raw_level > top ? top : raw_level;
    if (level < 1) level = 1;

    std::int64_t e = clamp_range(experience, exp_start(level), exp_start(std::int64_t {level} + 1) - 1);
    if (level >= top) {
        // At the top, experience stops at the level's start, unless it was
        // already past it.
        e = std::min(e, std::max(exp_start(top), std::int64_t {state.experience}));
    }
    level_result_t result;
    result.experience = saturate32(e);
    result.raw_level = level;
    result.skill_level = std::max(level, state.skill_level.value);
    result.level = std::min(level, state.level_cap);
    return result;
}

level_change_t apply_levels(level_state_t& state, std::int32_t raw_level, std::int64_t experience) {
    const std::int32_t level_0 = state.level.value;
    const std::int32_t skill_0 = state.skill_level.value;
    const std::int32_t raw_0 = state.raw_level.value;

    const level_result_t result = compute_levels(state, experience, raw_level);
    state.experience = result.experience;
    publish(state.raw_level, result.raw_level);
    publish(state.skill_level, result.skill_level);
    publish(state.level, result.level);

    // Read again: the observers may have changed the state meanwhile.
    // Taken in 64 bits and saturated: a level restored from a save may lie
    // anywhere in the 32-bit range.
    const auto delta = [](std::int32_t after, std::int32_t before) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t {after} - before,
                                                                  std::numeric_limits<std::int32_t>::min(),
                                                                  std::numeric_limits<std::int32_t>::max()));
    };
    level_change_t change;
    change.level = change.status_level = delta(state.level.value, level_0);
    change.skill_level = delta(state.skill_level.value, skill_0);
    change.raw_level = change.synthesis_level = delta(state.raw_level.value, raw_0);
    return change;
}

level_change_t set_level(level_state_t& state, std::int32_t level) {
    if (level == state.raw_level.value) return {};
    const auto wanted = static_cast<std::int32_t>(clamp_range(level, 0, top_level(state)));
    return apply_levels(state, wanted, state.experience);
}

level_change_t set_experience(level_state_t& state, std::int32_t experience) {
    if (experience == state.experience) return {};
    return apply_levels(state, raw_level_for(state, experience), experience);
}

level_change_t add_experience(level_state_t& state, std::int64_t amount) {
    if (amount == 0) return {};
    // In 64 bits and saturated: a large amount never wraps round into a
    // lower level.
    // Any amount past twice the 32-bit range saturates the same way, so it
    // is bounded first to keep the 64-bit sum from overflowing.
    const std::int64_t bounded = std::clamp(amount, -largest_step, largest_step);
    const std::int32_t experience = saturate32(std::int64_t {state.experience} + bounded);
    const std::int64_t raw = state.raw_level.value;
    const std::int64_t of_experience = Info::level_of_experience(experience);
    std::int64_t wanted = raw;
    if (of_experience < raw) {
        wanted = std::max<std::int64_t>(of_experience, 0);
    } else if (of_experience > raw) {
        // A raw level restored above the maximum is not pulled down by a gain.
        wanted = std::min<std::int64_t>(of_experience, std::max<std::int64_t>(top_level(state), raw));
    }
    wanted = std::max<std::int64_t>(wanted, 0);
    return apply_levels(state, static_cast<std::int32_t>(wanted), experience);
}

level_change_t set_level_cap(level_state_t& state, std::int32_t cap) {
    const std::int32_t level_0 = state.level.value;
    state.level_cap = std::max(cap, 1);
    publish(state.level, std::min(state.raw_level.value, state.level_cap));
    level_change_t change;
    change.level = change.status_level = state.level.value - level_0;
    return change;
}

std::int32_t remain_exp(const level_state_t& state) {
    const std::int64_t next = std::min<std::int64_t>(std::int64_t {state.level.value} + 1, top_level(state));
    return saturate32(exp_start(next) - state.experience);
}

level_result_t levels_for_experience(const level_state_t& state, std::int32_t experience) {
    return compute_levels(state, experience, raw_level_for(state, experience));
}

void restore_levels(level_state_t& state, const saved_levels_t& saved) {
    if (saved.raw_level) publish(state.raw_level, *saved.raw_level);
    if (saved.skill_level) publish(state.skill_level, *saved.skill_level);
    // A stored cap is held to at least 1, as set_level_cap keeps every cap:
    // below it the level could sit anywhere down to the bottom of the
    // 32-bit range, and a later change of cap would overflow its difference.
    if (saved.level_cap) state.level_cap = std::max(*saved.level_cap, 1);
    if (saved.experience) state.experience = *saved.experience;
    publish(state.level, std::min(state.raw_level.value, state.level_cap));
}

level_change_t set_level(unit_t& unit, std::int32_t level) { return set_level(unit.level_state, level); }
level_change_t set_experience(unit_t& unit, std::int32_t experience) {
    return set_experience(unit.level_state, experience);
}
level_change_t add_experience(unit_t& unit, std::int64_t amount) { return add_experience(unit.level_state, amount); }
level_change_t set_level_cap(unit_t& unit, std::int32_t cap) { return set_level_cap(unit.level_state, cap); }
level_result_t levels_for_experience(const unit_t& unit, std::int32_t experience) {
    return levels_for_experience(unit.level_state, experience);
}

}  // namespace orvik::Data
