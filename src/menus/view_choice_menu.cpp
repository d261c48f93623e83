#include "menus/view_choice_menu.h"

#include <algorithm>
#include <string>

#include "olib/pre_shared.h"
#include "olib/scene_core.h"
#include "ui/choice_menu.h"

namespace menus {

namespace {

namespace wm = orvik::widget::Menu;

// The dialogs' font size.
constexpr std::uint32_t choice_font_size = 24;
// Every item gets a row.
constexpr std::int32_t every_row = 0xFFFF;
constexpr double offset_limit = 1280.0;

// The view's scene: its draw container holds the menu.
class choice_core_t final : public orvik::core::core_t {
public:
    explicit choice_core_t(const std::shared_ptr<choice_core_t>& owner) : core_t(owner, 0) {}
};

class choice_menu_item_t final : public graphics::view_item_t {
public:
    choice_menu_item_t(std::shared_ptr<choice_core_t> core, std::shared_ptr<wm::choice_t> menu)
        : core_(std::move(core)), menu_(std::move(menu)) {
        core_->draws().insert(*menu_);
    }
    // The menu takes its input from the toolkit, and the scene has no nodes
    // that step: it is not stepped, since a second scene stepping in the
    // same frame would read the shared input state a second time and take
    // its presses from the view's other scenes.
    void update(double) override {}
    // The prepare and draw passes; the toolkit draws the menu itself in the
    // frame tick's registry pass.
    void draw() override { orvik::core::draw_2d_container(core_->draws()); }

private:
    std::shared_ptr<choice_core_t> core_;  // first made, last gone
    std::shared_ptr<wm::choice_t> menu_;
};

orvik::text_holder_t utf8_text(const std::string& text) { return orvik::text_holder_t(orvik::shared_string_t(text.c_str())); }

}  // namespace

std::unique_ptr<graphics::view_item_t> MakeChoiceMenuView(const nlohmann::json& entry, const graphics::view_log_t& log) {
    const auto items = entry.find("items");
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

    // The core first: the menu joins its containers.
    auto core = orvik::pre_shared::make_shared<choice_core_t>();
    core->activate();
    wm::choice_t::items_t rows;
    std::int32_t number = 0;
    for (const nlohmann::json& i : *items) {
        if (i.is_null()) {
            rows.push_back(nullptr);
            continue;
        }
        const std::string text = i.get<std::string>();
        auto item = wm::make_choice_item(utf8_text(text), 0, [log, text](std::int32_t) {
            log("decided \"" + text + "\"");
        });
        item->user_value_1 = ++number;
        rows.push_back(std::move(item));
    }
    wm::choice_header_t header;
    if (header_text != entry.end()) {
        header.present = true;
        header.text = utf8_text(header_text->get<std::string>());
    }
    const wm::position_offset_t offset{true, float(*dx), float(*dy)};
    auto menu = orvik::pre_shared::make_shared<wm::choice_t>(std::move(rows), header, choice_font_size, every_row, offset);
    return std::make_unique<choice_menu_item_t>(std::move(core), std::move(menu));
}

}  // namespace menus
