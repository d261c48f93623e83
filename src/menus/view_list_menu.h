// The development view's "list_menu" entry: a list menu of the widget
// toolkit with a header row, a left name column and a right number column,
// scrolled and decided through the real input path; deciding a row names
// it in the log.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "graphics/development_view.h"

namespace menus {

// The entry's "x", "y", "width" and "height" (design pixels) place the
// list; "rows" is a list of rows, each a list of texts (name, number); an
// optional "header" is the header row's texts. Null, with the reason in the
// log, for an entry without a usable rect or rows.
std::unique_ptr<graphics::view_item_t> MakeListMenuView(const nlohmann::json& entry, const graphics::view_log_t& log);

}  // namespace menus
