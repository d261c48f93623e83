// The framework's two question dialogs, pushed over the asking screen for
// event_yes_no and event_yes_no_cancel. The yes/no dialog shows the
// question, a yes row and a no button, and also answers to the keys Y and N
// while it is the current state; the yes/no/cancel dialog shows yes and no
// rows and a cancel button. Both answer the numbers their parameter gives
// through the result path of ui_states.h, and every way of leaving them
// without an answer (the no button, a cancel, the no-answer value) answers
// response_no. Main thread only; the key node is walked by the scene core's
// input step on the main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "olib/any.h"
#include "olib/update_v2.h"
#include "ui/screens/choice_state.h"

namespace orvik::UI {

// The yes/no dialog: a choice state and an input node. Its parameter is a
// result pair holding a yes_no_param_t; anything else shows the default
// rows (interface text 15 and the back row), which answer response_no,
// while the Y key answers 6.
class yes_no_state_t : public choice_state_t, public inputter::node_t {
public:
    // The node's input priority. The inputter containers walk in the order
    // nodes were attached and do not sort by it, so it is kept for whoever
    // reads it rather than to place the node in the walk.
    static constexpr std::int32_t input_priority = static_cast<std::int32_t>(0x80000003u);
    // The virtual keys that answer yes and no.
    static constexpr std::uint8_t key_yes = 0x59;  // Y
    static constexpr std::uint8_t key_no = 0x4E;   // N
    // The answers before a parameter gives its own.
    static constexpr RESPONSE_ID default_yes_response = static_cast<RESPONSE_ID>(6);
    static constexpr RESPONSE_ID default_no_response = response_no;

    // Made by pre_shared::make_shared<yes_no_state_t>(weak bridge,
    // parameter); the input node is made detached. Throws std::bad_weak_ptr
    // when the bridge is gone.
    yes_no_state_t(const std::shared_ptr<yes_no_state_t>& self, std::weak_ptr<bridge_i> bridge,
                   const Any::any_t& param);
    ~yes_no_state_t() override;

    // A parameter without an answer (response_none: the no button, a
    // cancel, the default yes row) goes back as (its device, the no
    // response); any other goes back unchanged.
    void go_back(const Any::any_t& param) override;
    // On first entry takes the parameter's answers and its keep list (held
    // until exit); at every entry and resume attaches the key node to the
    // current inputter container (without one "Container not found." is
    // logged and only the menu answers). Always opens the menu.
    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;
    // Detaches the key node, so the keys do nothing while the dialog is
    // paused or gone; then remembers the menu's view as every choice state.
    void on_leave_hook(bool paused) override;

    // While the step's input is unconsumed: a Y pressed in this step (down
    // now, up in the previous one) consumes the input and answers yes with
    // the keyboard; otherwise an N pressed in this step consumes it and
    // answers no. One answer per step: Y and N pressed together answer yes,
    // and a key pressed after a row was chosen in the same step consumes
    // the input but leaves the row's answer alone (the machine takes one
    // transition at a time). A key held since before the step does nothing.
    void input(const inputter::state_t& state) override;

    RESPONSE_ID yes_response() const noexcept { return yes_response_; }
    RESPONSE_ID no_response() const noexcept { return no_response_; }
    // The key node is in an inputter container.
    bool keys_attached() const noexcept { return inputter::node_t::attached(); }

protected:
    // The question in its colour as the header, when the parameter has one.
    void fill_header(widget::Menu::choice_header_t& header, const Any::any_t& param) override;
    // The yes row (the parameter's text and colour, answering the state's
    // yes response when chosen; without a parameter interface text 15 in
    // palette entry 1, answering response_none) and the parameter's cursor.
    void fill_choices(items_t& items, const Any::any_t& param, std::int32_t& cursor) override;
    // With a parameter the back row is the no button: its text and colour.
    // It still goes back cancelled, which go_back turns into the no answer.
    void customize_back_item(widget::Menu::choice_item_t& back_item, const Any::any_t& param) override;

private:
    RESPONSE_ID yes_response_ = default_yes_response;
    RESPONSE_ID no_response_ = default_no_response;
};

// The yes/no/cancel dialog. Its parameter is a result pair holding a
// yes_no_cancel_param_t; anything else shows interface texts 15 and 16 and
// the back row, which all answer response_no.
class yes_no_cancel_state_t : public choice_state_t {
public:
    // Made by pre_shared::make_shared<yes_no_cancel_state_t>(weak bridge,
    // parameter). Throws std::bad_weak_ptr when the bridge is gone.
    yes_no_cancel_state_t(const std::shared_ptr<yes_no_cancel_state_t>& self, std::weak_ptr<bridge_i> bridge,
                          const Any::any_t& param);
    ~yes_no_cancel_state_t() override;

    // A parameter without an answer (a cancel, a default row) goes back as
    // (its device, response_no); any other goes back unchanged.
    void go_back(const Any::any_t& param) override;
    // On first entry holds the parameter's keep list until exit. Always
    // opens the menu.
    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;

protected:
    // The question in its colour as the header, when the parameter has one.
    void fill_header(widget::Menu::choice_header_t& header, const Any::any_t& param) override;
    // The yes and no rows answering the parameter's responses as they were
    // when the rows were made, and its cursor; without a parameter
    // interface texts 15 and 16 in palette entry 1, answering
    // response_none.
    void fill_choices(items_t& items, const Any::any_t& param, std::int32_t& cursor) override;
    // With a parameter the back row is the cancel button: its text and
    // colour; it still goes back cancelled.
    void customize_back_item(widget::Menu::choice_item_t& back_item, const Any::any_t& param) override;
};

}  // namespace orvik::UI
