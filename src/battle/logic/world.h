// The battle's world as its rules see it: the field, the stage's level and
// difficulty, the round, the outcome, the acting unit, the holds that stop
// time, the drop tables and what the battle keeps of its units. The running
// battle owns it and publishes it while it lives; the rules and the enemy
// AI read it through current_world, and nothing beneath the running battle
// reaches the battle itself. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/game_ids.h"
#include "data/terrain.h"
#include "data/unit_records.h"

namespace orvik::Logic {

class unit_t;

// The drop pools: a map and six lists, each list with its running total.
// What they hold is the battle logic's business.
struct drop_pools_t {
    struct list_t {
        // Weight, then item.
        std::vector<std::pair<double, std::int32_t>> entries;
        double total = 0.0;
    };
    std::unordered_map<std::int32_t, std::int32_t> map;
    std::array<list_t, 6> lists;
};

// A valet's persistent key to the last round noted for it.
using valet_rounds_t = std::unordered_map<Data::VALET_ID, std::int32_t>;
using rates_3_t = std::array<double, 3>;

class world_t {
public:
    virtual ~world_t() = default;

    virtual Info::Terrain::terraininf_t& terrain() const = 0;
    virtual std::int32_t stage_level() const = 0;
    virtual const Info::difficultyinf_t& difficulty_record() const = 0;
    virtual std::int32_t script_mode() const = 0;
    virtual std::int32_t round_count() const = 0;
    virtual std::int32_t outcome() const = 0;
    virtual bool set_outcome(std::int32_t outcome, std::uint8_t flag, bool force) = 0;
    virtual std::shared_ptr<unit_t> acting_unit() const = 0;
    // Adds the id to the set the battle keeps for the key.
    virtual void link_units(std::int32_t id, std::int32_t partner) = 0;
    // Objects that stop the battle's time while they live.
    virtual bool has_live_locks() const = 0;
    virtual void add_lock(std::shared_ptr<void> object) = 0;
    virtual drop_pools_t& drop_pools() = 0;
    virtual const drop_pools_t& drop_pools() const = 0;
    virtual const rates_3_t& drop_chances() const = 0;
    virtual const rates_3_t& drop_factors_a() const = 0;
    virtual const rates_3_t& drop_factors_b() const = 0;
    virtual void add_loot_item(gameid::ITEM_ID item, std::int32_t count) = 0;
    virtual valet_rounds_t& valet_rounds() = 0;
    virtual const valet_rounds_t& valet_rounds() const = 0;
};

// The world of the battle that runs, or null. Do not keep it across the
// end of the battle.
world_t* current_world();
// The running battle publishes its world while it lives (null: none).
void publish_world(std::weak_ptr<world_t> world);

}  // namespace orvik::Logic
