/*
 * Runs saving and loading of slots on real files in temporary folders, with the catalogue, replay
 * and unit model replaced by fakes that note what they are asked. CaptureSavePoint puts the game's
 * state into the current image; SaveGameData writes that image to a slot, and LoadGameData checks
 * a slot's file before it resets and restores anything. An automatic capture also writes at once,
 * to the next slot of 100 to 109 and then to the global data file. Slot n is stored in file n + 1,
 * so many expectations use a number one higher than the slot.
 */
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "common/service_fakes.h"
#include "files/file_names.h"
#include "platform/path.h"
#include "script/save_slots.h"
#include "script_fixture.h"

namespace script_test {
namespace {

namespace fs = std::filesystem;

// Keeps the catalogue in a map and lists the calls in order, so a test can tell which slot was
// updated and whether its thumbnail was written at once or queued.
struct fake_catalogue_t : null_slot_catalogue_service_t {
    struct entry_t {
        bool used = false;
        std::uint64_t time = 0;
        std::u16string title;
    };
    std::map<std::int32_t, entry_t> entries;
    std::vector<std::int32_t> updated, queued, thumbnails;
    std::uint64_t clock = 1000;
    bool loaded = false;
    std::map<std::int32_t, entry_t> on_disk;  // what a first read finds

    void ensure_loaded() override {
        // Happens once, and insert leaves existing keys alone, so entries a test or a save has
        // already put in are not replaced by those on disk.
        if (!loaded) entries.insert(on_disk.begin(), on_disk.end());
        loaded = true;
    }
    // Before the catalogue is loaded each slot counts as free. Code that asks without calling
    // ensure_loaded first would therefore overwrite a used slot, and the overwrite test would
    // notice.
    bool slot_used(std::int32_t slot) override { return loaded && entries[slot].used; }
    std::uint64_t slot_file_time(std::int32_t slot) override { return entries[slot].time; }
    void update_entry(std::int32_t slot, const SaveHeader& header) override {
        // The clock moves on with each update, so a slot written later is strictly newer and
        // choosing the newest one gives no accidental tie.
        entries[slot] = {true, ++clock, header.title()};
        updated.push_back(slot);
    }
    void delete_thumbnail(std::int32_t) override {}
    void queue_thumbnail(std::int32_t slot) override { queued.push_back(slot); }
    void write_thumbnail(std::int32_t slot) override { thumbnails.push_back(slot); }
};

// Stands at both ends of the replay: record is what a capture stores, and started is what a load
// hands back. The list of calls keeps their order and, when empty, proves that a refused load did
// not touch the running game.
struct fake_replay_t : null_load_replay_service_t {
    ReplayRecord record;
    std::vector<std::string> calls;
    std::vector<ReplayRecord> started;

