/*
 * Builds one list row ready for a menu, fitting the battle's device-based decide callback to the
 * menu's button-number callback.
 */
#include "battle/command/list_rows.h"

#include <utility>

#include "ui/menu/choice_menu.h"
#include "ui/screens/choice_state.h"

namespace orvik::Battle {

namespace {

// A row shows no more cells than the widest list has columns.
constexpr std::size_t most_cells = 4;

}  // namespace

std::shared_ptr<widget::Menu::list_item_t> make_list_row(std::int32_t user_value, std::uint32_t color,
                                                         std::vector<std::u16string> cells, row_decide_t decide,
                                                         row_preview_t preview) {
    // Six cells become the first four; a shorter list is left as it is, not padded.
    if (cells.size() > most_cells) cells.resize(most_cells);
    auto row = std::make_shared<widget::Menu::list_item_t>(std::move(cells));
    row->user_value_1 = user_value;
    row->color = color;
    // An empty decide leaves decide_callback unset; wrapped, it would look callable and throw
    // std::bad_function_call when decided.
    if (decide)
        row->decide_callback = [decide = std::move(decide)](std::int32_t button) {
            decide(UI::device_of_button(button));
        };
    row->select_callback = std::move(preview);
    row->enabled = true;
    row->serial = widget::Menu::next_choice_item_serial();
    return row;
}

}  // namespace orvik::Battle
