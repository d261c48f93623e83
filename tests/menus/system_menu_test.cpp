/*
 * Opens the system menu on a real stack of top-level menus and checks what its entries, the toggle
 * and window commands do to it. Choices go straight to the menu's widget, while window messages go
 * through the procedure of the menu's host process. The results are read from the stack, from the
 * sounds played and from the messages left in the queue, which the tests take out instead of
 * letting the shell act on them. The permission flags and the shell's state are shared and must be
 * set before a menu opens; the queue must be drained before a step whose messages are counted.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "adv/adv_runtime.h"
#include "app/main_window.h"
#include "app/shell_fixture.h"
#include "app/shell_state.h"
#include "common/service_fakes.h"
#include "menu_sound_fixture.h"
#include "menus/message_box.h"
#include "menus/save_load_menu.h"
#include "menus/system_menu.h"
#include "menus/system_menu_service.h"
#include "menus/toplevel.h"
#include "olib/process.h"
#include "ui/menu/menu2.h"

namespace win = platform::window;
namespace wm = win::wm;
namespace mb = shell::mb;
using menu2::Grid;
using menus::system_menu_t;

namespace {

// The rows of the entries, in their order.
constexpr int save_row = 0, load_row = 1, mode_row = 2, settings_row = 3, title_row = 4, exit_row = 5,
              back_row = 6;

// Most tests open a menu, drain the queue, act, and then look at the queue and the stack.
class SystemMenu : public MenuSoundTest {
protected:
    // All three entries are permitted by default, so a test names only what it forbids.
    void SetUp() override {
        MenuSoundTest::SetUp();
        set_flags(true, true, true);
    }
    // The menus close before the queue is drained, so that messages posted by the closing do not
    // reach the next test. The flags are stored outside the fixture and are therefore put back as
    // well.
    void TearDown() override {
        menus::CloseAllToplevelMenus();
        drain();
        set_flags(true, true, true);
        MenuSoundTest::TearDown();
    }

    // The right to return to the title is stored under the restart flag.
    static void set_flags(bool load, bool save, bool title) {
        adv::StoreSystemFlag(adv::system_flag::load_enable, load);
        adv::StoreSystemFlag(adv::system_flag::save_enable, save);
        adv::StoreSystemFlag(adv::system_flag::restart_enable, title);
    }
    // The newest system menu on the stack, or null.
    static system_menu_t* system_menu() {
        for (const auto& m : menus::ToplevelMenus())
            if (auto* s = dynamic_cast<system_menu_t*>(m.get())) return s;
        return nullptr;
    }
    // The stack owns the menu, so the reference dies once the menu closes. Loops have to open a
    // new one in each round.
    static system_menu_t& open() {
        EXPECT_TRUE(menus::OpenSystemMenu());
        system_menu_t* menu = system_menu();
        EXPECT_NE(menu, nullptr);
        return *menu;
    }
    // Hands the choice to the widget as if the player had accepted the row; the entries form a
    // single column, hence column 0. by_mouse matters to the settings entry, which asks for a
    // different page after a click.
    static void decide(system_menu_t& menu, int row, bool by_mouse = false) {
        const Grid cell{0, row};
        menu.widget()->Decide(true, &cell, by_mouse);
    }
    // A refusal carries no cell, unlike a choice.
    static void cancel(system_menu_t& menu) { menu.widget()->Decide(false, nullptr, false); }
    // A message through the host's window procedure: 0 when a menu
    // consumed it.
    std::int32_t send(std::uint32_t message, win::wparam_t wparam = 0) {
        // The host must be the top process; otherwise the result is -1, which can be confused
        // neither with 0 for a consumed message nor with 1 for one that passes through.
        CProcess* host = CProcess::Top();
        EXPECT_TRUE(host && host->IsNamed("SystemMenu"));
        if (!host || !host->IsNamed("SystemMenu")) return -1;
        return host->WndProc(window_.get(), message, wparam, 0);
    }
    std::vector<win::message_t> take_queue() {
        // Removes the messages while reading them, so a second call returns only what was posted
        // in between.
        std::vector<win::message_t> out;
        win::message_t m;
        while (win::peek_message(m, true)) out.push_back(m);
        return out;
    }
    static std::u16string text_of(system_menu_t& menu, int row) {
        return menu.widget()->columns.at(0).cells.at(std::size_t(row)).text;
    }
};

}  // namespace

TEST_F(SystemMenu, EntriesTheFlagsForbidAreGreyAndRefused) {
    struct row_t {
        const char* name;
        bool load, save, title;
        int row;
    };
    const row_t rows[] = {
        {"saving forbidden", true, false, true, save_row},
        {"loading forbidden", false, true, true, load_row},
        {"the title forbidden", true, true, false, title_row},
    };
    // Each case forbids exactly one entry, so the loop over the rows also shows that a flag does
    // not grey its neighbours.
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        // Set before opening, because the entries are expected to have their colours as soon as
        // the menu is open.
        set_flags(r.load, r.save, r.title);
        system_menu_t& menu = open();
        for (int row = 0; row <= back_row; ++row) {
            const auto& item = menu.widget()->columns.at(0).cells.at(std::size_t(row));
            const std::uint32_t expected =
                row == r.row ? menus::system_menu_disabled_color : menus::system_menu_enabled_color;
            EXPECT_EQ(item.colors[0], expected) << row;
            EXPECT_EQ(item.flags & menu2::item_text_flag::align_center, menu2::item_text_flag::align_center);
        }
        const std::size_t mark = sound_mark();
        // A grey entry can still be chosen. The refusal lies in the handling of the choice, which
        // plays se003 and changes nothing.
        decide(menu, r.row);
        EXPECT_EQ(sounds_since(mark), std::vector<std::u16string>{u"se003"});
        EXPECT_FALSE(menus::IsSaveLoadMenuOpen());
        EXPECT_EQ(menus::ToplevelMenus().size(), 1u) << "nothing opened, the menu stays";
        drain();
        menus::CloseAllToplevelMenus();
    }
}

TEST_F(SystemMenu, TheEntriesShowTheirTextsAndAnOpenSlotMenuGreysSaveAndLoad) {
    // The mode entry names the mode it would switch to, so window mode gives "To Fullscreen Mode".
    shell::Shell().window_mode = true;
    system_menu_t& menu = open();
    const std::vector<std::u16string> expected = {u"Save",     u"Load",      u"To Fullscreen Mode", u"Settings",
                                                  u"Return to Title", u"Exit Game", u"Back"};
    for (int row = 0; row <= back_row; ++row) EXPECT_EQ(text_of(menu, row), expected[std::size_t(row)]);
    EXPECT_TRUE(menu.widget()->wrap_vertical);
    menus::CloseAllToplevelMenus();

    ASSERT_TRUE(menus::OpenSaveMenu(true, false));
    // A direct opening succeeds above a script's slot menu, although the toggle would refuse
    // there. Save and load are grey even though their flags allow them.
    ASSERT_TRUE(menus::OpenSystemMenu());
    const auto& cells = system_menu()->widget()->columns.at(0).cells;
    EXPECT_EQ(cells.at(save_row).colors[0], menus::system_menu_disabled_color);
    EXPECT_EQ(cells.at(load_row).colors[0], menus::system_menu_disabled_color);
}

TEST_F(SystemMenu, SaveAndLoadOpenMemberMenusAboveTheSystemMenu) {
    for (int row : {save_row, load_row}) {
        SCOPED_TRACE(row);
        system_menu_t& menu = open();
        const std::size_t mark = sound_mark();
        decide(menu, row);
        EXPECT_EQ(sounds_since(mark), std::vector<std::u16string>{u"se001"});
        ASSERT_EQ(menus::ToplevelMenus().size(), 2u);
        // The newest menu stands at the front, so the slot menu comes before the system menu that
        // opened it.
        auto* slots = dynamic_cast<menus::save_load_menu_t*>(menus::ToplevelMenus().front().get());
        ASSERT_NE(slots, nullptr);
        // Compared as a truth value, so the load row also fails if it opens a save menu.
        EXPECT_EQ(row == save_row, dynamic_cast<menus::save_menu_t*>(slots) != nullptr);
        EXPECT_TRUE(slots->member());
        EXPECT_TRUE(menus::IsSystemMenuOpen());
        EXPECT_FALSE(menus::IsSystemMenuAvailable()) << "a slot menu is open";
        // The toggle closes the whole episode.
        EXPECT_TRUE(menus::ToggleSystemMenu());
        EXPECT_TRUE(menus::ToplevelMenus().empty());
    }
}

TEST_F(SystemMenu, TheModeEntryKeepsTheMenuAndTakesTheTextOfTheNewMode) {
    shell::Shell().window_mode = true;
    system_menu_t& menu = open();
    drain();
    decide(menu, mode_row);
    auto queue = take_queue();
    // The choice only posts the shell's command. The mode has not changed yet, and the menu stays
    // open to show the new text later.
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].message, wm::command);
    EXPECT_EQ(win::low_word(queue[0].wparam), shell::command::switch_screen_mode);
    EXPECT_TRUE(menus::IsSystemMenuOpen());

    // The shell's switch passes through and asks for the entry's renewal.
    EXPECT_EQ(send(wm::command, shell::command::switch_screen_mode), 1);
    queue = take_queue();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].message, menus::refresh_screen_mode);

    menu.widget()->size[0] = 100;  // a fixed width that the new text may not fit
    auto& item = menu.widget()->columns.at(0).cells.at(mode_row);
    const std::int32_t revision = item.revision;
    // Stands in for the shell's switch, which does not run here because the command was taken out
    // of the queue.
    shell::Shell().window_mode = false;
    EXPECT_EQ(send(menus::refresh_screen_mode), 1);
    EXPECT_EQ(text_of(menu, mode_row), u"To Window Mode");
    // The revision has to change along with the text, and 0 is not accepted as a new value.
    EXPECT_NE(item.revision, revision);
    EXPECT_NE(item.revision, 0);
    // The fixed width of 100 set above gives way to automatic sizing, so the menu is measured
    // again for the new text.
    EXPECT_EQ(menu.widget()->size[0], menu2::automatic);

    // No change, no renewal.
    const std::int32_t same = item.revision;
    // The message alone does not renew the entry. While the text already fits the mode, the
    // revision stays the same.
    EXPECT_EQ(send(menus::refresh_screen_mode), 1);
    EXPECT_EQ(item.revision, same);
    shell::Shell().window_mode = true;
    EXPECT_EQ(send(menus::refresh_screen_mode), 1);
    EXPECT_EQ(text_of(menu, mode_row), u"To Fullscreen Mode");
}

TEST_F(SystemMenu, SettingsCommandsCloseEveryMenuFirstThenComeBack) {
    for (std::uint32_t command : {shell::command::settings_page_first, shell::command::settings_page_last,
                                  shell::command::settings, shell::command::settings_first_page}) {
        SCOPED_TRACE(command);
        // A box opened by a window command, not a member, goes too.
        menus::OpenMessageBox(false, u"Question?", nullptr, mb::yesno, {});
        open();
        drain();
        // The host swallows the command, closes everything and posts the command again, so that it
        // arrives when no menu is left to catch it.
        EXPECT_EQ(send(wm::command, command), 0) << "consumed";
        EXPECT_TRUE(menus::ToplevelMenus().empty());
        EXPECT_FALSE(CProcess::IsTopNamed("SystemMenu"));
        const auto queue = take_queue();
        // Order matters: the mouse move comes first and the repeated command last, with its
        // original number unchanged.
        ASSERT_EQ(queue.size(), 2u);
        EXPECT_EQ(queue[0].message, wm::mousemove);
        EXPECT_EQ(queue[1].message, wm::command);
        EXPECT_EQ(queue[1].wparam, command);
    }
}

TEST_F(SystemMenu, TheSettingsEntryClosesTheEpisodeAndAsksForTheDialogByKeyOrClick) {
    for (bool by_mouse : {false, true}) {
        SCOPED_TRACE(by_mouse);
        // A box that is not a member does not belong to the menu's episode. The entry leaves it
        // open, whereas the window commands for the settings close every menu.
        menus::OpenMessageBox(false, u"Kept", nullptr, mb::ok, {});
        system_menu_t& menu = open();
        drain();
        const std::size_t mark = sound_mark();
        decide(menu, settings_row, by_mouse);
        EXPECT_EQ(sounds_since(mark), std::vector<std::u16string>{u"se001"});
        EXPECT_FALSE(menus::IsSystemMenuOpen());
        EXPECT_TRUE(menus::IsMessageBoxOpen()) << "not a member";
        const auto queue = take_queue();
        ASSERT_EQ(queue.size(), 1u);
        EXPECT_EQ(queue[0].message, wm::command);
        // A click asks for the settings at their first page; a choice by key sends the plain
        // settings command.
        EXPECT_EQ(queue[0].wparam, by_mouse ? shell::command::settings_first_page : shell::command::settings);
        menus::CloseAllToplevelMenus();
    }
}

TEST_F(SystemMenu, TitleAndExitAskTheShellAndKeepTheMenu) {
    struct row_t {
        int row;
        std::uint32_t message;
        win::wparam_t wparam;
    };
    // Both entries only post a request. The title goes through a shell command, while the exit
    // uses the window's ordinary close message with no parameter.
    for (const row_t& r : {row_t{title_row, wm::command, shell::command::return_to_title},
                           row_t{exit_row, wm::close, 0}}) {
        SCOPED_TRACE(r.row);
        system_menu_t& menu = open();
        drain();
        decide(menu, r.row);
        const auto queue = take_queue();
        ASSERT_EQ(queue.size(), 1u);
        EXPECT_EQ(queue[0].message, r.message);
        EXPECT_EQ(queue[0].wparam, r.wparam);
        // The menu is still open after the request, since closing it is not part of the choice.
        EXPECT_TRUE(menus::IsSystemMenuOpen());
        menus::CloseAllToplevelMenus();
    }
}

TEST_F(SystemMenu, TogglingCloseAQuestionFromTheMenuAndTheMenuWithoutAnAnswer) {
    open();
    std::vector<std::int32_t> answers;
    // The first argument makes the box a member, so it belongs to the menu's episode and closes
    // with it.
    menus::OpenMessageBox(true, u"Return to the title?", nullptr, mb::yesno,
                          [&](std::int32_t r) { answers.push_back(r); });
    EXPECT_FALSE(menus::IsSystemMenuAvailable()) << "a member box is busy";
    // The toggle works although the menu counts as unavailable: availability governs opening, and
    // here there is an open menu to close.
    EXPECT_TRUE(menus::ToggleSystemMenu());
    EXPECT_TRUE(menus::ToplevelMenus().empty());
    // Closing a question this way is not a No. Its callback is never called.
    EXPECT_TRUE(answers.empty());
}

TEST_F(SystemMenu, WithNoMenuOpenTheToggleRefusesWhileASlotMenuIsOpenOrTheShellCloses) {
    ASSERT_TRUE(menus::OpenLoadMenu(true));
    EXPECT_FALSE(menus::IsSystemMenuAvailable());
    // With no system menu on the stack the toggle can only try to open one, and the script's slot
    // menu forbids that. The slot menu itself is not closed by it.
    EXPECT_FALSE(menus::ToggleSystemMenu());
    EXPECT_FALSE(menus::IsSystemMenuOpen());
    menus::CloseAllToplevelMenus();

    // A shell that is closing blocks the opening even with an empty stack. The mark is taken back
    // below to show that nothing else stood in the way.
    shell::Shell().closing = 1;
    EXPECT_FALSE(menus::IsSystemMenuAvailable());
    EXPECT_FALSE(menus::ToggleSystemMenu());
    EXPECT_TRUE(menus::ToplevelMenus().empty());
    shell::Shell().closing = 0;

    EXPECT_TRUE(menus::IsSystemMenuAvailable());
    EXPECT_TRUE(menus::ToggleSystemMenu());
    EXPECT_TRUE(menus::IsSystemMenuOpen());
}

TEST_F(SystemMenu, BackAndCancelLeaveABoxWithoutTheMemberFlagOpen) {
    // The back entry and a cancel take different paths through the widget but must end alike: the
    // same sound, the menu closed, the foreign box untouched and unanswered.
    for (bool by_back : {true, false}) {
        SCOPED_TRACE(by_back);
        std::vector<std::int32_t> answers;
        menus::OpenMessageBox(false, u"Kept", nullptr, mb::yesno, [&](std::int32_t r) { answers.push_back(r); });
        system_menu_t& menu = open();
        const std::size_t mark = sound_mark();
        if (by_back)
            decide(menu, back_row);
        else
            cancel(menu);
        EXPECT_EQ(sounds_since(mark), std::vector<std::u16string>{u"se002"});
        EXPECT_FALSE(menus::IsSystemMenuOpen());
        EXPECT_TRUE(menus::IsMessageBoxOpen());
        EXPECT_TRUE(answers.empty());
        menus::CloseAllToplevelMenus();
    }
}

TEST_F(SystemMenu, OpeningASecondTimeAnswersFalseAndOpensNothing) {
    EXPECT_TRUE(menus::OpenSystemMenu());
    // The answer is false although a system menu is open: the result tells whether this call
    // opened one.
    EXPECT_FALSE(menus::OpenSystemMenu());
    EXPECT_EQ(menus::ToplevelMenus().size(), 1u);
}

TEST_F(SystemMenu, F6ThatClosesTheMenuSoundsAccepted) {
    // Connects the shell's system menu command to the menus. This test needs it because it sends
    // the command to the window instead of calling the toggle.
    menus::InstallSystemMenuService();
    std::vector<std::u16string> played;
    // Records the names asked for through the sound service, in place of the sound marks used by
    // the other tests.
    test_services::sound().play = [&](std::u16string_view name) { played.emplace_back(name); };
    window_->send(wm::command, shell::command::system_menu, 0);
    EXPECT_TRUE(menus::IsSystemMenuOpen());
    window_->send(wm::command, shell::command::system_menu, 0);
    EXPECT_FALSE(menus::IsSystemMenuOpen());
    // Opening and closing by the command both count as accepted, unlike the back entry, which
    // closes with se002.
    EXPECT_EQ(played, (std::vector<std::u16string>{u"se001", u"se001"}));

    ASSERT_TRUE(menus::OpenLoadMenu(true));
    played.clear();
    window_->send(wm::command, shell::command::system_menu, 0);
    EXPECT_FALSE(menus::IsSystemMenuOpen());
    // The script's load menu makes the toggle refuse, and the command reports that with se003. The
    // list was cleared before, so this is the only sound.
    EXPECT_EQ(played, std::vector<std::u16string>{u"se003"});
}
