#include "ui/screens/yes_no_state.h"

#include <string>
#include <string_view>
#include <utility>

#include "files/string_cast.h"
#include "olib/program_globals.h"
#include "olib/shell_services.h"
#include "ui/battle_texts.h"
#include "ui/screens/dialog_params.h"
#include "ui/screens/input_node.h"

namespace orvik::UI {

namespace wm = widget::Menu;

namespace {

// The dialogs colour with the default text palette.
constexpr int default_text_palette = 0;
// Room for the rows each dialog fills in.
constexpr std::size_t yes_no_rows = 2;
constexpr std::size_t yes_no_cancel_rows = 3;

std::uint32_t yes_no_state_palette_colour(std::size_t entry) { return globals::InterfacePalette(default_text_palette)[entry]; }

// The dialog's own parameter inside the result pair it was pushed with, or
// null for any other content.
template <typename Param>
const Param* dialog_param(const Any::any_t& param) {
    const auto* pair = param.get_if<result_pair_t>();
    return pair ? pair->second.get_if<Param>() : nullptr;
}

// The rows hold their texts as UTF-8 records.
text_holder_t row_text(const shared_wstring_t& text) {
    if (text.empty()) return text_holder_t();
    const std::u16string_view v = text.view();
    return text_holder_t(shared_string_t(wide_to_utf8(v.data(), v.data() + v.size()).c_str()));
}

text_holder_t interface_text(std::int32_t id) { return row_text(bt_text(interface_text_group, id)); }

// A parameter without an answer goes back with its device and `no`.
Any::any_t with_no_answer(const Any::any_t& param, RESPONSE_ID no) {
    if (param_response(param) != response_none) return param;
    return Any::any_t(result_pair_t(static_cast<input_info::device>(param_device(param)), Any::any_t(no)));
}

template <typename Param>
void fill_question(wm::choice_header_t& header, const Param* param) {
    if (!param || param->question.is_null()) return;
    header.text = row_text(param->question);
    header.color = param->question_colour;
    header.present = true;
}

// A row answering `response` when chosen, while the dialog's menu is open.
std::shared_ptr<wm::choice_item_t> answer_row(base_ui_state_ex& state, text_holder_t text, std::uint32_t colour,
                                              RESPONSE_ID response) {
    return wm::make_choice_item(std::move(text), colour,
                                while_menu_open(state, [&state, response](std::int32_t button) {
                                    state.back_with_response(response, device_of_button(button));
                                }));
}

}  // namespace

// --- yes_no_state_t ---

yes_no_state_t::yes_no_state_t(const std::shared_ptr<yes_no_state_t>& self, std::weak_ptr<bridge_i> bridge,
                               const Any::any_t& param)
    : UpdateV2::node_t(self),
      choice_state_t(self, std::move(bridge), param, 0),
      inputter::node_t(self, input_priority) {}

yes_no_state_t::~yes_no_state_t() { detach_from_inputter(*this); }

void yes_no_state_t::go_back(const Any::any_t& param) { choice_state_t::go_back(with_no_answer(param, no_response_)); }

std::int32_t yes_no_state_t::decide_entry(bool resumed, const Any::any_t& param, std::int32_t&) {
    if (const auto* question = dialog_param<yes_no_param_t>(param); question && !resumed) {
        yes_response_ = question->yes_response;
        no_response_ = question->no_response;
        for (const auto& object : question->keep_list) keep_until_exit(object);
    }
    // Without a current container "Container not found." is in the log and
    // only the menu answers.
    (void)UpdateV2::attach_to_inputter(*this);
    return decision_open_menu;
}

void yes_no_state_t::on_leave_hook(bool paused) {
    detach_from_inputter(*this);
    choice_state_t::on_leave_hook(paused);
}

void yes_no_state_t::input(const inputter::state_t& state) {
    if (!state.input_accepted) return;
    // The key is the dialog's whichever way it ends: a press that answers
    // nothing must not reach the screens' nodes walked after this one.
    const auto answer = [&](RESPONSE_ID response) {
        state.input_accepted = false;
        // A decision of this step (a row chosen) already waits; the machine
        // would refuse a second one, and the first answer stands.
        if (machine() && machine()->has_pending()) return;
        back_with_response(response, input_info::device::key);
    };
    if (KeyPressed(DIApplication, key_yes)) {
        answer(yes_response_);
        // One answer per step: N pressed together with Y is not acted on.
        return;
    }
    if (KeyPressed(DIApplication, key_no)) answer(no_response_);
}

void yes_no_state_t::fill_header(wm::choice_header_t& header, const Any::any_t& param) {
    fill_question(header, dialog_param<yes_no_param_t>(param));
}

void yes_no_state_t::fill_choices(items_t& items, const Any::any_t& param, std::int32_t& cursor) {
    items.reserve(yes_no_rows);
    const auto* question = dialog_param<yes_no_param_t>(param);
    if (!question) {
        // Answers no answer, which go_back turns into the no response.
        items.push_back(answer_row(*this, interface_text(text_id_yes), yes_no_state_palette_colour(palette_value), response_none));
        return;
    }
    cursor = question->cursor;
    // The state's yes response, read when the row is chosen.
    items.push_back(wm::make_choice_item(row_text(question->yes_text), question->yes_colour,
                                         while_menu_open(*this, [this](std::int32_t button) {
                                             back_with_response(yes_response_, device_of_button(button));
                                         })));
}

void yes_no_state_t::customize_back_item(wm::choice_item_t& back_item, const Any::any_t& param) {
    const auto* question = dialog_param<yes_no_param_t>(param);
    if (!question) return;
    back_item.text = row_text(question->no_text);
    back_item.color = question->no_colour;
}

// --- yes_no_cancel_state_t ---

yes_no_cancel_state_t::yes_no_cancel_state_t(const std::shared_ptr<yes_no_cancel_state_t>& self,
                                             std::weak_ptr<bridge_i> bridge, const Any::any_t& param)
    : choice_state_t(self, std::move(bridge), param, 0) {}

yes_no_cancel_state_t::~yes_no_cancel_state_t() = default;

void yes_no_cancel_state_t::go_back(const Any::any_t& param) {
    choice_state_t::go_back(with_no_answer(param, response_no));
}

std::int32_t yes_no_cancel_state_t::decide_entry(bool resumed, const Any::any_t& param, std::int32_t&) {
    if (const auto* question = dialog_param<yes_no_cancel_param_t>(param); question && !resumed)
        for (const auto& object : question->keep_list) keep_until_exit(object);
    return decision_open_menu;
}

void yes_no_cancel_state_t::fill_header(wm::choice_header_t& header, const Any::any_t& param) {
    fill_question(header, dialog_param<yes_no_cancel_param_t>(param));
}

void yes_no_cancel_state_t::fill_choices(items_t& items, const Any::any_t& param, std::int32_t& cursor) {
    items.reserve(yes_no_cancel_rows);
    const auto* question = dialog_param<yes_no_cancel_param_t>(param);
    if (!question) {
        for (const std::int32_t id : {text_id_yes, text_id_no})
            items.push_back(answer_row(*this, interface_text(id), yes_no_state_palette_colour(palette_value), response_none));
        return;
    }
    cursor = question->cursor;
    items.push_back(answer_row(*this, row_text(question->yes_text), question->yes_colour, question->yes_response));
    items.push_back(answer_row(*this, row_text(question->no_text), question->no_colour, question->no_response));
}

void yes_no_cancel_state_t::customize_back_item(wm::choice_item_t& back_item, const Any::any_t& param) {
    const auto* question = dialog_param<yes_no_cancel_param_t>(param);
    if (!question) return;
    back_item.text = row_text(question->cancel_text);
    back_item.color = question->cancel_colour;
}

}  // namespace orvik::UI
