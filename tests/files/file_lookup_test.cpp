/*
 * Runs the file lookup functions against small files written into a temporary tree and compares
 * the paths, bytes and log lines they give back. The fixture makes the tree's "prog" folder the
 * program folder and picks the Japanese overlay, so a test writes files, calls a lookup and checks
 * which file won. Roots, overlay language and archive hooks are set through free functions and
 * outlast a test object, so teardown has to put them back before the next test starts. The
 * wildcard and URL tables are plain tests, since they work on text alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "file_test_support.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "platform/codepage.h"

namespace hr = platform::hr;
namespace cp = platform::codepage;
using files_test::log_capture_t;
using files_test::narrow;
using files_test::temp_tree_t;

namespace {

// The tree and the log capture are members, so they are built before SetUp runs and are still
// alive during TearDown. The setup may therefore take paths from the tree, and a test may read the
// captured lines up to its last statement.
class FileLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        file_roots_t roots = DefaultFileNameRoots();
        // Starting from the defaults and replacing one root leaves the others at their usual
        // places. A test here should therefore write below "prog" and nowhere else.
        roots.program = tree.path("prog");
        std::filesystem::create_directories(roots.program);
        SetFileNameRoots(roots);
        SetOverlayLanguageFolder(u"lang_ja-JP");
    }
    void TearDown() override {
        SetOverlayLanguageFolder(u"lang_en-US");
        // Hooks may hold references to locals of the test body, which are gone by now, so they are
        // dropped before another lookup can call them.
        SetArchiveHooks({});
        SetFileNameRoots(DefaultFileNameRoots());
    }

    // The folder ends in "/" while the names behind it use "\\". Expected texts mix both, because
    // results are compared as text and not as normalized paths.
    std::u16string program() const { return tree.game("prog") + u"/"; }
    // Puts the placeholder between the program folder and the rest, the spot where the resolver
    // inserts an overlay folder: "lang_ja-JP\\" for one candidate, nothing at all for the plain
    // one.
    std::u16string localized(std::u16string_view rest) const {
        return program() + std::u16string(localize_placeholder) + std::u16string(rest);
    }

    temp_tree_t tree;
    log_capture_t log;
};

}  // namespace

// The ADULT folders come before the folders without it, and within each group the order is chosen
// language, neutral, English. The empty entry stands for the program folder itself.
TEST_F(FileLookupTest, OverlayCandidatesInOrder) {
    EXPECT_EQ(OverlayCandidates(), (std::vector<std::u16string>{u"lang_ja-JP\\ADULT", u"ADULT", u"lang_en-US\\ADULT",
                                                                u"lang_ja-JP", u"", u"lang_en-US"}));
    SetOverlayLanguageFolder(u"lang_en-US");
    // With English chosen, the language and its fallback are the same folder, so it is listed once
    // per group: four entries instead of six. English now also stands before the neutral folder.
    EXPECT_EQ(OverlayCandidates(), (std::vector<std::u16string>{u"lang_en-US\\ADULT", u"ADULT", u"lang_en-US", u""}));
}

// Each row lists the files that exist and the one that must win. In row two both
// "lang_ja-JP\\bmp\\a.png" and "ADULT\\bmp\\a.png" exist, and ADULT wins because its candidate
// stands second and the language folder fourth.
TEST_F(FileLookupTest, PlaceholderTakesTheFirstExistingCandidate) {
    struct case_t {
        std::vector<const char*> files;  // below the program folder
        const char16_t* want;            // below the program folder
        bool found;
    };
    const case_t cases[] = {
        {{"lang_ja-JP/bmp/a.png", "bmp/a.png"}, u"lang_ja-JP\\bmp\\a.png", true},
        {{"lang_ja-JP/bmp/a.png", "ADULT/bmp/a.png"}, u"ADULT\\bmp\\a.png", true},
        {{"lang_ja-JP/ADULT/bmp/a.png", "ADULT/bmp/a.png", "lang_ja-JP/bmp/a.png"}, u"lang_ja-JP\\ADULT\\bmp\\a.png", true},
        {{"lang_en-US/ADULT/bmp/a.png", "lang_ja-JP/bmp/a.png"}, u"lang_en-US\\ADULT\\bmp\\a.png", true},
        {{"bmp/a.png", "lang_en-US/bmp/a.png"}, u"bmp\\a.png", true},
        {{"lang_en-US/bmp/a.png"}, u"lang_en-US\\bmp\\a.png", true},
        {{"lang_ja-JP/bmp/a.png/x"}, u"bmp\\a.png", false},  // a folder of that name is no file
        {{}, u"bmp\\a.png", false},
    };
    for (const case_t& c : cases) {
        // Files of the previous row must go first, or a leftover with a higher rank would win in
        // this one.
        std::filesystem::remove_all(tree.path("prog"));
        std::filesystem::create_directories(tree.path("prog"));
        // Missing parent folders are made on the way, which is how "lang_ja-JP/bmp/a.png/x" turns
        // a.png into a folder.
        for (const char* file : c.files) tree.write(std::string("prog/") + file, "x");
        // Starts as the opposite of the expected value, so a call that leaves the flag alone fails
        // the row whichever way it should go.
        bool found = !c.found;
        const FilePath resolved = ResolveLocalizedPath(localized(u"bmp\\a.png").c_str(), &found);
        // When no candidate exists the placeholder is simply cut out, so the caller still gets a
        // usable plain path and learns from the flag that nothing is there.
        EXPECT_EQ(resolved.ToWString(), program() + c.want) << narrow(c.want);
        EXPECT_EQ(found, c.found) << narrow(c.want);
    }
    // Without the placeholder the path is its own answer.
    bool found = true;
    const std::u16string plain = program() + u"bmp\\a.png";
    const FilePath same = ResolveLocalizedPath(plain.c_str(), &found);
    // Compares pointers, not text: without a placeholder the result refers to the caller's own
    // string. That string has to outlive the FilePath.
    EXPECT_EQ(same.path(), plain.c_str());
    EXPECT_FALSE(found);
    EXPECT_EQ(ResolveLocalizedPath(nullptr).path(), nullptr);
}

TEST_F(FileLookupTest, EnglishHasNoEnglishFallback) {
    SetOverlayLanguageFolder(u"lang_en-US");
    tree.write("prog/lang_ja-JP/bmp/a.png", "x");
    bool found = true;
    EXPECT_EQ(ResolveLocalizedPathCopy(localized(u"bmp\\a.png").c_str(), &found), program() + u"bmp\\a.png");
    EXPECT_FALSE(found);
}

TEST_F(FileLookupTest, LooseFilesAreFoundWhateverTheLetterCase) {
    tree.write("prog/Data/Script/_global.lua", "print(1)");
    FileInfo info;
    // The same file named three ways: full path with backslashes, relative to the program folder,
    // and full path with slashes. Letter case differs from the disk in the first two.
    const std::u16string names[] = {program() + u"DATA\\script\\_GLOBAL.LUA", u"data\\SCRIPT\\_Global.lua",
                                    program() + u"Data/Script/_global.lua"};
    for (const std::u16string& name : names) {
        // Cleared on each turn so that values from the previous name cannot satisfy the checks.
        info = {};
        ASSERT_EQ(LocateFile(name.c_str(), &info), 1) << narrow(name);
        // The name comes back as it is spelled on the disk, not as it was asked for.
        EXPECT_EQ(info.name, tree.game("prog/Data/Script/_global.lua"));
        EXPECT_EQ(info.size, 8u);
        EXPECT_GT(info.last_write_time, 116444736000000000ull);  // after 1970
    }
    EXPECT_EQ(LocateFile((program() + u"data\\script").c_str(), nullptr), 0);  // a folder
    EXPECT_EQ(LocateFile((program() + u"data\\missing.lua").c_str(), nullptr), 0);
    // The target exists, but a relative name that climbs out of the program folder is not found,
    // even when it leads straight back in.
    EXPECT_EQ(LocateFile(u"..\\prog\\Data\\Script\\_global.lua", nullptr), 0);
    // No overlay holds this file, so the placeholder resolves to the plain path, and the lookup
    // there still ignores letter case.
    EXPECT_TRUE(FileExists(localized(u"data\\script\\_global.lua").c_str()));
    EXPECT_FALSE(FileExists(localized(u"data\\script\\other.lua").c_str()));
}

// LocateFile answers 1 for a loose file, -1 for an archive member and 0 for neither. The same name
// is asked for first without and then with a loose file on the disk.
TEST_F(FileLookupTest, ArchiveMembersComeAfterLooseFiles) {
    std::vector<std::u16string> asked;
    // The first hook finds a member and fills in its details; the second delivers its bytes, at
    // most as many as the limit allows. Recording the names shows in what form the archive is
    // asked.
    SetArchiveHooks({[&](std::u16string_view relative, FileInfo* info) {
                         asked.emplace_back(relative);
                         if (relative != u"bmp\\packed.png") return false;
                         info->name = u"packed.png";
                         info->size = 100;
                         return true;
                     },
                     [](std::u16string_view, std::uint32_t limit, std::vector<std::uint8_t>& out) {
                         out.assign(std::min<std::uint32_t>(limit, 100), 'm');
                         return true;
                     }});
    FileInfo info;
    EXPECT_EQ(LocateFile((program() + u"BMP\\.\\Packed.PNG").c_str(), &info), -1);
    // The archive sees the name relative to the program folder, in lower case and with "." steps
    // removed: "BMP\\.\\Packed.PNG" arrives as "bmp\\packed.png". A hook can therefore compare
    // names exactly.
    EXPECT_EQ(asked.back(), u"bmp\\packed.png");
    EXPECT_EQ(info.name, u"packed.png");
    tree.write("prog/bmp/packed.png", "loose");
    EXPECT_EQ(LocateFile((program() + u"bmp\\packed.png").c_str(), &info), 1);

    // The resolver looks at loose files only; the archive finds the plain name.
    bool found = true;
    const FilePath resolved = ResolveLocalizedPath(localized(u"bmp\\only_packed.png").c_str(), &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(resolved.ToWString(), program() + u"bmp\\only_packed.png");

    // The loose copy would be preferred, so it has to go before the load can reach the archive.
    std::filesystem::remove(tree.path("prog/bmp/packed.png"));
    const file_data_t data = LoadFileData((program() + u"bmp\\packed.png").c_str(), 10);
    ASSERT_TRUE(data);
    // The member has 100 bytes, but the limit of 10 is passed to the hook, which hands out min(10,
    // 100) bytes.
    EXPECT_EQ(data.size, 10u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data.get()), 10), std::string(10, 'm'));
    // Four zero bytes follow the data and are not counted in the size, so reading bytes 10 to 13
    // stays inside the buffer.
    EXPECT_EQ(std::memcmp(data.data.get() + 10, "\0\0\0\0", 4), 0);
}

TEST_F(FileLookupTest, LoadFileData) {
    tree.write("prog/data/hundred.dat", std::string(100, 'h'));
    const std::u16string name = program() + u"data\\hundred.dat";
    const file_data_t whole = LoadFileData(name.c_str());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole.size, 100u);
    // The size is 100, and bytes 100 to 103 are the zeros that let a caller treat the buffer as a
    // terminated string, narrow or wide.
    EXPECT_EQ(std::memcmp(whole.data.get() + 100, "\0\0\0\0", 4), 0);
    const file_data_t limited = LoadFileData(name.c_str(), 10);
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited.size, 10u);
    // Bytes 10 to 13 are 'h' in the file, so zeros here prove that the end is written behind the
    // limited part as well.
    EXPECT_EQ(std::memcmp(limited.data.get() + 10, "\0\0\0\0", 4), 0);

    EXPECT_FALSE(LoadFileData((program() + u"data\\none.dat").c_str()));
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back(), u"File not found. \"" + program() + u"data\\none.dat\"");
    // A null name fails like a missing file, and the log shows "(NULL)" in place of the name.
    EXPECT_FALSE(LoadFileData(nullptr));
    EXPECT_EQ(log.lines.back(), u"File not found. \"(NULL)\"");

    tree.write("prog/lang_ja-JP/data/named.dat", "language");
    // The file exists just in the Japanese folder, so this load succeeds because the placeholder
    // is resolved first.
    const file_data_t named = orvik::load_named_file(localized(u"data\\named.dat").c_str());
    ASSERT_TRUE(named);
    // Builds the string without a length and so depends on the zeros behind the data.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(named.data.get())), "language");
}

// Letter case is ignored, "?" needs exactly one character and "*" may take none. Rows with several
// stars need backing up: for "*ab" on "aab" the star first takes nothing, fails at the second "a",
// then takes one "a" and matches.
TEST(MatchWildcardTest, Table) {
    struct case_t {
        const char16_t* pattern;
        const char16_t* name;
        bool match;
    };
    const case_t cases[] = {
        {u"*.png", u"a.PNG", true},   {u"*.png", u"a.jpg", false}, {u"*.*", u"name.", true},
        {u"*.", u"name.", true},      {u"a?c", u"abc", true},      {u"a?c", u"ac", false},
        {u"*", u"", true},            {u"?", u"", false},          {u"", u"", true},
        {u"", u"a", false},           {u"*a*b", u"xxaxxb", true},  {u"*a*b", u"xxbxxa", false},
        {u"a*", u"a", true},          {u"**x", u"x", true},        {u"*ab", u"aab", true},
        {u"BMP\\*", u"bmp\\x", true}, {u"a*b*c", u"abcbc", true},  {u"a*b*c", u"acb", false},
    };
    for (const case_t& c : cases) EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << narrow(c.pattern) << " " << narrow(c.name);
}

TEST_F(FileLookupTest, LoadTextFileDecodingRules) {
    // With a group in the pattern the number is taken from the group; without one, as in the next
    // pattern, the whole match is the number.
    const std::regex with_group("codepage=(\\d+)");
    const std::regex whole_match("\\d+");
    struct case_t {
        const char* what;
        std::string bytes;
        const std::regex* pattern;
        std::u16string want;
        const char16_t* log_start;  // the line written, or null
    };
    // A byte order mark decides before pattern or default. The UTF-32LE mark FF FE 00 00 begins
    // with the UTF-16LE mark FF FE, so the longer one has to be ruled out first. Texts with zero
    // bytes carry an explicit length, or they would end at the first zero. The first line may have
    // 1024 characters: "codepage=932" is 12, so 1012 spaces still pass and 1013 do not.
    const case_t cases[] = {
        {"UTF-16LE", std::string("\xFF\xFE" "A\0B\0", 6), nullptr, u"AB", nullptr},
        {"UTF-16BE", std::string("\xFE\xFF\0A", 4), nullptr, u"A", nullptr},
        {"UTF-8", "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9", nullptr, u"été", nullptr},
        {"UTF-7", "+/v8-Hi +ZeVnLA-", nullptr, u"Hi 日本", nullptr},
        {"UTF-32LE", std::string("\xFF\xFE\0\0A\0\0\0", 8), nullptr, u"", u"Unsupported UTF-XX. \""},
        {"UTF-32BE", std::string("\0\0\xFE\xFF\0\0\0A", 8), nullptr, u"", u"Unsupported UTF-XX. \""},
        {"code page from the first line", "#codepage=932\r\n\x93\xfa\x96\x7b", &with_group, u"#codepage=932\r\n日本", nullptr},
        {"whole match", "932\r\n\x93\xfa", &whole_match, u"932\r\n日", nullptr},
        {"number not in the first line", "# none\r\ncodepage=932", &with_group, u"", u"Could not get codepage from line. \""},
        {"number too large", "codepage=99999999999\r\n", &with_group, u"", u"stoul argument out of range \""},
        {"default code page", "caf\xE9", nullptr, u"café", nullptr},
        // The matcher recurses once per character: a longer first line is not searched.
        {"first line at the bound", "codepage=932" + std::string(1012, ' ') + "\r\n\x93\xfa", &with_group,
         u"codepage=932" + std::u16string(1012, u' ') + u"\r\n日", nullptr},
        {"first line of 1 MB", std::string(1 << 20, '7') + "\r\n", &whole_match, u"",
         u"The first line is too long to search for a codepage. \""},
        {"first line past the bound", "codepage=932" + std::string(1013, ' '), &with_group, u"",
         u"The first line is too long to search for a codepage. \""},
    };
    for (const case_t& c : cases) {
        tree.write("prog/text.txt", c.bytes);
        // Each row is judged on its own lines; a successful one must write none.
        log.lines.clear();
        EXPECT_EQ(LoadTextFile((program() + u"text.txt").c_str(), cp::windows_1252, c.pattern), c.want) << c.what;
        if (c.log_start) {
            ASSERT_EQ(log.lines.size(), 1u) << c.what;
            // Tests for a prefix: the match has to begin at position 0, and whatever follows the
            // opening quote is left open.
            EXPECT_EQ(log.lines[0].rfind(c.log_start, 0), 0u) << c.what;
        } else {
            EXPECT_TRUE(log.lines.empty()) << c.what;
        }
    }
    EXPECT_EQ(LoadTextFile((program() + u"missing.txt").c_str(), cp::utf8), u"");
}

TEST_F(FileLookupTest, LocalizePath) {
    char16_t out[512];
    // Here the language folder lies beside the file, inside "bmp", and not at the top of the
    // program folder. LocalizePath tries that place too.
    tree.write("prog/bmp/lang_ja-JP/a.png", "x");
    EXPECT_EQ(LocalizePath(out, 512, u"bmp\\a.png"), hr::s_ok);
    EXPECT_EQ(std::u16string(out), program() + u"bmp\\lang_ja-JP\\a.png");

    // The file beside the original still exists, so this shows that the ADULT folder at the top
    // goes before it. The input is now a full path, which gives the same kind of answer as a
    // relative one.
    tree.write("prog/ADULT/bmp/a.png", "x");
    EXPECT_EQ(LocalizePath(out, 512, (program() + u"bmp\\a.png").c_str()), hr::s_ok);
    EXPECT_EQ(std::u16string(out), program() + u"ADULT\\bmp\\a.png");

    // s_false is a success code: nothing localized was found, yet the buffer holds the full plain
    // path.
    EXPECT_EQ(LocalizePath(out, 512, u"bmp\\none.png"), hr::s_false);
    EXPECT_EQ(std::u16string(out), program() + u"bmp\\none.png");
    // Already in an overlay folder, or outside the program folder: as it is.
    EXPECT_EQ(LocalizePath(out, 512, u"lang_JA-jp\\bmp\\a.png"), hr::s_false);
    EXPECT_EQ(std::u16string(out), program() + u"lang_JA-jp\\bmp\\a.png");
    EXPECT_EQ(LocalizePath(out, 512, u"/elsewhere/a.png"), hr::s_false);
    EXPECT_EQ(std::u16string(out), u"/elsewhere/a.png");

    EXPECT_EQ(LocalizePath(nullptr, 512, u"a"), hr::e_invalidarg);
    EXPECT_EQ(LocalizePath(out, 512, nullptr), hr::e_invalidarg);
    // A size of 0 and one too small for the path give the same error, which differs from the one
    // for null pointers.
    EXPECT_EQ(LocalizePath(out, 0, u"a"), static_cast<hr::result_t>(0x8007007Au));
    EXPECT_EQ(LocalizePath(out, 5, u"bmp\\a.png"), static_cast<hr::result_t>(0x8007007Au));
}

TEST(PathToFileUrlTest, SeparatorsAndEscapes) {
    struct case_t {
        const char16_t* path;
        bool escape;
        std::u16string want;
    };
    // Backslashes become slashes in each row. With escaping, "." and ".." steps are folded as
    // well: "x\\..\\a b\\.\\c%.txt" shrinks to "a b/c%.txt" and then becomes "a%20b/c%25.txt".
    // Characters outside ASCII are escaped byte by byte from their UTF-8 form.
    const case_t cases[] = {
        {u"/home/u/a b\\c.txt", false, u"file:///home/u/a b/c.txt"},
        {u"/home/u/x\\..\\a b\\.\\c%.txt", true, u"file:///home/u/a%20b/c%25.txt"},
        {u"/d/日", true, u"file:///d/%E6%97%A5"},
    };
    char16_t out[128];
    for (const case_t& c : cases) {
        EXPECT_EQ(PathToFileUrl(out, 128, c.path, -1, c.escape), c.want.size());
        EXPECT_EQ(std::u16string(out), c.want);
    }
    EXPECT_EQ(PathToFileUrl(out, 128, u"/abcdef", 4, false), 11u);
    EXPECT_EQ(std::u16string(out), u"file:///abc");
    EXPECT_EQ(PathToFileUrl(out, 8, u"/a", -1, false), 0u);
    EXPECT_EQ(PathToFileUrl(out, 10, u"/abc", -1, false), 0u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(PathToFileUrl(out, 128, nullptr, -1, false), 0u);
}

TEST_F(FileLookupTest, NarrowLookupUsesTheProcessCodePage) {
    tree.write("prog/data/日本.txt", "abc");
    // narrow() produces UTF-8, so the lookup works here as long as the process code page is UTF-8
    // too.
    const std::string name = files_test::narrow(program() + u"DATA\\日本.TXT");
    FileInfoA info;
    ASSERT_TRUE(LocateFileA(name.c_str(), &info));
    // As in the wide lookup, the answer carries the spelling on the disk: ".txt" although ".TXT"
    // was asked for.
    EXPECT_EQ(info.name, files_test::narrow(tree.game("prog/data/日本.txt")));
    EXPECT_EQ(info.size, 3u);
    EXPECT_FALSE(LocateFileA((name + "x").c_str(), nullptr));
    EXPECT_FALSE(LocateFileA(nullptr, nullptr));
}
