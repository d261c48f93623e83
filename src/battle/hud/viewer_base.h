// What the battle's on-screen viewers share: the viewer that hangs over one
// battle unit (it projects an anchor above the unit to the 1280 by 720
// design screen whenever the camera or the unit moves and says where to
// draw, or that the unit is off screen), its variant that carries its
// widgets in one group node, the image that slides in from a screen corner
// while someone holds it, the corner image built on it, and the animated
// values through which the viewers move, scale and fade their widgets.
//
// Projection follows the device's conventions: design pixels with y down,
// depth 0 at the near plane and 1 at the far plane. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "data/game_ids.h"
#include "olib/easing.h"
#include "olib/has_children.h"
#include "olib/transform.h"
#include "olib/update_v2.h"

namespace orvik::Battle::Unit {
class unit_world_i;
}

namespace orvik::UI {

// --- animated values ---------------------------------------------------------

// The progress of a value that has just jumped (or was just made): one step
// below 1, so that the next advance still computes it once. Kept exactly as
// the viewers have always marked it.
inline constexpr double animated_jump_progress = 0.9999999999999998;
// The easing type of a jump: the constant 1.
inline constexpr std::int32_t animated_jump_easing = 31;

// Two floats moving together (a position).
using float_pair_t = std::pair<float, float>;

namespace detail {
// from + (to - from) × e in double precision, per coordinate.
inline float lerp_animated(float from, float to, double e) {
    return static_cast<float>(static_cast<double>(from) + (static_cast<double>(to) - from) * e);
}
inline double lerp_animated(double from, double to, double e) { return from + (to - from) * e; }
inline float_pair_t lerp_animated(const float_pair_t& from, const float_pair_t& to, double e) {
    return {lerp_animated(from.first, to.first, e), lerp_animated(from.second, to.second, e)};
}
}  // namespace detail

// A value that eases from `from` to `to` over `duration` seconds; `current`
// is where it is now. Exists for float, double and float_pair_t.
template <typename T>
struct animated_value {
    double progress = animated_jump_progress;
    double duration = 0.0;
    std::int32_t easing = animated_jump_easing;
    T from{};
    T current{};
    T to{};

    animated_value() = default;
    explicit animated_value(const T& value) : from(value), current(value), to(value) {}

    // Starts from where the value is now towards the target. A duration of
    // 0 or less (or not a number) jumps: `current` is the target at once.
    void set(const T& target, double seconds, std::int32_t easing_type) {
        from = current;
        to = target;
        if (seconds > 0.0) {
            progress = 0.0;
            duration = seconds;
            easing = easing_type;
        } else {
            progress = animated_jump_progress;
            duration = 0.0;
            easing = animated_jump_easing;
            current = to;
        }
    }

    // Moves the value on by dt seconds; true when `current` was recomputed
    // (a finished value, or a step of no time over a running one, is left).
    bool advance(double dt) {
        double e = 0.0;
        if (progress < 1.0 && dt > 0.0) {
            progress = duration > 0.0 ? progress + dt / duration : 1.0;
            if (progress > 1.0) progress = 1.0;
            e = ::orvik::easing(easing, progress);
        } else if (progress == animated_jump_progress) {
            progress = 1.0;
            e = 1.0;
        } else {
            return false;
        }
        current = from == to ? from : detail::lerp_animated(from, to, e);
        return true;
    }
};

// --- viewers over a unit -----------------------------------------------------

// The anchor's factors: the scale is this much of the design pixels one
// world unit covers toward screen-right, the head offset this much of the
// pixels it covers toward screen-down per unit of figure height.
inline constexpr float viewer_scale_factor = 0.01f;
inline constexpr float viewer_head_factor = 0.64f;
// A height level lifts a unit by this many world units.
inline constexpr float height_level_step = 1.25f;

// The figure height of a view unit: the product of its actor record's
// height, size and scale; 0 for a unit without a record (or none at all).
float figure_height_of(const Battle::Unit::unit_world_i* unit);

// The base of every viewer over one battle unit. It keeps the unit weakly:
// once the unit is gone the anchor stays where it was and the last
// projection stays in effect.
class unit_with_any_viewer_t : public advancer::node_t {
public:
    // When running, update_position; then, in every step, update_visibility.
    // Subclasses that override advance call both themselves.
    void advance(const inputter::state_t& state) override;

    // The unit is on screen: its head point in design pixels, the scale
    // (viewer_scale_factor × pixels per world unit) and the depth (0..1).
    virtual void show(const platform::math::vector2_t& head, float scale, float depth) = 0;
    // The unit is behind the camera or beyond the far plane.
    virtual void hide() = 0;

    // Moves the anchor to the unit's current place; with no unit left,
    // nothing happens. A changed position invalidates the projections.
    void update_position();
    // Projects again only when the projection stamp moved or the anchor was
    // invalidated; show for a depth strictly between 0 and 1, else hide.
    void update_visibility();

    // The unit's world position as update_position computes it.
    static platform::math::vector3_t unit_anchor_position(const Battle::Unit::unit_world_i& unit,
                                                          bool follow_puppet);

