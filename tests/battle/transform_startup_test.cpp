// Through the program's own start-up over the sample game: the battle's
// start-up installs the five transform commands, so "btMotion" loads them
// for real and names none of them as not built, and the sample attack's
// script steps toward its target and hops back.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/demo_program_fixture.h"
#include "battle/presentation/motion_commands.h"
#include "battle/presentation/motion_data.h"
#include "battle/presentation/transform_commands.h"
#include "olib/log_capture.h"
#include "olib/unbuilt.h"

namespace {

using TransformStartupTest = DemoProgramTest;
namespace Motion = orvik::Battle::Motion;

constexpr std::int32_t attack = 0x20000001;
constexpr std::int32_t first_human = 1;
constexpr std::int32_t transform_types[] = {10, 11, 12, 15, 16};

struct transform_probe_t final : null_input_service_t {
    bool looked = false;
    std::vector<std::int32_t> on_stand_in;
    // The sample attack's transforms, by the time of their key.
    std::vector<std::pair<double, std::shared_ptr<Motion::command_t>>> transforms;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked) return;
        looked = true;
        for (const std::int32_t type : transform_types)
            if (Motion::command_on_stand_in(type)) on_stand_in.push_back(type);
        const Motion::motion_entry_t* entry = Motion::find_motion(first_human, attack);
        if (!entry) return;
        for (const auto& [key, commands] : entry->commands)
            for (const auto& command : commands)
                if (command->type_id == 10 || command->type_id == 12) transforms.emplace_back(key.time, command);
    }
};

TEST_F(TransformStartupTest, TheSampleAttackSlidesAndHopsWithTheInstalledCommands) {
    orvik::unbuilt::forget_reports();
    olib_test::log_capture_t log;
    const auto probe = RunProgramWithProbe<transform_probe_t>();
    ASSERT_TRUE(probe->looked);
    EXPECT_TRUE(probe->on_stand_in.empty()) << "still on a stand-in: " << probe->on_stand_in.front();

    // Half a cell ahead at the start; at 0.5 back to the cell in a hop.
    ASSERT_EQ(probe->transforms.size(), 3u);
    const auto step = std::dynamic_pointer_cast<Motion::horizontal_t>(probe->transforms[0].second);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(probe->transforms[0].first, 0.0);
    EXPECT_FLOAT_EQ(step->distance, 0.5f);
    EXPECT_EQ(step->flags, Motion::transform_flag::on_user);
    const auto back = std::dynamic_pointer_cast<Motion::horizontal_t>(probe->transforms[1].second);
    const auto hop = std::dynamic_pointer_cast<Motion::parabolic_t>(probe->transforms[2].second);
    ASSERT_TRUE(back && hop);
    EXPECT_DOUBLE_EQ(probe->transforms[1].first, 0.5);
    EXPECT_EQ(back->distance, 0.0f);
    EXPECT_DOUBLE_EQ(probe->transforms[2].first, 0.5);
    EXPECT_DOUBLE_EQ(hop->duration, back->duration) << "the hop lands where the step back ends";
    EXPECT_GT(hop->arc, 0.0f);

    const std::u16string text = log.file_text() + log.debug_text();
    for (const std::string name : {"horizontal_t", "vertical_t", "parabolic_t", "scaling_t", "opacity_t"}) {
        const std::u16string line = u"Not built yet: the motion command " + std::u16string(name.begin(), name.end());
        EXPECT_EQ(text.find(line), std::u16string::npos) << name;
    }
}

}  // namespace
