#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/demo_program_fixture.h"
#include "app/startup.h"
#include "data/unit_records.h"
#include "olib/shell_services.h"
#include "program/program_services.h"

namespace {

using DataStartupTest = DemoProgramTest;

// What the running program's lookups answered, taken at the first input
// poll of the frame tick, when the start-up has mounted the sample game's
// data and installed every service.
struct lookup_probe_t final : null_input_service_t {
    bool looked = false;
    std::vector<std::pair<std::int32_t, std::uint8_t>> human_races;  // id, flags
    std::int32_t boss_order = 0, default_race_order = 0;
    std::int32_t levels = 0, level_10_experience = -1, max_level = 0, level_of_100 = 0;
    std::int32_t default_skill_of_1 = 0;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked) return;
        looked = true;
        using namespace orvik::Info;
        for (const raceinf_t& r : race_table())
            if (r.flags & race_human) human_races.emplace_back(r.id, r.flags);
        boss_order = get_raceinf(0x20000202)->order;
        default_race_order = get_raceinf(0x7777)->order;
        levels = static_cast<std::int32_t>(level_table().size());
        level_10_experience = find_levelinf(10)->experience;
        max_level = orvik::Info::max_level(0);
        level_of_100 = level_of_experience(100);
        if (const auto* m = find_masterinf(1)) default_skill_of_1 = static_cast<std::int32_t>(m->default_skill);
    }
};

// The tables are process-wide: whatever an earlier test in this process
// read, the program's run reads the sample game's files.
void mark_tables() {
    using namespace orvik::Info;
    race_table().set_needs_load();
    master_table().set_needs_load();
    level_table().set_needs_load();
}

}  // namespace

// The program's start-up mounts the sample game's data.pak, and its battle
// records are found from inside a frame: the two playable races in file
// order, the boss numbered after them, the level table with the tuning
// document's cap.
TEST_F(DataStartupTest, TheRunningProgramFindsTheSampleBattlesRecords) {
    mark_tables();
    program::InstallProgramServices();
    const auto probe = std::make_shared<lookup_probe_t>();
    InputService.install(probe);
    shell::shell_options_t options;
    options.frames = 2;
    EXPECT_EQ(shell::ShellMain(options), 0);
    ASSERT_TRUE(probe->looked);

    const std::vector<std::pair<std::int32_t, std::uint8_t>> humans{{1, 0x01}, {2, 0x02}};
    EXPECT_EQ(probe->human_races, humans);
    EXPECT_EQ(probe->boss_order, 5);
    EXPECT_EQ(probe->default_race_order, 2147483647);

    EXPECT_EQ(probe->levels, 30);
    EXPECT_EQ(probe->level_10_experience, 450);  // 5 n (n - 1)
    EXPECT_EQ(probe->max_level, 25);             // btConfig 0/9 caps the 29 of the table
    EXPECT_EQ(probe->level_of_100, 5);           // level 5 begins at 100
    EXPECT_EQ(probe->default_skill_of_1, 0x20000001);
    mark_tables();
}
