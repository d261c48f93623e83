/*
 * Defines the white-tiger strike as a call that ignores its arguments and reports CByako.
 */
#include "effects/catalogue/late_spell_calls.h"

#include "olib/service.h"

namespace efEffect {

void MakeByako(double, double, const float*, const float*, float, float, float, double) {
    orvik::service::report_null("effect classes", "CByako");
}

}  // namespace efEffect
