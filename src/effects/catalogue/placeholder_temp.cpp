// TEMP: stands for the placeholder smoke until it lands.
#include "effects/catalogue/stand_in.h"

namespace efEffect {
void SpawnPlaceholderSmoke(const float* position, float scale) {
    EffectRequest r;
    r.id = -1;
    for (int i = 0; i < 3; ++i) r.position[i] = position[i];
    r.scale[0] = scale;
    (void)SpawnStandIn(r);
}
}  // namespace efEffect
