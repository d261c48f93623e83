// The running battle's answers to the rewards of an action
// (battle/logic/rewards_service.h). Main thread only.
#pragma once

#include <memory>

#include "battle/logic/rewards_service.h"

namespace orvik::Battle {

// The running battle's rewards, read through current_system at each call:
// the money factor of every group is the battle's money rate (its third
// reward rate); the "Karuma" values are the stage's record (small, large,
// boss); the completion check is the stage's "CheckKotodama". The defeat
// experience and the race drop table are not built yet: each says so once
// and answers nothing.
std::shared_ptr<rewards_service_t> make_battle_rewards_service();

}  // namespace orvik::Battle
