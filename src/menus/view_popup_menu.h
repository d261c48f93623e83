// The development view's "popup_menu" entry: a popup menu of the entry's
// items, centred across the screen at the entry's height, given the focus,
// that names each decided item and each cancel in the log.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "graphics/development_view.h"

namespace menus {

// The entry: "items", a list (at least one) whose members are texts or
// objects {"text": TEXT, "unselectable": true or false, "help": TEXT};
// optional "y", the menu's top in pixels (0 to 720; centred without it);
// optional "item_height" (12 to 120, 30 by default). Deciding item N logs
// "popup menu decided item N"; a cancel logs "popup menu cancelled". Null,
// after logging why, for a bad entry.
std::unique_ptr<graphics::view_item_t> MakePopupMenuView(const nlohmann::json& entry, const graphics::view_log_t& log);

}  // namespace menus
