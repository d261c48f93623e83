// The read-page marks and the seen-choice record with their files in the
// user save folder, the settings dialog's change of a voice setting, the
// backlog command and the script message box driven by its menu's events.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adv/adv_entry.h"
#include "adv/adv_runtime.h"
#include "adv/adv_start.h"
#include "adv/advance_modes.h"
#include "adv/backlog.h"
#include "adv/backlog_view.h"
#include "adv/choices.h"
#include "adv/script_process.h"
#include "adv/script_services.h"
#include "adv/voices.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "backlog_fixture.h"
#include "common/service_fakes.h"
#include "files/file_names.h"
#include "olib/process.h"
#include "olib/shell_services.h"
#include "platform/path.h"
#include "scene_fixture.h"
#include "script/script_fixture.h"
#include "script/script_host.h"
#include "ui/menu/popup_menu.h"

namespace {

namespace fs = std::filesystem;

// Turns one of the program's UTF-16 paths into a filesystem path, so the tests can check, write
// and delete the same files that the record functions use.
fs::path fs_path(const std::u16string& path) { return platform::path::to_native(path); }

// Creates the parent folder first, because an output stream does not create folders. Binary mode
// keeps the bytes from being translated, and an earlier file of that name is replaced. The stream
// is a temporary that closes at the end of its statement, so the file is complete when a test then
// loads it.
void write_bytes(const std::u16string& path, const std::vector<std::uint8_t>& bytes) {
    const fs::path p = fs_path(path);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The records and system flags are global and the record files outlive a test, so both are put
// back before and after each test.
class ScriptServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The save folder of the test's home (the record files live there).
        InitFileNameTables(u"MorwickWorks\\halvorine_1_trial", u"", true);
        // Has to follow the name tables, since the files that reset() deletes are found through
        // the save folder.
        reset();
    }
    void TearDown() override { reset(); }
    // Clears memory and files together. With the file left behind, the next MarkPageRead would
    // load the old marks again, as ReadMarksSurviveTheFile shows. The error_code overloads keep a
    // failed removal from throwing.
    static void reset() {
        adv::ReadMarkState() = {};
        adv::SeenChoiceState() = {};
        std::error_code ec;
        fs::remove(fs_path(adv::ReadMarksPath()), ec);
        fs::remove(fs_path(adv::SeenChoicesPath()), ec);
        adv::StoreSystemFlag(adv::system_flag::msg_skip_mode, false);
        adv::StoreSystemFlag(adv::system_flag::msg_skip_flag, false);
    }
    static bool exists(const std::u16string& path) { return fs::exists(fs_path(path)); }
};

// Adds the conditions one at a time, then breaks each in turn: a script process on top of the
// stack, at least one backlog entry, and neither blocking flag set. The stack is emptied first so
// that processes left by other tests cannot decide the result.
TEST_F(ScriptServicesTest, BacklogOpensOnlyOverTheScriptWithAPageAndInputOn) {
    while (!ProcessStack().empty()) delete ProcessStack().back();
    auto& backlog = adv::GetBacklog();
    backlog.entries.clear();
    EXPECT_FALSE(adv::CanOpenBacklog());  // no script process

    auto* script = new CProcess("Script");
    EXPECT_FALSE(adv::CanOpenBacklog());  // an empty backlog
    backlog.entries.emplace_back();
    EXPECT_TRUE(adv::CanOpenBacklog());
    // Each flag is cleared again before the next is set, so each is shown to block the backlog by
    // itself.
    for (const int flag : {adv::system_flag::disable_input, adv::system_flag::disable_log}) {
        adv::StoreSystemFlag(flag, true);
        EXPECT_FALSE(adv::CanOpenBacklog()) << flag;
        adv::StoreSystemFlag(flag, false);
    }
    auto* other = new CProcess("Title");
    EXPECT_FALSE(adv::CanOpenBacklog());  // the script is not on top

    // Deleted from the top of the stack downwards, the reverse of their creation.
    delete other;
    delete script;
    backlog.entries.clear();
}