    ReplayRecord replay_record() override { return record; }
    void reset_runtime() override { calls.push_back("reset"); }
    void restore_after_load() override { calls.push_back("restore"); }
    void set_input_baseline() override { calls.push_back("baseline"); }
    void start_replay(const ReplayRecord& r) override { started.push_back(r); }
    bool replay_running() override { return false; }
};

// The tree of the fake unit model: an object holding an array with 5.
const std::vector<std::uint8_t> fake_tree = {0x09, 0x17, 0x01, 0x61, 0x08, 0x14, 0x05, 0x80, 0x80};

// A unit model whose tree is a few fixed bytes; capture, check and restore
// can fail.
struct fake_units_t : null_unit_model_service_t {
    bool capture_ok = true, check_ok = true, restore_ok = true;
    bool restore_throws = false;  // as the unit model does for a valet without a name
    std::vector<std::uint8_t> checked, restored;
    bool capture_units(std::vector<std::uint8_t>& buffer) override {
        // The bytes are appended whatever the answer, so a failed capture leaves a filled buffer
        // behind and has to be recognised by its result.
        buffer.insert(buffer.end(), fake_tree.begin(), fake_tree.end());
        return capture_ok;
    }
    bool check_units(const std::uint8_t* begin, const std::uint8_t* end) override {
        checked.assign(begin, end);
        return check_ok;
    }
    bool restore_units(const std::uint8_t* begin, const std::uint8_t* end) override {
        // The bytes are noted before the throw, so a test can still see that the tree reached the
        // model.
        restored.assign(begin, end);
        if (restore_throws) throw std::runtime_error("no value");
        return restore_ok;
    }
};

// The scenario of a loaded save: "load_init" and the label entered are seen
// in the game variables.
const char* const story_script = R"(
function _story_jump_(label) SetVar('entered', label == 'resume' and 1 or 2) end
function _story_loop_(label) end
function _story_exist_(label) return label == 'resume' end
function load_init() SetVar('load_init', 7) end
)";

// Gives each test its own folders, fresh fakes and empty slot state. The slot state, script
// variables, file roots and services are reached through free functions and outlive the fixture,
// which is why SetUp and TearDown both clear the slots and variables.
class SlotsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // Scripts come from one folder and saves go to another, so a test can check that the save
        // folder stays empty.
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = folder_.path();
        roots.saved_games = saves_.path();
        roots.documents = saves_.path();
        SetFileNameRoots(roots);
        catalogue_ = &test_services::install_fake<fake_catalogue_t>(SlotCatalogueService);
        replay_ = &test_services::install_fake<fake_replay_t>(LoadReplayService);
        ResetSaveSlots();
        ScriptLocalVars().clear();
        write_script("story", story_script);
    }
    void TearDown() override {
        ResetSaveSlots();
        ScriptLocalVars().clear();
        test_services::uninstall_all_services();
        ScriptTest::TearDown();
    }

    // Takes the file number, not the slot: slot 5 is file 6, and the global data file is 980.
    static bool exists(std::int32_t file_number) {
        return fs::exists(platform::path::to_native(SaveFileName(file_number)));
    }
    // A missing file reads as an empty string, so two missing files would compare equal; a test
    // needing the content checks that it is not empty.
    static std::string bytes(std::int32_t file_number) {
        std::ifstream in(platform::path::to_native(SaveFileName(file_number)), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The save point of the story's "resume" label, taken with a host that
    // runs that label.
    void capture_resume(const char* title = "Title") {
        ExecScript(make_host(), file("story"), "resume");
        // The null label means the one the host is running, "resume" here. With false as the last
        // argument nothing goes to a slot yet: the save point waits in the current image for
        // SaveGameData.
        ASSERT_EQ(CaptureSavePoint(platform::text::utf8_to_utf16(title), nullptr, false), save_result::saved);
    }

    files_test::temp_folder_t saves_;
    fake_catalogue_t* catalogue_ = nullptr;
    fake_replay_t* replay_ = nullptr;
};

// A save command is 40400 plus the slot and a load command 40200 plus the slot, so 40509 and 40309
// both mean slot 109. The ids tried lie just outside those ranges or belong to the other command,
// as 40200 does for saving and 40400 for loading.
TEST_F(SlotsTest, CommandIdsOutsideTheTablesNameNoSlot) {
    for (const std::int32_t id : {40399, 40510, 40200, 0})
        EXPECT_EQ(SaveGameData(id, true), save_result::no_slot) << id;
    for (const std::int32_t id : {40199, 40310, 40400})
        EXPECT_EQ(LoadGameData(id), load_result::no_slot) << id;
    EXPECT_TRUE(fs::is_empty(saves_.path()));
    EXPECT_EQ(SlotOfSaveCommand(40509), 109);
    EXPECT_EQ(SlotOfLoadCommand(40309), 109);
    EXPECT_EQ(platform::path::to_native(SlotFileName(0)).filename(), "save001.dat");
    EXPECT_EQ(platform::path::to_native(GlobalDataFileName()).filename(), "save980.dat");
}

TEST_F(SlotsTest, UsedUserSlotIsKeptUnlessOverwriteIsAllowed) {
    capture_resume();
    // The catalogue is read before the slot is asked about, even when
    // nothing has read it yet.
    catalogue_->on_disk[5].used = true;
    // Slot 5 is marked as used on disk alone, so this answer depends on the catalogue being loaded
    // first. The refusal comes before the file and the catalogue are touched.
    EXPECT_EQ(SaveGameData(40405, false), save_result::slot_in_use);
    EXPECT_FALSE(exists(6));
    EXPECT_TRUE(catalogue_->updated.empty());

    EXPECT_EQ(SaveGameData(40405, true), save_result::saved);
    EXPECT_TRUE(exists(6));
    EXPECT_EQ(catalogue_->updated, std::vector<std::int32_t>{5});
    // A user slot gets its thumbnail written during the save, whereas the automatic slot below has
    // it queued.
    EXPECT_EQ(catalogue_->thumbnails, std::vector<std::int32_t>{5});

    catalogue_->entries[104].used = true;  // automatic slots never ask
    EXPECT_EQ(SaveGameData(40504, false), save_result::saved);
    EXPECT_EQ(catalogue_->queued, std::vector<std::int32_t>{104});
    EXPECT_EQ(bytes(105), bytes(980));  // the global data file copies the automatic slot
}

TEST_F(SlotsTest, AutomaticSlotsRotate) {
    make_host();
    std::vector<std::int32_t> slots;
    // One round more than there are automatic slots, so the eleventh save has to wrap from 109 to
    // 100.
    for (int i = 0; i < 11; ++i) {
        ASSERT_EQ(CaptureSavePoint(u"", nullptr, true), save_result::saved);
        slots.push_back(CurrentAutoSaveSlot());
    }
    EXPECT_EQ(slots, (std::vector<std::int32_t>{100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 100}));
}

TEST_F(SlotsTest, FirstAutomaticSlotFollowsTheNewestOne) {
    // The current slot is the one last written, and the next automatic save goes to the one after
    // it. With none used it is 109, so that saving starts at 100. Among equal times a later slot
    // wins, across unused ones too: 100 and 104 at time 9 give 104. An older used slot in between
    // stops that: 101 at time 4 keeps 100, as in a rotation that has wrapped, where the older slot
    // is the next to be written.
    struct case_t {
        const char* what;
        std::map<std::int32_t, std::uint64_t> used;  // slot, file time
        std::int32_t current;
    } cases[] = {
        {"none used", {}, 109},
        {"one newest", {{100, 5}, {103, 9}, {107, 2}}, 103},
        {"tie broken by an older slot between", {{100, 9}, {101, 4}, {105, 9}}, 100},
        {"tie in one run", {{100, 9}, {101, 9}, {102, 9}}, 102},
        {"tie after an unused gap", {{100, 9}, {104, 9}}, 104},
    };
    for (const case_t& c : cases) {
        // Clears what the previous case left, since both the slot state and the entries would
        // otherwise carry over into this choice.
        ResetSaveSlots();
        catalogue_->entries.clear();
        for (const auto& [slot, time] : c.used) catalogue_->entries[slot] = {true, time, {}};
        InitAutoSaveSlot();
        EXPECT_EQ(CurrentAutoSaveSlot(), c.current) << c.what;
    }
}

TEST_F(SlotsTest, FailedAutomaticWriteChangesNeitherCatalogueNorGlobalData) {
    make_host();
    ASSERT_EQ(CaptureSavePoint(u"first", nullptr, true), save_result::saved);  // slot 100 and the global file
    const std::string global = bytes(980);
    ASSERT_FALSE(global.empty());
    // A folder where slot 101's file should go: the write cannot succeed.
    fs::create_directories(platform::path::to_native(SaveFileName(102)) / "x");
    const auto before = catalogue_->entries;

    // The slot's file is written first, and the catalogue and the global data file follow once
    // that has worked. The global file therefore still holds the first save.
    EXPECT_EQ(CaptureSavePoint(u"second", nullptr, true), save_result::write_failed);
    EXPECT_EQ(bytes(980), global);
    EXPECT_EQ(catalogue_->updated, std::vector<std::int32_t>{100});
    EXPECT_FALSE(catalogue_->entries[101].used);
    // The message gives the file number, 102, for slot 101.
    EXPECT_NE(log_text().find("saveload:SaveGameData: error. Auto game data(102) save error."), std::string::npos);
}

TEST_F(SlotsTest, LoadRestoresVariablesEntersTheLabelAndReplays) {
    AddMemoryVarName("memo");
    SetScriptVar("kept", 11);
    SetScriptVar("memo", 3);
    replay_->record = {2, {{1, 4}}};
    capture_resume("Saved");
    ASSERT_EQ(SaveGameData(40403, false), save_result::saved);

    // With the old host gone, the load has to start the scenario itself. "kept" is changed as
    // well, so the 11 below can come only from the file.
    DestroyScriptHost();
    SetScriptVar("kept", 99);
    ASSERT_EQ(LoadGameData(40203), load_result::loaded);  // no global data file: still loads
    EXPECT_EQ(GetScriptVar("kept"), 11);
    // Without a global data file a memory variable is left as it was; the next test shows that a
    // file lacking it sets it to 0.
    EXPECT_EQ(GetScriptVar("memo"), 3);
    // The story script sets 1 for "resume" and 2 for another label, so this shows that the saved
    // label was entered.
    EXPECT_EQ(GetScriptVar("entered"), 1);
    EXPECT_EQ(GetScriptVar("load_init"), 7);
    // The old runtime is reset before the restore, and the input baseline is taken last.
    EXPECT_EQ(replay_->calls, (std::vector<std::string>{"reset", "restore", "baseline"}));
    ASSERT_EQ(replay_->started.size(), 1u);
    EXPECT_EQ(replay_->started[0].page_count, 2u);
    EXPECT_EQ(replay_->started[0].choices, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 4}}));
    EXPECT_EQ(LastLoadedSlot(), 3);
    EXPECT_EQ(CurrentSaveImage().header.title(), u"Saved");
}

