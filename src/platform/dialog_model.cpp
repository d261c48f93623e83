#include "platform/dialog_model.h"

namespace platform {

control_t* dialog_t::item(std::int32_t id) const {
    for (const auto& c : controls_)
        if (c->id() == id) return c.get();
    return nullptr;
}

control_t& dialog_t::add_control(std::int32_t id, std::u16string_view class_name, std::uint32_t style,
                                 std::u16string_view text, dialog_rect_t rect) {
    controls_.push_back(std::make_unique<control_t>(id, class_name, style, text, rect));
    return *controls_.back();
}

std::unique_ptr<dialog_t> build_dialog(const dialog_template_t& t) {
    dialog_font_t font;
    font.face.assign(t.font_face);
    font.points = t.font_points;
    auto dialog = std::make_unique<dialog_t>(t.resource, t.style, t.caption, std::move(font), t.rect);
    for (const auto& c : t.controls) dialog->add_control(c.id, c.class_name, c.style, c.text, c.rect);
    return dialog;
}

}  // namespace platform
