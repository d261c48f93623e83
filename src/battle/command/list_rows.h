// The rows of the battle's list screens: one shared list row with its user
// value, text colour, cells, decide and preview callbacks, enabled, and the
// next item serial (the same count the choice items take). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "olib/input_info.h"
#include "ui/menu/list_menu.h"

namespace orvik::Battle {

// Told the device that decided the row.
using row_decide_t = std::function<void(input_info::device)>;
// Fills the handles of the row's preview; the menu keeps them while the row
// is highlighted.
using row_preview_t = std::function<void(std::vector<std::shared_ptr<const void>>&)>;

// A row in the colour with the cells (at most four are kept), deciding and
// previewing through the callbacks (each may be empty). The menu's button
// number reaches the decide callback as the device of that number.
std::shared_ptr<widget::Menu::list_item_t> make_list_row(std::int32_t user_value, std::uint32_t color,
                                                         std::vector<std::u16string> cells, row_decide_t decide,
                                                         row_preview_t preview);

}  // namespace orvik::Battle
