// The scripts' system functions, called by Lua chunks in a real script host
// whose API the scenario's start-up completed: what they post to the main
// window, the overrides and menu looks they store, the text metrics and the
// cancel label of the uppermost script process.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "adv/adv_runtime.h"
#include "adv/adv_start.h"
#include "adv/advance_modes.h"
#include "adv/choices.h"
#include "adv/message_windows.h"
#include "adv/scenario_joins.h"
#include "adv/script_process.h"
#include "adv/text_speed.h"
#include "adv/host_title.h"
#include "app/neighbour_services.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "files/file_names.h"
#include "common/service_fakes.h"
#include "olib/file_services.h"
#include "olib/process.h"
#include "olib/shell_services.h"
#include "platform/text.h"
#include "platform/window.h"
#include "script/save_slots.h"
#include "script/script_fixture.h"

namespace {

namespace win = platform::window;

// A posted message cut down to what the tests compare. The default equality lets a whole list be
// checked at once, so a missing, extra or misplaced post fails too.
struct posted_t {
    std::uint32_t message = 0;
    std::uintptr_t wparam = 0;
    bool operator==(const posted_t&) const = default;
};

// Scripts run in a real host while the shell service is a fake that only notes what is posted, so
// no window has to exist and no command is carried out. Much of what the functions write is global
// state, which is put back to its defaults before and after each test.
class HostSystemTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        test_services::uninstall_all_services();
        shell::ResetShellState();
        ProcessSettings() = Settings{};
        // The runtime, flags, overrides and save slots outlive a test, so a request or override
        // left by one would change the next.
        adv::ScriptRuntime() = adv::script_runtime_t{};
        adv::ResetScenarioJoins();
        adv::ResetSystemFlags();
        adv::TextReveal().overrides = {};
        adv::ModeIcon() = {};
        ResetSaveSlots();
        auto& shell = test_services::install_fake<test_services::fake_shell_t>(ShellService);
        // The post is noted and reported as delivered, so the script functions go on as if the
        // window had taken it. The window handle and the last parameter are dropped.
        shell.post = [this](window_handle_t, std::uint32_t message, std::uintptr_t wparam, std::intptr_t) {
            posted.push_back({message, wparam});
            return true;
        };
        adv::InstallAdvServices();
        ASSERT_NE(make_host(), nullptr);
    }
    // Tests create processes with new and leave them on the stack. Deleting one takes it off the
    // stack, which the loop needs in order to end. The services are uninstalled only after the
    // processes are gone.
    void TearDown() override {
        while (!ProcessStack().empty()) delete ProcessStack().back();
        adv::ScriptRuntime() = adv::script_runtime_t{};
        adv::TextReveal().overrides = {};
        adv::ModeIcon() = {};
        adv::ResetScenarioJoins();
        ResetSaveSlots();
        shell::ResetShellState();
        test_services::uninstall_all_services();
        ScriptTest::TearDown();
    }

    std::string value(const std::string& expression) { return script_test::expression_text(state(), expression); }

    std::vector<posted_t> posted;
};

TEST_F(HostSystemTest, SlotCommandsArePostedWithTheModesHighWord) {
    struct row_t {
        const char* call;
        std::uint32_t command, high;
    };
    // A save posts 40400 plus the slot and a load 40200 plus the slot: saving to slot 3 gives
    // 40403, loading slot 0 gives 40200. Slot 109 is the last one accepted. The high word is 0 for
    // mode 0, 0x7F00 for a positive mode and 0x7F01 for a negative one, and it is kept even when
    // the slot is refused.
    const row_t rows[] = {
        {"_SaveGameFile(3, -1)", 40403, 0x7F01},
        {"_SaveGameFile(120, 0)", 0, 0},  // names no slot: the window plays the refusal
        {"_SaveGameFile(109, 2)", 40509, 0x7F00},
        {"_SaveGameFile(-1, 0)", 0, 0},
        {"_LoadGameFile(-1, 0)", 40309, 0},  // the newest automatic slot: 109 before any
        {"_LoadGameFile(0, 1)", 40200, 0x7F00},
        {"_LoadGameFile(-2, -3)", 0, 0x7F01},
        {"_LoadGameFile(110, 0)", 0, 0},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.call);
        // Cleared for each row, so the comparison also shows that one call posts exactly one
        // message.
        posted.clear();
        ASSERT_EQ(run(row.call), "");
        EXPECT_EQ(posted, (std::vector<posted_t>{{win::wm::command, win::make_wparam(row.command, row.high)}}));
    }
}

