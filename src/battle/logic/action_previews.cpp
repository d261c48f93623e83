/*
 * Works out skill previews in two ways. The bonus and resistance previews read the units' passives
 * and change nothing, while the gauge and recovery previews let the real resolution run on the
 * live units. Those two open a forecast scope first, then make a preview_keeper_t, read the
 * changed gauges while both are alive and leave the keeper's destructor to put the battle back.
 * The end cell preview asks an applying computer for the landing of the skill's first leap row,
 * after joining in linked skills when there are some.
 */
#include "battle/logic/action_previews.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "battle/logic/active_computer.h"
#include "battle/logic/dispatch.h"
#include "battle/logic/gauge_changes.h"
#include "battle/logic/grid_walks.h"
#include "battle/logic/hit_tests.h"
#include "battle/logic/target_areas.h"
#include "battle/logic/target_conditions.h"
#include "battle/logic/unit_conditions.h"
#include "battle/logic/unit_registry.h"
#include "data/range_shapes.h"
#include "olib/rounding.h"

namespace orvik::Logic {

namespace {

using Info::Active::activeinf_t;
using ACTIVE = Info::Active::EFFICACY_ID;
using PASSIVE = Info::Passive::EFFICACY_ID;
using Info::Passive::passiveinf_t;

// A damage row with this modifier flag takes no passive bonuses.
constexpr std::uint32_t no_passive_bonuses = 0x00000200;
// An instant defeat with this effect flag inflicts the fallen condition.
constexpr std::uint32_t defeat_inflicts_fall = 0x10;
// Only the passives whose condition has this flags-A bit are previewed.
constexpr std::uint8_t previewed_passive = 0x20;
// The first byte of a damage or restore row's amount descriptor: the
// gauge it acts on; 1 is life.
constexpr std::uint8_t life_gauge_kind = 1;

bool previewed(const passiveinf_t& passive) {
    return (Info::Passive::condition_t::of(passive).flags_a & previewed_passive) != 0;
}

// The condition a passive needs its owner to hold (value2); none for 0.
bool required_condition_held(unit_t& owner, const passiveinf_t& passive) {
    const double named = passive.value2;
    // The test is written as a negated "inside the range" so that a value that is not a number
    // fails too. Converting such a value, or one like 3e9, to a 32-bit integer would be undefined,
    // so the passive counts as not met.
    if (!(named >= std::numeric_limits<std::int32_t>::min() && named <= std::numeric_limits<std::int32_t>::max()))
        return false;
    // The conversion drops the fraction, so a value2 of 0.5 becomes 0 and asks for no condition.
    const auto condition = static_cast<Info::CONDITION_ID>(named);
    return condition == 0 || owner.has_condition(condition);
}

// Counts the slots that name the condition: with a and c both equal to it, times is 2. The count
// is overwritten on every call, also when the answer is false.
bool lists(const passiveinf_t& passive, Info::CONDITION_ID condition, int& times) {
    times = (passive.a == condition) + (passive.b == condition) + (passive.c == condition) + (passive.d == condition);
    return times > 0;
}

// The condition field is shared: a condition row keeps its condition id there, a damage or restore
// row its amount descriptor. The low byte of 0x0201 is 1, so such a row acts on life.
std::uint8_t gauge_kind(const activeinf_t& row) { return static_cast<std::uint8_t>(row.condition & 0xFF); }

// The efficacy has to be tested along with the byte, since a condition row whose id ends in byte 1
// would otherwise pass as a life row.
bool acts_on_life(const activeinf_t& row) {
    return (row.efficacy == ACTIVE::damage || row.efficacy == ACTIVE::restore) && gauge_kind(row) == life_gauge_kind;
}

// What a gauge preview keeps of every unit: its snapshot, the conditions
// the forecast may give or take (the originals, put back as they were), the
// deferred-down flag a gauge change may set, the links a lost condition
// drops and the home marker a move carries along. Puts them all back when
// it goes, however the preview is left.
class preview_keeper_t {
public:
    preview_keeper_t() {
        for (unit_t* unit : all_units()) {
            const auto [life, second] = unit->gauges();
            kept_t& k = kept_.emplace_back();
            // The shared reference keeps the unit alive until the destructor has written to it.
            k.snapshot = {unit->facing(), unit->cell(), life, second, unit->shared_unit()};
            k.conditions = unit->stand_in_conditions();
            k.keep_up = unit->keep_up;
            k.linked = unit->linked_units;
            // Both the pointer and the marker's value are kept, because the marker can be changed
            // in place and putting back the pointer alone would keep that change.
            if ((k.marker = unit->home_marker)) k.marker_state = *k.marker;
        }
    }
    // The conditions go back before the gauges, because the maxima depend on them. The kept
    // conditions and links are moved out, so this can run just once for each kept unit.
    ~preview_keeper_t() {
        for (kept_t& k : kept_) {
            unit_t& unit = *k.snapshot.unit;
            unit.put_back_conditions(std::move(k.conditions));
            unit.keep_up = k.keep_up;
            unit.linked_units = std::move(k.linked);
            unit.home_marker = k.marker;
            if (k.marker) *k.marker = *k.marker_state;
            // The stored maxima follow the status the conditions give again.
            unit.set_life(k.snapshot.life);
            unit.set_second_gauge(k.snapshot.second);
            unit.set_position(k.snapshot.cell, k.snapshot.facing);
        }
    }
    // A copy would put the same units back a second time, at whatever moment it went out of scope.
    preview_keeper_t(const preview_keeper_t&) = delete;
    preview_keeper_t& operator=(const preview_keeper_t&) = delete;

private:
    struct kept_t {
        preview_snapshot_t snapshot;
        held_conditions_t conditions;
        bool keep_up = false;
        std::vector<std::weak_ptr<unit_t>> linked;
        std::shared_ptr<home_marker_t> marker;
        std::optional<home_marker_t> marker_state;
    };
    std::vector<kept_t> kept_;
};

}  // namespace

std::vector<unit_t*> preview_candidates(const unit_t& actor) {
    // The opposing side of the actor's team: enemies for the player side.
    return units_of_side(actor.team());
}

// --- passive bonuses ---------------------------------------------------------------

std::vector<passive_bonus_t> passive_bonuses(const skill_set_t& skill, unit_t& actor,
                                             const Info::Terrain::terraininf_t* terrain) {
    const bool damages = std::any_of(skill.begin(), skill.end(), [](const activeinf_t& row) {
        return row.efficacy == ACTIVE::damage && (row.modifier_flags & no_passive_bonuses) == 0;
    });
    if (!damages) return {};

    std::vector<passive_bonus_t> result;
    // Every candidate starts with an entry of 0, so both loops below can add to it; those left
    // without a bonus are dropped at the end.
    for (unit_t* candidate : preview_candidates(actor)) result.push_back({candidate, 0.0});

    // The actor's passives are tested again for each candidate, as a passive may apply against one
    // unit and not another. The required condition is asked of the actor, who owns the passive.
    for (auto [it, end] = actor.efficacy_rows(PASSIVE::damage_bonus); it != end; ++it) {
        const passiveinf_t* passive = it->second;
        if (passive == nullptr || !previewed(*passive)) continue;
        const auto condition = Info::Passive::condition_t::of(*passive);
        for (passive_bonus_t& entry : result) {
            const passive_context_t context{nullptr, entry.unit, entry.unit};
            if (passive_applies(skill, actor, context, condition, true, terrain) &&
                required_condition_held(actor, *passive))
                entry.bonus += passive->value;
        }
    }
    // Here the candidate owns the passive, so it takes the actor's place as holder, the required
    // condition is asked of it, and the flag given to passive_applies is false instead of true.
    for (passive_bonus_t& entry : result) {
        unit_t& t = *entry.unit;
        for (auto [it, end] = t.efficacy_rows(PASSIVE::damage_taken_bonus); it != end; ++it) {
            const passiveinf_t* passive = it->second;
            if (passive == nullptr || !previewed(*passive)) continue;
            const passive_context_t context{nullptr, &t, &t};
            if (passive_applies(skill, t, context, Info::Passive::condition_t::of(*passive), false, terrain) &&
                required_condition_held(t, *passive))
                entry.bonus += passive->value;
        }
    }
    // The test is on the sum: bonuses of 0.25 and -0.25 cancel and the entry goes. A sum of 0.004
    // gives 0.4 and rounds to 0, while 0.006 gives 0.6, rounds to 1 and stays; a negative sum such
    // as -0.1 stays as well.
    std::erase_if(result, [](const passive_bonus_t& entry) {
        return Battle::round_half_even_double(entry.bonus * 100.0) == 0.0;
    });
    return result;
}

// --- condition previews ------------------------------------------------------------

std::int32_t condition_resistance(unit_t& unit, Info::CONDITION_ID condition) {
    // Tells "no passive lists it" from a level of 0. Without it a lone value of -1 would be
    // compared with the starting 0 and the weakness would be lost.
    bool listed = false;
    double level = 0.0;
    int times = 0;
    for (auto [it, end] = unit.efficacy_rows(PASSIVE::condition_affinity); it != end; ++it) {
        if (it->second == nullptr || !lists(*it->second, condition, times)) continue;
        level = listed ? std::max(level, it->second->value) : it->second->value;
        listed = true;
    }
    // These add to the level found above and count each slot: a greatest value of 0.6 and one
    // passive of 0.5 that lists the condition twice give 0.6 + 0.5 * 2 = 1.6, which ends as level
    // 1.
    for (auto [it, end] = unit.efficacy_rows(PASSIVE::condition_affinity_add); it != end; ++it) {
        if (it->second != nullptr && lists(*it->second, condition, times)) level += it->second->value * times;
    }
    // A value that is not a number (bad data) gives no level.
    if (std::isnan(level)) return 0;
    // Limiting comes before the conversion, which keeps the value within what the integer can
    // hold. Truncation goes toward zero, so -0.6 gives 0 and not a weakness.
    return static_cast<std::int32_t>(std::clamp(level, -1.0, 2.0));
}

void condition_previews(const skill_set_t& skill, const std::vector<unit_t*>& units,
                        std::vector<condition_preview_t>& result) {
    if (!units.empty() && result.empty()) {
        for (unit_t* unit : units) result.push_back({unit, {}});
    }
    // Entries and units are matched by index, so the shorter list sets the bound when a result
    // filled earlier has another length.
    const std::size_t count = std::min(units.size(), result.size());
    for (const activeinf_t& row : skill) {
        Info::CONDITION_ID condition = 0;
        if (row.efficacy == ACTIVE::instant_defeat && (row.effect_flags & defeat_inflicts_fall))
            condition = fallen_condition;
        else if (row.efficacy == ACTIVE::condition)
            condition = row.condition;
        else
            continue;
        // The level is worked out for each row, so two rows that inflict the same condition add
        // two pairs to a unit. A null unit is passed over but keeps its index.
        for (std::size_t i = 0; i < count; ++i) {
            if (units[i] == nullptr) continue;
            const std::int32_t level = condition_resistance(*units[i], condition);
            if (level != 0) result[i].levels.emplace_back(condition, level);
        }
    }
}

// --- gauge preview -------------------------------------------------------------------

std::vector<gauge_preview_t> gauge_preview(unit_t& actor, const skill_use_t& use) {
    const skill_set_t& skill = use.skill;
    const activeinf_t* record = skill.record();
    if (record == nullptr || std::none_of(skill.begin(), skill.end(), acts_on_life)) return {};

    // The target condition comes from the skill's record and serves for the whole skill; rows are
    // not asked for their own.
    const target_condition_t aim{record->target[2], record->target[3]};
    std::vector<unit_t*> targets;
    for (unit_t* unit : all_units())
        if (relation_matches(actor, *unit, aim)) targets.push_back(unit);

    // The scope outlives the keeper: the units are put back while it holds.
    const auto scope = open_forecast_scope({ACTIVE::damage, ACTIVE::restore});
    const preview_keeper_t keeper;

    std::vector<gauge_preview_t> entries;
    // life_after starts as the present life and is overwritten once the forecast has run. The
    // maximum has to be read now, since the forecast may change the conditions it depends on.
    for (unit_t* target : targets) {
        const float life = target->life();
        entries.push_back({target->key(), life, life, target->status()[0], target});
    }

    // The use is made anew from the record's id, so the forecast takes its rows from there and
    // just the cost from the caller.
    skill_use_t forecast = make_skill_use(record->id);
    forecast.cost = use.cost;
    preview_skill_here(actor, std::move(forecast), targets);

    // This must happen before the function returns, because the keeper then puts the old life
    // back. A unit at 100 that the forecast leaves at 80 reads 80, and 0 if its key is among the
    // defeated.
    for (gauge_preview_t& entry : entries) {
        entry.life_after = scope->defeated_units.contains(entry.key) ? 0.0f : entry.unit->life();
    }

    return entries;
}

// --- recovery ----------------------------------------------------------------------

namespace {

// A gauge as the recovery reads it: 0 below 1, else at most its maximum.
float counted_gauge(float value, float maximum) { return value < 1.0f ? 0.0f : std::min(value, maximum); }

// A rise of 0.05 counts 0, one of 0.3 rounds to 0 but is lifted to 1, and 2.5 counts 2. A fall
// gives 0, and so does a rise that is not a number, thanks to the negated test.
std::int32_t counted_rise(float before, float after) {
    const float rise = after - before;
    if (!(rise > 0.1f)) return 0;
    return std::max(1, static_cast<std::int32_t>(Battle::round_half_even(rise)));
}

}  // namespace

void compute_skill_here(unit_t& unit, gameid::SKILL_ID skill) {
    preview_skill_here(unit, make_skill_use(skill), {&unit});
}

recovery_gain_t recovery_preview(unit_t& unit, std::span<const gameid::SKILL_ID> skills,
                                 const recovery_computation_t& compute) {
    recovery_gain_t gain;
    const std::vector<unit_t*> units = all_units();
    // The keeper covers the units of the battle, so a unit outside it would keep whatever the
    // computation did to it.
    if (std::find(units.begin(), units.end(), &unit) == units.end()) return gain;
    // Nothing skipped: the forecast computes every row as the turn would.
    const auto scope = open_forecast_scope();
    for (const gameid::SKILL_ID skill : skills) {
        // Made anew in each round, so gains do not build on each other: at life 60 of 100, two
        // skills that restore 30 each both count from 60 and give 60 together.
        const preview_keeper_t keeper;
        const std::array<float, 4> maxima = unit.status();
        const auto [life, second] = unit.gauges();
        // The value before is limited to the maximum, so a life of 120 over a maximum of 100 that
        // ends at 100 counts no rise. A life of 0.4 counts from 0.
        const float life_before = counted_gauge(life, maxima[0]);
        const float second_before = counted_gauge(second, maxima[1]);
        compute(unit, skill);
        const auto [life_after, second_after] = unit.gauges();
        gain.life += counted_rise(life_before, life_after);
        gain.second += counted_rise(second_before, second_after);
    }
    return gain;
}

// --- end cell --------------------------------------------------------------------------

end_cell_t leap_end_cell(unit_t& actor, const skill_set_t& skill, cell_t aim, Info::Terrain::terraininf_t* terrain) {
    end_cell_t result{false, actor.facing(), actor.cell()};
    const auto leap = std::find_if(skill.begin(), skill.end(),
                                   [](const activeinf_t& row) { return row.efficacy == ACTIVE::leap; });
    if (leap == skill.end()) return result;
    if (aim != actor.cell()) result.facing = static_cast<std::int32_t>(Info::Range::direction_towards(actor.cell(), aim));
    // The input is made with the actor's present facing; the facing turned toward the aim goes to
    // the leap computation as its own argument.
    const auto input = make_action_input(actor, actor.cell(), actor.facing(), terrain);
    const auto computer = make_applying_computer(*input);
    const auto landing = computer->compute_leap_target(*leap, actor, result.facing, aim, terrain);
    // The cell and the turned facing are filled in even when no landing was found, so a caller has
    // to look at moves first.
    result.moves = landing.found;
    result.cell = landing.cell;
    return result;
}

end_cell_t end_cell(unit_t& actor, const skill_set_t& skill, cell_t aim, Info::Terrain::terraininf_t* terrain) {
    const bool links = std::any_of(skill.begin(), skill.end(),
                                   [](const activeinf_t& row) { return row.efficacy == ACTIVE::queued_follow_up; });
    if (!links) return leap_end_cell(actor, skill, aim, terrain);
    // Linked skills are added in place, so this works on a copy and the caller's set stays as it
    // was.
    skill_set_t expanded = skill;
    expand_linked_skills(expanded);
    return leap_end_cell(actor, expanded, aim, terrain);
}

}  // namespace orvik::Logic
