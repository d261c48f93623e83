// The program's own start-up binds the battle queries into the script
// host's state: over the sample game's data the scripts list the humans,
// read a running battle's camera and name a unit through the battle's own
// look-ups.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/demo_program_fixture.h"
#include "battle/system/query_functions.h"
#include "battle/system/system.h"
#include "olib/battle_entry.h"
#include "script/battle_data_host.h"
#include "script/script_fixture.h"
#include "script/script_host.h"

namespace {

using QueryFunctionsStartupTest = DemoProgramTest;

namespace Battle = orvik::Battle;

// What the running program's script state answered at the first input
// poll that finds the script host.
struct query_probe_t final : null_input_service_t {
    bool looked = false;
    bool shared_lookups = false;
    std::string humans, first_human, name, camera_before, camera_during;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked) return;
        ScriptHost* const host = GetScriptHost();
        if (!host || !host->state) return;  // the scenario makes it at its first frame
        looked = true;
        lua_State* L = host->state;
        humans = script_test::expression_text(L, "#BTL_GetHumans()");
        first_human = script_test::expression_text(L, "BTL_GetHumans()[1]");
        name = script_test::expression_text(L, "_BTL_ToName(BTL_GetHumans()[1], nil, false) == "
                                               "BTL_GetCharInfo(BTL_GetHumans()[1]).name");
        shared_lookups = dynamic_cast<Battle::query_data_host_t*>(&*BattleDataHost) != nullptr;
        camera_before = script_test::expression_text(L, "BTL_GetInitialCamera()");
        if (Battle::start_battle(1, 1, false, 0, false, false, 0)) {
            camera_during = script_test::expression_text(L, "type(BTL_GetInitialCamera())");
            Battle::abort_battle();
        }
    }
};

}  // namespace

TEST_F(QueryFunctionsStartupTest, TheScriptHostsStateHasTheBattleQueries) {
    const auto probe = RunProgramWithProbe<query_probe_t>(10);
    ASSERT_TRUE(probe->looked);
    EXPECT_NE(probe->humans, "0") << "the sample game's races make humans";
    EXPECT_NE(probe->first_human, "nil");
    EXPECT_EQ(probe->name, "true") << "_BTL_ToName and the queries name a unit alike";
    EXPECT_TRUE(probe->shared_lookups);
    EXPECT_EQ(probe->camera_before, "nil") << "no battle yet";
    EXPECT_EQ(probe->camera_during, "table");
}
