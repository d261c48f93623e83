// Through the program's own start-up over the sample game: stage 3 begins
// with the first human in a corridor and the ram, and the ram's knocking
// strike from the cell north of the human is resolved: the human is pushed
// two cells south and its record says how.
#include <gtest/gtest.h>

#include <memory>

#include "app/demo_program_fixture.h"
#include "battle/logic/action_input.h"
#include "battle/logic/active_computer.h"
#include "battle/logic/active_resolution.h"
#include "battle/logic/dispatch.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/stage_units_fixture.h"
#include "battle/system/system.h"
#include "battle_data/stage_recorder.h"
#include "data/stage.h"
#include "olib/log_capture.h"
#include "olib/unbuilt.h"
#include "script/host_battle.h"

namespace {

using PushStartupTest = DemoProgramTest;
namespace Battle = orvik::Battle;
namespace Logic = orvik::Logic;
using Logic::cell_t;

constexpr gameid::SKILL_ID ram_strike = 0x2000000C;
constexpr gameid::RACE_ID ram = 0x20000204;

// The whole scenario runs inside one poll, and the battle it starts is aborted before that poll
// returns. The probe therefore copies what the test needs into plain values, and each flag marks a
// stage reached, so a failing assertion shows how far the run came.
struct push_probe_t final : null_input_service_t {
    bool looked = false, started = false, placed = false, ran = false, aborted = false;
    cell_t before{}, after{}, landing{};
    std::int32_t result = 0;
    bool relocated = false, stopped = false;
    float path_end = -1.0f;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked) return;
        // Set before anything can fail, so a start that fails is not tried again at the next poll.
        looked = true;
        started = script_api::BTL_Initialize(3, 1, false, 0, false, false, 0);
        if (!started || !Battle::current_system()) return;
        (void)Battle::current_system()->terrain().prepare();

        battle_data_test::recording_receiver_t receiver;
        battle_data_test::scripted_tester_t tester;
        orvik::Info::Stage::load_stage(3, 0, true)->run(receiver, tester, u"initialize.");
        battle_test::stage_units_t stage = battle_test::make_stage_units(receiver.placed);
        std::shared_ptr<Logic::enemy_t> striker;
        // There is no break, so with several enemies of this race the last one becomes the
        // striker.
        for (const auto& enemy : stage.enemies)
            if (enemy->race() == ram) striker = enemy;
        if (stage.first_human && striker) {
            placed = true;
            Logic::human_t& human = *stage.first_human;
            before = human.cell();
            // The ram has walked up: it stands north of the human, facing it.
            striker->set_position({before.x, before.z - 1}, 2);
            const auto action = Logic::make_action_input(*striker);
            if (action->set_skill(Logic::make_skill_use(ram_strike))) {
                // The target is the cell read before the strike; once the strike is resolved,
                // human.cell() gives the pushed cell.
                action->set_target(before);
                const auto output = Logic::run_active(*action, nullptr, 0);
                // Another kind of output leaves ran false, and the test stops at that assertion
                // instead of judging default values.
                if (auto* computer = dynamic_cast<Logic::active_computer_t*>(output.get())) {
                    ran = true;
                    after = human.cell();
                    // Works are keyed by unit; without an entry for the human, result stays 0 and
                    // relocated stays false.
                    if (const auto it = computer->works.find(human.key()); it != computer->works.end()) {
                        const Logic::ActiveWork::unit_t& work = *it->second;
                        result = work.result;
                        relocated = work.relocation != nullptr;
                        if (relocated) {
                            stopped = work.relocation->collision_mark != 0;
                            // begin() has to be the far end of the push, here 10 for two cells of
                            // 5 units; an empty path leaves the -1, which no real length can
                            // equal.
                            if (!work.relocation->path.empty()) path_end = work.relocation->path.begin()->first;
                        }
                        if (work.landing_cell) landing = *work.landing_cell;
                    }
                }
            }
        }
        // Held units go first, then the registry, then the battle itself, so what the test reads
        // later are copies and not live units.
        stage.held.clear();
        Logic::clear_unit_registry();
        aborted = script_api::BTL_Abort();
    }
};

}  // namespace

TEST_F(PushStartupTest, TheRamsStrikePushesTheHumanTwoCellsDownTheCorridor) {
    orvik::unbuilt::forget_reports();
    // The capture has to exist before the program runs, because the check for the knock-back's
    // "Not built yet" line reads what was logged meanwhile.
    olib_test::log_capture_t log;
    const auto probe = RunProgramWithProbe<push_probe_t>();
    ASSERT_TRUE(probe->started);
    ASSERT_TRUE(probe->placed);
    ASSERT_TRUE(probe->ran);
    EXPECT_GT(probe->result, 0);
    ASSERT_TRUE(probe->relocated) << "the push leaves its relocation record";
    EXPECT_FALSE(probe->stopped);
    const cell_t pushed{probe->before.x, probe->before.z + 2};
    EXPECT_EQ(probe->after, pushed);
    EXPECT_EQ(probe->landing, pushed);
    EXPECT_FLOAT_EQ(probe->path_end, 10.0f) << "two cells of 5 world units";
    EXPECT_EQ(log.debug_text().find(u"Not built yet: compute_knockback"), std::u16string::npos);
    EXPECT_TRUE(probe->aborted);
}
