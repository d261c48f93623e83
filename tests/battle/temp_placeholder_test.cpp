// TEMP: removed once the battle's own tests exist.
#include <gtest/gtest.h>

#include "battle/battle_start.h"

TEST(BattleTemp, Links) { orvik::Battle::InstallBattleSystem(); }
