/*
 * Turns one entry of the development view into a drawable text. The factory checks the fields in
 * groups, and the first group that fails logs one line and yields null before any widget exists.
 * An accepted entry becomes a widget inside an item that holds it in a container of its own, and
 * drawing the item draws that container. Registration ties the factory to its kind name.
 */
#include "ui/widget/font_text_view.h"

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "graphics/development_view.h"
#include "olib/pre_shared.h"
#include "olib/scene_core.h"
#include "olib/transform.h"
#include "platform/text.h"
#include "ui/widget/font_text.h"

namespace ui {

namespace {

using orvik::widget::font_text_t;

class font_text_item_t final : public graphics::view_item_t {
public:
    // Both members are ready before the body runs, so the insert goes through text_ and not
    // through the parameter, which has been moved from.
    explicit font_text_item_t(std::shared_ptr<font_text_t> text) : text_(std::move(text)) {
        container_->insert(*text_);
    }
    void update(double) override {}
    // Drawn as a scene draws its 2D container.
    void draw() override { orvik::core::draw_2d_container(*container_); }

private:
    std::shared_ptr<font_text_t> text_;
    std::shared_ptr<orvik::draw::container_t> container_ = std::make_shared<orvik::draw::container_t>();
};

// Positions and codes within reason: the view's file is data.
constexpr double coordinate_limit = 100000;

std::unique_ptr<graphics::view_item_t> MakeFontText(const nlohmann::json& entry, const graphics::view_log_t& log) {
    const std::string text = graphics::ViewEntryText(entry, "text");
    const auto size = graphics::ViewEntryNumber(entry, "size", 0, 1, 512);
    // The fallback size of 0 lies below the allowed range, so the test against 1 refuses it along
    // with an absent result.
    if (text.empty() || !size || *size < 1) {
        log("a font text needs a \"text\" and a \"size\" from 1 to 512");
        return nullptr;
    }
    const auto color = graphics::ViewEntryColor(entry, "color", 0xFFFFFFFFu);
    const auto edge_color = graphics::ViewEntryColor(entry, "edge_color", 0xFF000000u);
    if (!color || !edge_color) {
        log("a font text's colours are hexadecimal ARGB");
        return nullptr;
    }
    const auto x = graphics::ViewEntryNumber(entry, "x", 0, -coordinate_limit, coordinate_limit);
    const auto y = graphics::ViewEntryNumber(entry, "y", 0, -coordinate_limit, coordinate_limit);
    const auto align_x = graphics::ViewEntryNumber(entry, "align_x", -1, -2, 2);
    const auto align_y = graphics::ViewEntryNumber(entry, "align_y", -1, -2, 2);
    const auto edge = graphics::ViewEntryNumber(entry, "edge", 0, 0, 3);
    if (!x || !y || !align_x || !align_y || !edge) {
        log("a font text's \"x\" and \"y\" lie within 100000, its aligns within -2 to 2, its \"edge\" 0 to 3");
        return nullptr;
    }
    // Fractions are cut off by the cast: a size of 12.7 makes a 12. The aligns and the edge below
    // are cut toward zero too, so an align of -1.5 becomes -1.
    auto widget = orvik::pre_shared::make_shared<font_text_t>(
        static_cast<std::uint32_t>(*size), orvik::widget::vector2_t{float(*x), float(*y)}, *color, 1.0);
    // The entry's text is data: the plain form, drawn as written.
    widget->set_text(platform::text::utf8_to_utf16(text))
        .set_align(static_cast<std::int32_t>(*align_x), static_cast<std::int32_t>(*align_y));
    widget->edge_kind = static_cast<std::int32_t>(*edge);
    widget->edge_color = *edge_color;
    log("font text \"" + text + "\" at size " + std::to_string(static_cast<std::uint32_t>(*size)));
    return std::make_unique<font_text_item_t>(std::move(widget));
}

}  // namespace

void RegisterFontTextViewKind() { graphics::RegisterViewKind("font_text", MakeFontText); }

}  // namespace ui
