// Through the program's own start-up over the sample game: the battle's
// start-up installs the motion commands that are built, and the sample
// attack's motion script is found in the packed data, per race and through
// the fallback to variant 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/demo_program_fixture.h"
#include "battle/presentation/motion_commands.h"
#include "battle/presentation/motion_data.h"
#include "battle/presentation/motion_player.h"
#include "olib/log_capture.h"
#include "olib/unbuilt.h"

namespace {

using MotionStartupTest = DemoProgramTest;
namespace Motion = orvik::Battle::Motion;

constexpr std::int32_t attack = 0x20000001;
constexpr std::int32_t shard = 0x20000201;
constexpr std::int32_t first_human = 1;

struct script_key_t {
    double time;
    bool after_travel;
    std::vector<std::int32_t> types;
};

// Copies the times and type ids out of the entry, so they can be checked after the program has
// ended. A missing entry gives an empty list, which shows up as a wrong size and not as a crash.
std::vector<script_key_t> keys_of(const Motion::motion_entry_t* entry) {
    std::vector<script_key_t> out;
    if (!entry) return out;
    for (const auto& [key, commands] : entry->commands) {
        script_key_t k{key.time, key.after_travel, {}};
        for (const auto& command : commands) k.types.push_back(command->type_id);
        out.push_back(k);
    }
    return out;
}

// Installed as the program's input service, so its poll runs inside the started program. It looks
// once, on the first poll, and keeps the results for the test to read after the run.
struct motion_probe_t final : null_input_service_t {
    bool looked = false;
    bool quit_installed = false, pop_installed = false;
    // The test compares these three pointers and does not read through them; whatever it needs
    // from the entries is copied below.
    const Motion::motion_entry_t* for_shard = nullptr;
    const Motion::motion_entry_t* for_human = nullptr;
    const Motion::motion_entry_t* every_race = nullptr;
    std::vector<script_key_t> shard_keys, human_keys;
    double shard_window_begin = 0.0, shard_window_end = 0.0;

    void poll(CDIApplication& input, std::uint32_t) override {
        // Done on each poll, also after the look, so it has to stand before the early return.
        input.BeginStep();
        if (looked) return;
        looked = true;
        quit_installed = !Motion::command_on_stand_in(Motion::quit_t::type);
        pop_installed = !Motion::command_on_stand_in(Motion::pop_t::type);
        for_shard = Motion::find_motion(shard, attack);
        for_human = Motion::find_motion(first_human, attack);
        // Race 0 asks for variant 0 directly, which gives the entry that the human's fallback must
        // arrive at.
        every_race = Motion::find_motion(0, attack);
        shard_keys = keys_of(for_shard);
        human_keys = keys_of(for_human);
        if (for_shard) {
            shard_window_begin = for_shard->windows[0].window_begin;
            shard_window_end = for_shard->windows[0].window_end;
        }
    }
};

TEST_F(MotionStartupTest, TheSampleAttacksMotionIsFoundWithItsMakersInstalled) {
    // Both come before the run, so the text searched at the end covers this start-up.
    orvik::unbuilt::forget_reports();
    olib_test::log_capture_t log;
    const auto probe = RunProgramWithProbe<motion_probe_t>();
    // Checked first, because without a poll the fields below would still hold their defaults.
    ASSERT_TRUE(probe->looked);
    EXPECT_TRUE(probe->quit_installed);
    EXPECT_TRUE(probe->pop_installed);

    ASSERT_NE(probe->for_shard, nullptr);
    ASSERT_NE(probe->every_race, nullptr);
    EXPECT_NE(probe->for_shard, probe->every_race) << "the shards have a script of their own";
    EXPECT_EQ(probe->for_human, probe->every_race) << "the humans play variant 0";

    // The shard's script: the animation at 0, the sound and the spark burst
    // (its effect record) at 0.2 with a hit window of 0.25 s, the pop at
    // 0.4 and the quit mark at 0.7.
    ASSERT_EQ(probe->shard_keys.size(), 4u);
    EXPECT_EQ(probe->shard_keys[0].types, std::vector<std::int32_t>{2});
    EXPECT_DOUBLE_EQ(probe->shard_keys[1].time, 0.2);
    // Two commands share this key, and their order within it is part of the check.
    EXPECT_EQ(probe->shard_keys[1].types, (std::vector<std::int32_t>{9, 7}));
    EXPECT_DOUBLE_EQ(probe->shard_keys[2].time, 0.4);
    EXPECT_EQ(probe->shard_keys[2].types, std::vector<std::int32_t>{6});
    EXPECT_DOUBLE_EQ(probe->shard_keys[3].time, 0.7);
    EXPECT_EQ(probe->shard_keys[3].types, std::vector<std::int32_t>{1});
    EXPECT_DOUBLE_EQ(probe->shard_window_begin, 0.2);
    // The window's end is a time from the start and not a length: 0.2 + 0.25 = 0.45.
    EXPECT_DOUBLE_EQ(probe->shard_window_end, 0.45);
    EXPECT_EQ(probe->human_keys.size(), 4u);

    const std::u16string text = log.file_text() + log.debug_text();
    EXPECT_EQ(text.find(u"Not built yet: the motion command quit_t."), std::u16string::npos);
}

}  // namespace