TEST_F(HostSystemTest, QuittingAsksTheWindowAndTheDirectLoadWaitsForTheFrameEnd) {
    // The flag chooses the message: true posts 1034 and false posts the close message. Both calls
    // return to the script, which goes on running.
    ASSERT_EQ(run("_QuitGame(true) _QuitGame(false)"), "");
    EXPECT_EQ(posted, (std::vector<posted_t>{{1034, 0}, {win::wm::close, 0}}));

    // The load replaces the state the script runs on: it is only noted here.
    ASSERT_EQ(run("_LoadGameData(110)"), "");
    // -1 means that no load is asked for. Slot 110 is past the last one and leaves it so, a
    // negative number asks for the newest automatic slot, 109 while there is none, and a later
    // request replaces the earlier.
    EXPECT_EQ(adv::ScriptRuntime().load_request, -1);
    ASSERT_EQ(run("_LoadGameData(-5)"), "");
    EXPECT_EQ(adv::ScriptRuntime().load_request, 109);
    ASSERT_EQ(run("_LoadGameData(7)"), "");
    EXPECT_EQ(adv::ScriptRuntime().load_request, 7);
    ASSERT_EQ(run("_FromStartScript()"), "");
    EXPECT_TRUE(adv::ScriptRuntime().restart_request);

    // The script process's frame end takes the request, once the script's
    // call has returned: slot 7 is loaded there.
    adv::ScriptRuntime().restart_request = false;
    file_roots_t roots = DefaultFileNameRoots();
    // Saved games go to the test's own folder, and the roots are put back at the end because they
    // are global.
    roots.saved_games = std::filesystem::path(folder_.path()) / "saved";
    SetFileNameRoots(roots);
    // The save point is captured first, and SaveGameData then writes it to slot 7.
    ASSERT_EQ(CaptureSavePoint(u"seven", nullptr, false), save_result::saved);
    ASSERT_EQ(SaveGameData(save_command_first + 7, true), save_result::saved);
    // Slot 7 must not be the last loaded one yet, or the check after the frame would prove
    // nothing.
    ASSERT_NE(LastLoadedSlot(), 7);
    // The process joins the stack when it is made. The load may replace the running state, so the
    // pointer is not used again after the update; TearDown deletes what is left on the stack.
    auto* process = new adv::CScriptProcess(0);
    (void)process->Update(1.0 / 60);
    EXPECT_EQ(adv::ScriptRuntime().load_request, -1);
    EXPECT_EQ(LastLoadedSlot(), 7);
    SetFileNameRoots(DefaultFileNameRoots());
}

