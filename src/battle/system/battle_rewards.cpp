/*
 * Answers reward questions from whatever battle current_system returns at the moment of the call.
 * The service object has no fields, so it holds nothing of one battle that could go stale in the
 * next. With no battle running, the numeric answers are zero and a dropped item is discarded.
 */
#include "battle/system/battle_rewards.h"

#include "battle/system/system.h"
#include "data/valet_creation.h"
#include "olib/unbuilt.h"

namespace orvik::Battle {

namespace {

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
        // Group 0 gives small_zako, group 1 large_zako, and whatever else passed the range check
        // gives boss. If reward_group_count is raised, the new groups fall to boss unless this
        // choice is extended.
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
        // Without a battle the stage's check is not called at all.
        return current_system() ? Data::check_kotodama_for_stage() : 0;
    }
};

}  // namespace

std::shared_ptr<rewards_service_t> make_battle_rewards_service() {
    return std::make_shared<battle_rewards_service_t>();
}

}  // namespace orvik::Battle
