/*
 * MakeUpper ignores its arguments, starts no effect here and only reports "CUpper".
 */
#include "effects/catalogue/upper.h"

#include "olib/service.h"

namespace efEffect {

void MakeUpper(const float*, float, std::uint32_t, float, bool, std::int32_t) {
    orvik::service::report_null("effect classes", "CUpper");
}

}  // namespace efEffect
