// Entries of the skill catalogue that effects of other catalogues call: the
// arrow's impact builds a rotating hit and a spark burst. While a maker is
// not built it says so once in the log and makes nothing. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"

namespace efEffect {

// The rotating hit at the position (kind 16, registered): two "effect01"
// ring models in the colour spinning apart while they widen to 1.4 times
// the size, and white wind gusts until the duration (CRotateHit,
// effects/skills/rotate_hits.h). The effect, which ends on its own.
CEffect* SpawnRotateHit(const float* position, std::uint32_t color, double duration, float size);

// The spark burst of effect ids 321 to 323, 468, 591 and 592, its
// arguments in the order of those ids' rows; the two angles at the largest
// float stand for no angle.
void SpawnSpark321(const float* position, std::int32_t flag, float size, float angle_a, float angle_b, float spread,
                   float reach, std::int32_t flag_b, std::int32_t count, double delay);

}  // namespace efEffect
