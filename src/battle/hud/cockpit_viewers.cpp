/*
 * Draws a bobbing marker above a unit's head, and a hit-point bar with frame and element icon at a
 * unit's feet. request_pulse and request_preview hand the caller a shared value, keep a weak
 * reference to it in the unit's registry entry, and call refresh_cockpit, which copies the weak
 * references into the lower cockpit. The cockpit's advance polls those references, so a pulse or
 * preview ends when its holders let go, with no call to cancel it. Registering a cockpit runs the
 * same refresh, so request and cockpit may come in either order.
 */
#include "battle/hud/cockpit_viewers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "battle/hud/command_viewers.h"
#include "battle/hud/property_setters.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/presentation/view_unit.h"
#include "olib/pre_shared.h"
#include "ui/widget/image_box.h"

namespace orvik::UI::HEAD_COCKPIT_VIEWER {

// The reference is writable: a holder stores its token here, and show only tests whether it has
// expired. The default empty pointer counts as expired, so nothing is hidden at first.
std::weak_ptr<void>& head_cockpit_hider() {
    static std::weak_ptr<void> hider;
    return hider;
}

head_cockpit_viewer_t::head_cockpit_viewer_t(const std::shared_ptr<head_cockpit_viewer_t>& self,
                                             const std::shared_ptr<Battle::Unit::unit_world_i>& unit)
    : UpdateV2::node_t(self), unit_with_group_viewer_t(self, unit, start_height_factor) {
    marker = pre_shared::make_shared<widget::image_box_t>(marker_image, widget::vector2_t{0.0f, 0.0f}, marker_scale,
                                                          true, 1.0);
    group->add_child(marker);
}

void head_cockpit_viewer_t::advance(const inputter::state_t& state) {
    if (state.running) {
        // |cos| repeats every pi, so 2 radians per second give the pi/2 second period. Phase 0
        // gives 1.25 - 0.15 = 1.1, which matches start_height_factor, so the marker starts without
        // a jump.
        bob_phase += 2.0 * state.elapsed;
        // The swing's amplitude is the single-precision 0.15.
        const auto height = static_cast<float>(1.25 - std::fabs(std::cos(bob_phase)) * static_cast<double>(0.15f));
        // The anchor is invalidated only when the rounded single-precision height really differs.
        if (height != height_factor) {
            height_factor = height;
            anchor.multiplier_y = height;
            anchor.invalidate();
        }
        update_position();
    }
    update_visibility();
}

void head_cockpit_viewer_t::show(const platform::math::vector2_t& head, float scale, float depth) {
    // The early return also skips the base class's show, so the scale and depth passed in are not
    // applied while hidden.
    if (!head_cockpit_hider().expired()) {
        group->set_opacity(0.0);
        return;
    }
    unit_with_group_viewer_t::show(head, scale, depth);
}

std::shared_ptr<head_cockpit_viewer_t> show_head_cockpit(const std::shared_ptr<Battle::Unit::unit_world_i>& unit) {
    return pre_shared::make_shared<head_cockpit_viewer_t>(unit);
}

}  // namespace orvik::UI::HEAD_COCKPIT_VIEWER