// A script is recorded under its bare name: folder and extension are dropped and the first
// spelling is kept. Later calls match it whatever their case, so "scenario\Intro.lua", "INTRO" and
// "intro" share one record.
TEST_F(ScriptServicesTest, MarksPagesPerScriptIgnoringCaseAndFolder) {
    EXPECT_TRUE(adv::MarkPageRead(u"scenario\\Intro.lua", 9));
    const auto& s = adv::ReadMarkState();
    ASSERT_EQ(s.records.size(), 1u);
    EXPECT_EQ(s.records[0].script_name, u"Intro");
    // One bit per page, lowest bit first: page 9 lies in byte 9 / 8 = 1 at bit 9 % 8 = 1, which
    // gives 0x02. Byte 0 is there just to fill the gap.
    EXPECT_EQ(s.records[0].bits, (std::vector<std::uint8_t>{0, 0x02}));
    EXPECT_TRUE(s.current_page_unread && s.changed);
    EXPECT_FALSE(adv::AdvanceModes().current_text_read);

    // The return value tells whether the page was new. A second visit returns false and turns both
    // flags round: the page is no longer unread, and the advance modes see read text.
    EXPECT_FALSE(adv::MarkPageRead(u"INTRO", 9));
    EXPECT_FALSE(s.current_page_unread);
    EXPECT_TRUE(adv::AdvanceModes().current_text_read);
    EXPECT_EQ(s.records.size(), 1u);
    EXPECT_EQ(s.last_page, 9);

    // A negative page is refused and adds no record, while page 0 is an ordinary page. That leaves
    // two records, for Intro and other.
    EXPECT_FALSE(adv::MarkPageRead(u"intro", -1));
    EXPECT_TRUE(adv::MarkPageRead(u"other", 0));
    EXPECT_EQ(s.records.size(), 2u);
}

TEST_F(ScriptServicesTest, UnreadPageEndsSkippingUnlessUnseenPagesMaySkip) {
    auto& settings = ProcessSettings();
    // The setting belongs to the process and reset() does not touch it, so the test puts it back
    // itself.
    const auto saved = settings.MsgSkipUnseen;
    for (const std::uint32_t skip_unseen : {0u, 1u}) {
        reset();
        settings.MsgSkipUnseen = skip_unseen;
        (void)adv::MarkPageRead(u"intro", 1);
        // Set after the first mark, because page 1 was still unread then and, with MsgSkipUnseen
        // at 0, marking it would have ended the skipping at once.
        adv::StoreSystemFlag(adv::system_flag::msg_skip_mode, true);
        (void)adv::MarkPageRead(u"intro", 1);  // read before: skipping goes on
        EXPECT_TRUE(adv::SkipRequested());
        (void)adv::MarkPageRead(u"intro", 2);
        // Page 2 is new: with the setting at 0 skipping stops here, with 1 it goes on.
        EXPECT_EQ(adv::SkipRequested(), skip_unseen != 0);
    }
    settings.MsgSkipUnseen = saved;
}

TEST_F(ScriptServicesTest, ReadMarksSurviveTheFile) {
    (void)adv::MarkPageRead(u"intro", 9);
    (void)adv::MarkPageRead(u"ending", 3);
    ASSERT_TRUE(adv::SaveReadMarks(adv::ReadMarksPath()));

    // Emptying the state also clears its loaded flag, so the next MarkPageRead has to fetch the
    // marks from the file. Without this the checks below would pass from memory.
    adv::ReadMarkState() = {};
    EXPECT_FALSE(adv::MarkPageRead(u"Intro", 9));
    EXPECT_FALSE(adv::MarkPageRead(u"ending", 3));
    // Page 4 shares its byte with page 3, so this shows that single bits come back from the file
    // and not whole bytes.
    EXPECT_TRUE(adv::MarkPageRead(u"ending", 4));
}

