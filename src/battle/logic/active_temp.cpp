// TEMP: stand-ins for the dispatch passes and the finishing phases, which
// the units beside this one provide; each is the least that lets the
// resolution run and says so in the log once.
#include "battle/logic/active_computer.h"
#include "battle/system/later_units.h"

namespace orvik::Logic {

class samidare_t;

// TEMP
bool forecast_active() { return false; }
// TEMP
void prepare_cover(active_computer_t&, bool) { Battle::report_later_unit("TEMP prepare_cover"); }
// TEMP
void finish_cover(active_computer_t&) {}
// TEMP
bool scatter_flag(active_computer_t&) { return false; }
// TEMP
std::shared_ptr<samidare_t> make_scattered_hits(active_computer_t&, bool) { return nullptr; }
// TEMP: every predicted row's units are affected.
void hit_prepass(active_computer_t& computer) {
    for (const activeinf_t& row : *computer.skill_rows)
        for (ActiveWork::unit_t* work : *computer.units_of_row(row, false, 0, false, &computer.input->terrain()))
            work->affected = 1;
}
// TEMP
void forecast_prepass(active_computer_t&) { Battle::report_later_unit("TEMP forecast_prepass"); }
// TEMP
void forecast_dispatch(active_computer_t&) { Battle::report_later_unit("TEMP forecast_dispatch"); }
// TEMP
void dispatch_row(active_computer_t&, const activeinf_t&, const work_list_t& targets, gameid::UNIT_ID, bool) {
    for (ActiveWork::unit_t* work : targets) work->affected = 1;
    Battle::report_later_unit("TEMP dispatch_row");
}
// TEMP
void down_reaction(active_computer_t&, ActiveWork::unit_t&, bool) {}
// TEMP
void queue_default_attack(flow_shared_t&, unit_t&, unit_t&, std::int32_t) {
    Battle::report_later_unit("TEMP queue_default_attack");
}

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
