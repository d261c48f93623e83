#include "battle/flow/transition_table.h"

#include <gtest/gtest.h>

TEST(BattleTransitionTable, Links) { SUCCEED(); }
