#include "effects/catalogue/late_spell_calls.h"

#include "olib/service.h"

namespace efEffect {

void MakeCureBadStatus(const float*, std::uint32_t, float, float, double) {
    orvik::service::report_null("effect classes", "CCureBadStatus");
}

void MakeByako(double, double, const float*, const float*, float, float, float, double) {
    orvik::service::report_null("effect classes", "CByako");
}

void MakeExplosion(const float*, float, bool, float, float, double) {
    orvik::service::report_null("effect classes", "CExplosion");
}

void SpawnBall696(const float*, float, double) { orvik::service::report_null("effect classes", "SpawnBall696"); }

void SpawnLightningRun658(const float*, float, float, float, double) {
    orvik::service::report_null("effect classes", "SpawnLightningRun658");
}

void SpawnLightningVolt412(std::int32_t, const float*, float, float, float, float, float, float, double) {
    orvik::service::report_null("effect classes", "SpawnLightningVolt412");
}

void SpawnCrush410(const float*, float, double) { orvik::service::report_null("effect classes", "SpawnCrush410"); }

void SpawnIce48(const float*, float, float, float, float, float, float, double) {
    orvik::service::report_null("effect classes", "SpawnIce48");
}

}  // namespace efEffect
