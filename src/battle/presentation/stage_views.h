// The views the battle's set-up makes of its units and what it counts of
// them, and the screens' side of the running battle's joins
// (battle/system/screen_joins.h). Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "battle/system/screen_joins.h"

namespace orvik::Logic {
class unit_t;
}  // namespace orvik::Logic

namespace orvik::Battle::View {
class unit_t;
}  // namespace orvik::Battle::View

namespace orvik::Battle {

// The view of a battle unit: a unit that already has one gets its cell,
// level and direction copied in and its puppet placed again; else a new
// view is made from the unit's description (enlarged: its puppet at scale
// 1.5) and kept by the unit. A view that cannot be made is logged as
// "View unit creation failure. #<key>" and answers empty.
std::shared_ptr<View::unit_t> make_view_unit_init(Logic::unit_t& unit, std::uint8_t enlarged = 0);

// Raises the progress by the step time over `seconds` at every running
// step of the current advancer container, up to 1.0, and then leaves; the
// current suicider container keeps it until then.
void start_fade_in(std::shared_ptr<double> progress, double seconds);

// What the battle shows once its stage is set up: the live view units, the
// ley-line views of the logic's ley-line cells, and the view units that
// faint.
battle_view_count_t count_battle_view();

std::shared_ptr<screen_joins_t> make_screen_joins();

}  // namespace orvik::Battle