namespace orvik::UI::LOWER_COCKPIT_VIEWER {

namespace {

// Trims from the back only. Expired references further forward stay until they become the last
// one, so afterwards the list is either empty or ends in a live reference, which is all the
// callers rely on.
template <typename T>
void cockpit_viewers_drop_expired_back(std::vector<std::weak_ptr<T>>& list) {
    while (!list.empty() && list.back().expired()) list.pop_back();
}

// Maps a phase in radians to an alpha within 0..1: phase pi/2 gives 1, 3*pi/2 gives 0.
double blink(double phase) { return 0.5 + 0.5 * std::sin(phase); }

}  // namespace

bool is_marked(std::uint32_t flags) noexcept { return ((flags >> 8) & 0x2u) != 0; }

float lower_bar_offset(std::uint32_t flags) noexcept { return is_marked(flags) ? -36.0f : -15.0f; }

std::int32_t lower_bar_image(std::uint32_t flags, double hit_points, double maximum) noexcept {
    // The test for 0 avoids the division, so a unit with maximum 0 gets the normal image. The
    // limit itself counts as low: 20 of 100 is low, 21 of 100 is not.
    const bool low = maximum != 0.0 && hit_points / maximum <= low_ratio;
    // The marked bit is tested first because it lies in the same byte as the next test: flags
    // 0x0300 give 404 or 405, 0x0100 gives 411 or 412, and 0x0001 falls through to 409 or 410.
    if (is_marked(flags)) return low ? 405 : 404;
    if (((flags >> 8) & 0xFFu) != 0) return low ? 412 : 411;
    return low ? 410 : 409;
}

double cockpit_ratio(double hit_points, double maximum) noexcept {
    // Written as a negation so that a NaN maximum also gives 0.
    if (!(maximum > 0.0)) return 0.0;
    return std::clamp(hit_points / maximum, 0.0, 1.0);
}

// Members are initialised in the order the class declares them, and make_bar reads x0 and
// cockpit_scale, so it can be called only from the body. Hit points, maximum and flags are copies:
// the bar keeps the values it was made with.
lower_cockpit_viewer_t::lower_cockpit_viewer_t(const std::shared_ptr<lower_cockpit_viewer_t>& self,
                                               const std::shared_ptr<Battle::Unit::unit_world_i>& unit,
                                               std::uint32_t flags, double hit_points_, double maximum_,
                                               std::int32_t element)
    : UpdateV2::node_t(self),
      unit_with_group_viewer_t(self, unit, cockpit_height_factor),
      hit_points(hit_points_),
      maximum(maximum_),
      ratio(cockpit_ratio(hit_points_, maximum_)),
      unit_flags(flags),
      x0(lower_bar_offset(flags)) {
    frame_image_id = is_marked(flags) ? marked_frame_image : frame_image;
    // x0 is in unscaled image units, so it is multiplied by the scale: -15 becomes -75, and -36
    // for a marked unit becomes -180.
    cockpit_frame = pre_shared::make_shared<widget::image_box_t>(
        frame_image_id, widget::vector2_t{x0 * cockpit_scale, 0.0f}, cockpit_scale, false, 1.0);
    bar_image_id = lower_bar_image(flags, hit_points, maximum);
    cockpit_bar = make_bar(bar_image_id);
    cockpit_bar->set_value(ratio);
    // Elements 1 to 5 have their icons; any other value shows the plain one.
    icon_image_id = element_icon_base + (element >= 0 && element <= 5 ? element : 0);
    element_icon = pre_shared::make_shared<widget::image_box_t>(
        icon_image_id, widget::vector2_t{(x0 - 13.0f) * cockpit_scale, -4.0f * cockpit_scale}, cockpit_scale, true,
        1.0);
    group->add_child(cockpit_frame);
    group->add_child(cockpit_bar);
    group->add_child(element_icon);
}

std::shared_ptr<widget::image_gauge_t> lower_cockpit_viewer_t::make_bar(std::int32_t image) {
    return pre_shared::make_shared<widget::image_gauge_t>(image, widget::directional_t::left,
                                                          widget::vector2_t{x0 * cockpit_scale, 0.0f}, cockpit_scale,
                                                          false, 1.0);
}

// Switches the icon between normal and 1.5 times its size while a token lives. The timer runs from
// 0 to 1 second and restarts; the first half second is the enlarged half.
void lower_cockpit_viewer_t::advance_pulse(double dt) {
    if (!pulse || !element_icon) return;
    cockpit_viewers_drop_expired_back(pulse->tokens);
    bool enlarged = false;
    // Read before the pulse can be reset below. When the last token dies in the enlarged half,
    // enlarged is false and was is true, so the icon still gets its normal scale back.
    const bool was = pulse->enlarged;
    if (pulse->tokens.empty()) {
        pulse.reset();
    } else {
        pulse->timer += dt;
        if (pulse->timer > 1.0) pulse->timer = 0.0;
        enlarged = pulse->timer <= 0.5;
        pulse->enlarged = enlarged;
    }
    if (enlarged != was) widget::set_image_scale(*element_icon, enlarged ? cockpit_scale * 1.5f : cockpit_scale);
}

// Lays out the overlay widgets for a predicted ratio v, creating each one the first time it is
// needed and reusing it for later predictions. advance_preview calls it only when the preview is
// dirty.
void lower_cockpit_viewer_t::place_preview(preview_t& p, double v) {
    if (v == ratio) {
        if (p.ko_mark) widget::set_image_alpha(*p.ko_mark, 0.0);
        if (p.highlight_bar) widget::set_gauge_alpha(*p.highlight_bar, 0.0);
        if (p.predicted_bar) widget::set_gauge_alpha(*p.predicted_bar, 0.0);
        return;
    }
    // Each new layout restarts the blink at the same point, alpha about 0.85, so a fresh
    // prediction is visible at once.
    p.phase = std::numbers::pi / 4.0;
    if (v <= 0.0 && !p.ko_mark) {
        const widget::vector2_t at = is_marked(unit_flags) ? widget::vector2_t{46.0f * cockpit_scale, -20.0f}
                                                           : widget::vector2_t{25.0f * cockpit_scale, -4.0f * cockpit_scale};
        p.ko_mark = pre_shared::make_shared<widget::image_box_t>(ko_image, at, cockpit_scale * 1.2f, true, 1.0);
        group->add_child(p.ko_mark);
    }
    if (!p.highlight_bar) {
        p.highlight_bar = make_bar(is_marked(unit_flags) ? marked_highlight_image : highlight_image);
        group->add_child(p.highlight_bar);
    }
    if (!p.predicted_bar) {
        // The image is chosen from the current hit points, not the predicted ones, so the
        // predicted bar looks like the normal bar even when v falls below low_ratio.
        p.predicted_bar = make_bar(lower_bar_image(unit_flags, hit_points, maximum));
        group->add_child(p.predicted_bar);
    }
    // Nothing left blinks the mark: a predicted 0 as much as below it.
    if (p.ko_mark) widget::set_image_alpha(*p.ko_mark, v <= 0.0 ? blink(p.phase) : 0.0);
    widget::set_gauge_alpha(*p.highlight_bar, blink(p.phase));
    // The longer of the two ratios blinks and the shorter is solid, which serves loss and gain
    // alike. With ratio 0.8 and v 0.5 the stretch from 0.5 to 0.8 blinks; with v 0.9 the stretch
    // from 0.8 to 0.9 does.
    p.highlight_bar->set_value(std::max(v, ratio));
    widget::set_gauge_alpha(*p.predicted_bar, 1.0);
    p.predicted_bar->set_value(std::min(v, ratio));
}

void lower_cockpit_viewer_t::advance_preview(double dt) {
    if (!preview) return;
    preview_t& p = *preview;
    double v = 0.0;
    // Finds the newest live prediction, which is the last in the list. Dropping a dead one sets
    // dirty, so the bars are laid out again for the older prediction that comes back into force.
    while (!p.values.empty()) {
        if (const std::shared_ptr<double> value = p.values.back().lock()) {
            v = *value;
            // 8 radians per second make one blink last about 0.79 seconds.
            p.phase += 8.0 * dt;
            if (p.highlight_bar) widget::set_gauge_alpha(*p.highlight_bar, blink(p.phase));
            if (v <= 0.0 && p.ko_mark) widget::set_image_alpha(*p.ko_mark, blink(p.phase));
            break;
        }
        p.values.pop_back();
        p.dirty = true;
    }
    // No prediction is left, so the overlays leave the group and the preview is destroyed. The
    // reference p dangles after the reset, hence the return straight away.
    if (p.values.empty()) {
        for (const std::shared_ptr<draw::node_t> widget :
             {std::shared_ptr<draw::node_t>(p.ko_mark), std::shared_ptr<draw::node_t>(p.predicted_bar),
              std::shared_ptr<draw::node_t>(p.highlight_bar)}) {
            if (widget) group->remove_child(widget);
        }
        preview.reset();
        widget::set_gauge_alpha(*cockpit_bar, 1.0);
        return;
    }
    // Between layouts only the alphas change; the bar lengths stay as place_preview set them.
    if (p.dirty) {
        p.dirty = false;
        place_preview(p, v);
    }
}

void lower_cockpit_viewer_t::advance(const inputter::state_t& state) {
    // Pulse and preview come before the running check, so they advance by the elapsed time even
    // when the battle is not running; only following the unit depends on it.
    advance_pulse(state.elapsed);
    advance_preview(state.elapsed);
    if (state.running) update_position();
    update_visibility();
}

std::shared_ptr<lower_cockpit_viewer_t> make_lower_cockpit_viewer(
    const std::shared_ptr<Battle::Unit::unit_world_i>& unit, std::uint32_t flags, double hit_points, double maximum,
    std::int32_t element) {
    return pre_shared::make_shared<lower_cockpit_viewer_t>(unit, flags, hit_points, maximum, element);
}

cockpit_registry_t& cockpit_registry() {
    static cockpit_registry_t registry;
    return registry;
}

// Later insertions into an unordered_map leave references to its elements valid, so the returned
// entry may be kept while other units are added; erasing it would end that.
cockpit_entry_t& cockpit_entry(gameid::UNIT_ID unit) { return cockpit_registry()[unit]; }

std::shared_ptr<std::int32_t> request_pulse(gameid::UNIT_ID unit) {
    if (unit == 0) return nullptr;
    cockpit_entry_t& entry = cockpit_entry(unit);
    // All requesters of a unit share one token, so the icon pulses until the last of them lets go.
    // The number stored in it is not read here; only its lifetime counts.
    std::shared_ptr<std::int32_t> token = entry.pulse.lock();
    if (!token) {
        token = std::make_shared<std::int32_t>(1);
        entry.pulse = token;
    }
    refresh_cockpit(entry);
    return token;
}

std::shared_ptr<double> request_preview(gameid::UNIT_ID unit, double hit_points, double maximum) {
    if (unit == 0) return nullptr;
    cockpit_entry_t& entry = cockpit_entry(unit);
    // The ratio is taken against the caller's maximum and clamped, so -10 of 100 becomes 0 and
    // counts as a knock-out.
    auto value = std::make_shared<double>(cockpit_ratio(hit_points, maximum));
    cockpit_viewers_drop_expired_back(entry.previews);
    // Each call adds its own value, and the latest live one is shown. Releasing it brings back the
    // one requested before it.
    entry.previews.push_back(value);
    refresh_cockpit(entry);
    return value;
}

// May be called repeatedly for the same requests. The duplicate references this leaves in the
// cockpit's lists do no harm, as copies of one reference expire together.
void refresh_cockpit(cockpit_entry_t& entry) {
    const std::shared_ptr<lower_cockpit_viewer_t> cockpit = entry.cockpit.lock();
    if (!cockpit) return;
    if (!entry.pulse.expired()) {
        if (!cockpit->pulse) cockpit->pulse.emplace();
        cockpit_viewers_drop_expired_back(cockpit->pulse->tokens);
        cockpit->pulse->tokens.push_back(entry.pulse);
    }
    cockpit_viewers_drop_expired_back(entry.previews);
    if (entry.previews.empty()) return;
    if (!cockpit->preview) cockpit->preview.emplace().phase = std::numbers::pi / 2.0;
    preview_t& p = *cockpit->preview;
    p.dirty = true;
    cockpit_viewers_drop_expired_back(p.values);
    // The entry's whole list is appended, so a cockpit made after several requests knows them all.
    // With A held and B added, the values become A, A, B: B is shown, then A once B is released.
    p.values.insert(p.values.end(), entry.previews.begin(), entry.previews.end());
}

}  // namespace orvik::UI::LOWER_COCKPIT_VIEWER

