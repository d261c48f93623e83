/*
 * Keeps the table in a function-local static, built at its first use and reached by the other
 * functions through the accessor.
 */
#include "battle/hud/unit_hud_registry.h"

namespace orvik::UI {

unit_hud_registry_t& unit_hud_registry() {
    static unit_hud_registry_t registry;
    return registry;
}

unit_hud_entry_t& unit_hud_entry(gameid::UNIT_ID unit) { return unit_hud_registry()[unit]; }

void set_unit_life_ratio(gameid::UNIT_ID unit, std::int32_t hit_points, std::int32_t maximum) {
    // Widened before dividing: 30 of 120 gives 0.25, not 0. The result is not clamped.
    unit_hud_entry(unit).life_ratio =
        maximum > 0 ? static_cast<double>(hit_points) / static_cast<double>(maximum) : 1.0;
}

void clear_unit_hud_registry() { unit_hud_registry().clear(); }

}  // namespace orvik::UI
