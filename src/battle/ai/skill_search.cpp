/*
 * Decides how an enemy uses its skills: helping an ally, attacking, or using a hakkou skill on its
 * own cell. default_action tries these in a fixed order on one shared action input and returns it
 * once a search has left a skill and a target there. Each skill tried is set on that input, which
 * answers where it can aim and what each aim covers. support_search takes the first helpful skill
 * in shuffled order, while attack_search_t sums scores per skill and cell, rounds them and settles
 * ties. Trying a skill overwrites the input, so the attack search sets its choice again at the
 * end.
 */
#include "battle/ai/skill_search.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "battle/ai/ai_random.h"
#include "battle/ai/skill_lookup.h"
#include "battle/logic/action_input.h"
#include "battle/logic/skill_set.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "files/bt_config.h"
#include "olib/rounding.h"

namespace orvik::Battle {

namespace {

using Info::Active::activeinf_t;
using Info::Passive::EFFICACY_ID;

// The condition the marked skills look for on their targets.
constexpr Info::CONDITION_ID marked_condition = 0x29000020;

// Modifier flags of damage and condition records (low byte of the effect
// argument).
namespace modifier {
// condition_rate reads replace, add and multiply; damage_power reads larger, second and none.
// There, none counts only together with larger or second, where it turns the value into 0.
constexpr std::uint8_t replace = 0x01;
constexpr std::uint8_t add = 0x02;
constexpr std::uint8_t multiply = 0x04;
constexpr std::uint8_t larger = 0x08;
constexpr std::uint8_t second = 0x10;
constexpr std::uint8_t none = 0x40;
}  // namespace modifier

// A human carries unit flag bit 0.
constexpr std::uint32_t human_flag = 0x1;

std::int32_t skill_search_kind_of(const activeinf_t& record) { return static_cast<std::int32_t>(record.efficacy); }
// Only the low byte carries modifier flags, so higher bits are cut off: 0x0112 gives 0x12, which
// is add and second together.
std::uint8_t modifier_flags(const activeinf_t& record) { return static_cast<std::uint8_t>(record.modifier_flags & 0xFF); }

// Row-plus-column distance, wide enough for any two cells.
std::int64_t grid_distance(grid_cell_t a, grid_cell_t b) {
    // One operand of each subtraction is widened first, so the difference is taken in 64 bits.
    // From (2, 5) to (4, 1) the distance is 2 + 4 = 6.
    return std::llabs(std::int64_t {a.x} - b.x) + std::llabs(std::int64_t {a.z} - b.z);
}

// The engine the skill search draws from.
random_t& support_engine(Logic::unit_t& unit) { return engine_set_of_race(unit.race())[ai_engine_t::support]; }

// The unit can move and has exactly one move of its turn left: a move of
// the turn is a skill use, not a walk on the grid.
bool on_last_move(Logic::unit_t& unit) { return unit.is_last_action(); }

// The allies split so that those the test picks come first, each part in
// list order.
std::vector<Logic::unit_t*> in_need_first(const std::vector<Logic::unit_t*>& allies,
                                          const std::function<bool(Logic::unit_t&)>& in_need, std::size_t& count) {
    // Works on a copy, so the caller's list keeps its order. The stable partition keeps list order
    // within both parts, which makes the result depend only on the list and the test.
    std::vector<Logic::unit_t*> ordered = allies;
    const auto split = std::stable_partition(ordered.begin(), ordered.end(),
                                             [&](Logic::unit_t* ally) { return in_need(*ally); });
    // The length of the leading part: callers cut the ordered list here into allies in need and
    // the rest.
    count = static_cast<std::size_t>(split - ordered.begin());
    return ordered;
}

}  // namespace

// --- walk cache ------------------------------------------------------------

walk_cache_t::walk_cache_t(Info::Terrain::terraininf_t& terrain) : terrain_(terrain) {}

walk_cache_t::walk_cache_t(Logic::action_input_t& input) : terrain_(input.terrain()) {}

// The range is computed on the first question about a unit and kept under its address, so testing
// one ally against many targets walks the grid once. A unit that moves afterwards still gets its
// earlier range.
const Logic::overlay_area_t& walk_cache_t::walk_range(Logic::unit_t& unit) {
    auto it = ranges_.find(&unit);
    if (it == ranges_.end()) it = ranges_.emplace(&unit, Logic::walk_range(unit, &terrain_)).first;
    return it->second;
}

bool walk_cache_t::reaches(Logic::unit_t& unit, grid_cell_t cell) {
    // Both lists of the range count, the cells in origin_cells as well as those in attack_cells.
    // Each is bisected, so both have to be in cell order.
    const Logic::overlay_area_t& range = walk_range(unit);
    return cell_in_list(cell, range.origin_cells) || cell_in_list(cell, range.attack_cells);
}

// --- options ---------------------------------------------------------------

bool option_record_t::lists_hold(grid_cell_t cell) const {
    // A wide first test: a cell in effect_cells passes without saying which aim covers it. Callers
    // use it to drop a skill early and then count on the covered cells of each option.
    return cell_in_list(cell, valid_cells) || cell_in_list(cell, other_cells) || cell_in_list(cell, effect_cells);
}

// Turns the input's target area into one option per cell that can be aimed at. The skill must
// already be set on the input, since the area is asked from it.
option_record_t option_record(Logic::action_input_t& input) {
    option_record_t record;
    Logic::target_area_t area = input.target_area();
    record.options.reserve(area.valid_cells.size() + area.other_cells.size());
    for (const grid_cell_t& cell : area.valid_cells) {
        skill_option_t option {cell, {}};
        // A valid cell without an entry in the effect map stays an option with nothing covered, so
        // it counts no hits and helps no ally.
        if (const auto it = area.effect_map.find(cell); it != area.effect_map.end()) {
            option.covered = it->second;
            // The covered cells are sorted because support_search bisects them through
            // cell_in_list.
            std::sort(option.covered.begin(), option.covered.end());
        }
        record.options.push_back(std::move(option));
    }
    // The other cells become options that cover nothing. They are listed, but no search here can
    // count a unit on them.
    for (const grid_cell_t& cell : area.other_cells) record.options.push_back(skill_option_t {cell, {}});
    // Cell order makes the options independent of which list they came from, so a uniform draw
    // among equals picks the same cell for the same engine state.
    std::sort(record.options.begin(), record.options.end(),
              [](const skill_option_t& a, const skill_option_t& b) { return a.cell < b.cell; });
    // The lists are moved out only now, after the loops above have read them. They are not sorted
    // here, so lists_hold relies on the target area giving them in cell order.
    record.valid_cells = std::move(area.valid_cells);
    record.other_cells = std::move(area.other_cells);
    record.effect_cells = std::move(area.effect_cells);
    return record;
}

bool set_entry_skill(Logic::action_input_t& input, Logic::unit_t& unit, const skill_entry_t& entry) {
    // Whatever skill or target an earlier attempt left is dropped first, and again on refusal, so
    // after a false answer the input carries no half-set skill.
    input.reset();
    if (entry.first == entry.last) return false;
    Logic::skill_use_t use {Logic::skill_set_t(std::span<const activeinf_t>(entry.first, entry.last)), {}};
    // The gauge cost is taken from the entry's first record, which is why an entry without records
    // has to be turned away before this.
    use.cost.gauge = unit.attack_amount(*entry.first);
    // The input itself only refuses a set without records; whether the unit
    // may use the skill at that cost now is the unit's own check.
    if (input.set_skill(use) && unit.can_use_skill(entry.first, use.cost, false) == 0) return true;
    input.reset();
    return false;
}

std::vector<Logic::unit_t*> search_allies() {
    std::vector<Logic::unit_t*> allies;
    // Each listed enemy is taken as it comes, without the down-state test that search_targets
    // makes.
    for (Logic::enemy_t* enemy : Logic::list_enemy_units()) allies.push_back(enemy);
    return allies;
}

std::vector<Logic::unit_t*> search_targets() {
    std::vector<Logic::unit_t*> targets;
    // Only players with down state 0 become targets, so fallen ones neither add to a score nor
    // make a skill worth trying.
    for (Logic::player_t* player : Logic::list_player_units())
        if (player->down_state() == 0) targets.push_back(player);
    return targets;
}

// --- scoring ---------------------------------------------------------------

double quantise_score(double score) { return round_half_even_double(score * 8.0) * 0.125; }

// Sums the damage records of the skill and skips its other kinds. With modifiers 1.5 and 2.0 a
// plain record is worth 1.5, and one flagged larger or second is worth 2.0, each times the weight.
double damage_power(const skill_entry_t& entry, double weight) {
    double power = 0.0;
    for (const activeinf_t* r = entry.first; r != entry.last; ++r) {
        if (skill_search_kind_of(*r) != plan_ids::kind_damage) continue;
        const std::uint8_t flags = modifier_flags(*r);
        const double first = r->modifier[0];
        const double second = r->modifier[1];
        double v = first;
        if (flags & modifier::larger)
            v = (flags & modifier::none) ? 0.0 : std::max(first, second);
        else if (flags & modifier::second)
            v = (flags & modifier::none) ? 0.0 : second;
        if (std::isnan(v)) v = 0.0;
        // The floor is applied per record and before the weight, so a record worth 0 still adds
        // 0.1 x weight. Two such records at weight 2 give 0.4.
        power += std::max(0.1, v) * weight;
    }
    return power;
}

// Gives the chance-like value used for scoring, or nothing when the condition has no record. When
// several flags are set, multiply goes before add, and add before replace.
std::optional<double> condition_rate(const activeinf_t& record, std::int32_t resistance_class) {
    const Info::conditioninf_t* info = Info::find_conditioninf(record.condition);
    if (info == nullptr) return std::nullopt;
    // The class is clamped because it indexes both the condition's rates and the record's
    // modifiers: a class of 5 reads entry 2, a negative one entry 0.
    const std::size_t index = static_cast<std::size_t>(std::clamp(resistance_class, 0, 2));
    const double base = info->rate[index];
    const double value = record.modifier[index];
    const std::uint8_t flags = modifier_flags(record);
    // With a base of 0.5 and a value of 0.2, multiply gives 0.1, add 0.7, replace 0.2, and no flag
    // leaves 0.5.
    if (flags & modifier::multiply) return base * value;
    if (flags & modifier::add) return base + value;
    if (flags & modifier::replace) return value;
    return base;
}

bool already_has_condition(const Logic::unit_t& unit, Info::CONDITION_ID condition) {
    // The pair works one way only: a unit with condition_11 counts as having condition_10, but one
    // with condition_10 does not count as having condition_11.
    if (condition == plan_ids::condition_10)
        return unit.has_condition(plan_ids::condition_10) || unit.has_condition(plan_ids::condition_11);
    return unit.has_condition(condition);
}

// --- support ---------------------------------------------------------------

bool support_search(Logic::action_input_t& input, Logic::enemy_t& unit, plan_context_t& context,
                    const candidate_set_t& set, std::span<const skill_entry_t* const> entries,
                    std::span<Logic::unit_t* const> preferred, std::span<Logic::unit_t* const> others) {
    random_t& engine = support_engine(unit);
    std::vector<const skill_entry_t*> order(entries.begin(), entries.end());
    // The shuffled order decides between skills: the first one that helps an ally in need is used,
    // and later ones are not compared with it. Shuffling a copy leaves the candidate list as it
    // was.
    shuffle_stepped(engine, order);

    for (const skill_entry_t* entry : order) {
        if (!set_entry_skill(input, unit, *entry)) continue;
        const option_record_t record = option_record(input);
        const bool reaches_preferred = std::any_of(preferred.begin(), preferred.end(), [&](Logic::unit_t* ally) {
            return record.lists_hold(ally->cell());
        });
        // Skips the counting below when no ally in need stands in any of the skill's cells.
        if (!reaches_preferred) continue;

        // An entry without a condition list gets a null pointer here, and then coverage alone
        // makes an ally count.
        const auto conditions = set.first_conditions.find(entry);
        const std::vector<Info::CONDITION_ID>* wanted =
            conditions == set.first_conditions.end() ? nullptr : &conditions->second;
        // An ally counts when the option covers it and, for a skill that
        // gives conditions, it lacks at least one of them.
        auto counts = [&](const skill_option_t& option, std::span<Logic::unit_t* const> allies) {
            std::int32_t n = 0;
            for (Logic::unit_t* ally : allies) {
                if (!cell_in_list(ally->cell(), option.covered)) continue;
                if (wanted != nullptr &&
                    std::all_of(wanted->begin(), wanted->end(),
                                [&](Info::CONDITION_ID c) { return ally->has_condition(c); }))
                    continue;
                ++n;
            }
            return n;
        };

        std::vector<const skill_option_t*> best;
        std::int32_t best_preferred = 0;
        std::int32_t best_total = 0;
        for (const skill_option_t& option : record.options) {
            const std::int32_t in_need = counts(option, preferred);
            // An option that helps no preferred ally is no support.
            if (in_need == 0) continue;
            const std::int32_t total = in_need + counts(option, others);
            // Allies in need weigh first and the total only breaks ties: an option with 2 in need
            // and 2 in total beats one with 1 in need and 5 in total.
            if (best.empty() || in_need > best_preferred || (in_need == best_preferred && total > best_total)) {
                best.clear();
                best_preferred = in_need;
                best_total = total;
            }
            if (in_need == best_preferred && total == best_total) best.push_back(&option);
        }
        if (best.empty()) continue;
        // A single best option is taken without a draw. Drawing here too would advance the engine
        // and change the later choices of a seeded run.
        const skill_option_t* chosen = best.size() == 1 ? best.front() : best[uniform_index(engine, best.size())];
        input.set_target(chosen->cell);
        bar_chosen_skill(context, unit, *entry);
        return true;
    }
    input.reset();
    return false;
}

// --- hakkou ----------------------------------------------------------------

bool self_burst(Logic::action_input_t& input, Logic::enemy_t& unit, const candidate_set_t& set,
                std::span<Logic::unit_t* const> targets) {
    if (set.hakkou.empty()) return false;
    // The distance must stay below this key, not reach it: a key of 3 lets targets at 0, 1 or 2
    // steps count.
    const std::int64_t reach = btConfig::get_int(search_keys::hakkou_distance, 1);
    const grid_cell_t here = unit.cell();
    const bool near = std::any_of(targets.begin(), targets.end(), [&](Logic::unit_t* target) {
        return grid_distance(target->cell(), here) < reach;
    });
    if (!near) return false;
    // One skill needs no draw, so the engine advances only when there is a real choice.
    const std::size_t pick = set.hakkou.size() == 1 ? 0 : uniform_index(support_engine(unit), set.hakkou.size());
    const skill_entry_t& entry = *set.hakkou[pick];
    input.reset();
    if (entry.first == entry.last) return false;
    Logic::skill_use_t use {Logic::skill_set_t(std::span<const activeinf_t>(entry.first, entry.last)), {}};
    // The skill is set here directly, not through set_entry_skill, so the unit's can_use_skill is
    // not asked and the chosen skill is not barred. The target is the unit's own cell.
    use.cost.gauge = unit.attack_amount(*entry.first);
    if (!input.set_skill(use)) return false;
    input.set_target(here);
    return true;
}

// --- attack search ---------------------------------------------------------

attack_search_t::attack_search_t(Logic::action_input_t& input, Logic::enemy_t& unit, plan_context_t& context,
                                 const candidate_set_t& set, std::vector<Logic::unit_t*> allies,
                                 std::vector<Logic::unit_t*> targets)
    : input_(input),
      unit_(unit),
      context_(context),
      set_(set),
      allies_(std::move(allies)),
      targets_(std::move(targets)) {
    // Reads the member, because the parameter has already been moved from. If two targets shared a
    // cell, the table would keep the first; with several humans, flagged_cell_ holds the cell of
    // the last one.
    for (Logic::unit_t* target : targets_) {
        target_table_.emplace(target->cell(), target);
        if (target->flags() & human_flag) flagged_cell_ = target->cell();
    }
}

// Leaves the skill set on input_ as a side effect. The answer is empty when the unit cannot use
// the skill or no target stands in any of its cells, so callers simply loop over nothing.
std::vector<skill_option_t> attack_search_t::options_of(const skill_entry_t& entry) {
    if (!set_entry_skill(input_, unit_, entry)) return {};
    option_record_t record = option_record(input_);
    const bool any_target = std::any_of(targets_.begin(), targets_.end(), [&](Logic::unit_t* target) {
        return record.lists_hold(target->cell());
    });
    if (!any_target) return {};
    // The options are a member of the local record and would be copied without the explicit move.
    return std::move(record.options);
}

std::int32_t attack_search_t::count_hits(const skill_option_t& option) const {
    std::int32_t hits = 0;
    for (const grid_cell_t& cell : option.covered)
        if (target_table_.contains(cell)) ++hits;
    return hits;
}

// Gives each entry a stable place for the score key: its index in the unit's usable skills, or a
// number past the end. Entries are told apart by address, not by content.
std::size_t attack_search_t::rank_of(const skill_entry_t& entry) {
    const Logic::skill_list_t& skills = unit_.usable_skills(false);
    if (!skills.empty()) {
        const skill_entry_t* begin = skills.data();
        const skill_entry_t* end = begin + skills.size();
        // Addresses from different arrays have no order guaranteed by the plain operators;
        // std::less gives one, so an entry from elsewhere can be tested against the list.
        if (!std::less<const skill_entry_t*> {}(&entry, begin) && std::less<const skill_entry_t*> {}(&entry, end))
            return static_cast<std::size_t>(&entry - begin);
    }
    // The normal attack and anything else outside the list come after it,
    // in the order they were first scored.
    const auto [it, added] = unlisted_ranks_.emplace(&entry, skills.size() + unlisted_ranks_.size());
    return it->second;
}

// Amounts for the same skill and cell add up, so a skill in several candidate lists collects all
// their scores in one entry.
void attack_search_t::add_score(const skill_entry_t& entry, grid_cell_t cell, double amount) {
    scores_[score_key_t {rank_of(entry), &entry, cell}] += amount;
}

void attack_search_t::score_damage(const skill_entry_t& entry) {
    const double power = damage_power(entry, btConfig::get_double(search_keys::damage_weight, 1.0));
    for (const skill_option_t& option : options_of(entry)) {
        const std::int32_t hits = count_hits(option);
        // Each covered target adds the full power: 3 hits at power 1.5 score 4.5. Options without
        // a hit get no entry, which run depends on when it tests for an empty table.
        if (hits > 0) add_score(entry, option.cell, hits * power);
    }
}

void attack_search_t::score_conditions(const skill_entry_t& entry) {
    const double weight = btConfig::get_double(search_keys::condition_weight, 1.0);
    for (const skill_option_t& option : options_of(entry)) {
        if (count_hits(option) <= 0) continue;
        for (const activeinf_t* r = entry.first; r != entry.last; ++r) {
            if (skill_search_kind_of(*r) != plan_ids::kind_condition) continue;
            const Info::CONDITION_ID condition = r->condition;
            if (Info::find_conditioninf(condition) == nullptr) continue;
            for (const grid_cell_t& cell : option.covered) {
                const auto at = target_table_.find(cell);
                if (at == target_table_.end()) continue;
                const Logic::unit_t& target = *at->second;
                // Targets that already have the condition add nothing. If that holds for all of
                // them, the option gets no entry and the normal attack can still be tried.
                if (already_has_condition(target, condition)) continue;
                const std::optional<double> rate = condition_rate(*r, target.side_index());
                if (rate) add_score(entry, option.cell, *rate * weight);
            }
        }
    }
}

// Narrows the best-scored keys in steps: one aimed at the flagged human, then those aimed at any
// target's own cell, then the nearest to the unit. No draw is made.
std::optional<attack_search_t::score_key_t> attack_search_t::choose() const {
    if (scores_.empty()) return std::nullopt;
    double best = -std::numeric_limits<double>::infinity();
    for (const auto& [key, score] : scores_)
        if (score > best) best = score;
    std::vector<score_key_t> kept;
    // Comparing for equality is meaningful because run has already rounded the scores. At least
    // one key is always kept, which the front of the pool below needs.
    for (const auto& [key, score] : scores_)
        if (!(score < best)) kept.push_back(key);
    if (kept.size() == 1) return kept.front();
    // Without a human among the targets there is no flagged cell: an
    // option that happens to aim at (0, 0) gains nothing.
    if (flagged_cell_) {
        for (const score_key_t& key : kept)
            if (key.cell == *flagged_cell_) return key;
    }
    // An aim at a target's own cell goes before one that merely covers a target. If no kept key
    // aims at one, all kept keys stay in play.
    std::vector<score_key_t> aimed;
    for (const score_key_t& key : kept)
        if (target_table_.contains(key.cell)) aimed.push_back(key);
    if (aimed.size() == 1) return aimed.front();
    const std::vector<score_key_t>& pool = aimed.empty() ? kept : aimed;
    const grid_cell_t here = unit_.cell();
    const score_key_t* nearest = &pool.front();
    std::int64_t nearest_distance = grid_distance(nearest->cell, here);
    for (const score_key_t& key : pool) {
        const std::int64_t d = grid_distance(key.cell, here);
        // The strict comparison keeps the earlier key when distances are equal, so the order of
        // the score table settles the last ties.
        if (d < nearest_distance) {
            nearest = &key;
            nearest_distance = d;
        }
    }
    return *nearest;
}

bool attack_search_t::apply_option(const score_key_t& choice) {
    // Scoring left some other skill on the input, so the chosen one is set again, with its
    // usability checked once more, before the target is given.
    if (choice.entry == nullptr || !set_entry_skill(input_, unit_, *choice.entry)) return false;
    input_.set_target(choice.cell);
    bar_chosen_skill(context_, unit_, *choice.entry);
    return true;
}

bool attack_search_t::run() {
    if (targets_.empty()) return false;
    // Scores only ever add up, so those of an earlier run have to go first.
    scores_.clear();

    const double kind_1_weight = btConfig::get_double(search_keys::kind_1_weight, 1.0);
    for (const skill_entry_t* entry : set_.kind_1) {
        for (const skill_option_t& option : options_of(*entry)) {
            const std::int32_t hits = count_hits(option);
            if (hits > 0) add_score(*entry, option.cell, hits * kind_1_weight);
        }
    }
    for (const skill_entry_t* entry : set_.damage) score_damage(*entry);
    for (const skill_entry_t* entry : set_.other_conditions) score_conditions(*entry);

    // Per covered target that passes the test, the weight; nothing when no
    // target passes.
    auto score_per_target = [&](const candidate_set_t::list_t& list, double weight,
                                const std::function<bool(Logic::unit_t&)>& counts) {
        for (const skill_entry_t* entry : list) {
            for (const skill_option_t& option : options_of(*entry)) {
                // Two passing targets at weight 1.5 give the option 3.0. A list whose weight is 0
                // adds no entries at all.
                double sum = 0.0;
                for (const grid_cell_t& cell : option.covered) {
                    const auto at = target_table_.find(cell);
                    if (at != target_table_.end() && counts(*at->second)) sum += weight;
                }
                if (sum > 0.0) add_score(*entry, option.cell, sum);
            }
        }
    };
    score_per_target(set_.marked, btConfig::get_double(search_keys::marked_weight, 1.0),
                     [](Logic::unit_t& target) { return target.has_condition(marked_condition); });
    score_per_target(set_.kind_14, btConfig::get_double(search_keys::kind_14_weight, 1.0),
                     [](Logic::unit_t& target) {
                         // A target counts only while it holds something and has no no_steal
                         // efficacy.
                         return !target.has_efficacy(EFFICACY_ID::no_steal) && !target.held_items().empty();
                     });

    // The normal attack is a fallback: it is scored only when no skill in the other lists earned
    // an entry, and so never competes with them.
    if (scores_.empty())
        for (const skill_entry_t* entry : set_.normal_attack) score_damage(*entry);
    if (scores_.empty()) {
        input_.reset();
        return false;
    }
    // Rounding to eighths waits until the sums are complete and makes near scores tie: 1.2 and 1.3
    // both become 1.25, and choose then decides by aim and distance.
    for (auto& [key, score] : scores_) score = quantise_score(score);

    const std::optional<score_key_t> choice = choose();
    if (choice && apply_option(*choice)) return true;
    input_.reset();
    return false;
}

// --- default action --------------------------------------------------------

decision_t default_action(Logic::enemy_t& unit, plan_context_t& context, const candidate_set_t& set,
                          Info::Terrain::terraininf_t& terrain) {
    decision_t input = Logic::make_action_input(unit, unit.cell(), unit.facing(), &terrain);
    walk_cache_t walks(terrain);
    const std::vector<Logic::unit_t*> allies = search_allies();
    const std::vector<Logic::unit_t*> targets = search_targets();

    // Runs one support list with its own test of need. The ordered list lives until the search
    // returns, so the two spans cut from it stay valid. With no ally in need the first span is
    // empty and the search finds nothing.
    auto support = [&](const candidate_set_t::list_t& list, const std::function<bool(Logic::unit_t&)>& in_need) {
        if (list.empty()) return false;
        std::size_t count = 0;
        const std::vector<Logic::unit_t*> ordered = in_need_first(allies, in_need, count);
        const std::span<Logic::unit_t* const> all(ordered);
        return support_search(*input, unit, context, set, list, all.first(count), all.subspan(count));
    };
    // Some target stands where the ally can go or strike (or nowhere it can).
    auto target_reached = [&](Logic::unit_t& ally) {
        return std::any_of(targets.begin(), targets.end(),
                           [&](Logic::unit_t* target) { return walks.reaches(ally, target->cell()); });
    };
    auto target_missed = [&](Logic::unit_t& ally) {
        return std::any_of(targets.begin(), targets.end(),
                           [&](Logic::unit_t* target) { return walks.misses(ally, target->cell()); });
    };

    // The order is the priority: life, then the second healing list, cures and the two condition
    // lists, and attacks only when none of these found a use. A failed support search resets the
    // input for the next one.
    if (support(set.life_healing, [](Logic::unit_t& ally) { return ally.is_life_low(); })) return input;
    if (support(set.second_healing, [](Logic::unit_t& ally) { return ally.is_second_low(); })) return input;
    if (support(set.cure, [](Logic::unit_t& ally) { return ally.has_condition(Logic::any_condition_bit_4); }))
        return input;
    if (support(set.condition_170, target_missed)) return input;
    if (support(set.flagged_conditions, target_reached)) return input;

    attack_search_t attack(*input, unit, context, set, allies, targets);
    if (set.hakkou.empty()) {
        if (attack.run()) return input;
        return nullptr;
    }
    // On the last move the hakkou skill goes before any attack. Earlier in the turn it comes after
    // a failed attack search, and only if check_usable answers something other than 0.
    const bool last = on_last_move(unit);
    if (last && self_burst(*input, unit, set, targets)) return input;
    if (attack.run()) return input;
    if (!last && unit.check_usable() != 0 && self_burst(*input, unit, set, targets)) return input;
    return nullptr;
}

}  // namespace orvik::Battle
