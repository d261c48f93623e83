// The system, title and user-icon functions of the script API reach their
// units through the services the program's start-up installs: a script
// host made over the program's install list calls some of each.
#include <gtest/gtest.h>

#include <string>

#include "menus/menus_startup_fixture.h"
#include "menus/title_process.h"
#include "script/script_fixture.h"
#include "script/script_host.h"

namespace {

TEST_F(MenusStartup, TheScriptsReachTheSystemTitleAndUserIconFunctions) {
    ASSERT_TRUE(CreateScriptHost());
    lua_State* L = GetScriptHost()->state;
    EXPECT_EQ(script_test::run_chunk(L, "_SetTextColumn(0) _SetMenuColor(255, 256, 1, 2)"), "");
    EXPECT_EQ(script_test::expression_text(L, "_GetTextColumn()"), "28");
    EXPECT_EQ(script_test::expression_text(L, "_GetMsgLength('{ab/x}c', true)"), "3");
    EXPECT_EQ(script_test::expression_text(L, "_IsAvailableImport()"), "false");

    EXPECT_EQ(script_test::run_chunk(L, "SetTitleMode(0) SetTitlePageMax(3) SetTitlePage(3) NextTitlePage()"), "");
    EXPECT_EQ(script_test::expression_text(L, "GetTitlePage()"), "1");
    EXPECT_EQ(script_test::run_chunk(L, "SetTitleMode(2147483647) SetTitlePageMax(3)"), "");
    EXPECT_EQ(menus::TitleFlags().pageCount.size(), 1u);

    EXPECT_EQ(script_test::run_chunk(L, "_LoadUserIcon('', 4, 4, 32) info = _GetUserIconInfo()"), "");
    EXPECT_EQ(script_test::expression_text(L, "info.div_x .. ' ' .. info.div_y .. ' ' .. info.size"), "16 16 16");

    const std::u16string log = log_text();
    EXPECT_EQ(log.find(u"Service not installed: title"), std::u16string::npos);
    EXPECT_EQ(log.find(u"Service not installed: scenario script functions"), std::u16string::npos);
    DestroyScriptHost();
    menus::ResetTitleFlags();
}

}  // namespace
