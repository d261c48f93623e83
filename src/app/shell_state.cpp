/*
 * Holds the process's one shell state and turns a screen size into a scale, a centred picture
 * rectangle and a text height. ComputeScreenScale reads the screen size from the state it is
 * given, so that must be set first, and copies its results to the engine core's globals.
 */
#include "app/shell_state.h"

#include <algorithm>
#include <cmath>

#include "olib/shell_services.h"

namespace shell {

shell_state_t& Shell() {
    static shell_state_t state;
    return state;
}

void ResetShellState() { Shell() = shell_state_t{}; }

std::int32_t BaseTextHeight(std::int32_t width, std::int32_t height) {
    const double scale = std::min(static_cast<double>(width) / design_width, static_cast<double>(height) / design_height);
    return static_cast<std::int32_t>(std::trunc(scale * 25));
}

void ComputeScreenScale(shell_state_t& s) {
    s.screen_scale = std::min(static_cast<double>(s.screen_width) / design_width,
                              static_cast<double>(s.screen_height) / design_height);
    // A 1920x1200 screen gives scale 1.5 and a 1920x1080 picture, with 60 pixels left above and
    // below.
    const auto width = static_cast<std::int32_t>(std::trunc(design_width * s.screen_scale));
    const auto height = static_cast<std::int32_t>(std::trunc(design_height * s.screen_scale));
    game_viewport_t& v = GameViewportRect;
    v.left = (s.screen_width - width) / 2;
    v.top = (s.screen_height - height) / 2;
    v.right = v.left + width;
    v.bottom = v.top + height;
    v.back_buffer_width = s.screen_width;
    v.back_buffer_height = s.screen_height;
    DisplayScale = s.screen_scale;
}

}  // namespace shell
