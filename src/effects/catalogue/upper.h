// The rising power-up (flat rings flaring every 0.05 s and a fountain of
// sparks) that buffs, items and the big ground flame start, for callers
// that need not see its class (effects/skills/upper_storm.h).
#pragma once

#include <cstdint>

namespace efEffect {

// The upward burst at P: size, colour, height factor (0 is taken as 1),
// with or without its cues "ef064", "ef109", "ef802", everything it makes
// of `kind` (5 or 2). The effect registers itself and ends by itself; the
// caller keeps no reference.
void MakeUpper(const float* position, float size, std::uint32_t color, float factor, bool with_cues,
               std::int32_t kind);

}  // namespace efEffect
