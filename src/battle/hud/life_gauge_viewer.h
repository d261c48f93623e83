// The gauge over a unit whose hit points changed: it slides from the ratio
// last shown to the new one (0.4 s down, 0.666666 s up), stands for the
// rest of one second after the latest change and then removes itself. The
// unit's entry of unit_hud_registry keeps the ratio for the next gauge; a
// gauge that ends empty erases it, so a unit that comes back starts full.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "battle/hud/auto_end_viewer.h"

namespace orvik::widget {
class image_box_t;
class image_gauge_t;
}  // namespace orvik::widget
namespace orvik::Battle {
class playback_hud_t;
}

namespace orvik::UI::LIFE_GAUGE_VIEWER {

inline constexpr std::int32_t gauge_frame_image = 401;
// The bar's images: 402 + 2 for the second pair + 1 while low.
inline constexpr std::int32_t gauge_bar_image = 402;
inline constexpr double low_ratio = 0.2;
inline constexpr double rise_seconds = 0.666666;
inline constexpr double fall_seconds = 0.4;
inline constexpr double shown_seconds = 1.0;
inline constexpr std::int32_t gauge_draw_order = 0x7FFE0005;
inline constexpr float gauge_height_factor = 0.25f;
// Bit 0 of the hit record's flags: keep the registry entry when the gauge
// ends empty.
inline constexpr std::uint32_t keep_entry_flag = 1u;

// The ratio a gauge moves to: hit points / maximum, at least 0.001 while
// one hit point or more is left, else at most 0. A maximum of 0 gives 0
// rather than an undefined quotient.
[[nodiscard]] double life_ratio(double hit_points, double maximum) noexcept;

class life_gauge_viewer_t final : public AUTO_END_UNIT_VIEWER::auto_end_unit_viewer_t<life_gauge_viewer_t>,
                                  public suicider::has_on_suicide {
public:
    // Made by pre_shared::make_shared (make_life_gauge_viewer); joins the
    // current suicider and advancer containers.
    life_gauge_viewer_t(const std::shared_ptr<life_gauge_viewer_t>& self,
                        const std::shared_ptr<Battle::Unit::unit_world_i>& unit, std::uint32_t flags, double ratio);

    void advance(const inputter::state_t& state) override;
    // One second since the latest change and nobody keeps the token.
    bool is_finished() const override;
    // An empty gauge forgets the unit's entry unless the flags keep it.
    void on_suicide(bool drained) override;

    // The bar at the value (clamped to 0..1), made again with the other
    // image when the value crosses the low mark.
    void set_bar(double value);

    std::uint32_t style_flags = 0;
    float bar_scale = 5.0f;
    platform::math::vector2_t bar_position{-180.0f, 0.0f};
    std::uint8_t low = 0;
    std::shared_ptr<widget::image_box_t> gauge_frame;
    std::shared_ptr<widget::image_gauge_t> bar;
    double shown = 0.0;
    double start = 0.0;
    double target = 0.0;
    double elapsed = 0.0;
    std::vector<std::shared_ptr<void>> keep_list;
};

std::shared_ptr<life_gauge_viewer_t> make_life_gauge_viewer(const std::shared_ptr<Battle::Unit::unit_world_i>& unit,
                                                            std::uint32_t flags, double ratio);

using gauge_callback_t = std::function<void(life_gauge_viewer_t&)>;
// Moves the unit's gauge (made when it has none that is still attached and
// still has its unit) to the new ratio, hands the viewer to the callback
// (never empty) and returns its keep-alive token.
std::shared_ptr<std::int32_t> push_life_gauge(const std::shared_ptr<Battle::Unit::unit_world_i>& unit,
                                              std::uint32_t flags, double hit_points, double maximum, bool tall,
                                              const gauge_callback_t& callback);
// push_life_gauge, never tall; an empty token without a unit.
std::shared_ptr<std::int32_t> show_life_gauge(const std::shared_ptr<Battle::Unit::unit_world_i>& unit,
                                              std::uint32_t flags, std::int32_t hit_points, std::int32_t maximum,
                                              const gauge_callback_t& callback);

// The playback's life gauges: each change of a view unit shows its gauge,
// which keeps the playback's token until it ends.
std::shared_ptr<Battle::playback_hud_t> make_playback_hud();

}  // namespace orvik::UI::LIFE_GAUGE_VIEWER
