// Through the program's own start-up over the sample game: the sample
// battle begins on its field, the stage's units are placed on the prepared
// grid, and the first human walks across the river by the bridge.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/demo_program_fixture.h"
#include "battle/logic/action_input.h"
#include "battle/logic/move_computer.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/system/system.h"
#include "battle/stage_units_fixture.h"
#include "battle_data/stage_recorder.h"
#include "data/stage.h"
#include "data/terrain.h"
#include "data/unit.h"
#include "data/unit_registry.h"
#include "olib/pre_shared.h"
#include "script/host_battle.h"
#include "script/script_vars.h"

namespace {

using MoveStartupTest = DemoProgramTest;
namespace Battle = orvik::Battle;
namespace Logic = orvik::Logic;
namespace Terrain = orvik::Info::Terrain;

// East of the river, past the bridge.
constexpr Logic::cell_t across{3, 3};

struct move_probe_t final : null_input_service_t {
    bool looked = false, started = false, placed = false, aborted = false;
    gameid::RACE_ID race = 0;
    std::int32_t bridge_kind = -1;
    Logic::cell_t start{}, landed{};
    std::vector<Terrain::waypoint_t> waypoints;
    std::int32_t assailant = 0;
    std::size_t units = 0;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked) return;
        looked = true;
        started = script_api::BTL_Initialize(1, 1, false, 0, false, false, 0);
        Battle::system_t* const system = Battle::current_system();
        if (!started || !system) return;
        Terrain::terraininf_t& field = system->terrain();
        const auto mesh = field.prepare();
        bridge_kind = field.cell_at({2, 3});

        battle_data_test::recording_receiver_t receiver;
        battle_data_test::scripted_tester_t tester;
        orvik::Info::Stage::load_stage(1, 0, true)->run(receiver, tester, u"initialize.");
        battle_test::stage_units_t stage = battle_test::make_stage_units(receiver.placed);
        const std::shared_ptr<Logic::human_t> first = stage.first_human;
        units = Logic::all_units().size();
        if (first) {
            placed = true;
            race = first->race();
            start = first->cell();
            const auto action = Logic::make_action_input(*first);
            action->set_move(across, true);
            const auto output = Logic::run_move(*action);
            waypoints = output->waypoints;
            landed = first->cell();
            assailant = GetScriptVar("BtlAssailant");
        }
        stage.held.clear();
        Logic::clear_unit_registry();
        aborted = script_api::BTL_Abort();
    }
};

}  // namespace

TEST_F(MoveStartupTest, TheFirstHumanCrossesTheBridge) {
    const auto probe = RunProgramWithProbe<move_probe_t>();
    ASSERT_TRUE(probe->looked);
    ASSERT_TRUE(probe->started);
    EXPECT_EQ(probe->bridge_kind, Terrain::terrain_bridge);
    ASSERT_TRUE(probe->placed);
    EXPECT_EQ(probe->units, 7u);  // three humans (one fallen), four enemies
    EXPECT_EQ(probe->race, 1);
    EXPECT_LT(probe->start.x, 2);  // west of the river
    EXPECT_EQ(probe->landed, across);
    EXPECT_EQ(probe->assailant, probe->race);

    const auto& points = probe->waypoints;
    ASSERT_FALSE(points.empty());
    EXPECT_LT(points.front().grid_x, 2.0f);
    EXPECT_GT(points.back().grid_x, 3.0f);
    // Where the path is over the river's column it is on the bridge, and
    // the bridge gives the points their ground.
    for (const auto& p : points) {
        if (p.grid_x > 2.0f && p.grid_x < 3.0f) EXPECT_TRUE(p.grid_z >= 3.0f && p.grid_z <= 4.0f) << p.grid_z;
    }
    EXPECT_TRUE(std::any_of(points.begin(), points.end(),
                            [](const Terrain::waypoint_t& p) { return p.kind == Terrain::terrain_bridge; }));
    EXPECT_TRUE(probe->aborted);
}
