// The HUD's viewers over a view unit, installed for the battle: the
// conditions over it, its ability names, its affinity and resistance hints
// while a skill is aimed. Main thread only.
#pragma once

#include <memory>

#include "battle/presentation/view_unit.h"

namespace orvik::UI {

std::shared_ptr<Battle::View::unit_viewers_i> make_hud_unit_viewers();

}  // namespace orvik::UI
