/*
 * Picks the next skill a unit must use on its own: waiting requests are drained first, and the
 * passives are polled only when none of those is usable. A poll also updates the counts that units
 * remember, so asking changes later answers.
 */
#include "battle/logic/auto_skill_queue.h"

#include <algorithm>
#include <vector>

#include "battle/logic/passive_triggers.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"

namespace orvik::Logic {

namespace {

// The battle's live unit count, expired entries purged on the way.
std::uint32_t live_unit_count() { return static_cast<std::uint32_t>(all_units().size()); }

// Every live unit holding an efficacy-62 passive, once each, in the index's
// order (the index lists a unit once per such passive).
std::vector<unit_t*> leaving_watchers() {
    std::vector<unit_t*> units = units_with_efficacy(EFFICACY_ID::on_leaving_field);
    std::vector<unit_t*> once;
    once.reserve(units.size());
    for (unit_t* unit : units)
        if (unit && std::find(once.begin(), once.end(), unit) == once.end()) once.push_back(unit);
    return once;
}

void queue_leaving_skills(flow_shared_t& queue) {
    for (unit_t* unit : leaving_watchers()) {
        const std::uint32_t count = live_unit_count();
        const std::optional<std::uint32_t> before = unit->remembered_count;
        // Stored before the test, so a rise moves the baseline too: counts of 5, 7 and 6 queue the
        // skills at the 6.
        unit->remembered_count = count;
        if (!before || count >= *before) continue;
        for (const Info::Passive::passiveinf_t* passive : passives_in_order(*unit, EFFICACY_ID::on_leaving_field))
            if (passive->a != 0) queue.auto_skills.push_back({unit->weak_from_this(), passive->a});
    }
}

}  // namespace

follow_up_t pop_auto_skill(flow_shared_t& queue) {
    while (!queue.auto_skills.empty()) {
        // Moved out first, because pop_front destroys the element.
        auto_skill_request_t request = std::move(queue.auto_skills.front());
        queue.auto_skills.pop_front();
        // The lock hands the caller shared ownership, so the unit cannot expire between this check
        // and its use.
        if (std::shared_ptr<unit_t> unit = request.unit.lock()) return {std::move(unit), request.skill};
    }
    return {};
}

follow_up_t next_auto_skill(flow_shared_t& queue, unit_t* turn_ending) {
    if (turn_ending) {
        const gameid::SKILL_ID skill = turn_ending->side_flags() != 0 ? anger_skill_player_side : anger_skill_other;
        queue.auto_skills.push_back({turn_ending->weak_from_this(), skill});
    }
    if (follow_up_t request = pop_auto_skill(queue)) return request;
    // Reached only with the queue empty; a fall in the count during earlier calls is still seen
    // here, since the remembered counts have not moved.
    queue_leaving_skills(queue);
    return pop_auto_skill(queue);
}

}  // namespace orvik::Logic