// The request is served at the end of the script process's frame: the
// runtime is reset and the entry script's label "restart" is entered in a
// new host, in place of the label that asked.
TEST_F(HostSystemTest, FromStartScriptRestartsAtTheEntryScriptsRestartLabel) {
    // Only the loop of "top" asks for the restart. The label "restart" asks for nothing, so the
    // script does not start over again and again.
    const char* const trial = R"(
function _trial_jump_(label) entered = label end
function _trial_loop_(label) if label == "top" then _FromStartScript() end end
function _trial_exist_(label) return label == "top" or label == "restart" end
)";
    write_script("trial", trial);
    // Names are turned into files of the test's folder, whatever kind of file is asked for.
    test_services::install_fake<test_services::fake_data_files_t>(DataFileService).name =
        [this](std::int32_t, std::u16string_view name, std::u16string& path) {
            path = file(platform::text::utf16_to_utf8(name));
            return true;
        };
    // A process below the script's own shows that the restart leaves the bottom of the stack
    // alone.
    new CProcess("Base");
    ScriptHost* host = GetScriptHost();
    // The callback has to be in place before ExecScript; with it, entering the label puts a
    // process named "Script" on top of the stack.
    host->callback = &adv::ScriptProcessCallback;
    ASSERT_TRUE(ExecScript(host, file("trial"), "top"));
    ASSERT_TRUE(CProcess::IsTopNamed("Script"));
    (void)CProcess::Top()->Update(1.0 / 60);
    // One frame is enough: the loop sets the request, and the end of the same frame serves and
    // clears it.
    EXPECT_FALSE(adv::ScriptRuntime().restart_request);
    // The host is fetched again, because the restart made a new one and the pointer from before
    // must no longer be used.
    ASSERT_NE(GetScriptHost(), nullptr);
    ASSERT_EQ(GetScriptHost()->frames.size(), 1u);
    EXPECT_EQ(GetScriptHost()->frames.back().label, "restart");
    EXPECT_EQ(text("entered"), "restart");
    // The reset ended the process that asked; the restart label's own stands on the base.
    ASSERT_EQ(ProcessStack().size(), 2u);
    EXPECT_TRUE(ProcessStack().front()->IsNamed("Base"));
}

TEST_F(HostSystemTest, TextOverridesAndMenuLooksAreStoredAsTheScriptsMeanThem) {
    // A coordinate below -10000 means that it is not set, and each axis is judged alone. -10000
    // itself is still a position, while -10001 is not.
    ASSERT_EQ(run("_SetTextDrawPoint(-20000, 5)"), "");
    EXPECT_EQ(adv::TextReveal().overrides.point_x, adv::text_overrides_t::point_unset);
    EXPECT_EQ(adv::TextReveal().overrides.point_y, 5);
    ASSERT_EQ(run("_SetTextDrawPoint(-10000, -10001)"), "");
    EXPECT_EQ(adv::TextReveal().overrides.point_x, -10000);
    EXPECT_EQ(adv::TextReveal().overrides.point_y, adv::text_overrides_t::point_unset);

    // 0 takes the override away, and the getter then answers the usual 28 columns.
    ASSERT_EQ(run("_SetTextColumn(0)"), "");
    EXPECT_EQ(value("_GetTextColumn()"), "28");
    ASSERT_EQ(run("_SetTextColumn(40)"), "");
    EXPECT_EQ(value("_GetTextColumn()"), "40");
    ASSERT_EQ(run("_SetTextDrawTime(0.25)"), "");
    EXPECT_DOUBLE_EQ(adv::TextReveal().overrides.draw_time, 0.25);

    struct color_row_t {
        const char* call;
        std::uint32_t stored;
    };
    // The bytes are packed with the first argument highest, and each keeps only its low eight
    // bits: 300 is 256 + 44 and is stored as 0x2C, and -2 as 0xFE.
    const color_row_t colors[] = {
        {"_SetMenuColor(255, 256, 1, 2)", 0xFF000102u},  // 256 wraps to 0
        {"_SetMenuColor(-1, 0, 0, 0)", 0xFF000000u},
        {"_SetMenuColor(128, 511, 300, -2)", 0x80FF2CFEu},
    };
    for (const color_row_t& row : colors) {
        SCOPED_TRACE(row.call);
        ASSERT_EQ(run(row.call), "");
        EXPECT_EQ(static_cast<std::uint32_t>(adv::Choices().next_color), row.stored);
    }
    ASSERT_EQ(run("_SetMenuPos(0.25, 0.75)"), "");
    EXPECT_EQ(adv::Choices().next_anchor, (std::pair<float, float>{0.25f, 0.75f}));

    // The three values differ from the cleared icon or from each other, and they land in the order
    // enabled, follows_text, hidden.
    ASSERT_EQ(run("_SetEnterCursor(false, true, true)"), "");
    EXPECT_FALSE(adv::ModeIcon().enabled);
    EXPECT_TRUE(adv::ModeIcon().follows_text);
    EXPECT_TRUE(adv::ModeIcon().hidden);
}

