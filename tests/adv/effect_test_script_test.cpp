// The effect test scene's script functions over the effect engine's test
// service, called by Lua chunks in a real script host.
#include <gtest/gtest.h>

#include <string>

#include "adv/adv_start.h"
#include "common/service_fakes.h"
#include "effects/scene/test_scene.h"
#include "olib/effect_services.h"
#include "olib/process.h"
#include "script/script_fixture.h"

namespace {

class EffectTestScriptTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        test_services::uninstall_all_services();
        adv::InstallAdvServices();
        trevane::InstallEffectTest();
        ProcessStack().clear();
        ASSERT_NE(make_host(), nullptr);
    }
    void TearDown() override {
        trevane::ReleaseEffTest();
        trevane::SceneObjects().clear();
        ProcessStack().clear();
        test_services::uninstall_all_services();
        ScriptTest::TearDown();
    }
    std::string value(const std::string& expression) { return script_test::expression_text(state(), expression); }
};

TEST_F(EffectTestScriptTest, ANilNameIsRefusedBeforeAnythingIsMade) {
    for (const char* call : {"EFFTEST_Create(nil, 'walker')", "EFFTEST_Create('map\\\\field01', nil)",
                             "EFFTEST_Create('..\\\\field01', 'walker')"}) {
        EXPECT_EQ(value(call), "false") << call;
        EXPECT_EQ(trevane::CurrentEffTest, nullptr) << call;
        EXPECT_TRUE(ProcessStack().empty()) << call;
    }
    // Names that could be loaded make the process, whose load then fails
    // here: it stays until it is released.
    EXPECT_EQ(value("EFFTEST_Create('map\\\\field01', 'walker')"), "false");
    EXPECT_NE(trevane::CurrentEffTest, nullptr);
    EXPECT_EQ(value("EFFTEST_Begin()"), "true");
    EXPECT_EQ(ProcessStack().back()->name, "EffTest");
    EXPECT_EQ(script_test::expression_text(state(), "(function() EFFTEST_Release() return 1 end)()"), "1");
    EXPECT_EQ(trevane::CurrentEffTest, nullptr);
    EXPECT_TRUE(ProcessStack().empty());
}

}  // namespace
