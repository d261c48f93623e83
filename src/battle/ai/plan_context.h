// What the enemy's searches share while one decision is made: the planning
// context (the caches of one decision and the turn's maps it refers to),
// the candidate sets that sort a unit's usable skills by what they do, and
// the skill gate that says whether the enemy may use one skill now, with
// its streak-compensated chance draw.
//
// A decision is an action input held by a shared pointer: an empty pointer
// or an input of kind 0 is no decision, kind 1 an active skill with its
// target cell, kind 2 a move.
//
// Cells are ordered by row, then column, in every ordered map and sorted
// cell list here (the grid cell's own order).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/game_ids.h"
#include "data/grid_cell.h"
#include "data/skill_records.h"
#include "data/terrain.h"
#include "data/terrain_walk.h"
#include "data/unit_model_types.h"
#include "data/unit_records.h"

namespace orvik::Logic {
class unit_t;
}  // namespace orvik::Logic

namespace orvik::Battle {

class ai_t;  // an enemy behaviour (hakkou, caller, random warp, swap)

using plan_cell_t = Info::Terrain::grid_cell_t;
// A skill entry of a unit's skill list: the run of the skill's records and
// the chance (0 to 1) with which the enemy uses it. The first record stands
// for the skill.
using skill_entry_t = Data::mastered_active_t;

// The walking distance from one origin to every cell it reaches.
using distance_field_t = std::vector<std::pair<plan_cell_t, std::int32_t>>;
// A count or weight by cell; a missing cell counts 0.
using cell_counts_t = std::map<plan_cell_t, std::int32_t>;
// The summed value of the ley-line areas over each cell.
using leyline_map_t = std::map<plan_cell_t, std::int32_t>;
// The one skill id each enemy unit must not choose next, by unit object.
using barred_skills_t = std::unordered_map<const Logic::unit_t*, gameid::SKILL_ID>;

// Record bits the enemy's searches read.
namespace plan_bits {
inline constexpr std::uint8_t marked = 0x80;                // target byte 1 (byte 17)
inline constexpr std::uint8_t second_set = 0x01;            // cover flags (byte 102)
inline constexpr std::uint32_t repeatable = 0x00000008;     // flags (byte 104, bit 3)
inline constexpr std::uint32_t no_automatic = 0x00020000;   // flags (byte 106, bit 1)
inline constexpr std::uint32_t preferred = 0x80000000u;     // flags (byte 107, bit 7)
}  // namespace plan_bits

// Effect kinds, conditions and skills the candidate sets route by.
namespace plan_ids {
inline constexpr std::int32_t kind_1 = 1;
inline constexpr std::int32_t kind_damage = 2;
inline constexpr std::int32_t kind_healing = 3;
inline constexpr std::int32_t kind_condition = 4;
inline constexpr std::int32_t kind_cure = 5;
inline constexpr std::int32_t kind_14 = 14;
inline constexpr std::int32_t kind_usage_condition = 21;
inline constexpr std::uint8_t healing_life = 1;
inline constexpr std::uint8_t healing_second = 2;
inline constexpr Info::CONDITION_ID condition_170 = 0x29000170;
// When a unit's skills give both, the first is left out of its sets.
inline constexpr Info::CONDITION_ID condition_10 = 0x29000010;
inline constexpr Info::CONDITION_ID condition_11 = 0x29000011;
inline constexpr std::uint8_t flagged_condition = 0x40;  // condition record flag byte
inline constexpr gameid::SKILL_ID hakkou = 0x20f00001;
}  // namespace plan_ids

// The context of one enemy decision. It starts with empty caches; the maps
// behind the cell score are built on their first use by the positioning
// search and kept until the chosen action is executed, when the enemy turn
// drops the context.
class plan_context_t {
public:
    // The terrain is the battle's; the ley-line and barred-skill maps are
    // the enemy turn's and outlive the context.
    plan_context_t(const Info::Terrain::terraininf_t& terrain, const leyline_map_t& leylines,
                   barred_skills_t& barred);
    plan_context_t(const plan_context_t&) = delete;
    plan_context_t& operator=(const plan_context_t&) = delete;

    // Distance fields by origin cell.
    std::unordered_map<plan_cell_t, distance_field_t, Info::Terrain::cell_hash_t> distance_fields;
    // Null until first used.
    std::unique_ptr<cell_counts_t> threat_map;
    std::unique_ptr<cell_counts_t> first_fallen_map;
    std::unique_ptr<cell_counts_t> second_fallen_map;
    const Info::Terrain::terraininf_t& terrain;
    const leyline_map_t& leyline_map;
    barred_skills_t& barred_skills;
};

// The skill id barred for the unit, or 0.
gameid::SKILL_ID barred_skill_of(const plan_context_t& context, const Logic::unit_t& unit);

// Bars the skill the unit has just settled on for the rest of its turn:
// the id of the entry's first record, unless that record is repeatable (a
// repeatable skill is never barred and leaves the map as it was). An entry
// without records bars nothing.
void bar_chosen_skill(plan_context_t& context, const Logic::unit_t& unit, const skill_entry_t& entry);

// A unit's usable skills sorted by what they do, for one decision. Every
// list points into the unit's skill list (or at its normal attack) in list
// order and never holds one entry twice in a row; an entry may stand in
// several lists.
struct candidate_set_t {
    using list_t = std::vector<const skill_entry_t*>;
    using conditions_t = std::unordered_map<const skill_entry_t*, std::vector<Info::CONDITION_ID>>;

