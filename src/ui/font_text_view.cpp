/*
 * Adds a "font_text" kind to the development view: the registration hands MakeFontText to the
 * view's registry, and that function turns one JSON entry into one drawable item. The entry is
 * checked before a widget is made, and a bad one is logged and yields null. Each item draws its
 * widget through a 2D container of its own.
 */
#include "ui/font_text_view.h"

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "graphics/development_view.h"
#include "olib/pre_shared.h"
#include "olib/scene_core.h"
#include "olib/transform.h"
#include "platform/text.h"
#include "ui/font_text.h"

namespace ui {

namespace {

using orvik::widget::font_text_t;

class font_text_item_t final : public graphics::view_item_t {
public:
    explicit font_text_item_t(std::shared_ptr<font_text_t> text) : text_(std::move(text)) {
        container_->insert(*text_);
    }
    void update(double) override {}
    // Drawn as a scene draws its 2D container.
    void draw() override { orvik::core::draw_2d_container(*container_); }

private:
    // Declared before the container, so it is destroyed after it: the item lets go of the
    // container while the widget inserted by reference is still held.
    std::shared_ptr<font_text_t> text_;
    std::shared_ptr<orvik::draw::container_t> container_ = std::make_shared<orvik::draw::container_t>();
};

// A missing key or a value of another type, such as the string "24", gives the fallback instead of
// an exception.
double Number(const nlohmann::json& entry, const char* key, double fallback) {
    return entry.contains(key) && entry[key].is_number() ? entry[key].get<double>() : fallback;
}

std::unique_ptr<graphics::view_item_t> MakeFontText(const nlohmann::json& entry, const graphics::view_log_t& log) {
    const std::string text = graphics::ViewEntryText(entry, "text");
    const double size = Number(entry, "size", 0);
    // The fallback of 0 makes an entry without a size fail here too.
    if (text.empty() || size <= 0 || size > 512) {
        log("a font text needs a \"text\" and a \"size\" from 1 to 512");
        return nullptr;
    }
    std::uint32_t color = 0xFFFFFFFFu, edge_color = 0xFF000000u;
    try {
        // Read in base 16, so "80FF0000" becomes 0x80FF0000, a half-opaque red. Text that does not
        // start as a hexadecimal number makes stoul throw, which the catch below turns into a
        // logged null.
        if (const std::string c = graphics::ViewEntryText(entry, "color"); !c.empty())
            color = static_cast<std::uint32_t>(std::stoul(c, nullptr, 16));
        if (const std::string c = graphics::ViewEntryText(entry, "edge_color"); !c.empty())
            edge_color = static_cast<std::uint32_t>(std::stoul(c, nullptr, 16));
    } catch (const std::exception&) {
        log("a font text's colours are hexadecimal ARGB");
        return nullptr;
    }
    auto widget = orvik::pre_shared::make_shared<font_text_t>(
        static_cast<std::uint32_t>(size),
        orvik::widget::vector2_t{float(Number(entry, "x", 0)), float(Number(entry, "y", 0))}, color, 1.0);
    // The entry's text is data: the plain form, drawn as written.
    widget->set_text(platform::text::utf8_to_utf16(text))
        .set_align(static_cast<std::int32_t>(Number(entry, "align_x", -1)),
                   static_cast<std::int32_t>(Number(entry, "align_y", -1)));
    widget->edge_kind = static_cast<std::int32_t>(Number(entry, "edge", 0));
    widget->edge_color = edge_color;
    log("font text \"" + text + "\" at size " + std::to_string(static_cast<std::uint32_t>(size)));
    return std::make_unique<font_text_item_t>(std::move(widget));
}

}  // namespace

void RegisterFontTextViewKind() { graphics::RegisterViewKind("font_text", MakeFontText); }

}  // namespace ui
