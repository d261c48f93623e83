// The scenario's entry points, the runtime reset and the load replay,
// driven through a tiny story whose loop reports to the test what the
// replay let it see: the master volume, the recorded choices, its pages.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "adv/adv_entry.h"
#include "adv/adv_runtime.h"
#include "adv/choices.h"
#include "adv/message_pages.h"
#include "adv/scenario_joins.h"
#include "adv/scene_objects.h"
#include "adv/script_process.h"
#include "app/ds_sound.h"
#include "app/net_service.h"
#include "app/settings.h"
#include "common/service_fakes.h"
#include "olib/process.h"
#include "script/script_fixture.h"
#include "ui/menu/popup_menu.h"

namespace {

// What the story's loop saw, step by step.
struct seen_t {
    std::vector<std::int32_t> volumes;
    std::vector<std::int32_t> choices;  // Result of each pick; -1 when the history was used up
};
seen_t* g_seen = nullptr;

int volume_seen(lua_State*) {
    g_seen->volumes.push_back(shell::GetMasterSoundVolume());
    return 0;
}
int end_page(lua_State*) {
    ++adv::SavePoints().page_counter;
    return 0;
}
int stop_replay(lua_State*) {
    adv::LoadReplay().stop_request = true;
    return 0;
}
int take_choice(lua_State*) {
    adv::choice_record_t choice;
    g_seen->choices.push_back(adv::TakeReplayChoice(choice) ? choice.index : -1);
    return 0;
}

// Every step reports the volume; "pace" steps make one page; a pick is
// taken at the steps listed in "picks"; "stop_at" sets the stop request.
const char* const story_script = R"(
steps = 0
pace = 2
picks = {}
stop_at = -1
function _story_jump_(label) end
function _story_loop_(label)
  steps = steps + 1
  volume_seen()
  if picks[steps] then take_choice() end
  if steps == stop_at then stop_replay() end
  if steps % pace == 0 then end_page() end
end
function _story_exist_(label) return label == "top" or label == "other" end
)";

class AdvEntryTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        test_services::uninstall_all_services();
        ProcessSettings() = Settings{};
        adv::ResetScenarioJoins();
        adv::ResetSystemFlags();
        adv::SavePoints() = adv::save_points_t{};
        adv::ClearChoiceHistory();
        shell::SetMasterSoundVolume(master);
        g_seen = &seen;
    }
    void TearDown() override {
        while (!ProcessStack().empty()) delete ProcessStack().back();
        adv::LoadReplay() = adv::load_replay_t{};
        adv::ClearChoiceHistory();
        shell::SetMasterSoundVolume(0);
        g_seen = nullptr;
        test_services::uninstall_all_services();
        ScriptTest::TearDown();
    }

    // The story's "top" entered, its reporting functions registered.
    void start_story(const std::string& setup = "") {
        write_script("story", story_script);
        ScriptHost* host = make_host();
        lua_register(state(), "volume_seen", &volume_seen);
        lua_register(state(), "end_page", &end_page);
        lua_register(state(), "stop_replay", &stop_replay);
        lua_register(state(), "take_choice", &take_choice);
        ASSERT_TRUE(ExecScript(host, file("story"), "top"));
        ASSERT_EQ(run(setup), "");
    }

    static constexpr std::int32_t master = -1234;
    seen_t seen;
};

TEST_F(AdvEntryTest, LoadReplayRunsMutedToTheSavedPageAndRestoresTheVolume) {
    start_story();
    adv::SavePoints().page_counter = 3;
    EXPECT_TRUE(adv::ReplayToSavePoint());
    EXPECT_EQ(adv::SavePoints().page_counter, 3);
    EXPECT_EQ(number("steps"), 6);
    EXPECT_EQ(seen.volumes, std::vector<std::int32_t>(6, -10000));
    EXPECT_EQ(shell::GetMasterSoundVolume(), master);
    EXPECT_FALSE(adv::LoadReplay().running);
    EXPECT_EQ(adv::LoadReplay().target_pages, 0);
}

int wait_forever(lua_State*) {
    adv::AccumulatedAnimationTime() += 1e300;
    return 0;
}

// A script's absurd wait does not hold a replay step: the wait clock runs
// an hour at most and the step ends.
TEST_F(AdvEntryTest, AHugeWaitEndsItsReplayStep) {
    start_story();
    lua_register(state(), "wait_forever", &wait_forever);
    ASSERT_EQ(run("function _story_loop_(label) wait_forever() end"), "");
    adv::ReplayStep();
    EXPECT_EQ(adv::AccumulatedAnimationTime(), 1e300);
}