TEST_F(SlotsTest, GlobalDataFileLackingAMemoryVariableZeroesIt) {
    AddMemoryVarName("memo");
    make_host();
    ASSERT_EQ(CaptureSavePoint(u"", nullptr, true), save_result::saved);  // global file without "memo"
    // Set after the global file was written, so that file has no record of it. Its word counts for
    // memory variables, and the 5 the game holds becomes 0 on loading.
    SetScriptVar("memo", 5);
    capture_resume();
    ASSERT_EQ(SaveGameData(40401, false), save_result::saved);
    ASSERT_EQ(LoadGameData(40201), load_result::loaded);
    EXPECT_EQ(GetScriptVar("memo"), 0);
}

TEST_F(SlotsTest, DamagedSlotLeavesTheRunningGameAlone) {
    capture_resume("Running");
    ASSERT_EQ(SaveGameData(40407, false), save_result::saved);
    SaveImage good;
    ASSERT_TRUE(ReadSaveFile(SaveFileName(8), 65001, good));

    // Slot 8: a readable image whose body does not start with a variable block.
    SaveImage bad = good;
    // Breaks the variable block's tag, while the header and the outer lengths still agree. The
    // file can be read, and the refusal has to come from the variables.
    bad.body[0] = 'X';
    ASSERT_TRUE(WriteSaveFile(SaveFileName(9), bad));
    // Slot 9: not a save file at all.
    { std::ofstream(platform::path::to_native(SaveFileName(10)), std::ios::binary) << "garbage"; }

    // Slot 11: a variable block whose size runs past the body.
    SaveImage long_block = good;
    write_u32(long_block.body.data() + 8, static_cast<std::uint32_t>(long_block.body.size() + 1));
    ASSERT_TRUE(WriteSaveFile(SaveFileName(12), long_block));

    SetScriptVar("live", 1);
    // Compares the serialized bytes, which covers the header, body and replay of the current image
    // in one go.
    const std::vector<std::uint8_t> image_before = SerializeSaveImage(CurrentSaveImage());
    // Each refusal says why, with its text.
    EXPECT_EQ(LoadGameData(40208), load_result::bad_file);
    EXPECT_NE(log_text().find("script:LoadScriptData: error. Script::SetData"), std::string::npos) << log_text();
    EXPECT_NE(log_text().find("saveload:LoadGameData: error. LoadScriptData"), std::string::npos) << log_text();
    EXPECT_EQ(LoadGameData(40209), load_result::bad_file);
    EXPECT_EQ(LoadGameData(40205), load_result::bad_file);  // missing
    EXPECT_NE(log_text().find("saveload:LoadGameData: error. The file is missing or no save file."), std::string::npos);
    EXPECT_EQ(LoadGameData(40211), load_result::bad_file);
    EXPECT_NE(log_text().find("saveload:LoadGameData: error. The variable block's size does not fit the body."),
              std::string::npos);
    // No reset was called, so each of the refusals came before the running game was touched.
    EXPECT_TRUE(replay_->calls.empty());
    EXPECT_EQ(GetScriptVar("live"), 1);
    EXPECT_EQ(SerializeSaveImage(CurrentSaveImage()), image_before);
    EXPECT_EQ(LastLoadedSlot(), -2);
}

