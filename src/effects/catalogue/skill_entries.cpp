#include "effects/catalogue/skill_entries.h"

#include "effects/skills/rotate_hits.h"
#include "olib/service.h"

namespace efEffect {

CEffect* SpawnRotateHit(const float* position, std::uint32_t color, double duration, float size) {
    return new CRotateHit(position, color, duration, size);
}

void SpawnSpark321(const float*, std::int32_t, float, float, float, float, float, std::int32_t, std::int32_t,
                   double) {
    orvik::service::report_null("skill effects", "SpawnSpark321");
}

}  // namespace efEffect
