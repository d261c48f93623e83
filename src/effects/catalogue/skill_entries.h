// Entries of the skill catalogue that effects of other catalogues call: the
// arrow's impact builds a rotating hit and a spark burst. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"

namespace efEffect {

// The rotating hit at the position (kind 16, registered): two "effect01"
// ring models in the colour spinning apart while they widen to 1.4 times
// the size, and white wind gusts until the duration (CRotateHit,
// effects/skills/rotate_hits.h). The effect, which ends on its own.
CEffect* SpawnRotateHit(const float* position, std::uint32_t color, double duration, float size);

// The spark burst of effect ids 321 to 323, 468, 591 and 592 in yellow,
// or green in colour mode 3, everything held back `delay` seconds; an angle
// at the largest float stands for no angle (no streaks). Its follow-up of
// length b > 0 is a burst of short lightning runs
// (effects/skills/pillar_sparks.cpp).
void SpawnSpark321(const float* position, std::int32_t cue_flag, float scale, float angle, float side, float a,
                   float b, std::int32_t ring_flag, std::int32_t colour_mode, double delay);

}  // namespace efEffect