    gameid::UNIT_ID unit_key = 0;
    std::weak_ptr<Battle::Unit::unit_world_i> view_unit;
    // Horizontal factor viewer_scale_factor, vertical viewer_head_factor;
    // head offset (0, figure height) times (1, height_factor).
    transform::world_to_pixel_h anchor;
    float height_factor = 0.0f;
    // 1: follow the unit's figure across the ground rather than its cell.
    std::uint8_t follow_puppet = 0;

protected:
    // Joins the current advancer container. A null unit makes a viewer
    // that follows nothing (key 0, figure height 0).
    template <typename T>
    unit_with_any_viewer_t(const std::shared_ptr<T>& self, const std::shared_ptr<Battle::Unit::unit_world_i>& unit,
                           float height)
        : advancer::node_t(self), view_unit(unit), height_factor(height) {
        set_up(unit.get());
    }

private:
    void set_up(const Battle::Unit::unit_world_i* unit);
};

// A unit viewer that shows its widgets as the children of one group node:
// shown, the group stands at the head point, scaled; hidden, its alpha is 0.
class unit_with_group_viewer_t : public unit_with_any_viewer_t {
public:
    // The group takes the depth as its depth key (moving the draw order
    // only on a change), scale × group_scale then the translation to the
    // head as its transform, and alpha 1.
    void show(const platform::math::vector2_t& head, float scale, float depth) override;
    // Alpha 0.
    void hide() override;

    // Made hidden (alpha 0), order 0, depth key 0, identity transform, in
    // the current draw container.
    std::shared_ptr<draw::has_children_t> group;
    float group_scale = 1.0f;

protected:
    template <typename T>
    unit_with_group_viewer_t(const std::shared_ptr<T>& self, const std::shared_ptr<Battle::Unit::unit_world_i>& unit,
                             float height)
        : unit_with_any_viewer_t(self, unit, height), group(make_group()) {}

private:
    static std::shared_ptr<draw::has_children_t> make_group();
};

// --- the image that slides in from a corner ----------------------------------

namespace SIMPLE_IMAGE {

// A point of the way in or out, with the easing type of that way.
struct waypoint_t {
    float x = 0.0f;
    float y = 0.0f;
    std::int32_t easing = 0;
};

// Slides from its leave point to its enter point while its owner token
// lives, back out when the token is gone (then removes itself), and fades
// out while its hide token lives. Owned by the current suicider container.
class enter_leave_image_t : public suicider::node_t, public advancer::node_t {
public:
    // A leave_speed that is not a number takes enter_speed. The group is
    // made at the order, placed at the leave point (outside the screen) and
    // attached to the current draw container; the image joins the current
    // advancer and suicider containers.
    enter_leave_image_t(const std::shared_ptr<enter_leave_image_t>& self, waypoint_t enter, waypoint_t leave,
                        const std::shared_ptr<std::int32_t>& owner, std::int32_t order, double enter_speed,
                        double leave_speed);

    // In running steps only: fade by the hide token, then slide by the
    // owner token.
    void advance(const inputter::state_t& state) override;

    // Gives the group the translation to the point.
    void place(float x, float y);
    // Whether the group stands at the point now (exact).
    bool placed_at(float x, float y) const { return placed_x_ == x && placed_y_ == y; }

    waypoint_t enter_point;
    waypoint_t leave_point;
    std::optional<std::pair<float, float>> leave_from;
    std::shared_ptr<draw::has_children_t> group;
    double progress = 0.0;
    double enter_speed;
    double leave_speed;
    double hide_timer = 0.0;
    std::weak_ptr<std::int32_t> owner_token;
    std::weak_ptr<std::int32_t> hide_token;
    std::vector<std::shared_ptr<draw::node_t>> children;

private:
    float placed_x_ = 0.0f;
    float placed_y_ = 0.0f;
};

}  // namespace SIMPLE_IMAGE

// --- the corner image --------------------------------------------------------

// The picture of the corner image, its scale and draw order.
inline constexpr std::int32_t corner_image_id = 251;
inline constexpr float corner_image_scale = 0.5f;
inline constexpr std::int32_t corner_image_order = 0x7FFE8072;
// The corners: the camp's side (top left) and the battle's (top right).
inline constexpr std::int32_t corner_side_left = 0;
inline constexpr std::int32_t corner_side_right = 1;

// The process-wide weak reference to the current corner image.
std::weak_ptr<SIMPLE_IMAGE::enter_leave_image_t>& corner_image();

// The corner image's owner token: the image stays in while it is held.
// acquire_corner_image(side, true).
std::shared_ptr<std::int32_t> hold_corner_image(std::int32_t side);
// The live image's owner token when there is one (it stays in its own
// corner, whatever side is asked); else a new token and a new image for it.
std::shared_ptr<std::int32_t> acquire_corner_image(std::int32_t side, bool fast);
// A new corner image for the side (1 top right, any other top left) held
// by the token: fast slides take 0.2 s.
std::shared_ptr<SIMPLE_IMAGE::enter_leave_image_t> make_corner_image(std::int32_t side, bool fast,
                                                                     const std::shared_ptr<std::int32_t>& token);
// The live corner image's hide token (made when none lives): the image
// fades out while it is held. Empty when no corner image lives.
std::shared_ptr<std::int32_t> hide_corner_image();

}  // namespace orvik::UI