TEST_F(HostSystemTest, TextMetricsFollowTheMessageFontAndTheWindowsLineHeight) {
    shell::Shell().base_text_height = 20;
    adv::CurrentMessageWindow().font_record.font.lfHeight = 22;
    // The line height is the font size plus 9: 22 gives 31 and 30 gives 39. Without a font height
    // both fall back to the base values, 22 and 31.
    EXPECT_EQ(value("_GetTextFontSizeBase()"), "22");
    EXPECT_EQ(value("_GetTextHeightBase()"), "31");
    EXPECT_EQ(value("_GetTextFontSize()"), "22");
    EXPECT_EQ(value("_GetTextHeight()"), "31");
    adv::CurrentMessageWindow().font_record.font.lfHeight = 30;
    EXPECT_EQ(value("_GetTextFontSize()"), "30");
    EXPECT_EQ(value("_GetTextHeight()"), "39");
    adv::CurrentMessageWindow().font_record.font.lfHeight = 0;  // none: the cell height
    EXPECT_EQ(value("_GetTextFontSize()"), "22");
    EXPECT_EQ(value("_GetTextHeight()"), "31");

    // Ruby counts its base only.
    EXPECT_EQ(value("_GetMsgLength('{\xE6\xBC\xA2\xE5\xAD\x97/\xE3\x81\x8B\xE3\x82\x93\xE3\x81\x98}"
                    "\xE3\x81\xA7\xE3\x81\x99', true)"),
              "4");
    // In the text above each three-byte sequence is one character. Two stand before the slash,
    // three after it are the ruby, and two follow the brace, so 2 + 2 gives 4. Characters are
    // counted, not bytes, and a nil text counts as empty.
    EXPECT_EQ(value("_GetMsgLength('abc', false)"), "3");
    EXPECT_EQ(value("_GetMsgLength(nil, true)"), "0");
}

TEST_F(HostSystemTest, TheCancelLabelBelongsToTheUppermostScriptProcess) {
    // Without a script process the getters still answer, and setting a label is no error.
    EXPECT_EQ(value("_GetCancelLabel()"), "nil");
    EXPECT_EQ(value("_IsCancelInput()"), "false");
    ASSERT_EQ(run("_SetCancelLabel('away')"), "");  // no process: nothing

    new adv::CScriptProcess(0);
    // The process made last is the uppermost one, so the label goes to it.
    auto* upper = new adv::CScriptProcess(1);
    ASSERT_EQ(run("_SetCancelLabel('away')"), "");
    EXPECT_EQ(upper->cancel_label, "away");
    EXPECT_EQ(value("_GetCancelLabel()"), "away");
    // A pending cancel stays while a label is set, and goes with it.
    upper->cancel_input = true;
    // Replacing one label by another leaves the pending cancel alone. Only the empty label clears
    // both, since there would be no label left to go to.
    ASSERT_EQ(run("_SetCancelLabel('elsewhere')"), "");
    EXPECT_EQ(value("_IsCancelInput()"), "true");
    ASSERT_EQ(run("_SetCancelLabel('')"), "");
    EXPECT_TRUE(upper->cancel_label.empty());
    EXPECT_EQ(value("_IsCancelInput()"), "false");
    // A label that is not set reads as nil and not as an empty string, so a script can test it
    // directly.
    EXPECT_EQ(value("_GetCancelLabel()"), "nil");
    ASSERT_EQ(run("_SetCancelLabel('x') _SetCancelLabel(nil)"), "");
    EXPECT_TRUE(upper->cancel_label.empty());
}

