/*
 * Runs two self-removing panels whose lifetime follows shared tokens. A request function finds or
 * makes the panel through a weak reference and returns a token; advance then fades the panel by
 * whether tokens still live and calls suicide at the end. The karma panel also moves the
 * process-wide shown karma toward its target, so a panel made later carries on from the number
 * last shown. The turn panel formats its text once, when it is built, so another round needs
 * another panel.
 */
#include "battle/hud/karma_viewers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "battle/command/battle_texts_access.h"
#include "battle/hud/karma_state.h"
#include "battle/logic/karuma.h"
#include "files/bt_config.h"
#include "olib/rounding.h"
#include "olib/pre_shared.h"
#include "script/script_vars.h"
#include "ui/screens/offset_matrix.h"

namespace orvik::UI {

namespace {
// A level this close to its target is at it.
constexpr double approach_snap = 0.0001;
constexpr double approach_exponent = 1.25;
// The levels a changed target nudges a level to when it already sits on the
// new target, so that the change is drawn once.
constexpr double nudge_below_one = 0.9999999999999998;
// For double, min() is the smallest positive normal number, not the most negative one, so the
// nudged level stays inside 0..1.
constexpr double nudge_above_zero = std::numeric_limits<double>::min();
}  // namespace

// The step is a share of the remaining gap, so the level slows as it nears the target. With rate
// 0.15 the divisor is about 0.093: at dt 1/60 a level of 0 heading for 1 goes to about 0.18, then
// about 0.33.
bool approach(double rate, double target, double& level, double dt) {
    if (dt == 0.0 || level == target) return false;
    level += (target - level) * dt / std::pow(rate, approach_exponent);
    // A dt above the divisor overshoots: 0.2 s at rate 0.15 would take 0 to about 2.1. The clamp
    // turns that into exactly 1.
    level = std::clamp(level, 0.0, 1.0);
    // Shrinking steps alone would only creep toward the target, while callers test for exact
    // arrival, such as a level of 0 before removal.
    if (std::fabs(level - target) < approach_snap) level = target;
    return true;
}

// Drops the expired references at the back of the list.
template <typename List>
void drop_expired_back(List& list) {
    while (!list.empty() && list.back().expired()) list.pop_back();
}

}  // namespace orvik::UI

