/*
 * Checks the whole JSON entry first, logging a reason and returning null at the first fault, and
 * only then makes a scene and a choice menu in it. Each text becomes a row whose callback writes
 * to the log, and each null becomes a separator. The menu and its scene leave together in one view
 * item, which owns both from then on.
 */
#include "menus/view_choice_menu.h"
#include "menus/view_scene.h"

#include <algorithm>
#include <string>

#include "olib/pre_shared.h"
#include "olib/scene_core.h"
#include "ui/menu/choice_menu.h"

namespace menus {

namespace {

namespace view_choice_menu_wm = orvik::widget::Menu;

// The dialogs' font size.
constexpr std::uint32_t choice_font_size = 24;
// Every item gets a row.
constexpr std::int32_t every_row = 0xFFFF;
// The refusal message below spells this bound out as 1280, so the two must change together.
constexpr double offset_limit = 1280.0;

orvik::text_holder_t utf8_text(const std::string& text) { return orvik::text_holder_t(orvik::shared_string_t(text.c_str())); }

}  // namespace

std::unique_ptr<graphics::view_item_t> MakeChoiceMenuView(const nlohmann::json& entry, const graphics::view_log_t& log) {
    const auto items = entry.find("items");
    // all_of is true for an empty list, so none_of is what refuses [] as well as [null, null];
    // ["A", null] passes both.
    if (items == entry.end() || !items->is_array() ||
        !std::all_of(items->begin(), items->end(), [](const nlohmann::json& i) { return i.is_string() || i.is_null(); }) ||
        std::none_of(items->begin(), items->end(), [](const nlohmann::json& i) { return i.is_string(); })) {
        log("a choice menu needs \"items\": a list of texts, null for a separator, at least one text");
        return nullptr;
    }
    const auto header_text = entry.find("header");
    if (header_text != entry.end() && !header_text->is_string()) {
        log("a choice menu's \"header\" is a text");
        return nullptr;
    }
    const auto dx = graphics::ViewEntryNumber(entry, "dx", 0, -offset_limit, offset_limit);
    const auto dy = graphics::ViewEntryNumber(entry, "dy", 0, -offset_limit, offset_limit);
    if (!dx || !dy) {
        log("a choice menu's \"dx\" and \"dy\" are numbers within 1280");
        return nullptr;
    }

    // The scene first: the menu joins its containers.
    auto core = MakeViewScene();
    view_choice_menu_wm::choice_t::items_t rows;
    // Counts texts only: "A", null, "B" gives the two items 1 and 2, and the separator takes no
    // number.
    std::int32_t number = 0;
    for (const nlohmann::json& i : *items) {
        if (i.is_null()) {
            rows.push_back(nullptr);
            continue;
        }
        // The callback keeps its own copies of the text and the log, since it runs long after this
        // function's locals and references are gone.
        const std::string text = i.get<std::string>();
        auto item = view_choice_menu_wm::make_choice_item(utf8_text(text), 0, [log, text](std::int32_t) {
            log("decided \"" + text + "\"");
        });
        item->user_value_1 = ++number;
        rows.push_back(std::move(item));
    }
    view_choice_menu_wm::choice_header_t header;
    if (header_text != entry.end()) {
        header.present = true;
        header.text = utf8_text(header_text->get<std::string>());
    }
    const view_choice_menu_wm::position_offset_t offset{true, float(*dx), float(*dy)};
    auto menu = orvik::pre_shared::make_shared<view_choice_menu_wm::choice_t>(std::move(rows), header, choice_font_size, every_row, offset);
    // The toolkit gives the menu its input: the scene is not stepped.
    return std::make_unique<view_scene_item_t>(std::move(core),
                                               std::vector<std::shared_ptr<orvik::draw::node_t>>{menu}, false);
}

}  // namespace menus
