// The frame of a message window: its frame sprite (playing "FRAME") and the
// default layout of the window around it, from the message font height F,
// the screen scale S and the letterboxed viewport (L, T, R, B). With
// A = trunc(1.1 F) and G = trunc(1.45 A), window 0 stands on B and window 1
// on T + 3A - A/2 + 4G + G/2 (T + 243 at F = 25). Main thread only.
#pragma once

#include <cstdint>

namespace adv {

// The inputs of the layout, read from the shell's screen layout.
struct frame_metrics_t {
    std::int32_t font_height = 25;  // F
    double scale = 1.0;             // S
    std::int32_t left = 0, top = 0, right = 1280, bottom = 720;
};
frame_metrics_t CurrentFrameMetrics();

// A = trunc(1.1 F): the height of a text line's cell.
std::int32_t MessageCellHeight(std::int32_t font_height);
// The y a window stands on: the viewport bottom for window 0.
std::int32_t MessageWindowAnchor(const frame_metrics_t& m, std::int32_t window);
// The step between text lines for a font object of that height.
std::int32_t MessageLineStep(std::int32_t font_object_height, std::int32_t font_height);

// Builds the current window's frame sprite and, while it has none, its
// layout; false when there is no frame sprite ("*", a missing file), which
// keeps the default layout. A freshly laid-out window then takes the
// locator points of the frame's "FRAME" animation, each scaled by S and
// counted from the anchor Ya: point 0 the mode icon (x + L), point 1 the
// name's x (the layout value) and the window top (y - A/2), point 2 the
// text's left and top, point 3 the two markers (x + L); absent points keep
// the default.
bool PrepareMessageFrame();
// Whether the default "message" file exists is asked once per process;
// tests forget the answer as a new process would.
void ForgetMessageFrameFileTest();

}  // namespace adv