    list_t kind_1;              // a record of effect kind 1
    list_t normal_attack;       // the normal attack, unless efficacy 22 forbids it
    list_t damage;              // a record of effect kind 2
    list_t life_healing;        // kind 3, parameter byte 1
    list_t second_healing;      // kind 3, parameter byte 2
    list_t cure;                // kind 5
    list_t condition_170;       // kind 4 giving condition 0x29000170
    list_t flagged_conditions;  // kind 4 whose condition record has flag 0x40
    list_t other_conditions;    // kind 4, any other known condition
    list_t kind_14;             // kind 14
    list_t marked;              // the first record is marked
    list_t plain;               // usable entries no other list took
    list_t hakkou;              // skill 0x20f00001
    // The condition ids of the entries of condition_170 and
    // flagged_conditions (first), and of other_conditions (second); only
    // for entries whose records do nothing else.
    conditions_t first_conditions;
    conditions_t second_conditions;
    bool any = false;                // at least one entry
    bool second_set_wanted = false;  // some usable entry is of the second set
};

// The running classification of one entry over its records.
struct entry_classification_t {
    bool classified = false;
    bool mixed_first = false;   // no first-map vector for this entry
    bool mixed_second = false;  // no second-map vector for this entry
    std::vector<Info::CONDITION_ID> first;
    std::vector<Info::CONDITION_ID> second;
};

// Appends the entry to the list unless it is already the list's last one;
// either way the entry counts as classified and the set as non-empty.
void add_candidate(candidate_set_t& set, candidate_set_t::list_t& list, const skill_entry_t& entry,
                   entry_classification_t& state);

// Routes one record of the entry by its effect kind (see the set's lists).
// `drop_condition_10` is true when the unit's skills give both condition
// 0x29000010 and 0x29000011: records giving the first are then left out,
// as are records of a condition without a record in the condition table.
void classify_skill_record(candidate_set_t& set, const skill_entry_t& entry, const Info::Active::activeinf_t& record,
                           bool drop_condition_10, entry_classification_t& state);

// Fills a fresh set for the unit's skill list of its current state. Mode
// -1 takes the usable entries without the second-set bit, mode 1 those
// with it; either mode notes second_set_wanted. A unit holding efficacy 23
// offers no skills; one holding efficacy 22 no normal attack.
void build_candidate_set(candidate_set_t& set, const plan_context_t& context, Logic::unit_t& unit, std::int32_t mode);

// Whether the enemy may use the entry now. In order: refused without
// records; with `check_reserved`, refused when the first record is not for
// automatic use; refused when its id is the barred id; refused when its
// cost exceeds the unit's second gauge; refused when the given behaviour
// does not claim it or, without one, when any of the unit's behaviours
// claims it (reserved for that behaviour). Without `roll` it then passes;
// with it, the entry's chance, capped by its usage-condition records that
// hold, is drawn with the process-wide streak draw (a chance of 1 or more
// needs no draw).
bool skill_gate(const skill_entry_t& entry, gameid::SKILL_ID barred, Logic::unit_t& unit, bool check_reserved,
                bool roll, const ai_t* behaviour);

// Whether one usage-condition record (effect kind 21) holds for the unit:
// selector 1 and 2 the turn counter divisible or not by the argument, 3 and
// 4 the unit has or lacks the argument as a condition, 5 and 6 the life
// (argument byte 1) or second-gauge (byte 2) ratio below or not below the
// record's second value. Unknown selectors and bytes, and a divisor of 0,
// never hold.
bool usage_condition_holds(const Info::Active::activeinf_t& record, Logic::unit_t& unit);

// Which of an enemy's behaviours claim a skill entry. The behaviours come
// with the enemy turn; until it installs its claims the null one says
// "Not built yet" in the log once and claims nothing.
class behaviour_claims_i {
public:
    virtual ~behaviour_claims_i() = default;
    // The behaviour's claim on the entry.
    virtual bool claimed_by(const ai_t& behaviour, const skill_entry_t& entry) = 0;
    // Whether any behaviour of the unit's own list claims the entry.
    virtual bool claimed_by_any(Logic::unit_t& unit, const skill_entry_t& entry) = 0;
};

behaviour_claims_i& behaviour_claims();
// Installs the claims; null puts the null one back.
void install_behaviour_claims(std::shared_ptr<behaviour_claims_i> claims);

}  // namespace orvik::Battle
