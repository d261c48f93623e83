/*
 * Gives enemy units the behaviours tied to particular skills: one used on the unit's own cell,
 * calls that bring in units of a race, one for a unit low on life within the players' reach, and
 * one offered to friends. unit_behaviours builds a unit's list from its skills on first request,
 * keeps it in the unit's ai_state and reorders it when the turn count changes. Each decide here
 * tries skills through an action input made at the unit's own cell and bars what it sets through
 * the plan context. List order and call order draw from engines shared by the whole race, so the
 * order in which units ask affects the outcome.
 */
#include "battle/ai/behaviours.h"

#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "battle/ai/skill_lookup.h"
#include "battle/ai/skill_search.h"
#include "battle/logic/action_input.h"
#include "battle/logic/skill_set.h"
#include "battle/logic/streak_draw.h"
#include "battle/logic/target_areas.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/logic/world.h"
#include "data/unit_records.h"
#include "data/walk_range.h"
#include "files/bt_config.h"

namespace orvik::Battle {

namespace {

using Info::Active::activeinf_t;

using input_ptr_t = std::shared_ptr<Logic::action_input_t>;

// The enum value as a plain number, so that it can be compared with the behaviour_ids constants
// and used in index arithmetic.
std::int32_t kind_of(const activeinf_t& record) { return static_cast<std::int32_t>(record.efficacy); }

// Searches the entry's whole range, not just its first record; an empty entry gives false.
bool has_record_of_kind(const skill_entry_t& entry, std::int32_t kind) {
    return std::any_of(entry.first, entry.last, [kind](const activeinf_t& r) { return kind_of(r) == kind; });
}

// The list the behaviours keep and the turn stamp of its last shuffle.
struct behaviour_holder_t {
    behaviour_list_t behaviours;
    // Starting at 0 means that a unit whose turn_count is still 0 keeps the fill order; the first
    // shuffle comes when the count differs.
    std::int32_t turn_stamp = 0;
};

// The AI's fields on an enemy unit.
struct enemy_ai_fields_t final : Logic::enemy_ai_state_i {
    // Owns the list that active and shuffle_target point into, so it must not be replaced or
    // released while either is set.
    std::unique_ptr<behaviour_holder_t> holder;
    // The holder's list or the shared empty one; null until built.
    const behaviour_list_t* active = nullptr;
    // The holder when it has two or more behaviours to order.
    behaviour_holder_t* shuffle_target = nullptr;
    // Linked by unit_engine_set on first use; after that a changed race no longer matters for this
    // unit.
    ai_engine_link_t engines;
};

// Creates the fields on first access, so callers need no set-up step. A state object of another
// type already on the unit is a programming error and throws rather than being overwritten.
enemy_ai_fields_t& fields_of(Logic::enemy_t& unit) {
    if (!unit.ai_state) unit.ai_state = std::make_unique<enemy_ai_fields_t>();
    auto* fields = dynamic_cast<enemy_ai_fields_t*>(unit.ai_state.get());
    if (fields == nullptr) throw std::logic_error("enemy AI state of a foreign kind");
    return *fields;
}

// The records the skill uses.
Logic::skill_set_t selection_of(const skill_entry_t& entry) {
    // An entry without records gives an empty set, whose record() the callers or bar_input_skill
    // test for null.
    if (entry.first == entry.last) return {};
    return Logic::skill_set_t(std::span<const activeinf_t>(entry.first, entry.last));
}

// The cost of using the record: the unit's second-gauge amount for it and
// the "Karuma" amount it reports.
Logic::skill_cost_t cost_of(const activeinf_t& record, Logic::unit_t& unit) {
    std::int32_t karuma = 0;
    // resolve_amount writes karuma through its reference, so it has to run before the braces below
    // read that variable.
    const std::int32_t gauge = Info::Active::resolve_amount(record, karuma, unit.second_gauge(), unit.status()[1]);
    return {gauge, karuma, 0, -1};
}

// Bars the skill now set on the input for its acting unit, unless its first
// record is repeatable.
void bar_input_skill(plan_context_t& context, const Logic::action_input_t& input) {
    // Reads the skill back from the input, so call it only after set_skill has succeeded. Without
    // a record or an actor there is nothing to bar.
    const activeinf_t* record = input.skill().record();
    if (record == nullptr || input.actor() == nullptr) return;
    if (record->flags & plan_bits::repeatable) return;
    const gameid::SKILL_ID id = record->id;
    // One id is kept per actor: barring a second skill replaces the first.
    context.barred_skills[input.actor()] = id;
}

// Whether the target stands where some unit of the list can move or strike.
template <typename Unit>
bool reaches(const std::vector<Unit*>& units, const Logic::unit_t& target, walk_cache_t& cache) {
    // The target's cell is read once and tested against each unit until one reaches it; an empty
    // list gives false.
    const Logic::cell_t cell = target.cell();
    return std::any_of(units.begin(), units.end(), [&](Unit* unit) { return cache.reaches(*unit, cell); });
}

// Start cell and facing are the unit's present ones, so a behaviour using this input plans its
// skill from where the unit already stands.
input_ptr_t input_at_own_cell(Logic::enemy_t& unit, Info::Terrain::terraininf_t& terrain) {
    return Logic::make_action_input(unit, unit.cell(), unit.facing(), &terrain);
}

// The kinds of behaviour, in the order the list is first filled. That order
// shows only through the first shuffle, which a fixed order keeps the same
// from one run of a seed to the next.
enum class behaviour_kind_t { hakkou, caller, random_warp, swap_friendly };

}  // namespace

// --- the base ------------------------------------------------------------------

bool ai_t::applies_to(const skill_entry_t&) const { return false; }

bool ai_t::wants_prepare() const { return false; }

Any::any_t ai_t::prepare(Logic::enemy_t&, plan_context_t&) { return {}; }

// Chooses nothing. The caller, random warp and swap behaviours also return a default result; what
// they do goes through the action input and the plan context instead.
ai_t::result_t ai_t::decide(compute_enemy_state_t&, Logic::enemy_t&, plan_context_t&, const candidate_set_t&,
                            const Any::any_t&, Info::Terrain::terraininf_t&, bool, bool, const Any::any_t&) {
    return {};
}

// --- hakkou ----------------------------------------------------------------------

bool hakkou_ai_t::applies_to(const skill_entry_t& entry) const {
    return entry.first != entry.last && entry.first->id == plan_ids::hakkou;
}

ai_t::result_t hakkou_ai_t::decide(compute_enemy_state_t&, Logic::enemy_t& unit, plan_context_t& context,
                                   const candidate_set_t&, const Any::any_t&, Info::Terrain::terraininf_t& terrain,
                                   bool can_act, bool can_move, const Any::any_t&) {
    result_t result;
    // The order of the exits matters: a unit that can neither act nor move leaves the default
    // result, while one that can do either has the last resort switched off, even if the skill
    // then turns out to be blocked, missing or too dear.
    if (!can_act && !can_move) return result;
    result.allow_last_resort = false;
    if (!can_move || unit.has_condition(behaviour_ids::hakkou_blocked)) return result;
    const skill_entry_t* found = nullptr;
    // The first matching entry wins, and unlike the other behaviours this one does not consult
    // skill_gate or the barred skill.
    for (const skill_entry_t& entry : unit.usable_skills(false)) {
        if (applies_to(entry)) {
            found = &entry;
            break;
        }
    }
    if (found == nullptr) return result;
    Logic::skill_use_t use {selection_of(*found), {}};
    const activeinf_t* first = use.skill.record();
    if (first == nullptr) return result;
    use.cost = cost_of(*first, unit);
    // The gauge is fractional and the cost whole: with a cost of 30, a gauge of 29.5 is not enough
    // and 30.0 is.
    if (unit.second_gauge() >= static_cast<float>(use.cost.gauge)) {
        const input_ptr_t input = input_at_own_cell(unit, terrain);
        if (input->set_skill(use)) {
            input->set_target(unit.cell());
            bar_input_skill(context, *input);
        }
    }
    return result;
}

// --- caller -----------------------------------------------------------------------

std::size_t caller_ai_t::skill_id_hash_t::operator()(gameid::SKILL_ID id) const noexcept {
    // 32-bit FNV-1a over the id's four bytes, lowest first. The unsigned type lets the
    // multiplication wrap, which the hash relies on.
    const auto value = static_cast<std::uint32_t>(id);
    std::uint32_t hash = 2166136261u;
    for (int shift = 0; shift < 32; shift += 8) {
        hash ^= (value >> shift) & 0xFFu;
        hash *= 16777619u;
    }
    return hash;
}

caller_ai_t::caller_ai_t() : chance_memory(8) { chance_memory.max_load_factor(1.0f); }

bool caller_ai_t::applies_to(const skill_entry_t& entry) const {
    return has_record_of_kind(entry, behaviour_ids::kind_call);
}

namespace {

// Whether one call condition (kinds 17 to 20) holds for the unit and its
// call record.
bool call_condition_holds(std::int32_t kind, const activeinf_t& condition, const activeinf_t& call,
                          Logic::enemy_t& unit, gameid::SKILL_ID skill) {
    // One field serves all the kinds: a number of uses, a race or a count of units, depending on
    // the case below. The life test takes its limit from modifier[1] instead.
    const std::uint32_t argument = condition.modifier_flags;
    switch (kind) {
    case behaviour_ids::kind_call_uses:
        // Compared unsigned, so an argument of 0 holds from the start.
        return static_cast<std::uint32_t>(unit.use_count(skill)) >= argument;
    case behaviour_ids::kind_call_race_alive: {
        // An argument of 0 means the race that the linked call would bring.
        const auto race = static_cast<gameid::RACE_ID>(argument != 0 ? argument : call.modifier_flags);
        return Logic::any_unit_of_race(race);
    }
    case behaviour_ids::kind_call_counted: {
        const auto counted = static_cast<std::int64_t>(Logic::list_counted_enemy_units().size());
        // The argument is read as signed and widened before adding 1, so the largest value cannot
        // overflow. An argument of 2 needs at least 3 counted units.
        return counted >= std::int64_t {static_cast<std::int32_t>(argument)} + 1;
    }
    case behaviour_ids::kind_call_life:
        return unit.life_ratio() >= double {condition.modifier[1]};
    default:
        return false;
    }
}

// One possible call: a cell, its price and the records behind it. The pointers are borrowed from
// the unit's usable skills, which must outlast the list of candidates.
struct call_candidate_t {
    Logic::cell_t cell;
    Logic::skill_cost_t cost;
    const activeinf_t* call;
    const skill_entry_t* entry;
};

}  // namespace

ai_t::result_t caller_ai_t::decide(compute_enemy_state_t&, Logic::enemy_t& unit, plan_context_t& context,
                                   const candidate_set_t&, const Any::any_t&, Info::Terrain::terraininf_t& terrain,
                                   bool, bool can_move, const Any::any_t&) {
    const result_t result;
    if (!can_move) return result;
    const input_ptr_t input = input_at_own_cell(unit, terrain);
    // The drawn chances hold for one turn. This behaviour object belongs to a single unit, so
    // clearing them affects no other caller.
    if (unit.turn_count != turn_stamp) {
        turn_stamp = unit.turn_count;
        chance_memory.clear();
    }
    // Read once before the search, so the bars set at the end of this method do not affect the
    // skills gathered in this pass.
    const gameid::SKILL_ID barred = barred_skill_of(context, unit);
    const std::int32_t race_cost_factor = btConfig::get_int(behaviour_ids::key_call_race_cost, 1);
    const std::int32_t live_units_factor = btConfig::get_int(behaviour_ids::key_call_live_units, 0);

    std::vector<call_candidate_t> candidates;
    for (const skill_entry_t& entry : unit.usable_skills(false)) {
        if (!skill_gate(entry, barred, unit, false, false, this)) continue;
        // The call records, and the conditions of each kind by link key
        // (the first record of a key and kind counts).
        std::vector<const activeinf_t*> calls;
        // Indexed by kind minus kind_call_uses, so the four condition kinds must stay consecutive
        // and the array must grow with them.
        std::array<std::map<std::int32_t, const activeinf_t*>, 4> conditions;
        for (const activeinf_t* r = entry.first; r != entry.last; ++r) {
            const std::int32_t kind = kind_of(*r);
            if (kind == behaviour_ids::kind_call) {
                calls.push_back(r);
            } else if (kind >= behaviour_ids::kind_call_uses && kind <= behaviour_ids::kind_call_life) {
                // The record's condition field is the link key: a condition belongs to a call that
                // carries the same value there.
                const std::int32_t key = r->condition;
                conditions[static_cast<std::size_t>(kind - behaviour_ids::kind_call_uses)].emplace(key, r);
            }
        }
        if (calls.empty()) continue;
        const gameid::SKILL_ID skill = entry.first->id;

        // The conditions only ever lower the chance.
        double p = entry.rate;
        bool refused = false;
        // Takes the lowest chance among the conditions that hold. With a rate of 1.0, a condition
        // holding at 0.5 lowers p to 0.5; a later one at 0.7 is skipped untested because it would
        // not lower it, and one at 0.2 brings p to 0.2.
        for (std::size_t k = 0; k < conditions.size() && !refused; ++k) {
            for (const auto& [key, condition] : conditions[k]) {
                const double lowered = condition->modifier[0];
                if (!(lowered < p)) continue;
                // The condition is tested with the first call of its key; if no call has that key,
                // it has no effect.
                const auto call = std::find_if(calls.begin(), calls.end(), [key = key](const activeinf_t* c) {
                    return c->condition == key;
                });
                if (call == calls.end()) continue;
                const auto kind = static_cast<std::int32_t>(k) + behaviour_ids::kind_call_uses;
                if (!call_condition_holds(kind, *condition, **call, unit, skill)) continue;
                p = lowered;
                // A chance of zero drops the whole skill, including calls linked to other keys,
                // because p is shared by all the calls of the entry.
                if (p <= 0.0) {
                    refused = true;
                    break;
                }
            }
        }
        if (refused) continue;
        if (p < 1.0) {
            // Below 1 the skill is drawn once per turn and both outcomes are remembered, so asking
            // again in the same turn cannot reroll a failure. The draw uses the p of that first
            // request and the process-wide draw state, not the race's engines.
            auto drawn = chance_memory.find(skill);
            if (drawn == chance_memory.end())
                drawn = chance_memory.emplace(skill, streak_draw(process_draw_state(), p)).first;
            if (!drawn->second) continue;
        }

        // The skill's own amount; a fixed "Karuma" amount is not carried
        // into a race-priced call.
        std::int32_t karuma = 0;
        const std::int32_t gauge =
            Info::Active::resolve_amount(*entry.first, karuma, unit.second_gauge(), unit.status()[1]);
        const Logic::skill_set_t selection = selection_of(entry);
        for (const activeinf_t* call : calls) {
            const auto race = static_cast<gameid::RACE_ID>(call->modifier_flags);
            // Race 0 is not looked up; a call with no race or an unknown one is skipped while the
            // entry's other calls go on.
            const Info::raceinf_t* race_record = race != 0 ? Info::find_raceinf(race) : nullptr;
            if (race_record == nullptr) continue;
            const std::int32_t live = Logic::count_units_of_race(race);
            Logic::skill_cost_t cost {gauge, 0, 0, -1};
            // A skill without a price of its own is priced by the race. With a valet_value of 30,
            // 2 units alive and factors of 1 and 5, the cost is 30 * 1 + 2 * 5 = 40; with the
            // default factors 1 and 0 it is 30. The sum is made in 64 bits and clamped to fit the
            // cost field.
            if (gauge == 0) {
                const std::int64_t priced = std::int64_t {race_record->valet_value} * race_cost_factor +
                                            std::int64_t {live} * live_units_factor;
                cost.gauge = static_cast<std::int32_t>(
                    std::clamp<std::int64_t>(priced, INT32_MIN, INT32_MAX));
            }
            if (static_cast<float>(cost.gauge) > unit.second_gauge()) continue;
            // The call's cap on living units of the race, read as signed: 0 or less means no cap.
            // With a cap of 2, the call is still possible at 1 alive and skipped at 2.
            const auto limit = static_cast<std::int32_t>(call->effect_flags);
            if (limit > 0 && live >= limit) continue;
            // Both groups of cells count equally here; the shuffle below removes any preference
            // for the aimed ones.
            auto [aimed, others] = Logic::target_cells(*input, selection, race);
            aimed.insert(aimed.end(), others.begin(), others.end());
            for (const Logic::cell_t& cell : aimed) {
                // Tested for the race to be called, not for the caller, since it is the new unit
                // that has to stand there.
                if (Info::Range::can_stand_on(Info::Terrain::terrain_ref_t(&terrain), *race_record, cell))
                    candidates.push_back({cell, cost, call, &entry});
            }
        }
    }

    // Runs even with no candidates, so the race's engine moves one step for each search that gets
    // this far, however many calls were found.
    shuffle_stepped(unit_engine_set(unit), ai_engine_t::call_candidates, candidates);
    const Logic::world_t* system = Logic::current_world();
    // Called units take the stage's level; without a current world the caller's own level stands
    // in.
    const std::int32_t level = system != nullptr ? system->stage_level() : unit.level();
    for (const call_candidate_t& candidate : candidates) {
        // One input serves all the candidates, so what the previous one set must be cleared first.
        // The loop does not stop at a success: each candidate is tried in shuffled order.
        input->reset();
        if (!input->set_skill({selection_of(*candidate.entry), candidate.cost})) continue;
        // The same field that was read as a race above is passed on as a unit id.
        const auto race = static_cast<gameid::UNIT_ID>(candidate.call->modifier_flags);
        const auto rate = static_cast<float>(candidate.call->modifier[0]);
        input->set_summon_choice(race, static_cast<std::uint32_t>(level), 0, rate, candidate.cost);
        input->set_target(candidate.cell);
        bar_input_skill(context, *input);
    }
    return result;
}

// --- random warp ------------------------------------------------------------------

bool random_warp_ai_t::applies_to(const skill_entry_t& entry) const {
    return has_record_of_kind(entry, behaviour_ids::kind_random_warp);
}

ai_t::result_t random_warp_ai_t::decide(compute_enemy_state_t&, Logic::enemy_t& unit, plan_context_t& context,
                                        const candidate_set_t&, const Any::any_t&,
                                        Info::Terrain::terraininf_t& terrain, bool, bool can_move,
                                        const Any::any_t&) {
    const result_t result;
    // Needs both freedom to move and low life; the test comes before the walk ranges are worked
    // out.
    if (!can_move || !unit.is_life_low()) return result;
    const gameid::SKILL_ID barred = barred_skill_of(context, unit);
    for (const skill_entry_t& entry : unit.usable_skills(false)) {
        if (!skill_gate(entry, barred, unit, false, true, this)) continue;
        const input_ptr_t input = input_at_own_cell(unit, terrain);
        walk_cache_t cache(*input);
        // The skill is tried only while some player unit can reach this unit's cell; out of their
        // reach, low life alone is not enough.
        if (!reaches(Logic::list_player_units(), unit, cache)) continue;
        if (input->set_skill({selection_of(entry), cost_of(*entry.first, unit)})) {
            input->set_target(unit.cell());
            bar_input_skill(context, *input);
        }
    }
    return result;
}

// --- swap friendly ----------------------------------------------------------------

bool swap_friendly_ai_t::applies_to(const skill_entry_t& entry) const {
    return has_record_of_kind(entry, behaviour_ids::kind_swap_friendly);
}

Any::any_t swap_friendly_ai_t::prepare(Logic::enemy_t& unit, plan_context_t& context) {
    prm_t prm;
    prm.threshold = btConfig::get_double(behaviour_ids::key_swap_threshold, 1.0);
    prm.pinch = unit.is_life_low();
    // With the default threshold of 1.0 only a unit at full life counts as healthy. A lower
    // setting could make pinch and healthy true together, which decide resolves by whether the
    // unit is threatened.
    prm.healthy = unit.life_ratio() >= prm.threshold;
    if (!prm.pinch && !prm.healthy) return {};
    for (const skill_entry_t& entry : unit.usable_skills(false)) {
        // Keeps pointers into the list of usable skills, so that list must stay unchanged until
        // decide has used them.
        if (applies_to(entry)) prm.entries.push_back(&entry);
    }
    if (prm.entries.empty()) return {};
    const gameid::SKILL_ID barred = barred_skill_of(context, unit);
    // One entry passing the gate is enough to go on, but all the matching entries are handed over,
    // including those that failed it.
    const bool usable = std::any_of(prm.entries.begin(), prm.entries.end(), [&](const skill_entry_t* entry) {
        return skill_gate(*entry, barred, unit, false, true, this);
    });
    if (!usable) return {};
    return Any::any_t(std::move(prm));
}

ai_t::result_t swap_friendly_ai_t::decide(compute_enemy_state_t&, Logic::enemy_t& unit, plan_context_t& context,
                                          const candidate_set_t& set, const Any::any_t&,
                                          Info::Terrain::terraininf_t& terrain, bool, bool can_move,
                                          const Any::any_t& parameter) {
    const result_t result;
    // Without a prm_t, as when prepare returned an empty value, there is nothing to offer.
    const prm_t* prm = parameter.get_if<prm_t>();
    if (!can_move || prm == nullptr) return result;
    const input_ptr_t input = input_at_own_cell(unit, terrain);
    walk_cache_t cache(*input);
    const std::vector<Logic::enemy_t*> friends = Logic::list_enemy_units();
    std::vector<Logic::player_t*> foes = Logic::list_player_units();
    // Units that are down pose no threat, so they are removed before any reach test.
    std::erase_if(foes, [](const Logic::player_t* foe) { return foe->down_state() != 0; });
    const bool threatened = reaches(foes, unit, cache);

    // The friends that pass come first; the support search prefers them.
    const auto offer = [&](auto&& wanted) {
        std::vector<Logic::unit_t*> order(friends.begin(), friends.end());
        const auto split = std::stable_partition(order.begin(), order.end(), [&](Logic::unit_t* f) {
            // The unit itself never passes, whatever the test says; it ends up among the others.
            // The stable partition keeps the friends' list order within both groups.
            return f != &unit && wanted(*f);
        });
        const std::vector<Logic::unit_t*> preferred(order.begin(), split);
        const std::vector<Logic::unit_t*> others(split, order.end());
        support_search(*input, unit, context, set, prm->entries, preferred, others);
    };
    // A healthy unit out of reach looks for friends low on life and within reach. Those with
    // nothing to do are offered first, then those that still have something to do. This branch and
    // the next need opposite values of threatened, so at most one of them runs.
    if (prm->healthy && !threatened) {
        const auto in_danger = [&](Logic::unit_t& f) { return f.is_life_low() && reaches(foes, f, cache); };
        offer([&](Logic::unit_t& f) { return in_danger(f) && !f.has_anything_to_do(); });
        offer([&](Logic::unit_t& f) { return in_danger(f) && f.has_anything_to_do(); });
    }
    // The reverse case: a weak unit within reach looks for a friend at or above the threshold that
    // has something to do and stands out of reach.
    if (prm->pinch && threatened) {
        offer([&](Logic::unit_t& f) {
            return f.life_ratio() >= prm->threshold && f.has_anything_to_do() && !reaches(foes, f, cache);
        });
    }
    return result;
}

// --- the list ---------------------------------------------------------------------

const behaviour_list_t& shared_empty_behaviour_list() {
    // One static list for all units without behaviours, so active can be non-null, meaning built,
    // without an allocation per unit.
    static const behaviour_list_t empty;
    return empty;
}

// Creates the unit's AI fields if needed, then links the race's set on first use.
ai_engine_set_t& unit_engine_set(Logic::enemy_t& unit) { return engine_set_for(fields_of(unit).engines, unit.race()); }

const behaviour_list_t& unit_behaviours(Logic::enemy_t& unit) {
    enemy_ai_fields_t& fields = fields_of(unit);
    // Built once per unit: skills gained or lost later do not change which behaviours it has.
    if (fields.active == nullptr) {
        // Keyed by kind, so a kind appears once however many skills ask for it, and the fill order
        // follows the enum, not the skills. Skills that ask for swap_friendly and then caller
        // still give caller first.
        std::map<behaviour_kind_t, std::unique_ptr<ai_t>> found;
        const auto add = [&found](behaviour_kind_t kind, auto make) {
            if (!found.contains(kind)) found.emplace(kind, make());
        };
        for (const skill_entry_t& entry : unit.skills()) {
            if (entry.first == entry.last) continue;
            const gameid::SKILL_ID id = entry.first->id;
            if (id == plan_ids::hakkou)
                add(behaviour_kind_t::hakkou, [] { return std::make_unique<hakkou_ai_t>(); });
            // Looks at all the records under the id, whereas applies_to looks at the entry's own
            // range, so a behaviour may be in the list and match none of the entries at hand.
            for (const activeinf_t& record : skill_records(id)) {
                switch (kind_of(record)) {
                case behaviour_ids::kind_random_warp:
                    add(behaviour_kind_t::random_warp, [] { return std::make_unique<random_warp_ai_t>(); });
                    break;
                case behaviour_ids::kind_swap_friendly:
                    add(behaviour_kind_t::swap_friendly, [] { return std::make_unique<swap_friendly_ai_t>(); });
                    break;
                case behaviour_ids::kind_call:
                    add(behaviour_kind_t::caller, [] { return std::make_unique<caller_ai_t>(); });
                    break;
                default:
                    break;
                }
            }
        }
        if (found.empty()) {
            fields.active = &shared_empty_behaviour_list();
        } else {
            fields.holder = std::make_unique<behaviour_holder_t>();
            for (auto& [kind, behaviour] : found) fields.holder->behaviours.push_back(std::move(behaviour));
            fields.active = &fields.holder->behaviours;
            // A single behaviour has no order to choose, so such a unit takes no step of the
            // behaviours engine.
            fields.shuffle_target = fields.holder->behaviours.size() >= 2 ? fields.holder.get() : nullptr;
        }
    }
    // The stamp is set together with the shuffle, so repeated calls within a turn return the same
    // order.
    if (behaviour_holder_t* target = fields.shuffle_target; target && target->turn_stamp != unit.turn_count) {
        target->turn_stamp = unit.turn_count;
        shuffle_stepped(unit_engine_set(unit), ai_engine_t::behaviours, target->behaviours);
        // The sort must be stable: lower priority values come first, and equal ones keep the order
        // just shuffled. Priorities 1, 0, 0 after the shuffle become 0, 0, 1 with the two zeros in
        // their drawn order.
        std::stable_sort(target->behaviours.begin(), target->behaviours.end(),
                         [](const std::unique_ptr<ai_t>& a, const std::unique_ptr<ai_t>& b) {
                             return a->priority() < b->priority();
                         });
    }
    return *fields.active;
}

// --- claims -------------------------------------------------------------------------

namespace {

// Holds no state of its own; the answers come from the behaviours' applies_to, so a claim says
// nothing about cost, chance or whether the skill is barred.
class behaviour_claims_t final : public behaviour_claims_i {
public:
    bool claimed_by(const ai_t& behaviour, const skill_entry_t& entry) override { return behaviour.applies_to(entry); }
    bool claimed_by_any(Logic::unit_t& unit, const skill_entry_t& entry) override {
        // Only enemies carry behaviours.
        auto* enemy = dynamic_cast<Logic::enemy_t*>(&unit);
        if (enemy == nullptr) return false;
        // This query can build the list and make the turn's shuffle, so it may advance the race's
        // engine when it is the first to ask in a turn.
        const behaviour_list_t& list = unit_behaviours(*enemy);
        return std::any_of(list.begin(), list.end(),
                           [&entry](const std::unique_ptr<ai_t>& behaviour) { return behaviour->applies_to(entry); });
    }
};

}  // namespace

std::shared_ptr<behaviour_claims_i> make_behaviour_claims() { return std::make_shared<behaviour_claims_t>(); }

}  // namespace orvik::Battle
