/*
 * Turns follow-up requests into scripted actions and lets that second queue be filled, sorted by
 * key and drained from the front.
 */
#include "battle/logic/flow_queues.h"

#include <algorithm>
#include <utility>

namespace orvik::Logic {

scripted_action_t scripted_action_t::of(const follow_up_request_t& request) {
    scripted_action_t action;
    action.unit = request.unit;
    // A cell wins when both targets are set; with neither, target_kind stays none.
    if (request.to_cell) {
        action.target_kind = target_kind_t::cell;
        action.target_cell = request.target_cell;
    } else if (request.target_unit) {
        action.target_kind = target_kind_t::unit;
        action.target_unit = request.target_unit;
    }
    action.skill = request.skill;
    action.mode = request.mode;
    action.ignore_range = request.ignore_range;
    return action;
}

void flow_shared_t::request(follow_up_request_t request) { follow_ups_.push_back(std::move(request)); }

void flow_shared_t::schedule_follow_ups() {
    while (!follow_ups_.empty()) {
        // The scripted action holds its units weakly, so pop_front ends the strong references the
        // request held.
        scripted_.push_back(scripted_action_t::of(follow_ups_.front()));
        follow_ups_.pop_front();
    }
}

void flow_shared_t::push_scripted(scripted_action_t action) { scripted_.push_back(std::move(action)); }

void flow_shared_t::sort_scripted_by_order_key() {
    // The sort must be stable: keys 2, 0, 0 become 0, 0, 2 with the two zeros still in queued
    // order.
    std::stable_sort(scripted_.begin(), scripted_.end(),
                     [](const scripted_action_t& a, const scripted_action_t& b) { return a.order_key < b.order_key; });
}

std::optional<scripted_action_t> flow_shared_t::pop_scripted() {
    if (scripted_.empty()) return std::nullopt;
    scripted_action_t action = std::move(scripted_.front());
    scripted_.pop_front();
    return action;
}

}  // namespace orvik::Logic
