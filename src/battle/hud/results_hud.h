// What an action's results show on the HUD: the "Karuma" viewer counts to
// the new value, the message lines show on the message bar and the drop
// viewer pops the pictures over a unit.
// Main thread only.
#pragma once

#include <memory>

#include "battle/presentation/action_results.h"

namespace orvik::UI {

std::shared_ptr<Battle::results_hud_t> make_results_hud();

}  // namespace orvik::UI
