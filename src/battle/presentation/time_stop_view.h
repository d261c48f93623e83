// The time stop's view objects (battle/logic/time_stop_view.h): the HUD's
// field inversion and the inverted-units node, each in a process-wide weak
// holder, so that time stops that live at once share them and they go with
// the last. Main thread only.
#pragma once

#include <memory>

#include "battle/logic/time_stop_view.h"

namespace orvik::UI {
class invert_field_t;
}  // namespace orvik::UI

namespace orvik::Battle::View {

class invert_units_t;

std::weak_ptr<UI::invert_field_t>& invert_field_holder();
std::weak_ptr<invert_units_t>& invert_units_holder();

std::shared_ptr<Logic::time_stop_view_t> make_time_stop_view();

}  // namespace orvik::Battle::View
