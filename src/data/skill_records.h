// Skill, condition, effect, item and fusion records: the battle's rules as
// they act, read from "btActive", "btPassive", "btCondition", "btEffect",
// "btItem" and "btSynthesis". Records are used in place in their table's
// block, so every layout below is the file's byte for byte (packed,
// little-endian) and stays valid for the rest of the run once loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "data/game_ids.h"
#include "data/record_range.h"
#include "files/fld_table.h"

namespace orvik::Info {

// A range shape's id: 0 none, 0x32000001 the one cell, 0x32000002
// infinity, 0x32100021 near.
using RANGE_ID = std::int32_t;
using CONDITION_ID = std::int32_t;
// The fusion table's key: the two race ids of a pair as one value, first
// in the low half, second in the high half.
using synthesiskey_t = std::uint64_t;

inline constexpr synthesiskey_t make_synthesiskey(gameid::RACE_ID first, gameid::RACE_ID second) {
    return static_cast<std::uint32_t>(first) | static_cast<synthesiskey_t>(static_cast<std::uint32_t>(second)) << 32;
}

namespace Motion {
using EFFECT_ID = std::int32_t;
}  // namespace Motion

// Conditions the code names by value.
namespace condition_ids {
inline constexpr CONDITION_ID removed_by_sure_hit = 0x29000250;  // by an efficacy-27 sure hit
inline constexpr CONDITION_ID group_behaviour_1 = 0x29000210;
inline constexpr CONDITION_ID group_behaviour_2 = 0x29000220;
inline constexpr CONDITION_ID no_viewer_effect = 0x290002D0;  // shows no effect in the condition viewers
inline constexpr CONDITION_ID down_changed = 0x29000001;      // given when a unit's down state changes
inline constexpr CONDITION_ID down_changed_2 = 0x29800002;
inline constexpr CONDITION_ID from_modifiers = 0x29800001;   // valued from the unit's modifier list
inline constexpr CONDITION_ID target_required = 0x29000020;  // a target condition can require it
}  // namespace condition_ids

#pragma pack(push, 1)

struct effectinf_t {
    Motion::EFFECT_ID id;
    std::uint8_t presentation[84];  // the battle presentation's, as stored

    static Motion::EFFECT_ID get_key(const effectinf_t& r) { return r.id; }
};

struct iteminf_t {
    gameid::ITEM_ID id;  // bits 24-31 the category, 16-23 the restriction class
    float weight;  // the drop roll's weight among the candidates
    std::int32_t buy_price;   // below 1: the shop does not offer it
    std::int32_t sell_price;  // below 1: the shop does not buy it
    std::int32_t availability;
    std::int32_t element;  // the drop roll's element; 0 drops for every element
    std::int16_t number;  // position in the file, from 1; the order of item lists
    std::uint8_t flags;   // bit 4: handled by the carried-item rules
    std::uint8_t drop_flags;  // bit 0 first-stage, bit 1 second-stage drop candidate

    static gameid::ITEM_ID get_key(const iteminf_t& r) { return r.id; }
};

struct conditioninf_t {
    CONDITION_ID id;
    std::uint8_t behaviour[20];  // read by the battle logic
    std::int32_t image;          // the icon of the condition balloon (btImage)
    std::int32_t group;          // the resistance icon (btImage); 0 = none
    Motion::EFFECT_ID effect;    // shown while the condition lasts
    std::int32_t voice_line;     // said when a unit newly gains it
    float capture_percent;
    std::uint8_t duration[3][2];  // per rate class: shortest, longest (turns)
    std::uint8_t unassigned_50[2];
    float rate[3];        // chance per rate class
    std::int32_t number;  // position in the file, from 1; the order of condition lists
    std::uint8_t flags;   // bit 3 time stop, bit 4 needs a companion, bit 7 listed
                          // by the condition screens
    std::uint8_t flags2;  // bits 4 and 5: rate-class bits
    std::uint8_t unassigned_70[2];

    static CONDITION_ID get_key(const conditioninf_t& r) { return r.id; }
};

struct synthesisinf_t {
    gameid::RACE_ID first;   // the smaller of the pair after load
    gameid::RACE_ID second;  // the larger of the pair after load
    gameid::RACE_ID result;  // 0 = none

