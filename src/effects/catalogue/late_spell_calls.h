// The pillar of light and the status cure that the cure column and the
// pentagram raise. Their units are not built yet: until they are, each says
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

}  // namespace efEffect
