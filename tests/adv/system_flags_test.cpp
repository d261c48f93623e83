// The system flags as the scripts change them: the read-only numbers, the
// ones that toggle the skip mode or switch modes off first, the window
// reset of flag 19, the flags that stand for state kept elsewhere, and the
// reset table of `_ResetSystemFlag`.
#include <gtest/gtest.h>

#include <thread>

#include "adv/adv_runtime.h"
#include "adv/advance_modes.h"
#include "adv/message_windows.h"
#include "adv/scenario_joins.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "common/service_fakes.h"
#include "olib/log_stream.h"

namespace {

namespace flag = adv::system_flag;

// Flag numbers are a front for state spread over the settings, shell, message windows, advance
// modes and the thread's log switch. The fixture resets these around each test, so a flag's
// starting value does not depend on test order.
class SystemFlagsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_services::uninstall_all_services();
        shell::ResetShellState();
        ProcessSettings() = Settings{};
        adv::ResetScenarioJoins();
        adv::ResetMessageWindows(false);
        adv::AdvanceModes() = adv::advance_modes_t{};
        adv::ResetSystemFlags();
    }
    void TearDown() override {
        // The switch belongs to the thread and is turned off by tests here. SetUp does not set it
        // directly, so without this line a later test could start with debug messages off.
        orvik::LOG::set_thread_log_switch(1);
        adv::ResetMessageWindows(false);
        adv::ResetSystemFlags();
        ProcessSettings() = Settings{};
        test_services::uninstall_all_services();
    }
};

TEST_F(SystemFlagsTest, ReadOnlyAndOutOfRangeNumbersChangeNothing) {
    // Each read-only flag starts set, so a store would show as a clear.
    adv::StoreSystemFlag(flag::disable_system_menu, true);
    ProcessSettings().MsgSkipLowCancel = 1;
    adv::AdvanceModes().timed_wait_state = -1;
    for (int n : {flag::disable_system_menu, flag::msg_skip_low_cancel, flag::strict_wait_skipped}) {
        SCOPED_TRACE(n);
        // SetSystemFlag normally answers the value the flag held before. A refused call answers
        // false even though the flag is set, so the answer alone cannot tell a refusal from a
        // change to a clear flag.
        EXPECT_FALSE(adv::SetSystemFlag(n, 0));
        EXPECT_TRUE(adv::GetSystemFlag(n));
    }
    EXPECT_EQ(ProcessSettings().MsgSkipLowCancel, 1u);
    EXPECT_EQ(adv::AdvanceModes().timed_wait_state, -1);
    for (int n : {28, -1}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(adv::SetSystemFlag(n, 1));
        EXPECT_FALSE(adv::GetSystemFlag(n));
        adv::ResetSystemFlag(n);
    }
}

// Both numbers answer false even when the mode was on before the call, as in the second and third
// calls here. The change has to be read back through SkipRequested or SkipInEffect.
TEST_F(SystemFlagsTest, TheSkipNumbersToggleTheModeAndAlwaysAnswerFalse) {
    EXPECT_FALSE(adv::SetSystemFlag(flag::msg_skip_mode, 1));
    EXPECT_TRUE(adv::SkipRequested());
    EXPECT_TRUE(adv::SkipInEffect());
    // Already on: a second set is no toggle.
    EXPECT_FALSE(adv::SetSystemFlag(flag::msg_skip_mode, 1));
    EXPECT_TRUE(adv::SkipRequested());
    // 14 reads the skipping of the frame; clearing it toggles the mode off.
    EXPECT_FALSE(adv::SetSystemFlag(flag::msg_skip_flag, 0));
    EXPECT_FALSE(adv::SkipRequested());
    EXPECT_FALSE(adv::SkipInEffect());
}

TEST_F(SystemFlagsTest, ClearingTheBlockingFlagsStillSwitchesTheModesOff) {
    struct row_t {
        int n;
        bool auto_off;
    } rows[] = {{flag::disable_skip, false}, {flag::disable_input, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.n);
        adv::StoreSystemFlag(flag::msg_skip_mode, true);
        adv::StoreSystemFlag(flag::msg_auto_mode, true);
        adv::StoreSystemFlag(row.n, true);
        // Both modes were on and the flag held 1, hence the true answer. Clearing disable_skip
        // ends only the skip mode; clearing disable_input ends the auto mode as well.
        EXPECT_TRUE(adv::SetSystemFlag(row.n, 0));
        EXPECT_FALSE(adv::GetSystemFlag(row.n));
        EXPECT_FALSE(adv::SkipRequested());
        EXPECT_EQ(adv::AutoModeOn(), !row.auto_off);
    }
}

TEST_F(SystemFlagsTest, TheBacklogViewClosesOnlyWhenTheLogWasAlreadyDisabled) {
    adv::GetBacklog().view = std::make_unique<adv::BacklogView>();
    // The close depends on the value held before the call: the first set finds 0 and leaves the
    // view up, the second finds 1 and closes it.
    EXPECT_FALSE(adv::SetSystemFlag(flag::disable_log, 1));
    EXPECT_TRUE(adv::IsBacklogShown());
    EXPECT_TRUE(adv::SetSystemFlag(flag::disable_log, 1));
    EXPECT_FALSE(adv::IsBacklogShown());
}

