// What the battle HUD remembers per unit: the unit's life gauge and ability
// viewers, when they are up, and the life ratio its gauge last showed, so
// that the next gauge starts from there. One process-wide table keyed by
// the unit key; it never owns a viewer (their suicider container does).
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "data/game_ids.h"
#include "data/unit_registry.h"

namespace orvik::UI {

namespace LIFE_GAUGE_VIEWER {
class life_gauge_viewer_t;
}
namespace ABILITY_VIEWER {
class ability_viewer_t;
}

struct unit_hud_entry_t {
    std::weak_ptr<LIFE_GAUGE_VIEWER::life_gauge_viewer_t> life_gauge;
    std::weak_ptr<ABILITY_VIEWER::ability_viewer_t> ability;
    double life_ratio = 1.0;
};

// Hashed with FNV-1a over the key's four bytes, as the unit tables are.
using unit_hud_registry_t = std::unordered_map<gameid::UNIT_ID, unit_hud_entry_t, Data::unit_key_hash>;

// The process-wide table.
unit_hud_registry_t& unit_hud_registry();
// The unit's entry; a missing one is inserted with empty references and
// life ratio 1.0.
unit_hud_entry_t& unit_hud_entry(gameid::UNIT_ID unit);
// The unit's life ratio becomes hit points / maximum, or 1.0 when the
// maximum is 0 or less. Inserts the entry when missing.
void set_unit_life_ratio(gameid::UNIT_ID unit, std::int32_t hit_points, std::int32_t maximum);
// Forgets every unit (at the battle's construction and destruction).
void clear_unit_hud_registry();

}  // namespace orvik::UI
