// The choice menus, built and answered through the scripts' own functions
// in a real script host, and driven by the popup menus' input with keys,
// clicks and the system's key state as the player would.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "adv/adv_entry.h"
#include "adv/adv_runtime.h"
#include "adv/adv_start.h"
#include "adv/advance_modes.h"
#include "adv/backlog.h"
#include "adv/choices.h"
#include "adv/message_pages.h"
#include "adv/message_windows.h"
#include "adv/scenario_joins.h"
#include "adv/script_process.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "common/service_fakes.h"
#include "olib/log_stream.h"
#include "olib/shell_services.h"
#include "platform/input.h"
#include "scene_fixture.h"
#include "script/script_fixture.h"
#include "script/script_host.h"
#include "script/script_vars.h"
#include "ui/menu/popup_menu.h"

namespace {

namespace vk = platform::input::vk;

// The fixture puts the globals that choices touch into a known state, then creates a real script
// host and gives the popup menus a fake shell whose cursor and key state are members of the test.
// A test builds its menu with a Lua chunk passed to run and looks at it through shown. It answers
// either with frame, which sends raw input through the menus, or by calling SelectMenuEvent
// directly. The outcome is read back from the script variables, the choice history and the
// recorded sounds and debug lines.
class ChoicesTest : public SceneTest {
protected:
    // The state left by an earlier test is cleared before the services go in, and the script host
    // comes last, so the chunks run against finished services and an empty history.
    void SetUp() override {
        SceneTest::SetUp();
        reset_message_world();
        adv::MessageWindows() = {};
        adv::AdvanceModes() = {};
        adv::ScriptRuntime() = {};
        adv::SavePoints() = {};
        adv::ResetSystemFlags();
        adv::LoadReplay() = {};
        adv::ResetChoiceState();
        adv::ClearChoiceHistory();
        ProcessSettings() = Settings{};
        adv::InstallAdvServices();
        DIApplication = CDIApplication{};
        DIApplication.created = true;
        MainWindowHandle = &window_;
        CMenu::ResetInputState();
        CMenu::Shared().metrics = {};
        CMenu::Shared().metrics_read = true;
        auto& shell = test_services::fake<test_services::fake_shell_t>(ShellService);
        // The handle is read when the shell is asked, not here, so the game's window counts as
        // active for as long as MainWindowHandle is set.
        shell.active = [] { return MainWindowHandle; };
        // The comma expression writes both coordinates and then yields true, the answer for a
        // cursor position that could be read.
        shell.cursor = [this](std::int32_t& x, std::int32_t& y) { return x = px_, y = py_, true; };
        // This is a second source of keys beside DIApplication.keys. The hotkey tests set
        // system_keys_, while arrows and Return go through key, so a test has to drive the source
        // that its input is read from.
        shell.key_down = [this](std::uint8_t key) { return system_keys_[key]; };
        test_services::fake<test_services::fake_sound_t>(SoundService).play = [this](std::u16string_view name) {
            sounds.emplace_back(name);
        };
        orvik::LOG::set_debug_output([this](std::u16string_view line) { debug_lines.emplace_back(line); });
        adv::StoreSystemFlag(adv::system_flag::debug_msg_flag, true);
        DestroyScriptHost();
        ClearGlobalScriptVars();
        ASSERT_TRUE(CreateScriptHost());
        // `_select` takes all sixteen texts: the tests name only the ones they use.
        ASSERT_EQ(run("function sel(id, cancel, cursor, ...) local t = {...} "
                      "for i = #t + 1, 16 do t[i] = '' end _select(id, cancel, cursor, unpack(t, 1, 16)) end"),
                  "");
    }
    // Open menus are deleted first, while the script host and the choice state they may refer to
    // are still there.
    void TearDown() override {
        adv::DeleteAllPopupMenus();
        CMenu::ResetInputState();
        DestroyScriptHost();
        ClearGlobalScriptVars();
        // The callback holds a pointer to this fixture, so it has to be taken out before the
        // fixture is destroyed.
        orvik::LOG::set_debug_output(nullptr);
        adv::LoadReplay() = {};
        adv::ResetChoiceState();
        adv::ClearChoiceHistory();
        DIApplication = CDIApplication{};
        MainWindowHandle = nullptr;
        adv::ResetScenarioJoins();
        SceneTest::TearDown();
    }