// After loading slot 100, the next automatic save goes back to it. By plain rotation it would go
// to 101 and leave the loaded save behind as a second copy.
TEST_F(SlotsTest, AutomaticSaveRightAfterLoadingItRewritesThatSlot) {
    make_host();
    ASSERT_EQ(CaptureSavePoint(u"", nullptr, true), save_result::saved);  // slot 100
    ResetSaveSlots();
    catalogue_->entries[100].time = 50;
    ASSERT_EQ(LoadGameData(40300), load_result::loaded);
    ASSERT_EQ(CaptureSavePoint(u"", nullptr, true), save_result::saved);
    EXPECT_EQ(CurrentAutoSaveSlot(), 100);
    EXPECT_EQ(catalogue_->updated, (std::vector<std::int32_t>{100, 100}));
}

TEST_F(SlotsTest, UnitModelTravelsInTheBody) {
    // Has to be in place before the capture, as the tree enters the body there.
    fake_units_t& units = test_services::install_fake<fake_units_t>(UnitModelService);
    capture_resume();
    ASSERT_EQ(SaveGameData(40402, false), save_result::saved);
    // A tree the model finds lacking is refused before anything is reset.
    SetScriptVar("live", 1);
    units.check_ok = false;
    EXPECT_EQ(LoadGameData(40202), load_result::bad_file);
    // The model is given exactly the bytes behind the variable block, without the block itself.
    EXPECT_EQ(units.checked, fake_tree);
    EXPECT_TRUE(units.restored.empty());
    EXPECT_TRUE(replay_->calls.empty());
    EXPECT_EQ(GetScriptVar("live"), 1);
    EXPECT_NE(log_text().find("saveload:LoadGameData: error. The unit tree does not hold every unit"),
              std::string::npos);
    units.check_ok = true;
    units.restore_ok = false;
    // The check passed this time, so the failure comes during the restore. It has its own result,
    // distinct from bad_file, where the running game is left alone.
    EXPECT_EQ(LoadGameData(40202), load_result::restore_failed);
    EXPECT_EQ(units.restored, fake_tree);
    // A tree the model throws on is a failed load too, said in the log.
    units.restore_ok = true;
    units.restore_throws = true;
    // Emptied so that the comparison below proves a second call and does not match the tree of the
    // previous load.
    units.restored.clear();
    EXPECT_EQ(LoadGameData(40202), load_result::restore_failed);
    EXPECT_EQ(units.restored, fake_tree);
    EXPECT_NE(log_text().find("saveload:LoadGameData: error. no value"), std::string::npos) << log_text();

    units.capture_ok = false;
    EXPECT_EQ(CaptureSavePoint(u"", nullptr, true), save_result::capture_failed);
    // File 101 belongs to slot 100, where a first automatic save would have gone.
    EXPECT_FALSE(exists(101));  // nothing saved
}

