/*
 * Drives the shell's window procedure with hand-made messages and checks what each one leaves in
 * the shell state, the registry, the menus and the message queue. Messages sent through the
 * fixture are handled at once, while the follow-ups that the procedure posts wait in the queue
 * until a test takes them off and inspects them. The services around the window are fakes whose
 * callbacks a test replaces to steer an answer or record a call. The last two tests need no window
 * and check the menu text helpers and the accelerator tables directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app_service_fakes.h"
#include "app/registry_settings.h"
#include "app/shell_fixture.h"
#include "app/window_proc.h"
#include "platform/input.h"

namespace win = platform::window;
namespace wm = win::wm;
using shell::Shell;

namespace {

class WindowProcTest : public ShellTest {
protected:
    // The base set-up has to run first, since opening the device and changing the shell state
    // build on it.
    void SetUp() override {
        ShellTest::SetUp();
        open_device();
        Shell().loop_running = false;  // no frames from WM_PAINT here
    }
    // Calls through to the window and gives back the procedure's result, so effects can be checked
    // as soon as it returns. Anything the procedure posts does not run here; take_queue shows it.
    win::lresult_t send(std::uint32_t message, win::wparam_t wparam = 0, win::lparam_t lparam = 0) {
        return window_->send(message, wparam, lparam);
    }
    // The messages that wait for the window, taken off the queue unhandled.
    std::vector<win::message_t> take_queue() {
        // Peeking with removal and without dispatch keeps the window procedure from acting on
        // these messages. Tests also call this just to throw away leftovers before the step they
        // measure.
        std::vector<win::message_t> out;
        win::message_t m;
        while (win::peek_message(m, true)) out.push_back(m);
        return out;
    }
    // An absent value gives nullopt rather than 0, so comparing the result with 0u also proves
    // that the value was written.
    static std::optional<std::uint32_t> stored(std::u16string_view name) {
        std::uint32_t v = 0;
        if (!RegReadValue(section_main, name, v)) return std::nullopt;
        return v;
    }
};

}  // namespace

TEST_F(WindowProcTest, PauseTogglesAndSpaceResumesOnlyWhilePaused) {
    namespace vk = platform::input::vk;
    Shell().pause = 0;
    // Space while the game runs must change neither the pause nor the mark that says Space ended
    // one.
    EXPECT_EQ(send(wm::keydown, vk::space), 0);
    EXPECT_EQ(Shell().pause, 0);
    EXPECT_EQ(Shell().space_resumed, 0);
    send(wm::keydown, vk::pause);
    EXPECT_EQ(Shell().pause, 1);
    send(wm::keydown, vk::space);
    EXPECT_EQ(Shell().pause, 0);
    EXPECT_EQ(Shell().space_resumed, 1);
    send(wm::keydown, vk::pause);
    EXPECT_EQ(Shell().pause, 1);
    // A new pause clears the mark left by the earlier Space, so it tells how the latest pause
    // ended and not that Space was ever used.
    EXPECT_EQ(Shell().space_resumed, 0);
    send(wm::keydown, vk::pause);
    EXPECT_EQ(Shell().pause, 0);
    // A cover takes both keys away.
    test_services::covers().is_active = [] { return true; };
    send(wm::keydown, vk::pause);
    EXPECT_EQ(Shell().pause, 0);
}

TEST_F(WindowProcTest, TheClientRectangleFollowsTheSize) {
    send(wm::size, win::size_kind::restored, win::make_point_lparam(1280, 720));
    EXPECT_EQ(ClientDrawRect.right, 1280);
    EXPECT_EQ(ClientDrawRect.bottom, 720);
    // Minimizing reports a size of 0 by 0. Taking it over would leave an empty drawing rectangle,
    // so the last real size has to stay.
    send(wm::size, win::size_kind::minimized, 0);
    EXPECT_EQ(ClientDrawRect.right, 1280);
}

TEST_F(WindowProcTest, TheTypedCharacterBufferKeepsTheLast79) {
    std::string typed;
    for (int i = 0; i < 100; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        typed.push_back(c);
        send(wm::char_, static_cast<win::wparam_t>(c), 1);
    }
    // 100 characters went in, so the first 21 must have fallen out. The kept text starts at i = 21
    // and ends at i = 99, both a 'v', because 79 is three alphabets and one letter.
    EXPECT_EQ(Shell().typed_characters, typed.substr(100 - 79));
}

TEST_F(WindowProcTest, ScreenSaverAndMonitorPowerNeverReachTheDefault) {
    for (const std::uint32_t command : {win::sc::screensave, win::sc::monitorpower}) {
        // A result of 0 tells the system that the command was handled, which keeps the screen
        // saver and the monitor's power saving from starting.
        EXPECT_EQ(send(wm::syscommand, command), 0);
        EXPECT_FALSE(window_->destroyed());
    }
    // In window mode a close command goes on to the default handling, which
    // asks to close: without the menus to ask, the quit follows.
    send(wm::syscommand, win::sc::close);
    std::vector<win::message_t> queue = take_queue();
    // Stops the test before back() is called on an empty vector.
    ASSERT_FALSE(queue.empty());
    EXPECT_EQ(queue.back().message, shell::user_message::quit_now);
    // In fullscreen every other command stops here.
    Shell().window_mode = false;
    // Window mode was switched off just above, so this minimize command gets 0 and leaves no
    // message behind.
    EXPECT_EQ(send(wm::syscommand, win::sc::minimize), 0);
    EXPECT_TRUE(take_queue().empty());
}

TEST_F(WindowProcTest, LosingTheFocusPausesOnlyWhenAskedTo) {
    struct case_t {
        std::uint32_t pause_inactive;
        std::int32_t active, pause;
        std::uint32_t safety_pause;
    };
    // With PauseInactive at 0 the game stays active and unpaused and SafetyPause is stored as 1.
    // With 1 it becomes inactive and paused, and SafetyPause is stored as 0.
    for (const case_t& c : {case_t{0, 1, 0, 1}, case_t{1, 0, 1, 0}}) {
        PauseInactive = c.pause_inactive;
        bool voices_stopped = false, music_paused = false;
        // Both callbacks write to flags local to this pass, so they are installed anew for each
        // case.
        test_services::scenario().voices_stopped = [&] { voices_stopped = true; };
        test_services::sound().music_paused = [&](bool paused) { music_paused = paused; };
        send(wm::activateapp, 0);
        EXPECT_EQ(Shell().active, c.active) << c.pause_inactive;
        EXPECT_EQ(Shell().pause, c.pause);
        EXPECT_EQ(stored(u"SafetyPause"), c.safety_pause);
        // Sound follows the pause and not the focus: if the game keeps running in the background,
        // voices and music go on.
        EXPECT_EQ(voices_stopped, c.pause == 1);
        EXPECT_EQ(music_paused, c.pause == 1);
        // Getting the focus back has to undo either case in full, which also gives the next pass
        // the same starting state.
        send(wm::activateapp, 1);
        EXPECT_EQ(Shell().active, 1);
        EXPECT_EQ(Shell().pause, 0);
        EXPECT_EQ(stored(u"SafetyPause"), 0u);
    }
}

TEST_F(WindowProcTest, ThePointerAtTheTopInFullscreenOpensThePopupMenu) {
    struct case_t {
        bool disguised;
        std::uint32_t disguise_type;
        int y;
        win::wparam_t buttons;
        bool opens;
    };
    // The pointer must be at y = 0 with no button held, and a cover must not forbid it. The first
    // row has disguise type 2 and still opens, because the type matters only while a cover is
    // active.
    const case_t cases[] = {
        {false, 2, 0, 0, true},
        {false, 2, 5, 0, false},
        {false, 2, 0, win::mk::lbutton, false},
        {true, 1, 0, 0, true},  // the black cover lets it open
        {true, 2, 0, 0, false},
    };
    Shell().window_mode = false;
    for (const case_t& c : cases) {
        test_services::covers().is_active = [disguised = c.disguised] { return disguised; };
        ProcessSettings().FullScreenDisguiseType = c.disguise_type;
        // Drops whatever an earlier row left, so a command found below can only come from this
        // mouse move.
        take_queue();
        send(wm::mousemove, c.buttons, win::make_point_lparam(300, c.y));
        const std::vector<win::message_t> queue = take_queue();
        // The command id travels in the low word of wparam, as in any WM_COMMAND message. Other
        // messages may be queued beside it, so the whole queue is searched.
        const bool posted = std::any_of(queue.begin(), queue.end(), [](const win::message_t& m) {
            return m.message == wm::command && win::low_word(m.wparam) == shell::command::open_popup;
        });
        EXPECT_EQ(posted, c.opens) << c.disguised << " " << c.y;
    }
    // The open command was taken off the queue and never dispatched, so the popup menu must exist
    // before that command is handled.
    ASSERT_TRUE(Shell().popup_menu);
    // The popup holds the window menu as its submenu, with the way back last.
    const platform::menu_t* menu = Shell().popup_menu->sub_menu(0);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->item(menu->size() - 1)->command, shell::command::popup_back);
    EXPECT_TRUE(menu->find_command(shell::command::exit));
}

TEST_F(WindowProcTest, SwitchingTheScreenModeSavesTheWindowRectangleFirst) {
    // Taken before the switch, because fullscreen changes the window and this position could not
    // be read back later.
    const win::rect_t before = window_->window_rect();
    ASSERT_TRUE(Shell().window_mode);
    send(wm::command, shell::command::switch_screen_mode);
    EXPECT_FALSE(Shell().window_mode);
    EXPECT_FALSE(shell::PresentParameters().windowed);
    rect_t saved;
    std::uint32_t size = 0;
    ASSERT_TRUE(RegReadValue(section_main, u"WindowRect", saved, &size));
    // Four 32-bit coordinates make 16 bytes; a different size would mean that the value does not
    // hold a whole rectangle.
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(saved.left, before.left);
    EXPECT_EQ(saved.top, before.top);
    // This is the same width that the client area must have again after the way back.
    EXPECT_EQ(saved.right - saved.left, 1280);
    // And back: the window comes back to where it was.
    send(wm::command, shell::command::switch_screen_mode);
    EXPECT_TRUE(Shell().window_mode);
    EXPECT_EQ(window_->window_rect().left, before.left);
    EXPECT_EQ(window_->window_rect().top, before.top);
    EXPECT_EQ(window_->client_rect().width(), 1280);
    // The device has gone through two mode changes by now and must be usable, not lost or waiting
    // for a reset.
    EXPECT_EQ(shell::GetD3DDevice()->test_cooperative_level(), platform::gpu::ok);
}

TEST_F(WindowProcTest, CloseAsksThroughTheMenusAndQuitDestroysTheWindow) {
    int asked = 0;
    test_services::system_menus().quit = [&](shell::window_t&) { ++asked; };
    send(wm::close);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(window_->destroyed());
    // The user agreed: the menus post the quit message.
    send(shell::user_message::quit_now);
    EXPECT_TRUE(window_->destroyed());
    EXPECT_EQ(Shell().quitting, 1);
    win::message_t m;
    // Destroying the window has to end the message loop too, and WM_QUIT must be the first message
    // waiting.
    ASSERT_TRUE(win::peek_message(m, true));
    EXPECT_EQ(m.message, wm::quit);
}

TEST_F(WindowProcTest, TheSystemMenuCommandSoundsTheToggleAnswerUnlessTheScriptsLockIt) {
    struct row_t {
        const char* name;
        bool locked;
        bool answer;
        std::vector<std::u16string> sounds;
    };
    const row_t rows[] = {
        {"opened or closed", false, true, {u"se001"}},
        {"refused", false, false, {u"se003"}},
        {"locked by the scripts", true, true, {}},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        int toggles = 0;
        std::vector<std::u16string> played;
        // Flag 7 is the scripts' lock on the system menu; the other flags answer false.
        test_services::scenario().flag = [&](int f) { return f == 7 && r.locked; };
        // Counts the call and then gives the row's answer, which decides the sound: se001 for
        // accepted, se003 for refused.
        test_services::system_menus().toggle = [&] { return ++toggles, r.answer; };
        test_services::sound().play = [&](std::u16string_view name) { played.emplace_back(name); };
        EXPECT_EQ(send(wm::command, shell::command::system_menu), 0);
        // Under the lock the menu must not even be asked. The third row's answer is true, so a
        // stray call would show up as a toggle and as a sound.
        EXPECT_EQ(toggles, r.locked ? 0 : 1);
        EXPECT_EQ(played, r.sounds);
    }
}

TEST_F(WindowProcTest, AMessageBoxRequestWhoseAnswerQuitsPostsTheQuit) {
    std::vector<std::u16string> shown;
    // Answers yes at once in place of a real box and keeps the text, so the test can tell that the
    // request was shown exactly once.
    shell::SetMessageBoxPresenter([&](const shell::message_box_request_t& r) {
        shown.push_back(r.text);
        return shell::dialog_result::yes;
    });
    auto record = std::make_shared<shell::message_box_record_t>();
    record->text = u"Leave?";
    record->type = shell::mb::yesno;
    // The quit follows because the presenter's answer equals this value.
    record->quit_result = shell::dialog_result::yes;
    // Watches the record without owning it. The message takes over the sole strong reference
    // below, so this shows when the handling has let go of it.
    std::weak_ptr<shell::message_box_record_t> watch = record;
    win::post_message(window_.get(), shell::user_message::message_box, 0, std::shared_ptr<void>(std::move(record)));
    win::message_t m;
    ASSERT_TRUE(win::peek_message(m, true));
    win::dispatch_message(m);
    // The local message still shares ownership of the record. Without clearing it, the expiry
    // check below would fail even if the window procedure had released its own reference.
    m = {};
    EXPECT_EQ(shown, std::vector<std::u16string>{u"Leave?"});
    EXPECT_TRUE(watch.expired());
    ASSERT_TRUE(win::peek_message(m, true));
    EXPECT_EQ(m.message, shell::user_message::quit_now);
}

TEST_F(WindowProcTest, OpeningTheMenuSetsItsTextsChecksAndGreyedItems) {
    // Format 1 puts the check mark on the JPEG item and takes it from the PNG item.
    ProcessSettings().CaptureFormat = 1;
    bool slots_refreshed = false;
    test_services::script_host().refresh_slots = [&] { slots_refreshed = true; };
    platform::menu_t& menu = *Shell().window_menu;
    // Shows that the reload item is there at first, so its absence further down is the work of
    // opening the menu.
    ASSERT_TRUE(menu.find_command(shell::command::reload));
    // WM_INITMENUPOPUP carries the submenu being opened in wparam. Handling it updates items
    // outside that submenu as well: the first submenu's load item is checked below.
    send(wm::initmenupopup, reinterpret_cast<win::wparam_t>(menu.sub_menu(2)));
    const std::u16string mode_text = menu.find_command(shell::command::switch_screen_mode)->text;
    EXPECT_NE(mode_text.find(u"&"), std::u16string::npos);
    // The tail is a tab and the nine characters of the key name, 10 in all. The tab separates the
    // label from the shortcut column.
    EXPECT_EQ(mode_text.substr(mode_text.size() - 10), u"\tAlt+Enter");
    EXPECT_TRUE(menu.find_command(shell::command::format_jpeg)->flags & platform::mf::checked);
    EXPECT_FALSE(menu.find_command(shell::command::format_png)->flags & platform::mf::checked);
    // Without the development flag the reload item goes; without a script
    // on top there is nothing to re-read; without the scripts' leave, no load.
    EXPECT_FALSE(menu.find_command(shell::command::reload));
    EXPECT_TRUE(menu.find_command(shell::command::re_reading)->flags & platform::mf::grayed);
    EXPECT_TRUE(menu.sub_menu(0)->item(0)->flags & platform::mf::grayed);
    EXPECT_TRUE(slots_refreshed);

    // With flag 0 as the one flag set, loading is allowed. The item after it stays greyed, so it
    // does not hang on this flag alone.
    test_services::scenario().flag = [](int flag) { return flag == 0; };
    send(wm::initmenupopup, reinterpret_cast<win::wparam_t>(menu.sub_menu(0)));
    EXPECT_FALSE(menu.sub_menu(0)->item(0)->flags & platform::mf::grayed);
    EXPECT_TRUE(menu.sub_menu(0)->item(1)->flags & platform::mf::grayed);
}

TEST_F(WindowProcTest, ReReadingFollowsTheBacklogAndTogglesIt) {
    platform::menu_t& menu = *Shell().window_menu;
    test_services::scenario().can_open_backlog_answer = [] { return true; };
    send(wm::initmenupopup, reinterpret_cast<win::wparam_t>(menu.sub_menu(2)));
    EXPECT_FALSE(menu.find_command(shell::command::re_reading)->flags & platform::mf::grayed);
    test_services::scenario().can_open_backlog_answer = [] { return false; };
    // The item's state is worked out as the menu opens, so a changed backlog answer shows only
    // after another such message.
    send(wm::initmenupopup, reinterpret_cast<win::wparam_t>(menu.sub_menu(2)));
    EXPECT_TRUE(menu.find_command(shell::command::re_reading)->flags & platform::mf::grayed);

    int toggles = 0;
    test_services::scenario().backlog_toggled = [&] { return ++toggles, true; };
    // The command goes to the scenario service once and does not depend on the greyed state that
    // the menu was left in above.
    EXPECT_EQ(send(wm::command, win::make_wparam(shell::command::re_reading, 0), 0), 0);
    EXPECT_EQ(toggles, 1);
}

// Settings chosen with Enter opens its dialog only once Enter is up, or the
// Enter would act in it; the command comes back after each frame (whose
// poll reads the keys), once however often it came, and then opens the
// dialog once, dropping the keys that queued meanwhile.
TEST_F(WindowProcTest, SettingsChosenWithEnterWaitsForItsReleaseFrameByFrame) {
    namespace vk = platform::input::vk;
    // Records each opening of the settings dialog in place of showing it, so the test can count
    // them.
    struct dialogs_t final : shell::null_dialog_service_t {
        std::vector<std::uint32_t> opened;
        void show_settings(std::uint32_t command) override { opened.push_back(command); }
    };
    const auto dialogs = std::make_shared<dialogs_t>();
    shell::DialogService.install(dialogs);
    const auto settings = static_cast<win::wparam_t>(shell::command::settings);
    // The high bit of a DirectInput key byte means that the key is down.
    DIApplication.keys[vk::return_] = 0x80;
    EXPECT_EQ(send(wm::command, settings), 0);
    // The second command while Enter is held must merge with the first; each frame below gives
    // back just one.
    EXPECT_EQ(send(wm::command, settings), 0);
    EXPECT_TRUE(take_queue().empty()) << "nothing comes back before a frame";
    // The held pass comes first on purpose: sending the command back while Enter is down makes it
    // wait again, and that is what the released pass then receives.
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held at the frame" : "released at the frame");
        DIApplication.keys[vk::return_] = held ? 0x80 : 0;
        shell::PostCommandsWaitingForFrame();
        const std::vector<win::message_t> queue = take_queue();
        ASSERT_EQ(queue.size(), 1u);
        EXPECT_EQ(queue[0].message, wm::command);
        EXPECT_EQ(queue[0].wparam, settings);
        // Stands for an Enter key press that arrived while the command was waiting.
        win::post_message(window_.get(), wm::keydown, vk::return_, 0);
        // Delivered by hand, because take_queue removed it from the queue without running it.
        send(queue[0].message, queue[0].wparam, queue[0].lparam);
        EXPECT_EQ(dialogs->opened.size(), held ? 0u : 1u);
        // Opening the dialog must drop the queued key, or it would reach the dialog. Taking the
        // queue here also clears the held pass's key before the next frame.
        EXPECT_EQ(take_queue().size(), held ? 1u : 0u) << "the queued key stays only while the dialog waits";
    }
    EXPECT_EQ(dialogs->opened, std::vector<std::uint32_t>{shell::command::settings});
    // Once the dialog has opened, nothing may be left waiting, or it would open again on the next
    // frame.
    shell::PostCommandsWaitingForFrame();
    EXPECT_TRUE(take_queue().empty());
}

TEST(MainWindowTexts, MnemonicsAreAddedAndStripped) {
    // The letter is matched without regard to case, and the text keeps its own spelling. A letter
    // that does not occur is added as a capital in parentheses.
    EXPECT_EQ(shell::AddMnemonic(u"To Window Mode", u'W'), u"To &Window Mode");
    EXPECT_EQ(shell::AddMnemonic(u"Go fullscreen", u'F'), u"Go &fullscreen");
    EXPECT_EQ(shell::AddMnemonic(u"Mode", u'x'), u"Mode (&X)");
    // A parenthesized mnemonic goes together with the space before it, while a mark inside a word
    // loses just the ampersand.
    EXPECT_EQ(shell::StripMnemonics(u"Official &Site (&O)"), u"Official Site");
    EXPECT_EQ(shell::StripMnemonics(u"&Support"), u"Support");
}

TEST(MainWindowKeys, F5ReReadsInTheGameAndReloadsWithTheDevelopmentKeys) {
    // Looks for an exact match of key and flags, so plain F5 and Shift+F5 are separate entries; 0
    // means that the table has no such key.
    auto command_of = [](std::int32_t table, std::uint16_t key, std::uint8_t flags) {
        for (const win::accelerator_t& a : shell::AcceleratorTable(table))
            if (a.key == key && a.flags == flags) return static_cast<std::uint32_t>(a.command);
        return 0u;
    };
    // The function keys have consecutive virtual key codes, which makes F5 four past F1.
    const std::uint16_t f5 = platform::input::vk::f1 + 4;
    EXPECT_EQ(command_of(103, f5, win::fvirt::virtkey), shell::command::re_reading);
    EXPECT_EQ(command_of(253, f5, win::fvirt::virtkey), shell::command::reload);
    EXPECT_EQ(command_of(253, f5, win::fvirt::virtkey | win::fvirt::shift), shell::command::reload_shifted);
    EXPECT_EQ(command_of(103, f5, win::fvirt::virtkey | win::fvirt::shift), 0u);
    EXPECT_EQ(command_of(103, platform::input::vk::return_, win::fvirt::virtkey | win::fvirt::alt),
              shell::command::switch_screen_mode);
    // An unknown table number gives an empty table and not an error.
    EXPECT_TRUE(shell::AcceleratorTable(1).empty());
}
