// The enemy's skill search for one candidate set: support for its allies
// first (healing, second-gauge restoration, cures, conditions), then the
// best-scoring attack on the player units, and the hakkou skill fired
// around the unit's own cell when a player unit is near.
//
// Every search works on one action input: it is reset before each skill
// that is tried, so a refused try leaves nothing behind, and a search that
// succeeds leaves a skill and a target cell on it (kind 1). A chosen skill
// is barred for the unit for the rest of its turn unless its first record
// is repeatable (bar_chosen_skill, plan_context.h).
//
// Draws come from the support engine of the acting unit's engine set
// (ai_random.h), so that a seeded battle replays its choices.
//
// Tuning ("btConfig" group 0): doubles 89 kind-1 weight, 90 damage weight,
// 91 condition weight, 92 marked-skill weight, 93 kind-14 weight (each 1.0
// by default); integer 94 the hakkou distance (default 1: no player unit
// is near enough).
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "battle/ai/plan_context.h"
#include "battle/ai/skill_lookup.h"
#include "battle/logic/target_areas.h"
#include "data/grid_cell.h"
#include "data/terrain.h"

namespace orvik::Logic {
class action_input_t;
class enemy_t;
class unit_t;
}  // namespace orvik::Logic

namespace orvik::Battle {

// A decision of the enemy's searches: empty, or an input of kind 0, means
// none; kind 1 a skill with its target cell, kind 2 a move.
using decision_t = std::shared_ptr<Logic::action_input_t>;

// Tuning keys of the skill search.
namespace search_keys {
inline constexpr std::int32_t kind_1_weight = 89;
inline constexpr std::int32_t damage_weight = 90;
inline constexpr std::int32_t condition_weight = 91;
inline constexpr std::int32_t marked_weight = 92;
inline constexpr std::int32_t kind_14_weight = 93;
inline constexpr std::int32_t hakkou_distance = 94;
}  // namespace search_keys

// The walk ranges of the units one decision asks about, over one terrain:
// each unit's range is searched on its first request and kept.
class walk_cache_t {
public:
    explicit walk_cache_t(Info::Terrain::terraininf_t& terrain);
    // Over the input's terrain.
    explicit walk_cache_t(Logic::action_input_t& input);
    walk_cache_t(const walk_cache_t&) = delete;
    walk_cache_t& operator=(const walk_cache_t&) = delete;

    // The unit's three cell lists: where it can stop, where it can strike
    // from there, what the strike covers beyond (each in cell order).
    const Logic::overlay_area_t& walk_range(Logic::unit_t& unit);
    // True when the cell is in the first or second list of the unit's range.
    bool reaches(Logic::unit_t& unit, grid_cell_t cell);
    // True when the cell is in neither of those lists.
    bool misses(Logic::unit_t& unit, grid_cell_t cell) { return !reaches(unit, cell); }

    Info::Terrain::terraininf_t& terrain() const noexcept { return terrain_; }
    // The number of units searched so far.
    std::size_t size() const noexcept { return ranges_.size(); }

private:
    Info::Terrain::terraininf_t& terrain_;
    std::unordered_map<const Logic::unit_t*, Logic::overlay_area_t> ranges_;
};

// One cell a skill can be aimed at from the unit's cell, and the cells the
// skill then covers.
struct skill_option_t {
    grid_cell_t cell{};
    Logic::cell_list_t covered;
};

// Where the input's skill can be aimed: every aimable cell with what it
// covers (in cell order), and the three cell lists of the target area
// (aimed with a valid target, aimable without one, covered only).
struct option_record_t {
    std::vector<skill_option_t> options;
    Logic::cell_list_t valid_cells;
    Logic::cell_list_t other_cells;
    Logic::cell_list_t effect_cells;

