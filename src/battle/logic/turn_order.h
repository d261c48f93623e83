// The turn order of a battle: every unit has a charge gauge (unit_t::charge)
// that fills with its speed; a unit whose charge has reached 100.0 may act,
// and acting takes 100.0 off. When nobody is ready, every gauge advances by
// one step: one round.
//
// A unit takes part in charging and in the prediction only while it is
// attached to its suicider container and is not out (down state 2).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "battle/logic/logic_types.h"

namespace orvik::Logic {

// The charge a unit needs to act, and what its turn takes off.
inline constexpr double charge_to_act = 100.0;

// The charge step: tuning value 64 of group 0 when `other` is true, 65
// when false; 1.0 when the value is missing. A value that is not positive
// or not finite would stop the gauges or break them: it is logged and 1.0
// is used instead.
double charge_step(bool other);

// Whether the unit takes part in charging and turn order.
bool takes_turns(const unit_t& unit);

// Adds one step to the unit's charge: ((speed - 100) * 0.25 + 100) * step,
// rounded down to a multiple of 1/64 (left as it is when not finite).
// Nothing happens to a unit that does not take part.
void advance_charge(unit_t& unit, double step);

// Takes 100.0 off the unit's charge; a charge so large that this changes
// nothing moves to the next value toward zero instead.
void take_turn(unit_t& unit);

// One predicted entry: a unit's turn or the start of a round.
struct turn_entry_t {
    enum kind_t : std::uint8_t { unit_turn = 0, round_start = 1 };
    kind_t kind = unit_turn;
    unit_t* unit = nullptr;  // unit_turn
    std::int32_t round = 0;  // round_start: the round's number

    friend bool operator==(const turn_entry_t&, const turn_entry_t&) = default;
};

// The next `count` turns of the units, with a round entry wherever a round
// would begin (round entries do not count against `count`). `previous` is
// the unit that has just acted (its turn is predicted first again) or null;
// `round` the current round's number. Every charge is the same after the
// call as before it. The prediction ends early when the next unit does not
// take part, and when round after round passes without anybody becoming
// ready (gauges that cannot fill): that run of rounds is dropped.
std::vector<turn_entry_t> predict_turn_order(const std::vector<unit_t*>& units, std::int32_t count, unit_t* previous,
                                             std::int32_t round);

// The most rounds in a row the prediction runs without a ready unit.
inline constexpr std::int32_t prediction_round_limit = 1000;

}  // namespace orvik::Logic
