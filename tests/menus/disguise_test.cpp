/*
 * Runs the disguise covers (a black screen, a hide to the tray, a notepad editor) against a fake
 * shell that keeps window, sound, music and tray state in plain memory. The fixture installs that
 * shell and a dialog presenter, and the presenter hands each dialog to the next queued turn, so a
 * test queues its answers before the call that opens the dialog. The editor's dialog runs inside
 * ToggleDisguise, and the question it raises takes the following turn while the first is still
 * running. Black and tray covers outlive the toggle that starts them, and a second toggle ends
 * them. Tests copy the shell's state before a cover starts and compare it once the cover is gone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/modal_dialog.h"
#include "app/shell_fixture.h"
#include "app/shell_state.h"
#include "files/file_names.h"
#include "files/product_identity.h"
#include "menus/disguise.h"
#include "platform/dialog_model.h"
#include "platform/image.h"
#include "platform/input.h"
#include "platform/text.h"
#include "platform/window.h"

namespace {

namespace win = platform::window;
using menus::TDISGUISE;

// What a cover may change, as a test can compare it.
struct shell_view_t {
    std::u16string title;
    // Compared by address, not by pixels. The fake's shared pointers keep the picture alive, this
    // one does not.
    const platform::image::picture_t* icon = nullptr;
    std::int32_t volume = 0, music = 0;
    bool music_paused = false, visible = true, tray = false;
    // A balance, not a flag: enabling adds one and disabling takes one away, so a cover that does
    // both leaves 0.
    int dialog_box = 0;
    bool operator==(const shell_view_t&) const = default;
};

// Setters write into the single value view, which a test can copy and compare whole. Window
// messages are recorded, and only the toggle command is acted on.
class fake_cover_shell_t final : public menus::cover_shell_t {
public:
    // The start values differ from the defaults of the view, so a cover that put back zeros
    // instead of what it found would fail the comparison. Each icon is its own object and so has
    // its own address.
    fake_cover_shell_t() {
        for (const std::int32_t id : {menus::notepad_icon, menus::cover_icon})
            icons[id] = std::make_shared<platform::image::picture_t>();
        view.title = u"halvorine";
        game_icon = std::make_shared<platform::image::picture_t>();
        view.icon = game_icon.get();
        view.volume = -700;
        view.music = 6400;
    }

    bool window_mode() override { return windowed; }
    // The caller says which display mode it asks about, so a test can give the two modes different
    // kinds and see which one was used.
    std::uint32_t cover_kind(bool window_mode) override { return window_mode ? window_kind : full_kind; }
    std::u16string window_title() override { return view.title; }
    void set_window_title(std::u16string_view title) override { view.title = title; }
    std::shared_ptr<const platform::image::picture_t> window_icon() override { return shown_icon(); }
    void set_window_icon(std::shared_ptr<const platform::image::picture_t> icon) override {
        // Keeps the picture alive while the view points at it. With the raw pointer alone, the
        // view could outlast the cover's own reference.
        held_icon = icon;
        view.icon = icon.get();
    }
    // An id not set up in the constructor yields an empty pointer, because the map's index
    // operator inserts one.
    std::shared_ptr<const platform::image::picture_t> icon_picture(std::int32_t icon) override { return icons[icon]; }
    std::int32_t master_volume() override { return view.volume; }
    void set_master_volume(std::int32_t volume) override { view.volume = volume; }
    std::int32_t music_state() override { return view.music; }
    void pause_music(std::int32_t state) override {
        // The state passed in replaces the stored one, so a cover that hands over a wrong state
        // shows up as a changed view.
        view.music = state;
        view.music_paused = true;
    }
    void resume_music(std::int32_t state) override {
        view.music = state;
        view.music_paused = false;
    }
    // Any command other than hide counts as showing the window.
    void show_window(int command) override { view.visible = command != win::sw::hide; }
    bool window_visible() override { return view.visible; }
    bool window_minimized() override { return false; }
    void activate_window() override {}
    // The window procedure's boss key: the covers' toggle.
    void send_to_window(std::uint32_t message, win::wparam_t wparam, win::lparam_t lparam) override {
        // Delivery is immediate: the toggle runs before this call returns. A cover that sends the
        // toggle from its own message hook is therefore still on the call stack while it is asked
        // to end.
        sent.emplace_back(message, wparam, lparam);
        if (message == win::wm::command && wparam == menus::disguise_command::toggle) {
            (void)menus::ToggleDisguise();
            // Read straight after the toggle, so a value still at the muted level shows the sound
            // had not yet been restored at that moment.
            volume_after_toggle = view.volume;
        }
    }
    void post_to_window(std::uint32_t message, win::wparam_t wparam, win::lparam_t lparam) override {
        // Posted messages are only recorded and nothing delivers them, so a test can look for a
        // quit without one taking place.
        posted.emplace_back(message, wparam, lparam);
    }
    bool add_tray_icon(std::u16string_view, std::shared_ptr<const platform::image::picture_t>) override {
        // A refused icon leaves the view without one, as if the call had not been made.
        view.tray = tray_answers;
        return tray_answers;
    }
    void remove_tray_icon() override { view.tray = false; }
    // Stands for the user's pick. The test sets it beforehand, and 0 picks nothing.
    std::uint32_t track_tray_menu() override { return tray_choice; }
    void enable_dialog_box(bool on) override { view.dialog_box += on ? 1 : -1; }
    void clear_to_black() override { ++blacks; }
    win::rect_t window_client() override { return {0, 0, 1280, 720}; }

    // Turns the raw pointer in the view back into shared ownership: the game's icon if that is
    // what is shown, otherwise the last one set.
    std::shared_ptr<const platform::image::picture_t> shown_icon() {
        return view.icon == game_icon.get() ? game_icon : held_icon;
    }

    shell_view_t view;
    bool windowed = true;
    // In these tests 0 means no cover, 2 the editor and 3 the tray, while 1 and 9 both give black.
    std::uint32_t window_kind = 2, full_kind = 2;
    bool tray_answers = true;
    std::uint32_t tray_choice = 0;
    int blacks = 0;
    // Empty until a toggle arrives through send_to_window, so comparing it with a number also
    // fails if the message never came.
    std::optional<std::int32_t> volume_after_toggle;
    std::shared_ptr<platform::image::picture_t> game_icon;
    std::shared_ptr<const platform::image::picture_t> held_icon;
    std::map<std::int32_t, std::shared_ptr<const platform::image::picture_t>> icons;
    std::vector<std::tuple<std::uint32_t, win::wparam_t, win::lparam_t>> sent, posted;
};

// A dialog's turn: what the test does to the dialog the presenter shows.
using dialog_turn_t = std::function<std::intptr_t(platform::dialog_t& dialog)>;

// Each test starts with a fresh fake shell, an empty memo and a save folder below the test's home.
// What the presenter showed is collected in shown, questions and captions.
class DisguiseTest : public ShellTest {
public:
    void SetUp() override {
        ShellTest::SetUp();
        file_roots_t roots = DefaultFileNameRoots();
        // Both roots point at the same folder, so the memo lands there whichever of the two its
        // path is built from.
        roots.saved_games = home_ / "saves";
        roots.documents = home_ / "saves";
        SetFileNameRoots(roots);
        fake = std::make_shared<fake_cover_shell_t>();
        menus::SetCoverShell(fake);
        // The memo state lives outside the covers. Text left pending by one test would otherwise
        // appear in the next test's editor.
        menus::Memo() = {};
        shell::SetDialogPresenter([this](const shell::dialog_request_t& r) -> std::intptr_t {
            // Recorded before anything can return early, so a dialog nobody queued an answer for
            // still counts in shown.
            shown.push_back(r.resource);
            if (r.resource == menus::confirm_dialog_resource && r.dialog) {
                // Read before the turn runs, because the turn may end the dialog.
                questions.push_back(r.dialog->item_text(menus::confirm_text_control));
                captions.push_back(r.dialog->text());
            }
            // An unexpected dialog is cancelled instead of waiting for an answer.
            if (turns.empty() || !r.dialog) return shell::dialog_result::cancel;
            // The turn leaves the queue before it runs. It may itself open a dialog, as F1 in the
            // editor does, and that inner dialog must find the next turn at the front, not this
            // one again.
            dialog_turn_t turn = std::move(turns.front());
            turns.pop_front();
            return turn(*r.dialog);
        });
    }
    void TearDown() override {
        // Some tests end with a cover still up. It has to close while the fake is installed, since
        // closing puts the window and sound back through the shell.
        if (TDISGUISE* cover = menus::ActiveDisguise()) cover->CloseActive();
        menus::SetCoverShell(nullptr);
        SetFileNameRoots(DefaultFileNameRoots());
        ShellTest::TearDown();
    }

    // The button's result code is also its control id. The click decides the outcome: Yes and No
    // both return cancel from here, yet the covers tell them apart.
    static dialog_turn_t answer(std::intptr_t button) {
        return [button](platform::dialog_t& d) {
            EXPECT_TRUE(platform::dialog_input::click(d, static_cast<std::int32_t>(button)));
            return shell::dialog_result::cancel;
        };
    }
    // The editor: types the text, then presses a key through the dialog's
    // own accelerators (F1), or sends a command.
    static dialog_turn_t edit_then_key(std::u16string text, std::uint16_t key) {
        return [text, key](platform::dialog_t& d) {
            // An empty text leaves the edit control as it was loaded, so the same helper can close
            // the editor without changing the memo.
            if (!text.empty()) EXPECT_TRUE(platform::dialog_input::type_text(d, menus::notepad_edit_control, text));
            win::message_t down;
            down.message = win::wm::keydown;
            down.wparam = key;
            const win::accelerator_t* a = win::match_accelerator(d.accelerators(), down);
            EXPECT_TRUE(a) << "the editor does not take the key";
            // The 1 marks the command as coming from an accelerator, as Windows does. The send
            // helper passes 0, the mark of a menu choice.
            if (a) d.send_command(a->command, 1);
            return shell::dialog_result::cancel;
        };
    }
    static dialog_turn_t send(std::uint16_t command) {
        return [command](platform::dialog_t& d) {
            d.send_command(command, 0);
            return shell::dialog_result::cancel;
        };
    }
    // The loop gives up without the dialog ending (the program quits).
    static dialog_turn_t give_up() {
        return [](platform::dialog_t&) { return shell::dialog_result::cancel; };
    }

    // A window for the messages the covers see (the hooks take no other).
    win::window_t& window() {
        // Created on first use and reused afterwards, so tests that never call a hook make no
        // window.
        if (!window_) {
            win::create_params_t params;
            params.class_name = "disguise_test";
            params.procedure = [](win::window_t&, std::uint32_t, win::wparam_t, win::lparam_t) -> win::lresult_t {
                return 0;
            };
            std::string error;
            window_ = win::window_t::create(params, error);
            EXPECT_TRUE(window_) << error;
        }
        return *window_;
    }

    // What the editor shows when it is opened (and closed again with F1 and Yes).
    std::u16string memo_shown() {
        std::u16string loaded;
        // The text is read before F1, since Yes ends the dialog. Capturing locals by reference
        // works because the whole dialog runs before ToggleDisguise returns.
        turns = {[&](platform::dialog_t& d) {
            loaded = d.item_text(menus::notepad_edit_control);
            return edit_then_key(u"", platform::input::vk::f1)(d);
        },
                 answer(shell::dialog_result::yes)};
        EXPECT_TRUE(menus::ToggleDisguise());
        return loaded;
    }

    std::vector<std::uint8_t> memo_bytes() {
        const std::filesystem::path file = memo_file();
        // Binary mode keeps the byte order mark and the CR LF pairs as they are on disk. A missing
        // file gives an empty vector, not an error.
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::filesystem::path memo_file() {
        return std::filesystem::path(platform::text::utf16_to_utf8(menus::MemoPath()));
    }
    // Writes the mark FF FE and then each code unit with its low byte first: the letter m, U+006D,
    // becomes 6D 00.
    static std::vector<std::uint8_t> utf16le(std::u16string_view text) {
        std::vector<std::uint8_t> out{0xFF, 0xFE};
        for (const char16_t c : text) {
            out.push_back(static_cast<std::uint8_t>(c & 0xFF));
            out.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        return out;
    }

    std::shared_ptr<fake_cover_shell_t> fake;
    // Used from the front, one for each dialog shown, nested ones included.
    std::deque<dialog_turn_t> turns;
    std::vector<std::int32_t> shown;
    // Filled together, for confirmation dialogs only, so the same index in both belongs to the
    // same question.
    std::vector<std::u16string> questions, captions;
};

// The kind each display mode's setting chooses.
TEST_F(DisguiseTest, TheSettingOfTheDisplayModeChoosesTheCover) {
    enum class seen_t { none, black, hide, notepad_window, notepad_full };
    struct row_t {
        bool windowed;
        std::uint32_t window_kind, full_kind;
        bool tray_answers;
        // What ToggleDisguise returns. The editor rows expect true as well, although their cover
        // has already gone by then.
        bool toggled;
        seen_t seen;
    };
    const row_t rows[] = {
        {true, 0, 2, true, false, seen_t::none},          // window mode: 0 does nothing
        {false, 0, 2, true, true, seen_t::notepad_full},  // full screen: its own setting
        {true, 2, 0, true, true, seen_t::notepad_window},
        {true, 1, 2, true, true, seen_t::black},
        {true, 9, 2, true, true, seen_t::black},  // any other kind is black
        {true, 3, 2, true, true, seen_t::hide},
        {true, 3, 2, false, true, seen_t::black},  // no tray: black follows
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(::testing::Message() << "window " << row.windowed << " kinds " << row.window_kind << "/"
                                          << row.full_kind << " tray " << row.tray_answers);
        fake->windowed = row.windowed;
        fake->window_kind = row.window_kind;
        fake->full_kind = row.full_kind;
        fake->tray_answers = row.tray_answers;
        seen_t seen = seen_t::none;
        // The editor exists only while its dialog runs, so it has to be identified from inside the
        // turn. Black and tray covers are still up after the toggle and are identified there.
        turns = {[&](platform::dialog_t& d) {
            auto* cover = dynamic_cast<menus::TDISGUISE_NOTEPAD*>(menus::ActiveDisguise());
            EXPECT_TRUE(cover);
            if (cover) seen = cover->fullScreen ? seen_t::notepad_full : seen_t::notepad_window;
            EXPECT_EQ(fake->view.title, u"Untitled - Notepad");
            EXPECT_EQ(fake->view.icon, fake->icons[menus::notepad_icon].get());
            EXPECT_EQ(d.item(menus::notepad_edit_control)->rect().cx, d.rect().cx) << "the editor fills the window";
            return edit_then_key(u"", platform::input::vk::f1)(d);
        },
                 answer(shell::dialog_result::yes)};
        // Asked before a cover is up, so the answer rests on the kind set for the current display
        // mode. The row with the refused tray icon still counts as enabled.
        EXPECT_EQ(menus::IsDisguiseOnOrEnabled(), row.seen != seen_t::none);
        EXPECT_EQ(menus::ToggleDisguise(), row.toggled);
        if (TDISGUISE* cover = menus::ActiveDisguise()) {
            // Hide is tested first, so the result stays right even if that type derives from the
            // black one.
            if (dynamic_cast<menus::TDISGUISE_HIDE*>(cover)) seen = seen_t::hide;
            else if (dynamic_cast<menus::TDISGUISE_BLACK*>(cover)) seen = seen_t::black;
            EXPECT_TRUE(menus::IsDisguiseOnOrEnabled());
            EXPECT_EQ(fake->view.icon, fake->icons[menus::cover_icon].get());
            EXPECT_EQ(fake->view.visible, seen != seen_t::hide);
            // Ends the cover without a question, which is why these rows need no answer.
            cover->CloseActive();
        }
        EXPECT_EQ(seen, row.seen);
        // Rows that open no dialog leave both turns queued, and the first one refers to locals of
        // this pass.
        turns.clear();
    }
}

// However a cover ends, the window, the sound, the music and the dialog
// mode are as the cover found them.
TEST_F(DisguiseTest, EveryWayOutLeavesTheShellAsFound) {
    struct row_t {
        const char* path;
        std::uint32_t kind;
        std::function<void(DisguiseTest&)> run;
        // Whether the way out must post the quit message, which tells leaving the cover apart from
        // leaving the program.
        bool quits;
    };
    const row_t rows[] = {
        {"black, the key and Yes", 1,
         [](DisguiseTest& t) {
             ASSERT_TRUE(menus::ToggleDisguise());
             // Queued only now because starting the black cover opens no dialog.
             t.turns = {answer(shell::dialog_result::yes)};
             EXPECT_TRUE(menus::ToggleDisguise());
         },
         false},
        {"tray, a left click and Yes", 3,
         [](DisguiseTest& t) {
             ASSERT_TRUE(menus::ToggleDisguise());
             // The question needs the window it is drawn in.
             t.turns = {[&t](platform::dialog_t& d) {
                 EXPECT_TRUE(t.fake->view.visible);
                 return answer(shell::dialog_result::yes)(d);
             }};
             // The tray callback carries the mouse message in its last parameter. The result 0
             // means the hook has dealt with the message.
             EXPECT_EQ(menus::ActiveDisguise()->HookMessage(t.window(), menus::tray_callback_message, 1,
                                                            win::wm::lbuttonup),
                       0);
             // Closed from inside its own hook, the cover went only once the
             // hook had returned.
             EXPECT_EQ(t.fake->volume_after_toggle, -10000);
         },
         false},
        {"tray, Exit from the menu and Yes", 3,
         [](DisguiseTest& t) {
             ASSERT_TRUE(menus::ToggleDisguise());
             // The right click opens the tray menu, and this is the entry it will report as
             // chosen.
             t.fake->tray_choice = menus::disguise_command::tray_exit;
             t.turns = {answer(shell::dialog_result::yes)};
             (void)menus::ActiveDisguise()->HookMessage(t.window(), menus::tray_callback_message, 1,
                                                        win::wm::rbuttonup);
             EXPECT_FALSE(t.fake->view.tray);
             // The program ends with the cover still up; the window stays gone.
             menus::ActiveDisguise()->CloseActive();
             EXPECT_FALSE(t.fake->view.visible);
             // After an exit the cover leaves the window hidden, so the row shows it by hand.
             // Otherwise the comparison shared by all rows would fail on visibility.
             t.fake->view.visible = true;
         },
         true},
        {"editor, F1 and Yes", 2,
         [](DisguiseTest& t) {
             t.turns = {edit_then_key(u"x", platform::input::vk::f1), answer(shell::dialog_result::yes)};
             EXPECT_TRUE(menus::ToggleDisguise());
         },
         false},
        {"editor, Exit and Yes", 2,
         [](DisguiseTest& t) {
             t.turns = {send(menus::disguise_command::exit), answer(shell::dialog_result::yes)};
             EXPECT_TRUE(menus::ToggleDisguise());
         },
         true},
        {"editor, the program quits inside it", 2,
         [](DisguiseTest& t) {
             // No question is queued because none is asked: the loop returns with its dialog still
             // open, and the cover must clean up all the same.
             t.turns = {give_up()};
             EXPECT_TRUE(menus::ToggleDisguise());
         },
         false},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.path);
        fake->window_kind = row.kind;
        // A quit posted by an earlier row would otherwise be counted for this one.
        fake->posted.clear();
        const shell_view_t found = fake->view;
        row.run(*this);
        EXPECT_EQ(menus::ActiveDisguise(), nullptr);
        EXPECT_TRUE(fake->view == found);
        // Already covered by the comparison of the whole view, but a failure here prints the two
        // values.
        EXPECT_EQ(fake->view.title, found.title);
        EXPECT_EQ(fake->view.volume, found.volume);
        EXPECT_EQ(fake->view.dialog_box, 0);
        const bool quit_posted =
            std::find(fake->posted.begin(), fake->posted.end(),
                      std::make_tuple(shell::user_message::quit_now, win::wparam_t{0}, win::lparam_t{0})) !=
            fake->posted.end();
        EXPECT_EQ(quit_posted, row.quits);
        turns.clear();
    }
}

TEST_F(DisguiseTest, NoToTheQuestionKeepsTheCoverMutedAndTitled) {
    fake->window_kind = 1;
    const shell_view_t found = fake->view;
    ASSERT_TRUE(menus::ToggleDisguise());
    EXPECT_EQ(fake->view.volume, -10000);
    EXPECT_TRUE(fake->view.music_paused);
    // The fake stores whatever state the pause hands over, so an equal value means it was passed
    // on unchanged.
    EXPECT_EQ(fake->view.music, found.music) << "the music's state goes with the pause";
    turns = {answer(shell::dialog_result::no)};
    // The answer No makes the toggle report false, and the cover stays in place with the sound
    // still muted.
    EXPECT_FALSE(menus::ToggleDisguise());
    ASSERT_NE(menus::ActiveDisguise(), nullptr);
    EXPECT_EQ(fake->view.volume, -10000);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], u"Would you like to return it?");
    // The black cover's caption is empty: the product's stands in.
    EXPECT_EQ(captions[0], UiText::product_info());
    EXPECT_TRUE(menus::ActiveDisguise()->DrawOver());
    EXPECT_EQ(fake->blacks, 1);
    // Closing the window asks too: No keeps the game, Yes lets it close.
    turns = {answer(shell::dialog_result::no), answer(shell::dialog_result::yes)};
    // Each call opens its own question and takes one turn. A result of 1 stops the close and 0
    // lets it go on, and neither ends the cover.
    EXPECT_EQ(menus::ActiveDisguise()->AskExit(nullptr, nullptr, 0, false), 1);
    EXPECT_EQ(menus::ActiveDisguise()->AskExit(nullptr, nullptr, 0, false), 0);
    EXPECT_EQ(questions.back(), u"Are you sure you want to exit?");
}

TEST_F(DisguiseTest, TheTrayCoverInFullScreenReturnsWithoutAsking) {
    fake->windowed = false;
    fake->full_kind = 3;
    ASSERT_TRUE(menus::ToggleDisguise());
    EXPECT_FALSE(fake->view.visible);
    // The hidden window turns the show value 2 into 0. A black cover passes the same value through
    // unchanged.
    EXPECT_EQ(menus::ActiveDisguise()->ValueHook(2), 0) << "an inactive game stays hidden";
    // No answer is queued. Had a question been asked, it would have been cancelled and recorded in
    // shown.
    EXPECT_TRUE(menus::ToggleDisguise());
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(fake->view.visible);
    EXPECT_FALSE(fake->view.tray);
    // Other messages pass on; the tray's exit while hidden asks, and No
    // keeps everything.
    fake->windowed = true;
    fake->window_kind = 3;
    ASSERT_TRUE(menus::ToggleDisguise());
    // A result of 1 tells the caller to go on handling the message.
    EXPECT_EQ(menus::ActiveDisguise()->HookMessage(window(), win::wm::paint, 0, 0), 1);
    fake->tray_choice = menus::disguise_command::tray_exit;
    turns = {answer(shell::dialog_result::no)};
    // Still 0 after No: the tray message was dealt with, even though nothing changed.
    EXPECT_EQ(menus::ActiveDisguise()->HookMessage(window(), menus::tray_callback_message, 1, win::wm::rbuttonup), 0);
    EXPECT_TRUE(fake->view.tray);
    EXPECT_TRUE(fake->posted.empty());
}

TEST_F(DisguiseTest, TheMemoIsUtf16WithItsMarkAndCrLf) {
    fake->window_kind = 2;
    // Holds a lone LF and a lone CR, and each must become a CR LF pair in the file.
    turns = {edit_then_key(u"memo\nline two\rend", platform::input::vk::f1), answer(shell::dialog_result::yes)};
    ASSERT_TRUE(menus::ToggleDisguise());
    EXPECT_EQ(memo_bytes(), utf16le(u"memo\r\nline two\r\nend"));
    EXPECT_FALSE(menus::Memo().memoPending);
    // Next time the file's text is shown, its line ends made CR LF.
    std::ofstream(memo_file(), std::ios::binary) << "a\nb";
    EXPECT_EQ(memo_shown(), u"a\r\nb");
}

TEST_F(DisguiseTest, AMemoThatCannotBeWrittenShowsAgainNextTime) {
    // The save folder is a file: nothing can be written below it.
    std::ofstream(home_ / "blocked") << "";
    file_roots_t roots = DefaultFileNameRoots();
    roots.saved_games = home_ / "blocked";
    roots.documents = home_ / "blocked";
    SetFileNameRoots(roots);
    fake->window_kind = 2;
    turns = {edit_then_key(u"kept", platform::input::vk::f1), answer(shell::dialog_result::yes)};
    // A failed save does not keep the cover up. The toggle succeeds, and the text waits in memory.
    ASSERT_TRUE(menus::ToggleDisguise());
    EXPECT_NE(log_utf8().find("Error: TDISGUISE_NOTEPAD: The memo cannot be written."), std::string::npos);
    EXPECT_TRUE(menus::Memo().memoPending);
    // There is no file to read here, so the text can only come from the pending memo.
    EXPECT_EQ(memo_shown(), u"kept");
}

TEST_F(DisguiseTest, NoInTheEditorKeepsItsDialogAndTheCaptionIsTheEditors) {
    fake->window_kind = 2;
    // This one turn raises three questions from inside the editor, which use up the answers No, No
    // and Yes in that order.
    turns = {[&](platform::dialog_t& d) {
        // F1 then No: the editor stays; Escape then No: it stays; F1 and Yes.
        (void)edit_then_key(u"", platform::input::vk::f1)(d);
        EXPECT_FALSE(d.ended());
        d.send_command(menus::disguise_command::escape, 0);
        EXPECT_FALSE(d.ended());
        (void)edit_then_key(u"", platform::input::vk::f1)(d);
        EXPECT_TRUE(d.ended());
        return shell::dialog_result::cancel;
    },
             answer(shell::dialog_result::no), answer(shell::dialog_result::no), answer(shell::dialog_result::yes)};
    ASSERT_TRUE(menus::ToggleDisguise());
    ASSERT_EQ(captions.size(), 3u);
    EXPECT_EQ(captions[0], u"Notepad");
    EXPECT_EQ(questions[1], u"Are you sure you want to exit?");
    // The exit question was answered No and the last Yes only left the cover, so no quit may be
    // posted.
    EXPECT_TRUE(fake->posted.empty());
    EXPECT_EQ(menus::ActiveDisguise(), nullptr);
}

// The service the shell calls: without a cover it answers as none would.
TEST_F(DisguiseTest, TheServiceReachesTheActiveCover) {
    menus::InstallCoverService();
    fake->window_kind = 0;
    EXPECT_FALSE(shell::CoverService->available());
    fake->window_kind = 1;
    EXPECT_TRUE(shell::CoverService->available());
    EXPECT_FALSE(shell::CoverService->active());
    // With no cover up the answer is 2, distinct from the 0 and 1 a cover gives for closing and
    // staying.
    EXPECT_EQ(shell::CoverService->close_query(), 2);
    shell::CoverService->toggle();
    ASSERT_TRUE(shell::CoverService->active());
    EXPECT_TRUE(shell::CoverService->draw());
    EXPECT_EQ(fake->blacks, 1);
    EXPECT_EQ(shell::CoverService->inactive_show(2), 2);
    turns = {answer(shell::dialog_result::yes)};
    // Agreeing to close leaves the cover up, so the toggle below needs an answer of its own.
    EXPECT_EQ(shell::CoverService->close_query(), 0);
    turns = {answer(shell::dialog_result::yes)};
    shell::CoverService->toggle();
    EXPECT_FALSE(shell::CoverService->active());
    // A cover still up when the window goes goes with it.
    fake->window_kind = 3;
    // Taken after the black cover has ended, so it holds the shell's own state and not a muted
    // one.
    const shell_view_t found = fake->view;
    shell::CoverService->toggle();
    ASSERT_TRUE(fake->view.tray);
    // The hook reports 1, so the destroy message carries on, yet the cover has already ended and
    // put everything back.
    EXPECT_EQ(shell::CoverService->message(window(), win::wm::destroy, 0, 0), 1);
    EXPECT_FALSE(shell::CoverService->active());
    EXPECT_TRUE(fake->view == found);
}

// The boss key from outside the editor's own loop (the window menu, the
// tray) reaches its dialog: the cover lives until that loop is done.
TEST_F(DisguiseTest, TheKeyFromOutsideTheEditorGoesToItsDialog) {
    fake->window_kind = 2;
    // The toggle here is nested in the one that opened the editor. Its question takes the queued
    // Yes and ends the dialog, but the cover object must remain until the outer call returns.
    turns = {[&](platform::dialog_t& d) {
        (void)menus::ToggleDisguise();
        EXPECT_TRUE(d.ended());
        EXPECT_NE(dynamic_cast<menus::TDISGUISE_NOTEPAD*>(menus::ActiveDisguise()), nullptr);
        return shell::dialog_result::cancel;
    },
             answer(shell::dialog_result::yes)};
    const shell_view_t found = fake->view;
    EXPECT_TRUE(menus::ToggleDisguise());
    EXPECT_EQ(menus::ActiveDisguise(), nullptr);
    EXPECT_TRUE(fake->view == found);
}

TEST_F(DisguiseTest, TheKeyWhileItsQuestionIsUpAsksNothingMore) {
    fake->window_kind = 1;
    ASSERT_TRUE(menus::ToggleDisguise());
    // Runs while the question is open. Both the toggle and the close request are turned down at
    // once, with false and 1, so no second dialog appears on top.
    turns = {[&](platform::dialog_t& d) {
        EXPECT_FALSE(menus::ToggleDisguise());
        EXPECT_EQ(menus::ActiveDisguise()->AskExit(nullptr, nullptr, 0, false), 1);
        return answer(shell::dialog_result::yes)(d);
    }};
    EXPECT_TRUE(menus::ToggleDisguise());
    // Only the one question was shown, although three calls could have raised one.
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(menus::ActiveDisguise(), nullptr);
}

}  // namespace