    // The result is the chunk's error text, empty when it ran through, which is why the tests
    // compare it with an empty string.
    std::string run(const std::string& code) { return script_test::run_chunk(GetScriptHost()->state, code); }
    std::string value(const std::string& expression) {
        return script_test::expression_text(GetScriptHost()->state, expression);
    }
    // The debug lines that hold the text (any loading error when none is given).
    std::int32_t loading_errors(std::u16string_view text = u"Script Loading Error") const {
        // The comparison adds 0 or 1, so a line that holds the text twice still counts once.
        std::int32_t n = 0;
        for (const std::u16string& line : debug_lines) n += line.find(text) != std::u16string::npos;
        return n;
    }
    static std::int32_t var(const char* name) { return GetScriptVar(name); }

    // The one choice menu shown, or null.
    static adv::CSelectMenu* shown() {
        // Null also means that a second menu is open or that the single menu is of another class,
        // so a non-null result proves that nothing was left over beside the choice.
        const auto& menus = CMenu::Menus();
        return menus.size() == 1 ? dynamic_cast<adv::CSelectMenu*>(menus.front()) : nullptr;
    }
    static std::vector<std::u16string> item_texts(CMenu& menu) {
        std::vector<std::u16string> out;
        for (const auto& item : menu.items) out.push_back(item->text);
        return out;
    }
    // One frame of the popup menus' input; this frame's keys become the last.
    void frame() {
        // The update has to run before the copy. It compares this frame's keys with the previous
        // ones, and copying first would make a fresh press look like a key already held. The keys
        // in system_keys_ are not copied here.
        CMenu::UpdateAll(1.0 / 64);
        std::memcpy(DIApplication.previous_keys, DIApplication.keys, sizeof DIApplication.keys);
        DIApplication.previous_mouse = DIApplication.mouse;
    }
    // The high bit, 0x80, marks a key or button as down in DirectInput's state arrays.
    static void key(std::uint8_t code, bool down) { DIApplication.keys[code] = down ? 0x80 : 0; }

