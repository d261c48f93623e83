/*
 * Works each slope out in double precision and narrows the result to float.
 */
#include "effects/skills/pillar_eases.h"

namespace efEffect {

float EaseTrapezoid70(double u) {
    if (u < 0.05) return float(u / 0.05);
    if (u > 0.7) return float((1 - u) / 0.3);
    return 1;
}

}  // namespace efEffect
