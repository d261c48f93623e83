// The panels the camp screens share, and the small routines the camp
// screens and some battle panels share with them.
//
// A panel of each kind is made once and handed from screen to screen: a
// screen asks for the panel of its kind (get_camp_viewer) and gets the one
// already up when it is the newest live panel of its registry; otherwise a
// new one is made, which becomes the newest. Three registries hold them:
// the money group, the status stack (detail and replace status panels) and
// the help stack (shared with the battle's help panels).
//
// The status panels are the detail and replace status viewers
// (ui/screens/detail_status_viewer.h, ui/screens/replace_status_viewer.h);
// the help panel is the help pane of ui/screens/help_viewer.h. Main thread
// only.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <type_traits>

#include "battle/command/panel_stacks.h"
#include "data/game_ids.h"
#include "olib/any.h"
#include "olib/easing.h"
#include "olib/pre_shared.h"
#include "olib/shared_string.h"
#include "ui/observables.h"
#include "ui/screens/corner_viewers.h"
#include "ui/screens/detail_status_viewer.h"
#include "ui/screens/replace_status_viewer.h"
#include "ui/screens/ui_states.h"

namespace orvik::Data {
class unit_t;
}

namespace orvik::UI {

// The help pane of the camp screens, none of its options set; up as soon
// as it is made.
class help_viewer_for_camp_t final : public help_viewer_t {
public:
    explicit help_viewer_for_camp_t(const std::shared_ptr<help_viewer_for_camp_t>& self)
        : help_viewer_t(self, help_flags_t {0, 0, 0}) {}
};

// Which registry a panel class is found in, and whether a new panel is
// shown at once.
template <typename V>
struct camp_viewer_traits;

template <>
struct camp_viewer_traits<money_viewer_t> {
    static visiblable_t::group_t& registry() { return base_money_viewer_t::process_group(); }
    static constexpr bool show_when_made = false;
};
template <>
struct camp_viewer_traits<help_viewer_for_camp_t> {
    // The pane shows itself as it is made.
    static visiblable_t::group_t& registry() { return help_panel_stack(); }
    static constexpr bool show_when_made = false;
};
template <typename V>
struct camp_viewer_traits {
    static_assert(std::is_base_of_v<detail_status_viewer_for_camp_t, V> ||
                      std::is_base_of_v<base_replace_status_viewer_t, V>,
                  "not a camp panel");
    static visiblable_t::group_t& registry() { return status_panel_stack(); }
    static constexpr bool show_when_made = true;
};

// The newest live panel of V's registry when it is a V, else null.
template <typename V>
std::shared_ptr<V> find_camp_viewer() {
    return current_in_group<V>(camp_viewer_traits<V>::registry());
}

// A new V, shown when its kind is shown at once.
template <typename V>
std::shared_ptr<V> make_camp_viewer() {
    std::shared_ptr<V> made = pre_shared::make_shared<V>();
    if constexpr (camp_viewer_traits<V>::show_when_made) made->show();
    return made;
}

// find_camp_viewer, else make_camp_viewer.
template <typename V>
std::shared_ptr<V> get_camp_viewer() {
    if (std::shared_ptr<V> found = find_camp_viewer<V>()) return found;
    return make_camp_viewer<V>();
}

// --- tweens ------------------------------------------------------------------

// The shortest duration a tween takes (the smallest normal double), so that
// progress = elapsed / duration is always defined.
inline constexpr double shortest_tween_duration = std::numeric_limits<double>::min();

// A value moving from start to target over duration seconds along an
// easing curve; its owner advances elapsed and progress.
template <typename T>
struct tween_t {
    T start {};
    T target {};
    double elapsed = 0.0;
    double progress = 0.0;
    double duration = shortest_tween_duration;
    std::int32_t easing_type = 0;

    // Starts towards a new target from the previous target, linear; a
    // duration that is not a number counts as 0.
    void set(const T& value, double seconds) {
        start = target;
        target = value;
        elapsed = 0.0;
        progress = 0.0;
        easing_type = 0;
        duration = std::isnan(seconds) ? 0.0 : seconds;
        if (!(duration >= shortest_tween_duration)) duration = shortest_tween_duration;
    }
    // Adds the step's seconds; progress = elapsed / duration.
    void advance(double seconds) {
        elapsed += seconds;
        progress = elapsed / duration;
    }
    // The start while start equals target, else along the curve.
    T value() const {
        if (start == target) return start;
        return static_cast<T>(start + (target - start) * easing(easing_type, progress));
    }
};

// Two floats moving together.
struct float2_t {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const float2_t&, const float2_t&) = default;
};

template <>
inline float2_t tween_t<float2_t>::value() const {
    if (start == target) return start;
    const double t = easing(easing_type, progress);
    return {static_cast<float>(start.x + (target.x - start.x) * t), static_cast<float>(start.y + (target.y - start.y) * t)};
}

// --- highlighted entries -----------------------------------------------------

// The highlighted-entry kinds the camp publishes beside the record's own.
inline constexpr HOT_KIND hot_kind_item_entry = static_cast<HOT_KIND>(2);
inline constexpr HOT_KIND hot_kind_unit = static_cast<HOT_KIND>(3);
inline constexpr HOT_KIND hot_kind_item_slot = static_cast<HOT_KIND>(8);
inline constexpr HOT_KIND hot_kind_skill = static_cast<HOT_KIND>(9);
inline constexpr HOT_KIND hot_kind_fusion_pair = static_cast<HOT_KIND>(13);

// Fills the entry with the unit's key as CHAR_ID, its race and the reason;
// a valet adds its key as VALET_ID.
void publish_hot_unit(hot_inf_t& entry, const Data::unit_t& unit, REASON_ID reason);
// Publishes a unit entry (kind 3, reason 0).
void publish_hot_unit_entry(observables_t& observables, const Data::unit_t& unit);
// Publishes a carried-item slot (kind 8) with the unit's ids when given.
void publish_hot_slot_of_unit(observables_t& observables, ITEM_INDEX index, const Data::unit_t* unit);
// Publishes a skill (kind 9).
void publish_hot_skill_entry(observables_t& observables, gameid::SKILL_ID skill);
// Publishes an item (kind 2) with an empty text list.
void publish_hot_item_entry(observables_t& observables, gameid::ITEM_ID item);
// Publishes a fusion pair (kind 13) holding the record under its field.
void publish_hot_kind_13(observables_t& observables, std::shared_ptr<const Data::synthesize_candidate2_t> record);

// Makes the callback a one-shot poll of the flag: each call answers the
// flag and clears it. The flag must outlive the callback.
void set_flag_poll(std::function<bool()>& callback, bool& flag);

// The characters of battle text (2, key), or an empty string.
shared_wstring_t unit_text_name(gameid::UNIT_ID key);

// The shared record inside an event parameter holding (device, value) when
// the value holds a shared pointer to an R; else empty.
template <typename R>
std::shared_ptr<R> any_as_shared(const Any::any_t& param) {
    const auto* pair = param.get_if<result_pair_t>();
    if (!pair) return nullptr;
    if (const auto* shared = pair->second.get_if<std::shared_ptr<R>>()) return *shared;
    return nullptr;
}

}  // namespace orvik::UI