    // Its address serves as the window handle; the value is not used.
    int window_ = 0;  // stands for the main window
    // The cursor starts at -1, -1, outside the screen, so it rests on no row until a test moves
    // it.
    std::int32_t px_ = -1, py_ = -1;
    std::array<bool, 256> system_keys_{};
    std::vector<std::u16string> sounds, debug_lines;
};

// An item's text may begin with marks that are taken off before it is shown. The table pairs each
// spelling with the text, flags, colour and hotkeys that the built item must have.
TEST_F(ChoicesTest, ItemMarksGiveTextFlagsColourKeysAndTheDefaultCursor) {
    struct row_t {
        const char* text;
        std::u16string shown;
        std::uint32_t flags, colour;
        std::vector<std::uint8_t> keys;
        bool is_default;
    };
    // After '&' comes the hotkey. A plain key or one with '+' is shown behind the text, as in
    // "Yes(y)", while '-' keeps the key but hides it. Letters are stored as capitals, and a digit
    // answers on the number pad too, so '5' gives two keys. The disabled marks '*' and '@' differ
    // in their flag but share a colour.
    const std::vector<row_t> rows = {
        {"&+yYes", u" Yes(y)", 0, 0xFFFFFFFF, {'Y'}, false},
        {"&-yYes", u" Yes ", 0, 0xFFFFFFFF, {'Y'}, false},
        {"&yYes", u" Yes(y)", 0, 0xFFFFFFFF, {'Y'}, false},
        {"&5Five", u" Five(5)", 0, 0xFFFFFFFF, {'5', vk::numpad0 + 5}, false},
        {"*Gone", u" Gone ", 0x8, 0xFF0090FF, {}, false},
        {"@Held", u" Held ", 0x10, 0xFF0090FF, {}, false},
        {"+Wide", u" Wide ", 0x4, 0xFFFFFFFF, {}, false},
        {"!There", u" There ", 0, 0xFFFFFFFF, {}, true},
        // A character below 'A' that is no mark stays in the text.
        {"1 more", u" 1 more ", 0, 0xFFFFFFFF, {}, false},
    };
    for (const row_t& row : rows) {
        // A plain item goes in first so that the marked one has index 1. An index of 0 in the
        // hotkey entry or the default cursor would then show up as wrong.
        ASSERT_EQ(run("_newmenu(0); _param('first', 7, ''); _param('" + std::string(row.text) + "', 42, 'tip')"), "");
        adv::CSelectMenu* menu = shown();
        ASSERT_NE(menu, nullptr) << row.text;
        ASSERT_EQ(menu->items.size(), 2u) << row.text;
        const CMenu::item_t& item = *menu->items[1];
        EXPECT_EQ(item.text, row.shown) << row.text;
        EXPECT_EQ(item.flags, row.flags) << row.text;
        EXPECT_EQ(item.color, row.colour) << row.text;
        EXPECT_EQ(item.value, 42) << row.text;
        EXPECT_EQ(item.help_text, std::optional<std::u16string>(u"tip")) << row.text;
        std::vector<std::uint8_t> keys;
        // The hotkey table may be absent when no item asked for a key; the list then stays empty,
        // which is what the rows without keys expect.
        if (menu->hotkeys)
            for (const auto& [k, entry] : *menu->hotkeys) {
                keys.push_back(k);
                EXPECT_EQ(entry.index, 1) << row.text;
            }
        EXPECT_EQ(keys, row.keys) << row.text;
        // A default cursor of -1 means that no item carried the '!' mark.
        EXPECT_EQ(adv::Choices().default_cursor, row.is_default ? 1 : -1) << row.text;
        ASSERT_EQ(run("_clearmenu()"), "");
        EXPECT_TRUE(CMenu::Menus().empty()) << row.text;
    }
    // An item of marks only clears the menu, and the first item given a key keeps it.
    ASSERT_EQ(run("_newmenu(0); _param('&aA', 1, ''); _param('&aB', 2, '')"), "");
    // Both items ask for 'A'. The entry still points at index 0, so the second request did not
    // replace the first.
    EXPECT_EQ(shown()->hotkeys->at('A').index, 0);
    ASSERT_EQ(run("_param('!*', 3, '')"), "");
    EXPECT_TRUE(CMenu::Menus().empty());
}

// A disabled item has to refuse all three ways of picking it, even with the cursor already on it.
// At the end the item is made selectable, which shows that the hotkey was wired up and that the
// flag alone had held it back.
TEST_F(ChoicesTest, StarAndAtItemsCannotBePickedByClickEnterOrHotkey) {
    for (const char* mark : {"*", "@"}) {
        SCOPED_TRACE(mark);
        adv::DeleteAllPopupMenus();
        adv::ClearChoiceHistory();
        system_keys_ = {};
        // The mark follows the hotkey, giving '&g*Gone' or '&g@Gone': an item with the key G that
        // is also disabled.
        ASSERT_EQ(run(std::string("_newmenu(0); _param('&g") + mark + "Gone', 5, ''); _param('Stay', 6, ''); "
                      "sel(1, false, 0)"),
                  "");
        adv::CSelectMenu* menu = shown();
        ASSERT_NE(menu, nullptr);
        menu->current = 0;  // the cursor is put on the disabled item by force
        frame();            // a frame without keys lets the opening block go
        // 99 is neither an index nor a code in this menu, so any answer written to the variable
        // would be noticed.
        SetScriptVar("Result", 99);

        // The key is held for one frame and released for the next, so that Return is no longer
        // down when the click is tried.
        key(vk::return_, true);
        frame();
        key(vk::return_, false);
        frame();
        CMenu::rect_t row;
        ASSERT_TRUE(menu->GetItemRect(row, 0));
        // Two pixels in from the corner puts the cursor inside the first row, whatever place the
        // menu was given.
        px_ = row.left + 2, py_ = row.top + 2;
        // Press and release each get a frame, so a pick on either edge would be caught.
        DIApplication.mouse.buttons[0] = 0x80;
        frame();
        DIApplication.mouse.buttons[0] = 0;
        frame();
        system_keys_['G'] = true;
        frame();
        ASSERT_EQ(shown(), menu);
        EXPECT_EQ(var("Result"), 99);
        EXPECT_TRUE(adv::ChoiceHistory().empty());

        // The same hotkey on a selectable item picks it once it is pressed anew.
        system_keys_['G'] = false;
        // Clearing the flags makes the item selectable. The frame after it sees G released, which
        // makes the next press a new one.
        menu->items[0]->flags = 0;
        frame();
        system_keys_['G'] = true;
        frame();
        EXPECT_TRUE(CMenu::Menus().empty());
        EXPECT_EQ(var("Result"), 0);
        // Result is the item's index, 0, while Code is the number given to _param, 5.
        EXPECT_EQ(var("Code"), 5);
    }
}

// "MsgSkipLowCancel" off ends the skip mode when a choice shows; on keeps it.
TEST_F(ChoicesTest, ShowingAChoiceEndsTheSkipModeUnlessTheSettingKeepsIt) {
    struct row_t {
        std::int32_t setting;
        bool skipping_after;
    };
    // With the setting at 0 both skip flags go off when the choice shows; with 1 both stay on.
    for (const row_t row : {row_t{0, false}, row_t{1, true}}) {
        SCOPED_TRACE(row.setting);
        // The menu of the first pass is still open, and shown would return null if a second one
        // stood beside it.
        adv::DeleteAllPopupMenus();
        ProcessSettings().MsgSkipLowCancel = row.setting;
        adv::StoreSystemFlag(adv::system_flag::msg_skip_mode, true);
        adv::StoreSystemFlag(adv::system_flag::msg_skip_flag, true);
        ASSERT_EQ(run("sel(1, false, 0, 'A', 'B')"), "");
        ASSERT_NE(shown(), nullptr);
        EXPECT_EQ(adv::GetSystemFlag(adv::system_flag::msg_skip_mode), row.skipping_after);
        EXPECT_EQ(adv::GetSystemFlag(adv::system_flag::msg_skip_flag), row.skipping_after);
    }
}

// A hotkey already down when its item is added waits for a fresh press.
TEST_F(ChoicesTest, AHotkeyHeldWhenItsItemIsAddedDoesNotPickIt) {
    // The key goes down before _param runs, so it is already held when the item is added.
    system_keys_['G'] = true;
    ASSERT_EQ(run("_newmenu(0); _param('&gGo', 5, ''); _param('Stay', 6, ''); sel(1, false, 0)"), "");
    adv::CSelectMenu* menu = shown();
    ASSERT_NE(menu, nullptr);
    SetScriptVar("Result", 99);
    // Two frames pass with the key held, because neither the first look at it nor a later one may
    // count as a press.
    frame();
    frame();
    EXPECT_EQ(shown(), menu);
    EXPECT_EQ(var("Result"), 99);
    system_keys_['G'] = false;
    // This frame has to see the key up; without it the press below would look like the same long
    // hold.
    frame();
    system_keys_['G'] = true;
    frame();
    EXPECT_TRUE(CMenu::Menus().empty());
    EXPECT_EQ(var("Code"), 5);
}

// The pick is made entirely through keys: Down moves the cursor from the first item to the second
// and Return decides.
TEST_F(ChoicesTest, APickSetsResultAndCodeRecordsItAndCloses) {
    ASSERT_EQ(run("sel(3, false, 0, 'One', 'Two', 'Three')"), "");
    adv::CSelectMenu* menu = shown();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(item_texts(*menu), (std::vector<std::u16string>{u" One ", u" Two ", u" Three "}));
    EXPECT_TRUE(adv::Choices().open);
    EXPECT_FALSE(CMenu::AllMenusHidden());
    // A frame without keys lets the block set at opening go; Down would otherwise be ignored.
    frame();
    key(vk::down, true);
    frame();
    key(vk::down, false);
    frame();
    adv::CurrentMessageWindow().page_lines = 1;  // the question's line
    key(vk::return_, true);
    frame();
    EXPECT_TRUE(CMenu::Menus().empty());
    EXPECT_EQ(var("Result"), 1);
    // Items given as texts to sel use their index as their code, so 'Two' answers 1 in both
    // variables.
    EXPECT_EQ(var("Code"), 1);
    ASSERT_EQ(adv::ChoiceHistory().size(), 1u);
    EXPECT_EQ(adv::ChoiceHistory()[0].index, 1);
    // The list holds one name for the whole test, so opening the menu and moving the cursor played
    // nothing; se001 came with the decision.
    EXPECT_EQ(sounds, std::vector<std::u16string>{u"se001"});
    EXPECT_FALSE(adv::Choices().open);
    EXPECT_EQ(adv::CurrentMessageWindow().page_lines, -1);  // the next text starts a page
}

// Every pick is logged as a page of its own under the "Select" name, an
// item without text as one empty line.
TEST_F(ChoicesTest, EveryPickIsLoggedEvenAnItemWithoutText) {
    auto& backlog = adv::GetBacklog();
    for (const std::u16string text : {u" One ", u""}) {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        // The finished entries and the one still being written are both cleared, so the single
        // entry found after the pick must come from it.
        backlog.entries.clear();
        adv::ClearBacklogEntry(backlog.open_entry);
        ASSERT_EQ(run("sel(1, false, 0, 'One', 'Two')"), "");
        CMenu* menu = shown();
        ASSERT_NE(menu, nullptr);
        // The text is changed on the finished menu because an empty text passed to sel would end
        // the list instead of making an item.
        menu->items[0]->text = text;
        menu->current = 0;
        EXPECT_EQ(adv::SelectMenuEvent(menu, popup_event::decide, 0, nullptr), 1);
        EXPECT_TRUE(CMenu::Menus().empty());
        ASSERT_EQ(backlog.entries.size(), 1u);
        const adv::BacklogEntry& entry = backlog.entries.back();
        ASSERT_EQ(entry.lines.size(), 1u);
        EXPECT_EQ(entry.lines[0].empty(), text.empty());
        EXPECT_FALSE(entry.name.empty());
    }
    backlog.entries.clear();
}

TEST_F(ChoicesTest, ACancelAnswersMinusOneOnlyWhenAllowed) {
    for (const bool allowed : {false, true}) {
        sounds.clear();
        adv::ClearChoiceHistory();
        SetScriptVar("Result", 99);
        ASSERT_EQ(run(std::string("sel(1, ") + (allowed ? "true" : "false") + ", 0, 'A', 'B')"), "");
        CMenu* menu = shown();
        ASSERT_NE(menu, nullptr);
        // The event returns 1 whether or not cancelling is allowed, so the result cannot tell a
        // refusal. The open menu and the untouched variable do.
        EXPECT_EQ(adv::SelectMenuEvent(menu, popup_event::cancel, 0, nullptr), 1);
        if (!allowed) {
            EXPECT_EQ(shown(), menu);
            EXPECT_EQ(var("Result"), 99);
            EXPECT_TRUE(adv::ChoiceHistory().empty());
            EXPECT_TRUE(sounds.empty());
            // The refused menu stays open and has to go before the next pass shows its own.
            adv::DeleteAllPopupMenus();
            continue;
        }
        EXPECT_TRUE(CMenu::Menus().empty());
        EXPECT_EQ(var("Result"), -1);
        EXPECT_EQ(var("Code"), -1);
        ASSERT_EQ(adv::ChoiceHistory().size(), 1u);
        EXPECT_EQ(adv::ChoiceHistory()[0].code, -1);
        // A cancel has its own sound, se002, where a decision plays se001.
        EXPECT_EQ(sounds, std::vector<std::u16string>{u"se002"});
    }
}

TEST_F(ChoicesTest, TheHoverFunctionHearsEachCursorMoveWithIndexAndCode) {
    ASSERT_EQ(run("moves = ''; function hover(i, c) moves = moves .. i .. ':' .. c .. ' ' end"), "");
    // The text that starts with '$' names the hover function and takes no place in the menu, so
    // 'A' still has index 0. The empty text ends the list, and 'never' is not added.
    ASSERT_EQ(run("sel(1, false, 0, '$hover', 'A', 'B', '', 'never')"), "");
    CMenu* menu = shown();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(item_texts(*menu), (std::vector<std::u16string>{u" A ", u" B "}));
    // The record is emptied after the menu is shown, so that a report made while opening is not
    // mixed with the move under test.
    ASSERT_EQ(run("moves = ''"), "");
    EXPECT_TRUE(menu->MoveSelection(1));
    EXPECT_EQ(value("moves"), "1:1 ");
    // Items given by `_param` report their own codes.
    adv::DeleteAllPopupMenus();
    ASSERT_EQ(run("_newmenu(0); _param('A', 10, ''); _param('B', 20, ''); sel(1, false, 0, '$hover')"), "");
    ASSERT_EQ(run("moves = ''"), "");
    // The same move now gives "1:20 ": the index is 1 as before, but the code is the one given to
    // _param.
    EXPECT_TRUE(shown()->MoveSelection(1));
    EXPECT_EQ(value("moves"), "1:20 ");
    // A new menu forgets the hover function.
    adv::DeleteAllPopupMenus();
    ASSERT_EQ(run("moves = ''; sel(1, false, 0, 'A', 'B')"), "");
    EXPECT_TRUE(shown()->MoveSelection(1));
    EXPECT_EQ(value("moves"), "");
}

// With '!B' at index 1, a cursor argument of 0 gives way to the mark and the menu opens on 1,
// while an argument of 2 wins over the mark. Without a mark, 0 leaves the cursor on the first
// item.
TEST_F(ChoicesTest, ACursorOfZeroCountsAsAbsent) {
    struct row_t {
        const char* script;
        std::int32_t cursor;
    };
    for (const row_t& row : {row_t{"_newmenu(0); _param('A', 0, ''); _param('!B', 1, ''); _param('C', 2, ''); "
                                   "sel(1, false, 0)", 1},
                             row_t{"_newmenu(0); _param('A', 0, ''); _param('!B', 1, ''); _param('C', 2, ''); "
                                   "sel(1, false, 2)", 2},
                             row_t{"sel(1, false, 0, 'A', 'B')", 0}}) {
        ASSERT_EQ(run(row.script), "");
        ASSERT_NE(shown(), nullptr) << row.script;
        EXPECT_EQ(shown()->current, row.cursor) << row.script;
        // The default is used up when the menu is shown, so it cannot move the cursor of a later
        // choice.
        EXPECT_EQ(adv::Choices().default_cursor, -1);
        adv::DeleteAllPopupMenus();
    }
}

TEST_F(ChoicesTest, AReplayThatRunsOutOfPicksEndsThereAndShowsTheChoice) {
    // Each record is an index and a code. Two are given for the three choices asked below.
    adv::ChoiceHistory() = {{1, 10}, {0, 20}};
    adv::LoadReplay().running = true;
    ASSERT_EQ(run("_newmenu(0); _param('A', 10, ''); _param('B', 11, ''); sel(1, false, 0)"), "");
    // The item at index 1 has code 11, yet Code becomes 10: the replay takes both numbers from the
    // history and does not look them up in the menu.
    EXPECT_EQ(var("Result"), 1);
    EXPECT_EQ(var("Code"), 10);
    // The menu `_newmenu` made is not left to hold the story.
    EXPECT_TRUE(CMenu::Menus().empty());
    ASSERT_EQ(run("sel(2, false, 0, 'A', 'B')"), "");
    EXPECT_EQ(var("Result"), 0);
    // In this menu 'A' would have answered code 0, so 20 again comes from the saved record.
    EXPECT_EQ(var("Code"), 20);
    EXPECT_TRUE(CMenu::Menus().empty());
    EXPECT_EQ(loading_errors(), 0);

    // No third record exists. The replay logs the error with the id of this choice, stops running,
    // and leaves the menu to the player.
    ASSERT_EQ(run("_newmenu(0); _param('C', 30, ''); _param('D', 31, ''); sel(3, false, 0)"), "");
    EXPECT_EQ(loading_errors(u"Script Loading Error. select(3)"), 1);
    EXPECT_FALSE(adv::LoadReplay().running);
    EXPECT_TRUE(adv::LoadReplay().stop_request);
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(item_texts(*shown()), (std::vector<std::u16string>{u" C ", u" D "}));
    EXPECT_TRUE(adv::Choices().open);
    // The replayed picks stay in the history and the player's pick follows them.
    shown()->current = 1;
    EXPECT_EQ(adv::SelectMenuEvent(shown(), popup_event::decide, 1, nullptr), 1);
    EXPECT_EQ(var("Code"), 31);
    ASSERT_EQ(adv::ChoiceHistory().size(), 3u);
    EXPECT_EQ(adv::ChoiceHistory()[2].code, 31);
}

TEST_F(ChoicesTest, AFastForwardStopsAtAChoiceAndShowsIt) {
    // The history is empty here; the fast forward has to ask for a stop and leave the menu open
    // for the player.
    adv::LoadReplay().running = true;
    adv::LoadReplay().fast_forward = true;
    ASSERT_EQ(run("sel(1, false, 0, 'A', 'B')"), "");
    EXPECT_TRUE(adv::LoadReplay().stop_request);
    EXPECT_NE(shown(), nullptr);
}

TEST_F(ChoicesTest, TheRuntimeResetDeletesEveryPopupMenu) {
    ASSERT_EQ(run("_newmenu(0); _param('A', 0, '')"), "");
    // A menu enters the shared list when it is constructed, so the pointer need not be kept;
    // DeleteAllPopupMenus destroys it.
    new CMenu();
    ASSERT_EQ(CMenu::Menus().size(), 2u);
    adv::DeleteAllPopupMenus();
    EXPECT_TRUE(CMenu::Menus().empty());
    // The menu under construction went with them.
    ASSERT_EQ(run("_param('B', 1, '')"), "");
    // _param made a new menu without a _newmenu before it. Its one item shows that nothing of the
    // deleted menu was still in use.
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->items.size(), 1u);
}

