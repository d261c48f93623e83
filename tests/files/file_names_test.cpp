/*
 * Checks how file names are built from numbered table rows, each giving a base folder, a pattern
 * and sometimes a fallback, and how the user folders and the log path follow from the roots. The
 * fixture points the roots at a temporary tree and then builds the tables, and tests that change a
 * root or the user folder name repeat the matching call. Names come back as text and mostly need
 * no file on the disk; just the fallback rows look there. Errors show up as an empty name plus a
 * log line, or as a result code from the variants that fill a caller's buffer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_test_support.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "olib/log_stream.h"

namespace hr = platform::hr;
using files_test::log_capture_t;
using files_test::temp_tree_t;

namespace {

// The roots are kept as a member so that a test can move a single one and hand the whole set over
// again.
class FileNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        roots.program = tree.path("prog");
        roots.saved_games = tree.path("data");
        roots.documents = tree.path("docs");
        roots.local_app_data = tree.path("local");
        roots.temp = tree.path("tmp");
        std::filesystem::create_directories(roots.program);
        SetFileNameRoots(roots);
        SetOverlayLanguageFolder(u"lang_en-US");
        // The first text names the user's folder below the root, the second an additional folder,
        // empty here. The flag puts the user's folder in Saved Games; with false it goes to
        // Documents.
        InitFileNameTables(u"MorwickWorks\\halvorine_1_trial", u"", true);
    }
    void TearDown() override { SetFileNameRoots(DefaultFileNameRoots()); }

    std::u16string program() const { return tree.game("prog") + u"/"; }

    temp_tree_t tree;
    file_roots_t roots;
    log_capture_t log;
};

// Held as a string object so that the tables can join it to literals with "+".
const std::u16string placeholder(localize_placeholder);

}  // namespace

TEST_F(FileNamesTest, EveryDataRow) {
    struct case_t {
        std::int32_t id;
        std::u16string want;  // after the program folder
    };
    // The program folder is empty, so rows with a fallback run through to their last name, which
    // is why rows 8 and 9 agree. The placeholder stays in the result: these functions build names
    // and leave resolving to the lookup.
    const case_t cases[] = {
        {0, u"x"},
        {2, u"movie\\x.avi"},
        {3, u"doc\\" + placeholder + u"x"},
        {4, placeholder + u"data\\x.dat"},
        {5, placeholder + u"sprite\\x.spr"},
        {6, placeholder + u"script\\x.scb"},  // no fallback to the source
        {7, placeholder + u"script\\x.lua"},
        {8, u"sound\\x.wav"},  // the last of a chain is the answer when nothing earlier exists
        {9, u"sound\\x.wav"},
        {10, placeholder + u"voice\\x.wav"},
        {11, placeholder + u"voice\\x.wav"},
        {12, u"shader\\x.fx"},
        {13, u"shader\\x.fx"},
        {14, placeholder + u"articulated\\x.bpj"},
        {15, placeholder + u"articulated\\x.bpj"},
        {16, placeholder + u"model\\x.model3.json"},
        {17, placeholder + u"bmp\\x.jpg"},
        {18, placeholder + u"bmp\\x.jpg"},
        {19, placeholder + u"bmp\\effect\\x.png"},
        {20, placeholder + u"mesh\\x.x"},
        {21, u"mesh\\map\\x.x"},
        {22, u"mesh\\map\\xway.x"},
        {23, u"mesh\\map\\xplane.x"},
        {24, placeholder + u"mesh\\obj\\x.x"},
        {25, placeholder + u"mesh\\enemy\\x.x"},
        {26, u"mesh\\effect\\x.x"},
        {27, u"mesh\\bmd\\x.bmd"},
    };
    for (const case_t& c : cases) EXPECT_EQ(std::u16string(CreateFileName(DataFileNames, c.id, u"x")), program() + c.want) << c.id;
    // Row 1 takes a number instead of a text and pads it to two digits, so 5 becomes "bgm05a".
    EXPECT_EQ(std::u16string(CreateFileName(DataFileNames, 1, 5)), program() + u"music\\bgm05a.wav");
    // Row 0 adds nothing to the name, so a search pattern can pass through it.
    EXPECT_EQ(std::u16string(CreateFileName(DataFileNames, 0, u"*.pak")), program() + u"*.pak");
    // A name whose file does not exist is a normal result and must not be logged.
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(FileNamesTest, FallbackRowsAreTakenOnlyWhenTheFirstNameIsMissing) {
    tree.write("prog/sound/se001.ogg", "o");
    tree.write("prog/ADULT/bmp/title.png", "p");  // found through the overlays
    EXPECT_EQ(std::u16string(CreateFileName(DataFileNames, 8, u"se001")), program() + u"sound\\se001.ogg");
    EXPECT_EQ(std::u16string(CreateFileName(DataFileNames, 8, u"se002")), program() + u"sound\\se002.wav");
    // The png lies in the ADULT folder and is found there, yet the returned name keeps the
    // placeholder and not the folder that matched. For "other" no overlay has a png, so the jpg
    // name is given.
    EXPECT_EQ(std::u16string(CreateFileName(DataFileNames, 17, u"title")), program() + placeholder + u"bmp\\title.png");
    EXPECT_EQ(std::u16string(CreateFileName(DataFileNames, 17, u"other")), program() + placeholder + u"bmp\\other.jpg");
}

// A dot counts as an extension just in the last part of the name: "sample.txt" is left alone,
// while "v1.2\\sample" still gets ".dat" because its dot belongs to a folder.
TEST_F(FileNamesTest, AnExtensionInTheNameIsKept) {
    EXPECT_EQ(std::u16string(CreateFileName(DataFileNames, 4, u"sample.txt")), program() + placeholder + u"data\\sample.txt");
    EXPECT_EQ(std::u16string(CreateFileName(DataFileNames, 4, u"v1.2\\sample")), program() + placeholder + u"data\\v1.2\\sample.dat");
}

TEST_F(FileNamesTest, EveryUserRowAndRoot) {
    const std::u16string write = tree.game("data") + u"/MorwickWorks/halvorine_1_trial/";
    EXPECT_EQ(std::u16string(CreateUserFileName(UserFileNames, 0, u"halvorine_1.log")), write + u"halvorine_1.log");
    // Rows 1 and 2 pad the number to three digits, 7 to "007". They differ in the folder: row 1
    // uses the user's own, row 2 sits directly below the Saved Games root.
    EXPECT_EQ(std::u16string(CreateUserFileName(UserFileNames, 1, 7)), write + u"save\\save007.dat");
    EXPECT_EQ(std::u16string(CreateUserFileName(UserFileNames, 2, 7)), tree.game("data") + u"/save\\save007.dat");
    EXPECT_EQ(std::u16string(CreateUserFileName(UserFileNames, 3, u"a", u"b")), tree.game("tmp") + u"/a\\b.tmp");
    EXPECT_EQ(std::u16string(CreateUserFileName(UserFileNames, 4, u"memo.txt")), write + u"edit\\memo.txt");
    EXPECT_EQ(std::u16string(CreateUserFileName(UserFileNames, 5, u"x")),
              tree.game("local") + u"/MorwickWorks/halvorine_1_trial/x");
    // "Common" replaces the last part of the user folder name, so it is a sibling of the user's
    // own folder.
    EXPECT_EQ(std::u16string(CreateUserFileName(UserFileNames, 6, 980)), tree.game("data") + u"/MorwickWorks/Common/save980.dat");

    EXPECT_EQ(GetUserRootFolder(0), program());
    EXPECT_EQ(GetUserRootFolder(1), tree.game("docs") + u"/MorwickWorks/halvorine_1_trial/");
    // Numbers outside the known roots give an empty text, negative ones included.
    EXPECT_EQ(GetUserRootFolder(7), u"");
    EXPECT_EQ(GetUserRootFolder(-1), u"");
    // The second folder outside Saved Games lies in Documents; leading separators are dropped.
    InitFileNameTables(u"MorwickWorks\\halvorine_1_trial", u"\\\\Second", false);
    EXPECT_EQ(GetUserRootFolder(3), tree.game("docs") + u"/Second/");
}

TEST_F(FileNamesTest, TheWriteFolderAndTheLogFollowTheUserFolderName) {
    // The log is named where the tables are built, and again when the roots move.
    orvik::LOG::forget_log_file_path();
    InitFileNameTables(u"Maker\\other", u"", true);
    EXPECT_EQ(GetUserRootFolder(5), tree.game("data") + u"/Maker/other/");
    EXPECT_EQ(GetLogFilePath(), tree.game("data/Maker/other/halvorine_1.log"));
    // Building the tables also creates the write folder, so the log can be opened there at once.
    EXPECT_TRUE(std::filesystem::is_directory(tree.path("data/Maker/other")));
    roots.saved_games = tree.path("games");
    // Moving the roots keeps the folder name "Maker\\other" from the last call, and the log path
    // is made anew below "games".
    SetFileNameRoots(roots);
    EXPECT_EQ(GetLogFilePath(), tree.game("games/Maker/other/halvorine_1.log"));
    // A path set by hand stays in force over the named one.
    orvik::LOG::set_log_file_path(u"");
    InitFileNameTables(u"MorwickWorks\\halvorine_1_trial", u"", true);
    EXPECT_EQ(GetLogFilePath(), u"");
}

// The last data row is 27 and the last user row 6, so 28, 7 and -5 are the ids tested outside the
// tables. They give an empty name without a log line.
TEST_F(FileNamesTest, UnknownIdsAndBadBuffers) {
    EXPECT_STREQ(reinterpret_cast<const char*>(CreateFileName(DataFileNames, 28, u"x")), "");
    EXPECT_EQ(CreateFileName(DataFileNames, -5, u"x")[0], 0);
    EXPECT_EQ(CreateUserFileName(UserFileNames, 7, 1)[0], 0);
    EXPECT_TRUE(log.lines.empty());

    char16_t buffer[300] = u"untouched";
    EXPECT_EQ(CreateFileNameTo(buffer, 300, DataFileNames, 28, u"x"), static_cast<hr::result_t>(0x8007054Fu));
    // An unknown id is refused before the buffer is touched. A name that fails while being
    // written, as with the size of 4 below, leaves the buffer empty instead.
    EXPECT_EQ(std::u16string(buffer), u"untouched");
    EXPECT_EQ(CreateFileNameTo(buffer, 0, DataFileNames, 4, u"x"), static_cast<hr::result_t>(0x8007007Au));
    EXPECT_EQ(CreateFileNameTo(nullptr, 300, DataFileNames, 4, u"x"), hr::e_invalidarg);
    // The base folder alone does not fit.
    EXPECT_EQ(CreateFileNameTo(buffer, 4, DataFileNames, 4, u"x"), static_cast<hr::result_t>(0x8007007Au));
    EXPECT_EQ(buffer[0], 0);
    ASSERT_EQ(CreateUserFileNameTo(buffer, 300, UserFileNames, 1, 3), hr::s_ok);
    EXPECT_EQ(std::u16string(buffer), tree.game("data/MorwickWorks/halvorine_1_trial") + u"/save\\save003.dat");
}

TEST_F(FileNamesTest, NameTooLongIsEmptyAndLogged) {
    // Placeholder, "data\", the name and ".dat" beyond the base folder.
    const std::u16string fits(260 - 19 - 5 - 4 - 1, u'n');
    EXPECT_NE(CreateFileName(DataFileNames, 4, fits)[0], 0);
    EXPECT_TRUE(log.lines.empty());
    const std::u16string too_long = fits + u"n";
    EXPECT_EQ(CreateFileName(DataFileNames, 4, too_long)[0], 0);
    ASSERT_EQ(log.lines.size(), 1u);
    // The 31 characters compared are the fixed start and the eight digits of the code; the rest of
    // the line is left open.
    EXPECT_EQ(log.lines[0].substr(0, 31), u"error: CreateFileName: 80070022");
    // Far too long: the formatted name itself does not fit.
    EXPECT_EQ(CreateFileName(DataFileNames, 4, std::u16string(400, u'n'))[0], 0);
    EXPECT_EQ(log.lines.back().substr(0, 31), u"error: CreateFileName: 80070022");
}

TEST_F(FileNamesTest, NamesThatLeaveTheirFolderAreRefused) {
    // Row 0 has no folder of its own, so names that start at a root or a drive are refused along
    // with climbing ones. "a\\..\\..\\b" goes down one level and up two, and so ends above the
    // folder.
    const std::u16string escapes[] = {u"..\\secret", u"a\\..\\..\\b", u"/etc/passwd", u"\\abs", u"C:\\x"};
    for (const std::u16string& name : escapes) {
        log.lines.clear();
        EXPECT_EQ(CreateFileName(DataFileNames, 0, name)[0], 0);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].substr(0, 31), u"error: CreateFileName: 8007007b");
    }
    // Below a folder of the row's own, only ".." can climb out.
    EXPECT_EQ(CreateUserFileName(UserFileNames, 4, u"..\\..\\x")[0], 0);
    // Behind "edit\\" a leading separator just doubles the backslash and the name stays inside the
    // folder, so it is accepted.
    EXPECT_EQ(std::u16string(CreateUserFileName(UserFileNames, 4, u"\\x")),
              tree.game("data/MorwickWorks/halvorine_1_trial") + u"/edit\\\\x");
    char16_t buffer[300];
    // The second name of a row is checked like the first, and the buffer is emptied on refusal.
    EXPECT_EQ(CreateUserFileNameTo(buffer, 300, UserFileNames, 3, u"a", u".."), hr::from_win32(platform::err::invalid_name));
    EXPECT_EQ(buffer[0], 0);
}

TEST_F(FileNamesTest, EnsureCommonFolder) {
    const std::u16string first = EnsureCommonFolder();
    EXPECT_EQ(first, tree.game("local/MorwickWorks/Common"));
    EXPECT_TRUE(std::filesystem::is_directory(tree.path("local/MorwickWorks/Common")));
    // A second call finds the folder in place and returns the same name instead of moving on to a
    // numbered one.
    EXPECT_EQ(EnsureCommonFolder(), first);

    // The folder is empty, so it can be removed and its name given to a file. With "Common" and
    // "Common_1" both taken by files, the search goes on to "Common_2" and creates that.
    std::filesystem::remove(tree.path("local/MorwickWorks/Common"));
    tree.write("local/MorwickWorks/Common", "a file");
    tree.write("local/MorwickWorks/Common_1", "another file");
    EXPECT_EQ(EnsureCommonFolder(), tree.game("local/MorwickWorks/Common_2"));
    EXPECT_TRUE(std::filesystem::is_directory(tree.path("local/MorwickWorks/Common_2")));

    // The folder cannot be made below a file.
    tree.write("blocked", "a file");
    roots.local_app_data = tree.path("blocked/local");
    SetFileNameRoots(roots);
    // Cleared first, so that a nonzero value afterwards must have been set during the failing
    // call.
    platform::err::set_last_error(0);
    EXPECT_EQ(EnsureCommonFolder(), u"");
    EXPECT_NE(platform::err::last_error(), 0u);
}
