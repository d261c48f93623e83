// The battle HUD's slide-in image panel, as far as the screens that cover
// the field see it: a screen that wants the panel out of the way holds a
// hide token; the panel fades out while at least one token lives and fades
// back in when none is left. The battle's start-up installs the corner
// image's panel (viewer_base.h); the null one hands out tokens that hide
// nothing and names the missing panel once in the log. Main thread only.
#pragma once

#include <memory>

#include "olib/service.h"

namespace orvik::UI {

class hud_panel_i {
public:
    virtual ~hud_panel_i() = default;
    // A token that keeps the panel hidden while it is held; empty only when
    // no panel is up to hide.
    virtual std::shared_ptr<void> hide_token() = 0;
};

// The corner image's hide token (hide_corner_image).
class corner_image_panel_t final : public hud_panel_i {
public:
    std::shared_ptr<void> hide_token() override;
};

class null_hud_panel_t final : public hud_panel_i {
public:
    std::shared_ptr<void> hide_token() override;
};

extern service::slot_t<hud_panel_i> HudPanel;

// The installed panel's hide token.
std::shared_ptr<void> hud_hide_token();

}  // namespace orvik::UI
