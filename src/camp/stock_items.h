// The camp's stock screen (camp event 303): every item the party holds,
// with how many it owns and how many of those no unit carries; choosing an
// item, or the no-item line before the closing line, starts the equip flow
// (camp event 312) with that item. Beside it, what the camp's item lists
// share: their row colours, their frame height and their row callbacks.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "data/game_ids.h"
#include "olib/input_info.h"
#include "ui/screens/list_state.h"

namespace orvik::Camp {

// The row colours of the camp's item lists, converted from hue, saturation
// and lightness once: normal white, unavailable grey (every copy carried, or
// a trade refused), the accent of the no-item line and the chosen row's
// green.
std::uint32_t list_colour_normal();
std::uint32_t list_colour_unavailable();
std::uint32_t list_colour_accent();
std::uint32_t list_colour_chosen();

// The top of the camp's list frames.
inline constexpr float camp_list_top = 168.0f;
// The width of a list column cell and the frame's own pixel beside them.
inline constexpr float camp_cell_width = 20.0f;
inline constexpr float camp_frame_pixel = 1.0f;
// The row trim of the camp lists at a display scale: (scale - 1) x 2 x 0.2 +
// 1.3 in double precision, taken as a float and limited to 1.3 .. 1.5.
float camp_list_scale(double display_scale);
// The bottom of a camp list frame: (15 - s) x 24 + 20 + 1 below its top.
float camp_list_bottom(double display_scale);

// The battle texts of group 0 the item lists show.
namespace item_list_text {
inline constexpr std::int32_t name_heading = 140;
inline constexpr std::int32_t held_heading = 141;
inline constexpr std::int32_t free_heading = 142;
inline constexpr std::int32_t no_item = 73;
inline constexpr std::int32_t closing = 59;
}  // namespace item_list_text

// The battle text group of the item names.
inline constexpr std::int32_t item_name_group = 2;

// The equip flow's unit choice, entered with (device, the item id).
inline constexpr UI::EVENT event_equip_unit = static_cast<UI::EVENT>(312);

// Told the device that decided a row.
using row_decide_t = std::function<void(input_info::device)>;
// Told when the cursor comes onto a row.
using row_highlight_t = std::function<void()>;

// A list row of the screen: its decide action runs only while the screen
// lives and has its menu open (a menu kept under a dialog must not move the
// paused screen), its highlight only while the screen lives.
std::shared_ptr<widget::Menu::list_item_t> make_item_row(UI::base_ui_state_ex& screen, std::int32_t user_value,
                                                         std::uint32_t colour, row_decide_t decide,
                                                         row_highlight_t highlight);

// The cells every item row starts with: the category icon and the name.
void set_item_cells(widget::Menu::list_item_t& row, gameid::ITEM_ID item);

// Texts 140, 141 and 142 over the name, held and free columns (1 to 3).
void set_item_list_headings(widget::Menu::list_header_t& header);

// A row and the key it sorts by.
struct keyed_row_t {
    std::int32_t key = 0;
    std::shared_ptr<widget::Menu::list_item_t> row;
};
// Appends the rows to the list in ascending key order.
void append_sorted(std::vector<keyed_row_t>& keyed, UI::list_state_t::rows_t& rows);

class show_stock_items_state_t : public UI::list_state_t {
public:
    show_stock_items_state_t(const std::shared_ptr<show_stock_items_state_t>& self,
                             std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param);
    ~show_stock_items_state_t() override;

    // A fresh entry takes the camp help panel (shown, held while the screen
    // lives); every entry and return rebuilds the list, so counts and
    // colours follow the stock.
    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;

protected:
    // Left 100, top 168, right 431 (16.5 cells of 20 and a pixel), the
    // camp list height.
    void menu_rectangle(widget::rect_t& rect) override;
    // Icon (1.0), name (11.0), held (2.5, right), free (2.5, right).
    void fill_columns(widget::Menu::list_columns_t& columns, const Any::any_t& param) override;
    // Texts 140, 141 and 142 over the name, held and free columns.
    void fill_list_header(widget::Menu::list_header_t& header, const Any::any_t& param) override;
    // One row per stocked item held at least once, in the item table's list
    // order (unavailable grey when every copy is carried), then the no-item
    // line, always after every item. The closing label goes in column 1.
    std::int32_t fill_rows(rows_t& rows, const Any::any_t& param, std::int32_t& cursor) override;

private:
    // Marks the row chosen, plays the decide sound and pushes the equip
    // flow with the item (0: none).
    void choose(gameid::ITEM_ID item, const std::weak_ptr<widget::Menu::list_item_t>& row,
                input_info::device device);
};

}  // namespace orvik::Camp
