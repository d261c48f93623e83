// The streak record of a chance roll, the adjustment that reshapes the
// chance and breaks runs of the same outcome, and the draw built on them
// that every chance of the battle goes through (stage popups, counters,
// hits, conditions, passive triggers), with the tables of records those
// callers keep per rate step.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "olib/random.h"

namespace orvik {

struct streak_t {
    bool last = false;         // outcome of the latest roll
    std::int32_t streak = 0;   // rolls in a row that gave last

    enum : int { force_failure = -1, roll = 0, force_success = 1 };

    // Rewrites chance for the roll (left alone at or outside 0 and 1) and
    // answers whether to force an outcome or roll against the new chance.
    // Pure: the draw and the record's update are streak_chance_draw's.
    int adjust(double& chance) const;
};

}  // namespace orvik

namespace orvik::Battle {

// One chance test. p at or below 0 always fails and at or above 1 always
// succeeds; otherwise the record's adjust decides a forced outcome or
// reshapes p into p', and then u is drawn from the generator in [0, 1)
// (two 32-bit draws) and the test succeeds when p' > u. A forced outcome
// draws nothing. Whatever decided it, the outcome updates the record: a
// different outcome starts a run of 1, an equal one lengthens the run.
// Not a number fails without forcing (it still draws).
bool streak_chance_draw(streak_t& record, double p, random_t& generator);

// The key of a probability in a table of steps_per_unit steps: p times the
// steps rounded half to even. Saturates at the 32-bit range, so that a rate
// of any size from a data file has a key; not a number has key 0.
std::int32_t rate_step_key(double p, std::int32_t steps_per_unit);

// Streak records keyed by a rate step, with the table's own xorshift64
// engine: each kind of chance keeps its runs apart from the others'.
class chance_table_t {
public:
    // The stage popups and the counters count twentieths, the effect
    // computation and the passive triggers thirtieths.
    static constexpr std::int32_t twentieths = 20;
    static constexpr std::int32_t thirtieths = 30;

    // The engine seeded from the process-wide random source.
    explicit chance_table_t(std::int32_t steps_per_unit);
    // The engine seeded from one draw (32 bits) of another engine.
    chance_table_t(std::int32_t steps_per_unit, random_t& seed_source);

    // streak_chance_draw with the record of p's rate step (a fresh record,
    // no run, on the step's first use) and the table's engine.
    bool draw(double p);

    // The record of a step, or null before the step's first draw.
    const streak_t* find(std::int32_t key) const;
    std::int32_t steps_per_unit() const { return steps_; }

private:
    std::int32_t steps_;
    random_t engine_;
    std::unordered_map<std::int32_t, streak_t> records_;
};

}  // namespace orvik::Battle
