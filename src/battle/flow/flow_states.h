// The battle's flow states: the start of the battle and the turn and round
// boundaries (turn_states.h), flow control between turns (flow_control.h),
// the enemy turn (enemy_turn.h) and the battle's end (end_battle.h).
#pragma once

#include "battle/flow/end_battle.h"
#include "battle/flow/enemy_turn.h"
#include "battle/flow/event_payloads.h"
#include "battle/flow/flow_control.h"
#include "battle/flow/turn_states.h"
