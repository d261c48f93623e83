// The program's own battle start-up sets the sample stage up: its units,
// ley-line cells, event and camera are placed, and the enemy it holds back
// comes in when its group is shown. (The field itself is drawn in the
// program's own run, tests/app/shell_run_check.sh "battle".)
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/demo_program_fixture.h"
#include "battle/flow/turn_start_steps.h"
#include "battle/logic/reimyaku.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/presentation/view_unit.h"
#include "battle/system/system_ex.h"
#include "data/unit_registry.h"
#include "olib/battle_entry.h"
#include "olib/shell_services.h"

namespace {

using StageSetupStartupTest = DemoProgramTest;

namespace Battle = orvik::Battle;
namespace Logic = orvik::Logic;

// Starts the sample stage with the party's valet of the race it places;
// `made` says whether the battle started. The running battle's system, or null.
Battle::system_ex* start_sample_stage(bool& made) {
    (void)orvik::Data::add_valet(0x20000101, 1);
    // The valet has to be in the data before the battle starts, because set-up takes one from
    // those not yet placed and makes none of its own. Without it the view count would fall short
    // and the ley-line probe would find no valet.
    made = Battle::start_battle(1, 1, false, 0, false, false, 0);
    // The cast gives null both when no battle is running and when the running system is of another
    // type, so callers test the pointer apart from `made`.
    return dynamic_cast<Battle::system_ex*>(Battle::current_system());
}

// Looks at the battle from inside the program's input poll and keeps plain results, since the
// battle is aborted before the test reads them. Every default is a value the test rejects, so a
// look that stops early fails.
struct setup_probe_t final : null_input_service_t {
    bool looked = false, made = false, event = false, ley_line = false;
    std::size_t humans = 0, views = 0, waiting = 0;
    // Stays -1 when no human of race 3 is found, which differs from both 0 (up) and 1 (fallen).
    std::int32_t fallen_down = -1;
    bool fallen_marked = false;
    std::optional<Battle::camera_record_t> camera;
    std::vector<gameid::UNIT_ID> came;
    Logic::cell_t came_to{-1, -1};
    bool came_with_view = false;

    // The input step is begun on every poll, even after the look is done; `looked` keeps the
    // battle from being started twice.
    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked) return;
        looked = true;
        auto* system = start_sample_stage(made);
        if (!system) return;
        // The counts are taken before the delayed group is brought in, so its enemy is not among
        // them.
        humans = Logic::list_human_units().size();
        for (Logic::unit_t* unit : Logic::all_units())
            if (unit->view.lock()) ++views;
        if (Logic::human_t* edda = Logic::find_human_by_race(3)) {
            fallen_down = edda->down_state();
            fallen_marked = edda->has_condition(0x29000001);
        }
        event = system->has_event(1);
        const gameid::UNIT_ID ley = system->stage()->data().find_local(-6);
        // A missing or differently typed object gives a null `line`, and `ley_line` then stays
        // false.
        if (const auto line = std::dynamic_pointer_cast<Logic::reimyaku_t>(Logic::find_registered(ley)))
            ley_line = line->kind() == 0x900020 && line->is_at({4, 2});
        camera = system->initial_camera();
        // Read before register_units, which takes the group's records out of the waiting list.
        waiting = system->delayed_units().waiting().count(1);

        // Returns the ids of the units made; 0.5 is the time their views take to fade in.
        came = system->register_units(1, 0.5);
        if (came.size() == 1) {
            if (Logic::unit_t* unit = Logic::find_unit(came[0])) {
                came_to = unit->cell();
                // The view is held weakly, so it has to be checked while the battle still runs.
                came_with_view = unit->view.lock() != nullptr;
            }
        }
        (void)Battle::abort_battle();
    }
};

// The valet starts on the sample stage's level-1 ley-line cell: at its turn
// start the cell acts on it through the joins the start-up installed.
struct ley_line_probe_t final : null_input_service_t {
    bool looked = false, made = false, acted = false, again = false;
    std::uint32_t kind_before = 0, kind_after = 0;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked) return;
        looked = true;
        auto* system = start_sample_stage(made);
        const std::vector<Logic::valet_t*> valets = Logic::list_valet_units();
        if (!system || valets.size() != 1) return;
        const gameid::UNIT_ID key = system->stage()->data().find_local(-7);
        const auto line = std::dynamic_pointer_cast<Logic::reimyaku_t>(Logic::find_registered(key));
        // The cell must lie under the valet, or the trigger below would prove nothing; leaving
        // here keeps both kinds at 0.
        if (!line || !line->is_at(valets[0]->cell())) return;
        kind_before = line->kind();
        // Called directly in place of a real turn start. The kind is read on both sides of this
        // first call, as it changes the cell's owner: 0x900010 becomes 0x90001F.
        acted = Battle::trigger_under_objects(*valets[0]);
        kind_after = line->kind();
        // The same unit again, now on a cell its own side holds, so this call should report that
        // nothing was done.
        again = Battle::trigger_under_objects(*valets[0]);
        (void)Battle::abort_battle();
    }
};

}  // namespace

TEST_F(StageSetupStartupTest, ALeyLineCellActsOnTheUnitThatStartsItsTurnInIt) {
    const auto probe = RunProgramWithProbe<ley_line_probe_t>();
    ASSERT_TRUE(probe->looked);
    ASSERT_TRUE(probe->made);
    EXPECT_EQ(probe->kind_before, 0x900010u) << "a neutral level-1 cell under the valet";
    EXPECT_TRUE(probe->acted);
    EXPECT_EQ(probe->kind_after, 0x90001Fu) << "held by the humans' side now";
    EXPECT_FALSE(probe->again) << "a cell of the unit's own side does nothing";
    const std::string log = log_utf8();
    EXPECT_NE(log.find("passes to side 1 under unit"), std::string::npos) << log;
    // This notice in the log would mean that the start-up had not installed the ley-line joins.
    EXPECT_EQ(log.find("Not built yet: the ley-line cells"), std::string::npos) << log;
}

TEST_F(StageSetupStartupTest, TheSampleStageIsSetUp) {
    const auto probe = RunProgramWithProbe<setup_probe_t>();
    ASSERT_TRUE(probe->looked);
    ASSERT_TRUE(probe->made);
    EXPECT_EQ(probe->humans, 3u);
    // 3 + 1 + 4 = 8; the enemy of delay group 1 is still held back at this point.
    EXPECT_EQ(probe->views, 8u) << "three humans, a valet and four enemies, each with its view";
    EXPECT_EQ(probe->fallen_down, 1) << "the third human is placed fallen";
    EXPECT_TRUE(probe->fallen_marked) << "with the fallen mark";
    EXPECT_TRUE(probe->event);
    EXPECT_TRUE(probe->ley_line);
    // Stops the test here if there is no camera, as the next lines read through the optional.
    ASSERT_TRUE(probe->camera);
    EXPECT_EQ(probe->camera->x, 4);
    EXPECT_EQ(probe->camera->z, 4);
    EXPECT_EQ(probe->waiting, 1u) << "the enemy of delay group 1 waits";
    ASSERT_EQ(probe->came.size(), 1u);
    EXPECT_EQ(probe->came_to, (Logic::cell_t{5, 3}));
    EXPECT_TRUE(probe->came_with_view);
    const std::string log = log_utf8();
    // A unit that cannot be made is logged rather than ending the set-up, so the log is searched
    // as well.
    EXPECT_EQ(log.find("unit creation failure"), std::string::npos) << log;
}
