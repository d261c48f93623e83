// The pillar of light and the status cure that the cure column and the
// pentagram raise, and the white tiger's strike and the explosion of its
// spots. Their units are not built yet: until they are, each says
// so once in the log (the start-up's list of what is missing) and makes
// nothing.
#pragma once

#include <cstdint>

namespace efEffect {

// A pillar of light at the point: scale, colour and the pillar's three
// values, held back `delay` seconds.
void MakeUpperPillar(const float* point, float scale, std::uint32_t color, float first, float second, float third,
                     double delay);
// A status cure at the point with its colour and two sizes, held back
// `delay` seconds.
void MakeCureBadStatus(const float* point, std::uint32_t color, float first, float second, double delay);

// A white-tiger strike from `from` down to `target`: its two durations,
// size and two values, held back `delay` seconds.
void MakeByako(double first, double second, const float* from, const float* target, float size, float value_a,
               float value_b, double delay);
// An explosion at the point: size, flag and two values, held back `delay`
// seconds.
void MakeExplosion(const float* point, float size, bool flag, float value_a, float value_b, double delay);

}  // namespace efEffect