    // True when the cell is in one of the three lists.
    bool lists_hold(grid_cell_t cell) const;
};

// The option record of the skill set on the input. An aimable cell without
// a valid target covers nothing: the skill would hit no one there.
option_record_t option_record(Logic::action_input_t& input);

// Resets the input and sets the entry's skill at its cost (the first
// record's amount over the unit's second gauge). True when the input takes
// the skill and the unit may use it at that cost now.
bool set_entry_skill(Logic::action_input_t& input, Logic::unit_t& unit, const skill_entry_t& entry);

// The units a default action weighs: every enemy unit (the acting one
// included) and every player unit that is up, in registry order.
std::vector<Logic::unit_t*> search_allies();
std::vector<Logic::unit_t*> search_targets();

// Scores are kept in eighths: score × 8 rounded to the nearest integer,
// halves to the even one, times 0.125. Deliberate: two options a hair apart
// tie, and the tie-breaks decide.
double quantise_score(double score);

// The power of a damage skill: over its records of effect kind 2, the sum
// of max(0.1, v) × weight, with v chosen by the record's modifier flags
// (8 without 0x40: the larger of the first two values; 8 with 0x40: 0;
// 0x10 without 8: the second value, 0 with 0x40; neither: the first
// value); a v that is not a number counts as 0.
double damage_power(const skill_entry_t& entry, double weight);

// The chance a condition record of effect kind 4 gives a target of the
// resistance class (0 to 2): the condition's base rate for the class,
// multiplied (modifier flag 4), else raised (2), else replaced (1) by the
// record's value for the class. Without a condition record: none.
std::optional<double> condition_rate(const Info::Active::activeinf_t& record, std::int32_t resistance_class);

// True when the unit already has the condition; 0x29000010 counts as held
// when the unit has 0x29000010 or 0x29000011.
bool already_has_condition(const Logic::unit_t& unit, Info::CONDITION_ID condition);

// Tries the entries of one support list in an order shuffled with the
// unit's support engine (the engine steps once per shuffle). An entry is
// skipped when the input refuses its skill or when none of its option
// lists holds a preferred ally. Its options are counted: preferred = the
// preferred allies covered (with the entry's conditions in the set's first
// map: only those lacking one of them), total = preferred plus the other
// allies counted alike; options covering no preferred ally never count.
// The options with the most preferred, then the highest total, are kept;
// several are drawn from uniformly. The chosen option's cell becomes the
// target, the skill is barred, and the answer is true.
bool support_search(Logic::action_input_t& input, Logic::enemy_t& unit, plan_context_t& context,
                    const candidate_set_t& set, std::span<const skill_entry_t* const> entries,
                    std::span<Logic::unit_t* const> preferred, std::span<Logic::unit_t* const> others);

// Fires the hakkou skill at the unit's own cell when some target stands at
// a row-plus-column distance below key 94: one entry of the set's hakkou
// list drawn with the support engine. The skill is not barred.
bool self_burst(Logic::action_input_t& input, Logic::enemy_t& unit, const candidate_set_t& set,
                std::span<Logic::unit_t* const> targets);

// The offensive search: every option of the set's offensive lists scored
// against the targets, the best one taken.
class attack_search_t {
public:
    // Score map key: the entry's place in the unit's skill list (entries
    // outside it, the normal attack, after every listed one), then the
    // option's cell in cell order.
    struct score_key_t {
        std::size_t rank = 0;
        const skill_entry_t* entry = nullptr;
        grid_cell_t cell{};

        friend bool operator<(const score_key_t& a, const score_key_t& b) {
            if (a.rank != b.rank) return a.rank < b.rank;
            return a.cell < b.cell;
        }
    };
    using score_map_t = std::map<score_key_t, double>;

    attack_search_t(Logic::action_input_t& input, Logic::enemy_t& unit, plan_context_t& context,
                    const candidate_set_t& set, std::vector<Logic::unit_t*> allies,
                    std::vector<Logic::unit_t*> targets);

    // Scores every option, keeps the best (quantised) and applies it. True
    // when a skill and target are set on the input.
    bool run();

    // The entry's options; none when the input refuses the skill or no
    // target stands in the option record's lists.
    std::vector<skill_option_t> options_of(const skill_entry_t& entry);
    // The covered cells that hold a target.
    std::int32_t count_hits(const skill_option_t& option) const;
    // Adds each option's hits × the entry's damage power (key 90).
    void score_damage(const skill_entry_t& entry);
    // Adds, per covered target lacking the condition, its chance × key 91.
    void score_conditions(const skill_entry_t& entry);
    // Sets the chosen option's skill and target and bars the skill.
    bool apply_option(const score_key_t& choice);

    // The scores so far (quantised once run has reached its choice).
    const score_map_t& scores() const noexcept { return scores_; }
    // The cell of the last target, in list order, that is a human (unit
    // flag bit 0); none when no target is.
    std::optional<grid_cell_t> flagged_cell() const noexcept { return flagged_cell_; }
    // Chooses among the scored options: the first maximum's score, every
    // option not below it; a flagged target's cell first, then options
    // aimed at a target, then the nearest to the unit (row plus column),
    // the first in map order on ties. None when nothing is scored.
    std::optional<score_key_t> choose() const;

private:
    void add_score(const skill_entry_t& entry, grid_cell_t cell, double amount);
    std::size_t rank_of(const skill_entry_t& entry);

    Logic::action_input_t& input_;
    Logic::enemy_t& unit_;
    plan_context_t& context_;
    const candidate_set_t& set_;
    std::vector<Logic::unit_t*> allies_;
    std::vector<Logic::unit_t*> targets_;
    std::unordered_map<grid_cell_t, Logic::unit_t*, Info::Terrain::cell_hash_t> target_table_;
    std::optional<grid_cell_t> flagged_cell_;
    score_map_t scores_;
    std::map<const skill_entry_t*, std::size_t> unlisted_ranks_;
};

// The enemy's skill search for one candidate set, on a fresh action input
// for the unit at its cell over the terrain: the support lists in order
// (life, second gauge, cures, condition 0x29000170, flagged conditions),
// each with its allies in need first; then, by the hakkou list and the
// unit's last move, the hakkou skill and the attack search. Empty when
// nothing is chosen.
decision_t default_action(Logic::enemy_t& unit, plan_context_t& context, const candidate_set_t& set,
                          Info::Terrain::terraininf_t& terrain);

}  // namespace orvik::Battle
