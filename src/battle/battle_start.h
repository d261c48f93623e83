// The battle area's part of the program's start-up.
#pragma once

namespace orvik::Battle {

// Installs what the battle area fills for the areas beneath it.
void InstallBattleSystem();

}  // namespace orvik::Battle
