// The title's gallery tables: name entries and their seen flags, the
// scrambled flag file, balloons, pages, and the scripts' title functions
// run through the real script API.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <string>
#include <vector>

#include "adv/adv_start.h"
#include "app/shell_fixture.h"
#include "files/process_locale.h"
#include "menus/system_menu_service.h"
#include "menus/title_process.h"
#include "menus/title_service.h"
#include "script/script_fixture.h"
#include "script/script_host.h"
#include "slot_game_fixture.h"

namespace {

using bytes_t = std::vector<std::uint8_t>;

// Scramble code that load() puts into the title state and the script test writes to its "code"
// file. It must not be 0, because LoadTitleFlags fails and SaveTitleFlags writes nothing while the
// code is 0.
constexpr std::uint32_t code = 0x1234567u;

// Builds a table file of fixed 64-byte records, each text padded with zeros: "cg01" gives 4
// letters and 60 zero bytes. A text of 64 or more bytes fills its record and leaves no terminator,
// which the test of unterminated names relies on.
bytes_t records(const std::vector<std::string>& texts) {
    bytes_t out;
    for (const std::string& text : texts) {
        bytes_t record(64, 0);
        std::memcpy(record.data(), text.data(), std::min<std::size_t>(text.size(), 64));
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

// Writes each value low byte first, whatever the byte order of the machine, so 0x1234567 becomes
// 67 45 23 01.
bytes_t words(const std::vector<std::uint32_t>& values) {
    bytes_t out;
    for (std::uint32_t v : values)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

// Reverse of words() for a single value. The offset is not checked, so four bytes must be there
// from it on.
std::uint32_t word_at(const bytes_t& bytes, std::size_t offset) {
    return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 |
           std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24;
}

// A game path (its separators '\\') as a path of this system.
std::filesystem::path native(std::u16string path) {
    // Outside Windows a backslash is an ordinary character of a file name, so without the exchange
    // the whole path would name a single file.
    std::replace(path.begin(), path.end(), u'\\', u'/');
    return std::filesystem::path(platform::text::utf16_to_utf8(path));
}

// Shows the seen names with each NUL as '|', so a list of two names compares as "CG01B|cg01|". A
// missing or doubled terminator then shows in the text instead of hiding in it.
std::string seen(const menus::TitleFlagData& data) {
    std::string text(data.seenNames.begin(), data.seenNames.end());
    for (char& c : text)
        if (c == '\0') c = '|';
    return text;
}

// Gives each test its own program and save folders below the temporary home, and title tables that
// start out empty. The tables are shared by the whole process, so they are reset both before and
// after a test.
class TitleFlagsTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        program_ = home_ / "program";
        slot_game::use_folders(program_, home_ / "saves");
        std::filesystem::create_directories(program_ / "data");
        menus::ResetTitleFlags();
    }
    void TearDown() override {
        menus::ResetTitleFlags();
        // Runs after every test, though only the script test creates a host. The file name roots
        // are put back before the base fixture finishes, so later tests don't look into this
        // test's folders.
        DestroyScriptHost();
        SetFileNameRoots(DefaultFileNameRoots());
        ShellTest::TearDown();
    }

    // The stream is a temporary that closes at the end of the statement, so a loader called next
    // finds the complete file. Binary mode keeps byte 0x0A as it is on every system.
    void write_data(const std::string& name, const bytes_t& bytes) {
        std::ofstream(program_ / "data" / (name + ".dat"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A file that is missing gives an empty vector and no failure, so tests that read a file also
    // check its size or content.
    static bytes_t read(const std::u16string& path) {
        std::ifstream in(native(path), std::ios::binary);
        return bytes_t(std::istreambuf_iterator<char>(in), {});
    }
    // Creates the folders first, since nothing may have been saved yet when a test lays down a
    // flag file by hand.
    static void write(const std::u16string& path, const bytes_t& bytes) {
        std::filesystem::create_directories(native(path).parent_path());
        std::ofstream(native(path), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // Names and code loaded, the flags read from whatever file there is.
    void load(const std::vector<std::string>& entries) {
        // The order matters: the name table decides how many flag bytes there are and which names
        // the replay accepts, and the scramble code must be set before the flags are loaded. A
        // failing ASSERT here leaves only this helper; the test itself goes on.
        write_data("names", records(entries));
        ASSERT_TRUE(menus::CTitleProcess::LoadNameData("names"));
        menus::TitleFlags().scrambleCode = code;
        ASSERT_TRUE(menus::LoadTitleFlags());
    }
    bool log_has(std::u16string_view text) const { return log_text().find(text) != std::u16string::npos; }

    std::filesystem::path program_;
};

// ---------------------------------------------------------------------------
// Scrambling

TEST_F(TitleFlagsTest, ScramblingRenewsItsValueEvery256WordsAndUndoesItself) {
    // The seed is not 0 and the key is small, so the start values can be followed by hand: mode 2
    // begins at ~5 = 0xFFFFFFFA and mode 1 at 0.
    constexpr std::uint32_t seed = 5, key = 3;
    // 257 words and three trailing bytes, all 0: each word shows the running value.
    const bytes_t plain(257 * 4 + 3, 0);
    struct row_t {
        std::uint32_t mode;
        std::uint32_t first;  // the value of word 0
    };
    // The first words expected are 0xFFFFFFFA + 3 = 0xFFFFFFFD for mode 2, 0 + 3 = 3 for mode 1,
    // and an unchanged 0 for mode 0.
    for (const row_t& row : {row_t{2, ~seed + key}, row_t{1, 0 + key}, row_t{0, 0}}) {
        SCOPED_TRACE(row.mode);
        bytes_t data = plain;
        menus::TitleFlagFileHeader header{row.mode, seed};
        ASSERT_TRUE(menus::ScrambleTitleData(header, data.data(), data.size(), key));
        // A successful call sets the mode to 0, marking the data as plain. Whoever wants to run
        // the same header again must put the mode back first.
        EXPECT_EQ(header.mode, 0u);
        EXPECT_EQ(word_at(data, 0), row.first);
        if (row.mode == 0) {
            EXPECT_EQ(data, plain);
            continue;
        }
        // The running value grows by the key with each word and wraps at 32 bits: in mode 2 word 1
        // is 0xFFFFFFFD + 3 = 0.
        EXPECT_EQ(word_at(data, 4), row.first + key);
        // This is the value of word 255, the last before the renewal: 3 + 765 = 768 in mode 1, and
        // 0xFFFFFFFD + 765 wraps to 762 in mode 2.
        const std::uint32_t before_renewal = row.first + 255 * key;
        // Mode 2 inverts the value, so ~762 = 0xFFFFFD05 and word 256 is 0xFFFFFD08. Mode 1 only
        // swaps between zero and not zero, so 768 becomes 0 and word 256 is 3 again.
        const std::uint32_t renewed = row.mode == 2 ? ~before_renewal : (before_renewal == 0 ? 1u : 0u);
        EXPECT_EQ(word_at(data, 256 * 4), renewed + key);
        EXPECT_EQ(data[257 * 4], 0);  // trailing bytes stay
        // The same call both scrambles and unscrambles, given the same mode, seed and key. The
        // seed is still in the header from the first run; only the mode has to be restored.
        header.mode = row.mode;
        ASSERT_TRUE(menus::ScrambleTitleData(header, data.data(), data.size(), key));
        EXPECT_EQ(data, plain);
    }
    bytes_t data = plain;
    // A mode above 2 is refused before anything changes: the header keeps its 3 and the data stays
    // as it was.
    menus::TitleFlagFileHeader unknown{3, seed};
    EXPECT_FALSE(menus::ScrambleTitleData(unknown, data.data(), data.size(), key));
    EXPECT_EQ(unknown.mode, 3u);
    EXPECT_EQ(data, plain);
    // The assignment gives the header a mode that is known, so the refusal comes from the null
    // data with a length of 4.
    EXPECT_FALSE(menus::ScrambleTitleData(unknown = {2, seed}, nullptr, 4, key));
}

// ---------------------------------------------------------------------------
// Names and flags

TEST_F(TitleFlagsTest, MarkingANameSetsItsBitOnceInTheFirstEntryThatHoldsIt) {
    // Names in an entry are parted by '+' and take the bits from the lowest up: in entry 0 cg01 is
    // bit 0 and cg01b is bit 1. CG01 is also the second name of entry 1, but the search stops at
    // the first entry that holds it.
    load({"cg01+cg01b", "cg02+CG01", "*locked"});
    ASSERT_EQ(menus::TitleFlags().flagBytes, bytes_t({0, 0, 0}));
    using P = menus::CTitleProcess;
    EXPECT_TRUE(P::SetMeFlag("CG01B", false));  // without regard to case
    EXPECT_TRUE(P::SetMeFlag("cg01b", false));  // already seen: still true, not appended again
    EXPECT_TRUE(P::SetMeFlag("cg01", false));
    EXPECT_EQ(menus::TitleFlags().flagBytes, bytes_t({0x3, 0, 0}));  // the second entry's CG01 stays clear
    // The list keeps the spelling of the call that first marked the name, "CG01B" and not the
    // table's "cg01b", in the order of marking.
    EXPECT_EQ(seen(menus::TitleFlags()), "CG01B|cg01|");
    EXPECT_TRUE(P::FindFlag("Cg01"));
    EXPECT_FALSE(P::FindFlag("cg02"));
    // An empty name, a placeholder starting with '*' and a name found in no entry can be neither
    // marked nor found, even though "*locked" stands in the table word for word.
    for (const char* bad : {"", "*locked", "unknown"}) {
        EXPECT_FALSE(P::SetMeFlag(bad, false)) << bad;
        EXPECT_FALSE(P::FindFlag(bad)) << bad;
    }
    EXPECT_FALSE(P::SetMeFlag(nullptr, false));
    EXPECT_FALSE(P::FindFlag(nullptr));
}

TEST_F(TitleFlagsTest, MultiByteNamesFoldByLetterAndIllFormedOnesMatchOnlyThemselves) {
    load({"Ünter+\xFFx"});
    using P = menus::CTitleProcess;
    // Ill-formed names would all fold to the same replacement characters.
    EXPECT_FALSE(P::SetMeFlag("\xFEx", false));
    // Differs from the table's name only in the case of its ASCII letter and still does not match:
    // a name that is not well-formed UTF-8 is compared byte by byte, without folding.
    EXPECT_FALSE(P::SetMeFlag("\xFFX", false));
    EXPECT_TRUE(P::SetMeFlag("\xFFx", false));
    // The ill-formed name is the second of its entry, so it sets bit 1.
    EXPECT_EQ(menus::TitleFlags().flagBytes, bytes_t({0x2}));
    // The language locale, as start-up makes it, folds letters beyond ASCII
    // when the system has a UTF-8 locale at all (the classic "C" one folds
    // ASCII only).
    INTERNATIONAL::InitUtf8Locale();
    const std::locale& locale = INTERNATIONAL::Utf8Locale();
    // The check on Ü depends on what the system offers, so the test first asks the locale itself
    // and leaves this part out where it folds ASCII only.
    if (std::tolower(L'\u00DC', locale) == L'\u00FC') {
        EXPECT_TRUE(P::SetMeFlag("üNTER", false));
        EXPECT_TRUE(P::FindFlag("ÜNTER"));
        EXPECT_EQ(menus::TitleFlags().flagBytes, bytes_t({0x3}));
    }
    // Folding changes the case of a letter but does not strip its accent, so a plain U is another
    // name.
    EXPECT_FALSE(P::FindFlag("Unter"));
}

TEST_F(TitleFlagsTest, AnEntryWithANinthNameIsReportedAndTheSearchGoesOn) {
    // An entry has one flag byte and so room for eight names. The ninth name here, "i", has no bit
    // in entry 0, but it is also the only name of entry 1.
    load({"a+b+c+d+e+f+g+h+i", "i"});
    using P = menus::CTitleProcess;
    EXPECT_TRUE(P::SetMeFlag("h", false));  // the eighth name still counts
    EXPECT_TRUE(P::SetMeFlag("i", false));
    // "h" is the eighth name and sets bit 7, 0x80. "i" is reported in entry 0 and then sets bit 0
    // of entry 1.
    EXPECT_EQ(menus::TitleFlags().flagBytes, bytes_t({0x80, 0x1}));
    EXPECT_TRUE(log_has(u"Title: SetMeFlag error: item(\"a+b+c+d+e+f+g+h+i\") fname(\"i\")"));
    EXPECT_TRUE(P::FindFlag("i"));
    EXPECT_TRUE(log_has(u"Title: FindFlag error: item(\"a+b+c+d+e+f+g+h+i\") fname(\"i\")"));
    // The ninth name cannot be marked, so the marking of all names reports failure and the
    // completion check that follows stays false.
    EXPECT_FALSE(P::SetFullCompFlag(false));
    EXPECT_TRUE(log_has(u"Title: SetFullCompFlag error: item(\"a+b+c+d+e+f+g+h+i\") 0"));
    EXPECT_FALSE(menus::CheckFullTitleCompletion());
}

TEST_F(TitleFlagsTest, FullCompletionMarksEveryRealNameAndPlaceholdersCountAsSeen) {
    // Only three names are real: a, c and d. "*b" shares an entry with a name that can be seen,
    // while "*" is an entry made of a placeholder alone.
    load({"a+*b", "*", "c+d"});
    EXPECT_FALSE(menus::CheckFullTitleCompletion());
    ASSERT_TRUE(menus::CTitleProcess::SetMeFlag("d", false));
    EXPECT_TRUE(menus::CTitleProcess::SetFullCompFlag(false));
    // The bit of "*b" stays clear in entry 0 (0x1) and entry 1 stays 0, yet the completion check
    // passes, since it does not ask for placeholders.
    EXPECT_EQ(menus::TitleFlags().flagBytes, bytes_t({0x1, 0, 0x3}));
    // "d" was marked before, so full completion does not append it again; the other names follow
    // in table order.
    EXPECT_EQ(seen(menus::TitleFlags()), "d|a|c|");
    EXPECT_TRUE(menus::CheckFullTitleCompletion());

    // A name table loaded again with more entries: the new one has no flag byte.
    write_data("names", records({"a+*b", "*", "c+d", "e"}));
    // Loading names does not resize the flag bytes; that happens when the flags are loaded. Four
    // entries now face three bytes, so entry 3 fails the test 3 < 3 that both log lines show.
    ASSERT_TRUE(menus::CTitleProcess::LoadNameData("names"));
    EXPECT_FALSE(menus::CheckFullTitleCompletion());
    EXPECT_TRUE(log_has(u"Title: CheckFullCompFlag error: 3 < 3"));
    EXPECT_FALSE(menus::CTitleProcess::SetFullCompFlag(false));
    EXPECT_TRUE(log_has(u"Title: SetFullCompFlag error: 3 < 3"));
}

TEST_F(TitleFlagsTest, TheFlagStateOfAnEntryForTheItemFilters) {
    load({"a", "*placeholder", "b", "c"});
    ASSERT_TRUE(menus::CTitleProcess::SetMeFlag("b", false));
    menus::TitleFlags().flagBytes.pop_back();  // "c" has no flag byte
    // Indexes outside the table (-1 and 4), a placeholder entry and an entry without a flag byte
    // all give "none", so a caller may pass any index without checking it first.
    EXPECT_EQ(menus::TitleFlagState(-1), menus::title_flag_none);
    EXPECT_EQ(menus::TitleFlagState(0), menus::title_flag_locked);
    EXPECT_EQ(menus::TitleFlagState(1), menus::title_flag_none);
    EXPECT_EQ(menus::TitleFlagState(2), menus::title_flag_unlocked);
    EXPECT_EQ(menus::TitleFlagState(3), menus::title_flag_none);
    EXPECT_EQ(menus::TitleFlagState(4), menus::title_flag_none);
}

// ---------------------------------------------------------------------------
// The flag file

TEST_F(TitleFlagsTest, EachWriteTakesANewSeedAndReadsBackTheSameFlags) {
    load({"cg01", "Ünter+cg02", "cg03"});
    using P = menus::CTitleProcess;
    // The second argument true writes the flag file at once. The names are marked in the reverse
    // of their table order, so the file shows that it keeps the order of marking.
    ASSERT_TRUE(P::SetMeFlag("cg02", true));
    ASSERT_TRUE(P::SetMeFlag("Ünter", true));
    const std::u16string path = menus::TitleFlags().flagFilePath;
    EXPECT_NE(path.find(u"save999"), std::u16string::npos);
    const bytes_t first = read(path);

    ASSERT_TRUE(menus::SaveTitleFlags());
    const bytes_t second = read(path);
    // 8 bytes of header (mode and seed), then 5 bytes for "cg02" and 7 for "Ünter" with their
    // terminators, as Ü takes two bytes in UTF-8.
    ASSERT_EQ(first.size(), 8u + 12u);
    ASSERT_EQ(second.size(), first.size());
    // Both files hold the same names, so a difference can only come from the seed.
    EXPECT_NE(first, second);

    // The payload is the seen names, multi-byte ones whole, each with its NUL.
    for (const bytes_t& file : {first, second}) {
        EXPECT_EQ(word_at(file, 0), menus::title_scramble_mode);
        menus::TitleFlagFileHeader header{word_at(file, 0), word_at(file, 4)};
        bytes_t payload(file.begin() + 8, file.end());
        ASSERT_TRUE(menus::ScrambleTitleData(header, payload.data(), payload.size(), code));
        // The length 12 has to be given, because a string made from the bare literal would end at
        // the NUL after "cg02".
        EXPECT_EQ(std::string(payload.begin(), payload.end()), std::string("cg02\0Ünter\0", 12));
    }

    // Clears the bits in memory, so the 0x3 expected after the load must come from the file. The
    // seen names are left in place, which shows that the load rebuilds that list and does not
    // append to it.
    menus::TitleFlags().flagBytes.assign(3, 0);
    ASSERT_TRUE(menus::LoadTitleFlags());
    EXPECT_EQ(menus::TitleFlags().flagBytes, bytes_t({0, 0x3, 0}));
    EXPECT_EQ(seen(menus::TitleFlags()), "cg02|Ünter|");
    EXPECT_NE(read(path), second);  // the load writes again with a new seed
}

TEST_F(TitleFlagsTest, TheReplayDropsUnknownNamesAndMergesRepeats) {
    load({"cg01", "cg02"});
    // Written by hand: a repeat, a name no entry knows, an empty name and a
    // name cut off by the end of the file.
    const std::string names("cg02\0gone\0CG02\0\0cg01", 20);
    bytes_t payload(names.begin(), names.end());
    bytes_t file = words({2, 77});
    // Scrambling sets the mode of its header to 0, so it gets a header of its own; the file's
    // header words are written separately and keep mode 2.
    menus::TitleFlagFileHeader scramble{2, 77};
    ASSERT_TRUE(menus::ScrambleTitleData(scramble, payload.data(), payload.size(), code));
    file.insert(file.end(), payload.begin(), payload.end());
    write(menus::TitleFlags().flagFilePath, file);

    ASSERT_TRUE(menus::LoadTitleFlags());
    // "gone" and the empty name are passed over and CG02 sets a bit already set. The last "cg01"
    // has no NUL, so entry 0 stays clear.
    EXPECT_EQ(menus::TitleFlags().flagBytes, bytes_t({0, 0x1}));
    EXPECT_EQ(seen(menus::TitleFlags()), "cg02|");
}

TEST_F(TitleFlagsTest, FlagFilesThatCannotBeUsed) {
    load({"cg01"});
    const std::u16string path = menus::TitleFlags().flagFilePath;
    // An unknown scrambling mode: nothing replayed, false.
    write(path, words({7, 1, 0x12345678}));
    // The file is refused because of mode 7, yet the flag bytes are still laid out, one clear byte
    // for the single entry.
    EXPECT_FALSE(menus::LoadTitleFlags());
    EXPECT_EQ(menus::TitleFlags().flagBytes, bytes_t({0}));
    EXPECT_TRUE(log_has(u"Title: LoadFlag error."));
    // Shorter than a header and one name: all clear, true.
    write(path, bytes_t{2, 0, 0, 0, 1, 0, 0, 0, 'a'});
    // The 9 bytes are a full header and one letter, too little for a name and its NUL. That counts
    // as a file without names and not as an error.
    EXPECT_TRUE(menus::LoadTitleFlags());
    EXPECT_EQ(menus::TitleFlags().flagBytes, bytes_t({0}));

    // Without a scramble code nothing is loaded and nothing is written.
    std::filesystem::remove(native(path));
    menus::TitleFlags().scrambleCode = 0;
    EXPECT_FALSE(menus::LoadTitleFlags());
    EXPECT_TRUE(menus::TitleFlags().flagBytes.empty());
    // Puts a name into the list so that there is something to save, leaving the missing scramble
    // code as the reason for the failure.
    menus::AppendSeenName("cg01");
    EXPECT_FALSE(menus::SaveTitleFlags());
    EXPECT_FALSE(std::filesystem::exists(native(path)));
}

TEST_F(TitleFlagsTest, TheUnlockWordOpensEverythingWithoutWritingTheFile) {
    load({"cg01", "cg02"});
    menus::UnlockAllTitleFlags();
    // All eight bits are set in each byte, also those that no name of the entry stands for.
    EXPECT_EQ(menus::TitleFlags().flagBytes, bytes_t({0xFF, 0xFF}));
    EXPECT_EQ(menus::TitleFlagState(1), menus::title_flag_unlocked);
    EXPECT_FALSE(std::filesystem::exists(native(menus::TitleFlags().flagFilePath)));
}

// ---------------------------------------------------------------------------
// Data files

TEST_F(TitleFlagsTest, RecordsWithoutATerminatorAreCutAtTheirField) {
    // The first name fills its 64 bytes and loses the last one to the terminator, leaving 63.
    // "short" shows that the next record still starts at byte 64.
    bytes_t names = records({std::string(64, 'n'), "short"});
    write_data("names", names);
    ASSERT_TRUE(menus::CTitleProcess::LoadNameData("names"));
    EXPECT_EQ(menus::TitleFlags().nameEntries, std::vector<std::string>({std::string(63, 'n'), "short"}));

    // A balloon record is 64 bytes too, but holds 32 UTF-16 units, so an unterminated text is cut
    // to 31.
    bytes_t balloons(64 * 2, 0);
    for (std::size_t i = 0; i < 32; ++i) balloons[2 * i] = 'x';  // no terminator
    const std::u16string second = u"Ünter";
    for (std::size_t i = 0; i < second.size(); ++i) {
        balloons[64 + 2 * i] = static_cast<std::uint8_t>(second[i] & 0xFF);
        balloons[64 + 2 * i + 1] = static_cast<std::uint8_t>(second[i] >> 8);
    }
    write_data("balloons", balloons);
    ASSERT_TRUE(menus::CTitleProcess::LoadBalloonData("balloons"));
    EXPECT_EQ(menus::TitleFlags().balloonTexts, std::vector<std::u16string>({std::u16string(31, u'x'), second}));
}

TEST_F(TitleFlagsTest, DataFilesTooShortOrMissing) {
    using P = menus::CTitleProcess;
    // One byte less than a record: a table without a single whole record is an error for names and
    // for balloons alike.
    write_data("short", bytes_t(63, 'a'));
    EXPECT_FALSE(P::LoadNameData("short"));
    EXPECT_TRUE(log_has(u"Title: LoadName error."));
    EXPECT_FALSE(P::LoadNameData("missing"));
    EXPECT_FALSE(P::LoadBalloonData("short"));
    EXPECT_TRUE(log_has(u"Title: LoadBalloon error."));
    menus::TitleFlags().balloonTexts = {u"kept"};
    EXPECT_TRUE(P::LoadBalloonData("missing"));  // balloons are optional
    EXPECT_EQ(menus::TitleFlags().balloonTexts, std::vector<std::u16string>({u"kept"}));

    // A marker value that shows whether a failed load touches the code. Three bytes are less than
    // the one word needed.
    menus::TitleFlags().scrambleCode = 9;
    write_data("code3", bytes_t{1, 2, 3});
    EXPECT_FALSE(menus::LoadTitleScrambleData("code3"));
    EXPECT_EQ(menus::TitleFlags().scrambleCode, 9u);
    EXPECT_TRUE(log_has(u"Title: LoadScranbleCode error."));
    // Only the first word is taken as the code; the 1 after it is ignored.
    write_data("code", words({code, 1}));
    EXPECT_TRUE(menus::LoadTitleScrambleData("code"));
    EXPECT_EQ(menus::TitleFlags().scrambleCode, code);

    menus::TitleFlags().titleMode = 1;
    // The second word reads back as the signed value -1, which stands for a mode without paging.
    write_data("pages", words({2, 0xFFFFFFFFu}));
    EXPECT_TRUE(menus::LoadTitlePageData("pages"));
    EXPECT_EQ(menus::TitleFlags().pageCount, std::vector<std::int32_t>({2, -1}));
    EXPECT_EQ(menus::TitleFlags().titleMode, -1);
    // A page load that fails also empties the name table, so the names have to be loaded after the
    // pages or again.
    menus::TitleFlags().nameEntries = {"cg01"};
    EXPECT_FALSE(menus::LoadTitlePageData("missing"));
    EXPECT_TRUE(menus::TitleFlags().nameEntries.empty());
    EXPECT_TRUE(log_has(u"Title: LoadPage error."));
}

// ---------------------------------------------------------------------------
// Pages

TEST_F(TitleFlagsTest, PagesWrapBetweenOneAndTheCount) {
    struct row_t {
        std::int32_t count;      // of mode 0; 0 = no entry
        std::int32_t page;       // -2 = no current page
        std::int32_t delta;
        std::int32_t expected;   // -2 = no current page
    };
    // Stepping past the count goes to 1 and stepping below 1 goes to the count. From no page (-1)
    // a step forward lands on 0 and so also wraps to the last page.
    const row_t rows[] = {
        {3, 3, +1, 1}, {3, 1, -1, 3}, {3, 2, +1, 3}, {3, 2, -1, 1},
        {3, -2, +1, 3}, {3, -2, -1, 3},  // from no page, both to the last page
        {-1, 2, +1, 2},                  // no paging
        {0, 2, +1, 2},                   // no page count for the mode
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(testing::Message() << row.count << " " << row.page << " " << row.delta);
        // Starts each row from empty tables, so that a row with count 0 or page -2 really has no
        // entry and not one left by the row before.
        menus::ResetTitleFlags();
        menus::TitleFlagData& data = menus::TitleFlags();
        data.titleMode = 0;
        if (row.count != 0) data.pageCount = {row.count};
        if (row.page != -2) menus::SetCurrentTitlePage(row.page);
        menus::StepTitlePage(row.delta);
        EXPECT_EQ(menus::CurrentTitlePage(), row.expected == -2 ? -1 : row.expected);
    }
    menus::ResetTitleFlags();
    menus::TitleFlags().pageCount = {3};
    menus::SetCurrentTitlePage(2);  // mode -1: nothing
    menus::StepTitlePage(+1);
    EXPECT_TRUE(menus::TitleFlags().currentPage.empty());
    EXPECT_EQ(menus::CurrentTitlePage(), -1);
}

// ---------------------------------------------------------------------------
// The scripts' functions through the real script API

TEST_F(TitleFlagsTest, TheScriptsLoadQueryAndPageThroughTheTitleFunctions) {
    adv::InstallAdvServices();
    menus::InstallSystemMenuService();
    menus::InstallTitleService();
    ASSERT_TRUE(CreateScriptHost());
    lua_State* L = GetScriptHost()->state;
    write_data("code", words({code}));
    write_data("names", records({"cg01", "cg02+cg03"}));
    write_data("pages", words({3}));

    // The loads run in the order they need: the flag load fails without a code and lays out its
    // bytes by the names.
    EXPECT_EQ(script_test::expression_text(L, "LoadTitleScranbleData('code')"), "true");
    EXPECT_EQ(script_test::expression_text(L, "LoadTitleNameData('names')"), "true");
    EXPECT_EQ(script_test::expression_text(L, "LoadTitleFlagData()"), "true");
    EXPECT_EQ(script_test::expression_text(L, "CheckFlag('cg03')"), "false");
    // The scenario marks a picture seen through the system menus' service;
    // only a value other than 0 writes the file.
    const std::filesystem::path flag_file = native(menus::TitleFlags().flagFilePath);
    shell::SystemMenuService->set_me_flag("cg01", 0);
    EXPECT_EQ(script_test::expression_text(L, "CheckFlag('cg01')"), "true");
    EXPECT_FALSE(std::filesystem::exists(flag_file));
    shell::SystemMenuService->set_me_flag("cg03", 1);
    EXPECT_TRUE(std::filesystem::exists(flag_file));
    EXPECT_EQ(script_test::expression_text(L, "CheckFlag('CG03')"), "true");
    // Gives the whole flag byte of an entry: cg03 is the second name of entry 1, so bit 1 alone
    // makes 2.
    EXPECT_EQ(script_test::expression_text(L, "GetSave99Flag(1)"), "2");
    EXPECT_EQ(script_test::expression_text(L, "GetSave99Flag(-1)"), "0");
    // An index of -1 is ignored, and only the low byte of the value is stored, so 0x101 becomes 1.
    EXPECT_EQ(script_test::run_chunk(L, "SetSave99Flag(-1, 1) SetSave99Flag(0, 0x101)"), "");
    EXPECT_EQ(script_test::expression_text(L, "GetSave99Flag(0)"), "1");
    EXPECT_EQ(script_test::expression_text(L, "CheckFullCompFlag()"), "false");
    EXPECT_EQ(script_test::expression_text(L, "SetFullCompFlag(true)"), "true");
    EXPECT_EQ(script_test::expression_text(L, "CheckFullCompFlag()"), "true");

    EXPECT_EQ(script_test::expression_text(L, "LoadTitlePageData('pages')"), "true");
    EXPECT_EQ(script_test::expression_text(L, "GetTitleMode()"), "-1");
    EXPECT_EQ(script_test::expression_text(L, "GetTitlePage()"), "-1");
    EXPECT_EQ(script_test::run_chunk(L, "NextTitlePage()"), "");
    EXPECT_TRUE(menus::TitleFlags().currentPage.empty());
    // Mode 0 has 3 pages and none is current yet, so the first step goes to page 3, the next one
    // wraps to 1, and two steps back pass 3 and end on 2.
    EXPECT_EQ(script_test::run_chunk(L, "SetTitleMode(0) NextTitlePage()"), "");
    EXPECT_EQ(script_test::expression_text(L, "GetTitlePage()"), "3");
    EXPECT_EQ(script_test::run_chunk(L, "NextTitlePage()"), "");
    EXPECT_EQ(script_test::expression_text(L, "GetTitlePage()"), "1");
    EXPECT_EQ(script_test::run_chunk(L, "BackTitlePage() BackTitlePage()"), "");
    EXPECT_EQ(script_test::expression_text(L, "GetTitlePage()"), "2");
    EXPECT_EQ(script_test::run_chunk(L, "SetTitleMode(2) SetTitlePageMax(5) SetTitlePage(4)"), "");
    // Setting the count for mode 2 lengthens the table, and mode 1, which was passed over, gets
    // -1, no paging.
    EXPECT_EQ(menus::TitleFlags().pageCount, std::vector<std::int32_t>({3, -1, 5}));
    EXPECT_EQ(script_test::expression_text(L, "GetTitlePage()"), "4");
    // The modes passed over stand on page 0, so that stepping on from one
    // reaches page 1 and stepping back the last page; a mode no title can
    // have grows no table.
    EXPECT_EQ(menus::TitleFlags().currentPage, std::vector<std::int32_t>({2, 0, 4}));
    EXPECT_EQ(script_test::run_chunk(L, "SetTitleMode(1) NextTitlePage()"), "");
    EXPECT_EQ(script_test::expression_text(L, "GetTitlePage()"), "0") << "no paging in mode 1";
    EXPECT_EQ(script_test::run_chunk(L, "SetTitlePageMax(3) NextTitlePage()"), "");
    EXPECT_EQ(script_test::expression_text(L, "GetTitlePage()"), "1");
    EXPECT_EQ(script_test::run_chunk(L, "SetTitlePage(0) BackTitlePage()"), "");
    EXPECT_EQ(script_test::expression_text(L, "GetTitlePage()"), "3");
    // The highest mode with tables is 1023. These three lie beyond it, so the calls raise no
    // script error, change nothing and leave GetTitlePage at -1.
    for (const char* mode : {"2147483647", "1e12", "1024"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(script_test::run_chunk(L, std::string("SetTitleMode(") + mode +
                                                ") SetTitlePageMax(9) SetTitlePage(9) NextTitlePage()"),
                  "");
        EXPECT_EQ(menus::TitleFlags().pageCount.size(), 3u);
        EXPECT_EQ(menus::TitleFlags().currentPage.size(), 3u);
        EXPECT_EQ(script_test::expression_text(L, "GetTitlePage()"), "-1");
    }
    // The last mode allowed grows the table to 1024 entries; with 2 pages the step from page 2
    // wraps to 1.
    EXPECT_EQ(script_test::run_chunk(L, "SetTitleMode(1023) SetTitlePageMax(2) SetTitlePage(2) NextTitlePage()"), "");
    EXPECT_EQ(menus::TitleFlags().pageCount.size(), 1024u);
    EXPECT_EQ(script_test::expression_text(L, "GetTitlePage()"), "1");

    // A bad item name format is refused before the title sees it.
    EXPECT_EQ(script_test::expression_text(L, "_AddTitleItem('item%s', 1, '')"), "false");
    EXPECT_TRUE(log_has(u"Title: AddItem error."));
}

}  // namespace
