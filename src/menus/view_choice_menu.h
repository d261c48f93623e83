// The development view's "choice_menu" entry: a choice menu of the entry's
// texts in a scene of its own, centred on the design screen and moved by
// the entry's offset, that names each decided item in the log.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "graphics/development_view.h"

namespace menus {

// The entry: "items", a list of texts in which null stands for a separator
// row (at least one text); optional "header" text; optional "dx" and "dy"
// offsets from the centre in design pixels (within ±1280). Deciding an item
// logs: decided "TEXT". Null, after logging why, for a bad entry.
std::unique_ptr<graphics::view_item_t> MakeChoiceMenuView(const nlohmann::json& entry, const graphics::view_log_t& log);

}  // namespace menus
