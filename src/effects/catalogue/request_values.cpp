/*
 * Narrows request floats to integers in two steps: WholeOf saturates, then RequestCount clamps the
 * result to 0..256 and logs through a flag it shares with ForgetRequestCountCapLog.
 */
#include "effects/catalogue/request_values.h"

#include <cmath>

#include "olib/log_stream.h"

namespace efEffect {

namespace {
bool count_cap_logged = false;
}  // namespace

std::int32_t WholeOf(float value) {
    if (std::isnan(value)) return 0;
    const double whole = std::trunc(static_cast<double>(value));
    // Infinities pass through trunc unchanged and end at these bounds, ahead of the cast.
    if (whole >= 2147483647.0) return INT32_MAX;
    if (whole <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(whole);
}

std::int32_t RequestCount(std::int32_t id, float value) {
    const std::int32_t count = WholeOf(value);
    if (count < 0) return 0;
    if (count <= request_count_cap) return count;
    if (!count_cap_logged) {
        count_cap_logged = true;
        DebugPrintf("SpawnEffectById: id %d count %d capped at %d", id, count, request_count_cap);
    }
    return request_count_cap;
}

void ForgetRequestCountCapLog() { count_cap_logged = false; }

}  // namespace efEffect
