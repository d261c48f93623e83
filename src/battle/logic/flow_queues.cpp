#include "battle/logic/flow_queues.h"

#include <utility>

namespace orvik::Logic {

namespace {

scripted_request_t scripted_request_of(const follow_up_request_t& request) {
    scripted_request_t scripted;
    scripted.unit = request.unit;
    scripted.target_unit = request.target_unit;
    if (request.to_cell) scripted.target_cell = request.target_cell;
    scripted.target_is_cell = request.to_cell;
    scripted.skill = request.skill;
    scripted.mode = request.mode;
    scripted.ignore_range = request.ignore_range;
    return scripted;
}

}  // namespace

void flow_shared_t::request(follow_up_request_t request) { follow_ups_.push_back(std::move(request)); }

void flow_shared_t::schedule_follow_ups() {
    while (!follow_ups_.empty()) {
        scripted_.push_back(scripted_request_of(follow_ups_.front()));
        follow_ups_.pop_front();
    }
}

void flow_shared_t::clear() {
    follow_ups_.clear();
    scripted_.clear();
}

}  // namespace orvik::Logic
