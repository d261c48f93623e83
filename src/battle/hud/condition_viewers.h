// How a battle unit shows its status conditions: a balloon beside it that
// cycles through the icons of its conditions, looping field effects on its
// body, and a two-frame anger mark. One holder per unit keeps the three and
// makes or drops each as the unit's condition list changes.
//
// A condition's btCondition record decides: an effect id that names a
// btEffect record shows as an effect only; else an image id that names a
// btImage record shows its icon in the balloon; the anger condition shows
// the anger mark only. Main thread only.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "battle/hud/viewer_base.h"
#include "battle/system/resident_effects.h"
#include "data/skill_records.h"
#include "ui/image_records.h"

namespace orvik::widget {
class image_box_t;
}

namespace orvik::UI {

namespace Conditions {

inline constexpr Info::CONDITION_ID anger_condition = 0x290002D0;
inline constexpr std::int32_t balloon_image = 253;
inline constexpr std::int32_t anger_first_image = 481;
inline constexpr std::int32_t anger_second_image = 482;
inline constexpr double icon_interval = 0.5;
// The world's cell size and the height of one level.
inline constexpr float field_cell_size = 5.0f;
inline constexpr float field_level_height = 1.25f;

// A balloon entry: the condition and its icon's record.
using balloon_entry_t = std::pair<Info::CONDITION_ID, const Info::imageinf_t*>;

// The height fraction on the figure of an effect record (its float at
// byte 16).
float effect_height_fraction(const Info::effectinf_t& record);
// The height key of a fraction: × 100, halves to even.
std::int32_t height_key(float fraction);

// A mark in a group beside the unit that changes its picture when its
// timer runs out: in running steps the timer runs down, refresh runs, then
// the group follows the unit; it is placed in every step.
class timed_mark_viewer_t : public unit_with_group_viewer_t {
public:
    void advance(const inputter::state_t& state) override;
    virtual void refresh() = 0;

    double timer = 0.0;
    double interval = icon_interval;

protected:
    template <typename T>
    timed_mark_viewer_t(const std::shared_ptr<T>& self, const std::shared_ptr<Battle::Unit::unit_world_i>& unit,
                        float height, float head_offset)
        : unit_with_group_viewer_t(self, unit, height) {
        set_up_mark(head_offset);
    }

private:
    void set_up_mark(float head_offset);
};

// The icons of the conditions in the balloon, 0.5 s each in ascending
// condition id order; a single icon stays.
class balloon_conditions_viewer_t final : public timed_mark_viewer_t {
public:
    balloon_conditions_viewer_t(const std::shared_ptr<balloon_conditions_viewer_t>& self,
                                const std::shared_ptr<Battle::Unit::unit_world_i>& unit);

    // Shows the next icon once the timer has run out.
    void refresh() override;

    std::vector<balloon_entry_t> entries;
    Info::CONDITION_ID current = 0;
    std::shared_ptr<widget::image_box_t> background;
    std::shared_ptr<widget::image_box_t> icon;
};

// Images 482 and 481 in turn, 0.5 s each (482 first when both exist).
class anger_conditions_viewer_t final : public timed_mark_viewer_t {
public:
    anger_conditions_viewer_t(const std::shared_ptr<anger_conditions_viewer_t>& self,
                              const std::shared_ptr<Battle::Unit::unit_world_i>& unit);

    void refresh() override;

    std::vector<const Info::imageinf_t*> frames;
    std::uint32_t index = 0;
    std::shared_ptr<widget::image_box_t> frame_image;
};

// Where the effects of one height key stand: the projected anchor at that
// height and the world point turned back from it.
struct placement_t {
    float screen_x = 0.0f, screen_y = 0.0f, depth = 0.0f;
    platform::math::vector3_t world{};
    std::int32_t stamp = 0;
    // Set once an unprojection gave a finite point.
    bool placed = false;
};

// The looping field effects of the conditions on the unit's body: each
// effect record is one resident effect at its height key's world point,
// moved whenever that point changes.
class effect_conditions_viewer_t final : public unit_with_any_viewer_t {
public:
    struct effect_entry_t {
        std::shared_ptr<Battle::Effect::resident_t> holder;
        std::int32_t key = 0;
    };

    effect_conditions_viewer_t(const std::shared_ptr<effect_conditions_viewer_t>& self,
                               const std::shared_ptr<Battle::Unit::unit_world_i>& unit);

    void advance(const inputter::state_t& state) override;
    void show(const platform::math::vector2_t&, float, float) override {}
    void hide() override {}

    void set_effects(std::vector<const Info::effectinf_t*> list);
    // Projects the anchor at every height key and turns it back into a
    // world point when forced or anything moved. An unprojection without a
    // finite point (a degenerate camera, a depth outside 0..1) places
    // nothing.
    void place_levels(bool force);

    std::unordered_map<const Info::effectinf_t*, effect_entry_t> effects;
    std::unordered_map<std::int32_t, placement_t> levels;
    std::int32_t placed_count = 0;
    std::int32_t sent_count = 0;

private:
    // Starts the resident effect of every listed record that has none yet
    // and whose height key is placed.
    void start_missing();
};

}  // namespace Conditions

// Keeps the three condition viewers of one unit.
class conditions_viewer_t {
public:
    void update(const std::shared_ptr<Battle::Unit::unit_world_i>& unit,
                std::vector<Conditions::balloon_entry_t> balloon_list,
                std::vector<const Info::effectinf_t*> effect_list, bool anger_flag);

    std::shared_ptr<Conditions::balloon_conditions_viewer_t> balloon;
    std::shared_ptr<Conditions::effect_conditions_viewer_t> effect;
    std::shared_ptr<Conditions::anger_conditions_viewer_t> anger;
};

// The holder to keep for the unit's conditions: empty without a unit or
// when nothing shows; else the current holder (or a new one) updated.
std::shared_ptr<conditions_viewer_t> update_conditions_viewer(const std::shared_ptr<Battle::Unit::unit_world_i>& unit,
                                                              const std::vector<Info::CONDITION_ID>& conditions,
                                                              std::shared_ptr<conditions_viewer_t> current);

std::shared_ptr<Conditions::balloon_conditions_viewer_t> make_balloon_conditions_viewer(
    const std::shared_ptr<Battle::Unit::unit_world_i>& unit);
std::shared_ptr<Conditions::effect_conditions_viewer_t> make_effect_conditions_viewer(
    const std::shared_ptr<Battle::Unit::unit_world_i>& unit);
std::shared_ptr<Conditions::anger_conditions_viewer_t> make_anger_conditions_viewer(
    const std::shared_ptr<Battle::Unit::unit_world_i>& unit);

}  // namespace orvik::UI
