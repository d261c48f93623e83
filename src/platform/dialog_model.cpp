#include "platform/dialog_model.h"

namespace platform {

namespace {

bool equal_ignoring_ascii_case(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

}  // namespace

control_t* dialog_t::item(std::int32_t id) const {
    for (const auto& c : controls_)
        if (c->id() == id) return c.get();
    return nullptr;
}

control_t& dialog_t::add_control(std::int32_t id, std::u16string_view class_name, std::uint32_t style,
                                 std::u16string_view text, dialog_rect_t rect) {
    // Class names compare without regard to case, as window classes do.
    if (equal_ignoring_ascii_case(class_name, window_class::combo_box))
        controls_.push_back(std::make_unique<combo_box_t>(id, class_name, style, text, rect));
    else
        controls_.push_back(std::make_unique<control_t>(id, class_name, style, text, rect));
    return *controls_.back();
}

combo_box_t* dialog_t::combo_box(std::int32_t id) const { return dynamic_cast<combo_box_t*>(item(id)); }

void combo_box_t::reset_content() {
    lines_.clear();
    selection_ = no_selection;
}

std::int32_t combo_box_t::add_string(std::u16string_view text) {
    lines_.push_back({std::u16string(text), 0});
    return count() - 1;
}

std::u16string_view combo_box_t::line_text(std::int32_t index) const {
    return in_list(index) ? std::u16string_view(lines_[static_cast<std::size_t>(index)].text) : std::u16string_view();
}

bool combo_box_t::set_item_data(std::int32_t index, std::intptr_t data) {
    if (!in_list(index)) return false;
    lines_[static_cast<std::size_t>(index)].data = data;
    return true;
}

std::intptr_t combo_box_t::item_data(std::int32_t index) const {
    return in_list(index) ? lines_[static_cast<std::size_t>(index)].data : 0;
}

bool combo_box_t::set_cur_sel(std::int32_t index) {
    selection_ = in_list(index) ? index : no_selection;
    return selection_ != no_selection;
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
