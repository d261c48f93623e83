#include "effects/catalogue/skill_entries.h"

#include "olib/service.h"

namespace efEffect {

CEffect* SpawnRotateHit(const float*, std::uint32_t, double, float) {
    orvik::service::report_null("skill effects", "CRotateHit");
    return nullptr;
}

void SpawnSpark321(const float*, std::int32_t, float, float, float, float, float, std::int32_t, std::int32_t,
                   double) {
    orvik::service::report_null("skill effects", "SpawnSpark321");
}

}  // namespace efEffect