namespace orvik::UI::KARMA_VIEWER {

namespace {

// The count closes 1/0.3 of the gap per second, never slower than 2/0.3.
constexpr double count_seconds = 0.3;
constexpr double least_gap = 2.0;
// The panel stays this long after the count reached its target.
constexpr double linger_seconds = 0.66;
// Fading in or out takes this long (the alpha the square root of a ramp).
constexpr double fade_seconds = 0.15;
constexpr widget::vector2_t value_at{94.0f, 8.0f};
constexpr widget::vector2_t limit_at{124.0f, 8.0f};
constexpr float limit_scale = 0.6f;
constexpr std::int32_t digits_align = 1;

std::weak_ptr<karma_viewer_t>& remembered_viewer() {
    static std::weak_ptr<karma_viewer_t> viewer;
    return viewer;
}
// Requests share this token while somebody holds it. Its number is never read; only its lifetime
// counts.
std::weak_ptr<std::int32_t>& karma_token() {
    static std::weak_ptr<std::int32_t> token;
    return token;
}

// Nearest, halves to even: 10.5 shows 10, 11.5 shows 12.
std::int32_t round_half_even(double x) { return static_cast<std::int32_t>(Battle::round_half_even_double(x)); }

std::shared_ptr<widget::image_text_t> make_digits(widget::vector2_t at, float scale, std::int32_t value) {
    auto text = pre_shared::make_shared<widget::image_text_t>(karma_numbers, at, scale, 1.0);
    text->set_align(digits_align, digits_align);
    text->set_number(static_cast<std::uint32_t>(value));
    return text;
}

}  // namespace

// The target starts at the shown karma, so a new viewer does not count until update_karma gives it
// another target.
karma_viewer_t::karma_viewer_t(const std::shared_ptr<karma_viewer_t>& self)
    : UpdateV2::node_t(self),
      suicider::node_t(self),
      advancer::node_t(self),
      group(draw::make_has_children(karma_order)),
      target(shown_karma()) {
    group->set_transform(make_offset_matrix(karma_panel_x, karma_panel_y));
    group->set_opacity(0.0);
    panel = pre_shared::make_shared<widget::image_box_t>(karma_panel_image, widget::vector2_t{0.0f, 0.0f}, 1.0f,
                                                         true, 1.0);
    value_text = make_digits(value_at, 1.0f, shown_karma());
    value_text->set_suffix(karma_suffix_glyph);
    limit_text = make_digits(limit_at, limit_scale, btConfig::get_int(karma_limit_key, karma_limit_default));
    group->add_child(panel);
    group->add_child(value_text);
    group->add_child(limit_text);
    (void)UpdateV2::attach_to_advancer(*this);
    (void)UpdateV2::attach_to_suicider(*this);
}

void karma_viewer_t::show_value() { value_text->set_number(static_cast<std::uint32_t>(shown_karma())); }

void karma_viewer_t::advance(const inputter::state_t& state) {
    if (!state.running) return;
    const double dt = state.elapsed;

    // The linger time runs only once the count has arrived. Dropping linger gives up the viewer's
    // own share of the token, so from then on only callers can keep the panel.
    if (shown_karma() == target) {
        if (linger) {
            linger_time -= dt;
            if (linger_time <= 0.0) linger.reset();
        }
    } else {
        double d = static_cast<double>(target) - shown_karma_exact();
        // Without this floor the count would crawl near its end. With target 10, exact 9 and dt
        // 0.03, the gap of 1 counts as 2 and the value goes 9.2, 9.4, 9.6; 9.6 rounds to 10, which
        // ends the count.
        if (d >= 0.0 && d < least_gap) d = least_gap;
        if (d < 0.0 && d > -least_gap) d = -least_gap;
        const double exact = shown_karma_exact() + d * dt / count_seconds;
        const std::int32_t whole = round_half_even(exact);
        const bool changed = whole != shown_karma();
        // This order matters: set_shown_karma also overwrites the exact value. Called second, it
        // would round 9.2 back to 9 at every step and a slow count would never advance.
        set_shown_karma(whole);
        set_shown_karma_exact(exact);
        if (changed) show_value();
    }

    // Looking at the back is enough for the entries update_karma adds: they refer to the same
    // shared token and expire together.
    drop_expired_back(holders);

    if (!holders.empty()) {
        if (fade < 1.0) {
            // The square root makes the panel visible early: after 0.0375 s the ramp is at 0.25
            // and the opacity already at 0.5.
            fade += dt / fade_seconds;
            if (fade >= 1.0) {
                fade = 1.0;
                group->set_opacity(1.0);
            } else {
                group->set_opacity(std::sqrt(fade));
            }
        }
        return;
    }
    fade -= dt / fade_seconds;
    if (fade <= 0.0) {
        group->set_opacity(0.0);
        (void)suicide();  // may end this viewer: nothing after it
        return;
    }
    group->set_opacity(std::sqrt(std::min(fade, 1.0)));
}

std::shared_ptr<std::int32_t> update_karma(std::int32_t value, bool jump) {
    std::shared_ptr<karma_viewer_t> viewer = remembered_viewer().lock();
    // A remembered viewer without a container has already been detached and would no longer
    // advance, so it is replaced even if somebody still holds it.
    if (!viewer || !viewer->container()) {
        viewer = pre_shared::make_shared<karma_viewer_t>();
        remembered_viewer() = viewer;
        // A new viewer gets a new token, so holders of the previous panel's token do not keep this
        // one alive.
        karma_token().reset();
    }
    std::shared_ptr<std::int32_t> token = karma_token().lock();
    if (!token) {
        token = std::make_shared<std::int32_t>(0);
        karma_token() = token;
    }
    viewer->target = value;
    // The viewer holds the token too, so the panel finishes its count and linger time even when
    // the caller drops the result at once. Each request restarts the linger time.
    viewer->linger = token;
    viewer->linger_time = linger_seconds;
    drop_expired_back(viewer->holders);
    viewer->holders.push_back(token);
    // With both shown values on the target, advance goes straight to the linger time. It redraws
    // digits only when its own count changes them, so they are set here.
    if (jump) {
        set_shown_karma(value);
        viewer->show_value();
    }
    return token;
}

std::shared_ptr<std::int32_t> update_karma_from_variable(bool jump) {
    return update_karma(GetScriptVar(Battle::karuma_variable), jump);
}

std::shared_ptr<karma_viewer_t> current_karma_viewer() { return remembered_viewer().lock(); }

}  // namespace orvik::UI::KARMA_VIEWER

