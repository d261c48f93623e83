// The system, title and user-icon functions of the script API reach their
// units through the program's real start-up: a start script calls some of
// each and prints what they answered. (It lays out no text: the message
// windows keep their fonts past a shutdown, which a second start in the same
// test program would trip over.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "menus/menus_startup_fixture.h"
#include "menus/title_process.h"
#include "platform/text.h"

namespace {

TEST_F(MenusStartup, TheScriptsReachTheSystemTitleAndUserIconFunctions) {
    std::ofstream(home_ / "program" / "script" / "trial.scb") << R"(
function _trial_jump_(label)
  _SetTextColumn(0)
  _SetMenuColor(255, 256, 1, 2)
  print("system: columns " .. _GetTextColumn() .. ", import " .. tostring(_IsAvailableImport()))
  SetTitleMode(0) SetTitlePageMax(3) SetTitlePage(3) NextTitlePage()
  print("title: page " .. GetTitlePage() .. ", mode " .. GetTitleMode())
  local info = (function() _LoadUserIcon("", 4, 4, 32) return _GetUserIconInfo() end)()
  print("user icon: " .. info.div_x .. " " .. info.div_y .. " " .. info.size)
end
function _trial_loop_(label) return nil end
function _trial_exist_(label) return label == "top" end
)";
    shell::shell_options_t options;
    options.frames = 3;
    options.frame_step = 1.0 / 60;
    ASSERT_EQ(shell::ShellMain(options), 0);

    const std::string log = platform::text::utf16_to_utf8(log_text());
    EXPECT_NE(log.find("system: columns 28, import false"), std::string::npos) << log;
    EXPECT_NE(log.find("title: page 1, mode 0"), std::string::npos) << log;
    EXPECT_NE(log.find("user icon: 16 16 16"), std::string::npos) << log;
    EXPECT_EQ(log.find("Service not installed: title"), std::string::npos) << log;
    menus::ResetTitleFlags();
}

}  // namespace
