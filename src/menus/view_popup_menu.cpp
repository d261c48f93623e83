/*
 * Opens a popup menu from a JSON entry and ties it to a view item. The items, position and height
 * are checked first; then the menu is opened, filled and focused, in that order, and its events
 * reach the log through a callback. The toolkit can delete the menu by itself, so the view item
 * holds a plain pointer with a serial and checks both before it deletes anything.
 */
#include "menus/view_popup_menu.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "app/shell_state.h"
#include "olib/shell_services.h"
#include "platform/text.h"
#include "ui/menu/popup_menu.h"

namespace menus {

namespace {

constexpr double default_item_height = 30, lowest_item_height = 12, highest_item_height = 120;

// The menu lives as long as the view's item, unless the scenario's reset,
// which deletes every popup menu, ends it first; the frame tick drives and
// draws it with the other popup menus.
class popup_menu_item_t final : public graphics::view_item_t {
public:
    // serial_ is read through menu_, so menu_ must stay declared before it: members are
    // initialised in order of declaration.
    popup_menu_item_t(std::unique_ptr<CMenu> menu, graphics::view_log_t log)
        : menu_(menu.release()), serial_(menu_->serial()), log_(std::move(log)) {}
    ~popup_menu_item_t() override {
        const auto& live = CMenu::Menus();
        // The pointer is looked up in the live list before it is followed, as the menu may be gone
        // already. The serial then tells this menu from a later one made at the same address,
        // which must not be deleted here.
        if (std::find(live.begin(), live.end(), menu_) == live.end() || menu_->serial() != serial_) return;
        // Nothing more to report once the view goes.
        menu_->callback = nullptr;
        delete menu_;
    }
    void update(double) override {}
    void draw() override {}

private:
    CMenu* menu_;
    std::uint32_t serial_;
    graphics::view_log_t log_;
};

// Checks every field before writing any, so a refused entry leaves the item as it was. A plain
// text is short for an object with only "text".
bool ReadItem(const nlohmann::json& entry, CMenu::item_t& item) {
    if (entry.is_string()) {
        item.text = platform::text::utf8_to_utf16(entry.get<std::string>());
        return true;
    }
    if (!entry.is_object()) return false;
    const auto text = entry.find("text");
    const auto unselectable = entry.find("unselectable");
    const auto help = entry.find("help");
    if (text == entry.end() || !text->is_string()) return false;
    if (unselectable != entry.end() && !unselectable->is_boolean()) return false;
    if (help != entry.end() && !help->is_string()) return false;
    item.text = platform::text::utf8_to_utf16(text->get<std::string>());
    if (unselectable != entry.end() && unselectable->get<bool>()) item.flags |= popup_item_flag::unselectable;
    if (help != entry.end()) item.help_text = platform::text::utf8_to_utf16(help->get<std::string>());
    return true;
}

}  // namespace

std::unique_ptr<graphics::view_item_t> MakePopupMenuView(const nlohmann::json& entry, const graphics::view_log_t& log) {
    const auto items = entry.find("items");
    std::vector<CMenu::item_t> rows;
    bool readable = items != entry.end() && items->is_array() && !items->empty();
    // The && stops reading at the first bad item, and no further rows are added; the partly filled
    // list is then dropped with the refusal.
    if (readable)
        for (const nlohmann::json& i : *items) readable = readable && ReadItem(i, rows.emplace_back());
    if (!readable) {
        log("a popup menu needs \"items\": texts or {\"text\", \"unselectable\", \"help\"}, at least one");
        return nullptr;
    }
    // INT_MIN stands for a missing "y" and has to be the lower bound as well to be accepted. A
    // written value such as -5 therefore passes this range, and the test below refuses it.
    const auto top = graphics::ViewEntryNumber(entry, "y", INT_MIN, INT_MIN, shell::design_height);
    const auto height =
        graphics::ViewEntryNumber(entry, "item_height", default_item_height, lowest_item_height, highest_item_height);
    if (!top || (*top != INT_MIN && *top < 0) || !height) {
        log("a popup menu's \"y\" lies from 0 to 720 and its \"item_height\" from 12 to 120");
        return nullptr;
    }
    // Design pixels onto the back buffer, where menus are laid out.
    const double scale = DisplayScale;
    // At a scale of 1.5, a "y" of 360 lands 540 pixels below the viewport's top, and an item
    // height of 30 becomes 45.
    const std::int32_t menu_top =
        *top == INT_MIN ? CMenu::automatic : GameViewportRect.top + std::int32_t(std::lround(*top * scale));
    // A very small scale could round the height to 0, so it is kept at 1 or more.
    const std::int32_t item_height = std::max(1, std::int32_t(std::lround(*height * scale)));
    auto menu = std::make_unique<CMenu>();
    auto said = [log](CMenu*, std::int32_t event, std::intptr_t parameter, void*) -> std::int32_t {
        if (event == popup_event::decide && parameter >= 0)
            log("popup menu decided item " + std::to_string(parameter));
        else if (event == popup_event::cancel)
            log("popup menu cancelled");
        return 0;
    };
    if (!menu->Open(menu_top, item_height, said, nullptr, 0)) {
        // Refused menus delete themselves.
        (void)menu.release();
        log("the popup menu was refused as it opened");
        return nullptr;
    }
    for (const CMenu::item_t& row : rows) menu->AddItem(row);
    menu->SetFocus();
    // Read only after all rows are added, so the logged size is that of the filled menu.
    const CMenu::rect_t& r = menu->inner;
    log("popup menu of " + std::to_string(rows.size()) + " item(s) opened at (" + std::to_string(r.left) + ", " +
        std::to_string(r.top) + ") size " + std::to_string(r.right - r.left) + " x " + std::to_string(r.bottom - r.top));
    return std::make_unique<popup_menu_item_t>(std::move(menu), log);
}

}  // namespace menus
