// The notice: the framework's message box. Its lines stand in the middle of
// the screen (or higher or lower), drawn like header rows, and its last line
// labels the one button. It answers one fixed response whichever way it is
// left: a row, the button, the cancel input or a menu that could not be
// made. Openers push it with open_notice (event_notice, the result pair
// (device, notice_param_t)); the battle and the camp register event_notice
// to make it from any state. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "olib/any.h"
#include "ui/screens/choice_state.h"

namespace orvik::UI {

// The top of a notice menu whose height is `height` at the vertical
// position (0 the top of the design screen, 1 the bottom): (720 - height) x
// position, and 0 when the menu fills the screen, whatever the position.
float notice_top(float height, float vertical_position) noexcept;

class notice_state_t final : public choice_state_t {
public:
    // Made by the machine's factory with the pushed parameter; a choice
    // state without the battle's cancel button and without a layout.
    notice_state_t(const std::shared_ptr<notice_state_t>& self, std::weak_ptr<bridge_i> bridge,
                   const Any::any_t& param);
    ~notice_state_t() override;

    // Every way back answers: a parameter without an answer (a cancel, the
    // back action of a notice pushed without its parameter) becomes the
    // result pair (its device, the notice's response). Then back to the
    // state below (event_leave with none) and the decide sound, so that a
    // cancelled notice sounds like an answered one.
    void go_back(const Any::any_t& param) override;

    // What the parameter set; the defaults until the menu was built.
    float vertical_position() const noexcept { return vertical_position_; }
    RESPONSE_ID response() const noexcept { return response_; }

protected:
    // With a notice_param_t (in a result pair): takes its vertical position,
    // moves its keep list into the exit keep list (emptying the state's
    // stored parameter: the objects live until the notice exits, no longer),
    // and one header-look row per line but the last, in the parameter's
    // colour, answering the response. The cursor stays -1.
    // Anything else adds nothing.
    void fill_choices(items_t& items, const Any::any_t& param, std::int32_t& cursor) override;
    // With a notice_param_t: the response, the last line as the button's
    // label (the back label stays when there are no lines), the parameter's
    // colour, the button answering the response, and no cursor drawn on it
    // (its selectable flag 0): the button is the notice's only way on.
    void customize_back_item(widget::Menu::choice_item_t& back_item, const Any::any_t& param) override;
    // A decide acts without a cursor row (there is only the button); away
    // from 0.5 the menu moves to its vertical position.
    void menu_built(widget::Menu::choice_t& menu) override;

private:
    float vertical_position_ = notice_param_t::default_vertical_position;
    RESPONSE_ID response_ = notice_param_t::default_response;
    bool keep_list_taken_ = false;
};

}  // namespace orvik::UI
