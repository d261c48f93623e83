// The cockpits that frame the field while the player gives commands: the
// marker bobbing over the head of the unit whose turn it is, and under every
// unit a hit-point bar with its frame and element icon. While someone holds
// a predicted ratio from request_preview, the unit's bar shows what the
// action would leave (the lost part blinking, a knock-out mark blinking when
// nothing would be left); while someone holds the token of request_pulse,
// its element icon pulses. Registry entries keep only weak references, so a
// request for a unit without a cockpit shows nothing until one registers.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "battle/hud/viewer_base.h"
#include "data/game_ids.h"
#include "data/unit_registry.h"

namespace orvik::widget {
class image_box_t;
class image_gauge_t;
}  // namespace orvik::widget

namespace orvik::UI {
class command_viewers_i;
}

namespace orvik::UI::HEAD_COCKPIT_VIEWER {

inline constexpr std::int32_t marker_image = 440;
inline constexpr float marker_scale = 4.0f;
inline constexpr float start_height_factor = 1.1f;

// While the token it refers to lives (the battle's system menu holds one
// while it is open), the head cockpit stays hidden.
std::weak_ptr<void>& head_cockpit_hider();

class head_cockpit_viewer_t final : public unit_with_group_viewer_t {
public:
    // Made by pre_shared::make_shared (show_head_cockpit); joins the current
    // advancer container.
    head_cockpit_viewer_t(const std::shared_ptr<head_cockpit_viewer_t>& self,
                          const std::shared_ptr<Battle::Unit::unit_world_i>& unit);

    // Running: the marker bobs between 1.1 and 1.25 figure heights with a
    // period of pi/2 seconds.
    void advance(const inputter::state_t& state) override;
    // Alpha 0 while the hider lives.
    void show(const platform::math::vector2_t& head, float scale, float depth) override;

    std::shared_ptr<widget::image_box_t> marker;
    double bob_phase = 0.0;
};

std::shared_ptr<head_cockpit_viewer_t> show_head_cockpit(const std::shared_ptr<Battle::Unit::unit_world_i>& unit);

}  // namespace orvik::UI::HEAD_COCKPIT_VIEWER

namespace orvik::UI::LOWER_COCKPIT_VIEWER {

inline constexpr float cockpit_height_factor = -0.1f;
inline constexpr std::int32_t frame_image = 408;
inline constexpr std::int32_t marked_frame_image = 401;
inline constexpr std::int32_t highlight_image = 413;
inline constexpr std::int32_t marked_highlight_image = 406;
inline constexpr std::int32_t ko_image = 350;
inline constexpr std::int32_t element_icon_base = 50;
inline constexpr double low_ratio = 0.2;

// Bit 1 of the flags' second byte: a marked unit.
[[nodiscard]] bool is_marked(std::uint32_t flags) noexcept;
// -36 for a marked unit, else -15.
[[nodiscard]] float lower_bar_offset(std::uint32_t flags) noexcept;
// The bar's image: at or below a fifth of the maximum 405 marked, 412 with
// another second-byte flag, else 410; above it 404, 411, 409.
[[nodiscard]] std::int32_t lower_bar_image(std::uint32_t flags, double hit_points, double maximum) noexcept;
// Hit points / maximum within 0..1; 0 when the maximum is 0 or less.
[[nodiscard]] double cockpit_ratio(double hit_points, double maximum) noexcept;

struct pulse_t {
    std::vector<std::weak_ptr<std::int32_t>> tokens;
    double timer = 0.0;
    bool enlarged = false;
};

struct preview_t {
    std::vector<std::weak_ptr<double>> values;
    double phase = 0.0;
    bool dirty = true;
    std::shared_ptr<widget::image_box_t> ko_mark;
    std::shared_ptr<widget::image_gauge_t> predicted_bar;
    std::shared_ptr<widget::image_gauge_t> highlight_bar;
};

class lower_cockpit_viewer_t final : public unit_with_group_viewer_t {
public:
    // Made by pre_shared::make_shared (make_lower_cockpit_viewer); joins the
    // current advancer container.
    lower_cockpit_viewer_t(const std::shared_ptr<lower_cockpit_viewer_t>& self,
                           const std::shared_ptr<Battle::Unit::unit_world_i>& unit, std::uint32_t flags,
                           double hit_points, double maximum, std::int32_t element);

    // Pulses the icon, shows the latest live preview, then follows the unit.
    void advance(const inputter::state_t& state) override;

    float cockpit_scale = 5.0f;
    double hit_points = 0.0;
    double maximum = 0.0;
    double ratio = 0.0;
    std::uint32_t unit_flags = 0;
    float x0 = 0.0f;
    // The images the widgets were made with.
    std::int32_t frame_image_id = 0;
    std::int32_t bar_image_id = 0;
    std::int32_t icon_image_id = 0;
    std::shared_ptr<widget::image_box_t> cockpit_frame;
    std::shared_ptr<widget::image_gauge_t> cockpit_bar;
    std::shared_ptr<widget::image_box_t> element_icon;
    std::optional<pulse_t> pulse;
    std::optional<preview_t> preview;

private:
    void advance_pulse(double dt);
    void advance_preview(double dt);
    void place_preview(preview_t& p, double v);
    std::shared_ptr<widget::image_gauge_t> make_bar(std::int32_t image);
};

std::shared_ptr<lower_cockpit_viewer_t> make_lower_cockpit_viewer(
    const std::shared_ptr<Battle::Unit::unit_world_i>& unit, std::uint32_t flags, double hit_points, double maximum,
    std::int32_t element);

struct cockpit_entry_t {
    std::weak_ptr<lower_cockpit_viewer_t> cockpit;
    std::weak_ptr<std::int32_t> pulse;
    std::vector<std::weak_ptr<double>> previews;
};

using cockpit_registry_t = std::unordered_map<gameid::UNIT_ID, cockpit_entry_t, Data::unit_key_hash>;

// The process-wide table.
cockpit_registry_t& cockpit_registry();
// The unit's entry, inserted empty when missing.
cockpit_entry_t& cockpit_entry(gameid::UNIT_ID unit);

// The unit's pulse token (the live one, else a new one); empty for key 0.
std::shared_ptr<std::int32_t> request_pulse(gameid::UNIT_ID unit);
// A predicted ratio the unit's cockpit shows while it is held; empty for
// key 0.
std::shared_ptr<double> request_preview(gameid::UNIT_ID unit, double hit_points, double maximum);
// Hands the entry's live pulse token and predicted ratios to its cockpit,
// when that lives.
void refresh_cockpit(cockpit_entry_t& entry);

}  // namespace orvik::UI::LOWER_COCKPIT_VIEWER

namespace orvik::UI {
// The command phase's viewers: the head cockpit as the acting unit's status
// viewer, a registered lower cockpit as every unit's gauge. The line-box
// overlay is not built yet.
std::shared_ptr<command_viewers_i> make_cockpit_command_viewers();
}  // namespace orvik::UI
