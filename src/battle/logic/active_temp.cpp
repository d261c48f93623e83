// TEMP: stand-ins for the finishing phases, which the unit beside this
// one provides; each is the least that lets the
// resolution run and says so in the log once.
#include "battle/logic/active_computer.h"
#include "battle/system/later_units.h"

namespace orvik::Logic {

namespace ActiveWork {

// TEMP
void unit_t::phase_a(active_computer_t&, action_input_t&, const activeinf_t*, bool) {
    if (!phase_a_pending) return;
    phase_a_pending = 0;
    if (covered_by != 0) result = evaded;
    if (result == undecided) result = down_state() != 0 && down_before == 0 ? hostile_hit : missed;
}
// TEMP
void unit_t::phase_b(active_computer_t& computer, action_input_t& input, const activeinf_t* row, bool is_acting) {
    phase_a(computer, input, row, is_acting);
    if (!phase_b_pending) return;
    phase_b_pending = 0;
    down_after = down_state();
    cell_after = unit->cell();
    facing_after = unit->facing();
    if (appeared) affected = 1;
}

}  // namespace ActiveWork

}  // namespace orvik::Logic
