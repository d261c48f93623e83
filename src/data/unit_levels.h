// Levels and experience of a persistent unit. Experience is the master
// value: setting or adding experience moves the levels, and setting a level
// moves the experience into that level's band. The bands come from the
// level table ("btLevel"), the highest level from its maximum.
//
// Three levels are observable, so that the battle, the camp screens and the
// unit itself follow them: the raw level (what the experience gives), the
// skill level (the highest raw level ever reached; computations never lower
// it) and the level (the raw level under the script's cap, used for
// status). A subject is notified only when its value changes and only while
// it has not completed; an observer that calls a setter again sees the
// state already stored, and its values reach the observers after the
// current one (the subject queues them). Main thread only.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "data/unit_model_types.h"
#include "olib/observable.h"

namespace orvik::Data {

// A level value with the subject its followers subscribe to.
struct level_value_t {
    std::int32_t value = 1;
    OBSERVABLE::subject_t<std::int32_t> subject;
};

inline constexpr std::int32_t no_level_cap = std::numeric_limits<std::int32_t>::max();

// A unit's level state, built with the unit. Restoring a saved state writes
// raw_level, skill_level, level_cap and experience directly and then sets
// level = min(raw_level, level_cap), without clamping.
struct level_state_t {
    std::int32_t max_level_kind = 0;  // argument of Info::max_level; 0 for every persistent unit
    level_value_t raw_level;          // the level the experience gives, up to the maximum level
    level_value_t skill_level;        // the highest raw level the unit has had
    std::int32_t level_cap = no_level_cap;  // set by a script; at least 1
    level_value_t level;              // min(raw_level, level_cap)
    std::int32_t experience = 0;
};

// What a level computation gives, nothing stored.
struct level_result_t {
    std::int32_t experience = 0;
    std::int32_t raw_level = 0;
    std::int32_t skill_level = 0;
    std::int32_t level = 0;
};

// What a setter changed, measured across the whole step (read again after
// the observers ran). The level and the raw level each appear twice: once
// as such and once as the level the status (and the fusion) reads. All
// zeros when nothing changed.
struct level_change_t {
    std::int32_t level = 0;
    std::int32_t status_level = 0;
    std::int32_t skill_level = 0;
    std::int32_t raw_level = 0;
    std::int32_t synthesis_level = 0;

    friend bool operator==(const level_change_t&, const level_change_t&) = default;
};

// The experience at which level n starts: n - 1 below 2 (level 1 starts at
// 0), the level record's experience from 2 to 65535, n + 2^31 - 1 from
// 65536 up. 64 bits, so that band bounds never wrap.
std::int64_t exp_start(std::int64_t level);

// The levels that experience e gives with raw level r requested, from state
// S: r is clamped to 1..M, where M is the larger of the maximum level and
// S's raw level (at most 65535); e is clamped to r's band; at the top level
// e may not pass the start of that level unless S's experience already
// did. The skill level never drops below S's; the level is capped.
[[nodiscard]] level_result_t compute_levels(const level_state_t& state, std::int64_t experience,
                                            std::int32_t raw_level);
// Computes, stores the experience, then sets raw level, skill level and
// level in that order, each notified only when it changed.
[[nodiscard]] level_change_t apply_levels(level_state_t& state, std::int32_t raw_level, std::int64_t experience);

// Sets the raw level (clamped to 0..maximum level, then to 1..) and moves
// the experience to the nearest value of the level's band. Zeros when n is
// already the raw level.
[[nodiscard]] level_change_t set_level(level_state_t& state, std::int32_t level);
// Sets the experience; the levels follow. Zeros when e is the experience.
[[nodiscard]] level_change_t set_experience(level_state_t& state, std::int32_t experience);
// Adds (or with a negative amount takes) experience. The sum is taken in 64
// bits and saturates at the 32-bit range, so a large amount never wraps
// round into a lower level. Zeros for an amount of 0.
[[nodiscard]] level_change_t add_experience(level_state_t& state, std::int64_t amount);
// Stores a cap of at least 1 and lowers or raises the level under it; the
// raw level keeps its value. no_level_cap lifts the cap.
[[nodiscard]] level_change_t set_level_cap(level_state_t& state, std::int32_t cap);
// The experience still needed for the level above the effective (capped)
// level, or for the maximum level when that is lower; saturated to 32 bits.
[[nodiscard]] std::int32_t remain_exp(const level_state_t& state);
// What set_experience(e) would give, applied to nothing (the fusion
// preview).
[[nodiscard]] level_result_t levels_for_experience(const level_state_t& state, std::int32_t experience);

// A level state as a save holds it; each value absent when the save had
// none (or nothing numeric) in its place.
struct saved_levels_t {
    std::optional<std::int32_t> raw_level;
    std::optional<std::int32_t> skill_level;
    std::optional<std::int32_t> level_cap;
    std::optional<std::int32_t> experience;
};
// Writes the saved values that are present as they stand, then sets level =
// min(raw_level, level_cap); subjects are notified when their value
// changes. Nothing is clamped: the level table answers every level, also
// one past its end or below 1, so a restored state needs no range of its
// own.
void restore_levels(level_state_t& state, const saved_levels_t& saved);

// The same on a unit's level state; the unit follows its skill level and
// level, so a change refreshes its passives and skills.
[[nodiscard]] level_change_t set_level(unit_t& unit, std::int32_t level);
[[nodiscard]] level_change_t set_experience(unit_t& unit, std::int32_t experience);
[[nodiscard]] level_change_t add_experience(unit_t& unit, std::int64_t amount);
[[nodiscard]] level_change_t set_level_cap(unit_t& unit, std::int32_t cap);
[[nodiscard]] level_result_t levels_for_experience(const unit_t& unit, std::int32_t experience);

}  // namespace orvik::Data
