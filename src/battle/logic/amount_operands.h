// The operands of an amount that an effect adds to or takes from a gauge:
// a base value read from a unit (a gauge, a status value, the losses dealt
// so far, a fall height, a count of ley lines) and the row's factors and
// additions, drawn at random, chosen by rate class or by the ley lines of
// the field. The evaluation itself is a member of the computer
// (active_computer_t::evaluate_operands, amount_operands.cpp); how the
// operands make the final amount is the computation's own.
//
// Main thread only: the operands' generator is process-wide.
#pragma once

#include <cstdint>
#include <limits>

#include "battle/logic/logic_types.h"
#include "data/skill_records.h"
#include "olib/random.h"

namespace orvik::Logic {

class active_computer_t;
namespace ActiveWork {
class unit_t;
}

// Whether the owner's passive takes part against the other unit (its
// trigger conditions, the own-cell flag clear).
bool passive_takes_part(active_computer_t& computer, ActiveWork::unit_t& owner, ActiveWork::unit_t& other,
                        const Info::Passive::passiveinf_t& passive);

// The five operands; `base` is not a number until something decides it.
struct amount_operands_t {
    double base = std::numeric_limits<double>::quiet_NaN();
    double factor1 = 0.0;
    double factor2 = 0.0;
    double addition1 = 0.0;
    double addition2 = 0.0;
};

// A row's `condition` field read as an amount descriptor, low byte first.
struct amount_descriptor_t {
    std::uint8_t gauge = 0;         // the gauge kind: 1 life, 2 second gauge
    std::uint8_t gauge_flags = 0;   // flags of the gauge change
    std::uint8_t source = 0;        // what the base is read from
    std::uint8_t source_flags = 0;  // whose value, and which of it

    static amount_descriptor_t of(std::int32_t condition) {
        const auto c = static_cast<std::uint32_t>(condition);
        return {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c >> 16),
                static_cast<std::uint8_t>(c >> 24)};
    }
};

// Source kinds of the base; any other kind reads as life.
namespace amount_source {
inline constexpr std::uint8_t life = 1;
inline constexpr std::uint8_t second_gauge = 2;
inline constexpr std::uint8_t status_3 = 3;
inline constexpr std::uint8_t status_4 = 4;
inline constexpr std::uint8_t ley_count = 0x20;       // ' '
inline constexpr std::uint8_t losses_of_all = 0x21;   // '!'
inline constexpr std::uint8_t losses_of_unit = 0x22;  // '"'
inline constexpr std::uint8_t second_cost = 0x23;     // '#'
inline constexpr std::uint8_t fall_height = 0x24;     // '$'
inline constexpr std::uint8_t fixed_height = 0x25;    // '%'
}  // namespace amount_source

// Source flags: whose value (the target wins over the acting unit; with
// neither, the target) and which of it (the maximum wins over the value
// before the action; with neither, the current value).
namespace amount_source_flags {
inline constexpr std::uint8_t target = 0x01;
inline constexpr std::uint8_t acting = 0x02;
inline constexpr std::uint8_t before = 0x04;
inline constexpr std::uint8_t maximum = 0x08;
}  // namespace amount_source_flags

// Bits of a row's `modifier_flags` that shape the operands.
namespace operand_flags {
inline constexpr std::uint32_t addition1 = 0x02;    // r2 goes to addition1 (plain mode)
inline constexpr std::uint32_t addition2 = 0x04;    // r2 goes to addition2 (plain mode)
inline constexpr std::uint32_t drawn = 0x08;        // a factor drawn between r0 and r1
inline constexpr std::uint32_t by_class = 0x10;     // a factor chosen by the acting unit's rate class
inline constexpr std::uint32_t ley_lines = 0x20;    // factors and base by the ley lines
inline constexpr std::uint32_t second_slot = 0x40;  // the drawn or chosen factor goes to factor2
}  // namespace operand_flags

// The class of a unit among the ley lines: 1 a human character, 2 a unit
// with enemy flags, 0 any other.
std::int32_t ley_class_of(const unit_t& unit);

// The operands' own generator, seeded once on first use and never again.
random_t& operand_engine();

}  // namespace orvik::Logic
