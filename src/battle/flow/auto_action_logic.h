// The battle logic behind the automatic skills: the automatic action of a
// unit at its own cell, the skills the passives of efficacies 40 and 41
// propose, and the pop-up summon, which calls the stage's pick in through
// the pop-up skill. Main thread only.
#pragma once

#include <memory>

#include "battle/flow/auto_skills.h"

namespace orvik::Battle {

// The pop-up skill: its call row brings the stage's pick onto the cell.
inline constexpr gameid::SKILL_ID popup_skill = 0x20001010;

std::shared_ptr<auto_action_logic_i> make_auto_action_logic();

}  // namespace orvik::Battle
