#include "battle/logic/condition_triggers.h"

#include "battle/logic/unit.h"

namespace orvik::Logic {

// --- the attack alert -------------------------------------------------------------

void raise_attack_alert(const ActiveWork::unit_t& acting, const ActiveWork::unit_t& target, const char* tag) {
    if (target.enemy == nullptr || acting.unit == nullptr || acting.unit->side_flags() == 0) return;
    target.enemy->alert(true, true, tag);
}

}  // namespace orvik::Logic
