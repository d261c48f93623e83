// The battle's flavours of the choice and list screens. The unit menu and
// the battle menu stand on base_choice_state_t, the action lists and the
// valet choice on base_list_state_t. Both open their menu at the default
// row after clearing the highlighted entry, and show the current turn's
// face on the menu frame: the list screens always, the choice screens only
// when the deriving screen asks for it. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/menu/menu_frame.h"
#include "ui/screens/choice_state.h"
#include "ui/screens/list_state.h"

namespace orvik::Battle {

struct face_record_t;

// Gives the menu frame the marker of the running battle's current turn, or
// takes a marker it shows away when no turn is current (no battle runs, or
// the turn's face picture cannot be read).
void keep_turn_marker(widget::Menu::base_frame_t<void>& menu);
// The same for the turn record given (null: no turn is current).
void keep_turn_marker(widget::Menu::base_frame_t<void>& menu, const face_record_t* turn);

class base_choice_state_t : public UI::choice_state_t {
public:
    // Clears the bridge's highlighted entry and opens the menu at the
    // default row.
    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;

    bool shows_turn_marker() const noexcept { return shows_turn_marker_; }

protected:
    base_choice_state_t(const std::shared_ptr<base_choice_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                        const Any::any_t& param, std::int32_t battle_cancel_button,
                        std::unique_ptr<widget::Menu::position_offset_t> layout = nullptr)
        : UI::choice_state_t(self, std::move(bridge), param, battle_cancel_button, std::move(layout)) {}

    // keep_turn_marker, while the screen shows the marker.
    void menu_built(widget::Menu::choice_t& menu) override;
    // Set by the deriving screen's constructor; off by default.
    void set_shows_turn_marker(bool on) noexcept { shows_turn_marker_ = on; }

private:
    bool shows_turn_marker_ = false;
};

class base_list_state_t : public UI::list_state_t {
public:
    // Clears the bridge's highlighted entry and opens the menu at the
    // default row.
    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;

protected:
    base_list_state_t(const std::shared_ptr<base_list_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                      const Any::any_t& param)
        : UI::list_state_t(self, std::move(bridge), param) {}

    // keep_turn_marker, always.
    void menu_built(widget::Menu::list_t& menu) override;
};

}  // namespace orvik::Battle
