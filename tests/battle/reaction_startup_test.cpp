// Through the program's own start-up over the sample game: the battle's
// start-up installs the reaction commands, the faders and camera moves, the
// player's cover, evasion and death nodes and the unit mover, so no command
// of the sample scripts is read into a stand-in, and none of them is named
// as not built when "btMotion" loads.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "app/demo_program_fixture.h"
#include "battle/presentation/motion_commands.h"
#include "battle/presentation/motion_data.h"
#include "olib/log_capture.h"
#include "olib/unbuilt.h"

namespace {

using ReactionStartupTest = DemoProgramTest;
namespace Motion = orvik::Battle::Motion;

struct reaction_probe_t final : null_input_service_t {
    bool looked = false;
    // Every command type of the sample scripts, and those read into a
    // stand-in.
    std::set<std::int32_t> types, on_stand_in;
    bool cover = false, avoid = false, fadeout = false, capture = false, mover = false;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked) return;
        looked = true;
        (void)Motion::find_motion(0, 0x20000001);
        for (const auto& [id, variants] : Motion::motion_table())
            for (const auto& [variant, entry] : variants)
                for (const auto& [key, commands] : entry.commands)
                    for (const auto& command : commands) {
                        types.insert(command->type_id);
                        if (dynamic_cast<const Motion::stand_in_command_t*>(command.get()))
                            on_stand_in.insert(command->type_id);
                    }
        const Motion::node_makers_t& makers = Motion::node_makers();
        cover = static_cast<bool>(makers.cover);
        avoid = static_cast<bool>(makers.avoid);
        fadeout = static_cast<bool>(makers.death_fadeout);
        capture = static_cast<bool>(makers.death_capture);
        mover = static_cast<bool>(makers.mover);
    }
};

TEST_F(ReactionStartupTest, NoStandInIsLeftForTheSampleMotionsOrThePlayersNodes) {
    orvik::unbuilt::forget_reports();
    olib_test::log_capture_t log;
    const auto probe = RunProgramWithProbe<reaction_probe_t>();
    ASSERT_TRUE(probe->looked);
    // The sample attack carries the knock-back, the fade and the camera turn.
    for (const std::int32_t type : {14, 18, 21}) EXPECT_TRUE(probe->types.count(type)) << type;
    EXPECT_TRUE(probe->on_stand_in.empty()) << "still on a stand-in: " << *probe->on_stand_in.begin();
    EXPECT_TRUE(probe->cover);
    EXPECT_TRUE(probe->avoid);
    EXPECT_TRUE(probe->fadeout);
    EXPECT_TRUE(probe->capture);
    EXPECT_TRUE(probe->mover);

    const std::u16string text = log.file_text() + log.debug_text();
    for (const char16_t* line : {u"Not built yet: the motion command", u"Not built yet: the motion's",
                                 u"Not built yet: the unit mover"})
        EXPECT_EQ(text.find(line), std::u16string::npos) << std::string(line, line + std::char_traits<char16_t>::length(line));
}

}  // namespace