TEST_F(AdvEntryTest, PageCountZeroReplaysNothing) {
    start_story();
    EXPECT_TRUE(adv::ReplayToSavePoint());
    EXPECT_EQ(number("steps"), 0);
    EXPECT_TRUE(seen.volumes.empty());
    EXPECT_EQ(shell::GetMasterSoundVolume(), master);
}

TEST_F(AdvEntryTest, WithoutAScriptHostThereIsNoReplay) {
    adv::SavePoints().page_counter = 2;
    EXPECT_FALSE(adv::ReplayToSavePoint());
    EXPECT_EQ(shell::GetMasterSoundVolume(), master);
}

TEST_F(AdvEntryTest, TheStopRequestEndsTheReplayEarlyAndTheVolumeComesBack) {
    start_story("stop_at = 3");
    adv::SavePoints().page_counter = 5;
    EXPECT_TRUE(adv::ReplayToSavePoint());
    EXPECT_EQ(number("steps"), 3);
    EXPECT_EQ(adv::SavePoints().page_counter, 1);
    EXPECT_EQ(seen.volumes, std::vector<std::int32_t>(3, -10000));
    EXPECT_EQ(shell::GetMasterSoundVolume(), master);
}

TEST_F(AdvEntryTest, ALabelThatStopsOrFailsEndsTheReplay) {
    // A label that never ends a page would hold the replay for ever; one
    // whose loop fails stops the runner at once.
    start_story("pace = 1000000; function _story_loop_(label) steps = steps + 1; error('broken') end");
    adv::SavePoints().page_counter = 2;
    EXPECT_TRUE(adv::ReplayToSavePoint());
    EXPECT_EQ(number("steps"), 1);
    EXPECT_EQ(shell::GetMasterSoundVolume(), master);
}

TEST_F(AdvEntryTest, ReplayedChoicesComeFromTheHistoryInOrderUntilItRunsOut) {
    start_story("picks = {[1] = true, [3] = true, [5] = true}");
    adv::ChoiceHistory() = {{1, 10}, {2, 20}};
    adv::SavePoints().page_counter = 3;
    EXPECT_TRUE(adv::ReplayToSavePoint());
    EXPECT_EQ(seen.choices, (std::vector<std::int32_t>{1, 2, -1}));
    // The used-up history ended the replay at the step that asked, short of
    // its third page, with the volume given back.
    EXPECT_EQ(number("steps"), 5);
    EXPECT_EQ(adv::SavePoints().page_counter, 2);
    EXPECT_FALSE(adv::LoadReplay().running);
    EXPECT_EQ(shell::GetMasterSoundVolume(), master);
    // Outside a replay the history answers nothing.
    adv::choice_record_t choice;
    EXPECT_FALSE(adv::TakeReplayChoice(choice));
}

TEST_F(AdvEntryTest, TheReplayRecordCountsPagesOnlyForASavePointWithoutALabel) {
    adv::ChoiceHistory() = {{3, 30}};
    struct row_t {
        bool no_label, skip_flag;
        std::uint32_t pages;
    };
    for (const row_t& row : {row_t{true, false, 4}, row_t{false, false, 0}, row_t{true, true, 0}}) {
        adv::SavePoints().page_counter = 4;
        adv::SavePoints().no_label = row.no_label;
        adv::StoreSystemFlag(adv::system_flag::disable_save_point, row.skip_flag);
        const ReplayRecord record = adv::CurrentReplayRecord();
        EXPECT_EQ(record.page_count, row.pages) << row.no_label << row.skip_flag;
        EXPECT_EQ(record.choices, (std::vector<std::pair<std::int32_t, std::int32_t>>{{3, 30}}));
    }
}

TEST_F(AdvEntryTest, ALoadedRecordIsReplayedWithItsChoices) {
    start_story("picks = {[2] = true}");
    ReplayRecord record;
    record.page_count = 2;
    record.choices = {{7, 70}};
    adv::StartLoadReplay(record);
    EXPECT_EQ(adv::SavePoints().page_counter, 2);
    EXPECT_EQ(number("steps"), 4);
    EXPECT_EQ(seen.choices, std::vector<std::int32_t>{7});
    EXPECT_EQ(shell::GetMasterSoundVolume(), master);
}