namespace orvik::UI::TURN_NO_VIEWER {

namespace {

constexpr std::uint32_t label_size = 16;  // 15.999999 rounded half to even
constexpr widget::vector2_t label_at{-8.0f, -8.0f};
constexpr std::int32_t label_edge_kind = 2;
constexpr std::int32_t label_align_x = -1;
constexpr std::int32_t label_align_y = 1;

std::weak_ptr<turn_no_viewer_t>& remembered_viewer() {
    static std::weak_ptr<turn_no_viewer_t> viewer;
    return viewer;
}
std::weak_ptr<std::int32_t>& turn_no_token() {
    static std::weak_ptr<std::int32_t> token;
    return token;
}

// A changed target with the level already on it moves the level just off.
void retarget(double& level, double& current_target, double new_target) {
    // An unchanged target must return here, or a level at rest would be nudged and redrawn at
    // every step.
    if (new_target == current_target) return;
    current_target = new_target;
    if (level == new_target) level = new_target == 1.0 ? nudge_below_one : nudge_above_zero;
}

}  // namespace

// The viewer keeps the token only weakly; a strong reference would stop it from ever seeing its
// owner let go.
turn_no_viewer_t::turn_no_viewer_t(const std::shared_ptr<turn_no_viewer_t>& self,
                                   const std::shared_ptr<std::int32_t>& owner_token, std::int32_t round)
    : UpdateV2::node_t(self),
      suicider::node_t(self),
      advancer::node_t(self),
      group(draw::make_has_children(turn_no_order)),
      owner(owner_token),
      round_number(round) {
    group->set_opacity(0.0);
    group->set_transform(make_offset_matrix(hidden_x, place_y));
    label = pre_shared::make_shared<widget::font_text_t>(label_size, label_at, 0xFFFFFFFFu, 1.0);
    label->edge_kind = label_edge_kind;
    label->set_align(label_align_x, label_align_y);
    // A pattern from the data: through the checked formatter only.
    label->set_text(Battle::format_battle_text(round_text_id, round).view());
    group->add_child(label);
    (void)UpdateV2::attach_to_advancer(*this);
    (void)UpdateV2::attach_to_suicider(*this);
}

void turn_no_viewer_t::add_hide_holder(const std::shared_ptr<void>& holder) {
    drop_expired_back(hide_holders);
    hide_holders.push_back(holder);
}

void turn_no_viewer_t::advance(const inputter::state_t& state) {
    if (!state.running) return;
    const double dt = state.elapsed;

    // This comes before the test for removal: a new viewer has level and target 0, and the target
    // of 1 set here lets a step with time in it raise the level instead.
    retarget(show_level, show_target, owner.expired() ? 0.0 : 1.0);
    bool changed = false;
    if (dt != 0.0 && show_level != show_target) {
        changed = approach(show_rate, show_target, show_level, dt);
    } else if (show_level <= 0.0) {
        (void)suicide();  // may end this viewer: nothing after it
        return;
    }

    while (!hide_holders.empty() && hide_holders.front().expired()) hide_holders.pop_front();
    // Expired holders between two live ones may remain; only whether the list is empty matters.
    drop_expired_back(hide_holders);
    retarget(hide_level, hide_target, hide_holders.empty() ? 0.0 : 1.0);
    if (approach(hide_rate, hide_target, hide_level, dt)) changed = true;

    if (changed) {
        // The two fades multiply: show level 0.25 and hide level 0.5 give 0.5 × 0.5 = 0.25. A
        // fully hidden viewer stays alive, since only the show level decides removal, and
        // reappears when its hide holders go.
        group->set_opacity(std::sqrt(show_level) * (1.0 - hide_level));
        group->set_transform(
            make_offset_matrix(static_cast<float>(hidden_x + (shown_x - hidden_x) * show_level), place_y));
    }
}

std::shared_ptr<std::int32_t> show_turn_number(std::int32_t round, const std::shared_ptr<void>& hide_holder) {
    std::shared_ptr<std::int32_t> token = turn_no_token().lock();
    if (!token) {
        token = std::make_shared<std::int32_t>(0);
        turn_no_token() = token;
        // With the token expired the old viewer can only fade out, as its owner reference cannot
        // revive. It is ended now so that two labels do not overlap.
        if (const std::shared_ptr<turn_no_viewer_t> old = remembered_viewer().lock()) (void)old->suicide();
        remembered_viewer().reset();
    }
    std::shared_ptr<turn_no_viewer_t> viewer = remembered_viewer().lock();
    // Going from round 3 to 4 with a live token replaces the viewer but passes on the same token,
    // so whoever held it for round 3 now keeps round 4 shown.
    if (!viewer || !viewer->container() || viewer->round_number != round) {
        if (viewer) (void)viewer->suicide();
        viewer = pre_shared::make_shared<turn_no_viewer_t>(token, round);
        remembered_viewer() = viewer;
    }
    if (hide_holder) viewer->add_hide_holder(hide_holder);
    return token;
}

std::shared_ptr<turn_no_viewer_t> current_turn_no_viewer() { return remembered_viewer().lock(); }

}  // namespace orvik::UI::TURN_NO_VIEWER
