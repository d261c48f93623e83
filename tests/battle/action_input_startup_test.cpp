// Over the sample game's data, mounted by the program's own start-up: the
// first human of the sample stage made a battle unit, and an action input
// for it naming its default attack.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>

#include "app/demo_program_fixture.h"
#include "app/startup.h"
#include "battle/logic/action_input.h"
#include "battle/logic/unit.h"
#include "battle_data/stage_recorder.h"
#include "data/stage.h"
#include "data/unit.h"
#include "data/unit_registry.h"
#include "graphics/program_start.h"
#include "olib/pre_shared.h"
#include "olib/shell_services.h"
#include "program/program_services.h"

namespace {

using ActionInputStartupTest = DemoProgramTest;
namespace Logic = orvik::Logic;

// Looked at the first input poll of the frame tick, once the start-up has
// mounted the sample data.
struct action_probe_t final : null_input_service_t {
    // The starting values are ones a successful look replaces, such as -1 for the kind, so a look
    // that stopped early can be told from a finished one.
    bool looked = false;
    bool human_placed = false, named = false;
    gameid::RACE_ID race = 0;
    gameid::SKILL_ID skill = 0;
    std::int32_t kind = -1;
    Logic::cell_t origin{}, placed{};
    std::u16string caption;

    void poll(CDIApplication& input, std::uint32_t) override {
        // Each poll begins an input step, also after the look is done, because the program keeps
        // running.
        input.BeginStep();
        if (looked) return;
        looked = true;
        battle_data_test::recording_receiver_t receiver;
        battle_data_test::scripted_tester_t tester;
        // Running the stage's "initialize." part against a recorder yields the placements as plain
        // data.
        orvik::Info::Stage::load_stage(1, 0, true)->run(receiver, tester, u"initialize.");
        const battle_data_test::placed_t* first = nullptr;
        // The pointer stays valid because the stage has finished running and nothing more is added
        // to the list.
        for (const auto& p : receiver.placed)
            if (p.kind == 'h') {
                first = &p;
                break;
            }
        if (first == nullptr) return;
        human_placed = true;
        race = first->race;
        placed = {first->x, first->y};

        Logic::human_init_t init;
        init.persistent = orvik::Data::find_human(race);
        // A human without a stored record gets a fresh one, so the unit has persistent data in
        // either case.
        if (!init.persistent) init.persistent = orvik::pre_shared::make_shared<orvik::Data::human_t>(race);
        init.key = race;
        init.race = race;
        init.cell = {first->x, first->y};
        init.facing = first->direction;
        const auto human = orvik::pre_shared::make_shared<Logic::human_t>(init);

        const auto action = Logic::make_action_input(*human);
        origin = action->origin();
        const auto& attack = human->normal_attack();
        // The attack's first and last pointers bound its run of rows, and the set is built over
        // that run with a default cost.
        Logic::skill_use_t use{Logic::skill_set_t(std::span(attack.skill.first, attack.skill.last)), {}};
        named = action->set_skill(use);
        // The record is read only after set_skill accepted the use, since a set that names no
        // skill has none to read.
        if (named) skill = action->skill().record()->id;
        action->set_target(human->cell());
        kind = action->kind();
        // Copied into the probe's own string, because the action input is gone when this poll
        // returns.
        caption.assign(action->caption().view());
        // Empties the unit registry before the program goes on with its tick.
        Logic::clear_unit_registry();
    }
};

}  // namespace

TEST_F(ActionInputStartupTest, TheSampleHumansInputNamesItsDefaultAttack) {
    const auto probe = RunProgramWithProbe<action_probe_t>();
    // The stages are asserted in the order they are reached, so a failure names the first one that
    // did not happen.
    ASSERT_TRUE(probe->looked);
    ASSERT_TRUE(probe->human_placed);
    EXPECT_EQ(probe->race, 1);
    EXPECT_EQ(probe->origin, probe->placed);
    ASSERT_TRUE(probe->named);
    EXPECT_EQ(probe->skill, 0x20000001);
    EXPECT_EQ(probe->caption, u"Attack");
    EXPECT_EQ(probe->kind, Logic::action_input_t::kind_skill);
}