TEST_F(AdvEntryTest, EntryPointsNeedAFileOrAFrame) {
    write_script("story", story_script);
    // No frame yet: a null file stands for nothing, and nothing runs.
    EXPECT_FALSE(adv::ExecScriptEntry(nullptr, "top"));
    EXPECT_FALSE(adv::CallScript(nullptr, "top"));
    ASSERT_NE(GetScriptHost(), nullptr);
    EXPECT_TRUE(GetScriptHost()->frames.empty());
    const std::u16string story = file("story");
    EXPECT_TRUE(adv::ExecScriptEntry(&story, "top"));
    // The null file is now the innermost frame's: a call stacks on it.
    EXPECT_TRUE(adv::CallScript(nullptr, "other"));
    ASSERT_EQ(GetScriptHost()->frames.size(), 2u);
    EXPECT_EQ(GetScriptHost()->frames.back().label, "other");
}

TEST_F(AdvEntryTest, ACallWithAnArgumentIsRefusedForALabelTheFileLacks) {
    write_script("story", std::string(story_script) +
                              "function _story_jump_(label, text) jumped = label .. '/' .. tostring(text) end\n");
    const std::u16string story = file("story");
    EXPECT_FALSE(adv::CallScriptWithArgument(&story, "nowhere", u"battle"));
    ASSERT_NE(GetScriptHost(), nullptr);
    EXPECT_TRUE(GetScriptHost()->frames.empty());
    EXPECT_NE(log_text().find("CallScript: label is not found."), std::string::npos);
    EXPECT_EQ(text("jumped"), "(nil)");

    EXPECT_TRUE(adv::CallScriptWithArgument(&story, "other", u"battle"));
    ASSERT_EQ(GetScriptHost()->frames.size(), 1u);
    EXPECT_EQ(text("jumped"), "other/battle");
}

TEST_F(AdvEntryTest, TheResetRunsItsStepsInOrderAndLeavesTheDefaults) {
    std::vector<std::string> names;
    for (const adv::reset_step_t& step : adv::ResetAdvRuntimeSteps()) names.push_back(step.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"top-level menus", "requests", "script host", "message windows",
                                        "save snapshot", "backlog", "text and mode icon",
                                        "processes, effects, touch areas", "globals", "sounds, script state, replay"}));

    start_story();
    ASSERT_EQ(run("initialized_with = nil"), "");
    write_script("_global", "function initialized(clear) initialized_with = clear end");
    new CProcess("Base");
    new CProcess("Script");
    adv::SetSystemFlag(adv::system_flag::disable_input, 1);
    adv::StoreSystemFlag(adv::system_flag::load_enable, false);
    adv::SavePoints().page_counter = 4;
    adv::LoadReplay().running = true;
    adv::ChoiceHistory() = {{1, 1}};
    new CMenu();
    new CMenu();
    adv::ScriptRuntime().restart_request = true;
    adv::ScriptRuntime().load_request = 7;
    adv::ScriptRuntime().advance_lock = 2;

    adv::ResetAdvRuntime();
    // A load the left story asked for is not carried over.
    EXPECT_EQ(adv::ScriptRuntime().load_request, -1);
    ASSERT_EQ(ProcessStack().size(), 1u);
    EXPECT_TRUE(ProcessStack().front()->IsNamed("Base"));
    // A new host, told "initialized" with the clear-party flag.
    ASSERT_NE(GetScriptHost(), nullptr);
    EXPECT_TRUE(GetScriptHost()->frames.empty());
    EXPECT_EQ(text("initialized_with"), "true");
    for (int flag : {0, 1, 2}) EXPECT_TRUE(adv::GetSystemFlag(flag)) << flag;
    EXPECT_FALSE(adv::GetSystemFlag(adv::system_flag::disable_input));
    EXPECT_EQ(adv::SavePoints().page_counter, 0);
    EXPECT_FALSE(adv::LoadReplay().running);
    EXPECT_TRUE(adv::ChoiceHistory().empty());
    EXPECT_TRUE(CMenu::Menus().empty());
    EXPECT_FALSE(adv::ScriptRuntime().restart_request);
    EXPECT_EQ(adv::ScriptRuntime().advance_lock, 0);
}

TEST_F(AdvEntryTest, TheRequestsStepReleasesTheAccountLogin) {
    struct account_t : NetService::null_service_t {
        int released = 0;
        bool ReleaseLogin() override { return ++released, true; }
    };
    auto& account = test_services::install_fake<account_t>(NetService::Service);
    for (const adv::reset_step_t& step : adv::ResetAdvRuntimeSteps())
        if (std::string(step.name) == "requests") step.run();
    EXPECT_EQ(account.released, 1);
    NetService::Service.install(nullptr);
}

}  // namespace
