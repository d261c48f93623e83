// The skills that units use on their own at the start and the end of a
// turn: skills their passives trigger (with a chance), the fixed skills
// every turn runs, the skills of passives a human has lost meanwhile, and
// the reactions that earlier actions left behind. The turn states keep the
// queues and call these between their steps; whatever produces an action
// is played by pushing the active-motion state (event 111) over the turn
// state, which then waits until that state pops.
//
// Every function that pushes answers true exactly when it pushed event 111.
//
// Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "battle/logic/flow_queues.h"
#include "battle/logic/logic_types.h"
#include "battle/logic/reaction_queue.h"
#include "battle/system/battle_events.h"
#include "data/game_ids.h"
#include "data/grid_cell.h"
#include "data/skill_records.h"
#include "data/stage.h"
#include "olib/chance_streak.h"
#include "olib/input_info.h"
#include "ui/bridge.h"

namespace orvik::UI {
class base_ui_state_t;
}  // namespace orvik::UI

namespace orvik::Battle {

using Logic::choose_proposed_skill;
using Logic::order_number_of;
using Logic::push_reaction;

using Info::Passive::EFFICACY_ID;
using Info::Passive::passiveinf_t;

// The efficacies of the automatic skills.
namespace auto_efficacy {
inline constexpr EFFICACY_ID turn_start_a = static_cast<EFFICACY_ID>(15);
inline constexpr EFFICACY_ID turn_start_b = static_cast<EFFICACY_ID>(16);
inline constexpr EFFICACY_ID every_turn_start = static_cast<EFFICACY_ID>(17);  // the unit's first turn too
inline constexpr EFFICACY_ID counted_a = static_cast<EFFICACY_ID>(18);
inline constexpr EFFICACY_ID counted_b = static_cast<EFFICACY_ID>(19);
inline constexpr EFFICACY_ID lost_passive = static_cast<EFFICACY_ID>(20);
inline constexpr EFFICACY_ID reaction_at_start = EFFICACY_ID::trigger_appearance;   // 40
inline constexpr EFFICACY_ID reaction_at_end = EFFICACY_ID::trigger_after_action;  // 41
}  // namespace auto_efficacy

// The fixed skills of the turn states.
namespace turn_skill {
inline constexpr gameid::SKILL_ID start_a = 0x20001018;
inline constexpr gameid::SKILL_ID start_b = 0x2000101B;
inline constexpr gameid::SKILL_ID start_c = 0x2000101A;
inline constexpr gameid::SKILL_ID end = 0x20001019;
}  // namespace turn_skill

// Conditions the passive tests name.
inline constexpr Info::CONDITION_ID auto_skill_suppressing_condition = 0x29000011;

// How the automatic skills read a passive row of efficacies 15 to 20:
//   value       the chance (15 to 19)
//   a           the skill
//   b           15 to 17: the alternative skill; 18, 19: the counted condition
//   c           15 to 17: the flags in its low byte (passive_flags below);
//               18, 19: the thresholds in turns, one byte per side index,
//               low byte first
//   d           15 to 17: the condition the flags test; 0 none
struct auto_passive_t {
    double chance = 0.0;
    gameid::SKILL_ID skill = 0;
    std::int32_t second = 0;  // alternative skill or counted condition
    std::uint8_t flags = 0;
    Info::CONDITION_ID condition = 0;
    std::array<std::uint8_t, 4> thresholds{};

