// The camp's bridge while a camp runs: the end-of-frame queue of the camp's
// scene, and a save whose script ends the camp from inside the camp's own
// frame.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <functional>
#include <memory>

#include "camp/camp_bridge.h"
#include "camp/camp_system.h"
#include "common/service_fakes.h"
#include "olib/camp_entry.h"
#include "olib/log_capture.h"
#include "olib/pre_shared.h"
#include "olib/process.h"
#include "olib/scene_fixture.h"
#include "script/script_host.h"
#include "script/script_vars.h"

namespace {

namespace Camp = orvik::Camp;

int abort_camp(lua_State* L) {
    lua_pushboolean(L, Camp::abort_camp());
    return 1;
}

// The scenario's script process below the camp; the camp updates it from
// inside its own frame.
class script_process_t final : public CProcess {
public:
    script_process_t() : CProcess("Script") {}
    std::int32_t Update(double) override {
        if (on_update) on_update();
        return 1;
    }
    std::function<void()> on_update;
};

class RunningCampBridgeTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        script = std::make_unique<script_process_t>();
        Camp::install_camp_services();
        test_services::install_fake<test_services::fake_sound_t>(SoundService);
        ASSERT_TRUE(Camp::start_camp(std::make_shared<Camp::start_record_t>(200, 0), 200));
        ASSERT_NE(Camp::current_system(), nullptr);
        bridge = dynamic_cast<Camp::bridge_t*>(&Camp::current_system()->bridge());
        ASSERT_NE(bridge, nullptr);
    }
    void TearDown() override {
        while (Camp::camp_process()) orvik::process::common::release_body(Camp::camp_process());
        script.reset();
        DestroyScriptHost();
        EraseScriptVar("Result");
        scene_test_t::TearDown();
    }

    std::unique_ptr<script_process_t> script;
    Camp::bridge_t* bridge = nullptr;
    olib_test::log_capture_t capture;
};

TEST_F(RunningCampBridgeTest, TheQueueRunsWhileItsTokenLivesAndAnEmptyCallbackIsNotQueued) {
    int runs = 0;
    auto token = bridge->add_deferred_call([&runs] { ++runs; });
    ASSERT_NE(token, nullptr);
    const auto empty = bridge->add_deferred_call(nullptr);
    EXPECT_NE(empty, nullptr);
    bridge->run_deferred_calls();
    EXPECT_EQ(runs, 1);
    token.reset();
    bridge->run_deferred_calls();
    EXPECT_EQ(runs, 1);
    bridge->release_screen();
}

// Under ASan this shows that the camp is not destroyed under the save's
// own stack: the bridge and the camp live until the frame has returned.
TEST_F(RunningCampBridgeTest, ASaveThatAbortsTheCampFromInsideItsFrameEndsItAfterTheFrame) {
    ASSERT_TRUE(CreateScriptHost());
    lua_State* L = GetScriptHost()->state;
    lua_register(L, "CMP_Abort", abort_camp);
    ASSERT_EQ(luaL_dostring(L, "function CMP_Save(start, reason) aborted = CMP_Abort() end"), 0);
    const int top = lua_gettop(L);
    bool saved = false;
    script->on_update = [&] {
        script->on_update = nullptr;
        saved = true;
        bridge->call_script(1);
        // Still here: the camp's frame has not returned yet.
        EXPECT_EQ(bridge->start_id(), 200);
    };
    CProcess* const body = Camp::camp_process();
    ASSERT_NE(body, nullptr);
    body->Update(1.0 / 60.0);
    if (Camp::camp_process()) Camp::camp_process()->Draw();
    EXPECT_TRUE(saved);
    EXPECT_EQ(lua_gettop(L), top);
    lua_getglobal(L, "aborted");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(Camp::camp_process(), nullptr);
    EXPECT_EQ(Camp::current_system(), nullptr);
}

}  // namespace
