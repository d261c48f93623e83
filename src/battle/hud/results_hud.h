// What an action's results show on the HUD: the "Karuma" viewer counts to
// the new value and the message lines show on the message bar. The pop-ups
// over a unit come with their viewer and say so in the log until then.
// Main thread only.
#pragma once

#include <memory>

#include "battle/presentation/action_results.h"

namespace orvik::UI {

std::shared_ptr<Battle::results_hud_t> make_results_hud();

}  // namespace orvik::UI
