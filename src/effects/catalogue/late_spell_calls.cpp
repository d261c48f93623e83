#include "effects/catalogue/late_spell_calls.h"

#include "olib/service.h"

namespace efEffect {

void MakeUpperPillar(const float*, float, std::uint32_t, float, float, float, double) {
    orvik::service::report_null("effect classes", "CUpper");
}

void MakeByako(double, double, const float*, const float*, float, float, float, double) {
    orvik::service::report_null("effect classes", "CByako");
}

}  // namespace efEffect