namespace orvik::UI {

namespace {

class cockpit_command_viewers_t final : public command_viewers_i {
public:
    std::shared_ptr<const void> line_box_overlay(std::int32_t mode) override {
        return unbuilt_.line_box_overlay(mode);
    }
    std::shared_ptr<const void> unit_status_viewer(const std::shared_ptr<Battle::View::unit_t>& unit) override {
        if (!unit) return nullptr;
        return HEAD_COCKPIT_VIEWER::show_head_cockpit(unit);
    }
    // The unit's battle record gives the flags, hit points, maximum and
    // element; the cockpit is registered and handed its live requests.
    std::shared_ptr<const void> life_gauge_viewer(const std::shared_ptr<Battle::View::unit_t>& unit) override {
        if (!unit) return nullptr;
        // A unit with no battle record gets no gauge, and no registry entry is created for it.
        Logic::unit_t* battle_unit = Logic::find_unit(unit->unit_key());
        if (!battle_unit) return nullptr;
        auto cockpit = LOWER_COCKPIT_VIEWER::make_lower_cockpit_viewer(
            unit, battle_unit->flags(), battle_unit->life(), battle_unit->status()[0],
            battle_unit->race_info().element);
        LOWER_COCKPIT_VIEWER::cockpit_entry_t& entry = LOWER_COCKPIT_VIEWER::cockpit_entry(unit->unit_key());
        // A newer cockpit replaces the registered one; an older one that is still held receives no
        // further requests. The entry must be set before refresh_cockpit, which finds the cockpit
        // through it.
        entry.cockpit = cockpit;
        LOWER_COCKPIT_VIEWER::refresh_cockpit(entry);
        return cockpit;
    }

private:
    null_command_viewers_t unbuilt_;
};

}  // namespace

std::shared_ptr<command_viewers_i> make_cockpit_command_viewers() {
    return std::make_shared<cockpit_command_viewers_t>();
}

}  // namespace orvik::UI
