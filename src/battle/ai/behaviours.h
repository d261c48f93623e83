// The enemy behaviours: small decision modules an enemy carries when it owns
// one of four special skills (hakkou, random warp, swap with a friend, call),
// the per-unit list the enemy turn asks them from, and the claims the skill
// gate reads (a behaviour's skills are refused to every other search).
//
// No behaviour reports an action of its own: each decide leaves `acted`
// clear. When its conditions hold a behaviour prepares an action input for
// its skill on a fitting target, bars that skill for the unit for the rest
// of its turn, and drops the input when it returns; the hakkou behaviour
// also forbids the last resort. This is deliberate, the game's own way: the
// behaviours steer the other searches away from their skills and never act
// themselves. The engines they draw from move either way, so a replay
// follows the same draws.
//
// Main thread only, inside the enemy turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "battle/ai/ai_random.h"
#include "battle/ai/plan_context.h"
#include "data/game_ids.h"
#include "data/terrain.h"
#include "olib/any.h"
#include "olib/pre_shared.h"

namespace orvik::Logic {
class enemy_t;
class unit_t;
}  // namespace orvik::Logic

namespace orvik::Battle {

class compute_enemy_state_t;  // the enemy turn state (battle/flow/enemy_turn.h)

// Skill ids, effect kinds, conditions and tuning keys the behaviours read.
namespace behaviour_ids {
inline constexpr std::int32_t kind_random_warp = 10;
inline constexpr std::int32_t kind_swap_friendly = 11;
inline constexpr std::int32_t kind_call = 16;
// Conditions that lower a call's chance: uses of the skill, a live unit of a
// race, live counted enemies, the caller's life ratio.
inline constexpr std::int32_t kind_call_uses = 17;
inline constexpr std::int32_t kind_call_race_alive = 18;
inline constexpr std::int32_t kind_call_counted = 19;
inline constexpr std::int32_t kind_call_life = 20;
// While the unit has it, hakkou prepares nothing.
inline constexpr Info::CONDITION_ID hakkou_blocked = 0x290002e0;
// A unit at or below this share of its life is in a pinch.
inline constexpr double pinch_ratio = 0.2;
// "btConfig" group 0: a call's race cost and live-unit multipliers, and the
// swap behaviour's life-ratio threshold.
inline constexpr std::int32_t key_call_race_cost = 60;
inline constexpr std::int32_t key_call_live_units = 61;
inline constexpr std::int32_t key_swap_threshold = 76;
}  // namespace behaviour_ids

// A decision module of an enemy unit. The enemy turn asks `decide` of every
// behaviour of the unit's list, in list order, once per candidate set; the
// skill gate asks `applies_to`.
class ai_t : public virtual virtual_t {
public:
    // What a decide call tells the enemy turn.
    struct result_t {
        bool acted = false;             // an action was executed (never, here)
        bool allow_last_resort = true;  // cleared: the last resort is not tried
        bool allow_default = true;      // cleared: the default action is not tried
    };

    // Lower values are asked first; equal values in an order drawn anew
    // for each of the unit's turns.
    virtual std::int32_t priority() const = 0;
    // Whether the behaviour claims the skill entry.
    virtual bool applies_to(const skill_entry_t& entry) const;
    // Whether the behaviour has a prepare step worth calling.
    virtual bool wants_prepare() const;
    // The parameter its decide takes; empty in the base form.
    virtual Any::any_t prepare(Logic::enemy_t& unit, plan_context_t& context);
    // The base form does nothing and allows everything.
    virtual result_t decide(compute_enemy_state_t& state, Logic::enemy_t& unit, plan_context_t& context,
                            const candidate_set_t& set, const Any::any_t& start_parameter,
                            Info::Terrain::terraininf_t& terrain, bool can_act, bool can_move,
                            const Any::any_t& parameter);
};

// The skill 0x20f00001 fired on the unit's own cell. Its presence alone
// keeps the last resort away whenever the unit can act or move.
class hakkou_ai_t final : public ai_t {
public:
    std::int32_t priority() const override { return 0; }
    // The entry's first record is the hakkou skill.
    bool applies_to(const skill_entry_t& entry) const override;
    result_t decide(compute_enemy_state_t& state, Logic::enemy_t& unit, plan_context_t& context,
                    const candidate_set_t& set, const Any::any_t& start_parameter,
                    Info::Terrain::terraininf_t& terrain, bool can_act, bool can_move,
                    const Any::any_t& parameter) override;
};

// Call skills (effect kind 16): brings a unit of a race onto a free cell.
// A call skill's chance is drawn at most once per turn of the unit and
// remembered for the rest of that turn.
class caller_ai_t final : public ai_t {
public:
    // 32-bit FNV-1a over the id's four bytes, low byte first.
    struct skill_id_hash_t {
        std::size_t operator()(gameid::SKILL_ID id) const noexcept;
    };
    using chance_memory_t = std::unordered_map<gameid::SKILL_ID, bool, skill_id_hash_t>;

