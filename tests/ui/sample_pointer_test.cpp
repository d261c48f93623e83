// The sample game's pointer picture ("bmp\cursor.png", drawn by its cursor
// table's builder): an arrow that leaves the rows it points at readable
// and reads itself over light and dark rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "files/binvalue.h"
#include "graphics/program_folder_fixture.h"
#include "platform/image.h"

namespace {

using SamplePointerTest = ProgramFolderTest;

// Half a cell (32 by 32) high from its hot spot at the top left, with a
// near-black edge around a white body in the first cell (mode 0); nothing
// below that half.
TEST_F(SamplePointerTest, TheArrowIsHalfACellHighWithADarkEdge) {
    mount_demo_archive(home_);
    const file_data_t data = orvik::LoadFile(u"bmp\\cursor.png");
    ASSERT_TRUE(data);
    platform::image::picture_t picture;
    std::string error;
    platform::image::decode_options_t options;
    options.to_argb = true;
    ASSERT_TRUE(platform::image::decode(data.data.get(), data.size, picture, error, options)) << error;
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
        std::uint32_t argb = 0;
        std::memcpy(&argb, picture.pixels.data() + y * picture.pitch + x * 4, 4);
        return argb;
    };
    struct case_t {
        std::uint32_t x, y, argb;
        const char* what;
    } cases[] = {
        {0, 0, 0xFF141414u, "the tip"},     {0, 8, 0xFF141414u, "the left side"},
        {8, 8, 0xFF141414u, "the slant"},   {5, 15, 0xFF141414u, "the foot"},
        {4, 10, 0xFFFFFFFFu, "the body"},   {10, 4, 0u, "beside the slant"},
        {3, 18, 0u, "below half a cell"},   {6, 24, 0u, "where a taller arrow would be"},
    };
    for (const case_t& c : cases) EXPECT_EQ(at(c.x, c.y), c.argb) << c.what;
}

}  // namespace
