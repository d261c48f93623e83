/*
 * Places HUD elements on the screen in two ways. A viewer over a unit keeps a world point, has it
 * projected when the view or the unit changes, and then shows itself at the head point or hides.
 * The corner image slides between two waypoints and is steered by tokens: callers hold them
 * strongly, the image only weakly, so dropping the last copy is the signal. The owner token
 * decides between sliding in and leaving, the hide token between fading out and back, and the two
 * work independently.
 */
#include "battle/hud/viewer_base.h"

#include <cmath>

#include "battle/presentation/view_unit.h"
#include "data/unit_records.h"
#include "platform/math.h"
#include "ui/screens/offset_matrix.h"
#include "ui/widget/image_box.h"

namespace orvik::UI {

namespace math = platform::math;
using math::vector3_t;

// --- viewers over a unit -----------------------------------------------------

float figure_height_of(const Battle::Unit::unit_world_i* unit) {
    // Casting a null pointer gives null, so no unit, a unit of another class and a unit without an
    // actor record all end with height 0.
    const auto* view = dynamic_cast<const Battle::View::unit_t*>(unit);
    if (!view) return 0.0f;
    const Info::actorinf_t* actor = view->actor_record();
    if (!actor) return 0.0f;
    return actor->height * actor->size * actor->scale;
}

void unit_with_any_viewer_t::set_up(const Battle::Unit::unit_world_i* unit) {
    anchor.x_factor = viewer_scale_factor;
    anchor.y_factor = viewer_head_factor;
    anchor.offset_x = 0.0f;
    anchor.offset_y = figure_height_of(unit);
    anchor.multiplier_x = 1.0f;
    anchor.multiplier_y = height_factor;
    // Without a unit the key and the world point keep the values they had; the rest of the anchor
    // is set up all the same.
    if (unit) {
        unit_key = unit->unit_key();
        anchor.world_point = unit_anchor_position(*unit, false);
    }
    // Forces a projection at the first visibility update, before the viewer is attached and can be
    // stepped.
    anchor.invalidate();
    (void)UpdateV2::attach_to_advancer(*this);
}

vector3_t unit_with_any_viewer_t::unit_anchor_position(const Battle::Unit::unit_world_i& unit, bool follow_puppet) {
    // raised_position is the cell's centre on the field's surface, lifted
    // by the height level.
    vector3_t position = unit.raised_position();
    if (follow_puppet) {
        // Only x and z follow the figure. The height stays that of the cell's surface, so a figure
        // moving up or down does not carry the viewer with it.
        const vector3_t figure = unit.current_position();
        position.x = figure.x;
        position.z = figure.z;
    }
    return position;
}

void unit_with_any_viewer_t::advance(const inputter::state_t& state) {
    // While paused the point stays put, but visibility is still updated, so the viewer follows a
    // change of view. The position goes first so that a moved point is shown in the same step.
    if (state.running) update_position();
    update_visibility();
}

void unit_with_any_viewer_t::update_position() {
    const std::shared_ptr<Battle::Unit::unit_world_i> unit = view_unit.lock();
    // When the unit has gone, the anchor keeps its last point.
    if (!unit) return;
    const vector3_t position = unit_anchor_position(*unit, follow_puppet != 0);
    const vector3_t& old = anchor.world_point;
    // An exact comparison is enough: a unit at rest gives the same numbers again, and skipping the
    // invalidation saves a new projection.
    if (position.x == old.x && position.y == old.y && position.z == old.z) return;
    anchor.world_point = position;
    anchor.invalidate();
}

void unit_with_any_viewer_t::update_visibility() {
    // The head point's generation says whether anything was projected since
    // the stamp last moved or the anchor was invalidated.
    if (anchor.result_generation == graphic::view_context().generation) return;
    const vector3_t& head = anchor.position();
    const float depth = anchor.design_point.z;
    // Both ends are excluded, so a depth of exactly 0 or 1 hides the viewer.
    if (depth > 0.0f && depth < 1.0f)
        show({head.x, head.y}, anchor.x_scale(), depth);
    else
        hide();
}

std::shared_ptr<draw::has_children_t> unit_with_group_viewer_t::make_group() {
    std::shared_ptr<draw::has_children_t> made = draw::make_has_children(0);
    made->set_depth(0.0f);
    // Invisible until the first show has given the group a place.
    made->set_opacity(0.0);
    return made;
}

void unit_with_group_viewer_t::show(const math::vector2_t& head, float scale, float depth) {
    group->set_depth(depth);  // moves the draw order only when it changes
    const float s = scale * group_scale;
    transform::matrix_ptr_t transform = make_offset_matrix(head.x, head.y);
    if (s != 1.0f) {
        const math::matrix_t scaling = math::scaling(s, s, s);
        // The identity is recognised by its pointer, and then the scaling alone will do. Otherwise
        // the scaling stands on the left, so the head position is not scaled with the picture.
        transform = transform == transform::identity() ? std::make_shared<const math::matrix_t>(scaling)
                                                       : std::make_shared<const math::matrix_t>(scaling * *transform);
    }
    group->set_transform(std::move(transform));
    group->set_opacity(1.0);
}

// The transform and depth stay as they were; show sets both again before it restores the opacity.
void unit_with_group_viewer_t::hide() { group->set_opacity(0.0); }

// --- the image that slides in from a corner ----------------------------------

namespace SIMPLE_IMAGE {

namespace {
// While a hide token lives the image keeps its alpha until this timer
// (rising by 1 per 0.1 s) has passed this mark, then fades over 0.15 s.
constexpr double hide_delay_seconds = 0.1;
constexpr double hide_delay_mark = 1.0333333333333334;
constexpr double fade_seconds = 0.15;
}  // namespace

enter_leave_image_t::enter_leave_image_t(const std::shared_ptr<enter_leave_image_t>& self, waypoint_t enter,
                                         waypoint_t leave, const std::shared_ptr<std::int32_t>& owner,
                                         std::int32_t order, double enter_speed_value, double leave_speed_value)
    : UpdateV2::node_t(self),
      suicider::node_t(self),
      advancer::node_t(self),
      enter_point(enter),
      leave_point(leave),
      group(draw::make_has_children(order)),
      enter_speed(enter_speed_value),
      leave_speed(std::isnan(leave_speed_value) ? enter_speed_value : leave_speed_value),
      owner_token(owner) {
    // The image starts at its leave point, and the slide in begins with the first running step. It
    // is placed before it is attached.
    place(leave_point.x, leave_point.y);
    (void)UpdateV2::attach_to_advancer(*this);
    (void)UpdateV2::attach_to_suicider(*this);
}

void enter_leave_image_t::place(float x, float y) {
    placed_x_ = x;
    placed_y_ = y;
    group->set_transform(make_offset_matrix(x, y));
}

void enter_leave_image_t::advance(const inputter::state_t& state) {
    if (!state.running) return;
    const double dt = state.elapsed;

    // Fading by the hide token.
    const double alpha = group->opacity();
    if (hide_token.expired()) {
        // A full fade takes 0.15 s, so a step of 0.03 s adds 0.2, capped at 1.
        if (alpha < 1.0) group->set_opacity(std::min(alpha + dt / fade_seconds, 1.0));
        // Starting again from 0 gives the next hide token its full delay.
        hide_timer = 0.0;
    } else if (hide_timer <= hide_delay_mark) {
        // At 60 steps a second each adds about 0.167: six reach 1.0, still under the mark, the
        // seventh passes it, and the eighth is the first to fade.
        hide_timer += dt / hide_delay_seconds;
    } else if (alpha > 0.0) {
        group->set_opacity(std::max(alpha - dt / fade_seconds, 0.0));
    }

    // Sliding by the owner token.
    if (!owner_token.expired()) {
        // The exact test works because the end of the slide stores 1.0 itself; after that the
        // image rests.
        if (progress == 1.0) return;
        progress += enter_speed * dt;
        if (progress >= 1.0) {
            progress = 1.0;
            place(enter_point.x, enter_point.y);
            return;
        }
        // The eased share runs from the leave point to the enter point: between x 1344 and 1216, a
        // share of 0.5 gives 1280.
        const double e = easing(enter_point.easing, progress);
        place(static_cast<float>(leave_point.x + (enter_point.x - leave_point.x) * e),
              static_cast<float>(leave_point.y + (enter_point.y - leave_point.y) * e));
        return;
    }
    // Done once, at the first step without an owner. Progress is used again from 0 for the way
    // out, so the start point must not be set a second time.
    if (!leave_from) {
        leave_from = std::pair<float, float>(enter_point.x, enter_point.y);
        progress = 0.0;
    }
    progress += leave_speed * dt;
    if (progress >= 1.0) {
        place(leave_point.x, leave_point.y);
        (void)suicide();  // may end this image: nothing after it
        return;
    }
    const double e = easing(leave_point.easing, progress);
    place(static_cast<float>(leave_from->first + (leave_point.x - leave_from->first) * e),
          static_cast<float>(leave_from->second + (leave_point.y - leave_from->second) * e));
}

}  // namespace SIMPLE_IMAGE

// --- the corner image --------------------------------------------------------

namespace {
// Progress per second of a fast slide (0.2 s) and of a slow one.
constexpr double corner_fast_speed = 5.0;
// At this speed a step of 1 ms or longer covers the whole way, so the image arrives in a single
// step.
constexpr double corner_slow_speed = 1000.0;
constexpr std::int32_t corner_enter_easing = 8;
constexpr std::int32_t corner_leave_easing = 0;
}  // namespace

std::weak_ptr<SIMPLE_IMAGE::enter_leave_image_t>& corner_image() {
    // Refers to the latest corner image without keeping it alive.
    static std::weak_ptr<SIMPLE_IMAGE::enter_leave_image_t> current;
    return current;
}

std::shared_ptr<std::int32_t> hold_corner_image(std::int32_t side) { return acquire_corner_image(side, true); }

std::shared_ptr<std::int32_t> acquire_corner_image(std::int32_t side, bool fast) {
    if (const std::shared_ptr<SIMPLE_IMAGE::enter_leave_image_t> live = corner_image().lock()) {
        // Callers share the token of an image that is still owned, and their side and speed are
        // then ignored. The image starts to leave when the last of them lets go.
        if (std::shared_ptr<std::int32_t> token = live->owner_token.lock()) return token;
    }
    auto token = std::make_shared<std::int32_t>(0);
    // An earlier image that has lost its owner is no longer tracked here and finishes its slide
    // out by itself, even while the new one comes in.
    corner_image() = make_corner_image(side, fast, token);
    return token;
}

std::shared_ptr<SIMPLE_IMAGE::enter_leave_image_t> make_corner_image(std::int32_t side, bool fast,
                                                                     const std::shared_ptr<std::int32_t>& token) {
    const bool right = side == corner_side_right;
    // The two sides mirror each other about x 640: 64 and 1216 when in, -64 and 1344 when out.
    // Both move 128 pixels on each axis.
    const SIMPLE_IMAGE::waypoint_t enter{right ? 1216.0f : 64.0f, 64.0f, corner_enter_easing};
    const SIMPLE_IMAGE::waypoint_t leave{right ? 1344.0f : -64.0f, -64.0f, corner_leave_easing};
    const double speed = fast ? corner_fast_speed : corner_slow_speed;
    std::shared_ptr<SIMPLE_IMAGE::enter_leave_image_t> image =
        pre_shared::make_shared<SIMPLE_IMAGE::enter_leave_image_t>(enter, leave, token, corner_image_order, speed,
                                                                    speed);
    std::shared_ptr<widget::image_box_t> picture = pre_shared::make_shared<widget::image_box_t>(
        corner_image_id, widget::vector2_t{0.0f, 0.0f}, corner_image_scale, true, 1.0);
    // Added to the group before the move below, which leaves picture empty.
    image->group->add_child(picture);
    image->children.push_back(std::move(picture));
    return image;
}

std::shared_ptr<std::int32_t> hide_corner_image() {
    const std::shared_ptr<SIMPLE_IMAGE::enter_leave_image_t> live = corner_image().lock();
    // Null tells the caller that there is no image to hide; an image made later is not affected by
    // this call.
    if (!live) return nullptr;
    // Several callers share one hide token, so the image fades back in only after the last copy is
    // dropped. Its slide goes on meanwhile.
    std::shared_ptr<std::int32_t> token = live->hide_token.lock();
    if (!token) {
        token = std::make_shared<std::int32_t>(0);
        live->hide_token = token;
    }
    return token;
}

}  // namespace orvik::UI