    static synthesiskey_t get_key(const synthesisinf_t& r) { return make_synthesiskey(r.first, r.second); }

    // Puts each pair in ascending (signed) order, so the key is unordered.
    struct normalize_t {
        void operator()(synthesisinf_t* first, synthesisinf_t* last) const;
    };
};

#pragma pack(pop)

static_assert(sizeof(effectinf_t) == 88);
static_assert(sizeof(iteminf_t) == 28);
static_assert(offsetof(iteminf_t, buy_price) == 8 && offsetof(iteminf_t, sell_price) == 12 &&
              offsetof(iteminf_t, availability) == 16 && offsetof(iteminf_t, number) == 24 &&
              offsetof(iteminf_t, flags) == 26);
static_assert(sizeof(conditioninf_t) == 72);
static_assert(offsetof(conditioninf_t, image) == 24 && offsetof(conditioninf_t, group) == 28 && offsetof(conditioninf_t, effect) == 32 &&
              offsetof(conditioninf_t, voice_line) == 36 && offsetof(conditioninf_t, capture_percent) == 40 &&
              offsetof(conditioninf_t, duration) == 44 && offsetof(conditioninf_t, rate) == 52 &&
              offsetof(conditioninf_t, number) == 64 && offsetof(conditioninf_t, flags) == 68 &&
              offsetof(conditioninf_t, flags2) == 69);
static_assert(sizeof(synthesisinf_t) == 12);
static_assert(offsetof(synthesisinf_t, second) == 4 && offsetof(synthesisinf_t, result) == 8);

namespace item_flags {
inline constexpr std::uint8_t carried_rules = 0x10;
}  // namespace item_flags

namespace condition_flags {
inline constexpr std::uint8_t time_stop = 0x08;
inline constexpr std::uint8_t needs_companion = 0x10;
inline constexpr std::uint8_t listed = 0x80;
}  // namespace condition_flags

using effect_table_t = hash_fld_t<effectinf_t, Motion::EFFECT_ID, &effectinf_t::get_key>;
using item_table_t = hash_fld_t<iteminf_t, gameid::ITEM_ID, &iteminf_t::get_key, fld_detail::no_operate,
                                recorde_order_t<iteminf_t, std::int16_t, 1>>;
using condition_table_t = hash_fld_t<conditioninf_t, CONDITION_ID, &conditioninf_t::get_key, fld_detail::no_operate,
                                     recorde_order_t<conditioninf_t, std::int32_t, 1>>;
using synthesis_table_t = hash_fld_t<synthesisinf_t, synthesiskey_t, &synthesisinf_t::get_key, fld_detail::no_operate,
                                     synthesisinf_t::normalize_t>;

// The process-wide tables ("btEffect", "btItem", "btCondition",
// "btSynthesis"), each read on first use.
effect_table_t& effect_table();
item_table_t& item_table();
condition_table_t& condition_table();
synthesis_table_t& synthesis_table();

// The record of an id, or null.
const effectinf_t* find_effectinf(Motion::EFFECT_ID id);
const iteminf_t* find_iteminf(gameid::ITEM_ID id);
const conditioninf_t* find_conditioninf(CONDITION_ID id);
// The fusion record of the unordered pair, or null.
const synthesisinf_t* find_synthesis(gameid::RACE_ID a, gameid::RACE_ID b);

namespace Active {

// What a row does (the effect computation's table).
enum class EFFICACY_ID : std::int32_t {
    instant_defeat = 1,
    damage = 2,
    restore = 3,
    condition = 4,
    cure = 5,
    condition_tick = 6,
    summon = 7,
    dash = 8,
    knockback = 9,
    move_to_cell = 10,
    exchange_places = 11,
    random_variant = 12,
    capture = 13,
    steal = 14,
    refresh = 15,
    call = 16,
    leap = 22,
    deferred_follow_up = 23,
    queued_follow_up = 24,
    turn_shift = 25,
};

#pragma pack(push, 1)

// One row of an active skill; a skill is the run of rows with its id.
struct activeinf_t {
    gameid::SKILL_ID id;
    std::int32_t number;  // position in the file, from 1
    std::uint8_t unassigned_8[4];
    std::int32_t element;  // 1-5, or -1: the user's race's element
    std::uint8_t target[4];
    RANGE_ID impact_range;
    RANGE_ID effect_range;
    std::int32_t amount;
    EFFICACY_ID efficacy;
    std::int32_t condition;  // by efficacy: condition id, amount descriptor,
                             // distance, turns or skill id
    std::uint32_t modifier_flags;
    std::uint32_t effect_flags;
    double modifier[5];
    std::int32_t motion;  // also a passive owner key when not 0
    float exp_rate;
    float exp_flat;
    std::uint8_t voice_flags;
    std::uint8_t cost_flags;
    std::uint8_t cover_flags;
    std::uint8_t unassigned_103;
    std::uint32_t flags;

