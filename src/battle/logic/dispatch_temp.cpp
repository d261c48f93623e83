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
    if (covered) return -1;
    if (row.flags & 0x00800000u) return (row.flags & 0x40u) ? 2 : 1;
    return fallback;
}

// TEMP: every target a predicted row reaches counts as hit, unless covered.
std::int32_t temp_predict_hit(active_computer_t& computer, const activeinf_t& row, ActiveWork::unit_t& target) {
    return temp_simple_hit(computer, row, *computer.acting, target, false, cover_test(computer, target) == 1, 1);
}

// TEMP
void compute_row(active_computer_t&, const activeinf_t&, const work_list_t& targets, std::int32_t step, bool,
                 gameid::UNIT_ID) {
    for (ActiveWork::unit_t* work : targets) {
        work->affected = 1;
        work->step = step;
    }
    Battle::report_later_unit("TEMP compute_row");
}

// TEMP
void ActiveWork::unit_t::note_passives(Info::Passive::EFFICACY_ID efficacy, std::int32_t kind) {
    const auto range = unit->efficacy_rows(efficacy);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second && (it->second->flags & 1u)) note(static_cast<std::uint32_t>(it->second->owner), kind);
}

// TEMP
void ActiveWork::unit_t::mark(std::uint32_t id) {
    if (id != 0) output->marks[&view()].push_back(id);
}

// TEMP
void ActiveWork::unit_t::note(std::uint32_t id, std::int32_t kind) { output->notes[kind][&view()].push_back(id); }

}  // namespace orvik::Logic
