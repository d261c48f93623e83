// The sample stage's units as battle units, for the start-up tests that run
// a battle's rules over the program's own data: each human and enemy the
// stage places at set-up is the battle unit the running battle placed on
// its cell, or one made there when no battle placed it; all are kept alive
// by the returned lists. Units held back in a delay group are left out.
#pragma once

#include <memory>
#include <vector>

#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle_data/stage_recorder.h"
#include "data/unit.h"
#include "data/unit_registry.h"
#include "olib/pre_shared.h"

namespace battle_test {

struct stage_units_t {
    std::vector<std::shared_ptr<orvik::Logic::unit_t>> held;
    std::shared_ptr<orvik::Logic::human_t> first_human;
    std::vector<std::shared_ptr<orvik::Logic::enemy_t>> enemies;
};

inline stage_units_t make_stage_units(const std::vector<battle_data_test::placed_t>& placed) {
    namespace Logic = orvik::Logic;
    stage_units_t units;
    for (const auto& p : placed) {
        const Logic::cell_t cell{p.x, p.y};
        if (p.group != 0) continue;
        if (p.kind == 'h') {
            if (Logic::human_t* placed_human = Logic::find_human_by_race(p.race)) {
                auto human = std::static_pointer_cast<Logic::human_t>(placed_human->shared_unit());
                if (!units.first_human) units.first_human = human;
                units.held.push_back(std::move(human));
                continue;
            }
            Logic::human_init_t init;
            init.persistent = orvik::Data::find_human(p.race);
            if (!init.persistent) init.persistent = orvik::pre_shared::make_shared<orvik::Data::human_t>(p.race);
            init.key = p.race;
            init.race = p.race;
            init.cell = cell;
            init.facing = p.direction;
            auto human = orvik::pre_shared::make_shared<Logic::human_t>(init);
            if (!units.first_human) units.first_human = human;
            units.held.push_back(std::move(human));
        } else if (p.kind == 'e') {
            std::shared_ptr<Logic::enemy_t> placed_enemy;
            for (Logic::enemy_t* e : Logic::enemies_at(cell))
                if (e->race() == p.race) placed_enemy = std::static_pointer_cast<Logic::enemy_t>(e->shared_unit());
            if (placed_enemy) {
                units.enemies.push_back(placed_enemy);
                units.held.push_back(std::move(placed_enemy));
                continue;
            }
            auto enemy = orvik::pre_shared::make_shared<Logic::enemy_t>(
                Logic::make_enemy_init(p.race, p.level, cell, p.direction));
            units.enemies.push_back(enemy);
            units.held.push_back(std::move(enemy));
        }
    }
    return units;
}

}  // namespace battle_test