// The whole reset with a choice open: the windows are reset before the menus
// go, and the closing menu must not mark the fresh window as answered.
TEST_F(ChoicesTest, TheRuntimeResetWithAChoiceOpenLeavesTheWindowsReset) {
    ASSERT_EQ(run("sel(1, false, 0, 'A', 'B')"), "");
    ASSERT_NE(shown(), nullptr);
    adv::ResetAdvRuntime();
    EXPECT_TRUE(CMenu::Menus().empty());
    EXPECT_FALSE(adv::Choices().open);
    EXPECT_EQ(adv::CurrentMessageWindow().page_lines, -1);
}

TEST_F(ChoicesTest, TheMenuStandsOnItsAnchorAndKeepsFourRowsFree) {
    // 720 pixels of 30-pixel rows: 24, of which 20 are shown.
    std::string many = "_newmenu(0)";
    // 25 items are more than the 24 rows that fit, so the height is set by the limit and not by
    // the number of items.
    for (int i = 0; i < 25; ++i) many += "; _param('row', " + std::to_string(i) + ", '')";
    ASSERT_EQ(run(many + "; sel(1, false, 0)"), "");
    CMenu* centred = shown();
    ASSERT_NE(centred, nullptr);
    EXPECT_EQ(centred->override_height, 20 * 30);
    const std::int32_t centred_x = centred->x, centred_y = centred->y;
    adv::DeleteAllPopupMenus();

    // The default anchor is the middle, 0.5 by 0.5. Both menus have the same size, so their
    // distance is the anchor's shift alone: a quarter of 1280 to the right is 320, and a quarter
    // of 720 upwards is -180.
    adv::SetNextMenuAnchor(0.75f, 0.25f);
    ASSERT_EQ(run(many + "; sel(1, false, 0)"), "");
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->x - centred_x, 320);
    EXPECT_EQ(shown()->y - centred_y, -180);
    // The anchor was for that menu only.
    EXPECT_EQ(adv::Choices().next_anchor, (std::pair<float, float>{0.5f, 0.5f}));
}

TEST_F(ChoicesTest, FontKindsPickTheirRecords) {
    graphics::D3DFontDesc d;
    // For a known kind the function returns the address of the record passed in, so the result
    // lives no longer than d.
    EXPECT_EQ(adv::GetFontByKind(1, d), &d);
    EXPECT_EQ(adv::GetFontByKind(0x11, d), &d);  // only the low four bits count
    EXPECT_EQ(adv::GetFontByKind(0, d), nullptr);
    EXPECT_EQ(adv::GetFontByKind(4, d), nullptr);
}

}  // namespace
