// The program's own start-up installs the battle factory: over the sample
// game's data a battle of the sample stage is built, runs and ends.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/demo_program_fixture.h"
#include "app/startup.h"
#include "battle/logic/unit.h"
#include "battle/system/system.h"
#include "data/walk_units.h"
#include "graphics/program_start.h"
#include "olib/battle_entry.h"
#include "olib/shell_services.h"
#include "program/program_services.h"

namespace {

using BattleStartupTest = DemoProgramTest;

namespace Battle = orvik::Battle;

// What the running program answered, at the first input poll of the frame
// tick, once the start-up has mounted the sample data and installed every
// service.
struct battle_probe_t final : null_input_service_t {
    bool looked = false;
    bool made = false, ran = false, aborted = false, gone = false, walk_units = false;
    std::int32_t width = 0, height = 0, stage = 0;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked) return;
        looked = true;
        made = Battle::start_battle(1, 1, false, 0, false, false, 0);
        if (Battle::system_t* const system = Battle::current_system()) {
            width = system->terrain().width;
            height = system->terrain().height;
            stage = system->stage_id();
            walk_units = &*orvik::Info::Range::WalkUnitsService == &orvik::Logic::battle_walk_units();
        }
        ran = Battle::run_battle();
        aborted = Battle::abort_battle();
        gone = Battle::current_system() == nullptr;
    }
};

}  // namespace

TEST_F(BattleStartupTest, TheSampleStageIsBuiltRunAndEnded) {
    const auto probe = RunProgramWithProbe<battle_probe_t>();
    ASSERT_TRUE(probe->looked);
    EXPECT_TRUE(probe->made);
    EXPECT_EQ(probe->stage, 1);
    EXPECT_EQ(probe->width, 6) << "the sample terrain of stage 1";
    EXPECT_EQ(probe->height, 6);
    EXPECT_TRUE(probe->walk_units) << "the walk searches ask the battle's units";
    EXPECT_TRUE(probe->ran);
    EXPECT_TRUE(probe->aborted);
    EXPECT_TRUE(probe->gone);
}
