/*
 * Checks how the speaker name table is read, searched and used to format a name for display. The
 * first group builds the binary table in memory, writes it to a temporary data folder and reads it
 * back through the adv functions. The loaded table is shared state that outlives a call, so tests
 * drop it with ForgetSpeakerNames before expecting different data. Formatting is also tested on
 * hand-made records that need no file, and the last test reads the table from the sample game's
 * archive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adv/speaker_names.h"
#include "files/data_fixture.h"
#include "graphics/graphics_fixture.h"

namespace {

struct record_t {
    std::u16string name, format;
    std::int32_t indent = 0;
    std::uint32_t color = 0;
};

// Records as the file holds them; a field of 32 units has no terminator.
std::vector<std::uint8_t> encode(const std::vector<record_t>& records) {
    std::vector<std::uint8_t> out;
    auto field = [&](const std::u16string& s) {
        for (std::size_t i = 0; i < adv::speaker_field_units; ++i) {
            // Short strings are padded with zeros to the full field and long ones are cut, so a
            // 40-unit name fills all 32 units and leaves no terminator. Each unit is stored low
            // byte first.
            const char16_t c = i < s.size() ? s[i] : 0;
            out.push_back(std::uint8_t(c)), out.push_back(std::uint8_t(c >> 8));
        }
    };
    auto word = [&](std::uint32_t v) {
        for (int b = 0; b < 4; ++b) out.push_back(std::uint8_t(v >> (8 * b)));
    };
    // One record takes 64 + 64 + 4 + 4 = 136 bytes, and the short-file test relies on that size.
    for (const record_t& r : records) field(r.name), field(r.format), word(std::uint32_t(r.indent)), word(r.color);
    return out;
}

class SpeakerNames : public ::testing::Test {
protected:
    void SetUp() override { adv::ForgetSpeakerNames(); }
    void TearDown() override { adv::ForgetSpeakerNames(); }
    void write(const std::vector<std::uint8_t>& bytes) { folder_.write_bytes("data/mainName.dat", bytes); }

    // Must be declared before program_, which is constructed from its path.
    files_test::temp_folder_t folder_;
    files_test::program_folder_t program_{folder_.path()};
};

TEST_F(SpeakerNames, ReadFromTheDataFolderAndLookedUpFromRecordOne) {
    const std::u16string long_name(40, u'n');
    std::vector<std::uint8_t> bytes = encode({
        {u"Narrator", u"", 0, 0xFFFFFFFF},
        {u"Aria", u"\u300C%s\u300D", 2, 0xFFFF8080},
        {u"Narrator", u"[%s]", 0, 0xFF00FF00},
        {long_name, long_name, 0, 1},  // neither field terminated
    });
    bytes.resize(bytes.size() + 100, 0xEE);  // an incomplete record is ignored
    write(bytes);

    ASSERT_EQ(adv::SpeakerNames().size(), 4u);
    const adv::speaker_name_t& aria = adv::FindSpeakerName(u"Aria");
    EXPECT_EQ(aria.indent, 2);
    EXPECT_EQ(aria.color, 0xFFFF8080u);
    EXPECT_EQ(adv::FormatSpeakerName(aria, u"Aria"), u"\u300CAria\u300D");
    // Records 0 and 2 share this name, so the colour shows which one was found.
    EXPECT_EQ(adv::FindSpeakerName(u"Narrator").color, 0xFF00FF00u);  // the search starts at record 1
    // Comparing addresses proves that a failed lookup returns record 0 itself, not an equal copy.
    EXPECT_EQ(&adv::FindSpeakerName(u"aria"), &adv::SpeakerNames()[0]);  // case counts
    EXPECT_EQ(&adv::FindSpeakerName(nullptr), &adv::SpeakerNames()[0]);
    const adv::speaker_name_t& cut = adv::SpeakerNames()[3];
    // The file holds 32 units of text here, but the loaded string keeps 31, the last unit being
    // given up for the terminator.
    EXPECT_EQ(cut.name, std::u16string(31, u'n'));
    EXPECT_EQ(cut.format, std::u16string(31, u'n'));
    EXPECT_EQ(&adv::FindSpeakerName(std::u16string(31, u'n').c_str()), &cut);
}

TEST_F(SpeakerNames, MissingOrShortFileGivesTheOneDefault) {
    // The empty entry means no file is written, and it must come first because the folder keeps
    // the file from the second pass. 135 bytes is one short of a record.
    for (const std::vector<std::uint8_t>& bytes : {std::vector<std::uint8_t>(), std::vector<std::uint8_t>(135, 1)}) {
        adv::ForgetSpeakerNames();
        if (!bytes.empty()) write(bytes);
        ASSERT_EQ(adv::SpeakerNames().size(), 1u);
        const adv::speaker_name_t& d = adv::FindSpeakerName(u"*");
        EXPECT_EQ(d.name, u"*");
        EXPECT_EQ(d.format, u"%s");
        EXPECT_EQ(d.indent, 0);
        EXPECT_EQ(d.color, 0xFFFFFFFFu);
        EXPECT_EQ(adv::FormatSpeakerName(d, u"Aria"), u"Aria");
    }
}

TEST(SpeakerNameFormat, UsedOnlyWithExactlyOneStringConversion) {
    struct case_t {
        std::u16string format;
        std::u16string shown;
    };
    const case_t cases[] = {
        {u"%s:", u"Aria:"},
        {u"100%% %s", u"100% Aria"},
        {u"%-6s|", u"Aria  |"},
        {u"", u"Aria"},
        {u"%d", u"Aria"},       // not a string conversion
        {u"%s%s", u"Aria"},     // two conversions for one name
        {u"%s %d", u"Aria"},
        {u"no name", u"Aria"},  // no conversion at all
        {u"%n", u"Aria"},
        {u"%*s", u"Aria"},      // the width would take the name
        {u"%S", u"Aria"},       // narrow text
        {u"%300s", u"Aria"},    // past 256 units
    };
    for (const case_t& c : cases) {
        const adv::speaker_name_t record{u"Aria", c.format, 0, 0};
        // The formats are plain ASCII, so narrowing them for the failure message loses nothing.
        EXPECT_EQ(adv::FormatSpeakerName(record, u"Aria"), c.shown) << std::string(c.format.begin(), c.format.end());
    }
}

}  // namespace

namespace {

class SampleGameSpeakerNames : public GraphicsTest {
protected:
    void TearDown() override {
        adv::ForgetSpeakerNames();
        GraphicsTest::TearDown();
    }
};

// The sample game's table as the build packs it: a default, Aria and Mira.
TEST_F(SampleGameSpeakerNames, ComeFromThePackedData) {
    mount_demo_archive(home_);
    // Dropped after mounting, so that the next call reads the table from the archive.
    adv::ForgetSpeakerNames();
    ASSERT_EQ(adv::SpeakerNames().size(), 3u);
    EXPECT_EQ(adv::SpeakerNames()[0].name, u"*");
    const adv::speaker_name_t& aria = adv::FindSpeakerName(u"Aria");
    EXPECT_EQ(adv::FormatSpeakerName(aria, u"Aria"), u"\u3010Aria\u3011");
    EXPECT_EQ(aria.indent, 1);
    EXPECT_EQ(aria.color, 0xFFFFC070u);
    EXPECT_EQ(adv::FindSpeakerName(u"Mira").color, 0xFFB0D8FFu);
    // Bram has no record, so the lookup falls back to record 0, which shows the name unadorned.
    EXPECT_EQ(adv::FormatSpeakerName(adv::FindSpeakerName(u"Bram"), u"Bram"), u"Bram");
}

}  // namespace
