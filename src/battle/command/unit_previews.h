// What an action would do to each unit, shown on the field while the
// player browses a skill list, aims an action or looks over the map: the
// passive bonuses on the units they favour, the resistance levels to the
// skill's conditions, and the life each target's hit-point bar would be
// left with.
//
// Main thread only: the gauge preview runs the skill's forecast on the live
// units and puts them back before it returns.
#pragma once

#include <memory>
#include <vector>

#include "battle/logic/action_previews.h"
#include "battle/logic/skill_set.h"
#include "battle/logic/unit.h"

namespace orvik::Battle {

// The battle logic's three per-unit lists for an action: the affinities
// (the units its passives favour, with the bonus), the resisted conditions
// (only units with a level other than 0 for some condition) and each
// target's predicted life.
struct unit_preview_lists_t {
    std::vector<Logic::passive_bonus_t> affinities;
    std::vector<Logic::condition_preview_t> resisted;
    std::vector<Logic::gauge_preview_t> gauges;
};

// The lists for the actor's skill use.
unit_preview_lists_t action_preview_lists(Logic::unit_t& actor, const Logic::skill_use_t& use);

// The entries of the lists that are the unit's.
unit_preview_lists_t preview_lists_of(const unit_preview_lists_t& lists, const Logic::unit_t& unit);

// An affinity as the HUD shows it: value x 100, rounded half to even.
std::int32_t affinity_percentage(double value);

// Appends the lists' viewers to the nodes: an affinity viewer and a
// resisted-conditions viewer for every unit that still has a view, and
// every target's predicted life on its hit-point bar, each shown while its
// node is held.
void add_unit_previews(std::vector<std::shared_ptr<const void>>& nodes, const unit_preview_lists_t& lists);
// The same for the actor's skill use.
void add_unit_previews(std::vector<std::shared_ptr<const void>>& nodes, Logic::unit_t& actor,
                       const Logic::skill_use_t& use);

}  // namespace orvik::Battle
