/*
 * Looks for a unit that may act out of anger, first among the humans and then among the enemies,
 * and stops at the first one that passes each test. A group that yields nobody loses its links on
 * the way. The caller's token remembers the system after a success, and its end clears both
 * groups.
 */
#include "battle/system/anger_search.h"

#include <vector>

#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/system/system.h"

namespace orvik::Logic {

namespace {

bool qualifies(unit_t& unit, std::int32_t group, bool locked, Battle::system_t& system) {
    if ((unit.race_info().flags & race_flag_anger) == 0) return false;
    if (unit.has_condition(anger_barring_condition)) return false;
    if (unit.down_state() != 0) return false;
    if (locked && !unit.has_condition(anger_while_locked_condition)) return false;
    // Asked last because a match uses up the unit's pass from that partner; asked earlier, it
    // could spend the pass on a unit that another test then rejects.
    return system.next_link(group, unit.key()) != 0;
}

std::vector<unit_t*> candidates_of(std::int32_t group) {
    std::vector<unit_t*> units;
    if (group == anger_group_humans) {
        for (human_t* human : list_human_units()) units.push_back(human);
    } else {
        for (enemy_t* enemy : list_enemy_units()) units.push_back(enemy);
    }
    return units;
}

}  // namespace

anger_t::anger_t(const std::shared_ptr<anger_t>&) {}

anger_t::~anger_t() {
    // The token holds the system weakly and may outlive it; then there is nothing left to unlink.
    if (const std::shared_ptr<Battle::system_t> live = system.lock()) {
        live->unlink_unit(anger_group_humans);
        live->unlink_unit(anger_group_enemies);
    }
}

unit_t* find_angry_unit(Battle::system_t* system, std::shared_ptr<anger_t>& token) {
    if (system) {
        const bool locked = system->has_live_locks();
        for (const std::int32_t group : {anger_group_humans, anger_group_enemies}) {
            if (!system->has_links(group)) continue;
            if (!token) token = pre_shared::make_shared<anger_t>();
            for (unit_t* unit : candidates_of(group)) {
                if (!qualifies(*unit, group, locked, *system)) continue;
                if (token->system.expired()) token->system = system->shared_this();
                return unit;
            }
            system->unlink_unit(group);
        }
    }
    token.reset();
    return nullptr;
}

}  // namespace orvik::Logic
