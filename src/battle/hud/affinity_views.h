// The hints over each unit in a skill's range while the player aims it: the
// skill's affinity rate against the unit as a signed percentage, and the
// unit's resistances to the conditions the skill inflicts, one condition
// icon with its level word at a time. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "battle/hud/viewer_base.h"
#include "data/skill_records.h"

namespace orvik::widget {
class image_box_t;
class image_text_t;
class font_text_t;
}  // namespace orvik::widget

namespace orvik::UI {

inline constexpr std::int32_t affinity_order = 0x7FFE0007;
inline constexpr std::int32_t resist_order = 0x7FFE0006;
// Number set 1 for a rate of 0 or more, set 2 for a negative one; glyph 11
// or 12 before the digits, glyph 10 after.
inline constexpr std::int32_t affinity_numbers_plus = 1;
inline constexpr std::int32_t affinity_numbers_minus = 2;
inline constexpr std::int32_t affinity_plus_glyph = 11;
inline constexpr std::int32_t affinity_minus_glyph = 12;
inline constexpr std::int32_t affinity_suffix_glyph = 10;
// The battle texts of the resistance levels: group 14 by level, text 1.
inline constexpr std::int32_t resist_level_group = 14;
inline constexpr double resist_row_seconds = 0.75;
// The condition that shows its partner's resistance icon.
inline constexpr Info::CONDITION_ID resist_alias_from = 0x29000011;
inline constexpr Info::CONDITION_ID resist_alias_to = 0x29000010;

class affinity_view_t final : public unit_with_any_viewer_t {
public:
    affinity_view_t(const std::shared_ptr<affinity_view_t>& self,
                    const std::shared_ptr<Battle::Unit::unit_world_i>& unit, std::int32_t value);

    void show(const platform::math::vector2_t& head, float scale, float depth) override;
    void hide() override;

    std::shared_ptr<widget::image_text_t> number;
};

// A level's colours: text and edge.
struct resist_colours_t {
    std::uint32_t text;
    std::uint32_t edge;
};
resist_colours_t resist_level_colours(std::int32_t level) noexcept;

// The (icon image id, level) rows of the pairs: zero levels and conditions
// without a record or icon left out, one row per icon at its greatest
// level, in ascending icon order.
std::vector<std::pair<std::int32_t, std::int32_t>> resist_rows(
    const std::vector<std::pair<Info::CONDITION_ID, std::int32_t>>& pairs);

class resist_conditions_view_t final : public unit_with_any_viewer_t {
public:
    struct row_t {
        std::shared_ptr<widget::image_box_t> icon;
        std::shared_ptr<widget::font_text_t> level;
    };

    resist_conditions_view_t(const std::shared_ptr<resist_conditions_view_t>& self,
                             const std::shared_ptr<Battle::Unit::unit_world_i>& unit,
                             const std::vector<std::pair<Info::CONDITION_ID, std::int32_t>>& pairs);

    void advance(const inputter::state_t& state) override;
    void show(const platform::math::vector2_t& head, float scale, float depth) override;
    void hide() override;

    std::vector<row_t> rows;
    std::uint8_t shown = 0;
    std::uint32_t current_row = 0;
    double row_timer = 0.0;

private:
    void apply_row_visibility();
};

// Empty for a value of 0 or no unit.
std::shared_ptr<affinity_view_t> make_affinity_view(std::int32_t value,
                                                    const std::shared_ptr<Battle::Unit::unit_world_i>& unit);
// Empty for no pairs or no unit.
std::shared_ptr<resist_conditions_view_t> make_resist_conditions_view(
    const std::vector<std::pair<Info::CONDITION_ID, std::int32_t>>& pairs,
    const std::shared_ptr<Battle::Unit::unit_world_i>& unit);

}  // namespace orvik::UI