// Both record files get the same damaged contents. Each row ends before the data it announces, so
// a reader that followed its counts or looked for the end of the name would run past the file.
TEST_F(ScriptServicesTest, DamagedRecordFilesReadAsEmpty) {
    const std::vector<std::vector<std::uint8_t>> damaged = {
        {0xFF, 0xFF, 0xFF, 0xFF},                                  // a count far beyond the file
        {1, 0, 0, 0, u'a', 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1},    // a byte count beyond the file
        {1, 0, 0, 0, u'a', 0, u'b', 0},                            // a name without its end
        {2, 0, 0, 0},                                              // records missing
    };
    for (const auto& bytes : damaged) {
        reset();
        write_bytes(adv::ReadMarksPath(), bytes);
        // The mark loads the file on first use. Nothing usable comes out of it, so page 0 counts
        // as new and its record is the single one.
        EXPECT_TRUE(adv::MarkPageRead(u"a", 0));
        // A damaged file still counts as loaded.
        EXPECT_TRUE(adv::ReadMarkState().loaded);
        EXPECT_EQ(adv::ReadMarkState().records.size(), 1u);

        write_bytes(adv::SeenChoicesPath(), bytes);
        // True here does not mean that records were found: a damaged file also loads successfully,
        // as an empty list.
        EXPECT_TRUE(adv::LoadSeenChoices(adv::SeenChoicesPath()));
        EXPECT_TRUE(adv::SeenChoiceState().records.empty());
    }
}

TEST_F(ScriptServicesTest, SeenChoicesAreWrittenOnlyForANewCode) {
    // The second argument is the position of the choice in its script and the third the code
    // chosen there. A negative position is refused.
    EXPECT_FALSE(adv::RecordSeenChoice(u"intro", -1, 1));
    EXPECT_TRUE(adv::RecordSeenChoice(u"scenario/Intro.lua", 2, 7));
    EXPECT_TRUE(exists(adv::SeenChoicesPath()));

    std::error_code ec;
    // The file is deleted as a probe: whether it is there again after the next call shows whether
    // that call wrote it.
    fs::remove(fs_path(adv::SeenChoicesPath()), ec);
    EXPECT_TRUE(adv::RecordSeenChoice(u"INTRO", 2, 7));  // known: nothing written
    EXPECT_FALSE(exists(adv::SeenChoicesPath()));

    EXPECT_TRUE(adv::RecordSeenChoice(u"intro", 2, 3));
    EXPECT_TRUE(adv::RecordSeenChoice(u"intro", 0, 5));
    ASSERT_TRUE(exists(adv::SeenChoicesPath()));

    // Reads the records back from the file, so the checks below test what was written and not what
    // memory still held.
    ASSERT_TRUE(adv::LoadSeenChoices(adv::SeenChoicesPath()));
    const auto& records = adv::SeenChoiceState().records;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].script_name, u"Intro");
    // The outer index is the choice's position: 5 at position 0, nothing at 1, which was never
    // recorded, and 7 then 3 at position 2 in the order they were seen.
    const std::vector<std::vector<std::int32_t>> expected = {{5}, {}, {7, 3}};
    EXPECT_EQ(records[0].choices, expected);
}

