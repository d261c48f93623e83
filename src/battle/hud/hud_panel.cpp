#include "battle/hud/hud_panel.h"

#include <cstdint>

#include "battle/hud/viewer_base.h"
#include "olib/unbuilt.h"

namespace orvik::UI {

namespace {
const unbuilt::piece_t slide_in_panel_piece("the slide-in panel of the battle HUD", HudPanel);
}  // namespace

std::shared_ptr<void> null_hud_panel_t::hide_token() {
    slide_in_panel_piece.reach();
    // A live token all the same, so that its holders keep the same lifetime
    // rules whether the panel is there or not.
    return std::make_shared<std::int32_t>(0);
}

std::shared_ptr<void> corner_image_panel_t::hide_token() { return hide_corner_image(); }

namespace {
null_hud_panel_t null_hud_panel;
}
service::slot_t<hud_panel_i> HudPanel("battle HUD panel", null_hud_panel);

std::shared_ptr<void> hud_hide_token() { return HudPanel->hide_token(); }

}  // namespace orvik::UI
