#include "battle/system/battle_rewards.h"

#include "battle/system/system.h"
#include "data/valet_creation.h"
#include "olib/unbuilt.h"

namespace orvik::Battle {

namespace {

constexpr const char* service_name = "battle rewards";

const unbuilt::piece_t defeat_experience_piece(
    "the experience of a fallen enemy under the battle's experience settings");
const unbuilt::piece_t race_drop_piece("the battle's race drop table");

bool in_groups(std::int32_t group) { return group >= 0 && group < reward_group_count; }

// The money rate among the battle's reward rates.
constexpr std::size_t money_rate = 2;

class battle_rewards_service_t final : public rewards_service_t {
public:
    bool battle_runs() override { return current_system() != nullptr; }

    double money_factor(std::int32_t group) override {
        const system_t* system = current_system();
        if (!system || !in_groups(group)) return 0.0;
        return system->reward_rates()[money_rate];
    }

    std::int32_t karuma_value(std::int32_t group) override {
        const system_t* system = current_system();
        if (!system || !in_groups(group)) return 0;
        const Info::Stage::karma_values_t values = system->stage_record();
        return group == 0 ? values.small_zako : group == 1 ? values.large_zako : values.boss;
    }

    double defeat_experience(const Info::levelinf_t&, std::int32_t, std::int32_t, std::int32_t) override {
        defeat_experience_piece.reach();
        return 0.0;
    }

    gameid::ITEM_ID race_drop(std::int32_t, gameid::RACE_ID) override {
        race_drop_piece.reach();
        return 0;
    }

    void add_dropped_item(gameid::ITEM_ID item, std::int32_t count) override {
        if (system_t* system = current_system()) system->add_dropped_item(item, count);
    }

    std::int32_t completion_check() override {
        return current_system() ? Data::check_kotodama_for_stage() : 0;
    }
};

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

std::shared_ptr<rewards_service_t> make_battle_rewards_service() {
    return std::make_shared<battle_rewards_service_t>();
}

}  // namespace orvik::Battle