TEST_F(SystemFlagsTest, SettingTheTwoWindowFlagTwiceResetsTheWindowsOnce) {
    auto& windows = adv::MessageWindows();
    // Puts window 0 into a state that a reset visibly changes. A reset leaves it hidden with
    // page_lines -1, so shown with 2 lines proves that none ran.
    const auto show = [&] {
        windows.windows[0].fade_state = adv::MessageWindowRecord::shown;
        windows.windows[0].page_lines = 2;
    };
    show();
    EXPECT_FALSE(adv::SetSystemFlag(flag::multi_msg, 1));
    EXPECT_TRUE(windows.dual);
    EXPECT_EQ(windows.windows[0].fade_state, adv::MessageWindowRecord::hidden);
    EXPECT_EQ(windows.windows[0].page_lines, -1);
    show();
    EXPECT_TRUE(adv::SetSystemFlag(flag::multi_msg, 1));
    EXPECT_EQ(windows.windows[0].fade_state, adv::MessageWindowRecord::shown);
    EXPECT_EQ(windows.windows[0].page_lines, 2);
}

TEST_F(SystemFlagsTest, FlagsKeptElsewhereReadAndWriteThatState) {
    struct row_t {
        int n;
        bool (*state)();  // the state the number stands for
    } rows[] = {
        {flag::adv_effect_enable, [] { return ProcessSettings().AdvEffectEnable == 1; }},
        {flag::movie_skip, [] { return ProcessSettings().MovieSkip == 1; }},
        {flag::skip_render,
         [] { return shell::Shell().skip_drawing_request == 1 && shell::Shell().redraw_request == 1; }},
        {flag::msg_upper, [] { return adv::MessageWindows().current == 1; }},
        {flag::face_right, [] { return adv::MessageWindows().face_right; }},
        {flag::strict_wait_skipped, [] { return adv::AdvanceModes().timed_wait_state == -1; }},
        {flag::debug_msg_flag, [] { return orvik::LOG::thread_log_switch() == 1; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.n);
        // Going on, off and on again tests a change in both directions whatever the value was at
        // first. It also leaves each flag on, which the msg_upper check below relies on for its
        // true answer.
        for (bool on : {true, false, true}) {
            adv::StoreSystemFlag(row.n, on);
            EXPECT_EQ(row.state(), on);
            EXPECT_EQ(adv::GetSystemFlag(row.n), on);
        }
    }
    // The scripts' change goes to the same place, and 16 answers the draw request it held.
    shell::Shell().redraw_request = shell::Shell().skip_drawing_request = 0;
    EXPECT_FALSE(adv::SetSystemFlag(flag::skip_render, 1));
    EXPECT_EQ(shell::Shell().redraw_request, 1);
    EXPECT_TRUE(adv::SetSystemFlag(flag::skip_render, 0));
    EXPECT_TRUE(adv::SetSystemFlag(flag::msg_upper, 0));
    EXPECT_EQ(&adv::CurrentMessageWindow(), &adv::MessageWindows().windows[0]);
}

TEST_F(SystemFlagsTest, TheDebugSwitchBelongsToTheCallingThread) {
    EXPECT_TRUE(adv::SetSystemFlag(flag::debug_msg_flag, 0));
    bool other_thread = false;
    // A new thread starts with its own switch on, so it reads true while the caller's is off.
    // join() waits for the thread, so other_thread is written before it is read.
    std::thread([&] { other_thread = adv::GetSystemFlag(flag::debug_msg_flag); }).join();
    EXPECT_TRUE(other_thread);
    EXPECT_FALSE(adv::GetSystemFlag(flag::debug_msg_flag));
}

TEST_F(SystemFlagsTest, ResetFollowsTheScriptsResetTable) {
    // Every flag starts set (skip numbers excepted, they toggle), then is reset.
    struct row_t {
        int n;
        bool after;
    } rows[] = {
        {flag::load_enable, true},    {flag::save_enable, false},      {flag::restart_enable, true},
        {flag::disable_system_menu, true},  // refused by the scripts' change
        {flag::adv_effect_enable, true},    {flag::movie_skip, true},  // settings left alone
        {flag::disable_save_point, false},  {flag::msg_skip_low_cancel, true},
        {flag::strict_wait_skipped, false}, {flag::debug_msg_flag, true},
        {flag::enable_reload, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.n);
        // The debug flag resets to on, so it starts off here; starting it on would hide a reset
        // that did nothing. SetSystemFlag refuses strict_wait_skipped, yet its row ends false, so
        // ResetSystemFlag clears that one by another way than the scripts' change.
        adv::StoreSystemFlag(row.n, row.n != flag::debug_msg_flag);
        adv::ResetSystemFlag(row.n);
        EXPECT_EQ(adv::GetSystemFlag(row.n), row.after);
    }
}

}  // namespace
