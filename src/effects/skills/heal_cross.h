// The glowing heal cross that heals, cures and ice bursts leave behind: a
// "cross_01" star that swells and shrinks again, with a faint "circle_01"
// glow behind it. Main thread only.
#pragma once

#include <cstdint>

namespace efEffect {

// Two billboards of kind 5 without the depth test, both starting after
// `delay` seconds and living `duration`:
// - "cross_01" at `position` with `color` and `rotation`, its size going
//   from 0 to `size` and back (TrackLerp2, EaseSinHalf);
// - "circle_01" at the same place with a third of the colour's alpha
//   (integer division) and rotation 0, from 0.3 size to 0.4 size and back
//   the same way.
// Both fade in over the first 10 % and out from 60 % on. A sprite no
// manager takes is skipped.
void MakeHealCross(double delay, const float* position, std::uint32_t color, double duration, float size,
                   float rotation);

}  // namespace efEffect
