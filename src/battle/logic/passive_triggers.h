// The passives that make a unit answer with a skill of its own after an
// action: the four hooks the resolution runs over its working records (a
// gauge that dropped, a condition held, an entry onto the field, the action
// just taken), the step that queues the chosen answer, and the chance-gated
// trigger test of a passive: whether a passive of the appearance (efficacy
// 40) or after-action (efficacy 41) kind, or one the turn states weigh,
// offers its skill now. Each passive names a skill, up
// to four conditions on the unit and the field, and two chances; the caller
// says which chance applies. The test runs over a context made for one unit
// and one terrain, which caches what it learns for one pass over the unit's
// passives: a condition is tested once, and a skill is drawn for once, so
// that two passives offering the same skill fire or fail together.
//
// Main thread only: the generator and the streak tables are not locked.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "battle/logic/unit.h"
#include "data/game_ids.h"
#include "data/skill_records.h"
#include "data/terrain.h"
#include "olib/chance_streak.h"
#include "olib/random.h"

namespace orvik::Logic {

class flow_shared_t;
namespace ActiveWork {
class unit_t;
}

// The condition bits of a trigger entry (field b of the passive).
namespace trigger_bits {
// The unit may take a move action now (check_usable answers 0).
inline constexpr std::int32_t usable = 0x01;
// The unit could use some skill.
inline constexpr std::int32_t any_skill = 0x02;
// A unit of the other side stands in this unit's walk range or attack area.
inline constexpr std::int32_t foe_in_reach = 0x04;
// This unit stands in the walk range or attack area of a unit of the other
// side.
inline constexpr std::int32_t in_foes_reach = 0x08;
inline constexpr std::size_t count = 4;
}  // namespace trigger_bits

// A cached condition result: not yet tested, holds, fails.
inline constexpr std::int32_t trigger_untested = 0;
inline constexpr std::int32_t trigger_holds = 1;
inline constexpr std::int32_t trigger_fails = -1;

// What one pass over a unit's passives has learnt. Made for one unit and
// one terrain (both must outlive it), dropped after the pass.
struct trigger_context_t {
    trigger_context_t(unit_t& unit, Info::Terrain::terraininf_t& terrain);

    unit_t* unit;
    Info::Terrain::terraininf_t* terrain;
    // By condition bit 0 to 3: trigger_untested, trigger_holds or
    // trigger_fails.
    std::array<std::int32_t, trigger_bits::count> conditions{};
    // By unit key, then skill: 0 not drawn yet, 1 fired, -1 did not fire.
    std::unordered_map<gameid::UNIT_ID, std::unordered_map<gameid::SKILL_ID, std::int32_t>> decisions;
};

// The trigger block of a passive record: the first chance (value), the
// second chance (value2), the skill it offers (a, 0 offers nothing) and the
// condition bits (b).
struct trigger_entry_t {
    double first_chance = 0.0;
    double second_chance = 0.0;
    gameid::SKILL_ID skill = 0;
    std::int32_t bits = 0;

    static trigger_entry_t of(const Info::Passive::passiveinf_t& passive);
};

// The entry's skill when the passive fires, else 0. Every condition bit set
// must hold (each tested at most once per context, in bit order, the first
// failing one ending the test). Then p is the first chance when
// `use_first_chance`, else the second: at or above 1 the passive fires
// without a draw, at or below 0 it never does; in between the skill is
// drawn for once per context and unit, with the chance test over the
// streak record of p's thirtieth in the table of the unit's team, and every
// later entry offering that skill in the context shares the decision. A
// failed draw keeps the generator's step and the record's update.
gameid::SKILL_ID chance_trigger(trigger_context_t& context, const trigger_entry_t& entry, bool use_first_chance);

// chance_trigger over the passive record's trigger block.
gameid::SKILL_ID evaluate_trigger(trigger_context_t& context, const Info::Passive::passiveinf_t& passive,
                                  bool use_first_chance);

// The triggers' chance: one generator, seeded on first use, and by team (0
// the player side, 1 the others) the streak records by thirtieth of the
// chance. They last for the process and are never reset between battles.
struct trigger_chance_state_t {
    random_t engine;
    std::array<std::unordered_map<std::int32_t, streak_t>, 2> streaks;
};
trigger_chance_state_t& trigger_chance_state();

// --- the reaction hooks ---------------------------------------------------

// The unit's passives of one efficacy in its passive table order.
std::vector<const Info::Passive::passiveinf_t*> passives_in_order(unit_t& unit, Info::Passive::EFFICACY_ID efficacy);

// Skill proposals with their weights (always 0 here), made at the first one.
using reaction_candidates_t = std::vector<std::pair<gameid::SKILL_ID, std::int32_t>>;
// The order key (and mode) of the answer a passive proposes after an action.
inline constexpr std::int32_t passive_reaction_order_key = 4;

// Life and second-gauge ratios before the action, then after it, each the
// gauge over its maximum in single precision; a gauge without a maximum
// counts as empty.
using gauge_ratios_t = std::array<float, 4>;
gauge_ratios_t gauge_ratios_of(const ActiveWork::unit_t& record);
// Whether a gauge-drop row proposes its skill (field a): the ratio of the
// gauge it selects (field b: 0 life, 1 second gauge) went from above its
// threshold (value) to at or below it, both widened to double.
bool gauge_row_proposes(const Info::Passive::passiveinf_t& row, const gauge_ratios_t& ratios);

// Whether the record's unit may answer through the hooks: a unit of the
// player side (the record's player view is set) that stands, by the
// record's down kind when it has one, else by the unit's own down state.
bool reaction_eligible(const ActiveWork::unit_t& record);

// The hooks. The resolution calls the first two for every working record
// and then for the acting unit's; the appearance hook for every record when
// the action carries a summon choice; the after-action hook once, on the
// acting unit's record, when the action charges its costs. Each runs only
// for an eligible unit:
// - gauge_reaction also needs the unit to have been standing when its
//   record was made (down_before 0), and a ratio now below the one before;
//   its gauge-drop rows (efficacy 37) then propose by gauge_row_proposes.
// - condition_reaction needs a condition of the any_condition_bit_4 class;
//   each condition row (efficacy 39) proposes its skill (a) while the unit
//   holds the row's condition (b).
// - summon_reaction needs the unit to have entered the field during the
//   action (appeared); after_action_reaction needs nothing more. Their rows
//   (efficacy 40 and 41) propose what chance_trigger gives at the second
//   chance, over one context for the unit and the terrain.
// Whatever is proposed goes to queue_triggered_skill.
void gauge_reaction(ActiveWork::unit_t& record, flow_shared_t& flow);
void condition_reaction(ActiveWork::unit_t& record, flow_shared_t& flow);
void summon_reaction(ActiveWork::unit_t& record, flow_shared_t& flow, Info::Terrain::terraininf_t& terrain);
void after_action_reaction(ActiveWork::unit_t& record, flow_shared_t& flow, Info::Terrain::terraininf_t& terrain);

// Chooses one skill among the candidates (none: nothing; duplicates and 0
// dropped; of several, the highest order number, a skill without a record
// ranking highest, the lowest id among equals, as choose_proposed_skill)
// and queues it as the unit's reaction on itself: mode and order key
// passive_reaction_order_key, range not ignored. Deliberately a scripted
// action of its own order key rather than a follow-up request (which would
// take key 0): the flow sorts it behind the follow-ups of the action.
void queue_triggered_skill(const std::unique_ptr<reaction_candidates_t>& candidates, unit_t& unit,
                           flow_shared_t& flow);

}  // namespace orvik::Logic
