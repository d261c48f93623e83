// One frame of the whole game: the paced step, the device kept usable, the
// top process updated and drawn, the overlay planes, sprites, popup menus,
// text windows and cursor drawn, and the frame presented. The message loop
// runs it whenever no message waits; WM_PAINT runs it unpaced. Main thread
// only.
#pragma once

#include <cstdint>
#include <functional>

namespace shell {

// The time source and the sleep the pacing uses; tests put a fake clock in.
struct frame_clock_t {
    std::function<double()> now;                   // seconds, never decreasing
    std::function<void(std::uint32_t ms)> sleep;
};
// Empty members go back to the program's clock and a real sleep.
void SetFrameClock(frame_clock_t clock);
// The frame clock's time in seconds: the fixed clock of a run with a frame
// step, the program's clock otherwise.
double FrameClockSeconds();

inline constexpr double min_frame_step = 1.0 / 990;
inline constexpr double max_frame_step = 1.0 / 15;
inline constexpr double frame_advance_step = 1.0 / 30;
inline constexpr std::uint32_t default_refresh_rate = 60;

// The step of this frame from the time since the last one: a 1 ms sleep
// when less than the shortest step has passed, the clamps, zero while
// paused, in dialog-box mode or unpaced, the fixed step of a frame advance.
double ComputeFrameStep(bool paced);

// The interval between presents for a display's refresh rate; a rate the
// display does not tell (0) counts as 60 Hz.
double PresentInterval(std::uint32_t refresh_rate);
// Waits, before a present, until one interval has passed since the last
// one: a window whose swap does not wait for the display (no vertical
// sync, or a virtual display) would otherwise present as fast as it can.
// Where the swap waits already, the deadline has passed and nothing is
// waited. Deadlines follow one another by the interval; after a stall the
// next one starts afresh, so no burst of presents catches up.
void PacePresent(double interval);

void FrameTick(bool paced);
// One frame, and a second one when the scripts asked for a redraw.
void DrawFrameNow(bool paced);

}  // namespace shell