    caller_ai_t();
    std::int32_t priority() const override { return 1; }
    // Some record of the entry is a call record.
    bool applies_to(const skill_entry_t& entry) const override;
    result_t decide(compute_enemy_state_t& state, Logic::enemy_t& unit, plan_context_t& context,
                    const candidate_set_t& set, const Any::any_t& start_parameter,
                    Info::Terrain::terraininf_t& terrain, bool can_act, bool can_move,
                    const Any::any_t& parameter) override;

    // The unit's own turn count at the last decide.
    std::int32_t turn_stamp = 0;
    // The chance draw of each call skill (by skill id) in the current turn;
    // 8 buckets and a maximum load factor of 1.0 when made.
    chance_memory_t chance_memory;
};

// Random-warp skills (effect kind 10), used on the unit's own cell when it
// is in a pinch and a player unit can reach it.
class random_warp_ai_t final : public ai_t {
public:
    std::int32_t priority() const override { return 2; }
    bool applies_to(const skill_entry_t& entry) const override;
    result_t decide(compute_enemy_state_t& state, Logic::enemy_t& unit, plan_context_t& context,
                    const candidate_set_t& set, const Any::any_t& start_parameter,
                    Info::Terrain::terraininf_t& terrain, bool can_act, bool can_move,
                    const Any::any_t& parameter) override;
};

// Swap-with-a-friend skills (effect kind 11): offered to friends in danger
// through the support search. Its decide works only with the parameter its
// prepare makes; the enemy turn does not call prepare, so there it does
// nothing but answer.
class swap_friendly_ai_t final : public ai_t {
public:
    // What prepare found.
    struct prm_t {
        double threshold = 1.0;  // tuning key 76
        bool pinch = false;      // the unit's life was at most 0.2 of its maximum
        bool healthy = false;    // its life ratio was at least the threshold
        candidate_set_t::list_t entries;  // the unit's entries with a swap record
    };

    std::int32_t priority() const override { return 2; }
    bool applies_to(const skill_entry_t& entry) const override;
    bool wants_prepare() const override { return true; }
    // A prm_t when the unit is in a pinch or healthy and one of its swap
    // entries passes the gate; otherwise empty.
    Any::any_t prepare(Logic::enemy_t& unit, plan_context_t& context) override;
    // Without a prm_t in the parameter it returns at once.
    result_t decide(compute_enemy_state_t& state, Logic::enemy_t& unit, plan_context_t& context,
                    const candidate_set_t& set, const Any::any_t& start_parameter,
                    Info::Terrain::terraininf_t& terrain, bool can_act, bool can_move,
                    const Any::any_t& parameter) override;
};

using behaviour_list_t = std::vector<std::unique_ptr<ai_t>>;

// The unit's behaviours in the order they are asked. Built on the first
// call from the unit's skills (at most one of each kind) and kept while the
// unit lives; a unit without any gets the one shared empty list. From the
// second behaviour on, the list is shuffled with the first engine of the
// unit's engine set and stable-sorted by priority on the first call of each
// of the unit's turns (its own turn count), and keeps that order for the
// rest of the turn.
const behaviour_list_t& unit_behaviours(Logic::enemy_t& unit);

// The shared empty list of every unit without behaviours.
const behaviour_list_t& shared_empty_behaviour_list();

// The AI engine set of the unit's race, linked on the unit at first use so
// that the unit keeps drawing from the same set.
ai_engine_set_t& unit_engine_set(Logic::enemy_t& unit);

// The claims of the behaviours of each enemy's own list, for the skill
// gate; installed by the battle's start-up.
std::shared_ptr<behaviour_claims_i> make_behaviour_claims();

}  // namespace orvik::Battle
