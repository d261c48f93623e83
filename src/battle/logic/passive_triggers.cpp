#include "battle/logic/passive_triggers.h"

#include <algorithm>
#include <vector>

#include "battle/logic/target_areas.h"
#include "battle/logic/unit_registry.h"

namespace orvik::Logic {

namespace {

bool contains(const cell_list_t& cells, cell_t cell) { return std::find(cells.begin(), cells.end(), cell) != cells.end(); }

// Where the unit can move to or strike from where it can move.
bool in_reach(const overlay_area_t& area, cell_t cell) {
    return contains(area.origin_cells, cell) || contains(area.attack_cells, cell);
}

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
        for (unit_t* other : units_of_side(unit.team()))
            if (in_reach(walk_range(*other, context.terrain), unit.cell())) return true;
        return false;
    }
    }
}

}  // namespace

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
        if ((entry.bits & (1 << bit)) == 0) continue;
        std::int32_t& cached = context.conditions[bit];
        if (cached == trigger_untested) cached = test_condition(context, bit) ? trigger_holds : trigger_fails;
        if (cached == trigger_fails) return 0;
    }
    const double p = use_first_chance ? entry.first_chance : entry.second_chance;
    if (p >= 1.0) return entry.skill;
    if (p <= 0.0) return 0;

    unit_t& unit = *context.unit;
    std::int32_t& decision = context.decisions[unit.key()][entry.skill];
    if (decision == 0) {
        decision = -1;
        const std::int32_t bucket =
            std::clamp(Battle::rate_step_key(p, Battle::chance_table_t::thirtieths), 0, Battle::chance_table_t::thirtieths);
        trigger_chance_state_t& state = trigger_chance_state();
        auto& table = state.streaks[unit.team() == 0 ? 0 : 1];
        if (Battle::streak_chance_draw(table[bucket], p, state.engine)) decision = 1;
    }
    return decision == 1 ? entry.skill : 0;
}

gameid::SKILL_ID evaluate_trigger(trigger_context_t& context, const Info::Passive::passiveinf_t& passive,
                                  bool use_first_chance) {
    return chance_trigger(context, trigger_entry_t::of(passive), use_first_chance);
}

trigger_chance_state_t& trigger_chance_state() {
    static trigger_chance_state_t state;
    return state;
}

}  // namespace orvik::Logic
