#include "battle/battle_start.h"

namespace orvik::Battle {

// TEMP: filled by the battle system's installation.
void InstallBattleSystem() {}

}  // namespace orvik::Battle
