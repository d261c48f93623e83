/*
 * Clamps and writes one script variable for both setting and adding, and returns the change
 * actually made, not the one asked for.
 */
#include "battle/logic/karuma.h"

#include <algorithm>

#include "files/bt_config.h"
#include "script/script_vars.h"

namespace orvik::Battle {

std::int32_t set_karuma(std::int32_t value, std::int32_t cap) {
    const std::int32_t current = GetScriptVar(karuma_variable);
    // An unchanged value skips the clamp: with 5 stored and a cap of 1, setting 5 keeps 5.
    if (value == current) {
        SetScriptVar(karuma_variable, current);
        return 0;
    }
    const std::int32_t next = value > cap ? cap : std::max(value, 0);
    SetScriptVar(karuma_variable, next);
    return static_cast<std::int32_t>(std::int64_t{next} - current);
}

std::int32_t add_karuma(std::int32_t amount, std::int32_t cap) {
    const std::int64_t current = GetScriptVar(karuma_variable);
    if (amount == 0) {
        SetScriptVar(karuma_variable, static_cast<std::int32_t>(current));
        return 0;
    }
    const std::int64_t sum = current + amount;
    std::int64_t next = 0;
    // A loss stops at 0: 3 with -5 gives 0 and returns -3. A gain is compared with the current
    // value last: 5 with +2 under a cap of 1 stays 5 and returns 0.
    if (amount < 0)
        next = std::max<std::int64_t>(0, std::min(current, std::max<std::int64_t>(sum, 0)));
    else
        next = std::max<std::int64_t>(0, std::max(current, std::min<std::int64_t>(sum, cap)));
    SetScriptVar(karuma_variable, static_cast<std::int32_t>(next));
    return static_cast<std::int32_t>(next - current);
}

std::int32_t add_karuma_config_limit(std::int32_t amount) {
    return add_karuma(amount, btConfig::get_int(config_karuma_limit, default_karuma_limit));
}

}  // namespace orvik::Battle
