// A small world of battle units for the battle logic's tests: record tables
// written into a program folder of the test's own (races, passives, active
// skills, masteries), persistent units to back the player kinds, and the
// battle units themselves, owned here as the battle owns them. Everything
// goes with the fixture: the units leave the registry, the tables are read
// again by the next user and the stock is emptied.
//
// Typical use: put the records, call load(), then add units.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/logic/unit.h"
#include "battle_data/record_fixture.h"
#include "data/skill_records.h"
#include "data/stock_items.h"
#include "data/unit.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "olib/pre_shared.h"

namespace battle_unit_test {

namespace Info = orvik::Info;
namespace Logic = orvik::Logic;
using battle_data_test::zero_record;
using Info::Passive::EFFICACY_ID;

inline Info::raceinf_t race_record(gameid::RACE_ID id, std::uint8_t flags = 0, float life = 100.0f,
                                   float second = 20.0f) {
    auto r = zero_record<Info::raceinf_t>();
    r.id = id;
    r.flags = flags;
    r.move_land = 4;
    r.move_water = 1;
    r.jump = 2;
    r.param_base[0] = life;
    r.param_base[1] = second;
    for (float& m : r.param_mul) m = 1.0f;
    return r;
}

// A passive of the owner with its parameters a and b.
inline Info::Passive::passiveinf_t passive_record(std::int32_t owner, EFFICACY_ID efficacy, std::int32_t a = 0,
                                                  std::int32_t b = 0) {
    auto p = zero_record<Info::Passive::passiveinf_t>();
    p.owner = owner;
    p.efficacy = efficacy;
    p.a = a;
    p.b = b;
    return p;
}

// A passive whose amount is its value, as the data writes the turn limits
// and the range extension; a stays 0.
inline Info::Passive::passiveinf_t valued_passive(std::int32_t owner, EFFICACY_ID efficacy, double value) {
    auto p = passive_record(owner, efficacy);
    p.value = value;
    return p;
}

inline Info::Active::activeinf_t active_record(gameid::SKILL_ID id, std::uint32_t flags = 0, std::int32_t amount = 0) {
    auto a = zero_record<Info::Active::activeinf_t>();
    a.id = id;
    a.flags = flags;
    a.amount = amount;
    return a;
}

// The race's mastery record with a default attack (used at rate 100 %).
inline Info::Master::masterinf_t master_record(gameid::RACE_ID race, gameid::SKILL_ID default_attack) {
    auto m = zero_record<Info::Master::masterinf_t>();
    m.id = race;
    m.default_skill = default_attack;
    m.default_rate = default_attack != 0 ? 100.0f : 0.0f;
    return m;
}

class unit_world_t {
public:
    unit_world_t() { orvik::Data::stock().restore({}); }
    ~unit_world_t() {
        units.clear();
        Logic::clear_unit_registry();
        persistent.clear();
        orvik::Data::stock().restore({});
        orvik::Data::empty_the_trash();
    }
    unit_world_t(const unit_world_t&) = delete;
    unit_world_t& operator=(const unit_world_t&) = delete;

    // Writes the tables given so far (empty ones for the rest) and makes
    // the process-wide tables read them.
    void load() {
        records.put("btRace", races);
        records.put("btPassive", passives);
        records.put("btActive", sorted(actives));
        records.put("btMaster", masters);
        records.reload(Info::race_table());
        records.reload(Info::Passive::passive_table());
        records.reload(Info::Active::active_table());
        records.reload(Info::master_table());
    }

    std::shared_ptr<Logic::human_t> add_human(gameid::RACE_ID race, Logic::cell_t cell, std::int32_t facing = 2) {
        Logic::human_init_t init;
        init.persistent = orvik::pre_shared::make_shared<orvik::Data::human_t>(race);
        init.key = race;
        init.race = race;
        init.cell = cell;
        init.facing = facing;
        persistent.push_back(init.persistent);
        return keep(orvik::pre_shared::make_shared<Logic::human_t>(init));
    }

    std::shared_ptr<Logic::valet_t> add_valet(gameid::RACE_ID race, Logic::cell_t cell,
                                              std::shared_ptr<Logic::unit_t> master = nullptr, double life_ratio = 1.0,
                                              double second_ratio = 1.0) {
        Logic::valet_init_t init;
        init.persistent = orvik::pre_shared::make_shared<orvik::Data::valet_t>(race);
        init.persistent->valet_id =
            static_cast<orvik::Data::VALET_ID>(0x35000100 + static_cast<int>(persistent.size()));
        init.key = init.persistent->id();
        init.race = race;
        init.cell = cell;
        init.master = std::move(master);
        init.life_ratio = life_ratio;
        init.second_ratio = second_ratio;
        persistent.push_back(init.persistent);
        return keep(orvik::pre_shared::make_shared<Logic::valet_t>(init));
    }

    std::shared_ptr<Logic::enemy_t> add_enemy(gameid::RACE_ID race, Logic::cell_t cell, std::int32_t level = 1,
                                              std::int32_t mode = 0) {
        return keep(orvik::pre_shared::make_shared<Logic::enemy_t>(Logic::make_enemy_init(race, level, cell, 0, mode)));
    }

    std::vector<Info::raceinf_t> races;
    std::vector<Info::Passive::passiveinf_t> passives;
    std::vector<Info::Active::activeinf_t> actives;
    std::vector<Info::Master::masterinf_t> masters;
    std::vector<std::shared_ptr<Logic::unit_t>> units;
    std::vector<std::shared_ptr<orvik::Data::unit_t>> persistent;
    battle_data_test::record_fixture_t records;

    // The skill rows in the table's order: by id, rows of one id as given.
    static std::vector<Info::Active::activeinf_t> sorted(std::vector<Info::Active::activeinf_t> rows) {
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return rows;
    }

private:
    template <typename U>
    std::shared_ptr<U> keep(std::shared_ptr<U> unit) {
        units.push_back(unit);
        return unit;
    }
};

// A condition record with its flag byte (byte 68) and up to five cancel
// keys. Its passive rows go to the world's passives as usual.
inline Info::conditioninf_t condition_record(Info::CONDITION_ID id, std::uint8_t flags = 0,
                                             std::initializer_list<Info::CONDITION_ID> cancels = {}) {
    auto c = zero_record<Info::conditioninf_t>();
    c.id = id;
    c.flags = flags;
    std::size_t i = 0;
    for (const Info::CONDITION_ID key : cancels) {
        if (i == 5) break;
        std::memcpy(c.behaviour + 4 * i++, &key, sizeof key);
    }
    return c;
}

// Gives the race its abilities through its mastery record (race flag 0x40
// takes them as they stand): the passive owner keys whose rows put the
// race's units in the efficacy index. Call before load().
inline void give_abilities(unit_world_t& w, gameid::RACE_ID race, std::uint32_t own, std::uint32_t rare = 0) {
    for (auto& r : w.races) {
        if (r.id == race) r.flags |= 0x40;
    }
    auto it = std::find_if(w.masters.begin(), w.masters.end(), [race](const auto& m) { return m.id == race; });
    if (it == w.masters.end()) it = w.masters.insert(w.masters.end(), master_record(race, 0));
    it->own_passive = own;
    it->rare_passive = rare;
}

}  // namespace battle_unit_test