// One word holds the volume in its low bits together with an off bit for the character, an off bit
// for the group, and other bits that a write must leave alone.
TEST_F(ScriptServicesTest, VoiceSettingKeepsItsBitsInRange) {
    const auto characters = DefaultVoiceCharacters();
    ASSERT_FALSE(characters.empty());
    const std::int32_t control = characters[0].control_id;
    const bool female = characters[0].female;
    // A reference, so the loop sees what WriteVoiceSetting stores and can set the starting value
    // directly.
    auto& word = adv::VoiceSetting(0).word;
    const std::uint32_t saved = word;
    const std::uint32_t other_bits = 0x40000;

    struct case_t {
        std::int32_t volume;
        bool enabled, group_on;
        std::uint32_t low;
    };
    // The volume is held to 0 to 100, so 150 becomes 100 and -5 becomes 0. The character's bit
    // follows the enabled argument, the group's bit the registry switch.
    const case_t cases[] = {
        {150, true, true, 100},
        {-5, true, true, 0},
        {40, false, true, 40 | adv::voice_character_off},
        {40, true, false, 40 | adv::voice_group_off},
    };
    for (const auto& c : cases) {
        // The group switch is not an argument: the write takes it from the registry value for the
        // character's sex, so it has to be stored first.
        ASSERT_TRUE(RegWriteDword(section_voice, female ? u"female" : u"male", c.group_on ? 1u : 0u));
        // Starts with both off bits set and a volume of 77, so a write that merely added bits
        // would fail. In the first row 77 must become 100 and both off bits must go, while
        // other_bits stays.
        word = other_bits | adv::voice_character_off | adv::voice_group_off | 77;
        adv::WriteVoiceSetting(control, c.volume, c.enabled);
        EXPECT_EQ(word, other_bits | c.low) << c.volume;
    }
    ASSERT_TRUE(RegWriteDword(section_voice, female ? u"female" : u"male", 1u));
    word = saved;
}

}  // namespace

namespace {

// The script process on top, a fresh backlog and popup-menu list, and the
// interface sounds heard.
class ScriptMessageBox : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        reset();
        shell::Shell().base_text_height = 25;
        DIApplication = CDIApplication{};
        DIApplication.created = true;
        CMenu::ResetInputState();
        CMenu::Shared().metrics = {};
        CMenu::Shared().metrics_read = true;
        // The fake keeps a pointer to this fixture, so TearDown has to uninstall the services
        // before the fixture is gone.
        test_services::fake<test_services::fake_sound_t>(SoundService).play = [this](std::u16string_view name) {
            sounds.emplace_back(name);
        };
        // The backlog opens only with this process on top of the stack.
        script_ = new CProcess("Script");
    }
    void TearDown() override {
        adv::DeleteAllPopupMenus();
        CMenu::ResetInputState();
        delete script_;
        reset();
        DIApplication = CDIApplication{};
        test_services::uninstall_all_services();
        SceneTest::TearDown();
    }
    // Also called between the rows of a test. It leaves open menus and the recorded sounds alone,
    // so a test that loops has to delete its menus itself.
    static void reset() {
        backlog_fixture::forget_backlog();
        adv::ScriptRuntime() = {};
        adv::ResetSystemFlags();
    }
    // Calling back() on an empty list is undefined, so an empty backlog gives no lines.
    static std::vector<std::u16string> newest_lines() {
        const auto& entries = adv::GetBacklog().entries;
        return entries.empty() ? std::vector<std::u16string>{} : entries.back().lines;
    }
    // Closing takes a box off the list, so the tests ask here instead of reading through a pointer
    // to a closed box.
    static bool listed(const CMenu* menu) { return adv::IsRegisteredPopupMenu(menu); }

    std::vector<std::u16string> sounds;
    CProcess* script_ = nullptr;
};

TEST_F(ScriptMessageBox, BacklogCommandOpensAndClosesOnlyWithAPage) {
    EXPECT_FALSE(adv::ToggleBacklogCommand());
    EXPECT_EQ(adv::CurrentBacklogView(), nullptr);
    EXPECT_TRUE(sounds.empty());

    adv::AddBacklogText(u"page", {}, {}, {});
    // The command returns true both when it opens and when it closes the backlog, so
    // IsBacklogShown has to tell the two apart.
    EXPECT_TRUE(adv::ToggleBacklogCommand());
    EXPECT_TRUE(adv::IsBacklogShown());
    EXPECT_TRUE(adv::ToggleBacklogCommand());
    EXPECT_FALSE(adv::IsBacklogShown());
    // Opening plays se001 and closing se002. The refused call at the start added no sound.
    EXPECT_EQ(sounds, (std::vector<std::u16string>{u"se001", u"se002"}));

    // Not over the script process: nothing opens.
    auto* title = new CProcess("Title");
    EXPECT_FALSE(adv::ToggleBacklogCommand());
    EXPECT_FALSE(adv::IsBacklogShown());
    delete title;
}