// Title and label are handled separately: a star or an empty title keeps "Kept", while the label
// given with it still replaces the old one.
TEST_F(SlotsTest, TitleOfAStarOrEmptyKeepsThePrevious) {
    capture_resume("Kept");
    ASSERT_EQ(CaptureSavePoint(u"*", nullptr, false), save_result::saved);
    ASSERT_EQ(CaptureSavePoint(u"", "other", false), save_result::saved);
    EXPECT_EQ(CurrentSaveImage().header.title(), u"Kept");
    EXPECT_EQ(CurrentSaveImage().header.label(), "other");
    EXPECT_EQ(CurrentSaveImage().header.script_name(), "story");
    EXPECT_EQ(CurrentSaveImage().header.marker(), save_used_marker);
}

TEST_F(SlotsTest, RewriteMemoryVariableAppendsOnceThenEditsInPlace) {
    EXPECT_FALSE(RewriteMemoryVariable("memo"));  // no global data file
    make_host();
    SetScriptVar("other", 4);
    ASSERT_EQ(CaptureSavePoint(u"", nullptr, true), save_result::saved);
    const auto block_of = [] {
        // Reads the file anew on each call, so the sizes compared are those on disk. The check is
        // an EXPECT because an ASSERT cannot be used in a function that returns a value.
        SaveImage image;
        EXPECT_TRUE(ReadSaveFile(GlobalDataFileName(), 65001, image));
        return image.body;
    };
    const std::vector<std::uint8_t> start = block_of();

    SetScriptVar("memo", 21);
    ASSERT_TRUE(RewriteMemoryVariable("memo"));
    const std::vector<std::uint8_t> once = block_of();
    // The new record is the 4 letters of "memo" plus 9 bytes for the terminator and two values, 13
    // in all.
    ASSERT_EQ(once.size(), start.size() + 4 + 9);
    ScriptVarMap vars;
    ASSERT_TRUE(ParseScrBlock(vars, once));
    EXPECT_EQ(vars.at("memo").first(), 21);
    EXPECT_EQ(vars.at("other").first(), 4);

    SetScriptVar("memo", 22);
    ASSERT_TRUE(RewriteMemoryVariable("memo"));
    const std::vector<std::uint8_t> twice = block_of();
    // The same size means the existing record was changed in place. A second record would not do,
    // because the parser takes the first value of a name and would still read 21.
    EXPECT_EQ(twice.size(), once.size());
    ASSERT_TRUE(ParseScrBlock(vars, twice));
    EXPECT_EQ(vars.at("memo").first(), 22);
    EXPECT_FALSE(RewriteMemoryVariable(""));
}

}  // namespace
}  // namespace script_test
