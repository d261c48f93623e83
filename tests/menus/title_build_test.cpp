/*
 * Runs an external builder program, whose command comes from HALVORINE_TITLE_BUILD, on small JSON
 * sources and checks the binary file it writes. Item and animation files go back through the
 * readers of menus/title_records.h, while the flag tables are compared byte by byte. Each test may
 * build several times in its own folder, with every build replacing the previous source and
 * output. Without the macro no test here is compiled.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "menus/title_records.h"

#ifdef HALVORINE_TITLE_BUILD

namespace {

class TitleBuild : public testing::Test {
protected:
    void SetUp() override {
        // One folder per test: the tests of a run may go side by side.
        folder_ = std::filesystem::path(testing::TempDir()) /
                  (std::string("title_build_") + testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short never reached TearDown, so its leftovers are cleared before the
        // folder is made.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Runs the builder on source; the file it wrote, or nothing when it failed.
    bool Build(const std::string& source, std::vector<std::uint8_t>& out) {
        // The temporary stream closes at the end of this statement, so the source is complete on
        // disk before the builder starts.
        std::ofstream(folder_ / "source.json") << source;
        const std::filesystem::path output = folder_ / "out.dat";
        // With the previous output gone, a builder that reports success but writes nothing yields
        // an empty result instead of the last build's bytes.
        std::filesystem::remove(output);
        const std::string command = std::string(HALVORINE_TITLE_BUILD) + " " + (folder_ / "source.json").string() +
                                    " " + output.string() + " 2>/dev/null";
        // On failure out keeps the bytes of the previous build, so callers check the result before
        // they look at it.
        if (std::system(command.c_str()) != 0) return false;
        std::ifstream in(output, std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return true;
    }

    std::filesystem::path folder_;
};

}  // namespace

TEST_F(TitleBuild, ItemsAndAnimationsReadBackWithTheTitlesOwnReader) {
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(Build(R"(// comments are allowed
        {"kind": "items", "records": [
          {"key": 1, "normalPicture": "buttons", "columns": 3, "rows": 2, "layout": 2, "width": 240,
           "hoverSourceY": 60, "label": "start", "leftResult": 1, "flagFilter": 2, "pageFilter": -3},
          {}]})",
                      bytes));
    const auto items = menus::ReadTitleItemRecords(bytes);
    // The file is the bare records, with no header or trailer around them.
    ASSERT_EQ(bytes.size(), 2 * menus::title_item_record_size);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].key, 1u);
    EXPECT_EQ(menus::TitleRecordText(items[0].normalPicture), "buttons");
    EXPECT_EQ(menus::TitleRecordText(items[0].hoverPicture), "*");
    EXPECT_EQ(menus::TitleRecordText(items[0].scriptFile), "*");
    EXPECT_EQ(menus::TitleRecordText(items[0].label), "start");
    EXPECT_EQ(items[0].maxCells, 6);  // every cell of the grid
    EXPECT_EQ(items[0].layout, 2);
    EXPECT_EQ(items[0].width, 240);
    EXPECT_EQ(items[0].hoverSourceY, 60);
    EXPECT_EQ(items[0].flagFilter, 2);
    EXPECT_EQ(items[0].pageFilter, -3);
    // The defaults: one cell, not clickable, always shown.
    EXPECT_EQ(items[1].columns, 1);
    EXPECT_EQ(items[1].maxCells, 1);
    EXPECT_EQ(items[1].leftResult, -1);
    EXPECT_EQ(items[1].rightResult, -1);
    EXPECT_EQ(items[1].flagFilter, -1);

    // A type may be given by name or by number, and p fills p0 to p3 in order: the second record's
    // single value lands in p0.
    ASSERT_TRUE(Build(R"({"kind": "animations", "records": [
          {"key": 1, "flags": 1, "delay": 0.25, "duration": 0.5, "type": "colour", "curve": 22, "reverse": true,
           "p": [1, 1, 1, 0]},
          {"key": 2, "type": 3, "p": [2]}]})",
                      bytes));
    const auto animations = menus::ReadTitleAnimationRecords(bytes);
    ASSERT_EQ(animations.size(), 2u);
    EXPECT_EQ(animations[0].type, menus::title_anim_color);
    EXPECT_EQ(animations[0].curve, 22u);
    EXPECT_EQ(animations[0].reverse, 1u);
    EXPECT_FLOAT_EQ(animations[0].delay, 0.25f);
    EXPECT_FLOAT_EQ(animations[0].p3, 0.0f);
    EXPECT_EQ(animations[1].type, menus::title_anim_rotate);
    EXPECT_FLOAT_EQ(animations[1].p0, 2.0f);
}

TEST_F(TitleBuild, TheFlagTablesHaveTheirRecordForms) {
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(Build(R"({"kind": "names", "entries": ["garden+night", "*"]})", bytes));
    // Two entries of 64 bytes each, the second starting at offset 64.
    ASSERT_EQ(bytes.size(), 128u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), "garden+night");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 64)), "*");

    ASSERT_TRUE(Build(R"({"kind": "balloons", "texts": ["Gärten", ""]})", bytes));
    // Each text takes 64 bytes, that is 32 UTF-16 units with the terminator among them.
    ASSERT_EQ(bytes.size(), 128u);
    EXPECT_EQ(bytes[0], 'G');
    EXPECT_EQ(bytes[2], 0xE4);  // a-umlaut, UTF-16LE
    EXPECT_EQ(bytes[3], 0x00);
    // Six letters of two bytes each occupy bytes 0 to 11.
    EXPECT_EQ(bytes[12], 0x00);  // the terminator
    EXPECT_EQ(bytes[64], 0x00);

    ASSERT_TRUE(Build(R"({"kind": "pages", "counts": [3, -1]})", bytes));
    // Counts are 32-bit little-endian integers, so -1 becomes four 0xFF bytes.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));

    // 305419896 is 0x12345678, stored lowest byte first.
    ASSERT_TRUE(Build(R"({"kind": "scramble", "code": 305419896})", bytes));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}));
}

TEST_F(TitleBuild, SourcesTheGameWouldMisreadAreRefused) {
    std::vector<std::uint8_t> bytes;
    // Several sources lie just past a limit: x is one above the largest signed 32-bit value, curve
    // 23 follows the 22 accepted earlier, five p values meet four fields, and -2 is one below the
    // accepted page count -1.
    for (const char* bad : {
             R"({"kind": "items", "records": [{"lable": "start"}]})",
             R"({"kind": "items", "records": [{"label": "a name of thirty-two bytes long!"}]})",
             R"({"kind": "items", "records": [{"layer": 16}]})",
             R"({"kind": "items", "records": [{"x": 2147483648}]})",
             R"({"kind": "animations", "records": [{"type": "move", "curve": 23}]})",
             R"({"kind": "animations", "records": [{"type": "fly"}]})",
             R"({"kind": "animations", "records": [{"type": 1, "p": [1, 2, 3, 4, 5]}]})",
             R"({"kind": "names", "entries": ["a+b+c+d+e+f+g+h+i"]})",
             R"({"kind": "names", "entries": []})",
             R"({"kind": "balloons", "texts": ["a balloon text of thirty-two uni"]})",
             R"({"kind": "pages", "counts": [-2]})",
             R"({"kind": "scramble", "code": -1})",
             R"({"kind": "scramble", "code": 0})",  // the game would keep no flags
             R"({"kind": "sounds"})",
             R"({"kind": "items"})",
         }) {
        // A wrongly accepted source is reported by its text and the loop goes on to the others.
        EXPECT_FALSE(Build(bad, bytes)) << bad;
    }
    // The limits themselves are fine.
    EXPECT_TRUE(Build(R"({"kind": "names", "entries": ["a+b+c+d+e+f+g+h"]})", bytes));
    // 31 units and the terminator fill the 64 bytes exactly; the refused text of 32 units left no
    // room for it. These successes also show that the refusals above did not come from a builder
    // that cannot start.
    EXPECT_TRUE(Build(R"({"kind": "balloons", "texts": ["a balloon text of thirty-one un"]})", bytes));
}

#endif