TEST_F(HostSystemTest, SkipTestsAndTheFunctionsThisGameDoesNotOffer) {
    EXPECT_EQ(value("_IsEffectSkip()"), "false");
    ProcessSettings().AdvEffectEnable = 0;
    EXPECT_EQ(value("_IsEffectSkip()"), "true");
    // Effects are switched on again before the flag is set, so each of the two reasons to skip is
    // shown to be enough alone.
    ProcessSettings().AdvEffectEnable = 1;
    adv::StoreSystemFlag(adv::system_flag::msg_skip_flag, true);
    EXPECT_EQ(value("_IsEffectSkip()"), "true");
    ProcessSettings().HSceneSkip = 0;
    EXPECT_EQ(value("_IsHSceneSkip()"), "false");
    EXPECT_EQ(value("_IsFullScreen()"), "false");

    // These functions exist so that scripts can call them without an error, and they answer false
    // with or without an argument.
    for (const char* call : {"_ImportMenu(1)", "_ExportMenu()", "_ApplyImportData()", "_IsAvailableImport()",
                             "_IsAvailableExport()"})
        EXPECT_EQ(value(call), "false") << call;
    EXPECT_EQ(run("_SetImportSource('a', nil, true, 1, 2) _ResetImportData()"), "");
    // The call has four arguments where the accepted one above has five, and it ends in a script
    // error although the function has nothing to do.
    EXPECT_NE(run("_SetImportSource('a', 'b', true, 1)"), "");  // every argument is checked
}

TEST_F(HostSystemTest, TheSettingsDialogTheMenuFrameAndTheResetReachTheirUnits) {
    struct dialogs_t : shell::null_dialog_service_t {
        std::vector<std::uint32_t> shown;
        void show_settings(std::uint32_t command) override { shown.push_back(command); }
    };
    struct popups_t : shell::null_popup_menu_service_t {
        std::vector<std::u16string> frames;
        void load_frame_image(std::u16string_view path) override { frames.emplace_back(path); }
    };
    // Both fakes replace their services after the host was made, and the script functions still
    // reach them.
    auto& dialogs = test_services::install_fake<dialogs_t>(shell::DialogService);
    auto& popups = test_services::install_fake<popups_t>(shell::PopupMenuService);

    ASSERT_EQ(run("_OpenConfig()"), "");
    EXPECT_EQ(dialogs.shown, std::vector<std::uint32_t>({41012}));
    ASSERT_EQ(run("_SetMenuDefaultFrame('frame7')"), "");
    ASSERT_EQ(popups.frames.size(), 1u);
    // The script gives a bare name, and the service receives a longer path with the name in it.
    EXPECT_NE(popups.frames[0].find(u"bmp"), std::u16string::npos);
    EXPECT_NE(popups.frames[0].find(u"frame7"), std::u16string::npos);

    // The reset calls the script's "initialized" with the flag.
    ASSERT_EQ(run("function initialized(clear) seen = tostring(clear) end _InitVar(true)"), "");
    EXPECT_EQ(value("seen"), "true");
    ASSERT_EQ(run("_InitVar(nil)"), "");
    // The nil arrives as a real false; passed on unchanged it would read "nil" here.
    EXPECT_EQ(value("seen"), "false");
}

TEST_F(HostSystemTest, InterruptSkipEndsOnlyAFastForward) {
    // The replay record is global and is taken by reference, so the test sets its state directly
    // and sees what the script functions write.
    adv::load_replay_t& replay = adv::LoadReplay();
    // set_faint_naked is called along with it to show that a script may use it without an error.
    ASSERT_EQ(run("InterruptSkip() set_faint_naked()"), "");
    EXPECT_FALSE(replay.stop_request) << "nothing runs";
    replay.running = true;  // a load replay runs to its page
    ASSERT_EQ(run("InterruptSkip()"), "");
    EXPECT_FALSE(replay.stop_request);
    // Both flags are now set, and only this state makes the call ask for a stop. The load replay
    // before it, running without a fast forward, went on undisturbed.
    replay.fast_forward = true;
    ASSERT_EQ(run("InterruptSkip()"), "");
    EXPECT_TRUE(replay.stop_request);
}

}  // namespace
