// The small field of the active-skill tests with condition records, rows of
// the tests' own making and a computer for one action of the hero against
// the cell south of it.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include "battle/active_fixture.h"
#include "battle/logic/active_computer.h"
#include "data/skill_records.h"
#include "olib/unbuilt.h"

namespace hit_test {

using namespace active_test;
using Info::Active::activeinf_t;
using work_t = Logic::ActiveWork::unit_t;

// A row of the test's own making: efficacy, flags and the condition field.
inline activeinf_t row_of(Info::Active::EFFICACY_ID efficacy, std::uint32_t flags = 0, std::int32_t condition = 0) {
    auto row = active_record(0x20000090, flags);
    row.efficacy = efficacy;
    row.condition = condition;
    row.target[0] = 0x24;
    return row;
}

// A passive of the owner whose trigger holds for any skill and element.
inline Info::Passive::passiveinf_t open_passive(std::int32_t owner, EFFICACY_ID efficacy, double value = 0.0,
                                                std::int32_t a = 0) {
    auto p = passive_record(owner, efficacy, a);
    p.value = value;
    p.d = -2;
    return p;
}

// A condition record lasting `shortest` to `longest` turns for every rate
// class, with the given rates.
inline Info::conditioninf_t timed_condition(Info::CONDITION_ID id, std::uint8_t shortest, std::uint8_t longest,
                                            float rate = 1.0f) {
    auto c = condition_record(id);
    for (auto& pair : c.duration) {
        pair[0] = shortest;
        pair[1] = longest;
    }
    for (float& r : c.rate) r = rate;
    return c;
}

class hit_world_t : public field_world_t {
public:
    hit_world_t() { orvik::unbuilt::forget_reports(); }

    // Writes the tables, conditions included.
    void load() {
        world.load();
        world.records.put("btCondition", conditions);
        world.records.reload(Info::condition_table());
    }

    // Adds skill rows once units stand: only the skill table is read again,
    // so that the units keep the race records they hold.
    void add_skill_rows(std::initializer_list<activeinf_t> rows) {
        for (const activeinf_t& row : rows) world.actives.push_back(row);
        world.records.put("btActive", unit_world_t::sorted(world.actives));
        world.records.reload(Info::Active::active_table());
    }

    // A computer in the mode for the actor's skill (the poke) at the cell.
    std::shared_ptr<Logic::active_computer_t> computer_for(Logic::unit_t& actor, cell_t aim, std::int32_t mode = 0,
                                                          gameid::SKILL_ID skill = poke) {
        input = input_for(actor, skill, aim);
        inputs.push_back(input);
        return Logic::make_active_computer(*input, mode);
    }

    std::vector<Info::conditioninf_t> conditions;
    // The latest input; every input made stays alive with the world.
    std::shared_ptr<Logic::action_input_t> input;
    std::vector<std::shared_ptr<Logic::action_input_t>> inputs;
};

}  // namespace hit_test
