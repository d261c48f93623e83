/*
 * Sorts a unit's usable skills into candidate lists by what they do, and decides whether a skill
 * may be used at this moment. Building a set starts from an empty one, looks up the skill the unit
 * is barred from, passes each usable entry through the gate, and routes the records of those that
 * pass. The gate consults one process-wide claims object, and its chance draws use shared process
 * state, so the order in which entries are tried affects later draws.
 */
#include "battle/ai/plan_context.h"

#include <algorithm>
#include <utility>

#include "battle/ai/ai_random.h"
#include "battle/logic/streak_draw.h"
#include "battle/logic/unit.h"
#include "olib/unbuilt.h"

namespace orvik::Battle {

namespace {

using Info::Active::activeinf_t;
using Info::Passive::EFFICACY_ID;

std::int32_t plan_context_kind_of(const activeinf_t& record) { return static_cast<std::int32_t>(record.efficacy); }
std::uint8_t low_byte(std::uint32_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

// Declared ahead because the check just below calls it before its definition.
std::shared_ptr<behaviour_claims_i>& installed_claims();

// Built once the behaviours' own claims are installed.
const unbuilt::piece_t behaviour_claims_piece("the enemy behaviours' claims on skills",
                                              [] { return installed_claims() != nullptr; });

// Answers while no claims are installed. With it the common searches lose no skill to a behaviour,
// while a gate call made for a behaviour always fails.
class null_behaviour_claims_t final : public behaviour_claims_i {
public:
    bool claimed_by(const ai_t&, const skill_entry_t&) override {
        behaviour_claims_piece.reach();
        return false;
    }
    bool claimed_by_any(Logic::unit_t&, const skill_entry_t&) override {
        behaviour_claims_piece.reach();
        return false;
    }
};

std::shared_ptr<behaviour_claims_i>& installed_claims() {
    static std::shared_ptr<behaviour_claims_i> claims;
    return claims;
}

// Whether the skill list gives both condition 0x29000010 and 0x29000011
// through effect-kind-4 records.
bool gives_both_10_and_11(const std::vector<skill_entry_t>& skills) {
    // Both flags span the whole list, so the two conditions may come from different skills.
    bool gives_10 = false;
    bool gives_11 = false;
    for (const skill_entry_t& entry : skills) {
        for (const activeinf_t* r = entry.first; r != entry.last; ++r) {
            if (plan_context_kind_of(*r) != plan_ids::kind_condition) continue;
            const Info::CONDITION_ID condition = r->condition;
            gives_10 = gives_10 || condition == plan_ids::condition_10;
            gives_11 = gives_11 || condition == plan_ids::condition_11;
        }
    }
    return gives_10 && gives_11;
}

}  // namespace

plan_context_t::plan_context_t(const Info::Terrain::terraininf_t& terrain_, const leyline_map_t& leylines,
                               barred_skills_t& barred)
    : terrain(terrain_), leyline_map(leylines), barred_skills(barred) {}

// Returns 0 when nothing is barred for the unit.
gameid::SKILL_ID barred_skill_of(const plan_context_t& context, const Logic::unit_t& unit) {
    const auto it = context.barred_skills.find(&unit);
    return it == context.barred_skills.end() ? 0 : it->second;
}

// One skill is remembered per unit, so a new bar replaces the earlier one. An empty entry or a
// repeatable skill leaves the earlier bar standing.
void bar_chosen_skill(plan_context_t& context, const Logic::unit_t& unit, const skill_entry_t& entry) {
    if (entry.first == entry.last) return;
    if (entry.first->flags & plan_bits::repeatable) return;
    context.barred_skills[&unit] = entry.first->id;
}

void add_candidate(candidate_set_t& set, candidate_set_t::list_t& list, const skill_entry_t& entry,
                   entry_classification_t& state) {
    // Entries are classified one after another, so looking at the last element is enough to keep
    // an entry with two damage records from being listed twice. The list keeps the entry's
    // address, so the set must not outlive the skill entries.
    if (list.empty() || list.back() != &entry) list.push_back(&entry);
    state.classified = true;
    set.any = true;
}

// One entry can land in several lists, one record at a time. The mixed marks tell whether its
// conditions are all of one sort: a damage record beside a flagged condition puts the entry in
// both lists but sets both marks, so its conditions are not stored by the caller.
void classify_skill_record(candidate_set_t& set, const skill_entry_t& entry, const activeinf_t& record,
                           bool drop_condition_10, entry_classification_t& state) {
    switch (plan_context_kind_of(record)) {
    case plan_ids::kind_1:
        add_candidate(set, set.kind_1, entry, state);
        break;
    case plan_ids::kind_damage:
        add_candidate(set, set.damage, entry, state);
        break;
    case plan_ids::kind_cure:
        add_candidate(set, set.cure, entry, state);
        break;
    case plan_ids::kind_14:
        add_candidate(set, set.kind_14, entry, state);
        break;
    case plan_ids::kind_healing: {
        const std::uint8_t gauge = low_byte(static_cast<std::uint32_t>(record.condition));
        if (gauge == plan_ids::healing_life) add_candidate(set, set.life_healing, entry, state);
        if (gauge == plan_ids::healing_second) add_candidate(set, set.second_healing, entry, state);
        break;
    }
    case plan_ids::kind_condition: {
        const Info::CONDITION_ID condition = record.condition;
        const Info::conditioninf_t* info = Info::find_conditioninf(condition);
        // Leaving by break reaches the marks at the end, so a dropped or unknown condition also
        // keeps the entry out of both condition maps.
        if ((drop_condition_10 && condition == plan_ids::condition_10) || info == nullptr) break;
        // Tested before the flag, so this condition goes to its own list even if its info is
        // flagged.
        if (condition == plan_ids::condition_170) {
            add_candidate(set, set.condition_170, entry, state);
            state.first.push_back(condition);
            state.mixed_second = true;
        } else if (info->flags & plan_ids::flagged_condition) {
            add_candidate(set, set.flagged_conditions, entry, state);
            state.first.push_back(condition);
            state.mixed_second = true;
        } else {
            add_candidate(set, set.other_conditions, entry, state);
            state.second.push_back(condition);
            state.mixed_first = true;
        }
        // Returning here skips the two marks below, which would discard the condition just
        // gathered.
        return;
    }
    default:
        break;
    }
    // Every kind but a routed condition, and a left-out condition record.
    state.mixed_first = true;
    state.mixed_second = true;
}

void build_candidate_set(candidate_set_t& set, const plan_context_t& context, Logic::unit_t& unit,
                         std::int32_t mode) {
    set = candidate_set_t {};
    if (!unit.has_efficacy(EFFICACY_ID::no_common_skills)) {
        const gameid::SKILL_ID barred = barred_skill_of(context, unit);
        const Logic::skill_list_t& skills = unit.usable_skills(false);
        bool scanned = false;
        bool drop_condition_10 = false;
        for (const skill_entry_t& entry : skills) {
            // The gate runs before the mode is looked at, so an entry that this mode leaves out
            // may still have used a draw.
            if (!skill_gate(entry, barred, unit, true, true, nullptr)) continue;
            const activeinf_t& first = *entry.first;
            if (first.cover_flags & plan_bits::second_set) {
                // Set in either mode, so a build with mode 0 tells the caller that a second-set
                // skill passed the gate.
                set.second_set_wanted = true;
                if (mode < 1) continue;
            } else if (mode > 0) {
                continue;
            }
            entry_classification_t state;
            // Hakkou and marked skills go to their own list alone; their records are not
            // classified.
            if (first.id == plan_ids::hakkou) {
                add_candidate(set, set.hakkou, entry, state);
            } else if (first.target[1] & plan_bits::marked) {
                add_candidate(set, set.marked, entry, state);
            } else {
                if (!scanned) {
                    drop_condition_10 = gives_both_10_and_11(skills);
                    scanned = true;
                }
                // Once one record is preferred, the others are ignored: an unpreferred damage
                // record beside a preferred condition adds nothing to the damage list and sets no
                // mixed mark.
                const bool any_preferred = std::any_of(entry.first, entry.last, [](const activeinf_t& r) {
                    return (r.flags & plan_bits::preferred) != 0;
                });
                for (const activeinf_t* r = entry.first; r != entry.last; ++r) {
                    if (any_preferred && !(r->flags & plan_bits::preferred)) continue;
                    classify_skill_record(set, entry, *r, drop_condition_10, state);
                }
            }
            // Catches entries whose records fitted no list, such as a healing record for another
            // gauge.
            if (!state.classified) add_candidate(set, set.plain, entry, state);
            // Gathering into one condition list marks the other as mixed, so an entry enters at
            // most one of the two maps.
            if (!state.first.empty() && !state.mixed_first) set.first_conditions[&entry] = std::move(state.first);
            if (!state.second.empty() && !state.mixed_second) set.second_conditions[&entry] = std::move(state.second);
        }
    }
    if (!unit.has_efficacy(EFFICACY_ID::no_flagged_skills)) {
        // The normal attack skips the gate, so neither cost, bar nor chance applies, and it is
        // added in both modes.
        set.normal_attack.push_back(&unit.normal_attack().skill);
        set.any = true;
    }
}

// The record's fields are reused here: the condition is the selector, the modifier flags its
// argument. An unknown selector does not hold, so the record leaves the chance alone.
bool usage_condition_holds(const activeinf_t& record, Logic::unit_t& unit) {
    const std::int32_t selector = record.condition;
    const std::uint32_t argument = record.modifier_flags;
    const double threshold = record.modifier[1];
    switch (selector) {
    case 1:
    case 2: {
        // Read as signed, then widened so that the remainder cannot overflow with a divisor of -1.
        // With a divisor of 3, selector 1 holds on turn 6 and selector 2 on turn 7.
        const auto divisor = static_cast<std::int64_t>(static_cast<std::int32_t>(argument));
        // A divisor of 0 divides nothing; the record then has no effect.
        if (divisor == 0) return false;
        const bool divisible = std::int64_t {unit.turn_count} % divisor == 0;
        return selector == 1 ? divisible : !divisible;
    }
    case 3:
    case 4: {
        const bool has = unit.has_condition(static_cast<Info::CONDITION_ID>(argument));
        return selector == 3 ? has : !has;
    }
    case 5:
    case 6: {
        double ratio = 0.0;
        if (low_byte(argument) == 1) {
            ratio = unit.life_ratio();
        } else if (low_byte(argument) == 2) {
            ratio = unit.second_ratio();
        } else {
            return false;
        }
        // Equality belongs to selector 6: at a ratio of 0.5 and a threshold of 0.5, 6 holds and 5
        // does not.
        return selector == 5 ? ratio < threshold : !(ratio < threshold);
    }
    default:
        return false;
    }
}

// The fixed refusals come first, so a refused entry uses no draw. Flags, id and cost are taken
// from the first record only, which is why an empty entry is turned away at once.
bool skill_gate(const skill_entry_t& entry, gameid::SKILL_ID barred, Logic::unit_t& unit, bool check_reserved,
                bool roll, const ai_t* behaviour) {
    if (entry.first == entry.last) return false;
    const activeinf_t& first = *entry.first;
    if (check_reserved && (first.flags & plan_bits::no_automatic)) return false;
    if (first.id == barred) return false;
    // A cost equal to the gauge still passes.
    if (static_cast<float>(unit.attack_amount(first)) > unit.second_gauge()) return false;
    // A behaviour gets only entries it claims, and a search without one gets only entries nobody
    // claims.
    if (behaviour != nullptr) {
        if (!behaviour_claims().claimed_by(*behaviour, entry)) return false;
    } else if (behaviour_claims().claimed_by_any(unit, entry)) {
        return false;
    }
    if (!roll) return true;
    // Records can only lower the chance: a rate of 0.8 with holding records of 0.5 and 0.6 gives
    // 0.5.
    double p = entry.rate;
    for (const activeinf_t* r = entry.first; r != entry.last; ++r) {
        if (plan_context_kind_of(*r) != plan_ids::kind_usage_condition) continue;
        if (!usage_condition_holds(*r, unit)) continue;
        p = std::min(p, double {r->modifier[0]});
        if (p <= 0.0) break;
    }
    // The unit's engines are made ready here whether or not they are drawn
    // from, so that a race's set is made at the same point of every replay.
    (void)engine_set_of_race(unit.race());
    // A chance of 1 or more passes without a draw.
    if (p < 1.0) return streak_draw(process_draw_state(), p);
    return true;
}

behaviour_claims_i& behaviour_claims() {
    static null_behaviour_claims_t null_claims;
    auto& installed = installed_claims();
    return installed ? *installed : static_cast<behaviour_claims_i&>(null_claims);
}

// Passing null brings the null claims back. Replacing the object can destroy the old one, so a
// reference from behaviour_claims should not be kept across this call.
void install_behaviour_claims(std::shared_ptr<behaviour_claims_i> claims) { installed_claims() = std::move(claims); }

}  // namespace orvik::Battle
