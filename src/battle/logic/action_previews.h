// What an action would do, shown while the player chooses a skill and its
// target: how much the actor's and the targets' passives favour the blow,
// which of the skill's conditions each unit resists or is weak to, what
// each target's life would read after the skill's other effects, and where
// a skill that moves its user leaves it.
//
// The gauge preview runs the real resolution on the live units under a
// forecast scope and puts every unit back before it returns, so that a
// preview leaves the battle as it found it. Main thread only: it must not
// overlap any other use of the units or of the cell index.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "battle/logic/action_input.h"
#include "battle/logic/skill_set.h"
#include "battle/logic/unit.h"
#include "data/game_ids.h"
#include "data/terrain.h"

namespace orvik::Logic {

// A unit the actor's and its own passives favour, with the bonus they add.
struct passive_bonus_t {
    unit_t* unit = nullptr;
    double bonus = 0.0;
};

// The conditions of a skill a unit resists (level 1, 2) or is weak to (-1).
struct condition_preview_t {
    unit_t* unit = nullptr;
    std::vector<std::pair<Info::CONDITION_ID, std::int32_t>> levels;
};

// A unit as a gauge preview found it, and the reference that keeps it
// alive until it is put back.
struct preview_snapshot_t {
    std::int32_t facing = 0;
    cell_t cell{};
    float life = 0.0f;
    float second = 0.0f;
    std::shared_ptr<unit_t> unit;
};

// One target of a gauge preview: its life before and as predicted after
// the skill, and its life maximum before.
struct gauge_preview_t {
    gameid::UNIT_ID key = 0;
    float life_before = 0.0f;
    float life_after = 0.0f;
    float max_before = 0.0f;
    unit_t* unit = nullptr;
};

// Where a skill leaves its user: whether it moves it, its facing and cell.
struct end_cell_t {
    bool moves = false;
    std::int32_t facing = 0;
    cell_t cell{};
};

// The units a preview of the actor's skill is shown for: the enemies of a
// player-side actor (side flags not 0), the player side for any other.
std::vector<unit_t*> preview_candidates(const unit_t& actor);

// The passive bonuses of a damage skill over the candidates: the actor's
// damage bonuses (efficacy 9) and each candidate's damage-taken bonuses
// (efficacy 10) whose condition carries flags A bit 0x20, that apply and
// whose required condition (value2) is none or held by their owner. Empty
// unless some row damages (efficacy 2) without modifier flag 0x200;
// entries whose bonus rounds to 0 % are left out. A null terrain takes the
// battle's.
std::vector<passive_bonus_t> passive_bonuses(const skill_set_t& skill, unit_t& actor,
                                             const Info::Terrain::terraininf_t* terrain = nullptr);

// A unit's resistance level to a condition: the greatest value of its
// efficacy-65 passives listing the condition (0 when none does), plus the
// value of every efficacy-45 passive for each time it lists it, the sum
// limited to -1 .. 2 and truncated.
std::int32_t condition_resistance(unit_t& unit, Info::CONDITION_ID condition);

// Adds to `result` the levels other than 0 of every condition the skill
// inflicts (an instant defeat with effect flag 0x10: the fallen condition;
// a condition row: its condition) for each unit. An empty result first
// gets one empty entry per unit; a result already filled keeps its entries,
// which must be the units' in order.
void condition_previews(const skill_set_t& skill, const std::vector<unit_t*>& units,
                        std::vector<condition_preview_t>& result);

// The targets' life after the skill's rows other than damage and restore,
// by a forecast of the use at the actor's own cell: one entry per unit the
// skill's target condition admits, 0 for one the forecast would defeat. No
// entries when no damage or restore row acts on life. Every unit of the
// battle has its gauges, conditions, links, home marker, cell and facing as
// before when this returns, also when it is left by an exception; what the
// forecast itself leaves alone (timing, tallies, ley lines, items, alerts,
// the generators and streak records) it never touches.
std::vector<gauge_preview_t> gauge_preview(unit_t& actor, const skill_use_t& use);

// What the unit would recover: the rise of its life and of its second
// gauge summed over the recovery skills, each rise above 0.1 counted as its
// round-half-even value and at least 1.
struct recovery_gain_t {
    std::int32_t life = 0;
    std::int32_t second = 0;
};

// Runs each computation on the unit in turn, each from the battle as it
// was: every unit is put back (gauges, conditions, cells) after each one,
// also when a computation throws, and the exception then goes on. A unit
// that is not in the battle gains nothing and nothing runs.
using recovery_computation_t = std::function<void(unit_t& unit, gameid::SKILL_ID skill)>;
recovery_gain_t recovery_preview(unit_t& unit, std::span<const gameid::SKILL_ID> skills,
                                 const recovery_computation_t& compute);
// The usual computation: the skill used by the unit at its own cell.
void compute_skill_here(unit_t& unit, gameid::SKILL_ID skill);

// Where the skill's leap row (efficacy 22), when it has one, leaves the
// actor aimed at the cell: facing toward the aim (kept when the aim is its
// own cell), the landing of the leap. Without a leap: not moved, the
// actor's cell and facing. A null terrain takes the battle's.
end_cell_t leap_end_cell(unit_t& actor, const skill_set_t& skill, cell_t aim,
                         Info::Terrain::terraininf_t* terrain = nullptr);

// The form the command input asks: as leap_end_cell, over the skill with
// its linked skills (efficacy 24) when it links any, so that a linked
// skill's leap counts too.
end_cell_t end_cell(unit_t& actor, const skill_set_t& skill, cell_t aim,
                    Info::Terrain::terraininf_t* terrain = nullptr);

}  // namespace orvik::Logic
