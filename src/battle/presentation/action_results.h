// The end-of-action cues of an active skill: what the action earned (the
// output's rewards record) turned into battle messages, a sound and an
// effect on units that rose a level, "Karuma" and item popups over the units
// that received them, the "Karuma" viewer's update and one sound per shown
// item list. The cues follow one another by a running delay; the messages
// are posted together at the end, grouped by kind in a fixed order.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "olib/service.h"
#include "olib/shared_string.h"

namespace orvik::Logic {
class active_output_t;
}  // namespace orvik::Logic

namespace orvik::Battle {

namespace View {
class unit_t;
}  // namespace View

// What the results show on the battle HUD. No implementation is installed
// yet: the start-up lists the service among those not installed, and the
// null one says once per call that it is not built yet.
class results_hud_t {
public:
    virtual ~results_hud_t() = default;
    // Posts one line to the battle message viewer; an empty line is posted
    // too (the viewer does not show it).
    virtual void post_message(const shared_wstring_t& text) = 0;
    // Pops the btImage picture up `count` times over the unit, following it;
    // the popup keeps a copy of the handle while it shows.
    virtual void popup_over_unit(const std::shared_ptr<View::unit_t>& unit, std::int32_t image, std::int32_t count,
                                 const std::shared_ptr<void>& handle, bool large) = 0;
    // Shows the new "Karuma" value on the "Karuma" viewer with its change
    // animation.
    virtual void show_karuma(std::int32_t value) = 0;
};
extern service::slot_t<results_hud_t> ResultsHud;

// Seconds one popped image takes: 0.07 when large, else 0.175; 2.25 times
// that for the item popups (`short_step` clear).
[[nodiscard]] double popup_step(bool large, bool short_step) noexcept;

// Shows and then frees the output's rewards record; nothing when it has
// none. Called once when the action's motion reaches its end timing, after
// the skill name's message has gone and before the action is committed.
// Afterwards the output holds no rewards record.
void show_action_results(Logic::active_output_t& output);

}  // namespace orvik::Battle