    static auto_passive_t of(const passiveinf_t& row);
};

namespace passive_flags {
inline constexpr std::uint8_t suppressible = 0x01;    // not while the unit holds 0x29000011
inline constexpr std::uint8_t condition_absent = 0x02;  // the condition must be absent, not present
inline constexpr std::uint8_t needs_awake_counted = 0x04;  // some counted enemy must be awake
}  // namespace passive_flags

// FNV-1a (32 bits) over an id's four bytes, low byte first.
std::uint32_t fnv1a_32(std::int32_t id) noexcept;
struct fnv1a_hash_t {
    std::size_t operator()(std::int32_t id) const noexcept { return fnv1a_32(id); }
};

// The automatic skill queue of a turn: by the skill record's order number
// (ascending), then by skill id, the units that use it in the order they
// were queued (a unit may stand there more than once).
using skill_users_t = std::vector<std::weak_ptr<Logic::unit_t>>;
using skill_queue_t = std::map<std::int32_t, std::unordered_map<gameid::SKILL_ID, skill_users_t, fnv1a_hash_t>>;

// What the automatic skills need of the battle logic that it does not offer
// yet. The installed one answers; the null one says "Not built yet" in the
// log once and answers nothing.
class auto_action_logic_i {
public:
    virtual ~auto_action_logic_i() = default;
    // The logic's automatic action of the skill used by the unit at its own
    // cell (the fixed turn skills, the lost passives' skills); none when it
    // yields no output.
    virtual std::shared_ptr<Logic::active_output_t> compute_auto_action(Logic::unit_t& unit,
                                                                        gameid::SKILL_ID skill) = 0;
    // The skill that a passive of efficacy 40 or 41 proposes for the unit
    // in its present action context; 0 none.
    virtual gameid::SKILL_ID propose_passive_skill(Logic::unit_t& unit, const passiveinf_t& passive) = 0;
    // The summon of a pop-up enemy: the summoner uses the pop-up skill
    // (0x20001010) on the cell, calling the pick's race at its level with
    // its values; none when it yields no output. A logic that does not
    // offer it says "Not built yet" in the log once and answers none.
    virtual std::shared_ptr<Logic::active_output_t> compute_popup_summon(Logic::unit_t& summoner,
                                                                         Info::Terrain::grid_cell_t cell,
                                                                         const Info::Stage::pop_entry_t& pick);
};

auto_action_logic_i& auto_action_logic();
// Installs the logic's implementation; null puts the null one back.
void install_auto_action_logic(std::shared_ptr<auto_action_logic_i> logic);

// The streak records of queue_skill's chances, by twentieth of the chance,
// with their one generator; process-wide.
chance_table_t& auto_skill_chances();

// Runs the skill for each unit, at its own cell, in order, and pushes event
// 111 over the state with {device, the vector of the outputs} when any
// output resulted. Without a reaction queue the logic's automatic action
// computes each use; with one, an action input aimed at the unit's cell is
// resolved and may append reactions to the queue.
bool run_skill_for_units(UI::base_ui_state_t& state, gameid::SKILL_ID skill, const std::vector<Logic::unit_t*>& units,
                         const std::shared_ptr<Logic::flow_shared_t>& reactions, input_info::device device);
// A fixed skill of the turn for the units of the turn: no reaction queue,
// device -1.
bool run_turn_skill(UI::base_ui_state_t& state, gameid::SKILL_ID skill, const std::vector<Logic::unit_t*>& turn_units);

// Chooses between the skill and the alternative (chance at or below 0 the
// alternative, at or above 1 the skill, else a streak-compensated draw) and
// queues the unit under the chosen skill's order number. A choice without
// an active-skill record (0 included) queues nothing.
void queue_skill(skill_queue_t& queue, Logic::unit_t& unit, gameid::SKILL_ID skill, gameid::SKILL_ID alternative,
                 double chance);
// For each unit that is up, each of its passives of the efficacy (15, 16,
// 17), in efficacy-map order, that passes its condition, suppression and
// awake-enemy tests.
void queue_passive_skills(skill_queue_t& queue, const std::vector<Logic::unit_t*>& units, EFFICACY_ID efficacy);
// For each unit that is up, each of its passives of the efficacy (18, 19):
// with no counted condition at once, else only once the unit has held that
// condition for at least the threshold of its side (a unit without it never
// qualifies). The alternative is always none.
void queue_counted_passive_skills(skill_queue_t& queue, const std::vector<Logic::unit_t*>& units,
                                  EFFICACY_ID efficacy);
// Takes queued skills, lowest order number first, one skill at a time with
// its live users, until one pushes; false once the queue is empty.
bool drain_skill_queue(UI::base_ui_state_t& state, skill_queue_t& queue,
                       const std::shared_ptr<Logic::flow_shared_t>& reactions);

// Takes the first reaction off the queue and has the logic build its action
// (none when its actor is gone or down); pushes event 111 with {-1, the
// output} when one results.
bool play_next_reaction(UI::base_ui_state_t& state, const std::shared_ptr<Logic::flow_shared_t>& reactions);

// Each unit of a single-unit turn that is up proposes skills through its
// passives of the efficacy (40 at the turn start, 41 at the turn end); the
// chosen one is queued as a reaction on itself with order key 3. Then the
// first reaction is played when the queue holds any.
bool queue_passive_reactions(UI::base_ui_state_t& state, const std::vector<Logic::unit_t*>& turn_units,
                             const std::shared_ptr<Logic::flow_shared_t>& reactions, EFFICACY_ID efficacy);

// The efficacy-20 passives each human of the turn held when its turn state
// began: by the human's unit key, the passive rows' numbers with their
// skills.
using lost_passive_keys_t =
    std::unordered_map<gameid::UNIT_ID, std::map<std::int32_t, gameid::SKILL_ID>, fnv1a_hash_t>;
// The skills of lost passives with the humans that use them, each list
// sorted by unit key and free of duplicates.
using lost_passive_skills_t = std::map<gameid::SKILL_ID, std::vector<Logic::unit_t*>>;

void note_lost_passive_keys(lost_passive_keys_t& keys, const std::vector<Logic::unit_t*>& turn_humans);
// Forgets, for each human that has a record, the passives it still holds;
// humans left with nothing are dropped from the record. Every other human
// that is not out uses the skill of each passive it lost.
lost_passive_skills_t collect_lost_passive_skills(lost_passive_keys_t& keys,
                                                  const std::vector<Logic::unit_t*>& turn_humans);

}  // namespace orvik::Battle
