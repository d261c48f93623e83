// The status conditions a battle unit carries for a number of turns. A
// condition is a record of "btCondition" whose key is also an owner key of
// "btPassive": while the unit carries it, every passive row of that key is
// one entry of the unit's conditions and counts as one of its passives.
//
// The unit's operations over its conditions (has_condition, add_condition,
// remove_condition, tick_conditions, condition_keys, condition_links_a and
// condition_links_b) are members of unit_t (unit.h); this header holds the
// entry, the holder and the reading of the condition record they share.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "battle/logic/logic_types.h"
#include "data/skill_records.h"
#include "data/unit_model_types.h"

namespace orvik::Logic {

// Keys that stand for every condition of a record bit: accepted by
// has_condition and remove_condition, never stored.
inline constexpr Info::CONDITION_ID any_condition_bit_4 = 0x29800001;
inline constexpr Info::CONDITION_ID any_condition_bit_5 = 0x29800002;

// The conditions whose holders link units: list B of 0x29000210 and
// list A of 0x29000220.
inline constexpr Info::CONDITION_ID links_b_condition = 0x29000210;
inline constexpr Info::CONDITION_ID links_a_condition = 0x29000220;

// Bits of a condition record's flag byte (byte 68) as the unit reads them.
namespace condition_bits {
// Counts down in the marked phase of tick_conditions; gets no extra turn
// when given during the unit's own turn.
inline constexpr std::uint8_t marked_phase = 0x02;
// A unit carries the condition at most once.
inline constexpr std::uint8_t no_stack = 0x08;
// Member of the group any_condition_bit_4, and of any_condition_bit_5.
inline constexpr std::uint8_t group_bit_4 = 0x10;
inline constexpr std::uint8_t group_bit_5 = 0x20;
}  // namespace condition_bits

// The five cancel keys of a condition record (bytes 4 to 23; 0 = none):
// the conditions that giving this one removes.
std::array<Info::CONDITION_ID, 5> cancel_keys(const Info::conditioninf_t& record);

// What the battle logic links with one giving of a condition: three values
// and two lists of units, filled by the caller of add_condition. The unit
// only stores and returns them.
class condition_holder_t {
public:
    std::array<std::int32_t, 3> values {};
    std::vector<std::weak_ptr<unit_t>> list_a;
    std::vector<std::weak_ptr<unit_t>> list_b;
    // Objects that live as long as the giving does (a time stop keeps its
    // inversion objects here).
    std::vector<std::shared_ptr<void>> kept;
};

// One entry of a unit's conditions: one passive row of a condition the
// unit carries, with the turns it has left and has run.
class dynamic_passive_t : public Data::passive_t {
public:
    dynamic_passive_t(const Info::Passive::passiveinf_t* row, const Info::conditioninf_t* condition,
                      std::int32_t remaining)
        : row_(row), condition_(condition), remaining(remaining) {}
    ~dynamic_passive_t() override;
    dynamic_passive_t(dynamic_passive_t&&) noexcept = default;
    dynamic_passive_t& operator=(dynamic_passive_t&&) noexcept = default;

    // The passive row.
    const Info::Passive::passiveinf_t* record() const override { return row_; }
    const Info::conditioninf_t* condition() const noexcept { return condition_; }
    // The key of the condition record; 0 when there is none.
    Info::CONDITION_ID condition_key() const noexcept { return condition_ ? condition_->id : 0; }
    // The condition record's flag byte; 0 when there is none.
    std::uint8_t condition_flags() const noexcept { return condition_ ? condition_->flags : 0; }

private:
    const Info::Passive::passiveinf_t* row_;
    const Info::conditioninf_t* condition_;

public:
    std::int32_t remaining = 0;  // turns left
    std::int32_t elapsed = 0;    // ticks counted since it was given
    // Set on the first entry of a giving when the caller asked for it.
    std::shared_ptr<condition_holder_t> holder;
};

using held_conditions_t = std::unordered_multimap<Info::CONDITION_ID, dynamic_passive_t>;

// Inserts the passive row of every entry into an efficacy map, keyed by the
// row's efficacy (the unit's efficacy map takes its conditions this way).
void add_condition_rows(const held_conditions_t& conditions, Data::efficacy_map_t& map);

}  // namespace orvik::Logic
