// The program's own battle start-up takes the scripts' camera and message
// requests: a cell off the field is refused and leaves the camera, a cell
// on it and a human's unit are looked at, and the battle messages count
// from 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/demo_program_fixture.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/system/system_ex.h"
#include "data/terrain_surface.h"
#include "data/unit_registry.h"
#include "olib/battle_entry.h"
#include "olib/camera_env.h"
#include "olib/shell_services.h"
#include "script/host_battle.h"

namespace {

using CameraRequestsStartupTest = DemoProgramTest;

namespace Battle = orvik::Battle;
namespace Logic = orvik::Logic;

// Runs the whole scenario inside the program's first input poll, where a battle can be started,
// and stores the results in its fields. The test body checks them after the program has ended.
struct request_probe_t final : null_input_service_t {
    bool looked = false, made = false;
    // Each flag starts at the opposite of what the test expects, so a scenario that stops early
    // fails instead of passing unnoticed.
    bool off_field = true, unchanged = false, on_field = false, at_cell = false, human = false, at_human = false;
    std::vector<int> handles;

    // Returns a copy, which lets a target taken earlier be compared after later requests have
    // moved the camera.
    static orvik::graphic::raw_camera_t target(Battle::system_t& system) {
        return *system.camera_3d()->block().target_camera;
    }
    // Compares without a tolerance and looks at the position only, not at the angles.
    static bool over(const orvik::graphic::raw_camera_t& camera, Logic::cell_t cell) {
        const auto at = orvik::Info::Terrain::cell_center_world(cell, 5.0f);
        return camera.x == at.x && camera.y == at.y && camera.z == at.z;
    }

    void poll(CDIApplication& input, std::uint32_t) override {
        // Must run on every poll, so it stands before the early return.
        input.BeginStep();
        if (looked) return;
        // Set before the work starts, so the test can tell a probe that never ran from a battle
        // that did not start.
        looked = true;
        (void)orvik::Data::add_valet(0x20000101, 1);
        made = Battle::start_battle(1, 1, false, 0, false, false, 0);
        Battle::system_t* const system = Battle::current_system();
        if (!system || !system->camera_3d()) return;

        const orvik::graphic::raw_camera_t before = target(*system);
        off_field = script_api::BTL_LookPos(-1, 0, false, 0.0f, 1.0f);
        unchanged = target(*system) == before;
        on_field = script_api::BTL_LookPos(2, 1, false, 0.0f, 1.0f);
        at_cell = over(target(*system), {2, 1});

        const std::vector<Logic::human_t*> humans = Logic::list_human_units();
        if (!humans.empty()) {
            // Noted before the request, so the camera is compared with the cell the unit stood on
            // when asked.
            const Logic::cell_t cell = humans.front()->cell();
            // A human is named by its race here, not by a battle unit's id.
            human = script_api::BTL_LookUnit(humans.front()->race(), 1.0f);
            at_human = over(target(*system), cell);
        }
        handles.push_back(script_api::BTL_ShowMessage("one"));
        handles.push_back(script_api::BTL_ShowMessage("two"));
        (void)Battle::abort_battle();
    }
};

}  // namespace

// Checks the two stages of the start with ASSERT, as the other results mean nothing without them.
TEST_F(CameraRequestsStartupTest, TheRunningBattleTakesCameraAndMessageRequests) {
    const auto probe = RunProgramWithProbe<request_probe_t>();
    ASSERT_TRUE(probe->looked);
    ASSERT_TRUE(probe->made);
    EXPECT_FALSE(probe->off_field);
    EXPECT_TRUE(probe->unchanged) << "the refused cell leaves the camera";
    EXPECT_TRUE(probe->on_field);
    EXPECT_TRUE(probe->at_cell);
    EXPECT_TRUE(probe->human);
    EXPECT_TRUE(probe->at_human);
    EXPECT_EQ(probe->handles, (std::vector<int>{1, 2}));
}
