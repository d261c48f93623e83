/*
 * Pops item pictures up over a battle unit one after another, or one picture at a fixed screen
 * place, and shows a rate number fed by an observable. A viewer waits until its hold token is
 * gone, then hands its locator to a new pop at each interval and ends itself one interval after
 * the last. A pop then runs by itself: it moves the locator, reads depth and position back and
 * applies them to its image. Pops of one viewer share that locator, so the viewer gives it its own
 * anchor copy before going.
 */
#include "battle/hud/drop_item_viewer.h"

#include <algorithm>
#include <cmath>

#include "app/sound_front.h"
#include "olib/advancer_detach.h"
#include "olib/pre_shared.h"
#include "platform/format.h"
#include "ui/widget/image_box.h"
#include "ui/widget/image_text.h"

namespace orvik::UI {

namespace DROP_ITEM_VIEWER {

namespace {
constexpr double fast_interval = 0.07;
constexpr double plain_interval = 0.175;
// Kept as the battle has always timed its item pops: just below 2.25.
constexpr double item_interval_factor = 2.249999999999999;
}  // namespace

// --- locators ----------------------------------------------------------------

view_unit_locate_t::view_unit_locate_t(std::shared_ptr<Battle::Unit::unit_world_i> unit_value,
                                       transform::world_to_pixel_h& anchor)
    : unit(std::move(unit_value)), base_height(anchor.offset_y), anchor_(&anchor) {}

// The update comes first because rise may just have invalidated the anchor, and the depth is read
// straight from its stored design point.
float view_unit_locate_t::depth() {
    anchor_->update();
    return anchor_->design_point.z;
}

platform::math::vector2_t view_unit_locate_t::position() {
    const platform::math::vector3_t& head = anchor_->position();
    return {head.x, head.y};
}

// Works on the anchor's world offset, so larger values lift the picture. Pops sharing this locator
// overwrite each other's offset, so a pop must read depth and position right after its own rise.
void view_unit_locate_t::rise(double progress, double speed) {
    const auto y = static_cast<float>(static_cast<double>(base_height) * popup_start_height + progress * speed);
    // An unchanged offset leaves the anchor valid and saves working the point out again.
    if (anchor_->offset_x == 0.0f && anchor_->offset_y == y) return;
    anchor_->offset_x = 0.0f;
    anchor_->offset_y = y;
    anchor_->invalidate();
}

// Swaps the borrowed anchor for a copy held here, so pops still running can go on after the viewer
// and its anchor are gone. A second call changes nothing.
void view_unit_locate_t::release_anchor() {
    if (own_anchor_) return;
    own_anchor_.emplace(*anchor_);
    anchor_ = &*own_anchor_;
}

void center_locate_t::rise(double progress, double speed) {
    // Subtracts, unlike the unit locator, because this is a screen height and screen y grows
    // downwards.
    y_ = static_cast<float>(static_cast<double>(centered_y) - progress * speed);
}

// --- the pop -----------------------------------------------------------------

popup_style_t popup_style(std::int32_t image_id) noexcept {
    switch (image_id) {
    case 201: return {9.0, 5.0, 1.5};
    case 206: return {6.0, 2.0, 0.666666666666667};
    case 207:
    case 208: return {80.0, 4.0, 1.5};
    default: return {9.0, 4.0, 1.5};
    }
}

popup_image_t::popup_image_t(const std::shared_ptr<popup_image_t>& self, std::shared_ptr<locate_t> locator_value,
                             const Info::imageinf_t* record)
    : UpdateV2::node_t(self), advancer::node_t(self), suicider::node_t(self), locator(std::move(locator_value)) {
    // Without a record the id counts as 0 and takes the default style; the pop then has no image
    // but still runs its full time.
    const popup_style_t style = popup_style(record ? record->id : 0);
    rise_speed = style.rise_speed;
    scale = style.scale;
    duration = style.duration;
    if (record) {
        image = pre_shared::make_shared<widget::image_box_t>(*record, widget::vector2_t{0.0f, 0.0f}, 1.0f, false, 0.0);
        image->set_priority(popup_order);
        image->set_depth(1.0f);
        (void)UpdateV2::attach_to_draw(*image);
    }
    (void)UpdateV2::attach_to_advancer(*this);
    (void)UpdateV2::attach_to_suicider(*this);
}

void popup_image_t::advance(const inputter::state_t& state) {
    if (!state.running) return;
    // Progress is the share of the duration used up, from 0 to 1, so the curves below don't depend
    // on the step length.
    progress += state.elapsed / duration;
    if (progress >= 1.0) {
        (void)suicide();  // may end this pop: nothing after it
        return;
    }
    // Rise and growth start fast and slow down, while alpha stays at 1 until two thirds of the
    // way. At progress 0.25 the rise is 0.5, the growth sqrt(1 - 1/4) = 0.87 and alpha 1; at 0.9
    // alpha is sqrt(0.3) = 0.55.
    rise_eased = std::sqrt(progress);
    grow = std::sqrt(1.0 - std::exp2(-8.0 * progress));
    alpha = std::sqrt(std::clamp(3.0 * (1.0 - progress), 0.0, 1.0));
    if (!image) return;
    if (locator && locator->is_visible()) {
        locator->rise(rise_eased, rise_speed);
        image->set_priority(popup_order);
        image->set_depth(locator->depth());
        image->set_position(locator->position());
        const auto s = static_cast<float>(scale * grow * locator->scale());
        image->set_scale(widget::vector2_t{s, s});
        image->set_alpha(alpha);
        return;
    }
    // Once off screen the pop does not come back.
    image->set_alpha(0.0);
    // The empty locator is what keeps the pop hidden: later steps fail the test above even if the
    // unit is visible again, and the pop just runs out its time.
    locator.reset();
}

void popup_image_t::on_suicide(bool) {
    advancer::detach_node(*this);
    locator.reset();
}

std::shared_ptr<popup_image_t> make_popup_image(std::shared_ptr<locate_t> locator, const Info::imageinf_t* record) {
    return pre_shared::make_shared<popup_image_t>(std::move(locator), record);
}

// --- the viewer --------------------------------------------------------------

drop_item_viewer_t::drop_item_viewer_t(const std::shared_ptr<drop_item_viewer_t>& self,
                                       const std::shared_ptr<Battle::Unit::unit_world_i>& unit_value,
                                       std::deque<const Info::imageinf_t*> pictures,
                                       const std::shared_ptr<void>& hold_token, bool fast)
    : UpdateV2::node_t(self),
      unit_with_any_viewer_t(self, unit_value, 1.0f),
      suicider::node_t(self),
      unit(unit_value),
      pending(std::move(pictures)),
      hold(hold_token),
      locator(std::make_shared<view_unit_locate_t>(unit_value, anchor)),
      interval(drop_popup_interval(fast, true)) {
    (void)UpdateV2::attach_to_suicider(*this);
}

drop_item_viewer_t::~drop_item_viewer_t() { let_go(); }

// Runs from both on_suicide and the destructor, so it must stand being called twice. The anchor is
// released before the locator is dropped, since pops may still hold that locator.
void drop_item_viewer_t::let_go() {
    if (locator) locator->release_anchor();
    locator.reset();
    unit.reset();
}

void drop_item_viewer_t::show(const platform::math::vector2_t&, float, float) {
    if (locator) locator->visible = true;
}

void drop_item_viewer_t::hide() {
    // Reaches the running pops too, as they test this same flag at their next step.
    if (locator) locator->visible = false;
}

void drop_item_viewer_t::advance(const inputter::state_t& state) {
    // Position stops while the battle isn't running, but visibility is still refreshed, so the
    // viewer can be hidden during a pause.
    if (state.running) update_position();
    update_visibility();
    // The timer stands still while anyone owns the hold token. A null token counts as expired, so
    // the wait then starts at once.
    if (!state.running || !hold.expired()) return;
    timer += state.elapsed / interval;
    if (timer < 1.0) return;
    // Time beyond the interval is dropped, so a long step yields one pop, not several.
    timer = 0.0;
    // The end takes an interval of its own: three pictures at 0.175 pop at about 0.175, 0.35 and
    // 0.525, and the viewer ends at about 0.7.
    if (pending.empty()) {
        (void)suicide();  // may end this viewer: nothing after it
        return;
    }
    (void)sound::play_se(popup_sound, popup_sound_factor, 0.0f);
    (void)make_popup_image(locator, pending.front());
    pending.pop_front();
}

void drop_item_viewer_t::on_suicide(bool) {
    advancer::detach_node(*this);
    let_go();
}

double drop_popup_interval(bool fast, bool plain) noexcept {
    const double interval = fast ? fast_interval : plain_interval;
    // A call that isn't plain gets the longer wait: 0.175 becomes about 0.394 and 0.07 about
    // 0.158. The viewer above asks for the plain one.
    return plain ? interval : interval * item_interval_factor;
}

std::shared_ptr<drop_item_viewer_t> show_drop_items(const std::shared_ptr<Battle::Unit::unit_world_i>& unit,
                                                    std::int32_t image_id, std::int32_t count,
                                                    const std::shared_ptr<void>& hold_token, bool fast) {
    // The count test also guards the cast below, where a negative count would turn into a huge
    // queue size.
    if (!unit || image_id == 0 || count < 1) return nullptr;
    const Info::imageinf_t* record = Info::find_image_view(image_id);
    if (!record) return nullptr;
    std::deque<const Info::imageinf_t*> pictures(static_cast<std::size_t>(count), record);
    return pre_shared::make_shared<drop_item_viewer_t>(unit, std::move(pictures), hold_token, fast);
}

std::shared_ptr<popup_image_t> show_popup_image(std::int32_t image_id) {
    (void)sound::play_se(centered_sound, 1.0f);
    const Info::imageinf_t* record = Info::find_image_view(image_id);
    // The sound has already been started here, so an unknown id is heard but shows nothing.
    if (!record) return nullptr;
    return make_popup_image(std::make_shared<center_locate_t>(centered_scale, centered_depth, centered_x, centered_y),
                            record);
}

}  // namespace DROP_ITEM_VIEWER

// --- the rate number ---------------------------------------------------------

std::vector<std::uint32_t> rate_glyphs(std::int32_t value) {
    // Each unit of the value is half a percent, so times 5 gives tenths of a percent. Negative
    // values count as 0, and 64 bits keep the product from overflowing.
    const std::int64_t n = static_cast<std::int64_t>(std::max(value, 0)) * 5;
    std::vector<std::uint32_t> glyphs;
    // Padding to two digits leaves a digit on both sides of the point: 1 gives "05" and shows
    // 0.5%, 3 gives "15" and 1.5%, 20 gives "100" and 10.0%.
    for (const char16_t digit : platform::format(u"%02lld", static_cast<long long>(n)))
        glyphs.push_back(static_cast<std::uint32_t>(digit - u'0'));
    glyphs.insert(glyphs.end() - 1, rate_point_glyph);
    glyphs.push_back(rate_percent_glyph);
    return glyphs;
}

std::shared_ptr<alive_t> show_rate_counter(OBSERVABLE::observable_i<std::int32_t>& source) {
    // Held weakly, so calls reuse one widget while somebody still owns it, and a later call builds
    // a new one. Sources shown at the same time write to the same number, and the latest value
    // wins.
    static std::weak_ptr<widget::image_text_t> shared_widget;
    std::shared_ptr<widget::image_text_t> widget = shared_widget.lock();
    if (!widget) {
        widget = pre_shared::make_shared<widget::image_text_t>(rate_numbers, widget::vector2_t{rate_x, rate_y},
                                                               1.0f, 1.0);
        widget->set_align(widget::image_text_t::align_right, widget::image_text_t::align_origin);
        widget->set_priority(rate_order);
        widget->set_depth(1.0f);
        (void)UpdateV2::attach_to_draw(*widget);
        shared_widget = widget;
    }
    auto alive = std::make_shared<alive_t>(widget);
    std::weak_ptr<widget::image_text_t> target = widget;
    (void)source.subscribe_for(
        alive,
        [target](const std::int32_t& value) {
            // The callback holds the widget weakly so that the subscription doesn't keep it on
            // screen; a value arriving after it has gone is ignored.
            if (std::shared_ptr<widget::image_text_t> shown = target.lock()) shown->set_glyphs(rate_glyphs(value));
        },
        {});
    return alive;
}

}  // namespace orvik::UI
