// The small condition records of skills and passives: whom a skill may hit
// and which cells it may aim at (the target condition of an active row),
// and whether a passive takes part in an exchange (the passive condition
// with its context). The tests only read the battle.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "battle/logic/skill_set.h"
#include "battle/logic/unit.h"
#include "data/skill_records.h"
#include "data/terrain.h"

namespace orvik::Info::Active {

// The first two bytes of an active row's `target` field.
struct target_condition_t {
    std::uint8_t units = 0;  // byte 0: who may be hit
    std::uint8_t cells = 0;  // byte 1: the cell tests

    static target_condition_t of(const activeinf_t& row) { return {row.target[0], row.target[1]}; }
};

}  // namespace orvik::Info::Active

namespace orvik::Info::Passive {

// The trigger condition of a passive, over its parameters b, c and d.
struct condition_t {
    std::uint16_t skill_flags = 0;  // every bit needed in the skill's flags
    std::uint8_t flags_a = 0;
    std::uint8_t flags_b = 0;
    std::int32_t skill = 0;     // 0: any skill
    std::int32_t element = -2;  // -2: any

    static condition_t of(const passiveinf_t& record) {
        const auto b = static_cast<std::uint32_t>(record.b);
        return {static_cast<std::uint16_t>(b & 0xFFFF), static_cast<std::uint8_t>(b >> 16),
                static_cast<std::uint8_t>(b >> 24), record.c, record.d};
    }
};

}  // namespace orvik::Info::Passive

namespace orvik::Logic {

using Info::Active::target_condition_t;

// The condition a unit must hold to be hit under byte 1 bit 0x80.
inline constexpr Info::CONDITION_ID hit_only_holding = 0x29000020;

// True when the candidate may be hit by the actor under the condition.
bool relation_matches(const unit_t& actor, const unit_t& candidate, target_condition_t condition);

// True when the cell passes the condition's cell tests for the actor. The
// terrain defaults to the running battle's (the default terrain without a
// battle).
bool cell_matches(unit_t& actor, cell_t cell, target_condition_t condition,
                  const Info::Terrain::terraininf_t* terrain = nullptr);

// The walk cell tests: whether a walk from the actor's cell to `end`
// stops at a cell. The first three stop where a unit of side 0, of side 1,
// or any unit stands that is not out.
bool stops_at_side0(cell_t actor_cell, cell_t end, cell_t cell);
bool stops_at_side1(cell_t actor_cell, cell_t end, cell_t cell);
bool stops_at_any_unit(cell_t actor_cell, cell_t end, cell_t cell);
// The fourth stops at any cell but the excluded one and sets `blocked` by
// that cell's terrain kind against the walk profile.
bool stops_for_step(const Info::Terrain::terraininf_t& terrain, const Data::walk_profile& profile, bool flies,
                    cell_t excluded, cell_t cell, bool& blocked);

// What the passive tests read of a unit's record among an action's
// results; the active-skill resolution's records implement it.
class passive_party_i : public virtual virtual_t {
public:
    virtual unit_t* party_unit() const = 0;
    // The opposing party's record while it lives.
    virtual std::shared_ptr<passive_party_i> opposing_party() const = 0;
    // The second byte of the record's result flags.
    virtual std::uint8_t result_byte1() const = 0;
};

// Whom a passive is weighed against.
struct passive_context_t {
    std::shared_ptr<passive_party_i> opposing_record;
    unit_t* opposing = nullptr;  // the record's own unit without an opposing party
    unit_t* own = nullptr;
};

// The context of a result record; empty for none.
passive_context_t passive_context(const passive_party_i* record);

// Told of each reporting guard passive (efficacy 32) that stops a passive.
struct passive_report_t {
    std::function<void(unit_t& owner, std::int32_t passive_owner)> callback;
};

// True when the passive of `owner` with the condition takes part. The
// terrain defaults as for cell_matches.
bool passive_applies(const skill_set_t& skill, unit_t& owner, const passive_context_t& context,
                     const Info::Passive::condition_t& condition, bool own_cell,
                     const Info::Terrain::terraininf_t* terrain = nullptr, const passive_party_i* result = nullptr,
                     const passive_report_t* report = nullptr);

}  // namespace orvik::Logic
