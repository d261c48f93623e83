// The cursor's reading of each step's input. Placeholder until the cursor
// input lands: it says so once in the log and reads nothing.

#include <string_view>

#include "battle/hud/map_cursor.h"
#include "olib/service.h"

namespace orvik::UI::Cursor {

void shared_t::input(const inputter::state_t&) { orvik::service::report_null("cursor input", "input"); }

}  // namespace orvik::UI::Cursor
