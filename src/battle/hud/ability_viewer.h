// The name of a unit's ability floating over it when the ability takes
// effect: it fades in over 0.3 s, stays 1.0 s, gives way to the next queued
// name without a fade and, once the queue is empty and nobody keeps its
// token, fades out over 0.5 s and removes itself. One viewer per unit at a
// time, found through unit_hud_registry. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

#include "battle/hud/auto_end_viewer.h"
#include "data/unit_model_types.h"
#include "olib/shared_string.h"

namespace orvik::widget {
class font_text_t;
}
namespace orvik::Battle::View {
class unit_viewers_i;
}

namespace orvik::UI::ABILITY_VIEWER {

// The smallest positive normal double: the fade-in from nothing.
inline constexpr double fade_from_nothing = 2.2250738585072014e-308;
inline constexpr double fade_in_seconds = 0.3;
// A fade-out moves the phase by 2 per second (0.5 s from alpha 1).
inline constexpr double fade_out_rate = 2.0;
inline constexpr std::int32_t ability_draw_order = 0x7FFE0008;
inline constexpr float ability_height_factor = 0.8f;
// The passive efficacy whose records colour an ability's name: bit 0 of the
// flags takes the first value as text colour, bit 1 the second as edge.
inline constexpr std::int32_t name_colour_efficacy = 63;
// The battle text group of the ability names.
inline constexpr std::int32_t ability_name_group = 2;

// The text and edge colours of the ability's name.
struct name_colours_t {
    std::uint32_t text = 0xFF000000u;
    std::uint32_t edge = 0xFFFFFFFFu;
};
[[nodiscard]] name_colours_t ability_name_colours(Info::ABILITY_ID ability);

class ability_viewer_t final : public AUTO_END_UNIT_VIEWER::auto_end_unit_viewer_t<ability_viewer_t> {
public:
    // Made by pre_shared::make_shared (make_ability_viewer); joins the
    // current suicider and advancer containers.
    ability_viewer_t(const std::shared_ptr<ability_viewer_t>& self,
                     const std::shared_ptr<Battle::Unit::unit_world_i>& unit);

    void advance(const inputter::state_t& state) override;
    // The queue is empty and nobody keeps the token.
    bool is_finished() const override;

    std::deque<std::pair<shared_wstring_t, Info::ABILITY_ID>> queue;
    std::shared_ptr<widget::font_text_t> name_text;
    double hold_time = 1.0;
    double timer = 0.0;
    // Above 0: fading in at that alpha; 0: steady; below 0: fading out at
    // its magnitude.
    double fade = fade_from_nothing;

private:
    void show_next();
    void set_alpha(double alpha);
};

std::shared_ptr<ability_viewer_t> make_ability_viewer(const std::shared_ptr<Battle::Unit::unit_world_i>& unit);

// Queues the ability's group-2 name on the unit's viewer (made when the
// unit has none that is still attached and still has its unit) and returns
// the viewer's keep-alive token. An ability without a name queues nothing;
// the viewer and token are made all the same.
std::shared_ptr<std::int32_t> push_ability(gameid::UNIT_ID unit_key,
                                           const std::shared_ptr<Battle::Unit::unit_world_i>& unit,
                                           Info::ABILITY_ID ability);
// push_ability under the unit's key; an empty token and nothing done
// without a unit.
std::shared_ptr<std::int32_t> show_ability(const std::shared_ptr<Battle::Unit::unit_world_i>& unit,
                                           Info::ABILITY_ID ability);


}  // namespace orvik::UI::ABILITY_VIEWER
