/*
 * Checks how names written the game's way, with backslashes and loose case, are turned into real
 * paths on disk. The fixture builds a small tree under the temporary folder, and the tests compare
 * both the status and the path that come back for it. Later tests cover absolute names, the
 * containment check and the conversions between the two forms, the last two without touching the
 * tree. The tree holds names that differ only in case, so the tests need a case-sensitive file
 * system.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/path.h"

namespace fs = std::filesystem;
using platform::path::resolve;
using platform::path::status_t;

namespace {

// Comparing names instead of enum values makes a failed row print words such as "missing" and not
// a number. With no default label, a compiler can warn when a new status is left out.
const char* status_name(status_t s) {
    switch (s) {
    case status_t::ok: return "ok";
    case status_t::missing: return "missing";
    case status_t::parent_missing: return "parent_missing";
    case status_t::refused: return "refused";
    }
    return "?";
}

// A small tree with mixed case, one pair of names differing only in case,
// and a non-ASCII name.
class PathResolver : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at once out of each other's tree. The folder
        // is removed first in case an earlier process with the same id left one behind.
        root_ = fs::temp_directory_path() / ("path_test_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        // The three spellings in pair sort by byte value, capitals first: README, ReadMe, readme.
        // The tie-breaking rows below rely on that order.
        for (const char* f : {"data/script/_global.lua", "Bmp/Title.PNG", "A/B/c.txt", "pair/README.txt",
                              "pair/readme.txt", "pair/ReadMe.txt", "Caf\xC3\xA9.txt", "file.txt"}) {
            fs::create_directories((root_ / f).parent_path());
            std::ofstream(root_ / f) << f;
        }
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
};

}  // namespace

TEST_F(PathResolver, FoldsCaseAndRefusesWhatWouldLeaveTheRoot) {
    // want is relative to the root. It is not looked at in refused rows, where the path must be
    // empty.
    struct case_t { std::u16string name; status_t status; const char* want; };
    // Literals such as "a\x01" u"b" are split because a hex escape would otherwise take the b as
    // another digit. The name with an embedded zero passes its length, as a plain literal would
    // end at the zero.
    const case_t cases[] = {
        {u"Data\\Script\\_GLOBAL.lua", status_t::ok, "data/script/_global.lua"},
        {u"bmp/title.png", status_t::ok, "Bmp/Title.PNG"},
        {u"a\\b\\", status_t::ok, "A/B"},
        {u"a//b", status_t::ok, "A/B"},
        {u"./a", status_t::ok, "A"},
        {u"a\\.\\b\\\\C.TXT", status_t::ok, "A/B/c.txt"},
        {u"", status_t::ok, ""},
        // The exact entry wins; otherwise the first in sorted order.
        {u"pair\\readme.txt", status_t::ok, "pair/readme.txt"},
        {u"pair\\ReadMe.txt", status_t::ok, "pair/ReadMe.txt"},
        {u"PAIR\\Readme.TXT", status_t::ok, "pair/README.txt"},
        // ASCII folds, other letters compare as they are.
        {u"CAF\u00E9.TXT", status_t::ok, "Caf\xC3\xA9.txt"},
        {u"caf\u00C9.txt", status_t::missing, "caf\xC3\x89.txt"},
        // Missing last component: the parent is folded, the rest kept as written.
        {u"DATA\\SCRIPT\\New.lua", status_t::missing, "data/script/New.lua"},
        {u"Data\\Nope\\X.lua", status_t::parent_missing, "data/Nope/X.lua"},
        {u"FILE.TXT\\x", status_t::parent_missing, "file.txt/x"},
        // Refused: leaving the root, absolute parts, characters no name may hold.
        {u"..\\x", status_t::refused, ""},
        {u"a\\..\\b", status_t::refused, ""},
        {u"a\\b\\..", status_t::refused, ""},
        {u"\\abs", status_t::refused, ""},
        {u"/abs", status_t::refused, ""},
        {u"C:\\x", status_t::refused, ""},
        {u"c:x", status_t::refused, ""},
        {u"a?b", status_t::refused, ""},
        {u"data\\*.lua", status_t::refused, ""},
        {u"a<b>", status_t::refused, ""},
        {u"a|b", status_t::refused, ""},
        {u"a\"b", status_t::refused, ""},
        {u"a:b", status_t::refused, ""},
        {u"a\x01" u"b", status_t::refused, ""},
        {std::u16string(u"a\0b", 3), status_t::refused, ""},
        {u"a\xD800" u"b", status_t::refused, ""},  // unpaired surrogate
    };
    for (const case_t& c : cases) {
        // Narrowing unit by unit garbles letters outside ASCII, but only in the failure message;
        // resolve gets the full name.
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        const auto r = resolve(root_, c.name);
        EXPECT_STREQ(status_name(r.status), status_name(c.status));
        if (c.status == status_t::refused) {
            EXPECT_TRUE(r.path.empty());
            EXPECT_FALSE(r.usable());
        } else {
            // Joining an empty path would add a trailing separator, and that does not compare
            // equal to the root, so an empty want is compared with the root directly. The missing
            // statuses carry a path too, and it is checked the same way.
            EXPECT_EQ(r.path, std::string(c.want).empty() ? root_ : root_ / c.want);
        }
    }
}

TEST_F(PathResolver, NarrowNamesAndMissingRoot) {
    EXPECT_EQ(resolve(root_, std::string_view("DATA/script/_Global.LUA")).path, root_ / "data/script/_global.lua");
    // The byte FF cannot occur in UTF-8, so the name is refused before it could be taken for a
    // missing file.
    EXPECT_EQ(resolve(root_, std::string_view("a\xFF" "b")).status, status_t::refused);  // not UTF-8
    // With the root itself absent, even a single component has no parent, so this is
    // parent_missing and not missing.
    EXPECT_EQ(resolve(root_ / "absent", std::string_view("x")).status, status_t::parent_missing);
}

// Nothing is remembered between calls: the disk changes under the game.
TEST_F(PathResolver, SeesChangesOnDisk) {
    EXPECT_EQ(resolve(root_, u"Data\\Later.txt").status, status_t::missing);
    std::ofstream(root_ / "data" / "later.TXT") << "x";
    EXPECT_EQ(resolve(root_, u"Data\\Later.txt").path, root_ / "data" / "later.TXT");
    // Only the case changes here. The same query must now return the new spelling, which a
    // remembered listing would get wrong.
    fs::rename(root_ / "data" / "later.TXT", root_ / "data" / "LATER.txt");
    EXPECT_EQ(resolve(root_, u"Data\\Later.txt").path, root_ / "data" / "LATER.txt");
    fs::remove(root_ / "data" / "LATER.txt");
    EXPECT_EQ(resolve(root_, u"Data\\Later.txt").status, status_t::missing);
}

TEST_F(PathResolver, AbsoluteNamesFoldFromTheTop) {
    using platform::path::resolve_absolute;
    using platform::path::to_game;
    // The converted root keeps its forward slashes, so the names below mix both separators.
    const std::u16string top = to_game(root_);
    EXPECT_EQ(resolve_absolute(top + u"\\DATA\\Script\\_global.LUA").path, root_ / "data/script/_global.lua");
    EXPECT_EQ(resolve_absolute(top + u"/data/new.lua").status, status_t::missing);
    EXPECT_EQ(resolve_absolute(top + u"/data/new/x.lua").status, status_t::parent_missing);
    EXPECT_EQ(resolve_absolute(top + u"\\..\\x").status, status_t::refused);
    // The rule is the reverse of resolve: here a name has to be absolute, and a relative or empty
    // one is refused.
    EXPECT_EQ(resolve_absolute(u"relative\\x").status, status_t::refused);
    EXPECT_EQ(resolve_absolute(u"").status, status_t::refused);
}

TEST(PathNames, Containment) {
    struct case_t { std::u16string name; bool want; };
    // The check gets no root and judges the text alone. Only a whole component of two dots counts,
    // so "a..b" and "..." pass, while "a/../b" fails even though it would end up inside.
    const case_t cases[] = {
        {u"a\\b", true},     {u"a..b\\c", true}, {u"...", true},  {u"", true},
        {u"..", false},      {u"a/../b", false}, {u"a\\..", false}, {u"\\a", false},
        {u"/a", false},      {u"C:\\a", false},  {u"z:", false},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(platform::path::is_contained(c.name), c.want) << std::string(c.name.begin(), c.name.end());
}

TEST(PathNames, GameAndNativeForms) {
    EXPECT_EQ(platform::path::to_native(u"save\\save001.dat"), fs::path("save/save001.dat"));
    EXPECT_EQ(platform::path::to_native(u"/home/u/x\\Caf\u00E9"), fs::path("/home/u/x/Caf\xC3\xA9"));
    // The way back changes the encoding but not the separators: slashes stay slashes.
    EXPECT_EQ(platform::path::to_game(fs::path("/a/b/Caf\xC3\xA9")), u"/a/b/Caf\u00E9");
}
