// TEMP: the least of the hit rules and the efficacy table that lets the
// dispatch run until they land beside it; each says so in the log once.
#include "battle/logic/active_computer.h"
#include "battle/logic/dispatch.h"
#include "battle/system/later_units.h"

namespace orvik::Logic {

// TEMP: the simple hit rule without the passives.
std::int32_t temp_simple_hit(active_computer_t&, const activeinf_t& row, ActiveWork::unit_t&,
                             ActiveWork::unit_t& target, bool respect_misses, bool covered, std::int32_t fallback) {
    if (respect_misses && (row.flags & 0x00080000u) && target.result < 0) return target.result;
    if (row.flags & 0x00800000u) return (row.flags & 0x40u) ? 2 : 1;
    if (covered) return -1;
    return fallback;
}

// TEMP: every target a predicted row reaches counts as hit, unless covered.
std::int32_t temp_predict_hit(active_computer_t& computer, const activeinf_t& row, ActiveWork::unit_t& target) {
    return temp_simple_hit(computer, row, *computer.acting, target, false, cover_test(computer, target) == 1, 1);
}

}  // namespace orvik::Logic
