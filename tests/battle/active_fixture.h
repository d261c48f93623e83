// A small field for the active-skill resolution's tests: a 6 x 6 open
// field, a hero race whose basic attack strikes one enemy beside it, and a
// foe race, over the unit world of the battle logic's tests.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "battle/battle_unit_fixture.h"
#include "battle/logic/action_input.h"
#include "battle/logic/active_computer.h"
#include "data/range_shapes.h"
#include "files/binvalue_json.h"

namespace active_test {

using namespace battle_unit_test;
using Logic::cell_t;
namespace Range = Info::Range;

inline constexpr gameid::RACE_ID hero = 1;
inline constexpr gameid::RACE_ID foe = 0x21000001;
inline constexpr gameid::SKILL_ID poke = 0x20000010;   // one unit beside the actor
inline constexpr gameid::SKILL_ID blast = 0x20000011;  // the cross and its centre
inline constexpr Info::RANGE_ID cross_range = 0x32100002;
inline constexpr Info::RANGE_ID plus_range = 0x32100003;
inline constexpr std::uint8_t enemies_alive = 0x24;

inline Info::Active::activeinf_t skill_row(gameid::SKILL_ID id, Info::RANGE_ID impact, Info::RANGE_ID effect,
                                           std::uint8_t units = enemies_alive) {
    auto a = active_record(id);
    a.impact_range = impact;
    a.effect_range = effect;
    a.target[0] = units;
    a.target[2] = units;
    return a;
}

class field_world_t {
public:
    field_world_t() {
        Range::drop_table();
        world.races = {race_record(hero), race_record(foe)};
        world.actives = {skill_row(poke, cross_range, Range::range_it), skill_row(blast, cross_range, plus_range)};
        world.masters = {master_record(hero, poke)};
        world.records.put_bytes("btRange", orvik::binvalue::json_to_document(nlohmann::json::parse(
                                               R"({"839909378": [[0, -1, -1, 0, 1, 0, 0, 1], 1],
                                                   "839909379": [[0, -1, -1, 0, 0, 0, 1, 0, 0, 1], 1]})")));
        field.width = 6;
        field.height = 6;
        field.cells.assign(36, Info::Terrain::terrain_land);
    }
    ~field_world_t() { Range::drop_table(); }
    field_world_t(const field_world_t&) = delete;
    field_world_t& operator=(const field_world_t&) = delete;

    // An input of the actor aimed at the cell with the rows of one skill.
    std::shared_ptr<Logic::action_input_t> input_for(Logic::unit_t& actor, gameid::SKILL_ID skill, cell_t aim) {
        auto input = Logic::make_action_input(actor, actor.cell(), actor.facing(), &field);
        if (skill != 0) (void)input->set_skill(Logic::make_skill_use(skill));
        input->set_target(aim);
        return input;
    }

    unit_world_t world;
    Info::Terrain::terraininf_t field;
};

}  // namespace active_test
