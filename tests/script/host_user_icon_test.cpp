// The user-icon functions through the real script API: the BOOL answer the
// scripts cannot read, the values without a picture and the record they get.
#include <gtest/gtest.h>

#include "graphics/d3d_font.h"
#include "script/host_user_icon.h"
#include "script_fixture.h"

namespace script_test {
namespace {

class HostUserIconTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_NE(make_host(), nullptr);
    }
    void TearDown() override {
        graphics::ReleaseUserIconSheet();
        ScriptTest::TearDown();
    }
    std::string value(const std::string& expression) { return expression_text(state(), expression); }
};

TEST_F(HostUserIconTest, NoPathReleasesThePictureAndAnswersABoolOfZero) {
    for (const char* path : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(path ? "empty" : "nil");
        ASSERT_FALSE(graphics::LoadUserIconSheet(u"", 4, 4, 32));  // values without a picture
        EXPECT_EQ(script_api::LoadUserIcon(path, 4, 4, 32).value, 0);
        const USERICONINF info = script_api::GetUserIconInfo();
        EXPECT_EQ(info.div_x, 16);
        EXPECT_EQ(info.div_y, 16);
        EXPECT_EQ(info.size, 16);
    }
    // A picture that is not there is not held either.
    EXPECT_EQ(script_api::LoadUserIcon("missing_icons", 4, 4, 32).value, 0);
}

TEST_F(HostUserIconTest, TheScriptsGetAnOpaqueAnswerAndARecordOfTheValues) {
    // The answer is a userdata whatever it holds, and counts as true.
    EXPECT_EQ(value("type(_LoadUserIcon('', 4, 4, 32))"), "userdata");
    EXPECT_EQ(value("_LoadUserIcon(nil, 4, 4, 32) and 'yes' or 'no'"), "yes");
    EXPECT_EQ(value("_GetUserIconPath()"), "");
    ASSERT_EQ(run("info = _GetUserIconInfo()"), "");
    EXPECT_EQ(value("info.div_x .. ',' .. info.div_y .. ',' .. info.size"), "16,16,16");
    ASSERT_EQ(run("info.size = 12.7"), "");
    EXPECT_EQ(value("info.size"), "12");
    // The records go with the script engine's collection, by a collector
    // that deletes what the bindings made with new.
    EXPECT_EQ(value("type(getmetatable(_LoadUserIcon('', 1, 1, 1))['.collector'])"), "function");
    ASSERT_EQ(run("info = nil for i = 1, 10 do local b = _LoadUserIcon('', 1, 1, 1) end collectgarbage()"), "");
    ASSERT_EQ(run("_ReleaseUserIcon()"), "");
    EXPECT_NE(run("_ReleaseUserIcon(1)"), "");
}

}  // namespace
}  // namespace script_test
