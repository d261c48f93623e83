#include "ui/screens/notice_state.h"

#include <utility>

#include "files/string_cast.h"
#include "ui/menu/menu2.h"
#include "ui/sound_effect.h"

namespace orvik::UI {

namespace wm = widget::Menu;

namespace {

constexpr float design_height = 720.0f;

// The notice parameter inside a result pair, or null.
const notice_param_t* notice_param_of(const Any::any_t& param) noexcept {
    const auto* pair = param.get_if<result_pair_t>();
    return pair ? pair->second.get_if<notice_param_t>() : nullptr;
}

text_holder_t line_text(const shared_wstring_t& line) {
    if (line.empty()) return text_holder_t();
    const std::u16string_view v = line.view();
    return text_holder_t(shared_string_t(wide_to_utf8(v.data(), v.data() + v.size()).c_str()));
}

}  // namespace

float notice_top(float height, float vertical_position) noexcept {
    const float room = design_height - height;
    // A menu as high as the screen stays at the top, even at a position
    // that is not a number.
    if (room == 0.0f) return 0.0f;
    return room * vertical_position;
}

notice_state_t::notice_state_t(const std::shared_ptr<notice_state_t>& self, std::weak_ptr<bridge_i> bridge,
                               const Any::any_t& param)
    : choice_state_t(self, std::move(bridge), param, 0) {}

notice_state_t::~notice_state_t() = default;

void notice_state_t::fill_choices(items_t& items, const Any::any_t& param, std::int32_t&) {
    const notice_param_t* notice = notice_param_of(param);
    if (!notice) return;
    vertical_position_ = notice->vertical_position;

    // The objects move to the exit keep list: the state's own stored
    // parameter (which the machine hands to every entry) gives them up, so
    // that they go when the notice exits even while something still holds
    // the notice. That copy is the state's own, not const, only reached
    // through a const accessor. A parameter from elsewhere is only copied,
    // once, so that a rebuilt menu does not list the objects twice.
    if (!keep_list_taken_) {
        keep_list_taken_ = true;
        if (&param == &this->param()) {
            keep_list_t taken = std::move(const_cast<notice_param_t*>(notice)->keep_list);
            const_cast<notice_param_t*>(notice)->keep_list.clear();
            for (auto& object : taken) keep_until_exit(std::move(object));
        } else {
            for (const auto& object : notice->keep_list) keep_until_exit(object);
        }
    }

    for (std::size_t i = 0; i + 1 < notice->lines.size(); ++i) {
        auto row = wm::make_choice_item(
            line_text(notice->lines[i]), notice->colour,
            // The response as it stands when the row is chosen: the button's
            // customizing, which comes after the rows, takes it from the
            // parameter.
            while_menu_open(*this, [this](std::int32_t button) {
                back_with_response(response_, device_of_button(button));
            }));
        row->header_look = true;
        items.push_back(std::move(row));
    }
}

void notice_state_t::customize_back_item(wm::choice_item_t& back_item, const Any::any_t& param) {
    const notice_param_t* notice = notice_param_of(param);
    if (!notice) return;
    response_ = notice->response;
    if (!notice->lines.empty()) back_item.text = line_text(notice->lines.back());
    back_item.color = notice->colour;
    back_item.decide_callback = while_menu_open(*this, [this](std::int32_t button) {
        back_with_response(response_, device_of_button(button));
    });
    back_item.selectable = false;
}

void notice_state_t::menu_built(wm::choice_t& menu) {
    menu2::CMenu2& toolkit_menu = menu.menu();
    toolkit_menu.decide_without_position = true;
    // The toolkit's pointer follows the cursor per command (keys and pads
    // only), with no standing switch on the menu to clear here.

    if (vertical_position_ == notice_param_t::default_vertical_position) return;
    widget::rect_t rect = menu.get_rect();
    const float height = rect.bottom - rect.top;
    rect.top = notice_top(height, vertical_position_);
    rect.bottom = rect.top + height;
    menu.set_rect(rect);
}

void notice_state_t::go_back(const Any::any_t& param) {
    if (param_response(param) == response_none)
        choice_state_t::go_back(
            Any::any_t(result_pair_t(static_cast<input_info::device>(param_device(param)), Any::any_t(response_))));
    else
        choice_state_t::go_back(param);
    request_sound(sound_request_decide);
}

}  // namespace orvik::UI
