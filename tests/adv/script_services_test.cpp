// The read-page marks and the seen-choice record with their files in the
// user save folder, and the settings dialog's change of a voice setting.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adv/adv_runtime.h"
#include "adv/advance_modes.h"
#include "adv/backlog.h"
#include "adv/script_services.h"
#include "adv/voices.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "files/file_names.h"
#include "olib/process.h"
#include "platform/path.h"

namespace {

namespace fs = std::filesystem;

fs::path fs_path(const std::u16string& path) { return platform::path::to_native(path); }

void write_bytes(const std::u16string& path, const std::vector<std::uint8_t>& bytes) {
    const fs::path p = fs_path(path);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class ScriptServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The save folder of the test's home (the record files live there).
        InitFileNameTables(u"MorwickWorks\\halvorine_1_trial", u"", true);
        reset();
    }
    void TearDown() override { reset(); }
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

TEST_F(ScriptServicesTest, BacklogOpensOnlyOverTheScriptWithAPageAndInputOn) {
    while (!ProcessStack().empty()) delete ProcessStack().back();
    auto& backlog = adv::GetBacklog();
    backlog.entries.clear();
    EXPECT_FALSE(adv::CanOpenBacklog());  // no script process

    auto* script = new CProcess("Script");
    EXPECT_FALSE(adv::CanOpenBacklog());  // an empty backlog
    backlog.entries.emplace_back();
    EXPECT_TRUE(adv::CanOpenBacklog());
    for (const int flag : {adv::system_flag::disable_input, adv::system_flag::disable_log}) {
        adv::StoreSystemFlag(flag, true);
        EXPECT_FALSE(adv::CanOpenBacklog()) << flag;
        adv::StoreSystemFlag(flag, false);
    }
    auto* other = new CProcess("Title");
    EXPECT_FALSE(adv::CanOpenBacklog());  // the script is not on top

    delete other;
    delete script;
    backlog.entries.clear();
}

TEST_F(ScriptServicesTest, MarksPagesPerScriptIgnoringCaseAndFolder) {
    EXPECT_TRUE(adv::MarkPageRead(u"scenario\\Intro.lua", 9));
    const auto& s = adv::ReadMarkState();
    ASSERT_EQ(s.records.size(), 1u);
    EXPECT_EQ(s.records[0].script_name, u"Intro");
    EXPECT_EQ(s.records[0].bits, (std::vector<std::uint8_t>{0, 0x02}));
    EXPECT_TRUE(s.current_page_unread && s.changed);
    EXPECT_FALSE(adv::AdvanceModes().current_text_read);

    EXPECT_FALSE(adv::MarkPageRead(u"INTRO", 9));
    EXPECT_FALSE(s.current_page_unread);
    EXPECT_TRUE(adv::AdvanceModes().current_text_read);
    EXPECT_EQ(s.records.size(), 1u);
    EXPECT_EQ(s.last_page, 9);

    EXPECT_FALSE(adv::MarkPageRead(u"intro", -1));
    EXPECT_TRUE(adv::MarkPageRead(u"other", 0));
    EXPECT_EQ(s.records.size(), 2u);
}

TEST_F(ScriptServicesTest, UnreadPageEndsSkippingUnlessUnseenPagesMaySkip) {
    auto& settings = ProcessSettings();
    const auto saved = settings.MsgSkipUnseen;
    for (const std::uint32_t skip_unseen : {0u, 1u}) {
        reset();
        settings.MsgSkipUnseen = skip_unseen;
        (void)adv::MarkPageRead(u"intro", 1);
        adv::StoreSystemFlag(adv::system_flag::msg_skip_mode, true);
        (void)adv::MarkPageRead(u"intro", 1);  // read before: skipping goes on
        EXPECT_TRUE(adv::SkipRequested());
        (void)adv::MarkPageRead(u"intro", 2);
        EXPECT_EQ(adv::SkipRequested(), skip_unseen != 0);
    }
    settings.MsgSkipUnseen = saved;
}

TEST_F(ScriptServicesTest, ReadMarksSurviveTheFile) {
    (void)adv::MarkPageRead(u"intro", 9);
    (void)adv::MarkPageRead(u"ending", 3);
    ASSERT_TRUE(adv::SaveReadMarks(adv::ReadMarksPath()));

    adv::ReadMarkState() = {};
    EXPECT_FALSE(adv::MarkPageRead(u"Intro", 9));
    EXPECT_FALSE(adv::MarkPageRead(u"ending", 3));
    EXPECT_TRUE(adv::MarkPageRead(u"ending", 4));
}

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
        EXPECT_TRUE(adv::MarkPageRead(u"a", 0));
        EXPECT_TRUE(adv::ReadMarkState().loaded);
        EXPECT_EQ(adv::ReadMarkState().records.size(), 1u);

        write_bytes(adv::SeenChoicesPath(), bytes);
        EXPECT_TRUE(adv::LoadSeenChoices(adv::SeenChoicesPath()));
        EXPECT_TRUE(adv::SeenChoiceState().records.empty());
    }
}

TEST_F(ScriptServicesTest, SeenChoicesAreWrittenOnlyForANewCode) {
    EXPECT_FALSE(adv::RecordSeenChoice(u"intro", -1, 1));
    EXPECT_TRUE(adv::RecordSeenChoice(u"scenario/Intro.lua", 2, 7));
    EXPECT_TRUE(exists(adv::SeenChoicesPath()));

    std::error_code ec;
    fs::remove(fs_path(adv::SeenChoicesPath()), ec);
    EXPECT_TRUE(adv::RecordSeenChoice(u"INTRO", 2, 7));  // known: nothing written
    EXPECT_FALSE(exists(adv::SeenChoicesPath()));

    EXPECT_TRUE(adv::RecordSeenChoice(u"intro", 2, 3));
    EXPECT_TRUE(adv::RecordSeenChoice(u"intro", 0, 5));
    ASSERT_TRUE(exists(adv::SeenChoicesPath()));

    ASSERT_TRUE(adv::LoadSeenChoices(adv::SeenChoicesPath()));
    const auto& records = adv::SeenChoiceState().records;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].script_name, u"Intro");
    const std::vector<std::vector<std::int32_t>> expected = {{5}, {}, {7, 3}};
    EXPECT_EQ(records[0].choices, expected);
}

TEST_F(ScriptServicesTest, VoiceSettingKeepsItsBitsInRange) {
    const auto characters = DefaultVoiceCharacters();
    ASSERT_FALSE(characters.empty());
    const std::int32_t control = characters[0].control_id;
    const bool female = characters[0].female;
    auto& word = adv::VoiceSetting(0).word;
    const std::uint32_t saved = word;
    const std::uint32_t other_bits = 0x40000;

    struct case_t {
        std::int32_t volume;
        bool enabled, group_on;
        std::uint32_t low;
    };
    const case_t cases[] = {
        {150, true, true, 100},
        {-5, true, true, 0},
        {40, false, true, 40 | adv::voice_character_off},
        {40, true, false, 40 | adv::voice_group_off},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(RegWriteDword(section_voice, female ? u"female" : u"male", c.group_on ? 1u : 0u));
        word = other_bits | adv::voice_character_off | adv::voice_group_off | 77;
        adv::WriteVoiceSetting(control, c.volume, c.enabled);
        EXPECT_EQ(word, other_bits | c.low) << c.volume;
    }
    ASSERT_TRUE(RegWriteDword(section_voice, female ? u"female" : u"male", 1u));
    word = saved;
}

}  // namespace
