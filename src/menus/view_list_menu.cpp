/*
 * Turns a JSON entry into a scrolling list with two columns, shown through a view item that owns
 * the list and its scene. The rect, rows and header are all read and checked before the scene is
 * made, so a bad entry leaves nothing behind but a log line. Each row's texts then move into a
 * list item whose callback logs the row's first text.
 */
#include "menus/view_list_menu.h"
#include "menus/view_scene.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "olib/pre_shared.h"
#include "olib/scene_core.h"
#include "platform/text.h"
#include "ui/menu/list_menu.h"

namespace menus {

namespace {

namespace view_list_menu_wm = orvik::widget::Menu;

constexpr std::uint32_t list_font_size = 20;
// The name column from the left edge, the number column from the right, in
// units of the font size.
constexpr float name_column_width = 8.0f;
// At the font size of 20 the name column is 160 wide and this one 60.
constexpr float number_column_width = 3.0f;
constexpr std::uint32_t header_color = 0xFFFFE0A0u;

// All or nothing: one member that is not a text, or an empty list, gives no value. A returned list
// therefore has at least one text, which the call of front() on each row below relies on.
std::optional<std::vector<std::u16string>> texts_of(const nlohmann::json& value) {
    if (!value.is_array() || value.empty()) return std::nullopt;
    std::vector<std::u16string> texts;
    for (const nlohmann::json& text : value) {
        if (!text.is_string()) return std::nullopt;
        texts.push_back(platform::text::utf8_to_utf16(text.get<std::string>()));
    }
    return texts;
}

}  // namespace

std::unique_ptr<graphics::view_item_t> MakeListMenuView(const nlohmann::json& entry, const graphics::view_log_t& log) {
    // Coordinate reads a missing key as 0, so "x" and "y" may be left out, while a missing width
    // or height fails the test for above 0. A width of 0.5 is cut to 0 and refused too.
    const auto x = Coordinate(entry, "x"), y = Coordinate(entry, "y");
    const auto w = Coordinate(entry, "width"), h = Coordinate(entry, "height");
    if (!x || !y || !w || !h || *w <= 0 || *h <= 0) {
        log("a list menu needs a \"width\" and a \"height\" above 0, and all four within 100000");
        return nullptr;
    }
    const auto rows = entry.find("rows");
    // Unreadable rows are left out here and show up as a difference in size: three rows with one
    // bad give two entries, and the whole list is refused.
    std::vector<std::vector<std::u16string>> row_texts;
    if (rows != entry.end() && rows->is_array())
        for (const nlohmann::json& row : *rows)
            if (auto texts = texts_of(row)) row_texts.push_back(std::move(*texts));
    if (rows == entry.end() || !rows->is_array() || rows->empty() || row_texts.size() != rows->size()) {
        log("a list menu needs \"rows\": a list of rows, each a list of texts");
        return nullptr;
    }
    view_list_menu_wm::list_header_t header;
    if (const auto found = entry.find("header"); found != entry.end()) {
        auto texts = texts_of(*found);
        if (!texts) {
            log("a list menu's \"header\" is a list of texts");
            return nullptr;
        }
        header = view_list_menu_wm::list_header_t(std::move(*texts), header_color);
    }

    // The scene first: the list joins its containers.
    auto core = MakeViewScene();
    view_list_menu_wm::list_columns_t columns = view_list_menu_wm::construct_list_columns(0);
    view_list_menu_wm::set_list_column(columns, 0, {view_list_menu_wm::column_side::left, view_list_menu_wm::align::left, name_column_width});
    view_list_menu_wm::set_list_column(columns, 1, {view_list_menu_wm::column_side::right, view_list_menu_wm::align::right, number_column_width});
    // The rect takes edges, not a size: x 100 with width 300 runs from 100 to 400. Coordinate's
    // limit keeps each sum within 200000, far from overflow.
    const orvik::widget::rect_t rect{float(*x), float(*y), float(*x + *w), float(*y + *h)};
    auto list = orvik::pre_shared::make_shared<view_list_menu_wm::list_t>(rect, std::move(columns), std::move(header), list_font_size);

    std::vector<std::shared_ptr<view_list_menu_wm::list_item_t>> items;
    std::int32_t serial = 0;
    for (std::vector<std::u16string>& texts : row_texts) {
        // Taken before the texts are moved into the item, as the callback still needs the name
        // afterwards.
        const std::string name = platform::text::utf16_to_utf8(texts.front());
        auto item = std::make_shared<view_list_menu_wm::list_item_t>(std::move(texts));
        item->user_value_1 = ++serial;
        item->decide_callback = [log, name](std::int32_t) { log("decided \"" + name + "\""); };
        items.push_back(std::move(item));
    }
    list->assign_rows(items);
    list->rebuild_lines();
    // The toolkit gives the list its input: the scene is not stepped.
    return std::make_unique<view_scene_item_t>(std::move(core),
                                               std::vector<std::shared_ptr<orvik::draw::node_t>>{list}, false);
}

}  // namespace menus
