// The program's own battle start-up makes the battle's bridge: once the
// sample stage is set up, the screens' operations answer from its units.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/demo_program_fixture.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/presentation/view_unit.h"
#include "battle/system/battle_bridge.h"
#include "battle/system/system_ex.h"
#include "data/unit.h"
#include "data/unit_registry.h"
#include "olib/battle_entry.h"
#include "olib/shell_services.h"

namespace {

using BattleBridgeStartupTest = DemoProgramTest;

namespace Battle = orvik::Battle;
namespace Logic = orvik::Logic;

// Stands in for the program's input service and uses its first poll to start a battle, copy the
// bridge's answers into plain fields and abort the battle again. The test reads those fields after
// the program has ended, when units and bridge can no longer be asked.
struct bridge_probe_t final : null_input_service_t {
    bool looked = false, made = false;
    std::vector<gameid::UNIT_ID> humans, valets;
    std::u16string name, valet_name;
    bool valet_found = false;
    gameid::RACE_ID race = 0;
    bool persistent_matches = false;
    bool follows_view = false;
    // The starting values differ on purpose: if the battle or Edda were missing, 0 and -1 would
    // not compare equal, and 0 is not the 100 expected for an absent unit.
    std::int32_t speed = 0, unit_speed = -1, absent_speed = 0;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        // Polls keep coming while the program runs, so the flag limits the battle to one.
        // BeginStep is still called on every poll.
        if (looked) return;
        looked = true;
        // The party's valet of the race the stage places.
        (void)orvik::Data::add_valet(0x20000101, 1);
        made = Battle::start_battle(1, 1, false, 0, false, false, 0);
        auto* system = dynamic_cast<Battle::system_ex*>(Battle::current_system());
        if (!system) return;
        Battle::bridge_t& bridge = *system->bridge();
        humans = bridge.human_keys();
        // Sorted so that the test does not depend on the order in which the bridge lists its
        // units.
        std::sort(humans.begin(), humans.end());
        valets = bridge.valet_keys();
        if (valets.size() == 1) {
            valet_name = std::u16string(bridge.unit_name(valets[0]).view());
            valet_found = bridge.unit_valet(valets[0]) != nullptr;
        }
        name = std::u16string(bridge.unit_name(3).view());
        race = bridge.unit_race(3);
        if (Logic::human_t* edda = Logic::find_human_by_race(3)) {
            // Compares addresses: the bridge must hand out the unit's own data, not an equal copy.
            persistent_matches = bridge.unit_data(3) == &edda->persistent();
            unit_speed = edda->speed();
            // The view is held weakly; if it is gone, follows_view stays false and the test fails.
            if (const auto view = edda->view.lock())
                follows_view = &bridge.observable_first_pair(3) ==
                               static_cast<orvik::OBSERVABLE::observable_i<orvik::UI::value_pair_t>*>(&view->life);
        }
        speed = bridge.unit_movement_value(3);
        // A key that no unit has, to see the bridge's answer for an absent one.
        absent_speed = bridge.unit_movement_value(0x40000000);
        (void)Battle::abort_battle();
    }
};

}  // namespace

TEST_F(BattleBridgeStartupTest, TheBridgeAnswersFromTheSampleStagesUnits) {
    const auto probe = RunProgramWithProbe<bridge_probe_t>();
    ASSERT_TRUE(probe->looked);
    ASSERT_TRUE(probe->made);
    EXPECT_EQ(probe->humans, (std::vector<gameid::UNIT_ID>{1, 2, 3}));
    ASSERT_EQ(probe->valets.size(), 1u);
    // The top byte tells a key made for this battle from the party's small keys such as 1, 2 and
    // 3.
    EXPECT_EQ(static_cast<std::uint32_t>(probe->valets[0]) >> 24, 0x30u) << "a battle-only key";
    EXPECT_EQ(probe->valet_name, u"Glimmer");
    EXPECT_TRUE(probe->valet_found);
    EXPECT_EQ(probe->name, u"Edda");
    EXPECT_EQ(probe->race, 3);
    EXPECT_TRUE(probe->persistent_matches);
    EXPECT_TRUE(probe->follows_view) << "the unit's view, not a stand-in";
    EXPECT_EQ(probe->speed, probe->unit_speed);
    EXPECT_EQ(probe->absent_speed, 100);
}
