// The menu frames' metrics table: the builder's output and refusals, and the
// sample game's table agreeing with its frame pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "files/binvalue.h"
#include "files/file_lookup.h"
#include "files/pak_archive.h"
#include "graphics_fixture.h"
#include "platform/image.h"

namespace {

// Reads little-endian 32-bit integers: the bytes FD FF FF FF become 0xFFFFFFFD, which is -3.
// Widening to unsigned before the shift keeps a high byte of 0x80 or more from overflowing int.
// Fewer than four bytes left at the end are ignored.
std::vector<std::int32_t> table_of(const std::uint8_t* data, std::size_t size) {
    std::vector<std::int32_t> out;
    for (std::size_t i = 0; i + 4 <= size; i += 4)
        out.push_back(std::int32_t(std::uint32_t(data[i]) | std::uint32_t(data[i + 1]) << 8 |
                                   std::uint32_t(data[i + 2]) << 16 | std::uint32_t(data[i + 3]) << 24));
    return out;
}

class FrameTableTest : public GraphicsTest {};

}  // namespace

#ifdef HALVORINE_FRAME_TABLE
TEST_F(FrameTableTest, TheBuilderWritesSixteenIntegersInTableOrderAndRefusesAnIncompleteSource) {
    const auto source = home_ / "frame.json";
    const auto out = home_ / "mainFrame.dat";
    const std::string command = std::string(HALVORINE_FRAME_TABLE) + " " + source.string() + " " + out.string();
    // The names stand in table order, and their values all differ, so two swapped fields would
    // show. Negative numbers and both ends of the 32-bit range are included.
    const std::string all = R"("border_width": 16, "border_height": 15, "margin_left": 8, "margin_top": 7,
        "margin_right": 6, "margin_bottom": 5, "scroll_bar_across": -3, "scroll_bar_along": 4,
        "up_button_x": 1, "up_button_y": -2, "down_button_x": 3, "down_button_y": -4,
        "left_button_x": 5, "left_button_y": -6, "right_button_x": 2147483647, "right_button_y": -2147483648)";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // builder runs. The leading comment line must be accepted.
    std::ofstream(source) << "// metrics\n{" << all << "}";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(out, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 64u);
    // The smallest integer is written as a subtraction because 2147483648 does not fit in int
    // before the minus is applied.
    EXPECT_EQ(table_of(bytes.data(), bytes.size()),
              (std::vector<std::int32_t>{16, 15, 8, 7, 6, 5, -3, 4, 1, -2, 3, -4, 5, -6, 2147483647, -2147483647 - 1}));

    // The edited cases replace the first "16", the value of border_width. 2147483648 is one more
    // than the largest 32-bit integer.
    const std::string bad[] = {
        "{\"border_width\": 16}",                         // fifteen missing
        "{" + all + ", \"border_depth\": 1}",             // unknown name
        "{" + all + ", \"margin_top\": 9}",               // given twice
        "{" + all.substr(0, all.find("16")) + "16.5" + all.substr(all.find("16") + 2) + "}",  // not whole
        "{" + all.substr(0, all.find("16")) + "2147483648" + all.substr(all.find("16") + 2) + "}",  // too large
        "[16, 15]",                                       // not an object
    };
    for (const std::string& text : bad) {
        SCOPED_TRACE(text.substr(0, 40));
        // Removes the previous output, so a file found afterwards can only come from a refused
        // run.
        std::filesystem::remove(out);
        std::ofstream(source) << text;
        EXPECT_NE(std::system((command + " 2>/dev/null").c_str()), 0);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}
#endif

TEST_F(FrameTableTest, TheSampleGamesTableFitsItsFramePictures) {
    mount_demo_archive(home_);
    const file_data_t table = orvik::LoadFile(u"data\\mainFrame.dat");
    ASSERT_TRUE(table);
    ASSERT_EQ(table.size, 64u);
    const auto m = table_of(table.data.get(), table.size);
    std::optional<platform::image::info_t> info[6];
    for (int i = 0; i < 6; ++i) {
        const std::u16string name = u"bmp\\frame" + std::u16string(1, char16_t(u'0' + i)) + u".png";
        const file_data_t picture = orvik::LoadFile(name.c_str());
        ASSERT_TRUE(picture) << i;
        info[i] = platform::image::read_info(picture.data.get(), picture.size);
        ASSERT_TRUE(info[i]) << i;
    }
    // Each corner is a quarter of the corner picture, and the edge pictures
    // hold both edges of that thickness.
    EXPECT_EQ(m[0] * 2, std::int32_t(info[3]->width));
    EXPECT_EQ(m[1] * 2, std::int32_t(info[3]->height));
    EXPECT_EQ(m[0] * 2, std::int32_t(info[1]->width));
    EXPECT_EQ(m[1] * 2, std::int32_t(info[2]->height));
    // The centre begins inside the border on every side.
    for (int side = 2; side < 6; ++side) {
        // Entries 2 to 5 are the left, top, right and bottom margins. Even ones are measured
        // against the border's width, odd ones against its height.
        EXPECT_GE(m[side], 0) << side;
        EXPECT_LT(m[side], side % 2 == 0 ? m[0] : m[1]) << side;
    }
    ClearArchives();
}
