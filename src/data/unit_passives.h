// A unit's passives and skill lists, collected on demand from the record
// tables rather than stored in the unit. Its passives come from its kind,
// its race, every unit, its element, its carried items and its own passive
// key, and are indexed by their kind of effect in the efficacy map that
// every status, skill and battle rule asks. Its active skills come from its
// race's mastery record (or from passives that stand in for it), filtered
// by its skill level, plus skills that passives grant and, for a valet, its
// one extra skill. The equipment check reads the same race flags.
//
// The unit's own operations (data/unit.h: collect_passives, efficacy_map,
// passives_of, has_efficacy, base_skills, get_skills, has_active,
// set_extra_skill, can_equip, race_can_equip) are built on the functions
// below, which work on records alone so that other units can share them.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/game_ids.h"
#include "data/skill_records.h"
#include "data/unit_model_types.h"
#include "data/unit_records.h"

namespace orvik::Data {

class unit_t;

// The source of a skill entry: from the race, or held by the valet itself.
// Any other value is the tag of the passive that grants it.
inline constexpr std::int32_t skill_source_race = 1;
inline constexpr std::int32_t skill_source_valet = 2;
// The level band of a skill that has none.
inline constexpr std::int16_t skill_level_lowest = -32768;
inline constexpr std::int16_t skill_level_unbounded = 32767;
// What BTL_GetMasterLevel answers for a skill the unit has no entry for.
inline constexpr std::int32_t no_master_level = 32767;

// Room the collection and the skill lists reserve up front.
inline constexpr std::size_t passive_reserve = 64;
inline constexpr std::size_t skill_list_reserve = 10;

// Appends a static passive for every passive record of the owner key, in
// table order. A key without records adds nothing.
void append_passives_of(std::vector<static_passive_t>& out, std::int32_t owner);

// Builds the efficacy map of the block from its passives, in their order;
// passives without a record are left out. Entries of one efficacy keep the
// order of the passives, so that "the first passive" of an efficacy is the
// first one collected.
void build_efficacy_map(passive_block_t& block);

// The skill list of a race before filtering by level (the common unit's
// base_skills), from its mastery record M:
// - no mastery record: empty;
// - when M takes skills from passives (flag bit 0) and the map holds
//   efficacy-49 passives, k = the smallest of 1 and their A values; for k 0
//   (1), every efficacy-50 passive whose A (B) is not 0 adds that skill with
//   no level band, rate 1 and the race's source. When that added any, the
//   list is complete;
// - otherwise each non-empty mastery slot in order: its skill, band and
//   percent rate (as a 32-bit float) x 0.01, the race's source.
[[nodiscard]] std::vector<skill_entry_t> mastery_skills(gameid::RACE_ID race, const efficacy_map_t& efficacies);

// The usable skills of a unit with the base list and skill level:
// 1. the base entries with rate above 0 that are held by the valet itself
//    or whose band holds the skill level (min_level <= level < level_limit),
//    in order, each with its skill's active records (an empty run when the
//    skill has none);
// 2. then the skills the unit's efficacy-2 passives grant (A the skill,
//    value above 0, a skill with active records), each once with the
//    greatest value as its rate and the C of the first passive granting it
//    as its source, sorted by the number of the skill's first active
//    record. A skill both kept and granted is listed twice.
[[nodiscard]] std::vector<mastered_active_t> usable_skills(const std::vector<skill_entry_t>& base,
                                                           std::int32_t skill_level,
                                                           const efficacy_map_t& efficacies);

// Whether one of the race's mastery slots names the (non-zero) skill; false
// without a mastery record.
[[nodiscard]] bool race_has_active(gameid::RACE_ID race, gameid::SKILL_ID skill);

// A valet's extra skill as set_extra_skill stores it: the minimum level
// brought into 1..32767, no upper bound, the valet's own source.
[[nodiscard]] skill_entry_t extra_skill_entry(gameid::SKILL_ID skill, std::int32_t min_level, double rate);

// The equip class of an item: bits 16 to 23 of its id. Classes below 0x20
// are open to every unit that takes the item's category.
[[nodiscard]] std::uint8_t item_equip_class(gameid::ITEM_ID item) noexcept;
// The human rule: categories 17 to 19; a class of 0x20 and up needs (race
// flag bit 0 and class bit 0x20) or (race flag bit 1 and class bit 0x40).
// Without a race record only classes below 0x20 pass.
[[nodiscard]] bool human_rule_can_equip(const Info::iteminf_t& item, const Info::raceinf_t* race);
// The valet rule: categories 19 and 20; a class of 0x20 and up needs class
// bit 0x80.
[[nodiscard]] bool valet_rule_can_equip(const Info::iteminf_t& item);

// BTL_IsMasterSkill: whether the skill's first active record heads one of
// the unit's usable skills. False for a skill without active records.
[[nodiscard]] bool is_master_skill(unit_t& unit, gameid::SKILL_ID skill);
// BTL_GetMasterLevel: the min_level of the skill's first entry in the
// unit's base skills, or no_master_level when it has none.
[[nodiscard]] std::int32_t master_level(unit_t& unit, gameid::SKILL_ID skill);

}  // namespace orvik::Data
