/*
 * Forwards to the CRotateHit constructor, so callers need only the entry's declaration.
 */
#include "effects/catalogue/skill_entries.h"

#include "effects/skills/rotate_hits.h"

namespace efEffect {

CEffect* SpawnRotateHit(const float* position, std::uint32_t color, double duration, float size) {
    return new CRotateHit(position, color, duration, size);
}

}  // namespace efEffect
