// The program's own battle start-up gives every unit of the sample stage its
// view unit, found by key, with its puppet standing on the unit's cell; the
// human placed fallen faints, and the set-up says so in one log line. The
// camera turns to a view unit through the running battle.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/demo_program_fixture.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/presentation/puppet_control.h"
#include "battle/presentation/unit_operations.h"
#include "battle/presentation/view_unit.h"
#include "battle/system/system_ex.h"
#include "data/unit_registry.h"
#include "olib/battle_entry.h"
#include "olib/camera_env.h"
#include "olib/shell_services.h"

namespace {

using ViewUnitsStartupTest = DemoProgramTest;

namespace Battle = orvik::Battle;
namespace Logic = orvik::Logic;

// Stands in as the input service, so its work happens inside the running program. Results are kept
// as plain fields, because the battle is aborted before the test body can look at it.
struct view_probe_t final : null_input_service_t {
    bool looked = false, made = false;
    std::size_t units = 0, found = 0, placed = 0, fainting = 0;
    bool fallen_faints = false;
    // The camera target and its three move times after look_at_unit, and
    // whether a key without a view left them alone.
    bool looked_at = false, unknown_key_ignored = false;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        // Every poll begins its input step, but only the first does the rest. The flag is set
        // before the battle starts, so an early return below cannot lead to a second start.
        if (looked) return;
        looked = true;
        (void)orvik::Data::add_valet(0x20000101, 1);
        made = Battle::start_battle(1, 1, false, 0, false, false, 0);
        if (!Battle::current_system()) return;
        for (Logic::unit_t* unit : Logic::all_units()) {
            ++units;
            const std::shared_ptr<Battle::View::unit_t> view = unit->view.lock();
            // An expired view, or a key that leads to a different object, skips the unit
            // altogether, so it is missing from placed and fainting as well as from found.
            if (!view || Battle::View::find_unit(unit->key()) != view.get()) continue;
            ++found;
            const orvik::puppet::implement_t* live = orvik::puppet::live_of(view->raw_puppet());
            const auto at = view->raised_position();
            // Only x and z are compared; a difference in height does not count against the
            // placing. A view without a live puppet is never counted as placed.
            if (live && std::fabs(live->base_position.x - at.x) < 1e-3f && std::fabs(live->base_position.z - at.z) < 1e-3f)
                ++placed;
            if (view->fainting()) ++fainting;
        }
        if (Logic::human_t* edda = Logic::find_human_by_race(3)) {
            if (const auto view = edda->view.lock()) {
                fallen_faints = view->fainting();
                // The camera belongs to the current system, so this has to run before
                // abort_battle. If the human or its view is missing, both results stay false and
                // the test fails on them.
                look_at(*view);
            }
        }
        (void)Battle::abort_battle();
    }

    void look_at(const Battle::View::unit_t& view) {
        orvik::core::environment_t* const environment = Battle::current_system()->camera_3d();
        if (!environment) return;
        auto& block = environment->block();
        // 0.75 is exact in binary, which is why the three move times can be compared with == while
        // the positions need a tolerance.
        Battle::View::look_at_unit(view.unit_key(), 0.75f);
        if (!block.target_camera) return;
        const auto at = view.current_position();
        const auto& target = *block.target_camera;
        const float* times = block.current.camera_rates;
        looked_at = std::fabs(target.x - at.x) < 1e-3f && std::fabs(target.y - (at.y + 5.0f)) < 1e-3f &&
                    std::fabs(target.z - at.z) < 1e-3f && times[0] == 0.75f && times[1] == 0.75f &&
                    times[2] == 0.75f;
        // The height is copied because target refers to the block's own storage: a second aim
        // written there would change both sides of the comparison. The 2.0 seconds differ from
        // 0.75, so a changed move time would show too.
        const float aimed_y = target.y;
        Battle::View::look_at_unit(0x7FFF0000, 2.0f);
        unknown_key_ignored = block.target_camera->y == aimed_y && block.current.camera_rates[0] == 0.75f;
    }
};

}  // namespace

TEST_F(ViewUnitsStartupTest, EveryStageUnitHasItsViewUnit) {
    const auto probe = RunProgramWithProbe<view_probe_t>();
    ASSERT_TRUE(probe->looked);
    ASSERT_TRUE(probe->made);
    // The fixed count keeps the two comparisons with units from passing on an empty registry,
    // where all three would be 0.
    EXPECT_EQ(probe->units, 8u);
    EXPECT_EQ(probe->found, probe->units) << "each unit's view is the one registered under its key";
    EXPECT_EQ(probe->placed, probe->units) << "each puppet stands on its unit's cell";
    EXPECT_EQ(probe->fainting, 1u);
    EXPECT_TRUE(probe->fallen_faints) << "the human placed fallen faints";
    EXPECT_TRUE(probe->looked_at) << "the camera aims 5.0 above the unit over the given time";
    EXPECT_TRUE(probe->unknown_key_ignored);
    const std::string log = log_utf8();
    const auto line = log.find("battle view: 8 view units, 3 ley-line views, 1 fainting");
    ASSERT_NE(line, std::string::npos) << log;
    // The search starts one character past the first match, so it can only find a second line.
    EXPECT_EQ(log.find("battle view:", line + 1), std::string::npos) << "logged once";
    EXPECT_EQ(log.find("View unit creation failure"), std::string::npos) << log;
}
