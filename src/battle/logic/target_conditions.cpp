/*
 * Decides whether a unit or a cell meets a skill's target condition, and whether a passive's own
 * conditions hold at this moment. A target condition is two bytes of bits, one mostly about which
 * units count and one mostly about the cell. Cell tests send a stop visitor along the line from
 * the actor and reject the cell by what it meets. For passives, passive_context first resolves the
 * two units involved, and its result is then handed to passive_applies. Terrain comes from the
 * caller when given, otherwise from the current battle or a default.
 */
#include "battle/logic/target_conditions.h"

#include "battle/logic/grid_walks.h"
#include "battle/logic/reimyaku.h"
#include "battle/logic/world.h"
#include "olib/rounding.h"

namespace orvik::Logic {
namespace {

using namespace Info::Terrain;

const terraininf_t& target_conditions_battle_terrain(const terraininf_t* given) {
    if (given) return *given;
    if (world_t* system = current_world()) return system->terrain();
    return default_terrain();
}

// A bridge counts as both land and water, so it passes either requirement and fails either ban.
bool is_land_or_bridge(TERRAIN_ID kind) { return kind == terrain_land || kind == terrain_bridge; }
bool is_water_or_bridge(TERRAIN_ID kind) { return kind == terrain_water || kind == terrain_bridge; }

// A cell's level: 20 times the world height of its centre, halves to even.
float cell_level(const terraininf_t& terrain, cell_t cell) {
    const grid_point_t centre {static_cast<float>(cell.x) + 0.5f, static_cast<float>(cell.z) + 0.5f};
    return Battle::round_half_even(terrain.point_at(centre, 0.0f).y * 20.0f);
}

// A ley line lies on the cell: one of the field's objects under units.
bool ley_line_at(cell_t cell) { return !reimyaku_at(cell).empty(); }

bool walk_finds(cell_t from, cell_t to, std::int32_t team) {
    unit_stop_visitor_t visitor(from, to, team);
    return line_walk(from, to, visitor) != invalid_cell;
}

}  // namespace

// The side test comes first, then the down state. The 0x10, 0x08 and 0x04 bits accept by side
// alone, so an actor on side 1 is selected by 0x10 even without 0x01. Only acceptance through 0x02
// leaves the actor out unless 0x01 is also set.
bool relation_matches(const unit_t& actor, const unit_t& candidate, target_condition_t condition) {
    const std::uint8_t c = condition.units;
    const bool is_actor = &candidate == &actor;
    const std::int32_t side = candidate.team();
    bool side_ok = false;
    if (((c & 0x10) && side == 1) || ((c & 0x08) && side == 0) || ((c & 0x04) && side != actor.team())) {
        side_ok = true;
    } else if ((c & 0x02) && side == actor.team()) {
        side_ok = !is_actor || (c & 0x01);
    } else {
        side_ok = (c & 0x01) && is_actor;
    }
    if (!side_ok) return false;

    // One bit, 0x40, admits both down states, but state 1 only with side flags set and state 2
    // only with none. Any other state is never selected.
    switch (candidate.down_state()) {
    case 0:
        if (!(c & 0x20)) return false;
        break;
    case 1:
        if (!(c & 0x40) || candidate.side_flags() == 0) return false;
        break;
    case 2:
        if (!(c & 0x40) || candidate.side_flags() != 0) return false;
        break;
    default: return false;
    }
    if ((condition.cells & 0x80) && !candidate.has_condition(hit_only_holding)) return false;
    return true;
}

bool stops_at_side0(cell_t actor_cell, cell_t end, cell_t cell) {
    return unit_stop_visitor_t(actor_cell, end, 0).stops(cell);
}
bool stops_at_side1(cell_t actor_cell, cell_t end, cell_t cell) {
    return unit_stop_visitor_t(actor_cell, end, 1).stops(cell);
}
bool stops_at_any_unit(cell_t actor_cell, cell_t end, cell_t cell) {
    return unit_stop_visitor_t(actor_cell, end, -1).stops(cell);
}
// The visitor writes through blocked, so the caller's starting value matters; cell_matches starts
// it at true.
bool stops_for_step(const terraininf_t& terrain, const Data::walk_profile& profile, bool flies, cell_t excluded,
                    cell_t cell, bool& blocked) {
    return step_visitor_t(terrain, profile, flies, excluded, blocked).stops(cell);
}

bool cell_matches(unit_t& actor, cell_t cell, target_condition_t condition, const terraininf_t* given) {
    const std::uint8_t a = condition.units;
    const std::uint8_t b = condition.cells;
    const terraininf_t& terrain = target_conditions_battle_terrain(given);
    if (b & 0x30) {
        const TERRAIN_ID kind = terrain.cell_at(cell);
        if ((b & 0x10) && is_water_or_bridge(kind)) return false;
        if ((b & 0x20) && is_land_or_bridge(kind)) return false;
    }
    if ((b & 0x40) && !ley_line_at(cell)) return false;
    // Without 0x04 no line is walked, so 0x02 and 0x08 have no effect.
    if (!(b & 0x04)) return true;

    const cell_t from = actor.cell();
    const std::int32_t side = actor.team();
    if (!(b & 0x02)) {
        if (walk_finds(from, cell, -1)) return false;
    } else {
        // Turns the relative bits into absolute sides. For an actor on side 1, 0x04 alone gives
        // side0 true and side1 false, so only side 0 is looked for on the line.
        const bool side0 = (a & 0x08) || ((a & 0x02) && side == 0) || ((a & 0x04) && side == 1);
        if (side0 && walk_finds(from, cell, 0)) return false;
        const bool side1 = (a & 0x10) || ((a & 0x04) && side == 0) || ((a & 0x02) && side == 1);
        if (side1 && walk_finds(from, cell, 1)) return false;
    }
    if (b & 0x08) {
        // Starts as true, so the cell is rejected unless the visitor clears it during the walk.
        // The walk's own return value is not used.
        bool blocked = true;
        step_visitor_t visitor(terrain, actor.movement(), actor.has_efficacy(EFFICACY_ID::flies), from, blocked);
        line_walk(from, cell, visitor);
        if (blocked) return false;
    }
    return true;
}

passive_context_t passive_context(const passive_party_i* record) {
    if (!record) return {};
    if (std::shared_ptr<passive_party_i> opposing = record->opposing_party()) {
        // Read before the return, because the move there empties the local pointer.
        unit_t* unit = opposing->party_unit();
        return {std::move(opposing), unit, record->party_unit()};
    }
    // With no opposing party, the record's own unit fills both unit slots.
    return {nullptr, record->party_unit(), record->party_unit()};
}

// Every condition must hold, and one whose bits or value are unset is skipped. A missing skill
// fails the tests that need it, while a missing opposing or own unit lets its tests pass.
bool passive_applies(const skill_set_t& skill, unit_t& owner, const passive_context_t& context,
                     const Info::Passive::condition_t& p, bool own_cell, const terraininf_t* given,
                     const passive_party_i* result, const passive_report_t* report) {
    const Info::Active::activeinf_t* s = skill.record();
    unit_t* const o = context.opposing;
    unit_t* const v = context.own;

    if ((p.flags_b & 0x10) && result && (result->result_byte1() & 0x03)) return false;
    if (p.skill != 0 && (!s || static_cast<std::int32_t>(s->id) != p.skill)) return false;
    if (p.skill_flags != 0 && (!s || (s->flags & p.skill_flags) != p.skill_flags)) return false;
    // An element of -2 asks for nothing. Otherwise 0x40 wins over 0x80, and with neither the
    // skill's element is compared, -1 falling back to the owner's race unless flags_b 0x01 forbids
    // it.
    if (p.element != -2) {
        if (p.flags_a & 0x40) {
            if (owner.race_info().element != p.element) return false;
        } else if (p.flags_a & 0x80) {
            if (v && v->race_info().element != p.element) return false;
        } else {
            if (!s) return false;
            std::int32_t element = s->element;
            if (element == -1) {
                if (p.flags_b & 0x01) return false;
                element = owner.race_info().element;
            }
            if (element != p.element) return false;
        }
    }
    // The guard refuses the passive with or without a report. Sitting after the skill and element
    // tests, it reports only for passives that passed those.
    if ((p.flags_b & 0x02) && owner.has_efficacy(EFFICACY_ID::trigger_guard)) {
        if (report && report->callback) {
            const Data::passive_range_t guards = owner.efficacy_rows(EFFICACY_ID::trigger_guard);
            for (auto at = guards.first; at != guards.second; ++at) {
                const Info::Passive::passiveinf_t* record = at->second;
                if (record && (record->flags & 0x01)) report->callback(owner, record->owner);
            }
        }
        return false;
    }
    if ((p.flags_a & 0x10) && v && !v->has_efficacy(EFFICACY_ID::flies)) return false;
    // The outer test ensures the opposing unit exists whenever its cell is read. With both bits
    // set only a bridge passes.
    if ((p.flags_a & 0x0C) && (own_cell || o)) {
        const terraininf_t& terrain = target_conditions_battle_terrain(given);
        const TERRAIN_ID kind = terrain.cell_at(own_cell ? owner.cell() : o->cell());
        if ((p.flags_a & 0x04) && !is_land_or_bridge(kind)) return false;
        if ((p.flags_a & 0x08) && !is_water_or_bridge(kind)) return false;
    }
    if ((p.flags_a & 0x03) && o) {
        const terraininf_t& terrain = target_conditions_battle_terrain(given);
        // Rounded levels make small differences a tie: heights 1.01 and 1.02 give 20.2 and 20.4,
        // both level 20, so neither the higher nor the lower test passes.
        const float mine = cell_level(terrain, owner.cell());
        const float theirs = cell_level(terrain, o->cell());
        if ((p.flags_a & 0x01) && !(mine > theirs)) return false;
        if ((p.flags_a & 0x02) && !(mine < theirs)) return false;
    }
    if ((p.flags_b & 0x04) && !owner.has_condition(any_condition_bit_4)) return false;
    // The own-unit tests pass over an absent own unit.
    if ((p.flags_b & 0x08) && v && !v->has_condition(any_condition_bit_4)) return false;
    if ((p.flags_b & 0x20) && v && v->has_efficacy(EFFICACY_ID::no_flagged_skills)) return false;
    if ((p.flags_b & 0x40) && v && v->is_time_stopped()) return false;
    return true;
}

}  // namespace orvik::Logic
