/*
 * Answers the battle logic's reward calls while no battle does: a call reports its own name
 * through service::report_null, then returns false, zero or nothing, so the caller goes on without
 * a reward. RewardsService is built with this null object.
 */
#include "battle/logic/rewards_service.h"

namespace orvik::Battle {

namespace {

constexpr const char* service_name = "battle rewards";

// Stands above RewardsService because the slot's constructor takes it, and the objects of one
// source file that need start-up code are set up in the order written.
null_rewards_service_t null_rewards;

}  // namespace

bool null_rewards_service_t::battle_runs() {
    service::report_null(service_name, "battle_runs");
    return false;
}
double null_rewards_service_t::money_factor(std::int32_t) {
    service::report_null(service_name, "money_factor");
    return 0.0;
}
std::int32_t null_rewards_service_t::karuma_value(std::int32_t) {
    service::report_null(service_name, "karuma_value");
    return 0;
}
double null_rewards_service_t::defeat_experience(const Info::levelinf_t&, std::int32_t, std::int32_t, std::int32_t) {
    service::report_null(service_name, "defeat_experience");
    return 0.0;
}
gameid::ITEM_ID null_rewards_service_t::race_drop(std::int32_t, gameid::RACE_ID) {
    service::report_null(service_name, "race_drop");
    return 0;
}
void null_rewards_service_t::add_dropped_item(gameid::ITEM_ID, std::int32_t) {
    service::report_null(service_name, "add_dropped_item");
}
std::int32_t null_rewards_service_t::completion_check() {
    service::report_null(service_name, "completion_check");
    return 0;
}

service::slot_t<rewards_service_t> RewardsService("Battle::RewardsService", null_rewards);

}  // namespace orvik::Battle
