// What a highlighted skill would do to each unit, shown on the field while
// the player browses a skill list: the passive bonuses on the units they
// favour, the resistance levels to the skill's conditions, and the life
// each target's hit-point bar would be left with.
//
// Main thread only: the gauge preview runs the skill's forecast on the live
// units and puts them back before it returns.
#pragma once

#include <memory>
#include <vector>

#include "battle/logic/skill_set.h"
#include "battle/logic/unit.h"

namespace orvik::Battle {

// Appends the viewers of the actor's skill to the nodes: an affinity viewer
// (the bonus x 100, rounded half to even) and a resisted-conditions viewer
// (the conditions with a level other than 0) for every unit with a view,
// and every target's predicted life on its hit-point bar, each shown while
// its node is held.
void add_unit_previews(std::vector<std::shared_ptr<const void>>& nodes, Logic::unit_t& actor,
                       const Logic::skill_use_t& use);

}  // namespace orvik::Battle
