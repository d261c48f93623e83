/*
 * Shows hit point changes as a bar that slides over the unit and then removes itself.
 * push_life_gauge finds or makes the unit's viewer through its registry entry, sets start, target
 * and a zeroed clock, and stores the new ratio for later gauges. From there advance interpolates
 * the bar, releases keep_list when the slide is over and ends the viewer once is_finished agrees.
 * The playback adapter at the end feeds view units into the same path and parks its token in
 * keep_list.
 */
#include "battle/hud/life_gauge_viewer.h"

#include <algorithm>

#include "battle/hud/unit_hud_registry.h"
#include "battle/presentation/active_playback.h"
#include "battle/presentation/view_unit.h"
#include "olib/pre_shared.h"
#include "ui/widget/image_box.h"

namespace orvik::UI::LIFE_GAUGE_VIEWER {

double life_ratio(double hit_points, double maximum) noexcept {
    // Without a maximum the quotient would be infinite or not a number.
    if (maximum == 0.0) return 0.0;
    // One point of 5000 is 0.0002 and becomes 0.001, so a living unit's ratio stays above 0. Half
    // a point of 100 counts as empty and gives 0, while -5 of 100 stays -0.05; set_bar clamps that
    // for drawing.
    const double ratio = hit_points / maximum;
    return hit_points >= 1.0 ? std::max(0.001, ratio) : std::min(0.0, ratio);
}

life_gauge_viewer_t::life_gauge_viewer_t(const std::shared_ptr<life_gauge_viewer_t>& self,
                                         const std::shared_ptr<Battle::Unit::unit_world_i>& unit, std::uint32_t flags,
                                         double ratio)
    : UpdateV2::node_t(self),
      auto_end_unit_viewer_t(self, unit, gauge_height_factor),
      style_flags(flags),
      shown(ratio),
      start(ratio),
      target(ratio) {
    follow_puppet = 1;
    group->set_priority(gauge_draw_order);
    group->set_depth(1.0f);
    gauge_frame = pre_shared::make_shared<widget::image_box_t>(gauge_frame_image, bar_position, bar_scale, false, 1.0);
    group->add_child(gauge_frame);
    (void)UpdateV2::attach_to_suicider(*this);
}

void life_gauge_viewer_t::set_bar(double value) {
    const std::uint8_t now_low = value <= low_ratio ? 1 : 0;
    if (!bar || low != now_low) {
        low = now_low;
        // Any bit among bits 8 to 15 of the flags picks the second pair: flags 0x100 at value 0.2
        // give 402 + 2 + 1 = 405, flags 0 at 0.5 give 402.
        const std::int32_t image = gauge_bar_image + (((style_flags >> 8) & 0xFFu) != 0 ? 2 : 0) + low;
        if (bar) group->remove_child(bar);
        bar = pre_shared::make_shared<widget::image_gauge_t>(image, widget::directional_t::left, bar_position,
                                                             bar_scale, false, 1.0);
        group->add_child(bar);
    }
    bar->set_value(std::clamp(value, 0.0, 1.0));
}

bool life_gauge_viewer_t::is_finished() const {
    return elapsed >= shown_seconds && auto_end_unit_viewer_t::is_finished();
}

void life_gauge_viewer_t::on_suicide(bool) {
    if (!(shown > 0.0) && !(style_flags & keep_entry_flag)) unit_hud_registry().erase(unit_key);
    // Releases the kept tokens even when the viewer is ended in the middle of a slide.
    keep_list.clear();
}

void life_gauge_viewer_t::advance(const inputter::state_t& state) {
    if (!state.running) {
        update_visibility();
        return;
    }
    const bool rising = target > start;
    const double d = rising ? rise_seconds : fall_seconds;
    elapsed += state.elapsed;
    bool sliding = false;
    if (elapsed < d) {
        // Falling from 1.0 to 0.5, 0.1 s into the 0.4 s gives 1.0 - 0.5 × 0.25 = 0.875.
        shown = start == target ? start : start + (target - start) * elapsed / d;
        set_bar(shown);
        // A slide is over early when the bar has no way left to go. From 0.5 to -0.5 it is empty
        // after 0.2 s; moving the clock to d then keeps later steps from computing the slide
        // again.
        sliding = rising ? shown < 1.0 : shown > 0.0;
        if (!sliding) {
            elapsed = d;
            shown = target;
        }
    }
    if (!sliding) {
        // Whoever waits on these tokens goes on when the slide is over, not when the gauge
        // disappears.
        keep_list.clear();
        if (is_finished()) {
            (void)suicide();  // ends this viewer: nothing after it
            return;
        }
        // The last step inside the slide usually stops short: at 0.3 s of the fall above the bar
        // is at 0.625, and this puts it on 0.5.
        if (shown != target) {
            shown = target;
            set_bar(target);
        }
    }
    update_position();
    update_visibility();
}

std::shared_ptr<life_gauge_viewer_t> make_life_gauge_viewer(const std::shared_ptr<Battle::Unit::unit_world_i>& unit,
                                                            std::uint32_t flags, double ratio) {
    return pre_shared::make_shared<life_gauge_viewer_t>(unit, flags, ratio);
}

std::shared_ptr<std::int32_t> push_life_gauge(const std::shared_ptr<Battle::Unit::unit_world_i>& unit,
                                              std::uint32_t flags, double hit_points, double maximum, bool tall,
                                              const gauge_callback_t& callback) {
    // The reference is used again after the callback, so the callback must not erase this unit's
    // entry.
    unit_hud_entry_t& entry = unit_hud_entry(unit->unit_key());
    std::shared_ptr<life_gauge_viewer_t> viewer = entry.life_gauge.lock();
    if (!viewer || !viewer->reusable()) {
        viewer = make_life_gauge_viewer(unit, flags, entry.life_ratio);
        entry.life_gauge = viewer;
    }
    std::shared_ptr<std::int32_t> token = viewer->hold();
    callback(*viewer);
    const double r = life_ratio(hit_points, maximum);
    // The new slide starts from the old goal, not from the bar's present place. A fall from 1.0 to
    // 0.5 interrupted at 0.75 by a change to 0.25 puts the bar at 0.5 and slides from there.
    viewer->start = std::clamp(viewer->target, 0.0, 1.0);
    viewer->target = r;
    viewer->elapsed = 0.0;
    const float height = tall ? 1.0f : 0.5f;
    if (viewer->height_factor != height) {
        viewer->height_factor = height;
        viewer->anchor.multiplier_y = height;
        viewer->anchor.invalidate();
    }
    viewer->set_bar(viewer->start);
    viewer->update_position();
    viewer->update_visibility();
    // Stored at once rather than after the slide, so the next gauge starts from this ratio even if
    // this one ends early.
    entry.life_ratio = r;
    return token;
}

std::shared_ptr<std::int32_t> show_life_gauge(const std::shared_ptr<Battle::Unit::unit_world_i>& unit,
                                              std::uint32_t flags, std::int32_t hit_points, std::int32_t maximum,
                                              const gauge_callback_t& callback) {
    if (!unit) return nullptr;
    return push_life_gauge(unit, flags, hit_points, maximum, false, callback);
}

namespace {

class gauge_playback_hud_t final : public Battle::playback_hud_t {
public:
    void animate_life_gauge(gameid::UNIT_ID unit, std::int32_t now, std::int32_t max,
                            std::shared_ptr<void> token) override {
        Battle::View::unit_t* view = Battle::View::find_unit(unit);
        // Returning destroys the token parameter, so a unit without a view does not hold up
        // whoever waits on it.
        if (!view) return;
        const std::shared_ptr<Battle::View::unit_t> shared = view->shared_from_this_as<Battle::View::unit_t>();
        if (!shared) return;
        // The playback passes no hit record: its flags are 0.
        (void)show_life_gauge(shared, 0, now, max, [&token](life_gauge_viewer_t& viewer) {
            // The callback runs before show_life_gauge returns, so capturing the parameter by
            // reference is valid. Moving the token leaves this call without a share, and clearing
            // keep_list then releases it.
            if (token) viewer.keep_list.push_back(std::move(token));
        });
    }
};

}  // namespace

std::shared_ptr<Battle::playback_hud_t> make_playback_hud() { return std::make_shared<gauge_playback_hud_t>(); }

}  // namespace orvik::UI::LIFE_GAUGE_VIEWER
