// Making valets and fusing them. A new valet gets its four individual
// parameters from the story script ("GetIndividualParam"), one inherited
// parameter at random and its own passive by a draw; a fusion merges a
// material valet into a base valet: the base may change race by the fusion
// table, takes the mean experience, keeps one chosen skill as its extra
// skill, gets a new own passive from the candidates, new individual
// parameters from the script and new inherited ones the script computes
// from both parents ("GetHeredityParam"). The camp previews a fusion first
// (synthesized_t) and applies it after; the script's BTL_Synthesize does
// both at once. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "data/game_ids.h"
#include "data/unit.h"
#include "data/unit_levels.h"
#include "data/unit_model_types.h"
#include "olib/random.h"
#include "olib/shared_string.h"

struct lua_State;

namespace orvik::Data {

using param4_t = std::array<std::int32_t, 4>;

// Tuning values the creation and the fusion read.
inline constexpr std::int32_t config_empty_skill_rate = 72;    // double, group 0; default 1.0
inline constexpr std::int32_t config_heredity_cap = 57;        // integer, group 0; default 2
inline constexpr std::int32_t config_group_rare_passive = 2;   // group of the rare passive chance
inline constexpr std::int32_t config_rare_passive_percent = 1; // double, group 2; default 0 (percent)
// The fusion pick engine's high word.
inline constexpr std::uint32_t fusion_pick_high_word = 0x0139408D;

// Fusion check codes: also battle texts of group 0.
inline constexpr std::int32_t synthesis_allowed = 0;
inline constexpr std::int32_t synthesis_same_valet = 252;
inline constexpr std::int32_t synthesis_level_too_low = 253;
inline constexpr std::int32_t synthesis_not_material = 254;
inline constexpr std::int32_t synthesis_skill_not_held = 255;

// The game variable "StageId" value that CheckKotodama sees in its stead.
inline constexpr std::int32_t kotodama_stage = 0x31000001;
inline constexpr std::int32_t kotodama_stage_seen = 0x31900010;

// One draw of the process-wide word engine (seeded once per run).
std::uint32_t random64();
// Advances the process-wide creation engine one step and gives a local
// engine with its new state: one per valet made or restored.
random_t next_creation_engine();
// True when the probability is at least 1, false at 0 or below, otherwise
// a uniform draw of the engine below it.
bool chance(double probability, random_t& engine);
// The mastery record's rare passive when it has one and the chance (tuning
// group 2 key 1, in percent) holds, else its own passive; 0 without a
// mastery record for the race.
std::int32_t pick_own_passive(random_t& engine, gameid::RACE_ID race);
// The same draw for a mastery record at hand: its rare passive by that
// chance, else its own passive (0 when it has none).
std::int32_t draw_master_ability(const Info::Master::masterinf_t& master, random_t& engine);
// Four zeros with one 1 at (a draw of the engine AND 3).
param4_t one_hot_heredity(random_t& engine);
// The empty skill entry: skill 0, levels -32768..32767, the rate of tuning
// value 72, source 0.
skill_entry_t empty_skill_entry();

// The story script's answers; four zeros when the script host has no state,
// the function is missing or fails, or gives no table.
param4_t get_individual_param();
param4_t get_heredity_param(const param4_t& base, const param4_t& material, const param4_t& bonus);
// The first result on the stack at index as four integers: elements 1 to 4
// that exist and are numbers, the rest 0; not a table gives four zeros.
param4_t read_lua_int4(lua_State* L, int index);
// "CheckKotodama"'s first result as an integer when a number, else 0.
std::int32_t check_kotodama();
// As check_kotodama, with "StageId" 0x31000001 shown as 0x31900010 during
// the call and put back after.
std::int32_t check_kotodama_for_stage();

// A new valet of the race, not registered: serial, random word, individual
// parameters, a one-hot inherited parameter, its own passive and an empty
// extra skill of source 2.
std::shared_ptr<valet_t> create_valet(gameid::RACE_ID race);

// The checks, in this order: 254 the material has an efficacy-59 passive;
// 252 the same valet; 253 the base's raw level is below the sum of its
// heredity params; 0 allowed.
std::int32_t check_synthesis(valet_t& base, valet_t& material);
// As check_synthesis, then 255 when the skill (not 0) is in neither valet's
// base skill list.
std::int32_t check_synthesis_skill(valet_t& base, valet_t& material, gameid::SKILL_ID skill);
// The skill's entry in the base's base skill list, else the material's,
// else the empty entry (also for skill 0).
skill_entry_t find_inheritable_skill(valet_t& base, valet_t& material, gameid::SKILL_ID skill);

// What the camp shows of a valet before and after a fusion.
struct valet_summary_t {
    gameid::RACE_ID race = 0;
    shared_wstring_t name;
    std::int32_t heredity_sum = 0;
};
valet_summary_t make_valet_summary(const valet_t& valet);

// One parent of a fusion.
struct heredity_source_t {
    param4_t heredity_params {};
    std::shared_ptr<valet_t> shared;
    valet_t* valet = nullptr;
};

// A skill of the result race with whether it is usable at the result's
// skill level.
struct skill_view_entry_t {
    skill_entry_t entry;
    bool usable = false;
};

// The fusion preview of base and material: nothing changed yet.
struct synthesized_t {
    synthesized_t(const std::shared_ptr<valet_t>& base, const std::shared_ptr<valet_t>& material);

    // A copy with the chosen skill to inherit.
    synthesized_t with_skill(const skill_entry_t& entry) const;

    heredity_source_t base;
    heredity_source_t material;
    gameid::RACE_ID race = 0;
    std::int32_t element = 0;
    shared_wstring_t name;
    level_result_t levels;
    std::vector<skill_entry_t> skills;
    std::vector<skill_view_entry_t> skill_view;
    std::uint32_t random_mix = 0;
    std::int32_t heredity_cap = 0;
    param4_t heredity_bonus {};
    std::vector<std::int32_t> passive_candidates;
    gameid::SKILL_ID chosen_skill = 0;
    skill_entry_t inherited;
};

// Before and after of a fusion applied.
struct synthesis_record_t {
    valet_summary_t before;
    valet_summary_t material;
    std::shared_ptr<valet_t> base;
};
// Applies the fusion to the base (race, experience, extra skill, own
// passive, parameters, random word), removes the material and refreshes
// the base.
synthesis_record_t synthesize(valet_t& base, const synthesized_t& result);

// The script's fusion: both ids valets, the check 0, then preview, the
// chosen skill and apply; the base's id, or 0.
gameid::UNIT_ID synthesize_by_id(gameid::UNIT_ID base, gameid::UNIT_ID material, gameid::SKILL_ID skill);

}  // namespace orvik::Data
