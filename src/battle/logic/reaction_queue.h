// The queue of reactions the rules fill: an actor's skill aimed at a unit,
// and the choice of one skill among those a unit's passives propose.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "battle/logic/flow_queues.h"
#include "data/game_ids.h"

namespace orvik::Logic {

class unit_t;

// The order number of the skill's record (its first row); false without one.
bool order_number_of(gameid::SKILL_ID skill, std::int32_t& order);

// Appends a reaction: the actor aimed at the target unit (none: no target),
// the skill (0 lets the logic choose), the order key, flag 0.
void push_reaction(flow_shared_t& reactions, unit_t& actor, unit_t* target,
                   gameid::SKILL_ID skill, std::int32_t order_key);

// One skill among proposals: duplicates and 0 dropped; of several, the one
// whose record has the highest order number (a skill without a record
// ranks highest), the lowest id among equals. 0 when none is left.
gameid::SKILL_ID choose_proposed_skill(std::vector<gameid::SKILL_ID> proposals);

}  // namespace orvik::Logic
