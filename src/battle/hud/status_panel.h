// The unit status panel: a framed panel in the lower right corner that
// shows the focused unit (name, level, gauges, status and race values,
// movement and abilities) with the hit points and magic points it will
// recover above it, or one line for a ley-line cell. One panel per
// process, kept alive by the holders the command screens take while the
// panel follows their highlighted entry. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/hud/alive_holder.h"
#include "data/game_ids.h"
#include "olib/observable.h"
#include "olib/pre_shared.h"
#include "ui/observables.h"
#include "ui/widget/widget_base.h"

namespace graphics {
class D3DTexture;
}
namespace orvik::draw {
class node_t;
}
namespace orvik::widget::Menu {
class frame_box_t;
}

namespace orvik::UI {

inline constexpr std::int32_t status_panel_order = 0x7FFE8069;
inline constexpr std::int32_t status_panel_unit = 10;
inline constexpr std::int32_t status_panel_ley_line = -10;
// Frame styles and their picture names.
inline constexpr std::int32_t plain_frame_style = 0;   // "frame"
inline constexpr std::int32_t player_frame_style = 1;  // "pframe"
inline constexpr std::int32_t enemy_frame_style = 2;   // "eframe"
// The recovery badges and their number sets.
inline constexpr std::int32_t life_badge_image = 470;
inline constexpr std::int32_t second_badge_image = 471;

// Colours of the panel's texts.
inline constexpr std::uint32_t panel_label_color = 0xFF66FFB2u;
inline constexpr std::uint32_t panel_value_color = 0xFFFFFFFFu;
inline constexpr std::uint32_t panel_low_color = 0xFFFFA451u;
inline constexpr std::uint32_t panel_edge_color = 0x60000000u;

// The frame of a panel: its width in 20-pixel cells, its size and its
// rectangle on the 1280 x 720 screen.
struct status_panel_geometry_t {
    float cells = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    widget::rect_t rect{};
    // 1 when the maximum hit points need four or more digits.
    std::int32_t wide = 0;
};
status_panel_geometry_t unit_panel_geometry(float max_life);
// A ley-line cell's one-line panel, from the width of its name in pixels.
status_panel_geometry_t ley_panel_geometry(float name_width);
// The style of a unit's team: 0 player, 1 enemy, any other the plain frame.
std::int32_t frame_style_of_team(std::int32_t team);

// The bar of a gauge row: hit points (index 0) 402, or 404 with the
// alternate-gauge flag, each one higher at a fifth of the maximum or less;
// magic points 407.
std::int32_t gauge_bar_image(std::int32_t index, bool alternate, float now, float maximum);

class show_status_t final : public virtual virtual_t, noncopyable {
public:
    explicit show_status_t(const std::shared_ptr<show_status_t>& self);

    // Rebuilds the content for the unit or field object of the key; no
    // frame when the key names neither.
    void update(gameid::UNIT_ID key);

    // Empty while nothing is shown.
    std::shared_ptr<widget::Menu::frame_box_t> frame;
    // Every widget of the current content; the panel owns them.
    std::vector<std::shared_ptr<draw::node_t>> items;
    std::int32_t kind = 0;
    float width_cells = 0.0f;
    std::int32_t frame_style = plain_frame_style;

private:
    void place_frame(std::int32_t panel_kind, const status_panel_geometry_t& geometry);
    void apply_style(std::int32_t style);
    std::weak_ptr<graphics::D3DTexture> caches_[3][4];
};

// The panel of the process (made when none lives) and the live holder, or
// a new holder that subscribes the panel to the source for as long as it
// lives.
std::shared_ptr<alive_t> show_status_panel(OBSERVABLE::observable_i<hot_inf_t>& source);
// The live panel, or null.
std::shared_ptr<show_status_t> current_status_panel();
// Rebuilds the live panel's content for the key (a new panel when none lives).
void update_status_panel(gameid::UNIT_ID key);

}  // namespace orvik::UI