TEST_F(ScriptMessageBox, LinesTakeTheirMarkersAndTheBacklogLosesBracedGroups) {
    CMenu* owner = (new CMenu())->Open(0, 30, nullptr, nullptr, 0);
    ASSERT_NE(owner, nullptr);
    CMenu::item_t item;
    item.text = u"owner";
    owner->AddItem(item);
    owner->SetFocus();

    // The slash and the line breaks both split the text, and empty pieces make no item, so this
    // gives three lines. A leading * colours a line and makes it unselectable, a leading + centres
    // it, and the marker itself is removed.
    CMenu* box = adv::ShowScriptMessage(200, u"First/*Alert{note}\r\n\n+Mid/", false, nullptr);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(CMenu::Focused(), box);
    EXPECT_EQ(box->item_height, 30);  // trunc(1.2 × 25)
    EXPECT_EQ(box->flags & popup_flag::modal_or_disabled, popup_flag::disabled);
    EXPECT_EQ(box->font_description.font.lfHeight, 25);
    struct line_t {
        std::u16string text;
        std::uint32_t color, flags;
    };
    const std::vector<line_t> expected{
        {u"First", 0xFFFFFFFFu, popup_item_flag::no_highlight},
        {u"Alert{note}", 0xFF0090FFu, popup_item_flag::no_highlight | popup_item_flag::unselectable},
        {u"Mid", 0xFFFFFFFFu, popup_item_flag::no_highlight | popup_item_flag::centred},
    };
    ASSERT_EQ(box->items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(box->items[i]->text, expected[i].text) << i;
        EXPECT_EQ(box->items[i]->color, expected[i].color) << i;
        EXPECT_EQ(box->items[i]->flags, expected[i].flags) << i;
    }
    // The backlog drops "{note}", which the box above still shows.
    EXPECT_EQ(newest_lines(), (std::vector<std::u16string>{u"First", u"Alert", u"Mid"}));

    // Closing hands the focus back to the owner.
    EXPECT_EQ(adv::ScriptMessageEvent(box, popup_event::decide, 0, owner), 1);
    EXPECT_FALSE(listed(box));
    EXPECT_EQ(CMenu::Focused(), owner);

    // An unclosed brace drops the rest; the modal flag makes the box modal.
    box = adv::ShowScriptMessage(200, u"Keep{lost/Gone", true, nullptr);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->flags & popup_flag::modal_or_disabled, popup_flag::modal);
    EXPECT_EQ(newest_lines(), std::vector<std::u16string>{u"Keep"});
}

TEST_F(ScriptMessageBox, EventsOpenTheBacklogOrCloseTheBox) {
    struct row_t {
        const char* name;
        std::int32_t code;
        std::intptr_t value;
        bool opens_backlog, closes;
    };
    const row_t rows[] = {
        {"wheel away", popup_event::wheel, -1, true, false},
        {"wheel toward", popup_event::wheel, 1, false, true},
        {"wheel still", popup_event::wheel, 0, false, false},
        {"up on the first line", popup_event::up, 0, true, false},
        {"page up on the first line", popup_event::page_up, 0, true, false},
        {"up on the second line", popup_event::up, 1, false, false},
        {"down on the first line", popup_event::down, 0, false, false},
        {"down on the last line", popup_event::down, 1, false, true},
        {"cancel", popup_event::cancel, 0, false, true},
        {"decide", popup_event::decide, 1, false, true},
        {"left", popup_event::left, 0, false, false},
    };
    for (const row_t& row : rows) {
        // A backlog opened by the row before would still be shown, and the box ignores events
        // while it is.
        reset();
        adv::AddBacklogText(u"page", {}, {}, {});
        CMenu* box = adv::ShowScriptMessage(100, u"one/two", true, nullptr);
        ASSERT_NE(box, nullptr) << row.name;
        // The result 1 means that the box closed. Opening the backlog returns 0 and leaves the box
        // listed.
        EXPECT_EQ(adv::ScriptMessageEvent(box, row.code, row.value, nullptr), row.closes ? 1 : 0) << row.name;
        EXPECT_EQ(adv::IsBacklogShown(), row.opens_backlog) << row.name;
        EXPECT_EQ(listed(box), !row.closes) << row.name;
        // Rows that do not close their box leave it listed, so it is removed before the next one
        // opens.
        adv::DeleteAllPopupMenus();
    }
}

