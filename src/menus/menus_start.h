// How the program reaches the menu toolkit: its start-up step installs the
// popup-menu service the frame tick drives (the widget registry's update,
// draw and frame advance) and the development view's "menus" kind.
#pragma once

#include <cstdint>

#include "platform/gpu.h"
#include "ui/menu/widgets.h"

namespace menus {

// Called once, before the shell starts.
void InstallMenuServices();

// Fills the pixels from (left, top) up to (right, bottom) with the colour,
// its alpha blending, whatever texture stage 0 was left with.
void FillRect(float left, float top, float right, float bottom, std::uint32_t argb);

// A plain widget: one rectangle of one colour (its alpha blends), drawn in
// both passes of the registry's draw. It takes no input.
class CPanelWidget : public menu2::CWidget {
public:
    CPanelWidget(const platform::gpu::rect_t& rect, std::uint32_t color, bool join_bottom_group = false);
    void Draw(bool stencil_pass) override;
    std::uint32_t OnInput(const menu2::InputEvent& event, std::uint32_t flags) override;

    platform::gpu::rect_t rect;
    std::uint32_t color;
};

}  // namespace menus
