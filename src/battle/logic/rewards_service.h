// What the running battle offers the rewards of an action: the money factor
// and the "Karuma" value of each reward group (0 ordinary enemies, 1 called
// enemies, 2 boss-class enemies), the experience a fallen enemy is worth
// under the battle's experience settings, the race drop table, the stage's
// completion check and the tally of items obtained. The battle logic reaches
// it through RewardsService; the battle start-up installs the running
// battle's (battle/system/battle_rewards.h), and the null one says in the
// log that no battle answers.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "data/game_ids.h"
#include "data/unit_records.h"
#include "olib/service.h"

namespace orvik::Battle {

inline constexpr std::int32_t reward_group_count = 3;

class rewards_service_t {
public:
    virtual ~rewards_service_t() = default;

    // Whether a battle runs. The other calls answer nothing without one.
    virtual bool battle_runs() = 0;
    // The factor of a level record's money value for a fallen enemy of the
    // group; 0 for a group outside 0..2.
    virtual double money_factor(std::int32_t group) = 0;
    // The points of "Karuma" a fallen enemy of the group is worth; 0 for a
    // group outside 0..2.
    virtual std::int32_t karuma_value(std::int32_t group) = 0;
    // The experience one fallen enemy of the level (with its level record)
    // and group gives a player unit of the player level.
    virtual double defeat_experience(const Info::levelinf_t& record, std::int32_t player_level, std::int32_t level,
                                     std::int32_t group) = 0;
    // The item a fallen enemy of the race and group yields, or 0.
    virtual gameid::ITEM_ID race_drop(std::int32_t group, gameid::RACE_ID race) = 0;
    // Counts items obtained in the battle.
    virtual void add_dropped_item(gameid::ITEM_ID item, std::int32_t count) = 0;
    // The stage's completion check: 0 none, 1 or 2 a completion.
    virtual std::int32_t completion_check() = 0;
};

// Logs once per call that no battle answers, and answers nothing.
class null_rewards_service_t final : public rewards_service_t {
public:
    bool battle_runs() override;
    double money_factor(std::int32_t group) override;
    std::int32_t karuma_value(std::int32_t group) override;
    double defeat_experience(const Info::levelinf_t& record, std::int32_t player_level, std::int32_t level,
                             std::int32_t group) override;
    gameid::ITEM_ID race_drop(std::int32_t group, gameid::RACE_ID race) override;
    void add_dropped_item(gameid::ITEM_ID item, std::int32_t count) override;
    std::int32_t completion_check() override;
};

extern service::slot_t<rewards_service_t> RewardsService;

}  // namespace orvik::Battle