TEST_F(ScriptMessageBox, StaysWhileTheBacklogIsShownOrInputIsBlocked) {
    adv::AddBacklogText(u"page", {}, {}, {});
    CMenu* box = adv::ShowScriptMessage(100, u"one", true, nullptr);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(adv::ToggleBacklogCommand());
    EXPECT_EQ(adv::ScriptMessageEvent(box, popup_event::decide, 0, nullptr), 0);
    EXPECT_EQ(adv::ScriptMessageEvent(box, popup_event::wheel, 1, nullptr), 0);
    // The backlog shown: Up does not toggle it closed.
    EXPECT_EQ(adv::ScriptMessageEvent(box, popup_event::up, 0, nullptr), 0);
    EXPECT_TRUE(adv::IsBacklogShown());
    ASSERT_TRUE(adv::ToggleBacklogCommand());

    // A block above zero holds the box open. The same cancel closes it once the value is back to
    // 0, so it was the block that stopped it.
    adv::ScriptRuntime().input_block = 0.5;
    EXPECT_EQ(adv::ScriptMessageEvent(box, popup_event::cancel, 0, nullptr), 0);
    EXPECT_TRUE(listed(box));
    adv::ScriptRuntime().input_block = 0.0;
    EXPECT_EQ(adv::ScriptMessageEvent(box, popup_event::cancel, 0, nullptr), 1);
    EXPECT_FALSE(listed(box));
}

// Only a new game clears the party: the runtime reset keeps it, and so does
// a script reset without the clear flag.
TEST_F(ScriptMessageBox, ScriptResetClearsThePartyOnlyForANewGame) {
    auto& units = test_services::install_fake<test_services::fake_unit_model_t>(UnitModelService);
    // The party is cleared when clear is set and keep is not; keep wins when both are set.
    const struct {
        bool clear, keep, cleared;
    } rows[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto& row : rows) {
        // Emptied for each row, because the comparison below expects exactly one call in the whole
        // list.
        units.calls.clear();
        adv::InitAdvScript(row.clear, row.keep);
        EXPECT_NE(GetScriptHost(), nullptr);
        EXPECT_EQ(units.calls == std::vector<std::string>{"clear_units"}, row.cleared) << row.clear << row.keep;
    }
    DestroyScriptHost();
}

// `_Message` from a script: the box at its share of the scene's height,
// and nothing while a load replays.
TEST_F(ScriptMessageBox, TheScriptsMessageFunctionShowsTheBox) {
    adv::InstallAdvServices();
    // A host left from earlier is dropped, so the script runs in one created after the services
    // were installed.
    DestroyScriptHost();
    ASSERT_TRUE(CreateScriptHost());
    GameViewportRect = {};
    // With a replay running the script call still succeeds, as the empty error text shows, but no
    // box takes the focus.
    adv::LoadReplay().running = true;
    ASSERT_EQ(script_test::run_chunk(GetScriptHost()->state, "_Message('hidden', true, 1, 0.5)"), "");
    EXPECT_EQ(CMenu::Focused(), nullptr);

    adv::LoadReplay() = {};
    ASSERT_EQ(script_test::run_chunk(GetScriptHost()->state, "_Message('Saved/*Done', true, 1, 0.25)"), "");
    CMenu* box = CMenu::Focused();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->y, 180);  // a quarter of 720
    ASSERT_EQ(box->items.size(), 2u);
    EXPECT_EQ(newest_lines(), (std::vector<std::u16string>{u"Saved", u"Done"}));
    DestroyScriptHost();
}

}  // namespace
