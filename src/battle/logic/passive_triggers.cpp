/*
 * Turns passives into queued reactions. Each hook filters on the unit's record, walks the unit's
 * rows of one efficacy by number, and gathers the skills they propose; one of those is chosen and
 * pushed into the flow as the unit's action on itself. The appearance and after-action hooks
 * decide through the chance trigger, whose context lasts for one hook call, while its generator
 * and streak records are shared by the whole process. Row order therefore matters: it settles
 * which row's chance is drawn for a skill offered twice.
 */
#include "battle/logic/passive_triggers.h"

#include <algorithm>
#include <vector>

#include "battle/logic/active_output.h"
#include "battle/logic/reaction_queue.h"
#include "battle/logic/target_areas.h"
#include "battle/logic/unit_conditions.h"
#include "battle/logic/unit_registry.h"

namespace orvik::Logic {

namespace {

bool contains(const cell_list_t& cells, cell_t cell) { return std::find(cells.begin(), cells.end(), cell) != cells.end(); }

// Where the unit can move to or strike from where it can move.
bool in_reach(const overlay_area_t& area, cell_t cell) {
    return contains(area.origin_cells, cell) || contains(area.attack_cells, cell);
}

// Takes the bit's index, not its mask, so index 2 stands for mask 0x04. The reach tests build walk
// ranges, which is why the caller stores each result in the context instead of asking again.
bool test_condition(trigger_context_t& context, std::size_t bit) {
    unit_t& unit = *context.unit;
    switch (bit) {
    case 0:
        return unit.check_usable() == 0;
    case 1:
        return unit.can_use_any_skill();
    case 2: {
        const overlay_area_t area = walk_range(unit, context.terrain);
        for (const unit_t* other : units_of_side(unit.team()))
            if (in_reach(area, other->cell())) return true;
        return false;
    }
    default: {
        // Builds one walk range per unit in the loop, where index 2 builds a single one for the
        // whole test, and stops at the first unit that reaches the cell.
        for (unit_t* other : units_of_side(unit.team()))
            if (in_reach(walk_range(*other, context.terrain), unit.cell())) return true;
        return false;
    }
    }
}

}  // namespace

// The conditions need no setup here because their zero initialisation equals trigger_untested. The
// zero a new decision gets likewise means not drawn, so neither marker can change value alone.
trigger_context_t::trigger_context_t(unit_t& u, Info::Terrain::terraininf_t& t) : unit(&u), terrain(&t) {
    decisions.max_load_factor(1.0f);
    decisions.reserve(16);
}

trigger_entry_t trigger_entry_t::of(const Info::Passive::passiveinf_t& passive) {
    trigger_entry_t entry;
    entry.first_chance = passive.value;
    entry.second_chance = passive.value2;
    entry.skill = static_cast<gameid::SKILL_ID>(passive.a);
    entry.bits = passive.b;
    return entry;
}

gameid::SKILL_ID chance_trigger(trigger_context_t& context, const trigger_entry_t& entry, bool use_first_chance) {
    if (entry.skill == 0) return 0;
    for (std::size_t bit = 0; bit < trigger_bits::count; ++bit) {
        // Bits 0x05 test indices 0 and 2 and skip 1 and 3. Bits above the fourth are ignored, and
        // bits 0 leave the outcome to the chance alone.
        if ((entry.bits & (1 << bit)) == 0) continue;
        // A reference into the context, so the result stored below also serves the later rows of
        // the pass.
        std::int32_t& cached = context.conditions[bit];
        if (cached == trigger_untested) cached = test_condition(context, bit) ? trigger_holds : trigger_fails;
        if (cached == trigger_fails) return 0;
    }
    const double p = use_first_chance ? entry.first_chance : entry.second_chance;
    // Both certain outcomes return before the decision is looked up. A row with chance 1 thus
    // fires even after a failed draw for the same skill, and neither case uses the generator or
    // marks the skill as drawn.
    if (p >= 1.0) return entry.skill;
    if (p <= 0.0) return 0;

    unit_t& unit = *context.unit;
    // Indexing creates a 0 entry on first use. The first row to get here draws with its own chance
    // and later rows inherit the result: if a skill is offered at 0.2 and then at 0.9, a failed
    // draw at 0.2 also silences the second row.
    std::int32_t& decision = context.decisions[unit.key()][entry.skill];
    if (decision == 0) {
        decision = -1;
        // The clamp keeps the key within 0 to thirtieths, both ends included. Chances with the
        // same key share a streak record, though the draw still receives the exact p.
        const std::int32_t bucket =
            std::clamp(Battle::rate_step_key(p, Battle::chance_table_t::thirtieths), 0, Battle::chance_table_t::thirtieths);
        trigger_chance_state_t& state = trigger_chance_state();
        // Team 0 has its own table and every other team shares the second. A missing bucket is
        // created when the draw indexes it.
        auto& table = state.streaks[unit.team() == 0 ? 0 : 1];
        if (Battle::streak_chance_draw(table[bucket], p, state.engine)) decision = 1;
    }
    return decision == 1 ? entry.skill : 0;
}

gameid::SKILL_ID evaluate_trigger(trigger_context_t& context, const Info::Passive::passiveinf_t& passive,
                                  bool use_first_chance) {
    return chance_trigger(context, trigger_entry_t::of(passive), use_first_chance);
}

// Built on the first call and kept until the process ends. Every draw goes through this one
// object, so adding or reordering draws changes the results of later ones.
trigger_chance_state_t& trigger_chance_state() {
    static trigger_chance_state_t state;
    return state;
}

// --- the reaction hooks ---------------------------------------------------

using Info::Passive::EFFICACY_ID;
using Info::Passive::passiveinf_t;

// Null rows are dropped here because the callers dereference what they get without checking. The
// sort is not stable, so rows with equal numbers have no guaranteed order between them.
std::vector<const passiveinf_t*> passives_in_order(unit_t& unit, EFFICACY_ID efficacy) {
    std::vector<const passiveinf_t*> out;
    auto [first, last] = unit.efficacy_rows(efficacy);
    for (; first != last; ++first)
        if (first->second != nullptr) out.push_back(first->second);
    std::sort(out.begin(), out.end(), [](const passiveinf_t* a, const passiveinf_t* b) { return a->number < b->number; });
    return out;
}

namespace {

float ratio_of(float value, float maximum) { return maximum > 0.0f ? value / maximum : 0.0f; }

// The skill each row of the efficacy proposes (0: none), collected in the
// unit's order and handed on.
template <typename Propose>
void collect_and_queue(unit_t& unit, EFFICACY_ID efficacy, flow_shared_t& flow, Propose propose) {
    // Stays null until a row proposes a skill; queue_triggered_skill takes null to mean there is
    // nothing to queue.
    std::unique_ptr<reaction_candidates_t> candidates;
    for (const passiveinf_t* row : passives_in_order(unit, efficacy)) {
        const gameid::SKILL_ID skill = propose(*row);
        if (skill == 0) continue;
        if (!candidates) candidates = std::make_unique<reaction_candidates_t>();
        candidates->emplace_back(skill, 0);
    }
    queue_triggered_skill(candidates, unit, flow);
}

// The appearance and after-action rows: the trigger test at the second
// chance over one context for the unit and the terrain.
void chance_reactions(ActiveWork::unit_t& record, EFFICACY_ID efficacy, flow_shared_t& flow,
                      Info::Terrain::terraininf_t& terrain) {
    // A fresh context for each call, so conditions are tested again and skills drawn again the
    // next time a hook runs, when the field may have changed.
    trigger_context_t context(*record.unit, terrain);
    collect_and_queue(*record.unit, efficacy, flow,
                      [&context](const passiveinf_t& row) { return evaluate_trigger(context, row, false); });
}

}  // namespace

// The earlier ratios use the maximum kept in the record, the later ones the unit's present
// maximum. A raised maximum can therefore count as a drop: life 50 of 100 that becomes 50 of 200
// goes from 0.5 to 0.25.
gauge_ratios_t gauge_ratios_of(const ActiveWork::unit_t& record) {
    unit_t& unit = *record.unit;
    const auto& maximum = unit.status();
    return {ratio_of(record.gauge_before[0], record.maximum_before[0]),
            ratio_of(record.gauge_before[1], record.maximum_before[1]), ratio_of(unit.life(), maximum[0]),
            ratio_of(unit.second_gauge(), maximum[1])};
}

bool gauge_row_proposes(const passiveinf_t& row, const gauge_ratios_t& ratios) {
    const std::int32_t skill = row.a;
    const std::int32_t selector = row.b;
    // Only the life (0) and the second gauge (1) have ratios.
    if (skill == 0 || selector < 0 || selector > 1) return false;
    const double threshold = row.value;
    const double before = ratios[static_cast<std::size_t>(selector)];
    // The later ratios sit two places after the earlier ones, so selector 1 compares index 1 with
    // index 3.
    const double after = ratios[static_cast<std::size_t>(selector) + 2];
    // Fires only on the crossing. With threshold 0.5, going from 0.6 to 0.5 proposes, while going
    // from 0.5 to 0.3 does not, as the gauge was already at the threshold.
    return after <= threshold && threshold < before;
}

bool reaction_eligible(const ActiveWork::unit_t& record) {
    return record.player != nullptr && record.down_state() == 0;
}

void gauge_reaction(ActiveWork::unit_t& record, flow_shared_t& flow) {
    if (!reaction_eligible(record) || record.down_before != 0) return;
    const gauge_ratios_t ratios = gauge_ratios_of(record);
    // A row needs its ratio to fall across the threshold, so when neither ratio fell no row could
    // propose and the collecting and sorting are skipped.
    if (!(ratios[2] < ratios[0]) && !(ratios[3] < ratios[1])) return;
    collect_and_queue(*record.unit, EFFICACY_ID::trigger_gauge_drop, flow, [&ratios](const passiveinf_t& row) {
        return gauge_row_proposes(row, ratios) ? static_cast<gameid::SKILL_ID>(row.a) : 0;
    });
}

void condition_reaction(ActiveWork::unit_t& record, flow_shared_t& flow) {
    if (!reaction_eligible(record)) return;
    unit_t& unit = *record.unit;
    // A gate for the whole hook: a row whose own condition is held still proposes nothing unless
    // the unit also holds a condition of this class.
    if (!unit.has_condition(any_condition_bit_4)) return;
    collect_and_queue(unit, EFFICACY_ID::trigger_condition, flow, [&unit](const passiveinf_t& row) {
        return row.a != 0 && unit.has_condition(row.b) ? static_cast<gameid::SKILL_ID>(row.a) : 0;
    });
}

void summon_reaction(ActiveWork::unit_t& record, flow_shared_t& flow, Info::Terrain::terraininf_t& terrain) {
    if (!reaction_eligible(record) || !record.appeared) return;
    chance_reactions(record, EFFICACY_ID::trigger_appearance, flow, terrain);
}

void after_action_reaction(ActiveWork::unit_t& record, flow_shared_t& flow, Info::Terrain::terraininf_t& terrain) {
    if (!reaction_eligible(record)) return;
    chance_reactions(record, EFFICACY_ID::trigger_after_action, flow, terrain);
}

void queue_triggered_skill(const std::unique_ptr<reaction_candidates_t>& candidates, unit_t& unit,
                           flow_shared_t& flow) {
    if (!candidates) return;
    std::vector<gameid::SKILL_ID> skills;
    skills.reserve(candidates->size());
    // Only the skills go on to the choice; the weights are not read.
    for (const auto& [skill, weight] : *candidates) skills.push_back(skill);
    const gameid::SKILL_ID chosen = choose_proposed_skill(std::move(skills));
    if (chosen != 0) push_reaction(flow, unit, &unit, chosen, passive_reaction_order_key);
}

}  // namespace orvik::Logic
