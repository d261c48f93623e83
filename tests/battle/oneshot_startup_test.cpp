// Through the program's own start-up over the sample game: the one-shot
// commands and the damage and light turn nodes are installed in the maker
// table, and the sample attack's hit carries its mark and its sound.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/demo_program_fixture.h"
#include "battle/presentation/motion_commands.h"
#include "battle/presentation/motion_data.h"
#include "battle/presentation/oneshot_commands.h"

namespace {

using OneShotStartupTest = DemoProgramTest;
namespace Motion = orvik::Battle::Motion;

constexpr std::int32_t attack = 0x20000001;

struct oneshot_probe_t final : null_input_service_t {
    bool looked = false;
    std::vector<std::int32_t> on_stand_in;
    bool damage = false, light_turn = false, sounds = false;
    std::vector<std::int32_t> hit_types;
    std::int32_t light = 0, heavy = 0;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked) return;
        looked = true;
        for (std::int32_t type : {2, 3, 4, 7, 8, 9, 13, 17, 19, 23, 25})
            if (Motion::command_on_stand_in(type)) on_stand_in.push_back(type);
        damage = static_cast<bool>(Motion::node_makers().damage);
        light_turn = static_cast<bool>(Motion::node_makers().light_turn);
        sounds = Motion::MotionSounds.installed();
        if (const Motion::motion_entry_t* entry = Motion::find_motion(0, attack)) {
            const auto at = entry->commands.find({0.3, false});
            if (at == entry->commands.end()) return;
            for (const auto& command : at->second) {
                hit_types.push_back(command->type_id);
                if (const auto* mark = dynamic_cast<const Motion::hitmark_t*>(command.get())) {
                    light = mark->light;
                    heavy = mark->heavy;
                }
            }
        }
    }
};

TEST_F(OneShotStartupTest, TheStartUpInstallsTheOneShotMakersAndTheSampleHitHasItsMark) {
    const auto probe = RunProgramWithProbe<oneshot_probe_t>();
    ASSERT_TRUE(probe->looked);
    EXPECT_TRUE(probe->on_stand_in.empty()) << probe->on_stand_in.front();
    EXPECT_TRUE(probe->damage);
    EXPECT_TRUE(probe->light_turn);
    EXPECT_TRUE(probe->sounds);
    // The sound, the arrow, the thunder volt and the sword hits, the hit
    // mark, the hit's sound, then the knock-back.
    EXPECT_EQ(probe->hit_types, (std::vector<std::int32_t>{9, 7, 7, 7, 8, 9, 14}));
    EXPECT_EQ(probe->light, 112) << "the skill hit 1 (id 185)";
    EXPECT_EQ(probe->heavy, 109) << "the upper hit (id 131)";
}

}  // namespace
