// Two small panels that the battle and the camp show on request and that
// fade away when nobody needs them any more: the karma viewer near the top
// of the screen (the party's "Karuma" as image digits counting toward a new
// value, the karma limit in small digits beside it) and the turn number
// viewer at the top left (a label with the battle's round). Each exists at
// most once per process, is found through a process-wide weak reference,
// and stays while some caller holds the shared token its request returned.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "olib/has_children.h"
#include "olib/update_v2.h"
#include "ui/widget/font_text.h"
#include "ui/widget/image_box.h"
#include "ui/widget/image_text.h"

namespace orvik::UI {

// The smoothing of the turn number viewer: false, and nothing changed, when
// dt is 0 or the level is at its target; else the level moves by (target -
// level) × dt / rate^1.25, clamped to 0..1 and set to the target within
// 0.0001 of it; true.
bool approach(double rate, double target, double& level, double dt);

}  // namespace orvik::UI

namespace orvik::UI::KARMA_VIEWER {

// Image and number set of the panel, its draw order and its place.
inline constexpr std::int32_t karma_panel_image = 400;
inline constexpr std::int32_t karma_numbers = 5;
inline constexpr std::int32_t karma_suffix_glyph = 11;
inline constexpr std::int32_t karma_order = 0x7FFE8071;
inline constexpr float karma_panel_x = 582.0f;
inline constexpr float karma_panel_y = 38.0f;
// The tuning key of the karma limit, and its value when unset.
inline constexpr std::int32_t karma_limit_key = 11;
inline constexpr std::int32_t karma_limit_default = 1;

class karma_viewer_t : public suicider::node_t, public advancer::node_t {
public:
    // Made by pre_shared::make_shared<karma_viewer_t>(): the panel in the
    // current draw container, transparent, showing the shown karma; joins
    // the current advancer and suicider containers.
    explicit karma_viewer_t(const std::shared_ptr<karma_viewer_t>& self);

    // In running steps: counts toward the target, drops the holders that
    // let go, fades in while one is left and out (then removes itself) when
    // none is.
    void advance(const inputter::state_t& state) override;

    std::shared_ptr<draw::has_children_t> group;
    std::shared_ptr<widget::image_box_t> panel;
    std::shared_ptr<widget::image_text_t> value_text;
    std::shared_ptr<widget::image_text_t> limit_text;
    std::vector<std::weak_ptr<std::int32_t>> holders;
    // Keeps the panel a while after the count reached its target.
    std::shared_ptr<std::int32_t> linger;
    double linger_time = 0.0;
    double fade = 0.0;  // the group's alpha is its square root
    std::int32_t target = 0;

    // Shows the shown karma in the digits.
    void show_value();
};

// Counts toward the value (jump: shows it at once) on the karma panel,
// making the panel when none is attached; the returned token keeps it.
std::shared_ptr<std::int32_t> update_karma(std::int32_t value, bool jump = false);
// update_karma with the game variable "Karuma".
std::shared_ptr<std::int32_t> update_karma_from_variable(bool jump = false);
// The live panel, or null.
std::shared_ptr<karma_viewer_t> current_karma_viewer();

}  // namespace orvik::UI::KARMA_VIEWER

namespace orvik::UI::TURN_NO_VIEWER {

inline constexpr std::int32_t turn_no_order = 0x7FFE8070;
// The label's text: a pattern of the battle texts given the round number.
inline constexpr std::int32_t round_text_id = 244;

class turn_no_viewer_t : public suicider::node_t, public advancer::node_t {
public:
    // Made by pre_shared::make_shared<turn_no_viewer_t>(owner, round): the
    // label in the current draw container, transparent; joins the current
    // advancer and suicider containers.
    turn_no_viewer_t(const std::shared_ptr<turn_no_viewer_t>& self, const std::shared_ptr<std::int32_t>& owner,
                     std::int32_t round);

    // In running steps: fades in while the owner token lives, out while a
    // hide holder lives, and removes itself once faded out after the owner
    // let go.
    void advance(const inputter::state_t& state) override;
    // Adds a hide holder (dropping the expired ones at the back first).
    void add_hide_holder(const std::shared_ptr<void>& holder);

    static constexpr float shown_x = 16.0f, hidden_x = 16.0f, place_y = 30.0f;
    static constexpr double show_rate = 0.15, hide_rate = 0.15;

    std::shared_ptr<draw::has_children_t> group;
    std::shared_ptr<widget::font_text_t> label;
    std::deque<std::weak_ptr<void>> hide_holders;
    std::weak_ptr<std::int32_t> owner;
    double show_level = 0.0, show_target = 0.0;
    double hide_level = 0.0, hide_target = 0.0;
    std::int32_t round_number = 0;
};

// Shows the round; a viewer showing another round, or one whose token had
// expired, is replaced at once. The returned token keeps it.
std::shared_ptr<std::int32_t> show_turn_number(std::int32_t round, const std::shared_ptr<void>& hide_holder = nullptr);
// The live viewer, or null.
std::shared_ptr<turn_no_viewer_t> current_turn_no_viewer();

}  // namespace orvik::UI::TURN_NO_VIEWER