    static gameid::SKILL_ID get_key(const activeinf_t& r) { return r.id; }
    using fld_less = first_field_less<activeinf_t>;
};

#pragma pack(pop)

static_assert(sizeof(activeinf_t) == 108);
static_assert(offsetof(activeinf_t, number) == 4 && offsetof(activeinf_t, element) == 12 &&
              offsetof(activeinf_t, target) == 16 && offsetof(activeinf_t, impact_range) == 20 &&
              offsetof(activeinf_t, effect_range) == 24 && offsetof(activeinf_t, amount) == 28 &&
              offsetof(activeinf_t, efficacy) == 32 && offsetof(activeinf_t, condition) == 36 &&
              offsetof(activeinf_t, modifier_flags) == 40 && offsetof(activeinf_t, effect_flags) == 44 &&
              offsetof(activeinf_t, modifier) == 48 && offsetof(activeinf_t, motion) == 88 &&
              offsetof(activeinf_t, exp_rate) == 92 && offsetof(activeinf_t, exp_flat) == 96 &&
              offsetof(activeinf_t, voice_flags) == 100 && offsetof(activeinf_t, cost_flags) == 101 &&
              offsetof(activeinf_t, cover_flags) == 102 && offsetof(activeinf_t, flags) == 104);

namespace flags {
inline constexpr std::uint32_t target_filter_4 = 0x00000004;
inline constexpr std::uint32_t target_filter_8 = 0x00000008;  // also marks a flagged skill
inline constexpr std::uint32_t moving = 0x00000020;
inline constexpr std::uint32_t moving_2 = 0x00000100;
inline constexpr std::uint32_t hostile = 0x00000040;
inline constexpr std::uint32_t predicted = 0x00040000;
inline constexpr std::uint32_t keep_misses = 0x00080000;
inline constexpr std::uint32_t fixed_amount = 0x00200000;
inline constexpr std::uint32_t always_hit = 0x00800000;
inline constexpr std::uint32_t no_turn_flag = 0x01000000;
inline constexpr std::uint32_t free_skill = 0x02000000;
inline constexpr std::uint32_t clamp_gauges = 0x04000000;
inline constexpr std::uint32_t reverse = 0x08000000;
inline constexpr std::uint32_t difficulty_restore = 0x20000000;
}  // namespace flags

namespace cost_flags {
inline constexpr std::uint8_t scatter = 0x01;
inline constexpr std::uint8_t one_hit_each = 0x02;
inline constexpr std::uint8_t costs_nothing = 0x04;
inline constexpr std::uint8_t extend_effect_range = 0x40;
}  // namespace cost_flags

namespace cover_flags {
inline constexpr std::uint8_t allows_cover = 0x02;
}  // namespace cover_flags

using active_table_t = fld_t<activeinf_t, activeinf_t::fld_less, recorde_order_t<activeinf_t, std::int32_t, 1>>;
// "btActive", sorted by skill id, read on first use.
active_table_t& active_table();

// The rows of a skill in file order; empty when none.
std::span<const activeinf_t> find_activeinf(gameid::SKILL_ID id);

// A row's amount for a target with the given current and maximum values.
// With the fixed-amount flag the amount goes to fixed and the result is 0;
// else fixed is 0 and a negative amount is that percentage of the current
// value (clamped to 0..maximum), computed in 32-bit floats. A result beyond
// the 32-bit range saturates and a NaN gives 0.
std::int32_t resolve_amount(const activeinf_t& row, std::int32_t& fixed, float current, float maximum);

}  // namespace Active

namespace Passive {

// The kind of a passive; units index their passives by it. The kinds the
// battle data and logic name by value.
enum class EFFICACY_ID : std::int32_t {
    flies = 1,
    grants_skill = 2,
    parameter_modifier = 3,  // value and value2 scale and add to the parameter numbered in a
    evasion_factor = 4,
    evasion = 5,
    movement_one = 6,
    movement_change = 7,
    height_change = 8,
    damage_bonus = 9,
    damage_taken_bonus = 10,
    restore_bonus = 11,
    condition_rate_add = 12,
    condition_rate_factor = 13,
    critical_rate = 14,
    cannot_move = 21,
    no_flagged_skills = 22,
    no_common_skills = 23,
    no_moving_skills = 24,
    cure_on_receiving = 26,
    sure_hit = 27,
    action_limit = 28,
    move_limit = 29,
    trigger_guard = 32,
    follow_up = 33,
    counter = 34,
    retaliation = 35,
    silent = 36,
    trigger_gauge_drop = 37,
    revival = 38,
    trigger_condition = 39,
    trigger_appearance = 40,
    trigger_after_action = 41,
    fusion_keeps_race = 42,
    fusion_material_passive = 43,
    heredity_bonus = 44,
    condition_affinity_add = 45,
    move_rate_factor = 46,
    cell_rate_factor = 47,
    rate_flag = 48,
    skill_by_index = 49,
    skills_by_id = 50,
    follow_up_on_condition = 51,
    range_extension = 52,
    covered_by_link = 54,
    row_mark = 55,
    free_actions = 56,  // the unit's actions cost nothing from its second gauge
    no_steal = 57,
    not_fusion_material = 59,
    flank_control = 61,
    on_leaving_field = 62,
    endurance = 64,
    condition_affinity = 65,
    movement_best = 66,
    covers = 67,
    move_reactions = 68,
    resists_displacement = 72,
    // Its a values, summed with the race's base_value_74 (raceinf_t), make
    // the unit's movement value (sum_efficacy_74), which the battle adds to
    // a unit's speed.
    base_value_74 = 74,
};

// Owner keys beside race and item ids.
namespace owners {
inline constexpr std::int32_t every_human = 0x28000001;
inline constexpr std::int32_t every_valet = 0x28000002;
inline constexpr std::int32_t every_valet_2 = 0x28000007;
inline constexpr std::int32_t every_unit = 0x28000005;
inline constexpr std::int32_t element_base = 0x28010000;  // plus the element, 1 to 5
}  // namespace owners

#pragma pack(push, 1)

struct passiveinf_t {
    std::int32_t owner;
    std::int32_t number;  // position in the file, from 1
    EFFICACY_ID efficacy;
    double value;
    double value2;
    double value3;
    double value4;
    std::int32_t a, b, c,
        d;                // by efficacy; b to d also form the trigger condition
    std::uint32_t flags;  // bit 0: takes part in condition notices

    static std::int32_t get_key(const passiveinf_t& r) { return r.owner; }
    using fld_less = first_field_less<passiveinf_t>;
};

#pragma pack(pop)

static_assert(sizeof(passiveinf_t) == 64);
static_assert(offsetof(passiveinf_t, number) == 4 && offsetof(passiveinf_t, efficacy) == 8 &&
              offsetof(passiveinf_t, value) == 12 && offsetof(passiveinf_t, value2) == 20 &&
              offsetof(passiveinf_t, value3) == 28 && offsetof(passiveinf_t, value4) == 36 &&
              offsetof(passiveinf_t, a) == 44 && offsetof(passiveinf_t, b) == 48 && offsetof(passiveinf_t, c) == 52 &&
              offsetof(passiveinf_t, d) == 56 && offsetof(passiveinf_t, flags) == 60);

using passive_table_t = fld_t<passiveinf_t, passiveinf_t::fld_less, recorde_order_t<passiveinf_t, std::int32_t, 1>>;
// "btPassive", sorted by owner key, read on first use.
passive_table_t& passive_table();

// The passives of an owner key in file order; empty when none.
std::span<const passiveinf_t> find_by_owner(std::int32_t owner);

}  // namespace Passive

}  // namespace orvik::Info
