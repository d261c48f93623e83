/*
 * Runs the save, load, quit and return-to-title actions against a live script host and main window
 * and watches what they leave behind. A request either acts at once or opens a box, and
 * MessageBoxFinish then carries on with the answer: 6 is Yes, 7 is No and 1 is OK, as in Win32.
 * Results are read from the notify callback, the hook names gathered in the Lua global heard, the
 * log and the window's message queue. Log and queue fill up during a test, so cases note the log
 * size or empty the queue just before the step they measure.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "adv/adv_entry.h"
#include "app/main_window.h"
#include "app/shell_fixture.h"
#include "app/shell_state.h"
#include "common/service_fakes.h"
#include "files/file_names.h"
#include "files/ui_text_fixture.h"
#include "files/ui_text_tables.h"
#include "menus/actions.h"
#include "menus/message_box.h"
#include "menus/system_menu_service.h"
#include "menus/toplevel.h"
#include "olib/process.h"
#include "olib/unit_model_services.h"
#include "platform/input_inject.h"
#include "platform/text.h"
#include "platform/window.h"
#include "script/save_image.h"
#include "script/save_slots.h"
#include "script/script_call.h"
#include "script/script_host.h"
#include "script/script_vars.h"
#include "script/slot_catalogue.h"
#include "slot_game_fixture.h"

namespace {

namespace win = platform::window;

// The scenario a save is taken in, and the hooks: each one it has adds its
// name to `heard`. post_quit and the others answer what `answers` says.
const char* const hooks = R"(
heard = ''
answers = {}
local function hook(name)
  return function()
    heard = heard .. name .. ';'
    local a = answers[name]
    if a == 'error' then error('broken hook') end
    if a == 'nothing' or a == nil then return end
    return a
  end
end
system_voice = {}
for _, name in ipairs({'pre_save', 'pre_save_no_ask', 'post_save', 'pre_load', 'pre_load_no_ask', 'post_load',
                       'pre_restart', 'post_restart', 'pre_quit', 'post_quit'}) do
  system_voice[name] = hook(name)
end
)";

// Starts a game with the hooks loaded and one save point captured. The title "Garden" that the
// boxes show comes from that capture, and the saves the tests write need it.
class ActionsTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        open_device();
        slot_game::use_folders(home_ / "program", home_ / "saves");
        ASSERT_TRUE(slot_game::start());
        // run() returns the Lua error text, so comparing with the empty string shows the error
        // itself when the hooks do not load.
        ASSERT_EQ(run(hooks), "");
        ASSERT_EQ(CaptureSavePoint(u"Garden", nullptr, false), save_result::saved);
    }
    void TearDown() override {
        // The game ends before the file roots go back to their defaults and before the base takes
        // down the shell it ran in.
        slot_game::end();
        menus::SetVoiceLengthSource(nullptr);
        SetFileNameRoots(DefaultFileNameRoots());
        ShellTest::TearDown();
    }

    // The host is asked on every call and its state is not kept, because a return to the title
    // puts a fresh script host in place during a test.
    lua_State* L() { return GetScriptHost()->state; }
    // Runs Lua code in the game's own state and returns the error text, empty on success. The
    // error value is popped, so the stack is as high afterwards as before.
    std::string run(const std::string& code) {
        if (luaL_loadbuffer(L(), code.data(), code.size(), "test") != 0 || lua_pcall(L(), 0, 0, 0) != 0) {
            std::string error = lua_tostring(L(), -1);
            lua_pop(L(), 1);
            return error;
        }
        return "";
    }
    std::string heard() {
        lua_getglobal(L(), "heard");
        // lua_tostring gives null when the global does not exist, as in a fresh host; that case
        // reads as an empty string.
        std::string v = lua_tostring(L(), -1) ? lua_tostring(L(), -1) : "";
        lua_pop(L(), 1);
        return v;
    }
    // The value is pasted in as Lua source: a boolean is passed as true or false, a string needs
    // its own quotes, as in "'error'".
    void answer(const std::string& hook, const std::string& value) {
        ASSERT_EQ(run("answers['" + hook + "'] = " + value), "");
    }

    // The newest box on the top-level stack, or null.
    static std::shared_ptr<menus::messagebox_t> front_box() {
        // The cast gives null when the front menu is of another kind, so callers check the result
        // before using it.
        auto& stack = menus::ToplevelMenus();
        return stack.empty() ? nullptr : std::dynamic_pointer_cast<menus::messagebox_t>(stack.front());
    }
    // Every text the box shows, one line each.
    static std::string box_text(const menus::messagebox_t& box) {
        std::string out;
        const auto& menu = box.widget();
        // A box without a menu widget gives an empty text.
        if (!menu) return out;
        // Row labels come first and the cells follow column by column. The script failure test
        // compares the whole text and depends on this order.
        for (const auto& label : menu->row_labels) out += platform::text::utf16_to_utf8(label.text) + "\n";
        for (const auto& column : menu->columns)
            for (const auto& cell : column.cells) out += platform::text::utf16_to_utf8(cell.text) + "\n";
        return out;
    }
    // The messages waiting for the main window, taken off the queue.
    std::vector<win::message_t> take_posted() {
        std::vector<win::message_t> out;
        win::message_t m;
        while (win::peek_message(m, true)) out.push_back(m);
        return out;
    }
    // The system sounds played since the log held `from` characters:
    // without a sound device each leaves its failure in the log.
    int sounds_since(std::size_t from) {
        // `from` counts UTF-8 bytes, so it has to come from log_size(), which converts the log in
        // the same way.
        const std::string log = platform::text::utf16_to_utf8(log_text()).substr(from);
        int count = 0;
        for (std::size_t at = log.find("PlaySystemSound"); at != std::string::npos;
             at = log.find("PlaySystemSound", at + 1))
            ++count;
        return count;
    }
    std::size_t log_size() { return platform::text::utf16_to_utf8(log_text()).size(); }
    static bool slot_file_exists(std::int32_t slot) {
        return std::filesystem::exists(platform::path::to_native(SlotFileName(slot)));
    }

    std::vector<std::int32_t> notified;
    // Every result is appended, so a callback that ran twice or not at all shows in the vector's
    // size.
    menus::saveload_notify_t notify = [this](std::int32_t result) { notified.push_back(result); };
};

TEST_F(ActionsTest, SavingIntoAnEmptySlotAsksNothingAndConfirmsWithNoticeZero) {
    // The hook name tells the path taken: pre_save_no_ask where no question follows, pre_save
    // where one does. The callback has already run when the call returns.
    menus::SaveAndNotify(5, 0, false, 0, 0, notify);
    EXPECT_EQ(heard(), "pre_save_no_ask;post_save;");
    EXPECT_EQ(notified, (std::vector<std::int32_t>{0}));
    EXPECT_TRUE(slot_file_exists(5));
    auto box = front_box();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->notice_only());
    EXPECT_NE(box_text(*box).find("Game data has been saved."), std::string::npos) << box_text(*box);
}

TEST_F(ActionsTest, AUsedUserSlotAsksWithItsSlotAndTitlesAndOnlyYesOverwrites) {
    // SaveGameData takes a command id, 40400 plus the slot, so 40403 fills slot 3. It calls no
    // hook here, which keeps heard empty for the action under test.
    ASSERT_EQ(SaveGameData(40403, true), save_result::saved);
    menus::SaveAndNotify(3, 0, false, 0, -1, notify);
    auto box = front_box();
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->notice_only());
    EXPECT_TRUE(box->silent());
    const std::string text = box_text(*box);
    EXPECT_NE(text.find("\"Garden\""), std::string::npos) << text;
    // Slots are counted from 1 on screen, so slot 3 reads "004".
    EXPECT_NE(text.find("004 \"Garden\""), std::string::npos) << text;
    EXPECT_NE(text.find("Save the data by overwriting it here."), std::string::npos) << text;
    EXPECT_EQ(heard(), "pre_save;");
    EXPECT_TRUE(notified.empty());  // nothing happens before the answer

    // No reports -1 and closes the box. post_save is not heard, since nothing was saved.
    box->MessageBoxFinish(7);
    EXPECT_EQ(notified, (std::vector<std::int32_t>{-1}));
    EXPECT_TRUE(menus::ToplevelMenus().empty());

    menus::SaveAndNotify(3, 0, false, 0, -1, notify);
    ASSERT_TRUE(front_box());
    front_box()->MessageBoxFinish(6);
    EXPECT_EQ(notified, (std::vector<std::int32_t>{-1, 0}));
    // The first pre_save belongs to the declined question; post_save follows only the one answered
    // with Yes.
    EXPECT_EQ(heard(), "pre_save;pre_save;post_save;");
    EXPECT_TRUE(menus::ToplevelMenus().empty());  // notice -1: no confirmation
}

TEST_F(ActionsTest, AUsedAutomaticSlotIsOverwrittenWithoutAQuestion) {
    ASSERT_EQ(SaveGameData(40500, true), save_result::saved);
    // Slot 100 is the first automatic slot used here, 40500 as a command id. It already holds a
    // save, yet the no-ask hook runs and the result is there at once.
    menus::SaveAndNotify(100, 0, false, 0, -1, notify);
    EXPECT_EQ(heard(), "pre_save_no_ask;post_save;");
    EXPECT_EQ(notified, (std::vector<std::int32_t>{0}));
    EXPECT_TRUE(menus::ToplevelMenus().empty());
}

TEST_F(ActionsTest, QuickSaveShowsNoBoxOnSuccessButStillReportsAFailure) {
    // The save is done at once and the call answers false. The load command in the next test
    // answers true, with its question still open.
    EXPECT_FALSE(menus::ExecuteSlotCommand(40400, -1, -1));
    EXPECT_TRUE(slot_file_exists(0));
    EXPECT_TRUE(menus::ToplevelMenus().empty());
    EXPECT_NE(platform::text::utf16_to_utf8(log_text()).find("saveload: slot command 40400: save result 0"),
              std::string::npos);

    // The save folder's place taken by a file: the write fails.
    const auto folder = platform::path::to_native(SlotFileName(1)).parent_path();
    std::filesystem::remove_all(folder);
    // The temporary stream leaves a plain file under the folder's name. No slot file can be
    // created below it, whatever rights the test runs with.
    std::ofstream(folder) << "not a folder";
    menus::SaveAndNotify(1, 40401, false, -1, -1, notify);
    ASSERT_EQ(notified.size(), 1u);
    // The exact code is left open; what counts is that the failure is reported and gets its box
    // although the success notice is turned off with -1.
    EXPECT_NE(notified[0], 0);
    auto box = front_box();
    ASSERT_TRUE(box);
    EXPECT_NE(box_text(*box).find("Failed to save game data."), std::string::npos) << box_text(*box);
}

TEST_F(ActionsTest, QuickLoadAsksAndShowsNoNotice) {
    ASSERT_EQ(SaveGameData(40400, true), save_result::saved);
    EXPECT_TRUE(menus::ExecuteSlotCommand(40200, 1, -1));
    auto box = front_box();
    ASSERT_TRUE(box);
    const std::string text = box_text(*box);
    // Slot 0 is shown as "001".
    EXPECT_NE(text.find("001 \"Garden\""), std::string::npos) << text;
    EXPECT_NE(text.find("Loading data."), std::string::npos) << text;
    EXPECT_EQ(heard(), "pre_load;");
    box->MessageBoxFinish(6);
    // With -1 as the last argument of the command a successful load opens no second box, so
    // closing the question leaves the stack empty.
    EXPECT_TRUE(menus::ToplevelMenus().empty());
    EXPECT_NE(platform::text::utf16_to_utf8(log_text()).find("saveload: slot command 40200: load result 0"),
              std::string::npos);
    EXPECT_EQ(heard(), "pre_load;post_load;");
}

TEST_F(ActionsTest, LoadingAnAutomaticSlotAsksUnlessTheOptionsSayNot) {
    ASSERT_EQ(SaveGameData(40502, true), save_result::saved);
    // Unlike a save, a load from an automatic slot asks first, since it would replace the running
    // game.
    menus::LoadAndNotify(102, 0, false, 0, 0, notify, menus::load_and_notify_t{});
    ASSERT_TRUE(front_box());
    front_box()->MessageBoxFinish(7);
    EXPECT_EQ(notified, (std::vector<std::int32_t>{-1}));

    // The option set to true leaves the question out, and the result arrives before the call
    // returns.
    menus::LoadAndNotify(102, 0, false, 0, 0, notify, menus::load_and_notify_t{true});
    EXPECT_EQ(notified, (std::vector<std::int32_t>{-1, 0}));
    EXPECT_TRUE(menus::ToplevelMenus().empty());  // notice 0: a load is not confirmed
}

// A unit model whose rebuild fails once the running game has been reset.
class failing_restore_t : public null_unit_model_service_t {
public:
    bool restore_units(const std::uint8_t*, const std::uint8_t*) override { return false; }
};

TEST_F(ActionsTest, AFailedLoadShowsItsNoticeAndRestartsOnlyAGameItHasReset) {
    ASSERT_EQ(SaveGameData(40403, true), save_result::saved);
    struct case_t {
        const char* what;
        std::int32_t slot;
        bool failing_restore;
        std::int32_t result;
        bool restart;
    };
    // Slot 7 has no save and is refused while the running game is still whole. Slot 3 loads, but
    // the unit model then fails after the reset, and there is no game left to go back to.
    const case_t cases[] = {
        {"a slot refused before the reset", 7, false, load_result::bad_file, false},
        {"a restore failed after the reset", 3, true, load_result::restore_failed, true},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.failing_restore) UnitModelService.install(std::make_shared<failing_restore_t>());
        notified.clear();
        take_posted();
        // The fourth argument of -1 runs the load without a question, so the result can be checked
        // right after the call.
        menus::LoadAndNotify(c.slot, 0, false, -1, -1, notify, menus::load_and_notify_t{});
        // The service is taken out in both rounds and before the checks, so a failed ASSERT cannot
        // leave it behind for other tests.
        UnitModelService.uninstall();
        EXPECT_EQ(notified, (std::vector<std::int32_t>{c.result}));
        auto box = front_box();
        ASSERT_TRUE(box);
        EXPECT_NE(box_text(*box).find("Failed to load game data."), std::string::npos) << box_text(*box);
        // Emptied once more so that only what closing the notice posts is looked at.
        take_posted();
        box->MessageBoxFinish(1);
        bool restart = false;
        for (const win::message_t& m : take_posted())
            restart |= m.message == win::wm::command && win::low_word(m.wparam) == menus::restart_script_command;
        // The restart arrives as a command message with its id in the low word of wparam. It must
        // be there after a reset and must not be there when the running game was left alone.
        EXPECT_EQ(restart, c.restart);
    }
}

TEST_F(ActionsTest, AScriptFailureNoticeNamesWhereAndWhatAndGoesBackToTheTitle) {
    take_posted();
    ScriptFailure failure;
    failure.script_name = u"faulty";
    failure.line = 12;
    failure.message = "error in function 'SetVar'.\n     argument #2 is 'string'; 'number' expected, and far more words "
                      "than one line of the notice holds";
    menus::ShowScriptFailure(failure);
    auto box = front_box();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->notice_only());
    // The message keeps its own line break, loses the spaces at the start of the next line, and is
    // broken between words where a line would grow too long. The whole text is compared, so labels
    // and order count too.
    EXPECT_EQ(box_text(*box), "A script error stopped the story.\nfaulty, line 12:\nerror in function 'SetVar'.\n"
                              "argument #2 is 'string'; 'number' expected, and far more words\n"
                              "than one line of the notice holds\nThe game goes back to the title.\n");
    take_posted();
    // The notice has one answer, and giving it posts the restart command; showing the notice alone
    // is not what is tested here.
    box->MessageBoxFinish(1);
    bool restart = false;
    for (const win::message_t& m : take_posted())
        restart |= m.message == win::wm::command && win::low_word(m.wparam) == menus::restart_script_command;
    EXPECT_TRUE(restart);
    // Without a script or line it says so rather than showing nothing.
    menus::ShowScriptFailure(ScriptFailure{});
    ASSERT_TRUE(front_box());
    EXPECT_EQ(box_text(*front_box()),
              "A script error stopped the story.\n(no script):\nunknown error\nThe game goes back to the title.\n");
}

TEST_F(ActionsTest, SystemVoiceHooksCountAsHandledByTheirLastResult) {
    struct case_t {
        const char* answer;  // what post_save returns
        bool handled;
    };
    // 'nothing' and 'error' are switches read by the hook itself: one returns no value, the other
    // raises an error. true and false are returned as they are.
    const case_t cases[] = {
        {"'nothing'", true},  // the slot then holds the table
        {"true", true},
        {"false", false},
        {"'error'", false},  // a script error plays the fallback
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.answer);
        answer("post_save", c.answer);
        // The stack height is compared after the call because a hook that returns nothing or fails
        // must not leave values behind for the next call.
        const int top = lua_gettop(L());
        const std::size_t sounds_before = platform::text::utf16_to_utf8(log_text()).size();
        // The second argument names the sound to play when the hook does not count as handled.
        // With null in its place, as further down, there is no fallback sound.
        EXPECT_EQ(menus::PlaySystemVoice("post_save", u"se001"), c.handled);
        EXPECT_EQ(lua_gettop(L()), top);
        const std::string after = platform::text::utf16_to_utf8(log_text()).substr(sounds_before);
        // Without a sound device a played sound leaves its failure in the log.
        EXPECT_EQ(after.find("PlaySystemSound") != std::string::npos, !c.handled) << after;
    }
    EXPECT_FALSE(menus::PlaySystemVoice("no_such_hook", nullptr));
    // The table itself is replaced by a number. Looking up a hook in it must end in false and not
    // in a Lua error.
    ASSERT_EQ(run("system_voice = 5"), "");
    EXPECT_FALSE(menus::PlaySystemVoice("post_save", nullptr));
}

TEST_F(ActionsTest, TheQuitBoxOpensOnceAndYesWaitsForTheVoiceThenEnds) {
    menus::RequestQuit();
    menus::RequestQuit();
    // The second request finds the box open and adds neither a box nor another pre_quit.
    ASSERT_EQ(menus::ToplevelMenus().size(), 1u);
    auto box = front_box();
    ASSERT_TRUE(box);
    EXPECT_TRUE(menus::IsQuitBoxOpen());
    EXPECT_NE(box_text(*box).find("Are you sure you want to exit the game?"), std::string::npos);
    EXPECT_EQ(heard(), "pre_quit;");

    take_posted();
    box->MessageBoxFinish(6);
    std::vector<std::uint32_t> messages;
    for (const win::message_t& m : take_posted()) {
        if (m.message == shell::user_message::wait) {
            // The hook counts as handled although no voice is running, so the wait is posted with
            // a length of 0.
            EXPECT_EQ(m.wparam, 0u);  // no voice plays
            EXPECT_EQ(m.lparam, 1);
        }
        messages.push_back(m.message);
    }
    // The order matters: the wait has to be handled before quit_now ends the program.
    EXPECT_EQ(messages, (std::vector<std::uint32_t>{shell::user_message::wait, shell::user_message::quit_now}));
    EXPECT_TRUE(shell::Shell().main_window->vanished());
}

TEST_F(ActionsTest, QuitWithoutAPostQuitVoiceEndsAtOnceAndNoGoesOn) {
    // False means that post_quit was not handled, so no wait is posted. Without this line the hook
    // returns nothing, which counts as handled.
    answer("post_quit", "false");
    menus::RequestQuit();
    ASSERT_TRUE(front_box());
    take_posted();
    front_box()->MessageBoxFinish(7);
    // After No the queue stays empty, and the box can be opened again for the second half of the
    // test.
    EXPECT_TRUE(take_posted().empty());
    EXPECT_FALSE(menus::IsQuitBoxOpen());

    menus::RequestQuit();
    ASSERT_TRUE(front_box());
    front_box()->MessageBoxFinish(6);
    std::vector<std::uint32_t> messages;
    for (const win::message_t& m : take_posted()) messages.push_back(m.message);
    EXPECT_EQ(messages, (std::vector<std::uint32_t>{shell::user_message::quit_now}));
}

TEST_F(ActionsTest, TheQuitWaitCarriesTheVoicesRemainingMilliseconds) {
    // 2.5049 s is 2504.9 ms. The odd last digits tell cutting, which gives 2504, from rounding,
    // which would give 2505.
    menus::SetVoiceLengthSource([] { return 2.5049; });
    win::window_t& window = *shell::Shell().main_window;
    // Read before the quit, to compare with the window once it has vanished.
    const win::rect_t placement = window.window_rect();
    menus::RequestQuit();
    ASSERT_TRUE(front_box());
    take_posted();
    front_box()->MessageBoxFinish(6);
    const std::vector<win::message_t> posted = take_posted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].message, shell::user_message::wait);
    EXPECT_EQ(posted[0].wparam, 2504u);  // truncated
    EXPECT_EQ(posted[0].lparam, 1);
    EXPECT_EQ(posted[1].message, shell::user_message::quit_now);
    // Vanished in place: the placement the shell stores on the quit message
    // is the real one.
    EXPECT_TRUE(window.vanished());
    EXPECT_EQ(window.window_rect().left, placement.left);
    EXPECT_EQ(window.window_rect().top, placement.top);
    EXPECT_EQ(window.window_rect().width(), placement.width());
    EXPECT_EQ(window.window_rect().height(), placement.height());
}

// Close is greyed while the quit box is open: the window manager's close
// request does not reach the shell until the box has gone, whichever way.
TEST_F(ActionsTest, CloseRequestsAreDroppedWhileTheQuitBoxIsOpen) {
    win::window_t& window = *shell::Shell().main_window;
    // Sends one close request and counts what arrives. Older messages are dropped first, and only
    // a close message for this very window counts; push_close itself answers true even when the
    // request is dropped later.
    auto close_requests = [&] {
        take_posted();
        EXPECT_TRUE(platform::input_inject::push_close(window));
        int closes = 0;
        for (const win::message_t& m : take_posted()) closes += m.message == win::wm::close && m.window == &window;
        return closes;
    };
    // One request gets through with no box open. Without this the zeros below would prove nothing.
    ASSERT_EQ(close_requests(), 1);
    menus::RequestQuit();
    ASSERT_TRUE(front_box());
    EXPECT_EQ(close_requests(), 0);
    front_box()->MessageBoxFinish(7);
    EXPECT_EQ(close_requests(), 1);

    // A box closed without an answer gives Close back too.
    menus::RequestQuit();
    EXPECT_EQ(close_requests(), 0);
    menus::CloseAllToplevelMenus();
    EXPECT_FALSE(menus::IsQuitBoxOpen());
    EXPECT_EQ(close_requests(), 1);

    // An answered box that lives on does not give Close back under a newer one.
    menus::RequestQuit();
    // This pointer keeps the answered box alive after it has left the stack.
    auto answered = front_box();
    ASSERT_TRUE(answered);
    answered->MessageBoxFinish(7);
    menus::RequestQuit();
    ASSERT_TRUE(menus::IsQuitBoxOpen());
    // The old box is destroyed while the new one is open. Its end must not turn Close on again, so
    // the request is still dropped.
    answered.reset();
    EXPECT_EQ(close_requests(), 0);
}

TEST_F(ActionsTest, ReturnToTitleAsksAndYesRunsTheRestartEntry) {
    // Loading this script sets restarted, which the end of the test reads. Its _story_exist_ knows
    // just the label 'restart', the entry the return to the title looks for.
    std::ofstream(home_ / "program" / "script" / "trial.scb") << R"(
restarted = true
function _story_jump_(label) end
function _story_loop_(label) end
function _story_exist_(label) return label == 'restart' end
)";
    // The restart entry is found through the data files.
    const bool had_data_files = DataFileService.installed();
    test_services::data_files().name = [](std::int32_t, std::u16string_view name, std::u16string& path) {
        path = ScriptFileName(std::u16string(name));
        return true;
    };
    std::size_t from = log_size();
    EXPECT_TRUE(menus::RequestReturnToTitle());
    auto box = front_box();
    ASSERT_TRUE(box);
    EXPECT_NE(box_text(*box).find("Are you sure you want to return to the title screen?"), std::string::npos);
    EXPECT_EQ(heard(), "pre_restart;");
    // The test's hooks count pre_restart as handled, so the sound heard here is the one for the
    // box being opened.
    EXPECT_EQ(sounds_since(from), 1);  // "se001"

    // No: nothing more than the box's own "se002".
    from = log_size();
    box->MessageBoxFinish(7);
    EXPECT_EQ(heard(), "pre_restart;");
    EXPECT_EQ(sounds_since(from), 1);  // "se002"
    EXPECT_TRUE(menus::ToplevelMenus().empty());

    menus::RequestReturnToTitle();
    box = front_box();
    ASSERT_TRUE(box);
    // Held across the answer, so that its flag can still be read after the reset has run.
    const auto episode = menus::CurrentEpisode();
    ASSERT_TRUE(episode);
    from = log_size();
    box->MessageBoxFinish(6);
    box.reset();
    EXPECT_TRUE(episode->flag);
    // The restart entry was loaded into a fresh script host, which has no
    // voice for "post_restart": its fallback plays.
    lua_getglobal(L(), "restarted");
    // L() now returns the state of the new host, so this global can only come from the script
    // written above.
    EXPECT_TRUE(lua_toboolean(L(), -1));
    lua_pop(L(), 1);
    // The new state has neither the hooks nor heard, which shows that the old host is really gone.
    EXPECT_EQ(heard(), "");
    EXPECT_EQ(sounds_since(from), 1);  // "se001"
    if (!had_data_files) DataFileService.uninstall();
}

TEST_F(ActionsTest, DecliningASaveOrLoadPlaysTheCancelSound) {
    ASSERT_EQ(SaveGameData(40403, true), save_result::saved);
    menus::SaveAndNotify(3, 0, false, 0, 0, notify);
    ASSERT_TRUE(front_box());
    // Measured after the box is open, so sounds that belong to opening it are not counted with the
    // answer.
    std::size_t from = log_size();
    front_box()->MessageBoxFinish(7);
    EXPECT_EQ(sounds_since(from), 1);  // "se002"
    menus::LoadAndNotify(3, 0, false, 0, 0, notify, menus::load_and_notify_t{});
    ASSERT_TRUE(front_box());
    from = log_size();
    front_box()->MessageBoxFinish(7);
    EXPECT_EQ(sounds_since(from), 1);  // "se002"
    EXPECT_EQ(notified, (std::vector<std::int32_t>{-1, -1}));
}

TEST_F(ActionsTest, ALoadWithAPositiveNoticeConfirms) {
    ASSERT_EQ(SaveGameData(40504, true), save_result::saved);
    // A notice of 1 confirms the load. With 0, as in the automatic slot test, a load stays quiet,
    // while a save is confirmed.
    menus::LoadAndNotify(104, 0, false, -1, 1, notify, menus::load_and_notify_t{});
    EXPECT_EQ(notified, (std::vector<std::int32_t>{0}));
    auto box = front_box();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->notice_only());
    EXPECT_NE(box_text(*box).find("Game data loaded."), std::string::npos) << box_text(*box);
}

// Result 3: the script data could not be restored. The episode is marked
// changed as for a load, and the failure notice leads back to the title.
TEST_F(ActionsTest, ALoadWhoseScriptDataCannotBeReadIsRefusedAndLeavesTheEpisode) {
    ASSERT_EQ(SaveGameData(40406, true), save_result::saved);
    SaveImage image;
    ASSERT_TRUE(ReadSaveFile(SlotFileName(6), save_default_code_page, image));
    ASSERT_GE(image.body.size(), 4u);
    // Just one byte of the body changes and the file is written back through the normal writer, so
    // it is the mark that gets the load refused and not a broken file.
    image.body[0] = 'X';  // the variable block's mark
    ASSERT_TRUE(WriteSaveFile(SlotFileName(6), image));

    menus::LoadAndNotify(6, 0, false, 0, 0, notify, menus::load_and_notify_t{});
    auto question = front_box();
    ASSERT_TRUE(question);
    const auto episode = menus::CurrentEpisode();
    ASSERT_TRUE(episode);
    // The flag is read before the answer too, so the second check shows that the refused load did
    // not change it.
    EXPECT_FALSE(episode->flag);
    question->MessageBoxFinish(6);
    // The question is let go so that the box looked up below is the failure notice.
    question.reset();
    // Refused before the running game was touched: the episode goes on.
    EXPECT_EQ(notified, (std::vector<std::int32_t>{load_result::bad_file}));
    EXPECT_FALSE(episode->flag);
    auto box = front_box();
    ASSERT_TRUE(box);
    EXPECT_NE(box_text(*box).find("Failed to load game data."), std::string::npos) << box_text(*box);
}

TEST_F(ActionsTest, AnIdThatIsNoSlotCommandPlaysTheErrorSound) {
    const std::size_t from = log_size();
    // The id belongs to neither the save nor the load commands: no hook runs, no box opens, and
    // the error sound is the only reply.
    EXPECT_FALSE(menus::ExecuteSlotCommand(41005, -1, 0));
    EXPECT_EQ(sounds_since(from), 1);  // "se003"
    EXPECT_TRUE(menus::ToplevelMenus().empty());
    EXPECT_EQ(heard(), "");
}

// The member flag of the call (or, for the window's questions, whether a
// system-menu episode is open) reaches every box the actions make.
TEST_F(ActionsTest, TheMemberFlagReachesTheBoxes) {
    ASSERT_EQ(SaveGameData(40403, true), save_result::saved);
    // Both values are run, since a box that ignored the flag would still pass one of them.
    for (const bool member : {false, true}) {
        SCOPED_TRACE(member);
        menus::SaveAndNotify(3, 0, member, 0, 0, notify);  // question
        ASSERT_TRUE(front_box());
        EXPECT_EQ(front_box()->member(), member);
        // Yes overwrites the slot, and the notice argument of 0 then opens the confirmation, so a
        // second box can be checked for the same flag.
        front_box()->MessageBoxFinish(6);  // then the notice
        ASSERT_TRUE(front_box());
        EXPECT_EQ(front_box()->member(), member);
        // Cleared so that the front box in the next step is the load's question.
        menus::CloseAllToplevelMenus();
        menus::LoadAndNotify(3, 0, member, 0, 0, notify, menus::load_and_notify_t{});
        ASSERT_TRUE(front_box());
        EXPECT_EQ(front_box()->member(), member);
        menus::CloseAllToplevelMenus();
    }
    menus::RequestQuit();
    ASSERT_TRUE(front_box());
    EXPECT_FALSE(front_box()->member());  // no system-menu episode open
}

TEST_F(ActionsTest, APackQuestionWhoseConversionsDoNotFitShowsTheBuiltInText) {
    UiText::text_table_t& table = UiText::saveload_text_table;
    // Replaces text 31 of the pack with one whose three %s do not suit the values of the load
    // question. "laden" appears nowhere else, so finding it would show that the text was used.
    const auto pack = files_test::load_pack(nlohmann::json{{"saveload", {{"31", "+%s %s %s laden?"}}}});
    ASSERT_TRUE(pack);
    // Marked as not loaded so that the GetMessage call below fills the table from this pack; the
    // text it returns is not needed.
    table.state = UiText::text_table_t::not_loaded;
    UiText::GetMessage(table, &*pack, u"lang_xx");
    ASSERT_EQ(SaveGameData(40402, true), save_result::saved);
    menus::LoadAndNotify(2, 0, false, 0, 0, notify, menus::load_and_notify_t{});
    auto box = front_box();
    // Set back before the first ASSERT, so a failure below cannot leave the altered table for
    // other tests.
    table.state = UiText::text_table_t::not_loaded;  // the next lookup loads the real pack again
    ASSERT_TRUE(box);
    const std::string text = box_text(*box);
    EXPECT_NE(text.find("003 \"Garden\""), std::string::npos) << text;
    EXPECT_EQ(text.find("laden"), std::string::npos) << text;
}

// A question whose answer resets the scenario (a load, a return to the
// title) runs the reset while the answered box still holds the host: the
// reset must leave the host to its owners instead of deleting it.
TEST_F(ActionsTest, AResetRunFromAnAnswerLeavesTheHostToItsOwners) {
    menus::InstallSystemMenuService();
    // A process of the test's own at the bottom of the stack, so the last check can tell it from
    // the host's.
    CProcess base("Script");
    bool reset = false;
    // The callback runs inside MessageBoxFinish, while box and the stack of menus still refer to
    // the host.
    auto box = menus::OpenMessageBox(false, u"Reset?", nullptr, shell::mb::yesno, [&](std::int32_t) {
        adv::ResetAdvRuntime();
        reset = true;
    });
    ASSERT_TRUE(menus::CurrentToplevelHost());
    box->MessageBoxFinish(6);
    EXPECT_TRUE(reset);
    box.reset();
    // With the last box gone its host goes too, and it takes its own entry off the process stack:
    // only base is left.
    EXPECT_FALSE(menus::CurrentToplevelHost());
    EXPECT_EQ(ProcessStack(), (ProcessStackType{&base}));
}

}  // namespace
