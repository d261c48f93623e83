#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/demo_program_fixture.h"
#include "app/startup.h"
#include "battle_data/stage_recorder.h"
#include "data/stage.h"
#include "graphics/program_start.h"
#include "olib/shell_services.h"
#include "program/program_services.h"
#include "ui/battle_texts.h"

namespace {

using StageStartupTest = DemoProgramTest;
using namespace battle_data_test;

// The sample game's stage 1, loaded and run at the first input poll of the
// frame tick, when the start-up has mounted the sample game's data.
struct stage_probe_t final : null_input_service_t {
    bool looked = false;
    recording_receiver_t receiver;
    scripted_tester_t tester;
    std::int32_t stage_level = 0, level_bonus = -1;
    karma_values_t karma;
    std::vector<gameid::RACE_ID> rewards;
    popup_rules_t rules;
    std::vector<pop_entry_t> popups_before, popups_in_round_3;
    bool done_before = true, done_in_round_3 = false;
    std::u16string first_human_name;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked) return;
        looked = true;
        const auto stage = load_stage(1, 0, true);
        done_before = stage->run(receiver, tester, u"initialize.");
        stage_level = stage->stage_level();
        level_bonus = stage->level_bonus();
        karma = stage->karma_values();
        rewards.assign(stage->rewards().begin(), stage->rewards().end());
        rules = stage->data().popup_rules;
        popups_before = stage->data().popups;
        tester.round = 3;
        done_in_round_3 = stage->run(receiver, tester, u"initialize.");
        popups_in_round_3 = stage->data().popups;
        // The screens name the placed human through their own text lookup.
        if (!receiver.placed.empty()) {
            const auto name = orvik::UI::bt_text(2, receiver.placed[0].race);
            first_human_name.assign(name.view());
        }
    }
};

}  // namespace

// The program's start-up mounts the sample game's data.pak, and its stage 1
// places the two human characters, the valet, three enemies at the level
// command's level and a ley-line spot, with the initial camera, then a third
// human placed fallen, an enemy held back in delay group 1, a second
// ley-line spot, a third under the valet, the warden beside the valet and
// event 1; its karma,
// reward and popup rule are as written, and its round-3 block adds a
// stronger popup candidate.
TEST_F(StageStartupTest, TheSampleStageSetsUpItsBattle) {
    const auto probe = RunProgramWithProbe<stage_probe_t>();
    ASSERT_TRUE(probe->looked);

    const auto& placed = probe->receiver.placed;
    ASSERT_EQ(placed.size(), 12u);
    EXPECT_EQ(probe->receiver.count('h'), 3u);
    EXPECT_EQ(probe->receiver.count('r'), 3u);
    EXPECT_EQ(probe->receiver.count('v'), 1u);
    EXPECT_EQ(probe->receiver.count('e'), 5u);
    EXPECT_EQ(placed[0].race, 1);
    EXPECT_EQ(probe->first_human_name, u"Tilo");
    EXPECT_EQ(placed[1].race, 2);
    EXPECT_EQ(placed[2].race, 0x20000101);
    const std::vector<gameid::RACE_ID> enemies{0x20000201, 0x20000201, 0x20000202};
    for (std::size_t i = 0; i < enemies.size(); ++i) {
        EXPECT_EQ(placed[3 + i].race, enemies[i]);
        EXPECT_EQ(placed[3 + i].level, 3);
        EXPECT_EQ(placed[3 + i].group, 0);
    }
    // After the first ley-line spot (placed[6]): the fallen human, the
    // held-back enemy, the second spot and the third, on the valet's cell.
    EXPECT_EQ(placed[7].race, 3);
    EXPECT_EQ(placed[7].first, 0.0f);
    EXPECT_EQ(placed[8].race, 0x20000201);
    EXPECT_EQ(placed[8].group, 1);
    EXPECT_EQ(placed[9].race, 0x900020);
    EXPECT_EQ(placed[10].race, 0x900010);
    EXPECT_EQ(placed[10].x, placed[2].x);
    EXPECT_EQ(placed[10].y, placed[2].y);
    EXPECT_EQ(placed[11].race, 0x20000203);
    EXPECT_EQ(placed[11].x, placed[2].x);
    EXPECT_EQ(placed[11].y, placed[2].y - 1);
    for (const auto& p : placed) EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.direction >= 0 && p.direction <= 3);

    ASSERT_EQ(probe->receiver.cameras.size(), 1u);
    const auto& camera = probe->receiver.cameras[0];
    EXPECT_EQ(camera.kind, 0);
    EXPECT_EQ(camera.cell.x, 4);
    EXPECT_EQ(camera.cell.z, 4);
    EXPECT_EQ(camera.angles.distance, 60.0f);

    EXPECT_EQ(probe->stage_level, 3);
    EXPECT_EQ(probe->level_bonus, 0);
    EXPECT_EQ(probe->karma.small_zako, 2);
    EXPECT_EQ(probe->karma.large_zako, 5);
    EXPECT_EQ(probe->karma.boss, 20);
    EXPECT_EQ(probe->rewards, std::vector<gameid::RACE_ID>({0x20000201}));
    EXPECT_EQ(probe->rules.rate, 0.5);
    EXPECT_EQ(probe->rules.twin_rate, 0.25);
    EXPECT_EQ(probe->rules.minimum_turns, 1);
    EXPECT_EQ(probe->rules.maximum_turns, 3);

    // The conditional block waits for round 3.
    EXPECT_FALSE(probe->done_before);
    ASSERT_EQ(probe->popups_before.size(), 1u);
    EXPECT_EQ(probe->popups_before[0].level, 3);
    EXPECT_TRUE(probe->done_in_round_3);
    ASSERT_EQ(probe->popups_in_round_3.size(), 2u);
    EXPECT_EQ(probe->popups_in_round_3[1].race, 0x20000201);
    EXPECT_EQ(probe->popups_in_round_3[1].level, 5);
    EXPECT_EQ(probe->receiver.placed.size(), 12u);  // nothing more was placed

    const std::string log = log_utf8();
    EXPECT_EQ(log.find("btStage"), std::string::npos) << log;
}
