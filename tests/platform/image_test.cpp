// Picture files: round trips through each encoder, readers of files made
// here by hand (TGA, BMP variants, DDS with a cube map and a DXT1 block),
// image information without decoding, and damaged input.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/image.h"

namespace {

using namespace platform;
using image::picture_t;
namespace fmt = platform::gpu::fmt;

// Neighbouring pixels differ in at least one channel, so a swapped row, column or channel shows as
// a wrong value. Bytes go in as blue, green, red, alpha: with alpha on, pixel (4, 2) is 120, 80,
// 160, 135 and argb_at reads 0x87a05078. Blue wraps from x = 9 on.
picture_t gradient(std::uint32_t w, std::uint32_t h, bool alpha) {
    picture_t p = picture_t::make(w, h, fmt::a8r8g8b8);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* d = p.pixels.data() + y * p.pitch + x * 4;
            d[0] = std::uint8_t(x * 30);        // blue
            d[1] = std::uint8_t(y * 40);        // green
            d[2] = std::uint8_t(200 - x * 10);  // red
            d[3] = alpha ? std::uint8_t(255 - (x + y) * 20) : 255;
        }
    return p;
}

// Reads one pixel as 0xAARRGGBB, relying on a little-endian machine and four bytes per pixel, so a
// dxt1 picture has to be converted first. The caller keeps x below the width and y below the
// height.
std::uint32_t argb_at(const picture_t& p, std::uint32_t x, std::uint32_t y) {
    std::uint32_t v;
    std::memcpy(&v, p.pixels.data() + y * p.pitch + x * 4, 4);
    return v;
}

// The alpha flag does two jobs: it shapes the gradient, and it has encode_bmp write 32 bits per
// pixel instead of 24. The decoded values must be identical.
TEST(Image, LosslessRoundTrips) {
    struct case_t {
        const char* name;
        bool alpha;
        image::file_format_t kind;
    } cases[] = {{"png", true, image::file_format_t::png},
                 {"bmp 24", false, image::file_format_t::bmp},
                 {"bmp 32", true, image::file_format_t::bmp},
                 {"dds", true, image::file_format_t::dds}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // At 24 bits, five pixels take 15 bytes and BMP rounds the row up to 16, so a reader that
        // ignores the padding goes wrong from the second row on.
        const picture_t p = gradient(5, 3, c.alpha);  // odd width: BMP rows are padded
        std::vector<std::uint8_t> file;
        if (c.kind == image::file_format_t::png) ASSERT_TRUE(image::encode_png(p, file));
        else if (c.kind == image::file_format_t::dds) ASSERT_TRUE(image::encode_dds(p, file));
        else ASSERT_TRUE(image::encode_bmp(p, file, c.alpha));
        const auto info = image::read_info(file.data(), file.size());
        ASSERT_TRUE(info);
        EXPECT_EQ(info->width, 5u);
        EXPECT_EQ(info->height, 3u);
        EXPECT_EQ(info->file_format, c.kind);
        picture_t back;
        std::string error;
        ASSERT_TRUE(image::decode(file.data(), file.size(), back, error)) << error;
        ASSERT_EQ(back.width, 5u);
        ASSERT_EQ(back.format, fmt::a8r8g8b8);
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 5; ++x) EXPECT_EQ(argb_at(back, x, y), argb_at(p, x, y)) << x << "," << y;
    }
}

TEST(Image, JpegRoundTripIsClose) {
    picture_t p = picture_t::make(16, 16, fmt::a8r8g8b8);
    for (std::size_t i = 0; i < p.pixels.size(); i += 4) {
        p.pixels[i] = 40;
        p.pixels[i + 1] = 120;
        p.pixels[i + 2] = 220;
        p.pixels[i + 3] = 255;
    }
    std::vector<std::uint8_t> file;
    ASSERT_TRUE(image::encode_jpeg(p, file, 95));
    const auto info = image::read_info(file.data(), file.size());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->file_format, image::file_format_t::jpg);
    EXPECT_EQ(info->format, fmt::x8r8g8b8);
    picture_t back;
    std::string error;
    ASSERT_TRUE(image::decode(file.data(), file.size(), back, error)) << error;
    // Split into channels because the tolerance is per channel; in the packed number a small
    // change in red would outweigh the rest.
    const std::uint32_t c = argb_at(back, 8, 8);
    EXPECT_NEAR(int((c >> 16) & 0xff), 220, 4);
    EXPECT_NEAR(int((c >> 8) & 0xff), 120, 4);
    EXPECT_NEAR(int(c & 0xff), 40, 4);
}

// A 2x2 uncompressed true-colour TGA, bottom-up as the format's default.
TEST(Image, TgaIsRead) {
    // Byte 2 is the image type, 2 for uncompressed true colour; width and height are the 16-bit
    // values at bytes 12 and 14. The last byte gives 8 alpha bits and leaves the origin bit clear,
    // which means bottom-up.
    std::vector<std::uint8_t> file = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 8};
    const std::uint8_t bgra[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 128}, {255, 255, 255, 0}};
    for (const auto& px : bgra) file.insert(file.end(), px, px + 4);
    const auto info = image::read_info(file.data(), file.size());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->file_format, image::file_format_t::tga);
    picture_t p;
    std::string error;
    ASSERT_TRUE(image::decode(file.data(), file.size(), p, error)) << error;
    EXPECT_EQ(argb_at(p, 0, 1), 0xff0000ffu);  // first stored pixel is bottom left
    EXPECT_EQ(argb_at(p, 0, 0), 0x80ff0000u);
}

// An 8-bit bitmap with a palette, top-down, and one with RLE8 runs.
TEST(Image, PalettedAndRleBitmapsAreRead) {
    // Starts a fresh 8-bit bitmap in f, dropping what an earlier call left there, so one vector
    // serves twice. The caller appends the pixel bytes next, where the data offset points: 14 + 40
    // + 3 * 4 = 66 for three colours.
    auto header = [](std::vector<std::uint8_t>& f, std::int32_t w, std::int32_t h, std::uint32_t compression,
                     std::uint32_t colours) {
        auto put16 = [&](std::uint32_t v) { f.push_back(std::uint8_t(v)); f.push_back(std::uint8_t(v >> 8)); };
        auto put32 = [&](std::uint32_t v) { put16(v & 0xffff); put16(v >> 16); };
        f = {'B', 'M'};
        put32(0); put32(0); put32(14 + 40 + colours * 4);
        put32(40); put32(std::uint32_t(w)); put32(std::uint32_t(h)); put16(1); put16(8); put32(compression);
        put32(0); put32(0); put32(0); put32(colours); put32(0);
        // Entry 1 has blue 50 and red 205, seen below as 0xffcd0032; entry 2 gives 0xff9b0064. The
        // fourth byte is 0, yet the decoded pixels are expected to be opaque.
        for (std::uint32_t i = 0; i < colours; ++i) { f.push_back(std::uint8_t(i * 50)); f.push_back(0); f.push_back(std::uint8_t(255 - i * 50)); f.push_back(0); }
    };
    std::vector<std::uint8_t> f;
    header(f, 3, -2, 0, 3);  // top-down
    const std::uint8_t rows[2][4] = {{0, 1, 2, 0}, {2, 2, 1, 0}};
    for (const auto& r : rows) f.insert(f.end(), r, r + 4);
    picture_t p;
    std::string error;
    ASSERT_TRUE(image::decode(f.data(), f.size(), p, error)) << error;
    EXPECT_EQ(argb_at(p, 0, 0), 0xffff0000u);
    EXPECT_EQ(argb_at(p, 1, 0), 0xffcd0032u);
    EXPECT_EQ(argb_at(p, 2, 1), 0xffcd0032u);

    header(f, 4, 2, 1, 3);  // RLE8, bottom-up
    // A non-zero count repeats the index after it, so 4, 1 paints four pixels of entry 1. A zero
    // count is an escape: 0, 0 ends the line and 0, 3 copies three literal indices.
    const std::uint8_t runs[] = {4, 1, 0, 0, 0, 3, 2, 0, 1, 0, 0, 0, 1};  // row 0: four 1s; row 1: literal 2 0 1, end
    f.insert(f.end(), runs, runs + sizeof runs);
    ASSERT_TRUE(image::decode(f.data(), f.size(), p, error)) << error;
    EXPECT_EQ(argb_at(p, 3, 1), 0xffcd0032u);  // bottom row
    EXPECT_EQ(argb_at(p, 0, 0), 0xff9b0064u);
    EXPECT_EQ(argb_at(p, 3, 0), 0x00000000u);  // left out by the runs
}

// DDS writer for the tests: the header fields the reader looks at.
std::vector<std::uint8_t> dds_file(std::uint32_t w, std::uint32_t h, std::uint32_t levels, bool cube, bool dxt1,
                                   const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> f(128, 0);
    auto put = [&](std::size_t at, std::uint32_t v) { std::memcpy(&f[at], &v, 4); };
    std::memcpy(f.data(), "DDS ", 4);
    put(4, 124);
    put(8, 0x1007 | (levels > 1 ? 0x20000 : 0));
    put(12, h);
    put(16, w);
    put(28, levels);
    put(76, 32);
    if (dxt1) {
        put(80, 0x4);
        put(84, fmt::dxt1);
    } else {
        put(80, 0x41);  // RGB with alpha
        put(88, 32);
        put(92, 0xff0000);
        put(96, 0xff00);
        put(100, 0xff);
        put(104, 0xff000000u);
    }
    put(108, 0x1000 | (cube ? 0x8 : 0) | (levels > 1 ? 0x400008 : 0));
    // Marks a cube with its six faces present. Zero leaves a plain texture, and the damaged-input
    // test overwrites this field to make a volume.
    put(112, cube ? 0x200 | 0xfc00 : 0);
    f.resize(128 + data.size());
    if (!data.empty()) std::memcpy(f.data() + 128, data.data(), data.size());
    return f;
}

TEST(Image, DdsCubeMapWithMipChain) {
    // Six faces of 2x2 and 1x1, each face one colour.
    std::vector<std::uint8_t> data;
    // A face is stored with its whole mip chain before the next begins: four pixels, then one, 20
    // bytes per face. Blue tells the face and green the pixel inside it, so reading level by level
    // would be caught.
    for (std::uint8_t face = 0; face < 6; ++face)
        for (int px = 0; px < 4 + 1; ++px) {
            const std::uint8_t bgra[4] = {std::uint8_t(face * 40), std::uint8_t(px), 0, 255};
            data.insert(data.end(), bgra, bgra + 4);
        }
    const auto file = dds_file(2, 2, 2, true, false, data);
    const auto info = image::read_info(file.data(), file.size());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->resource_type, 5u);
    EXPECT_EQ(info->mip_levels, 2u);
    EXPECT_EQ(info->format, fmt::a8r8g8b8);
    picture_t p;
    std::string error;
    ASSERT_TRUE(image::decode(file.data(), file.size(), p, error)) << error;
    ASSERT_TRUE(p.is_cube());
    ASSERT_EQ(p.levels, 2u);
    for (std::uint32_t face = 0; face < 6; ++face) {
        const auto top = p.image(face, 0), small = p.image(face, 1);
        ASSERT_TRUE(top.pixels && small.pixels);
        EXPECT_EQ(small.width, 1u);
        EXPECT_EQ(top.pixels[0], face * 40);
        EXPECT_EQ(small.pixels[1], 4);  // the fifth pixel of the face
    }
    // A cut file fails with a reason.
    const std::vector<std::uint8_t> cut(file.begin(), file.end() - 3);
    // Three bytes are missing from the last pixel of the last face. The header is still whole, so
    // only a check of the data size can find this.
    EXPECT_FALSE(image::decode(cut.data(), cut.size(), p, error));
    EXPECT_FALSE(error.empty());
}

TEST(Image, DdsDxt1BlockDecodesToArgbWhenAsked) {
    // c0 white > c1 black: row 0 white, row 1 black, row 2 two thirds grey.
    const std::vector<std::uint8_t> block = {0xff, 0xff, 0x00, 0x00, 0x00, 0x55, 0xaa, 0xff};
    // After the two 5-6-5 colours comes one byte of 2-bit indices per row: 0x00, 0x55, 0xaa and
    // 0xff are index 0, 1, 2 and 3 across a row. Index 2 is 255 * 2 / 3 = 170 = 0xaa, index 3 is
    // 85 = 0x55.
    const auto file = dds_file(4, 4, 1, false, true, block);
    picture_t p;
    std::string error;
    ASSERT_TRUE(image::decode(file.data(), file.size(), p, error)) << error;
    EXPECT_EQ(p.format, fmt::dxt1);
    // Pitch counts a row of blocks here: four pixels wide is one block of 8 bytes.
    EXPECT_EQ(p.pitch, 8u);
    ASSERT_TRUE(image::decode(file.data(), file.size(), p, error, {.to_argb = true})) << error;
    EXPECT_EQ(p.format, fmt::a8r8g8b8);
    EXPECT_EQ(argb_at(p, 2, 0), 0xffffffffu);
    EXPECT_EQ(argb_at(p, 2, 1), 0xff000000u);
    EXPECT_EQ(argb_at(p, 2, 2), 0xffaaaaaau);
    EXPECT_EQ(argb_at(p, 2, 3), 0xff555555u);
    // The encoders take block formats too.
    std::vector<std::uint8_t> png;
    // Decoding again without the option puts dxt1 back into p, which still held the converted
    // picture.
    ASSERT_TRUE(image::decode(file.data(), file.size(), p, error));
    ASSERT_TRUE(image::encode_png(p, png));
}

TEST(Image, DamagedInputFailsWithAReason) {
    struct case_t {
        const char* name;
        std::vector<std::uint8_t> data;
    } cases[] = {
        {"empty", {}},
        {"png signature only", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}},
        {"bitmap header cut", {'B', 'M', 0, 0, 0, 0}},
        {"dds volume", dds_file(1, 1, 1, false, false, {1, 2, 3, 4})},
        {"garbage", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        // A PNG chunk longer than the file.
        {"png chunk past the end", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0x7f, 0xff, 0xff, 0xff, 'I', 'H', 'D', 'R', 0, 0, 0, 0}},
        // A Huffman table whose code counts add up to 16 * 255.
        {"jpeg table overfull", [] {
             // The segment length 0x13 is 19: two length bytes, one table byte and sixteen counts.
             // The counts promise 4080 symbols and the segment holds none.
             std::vector<std::uint8_t> j = {0xff, 0xd8, 0xff, 0xc4, 0x00, 0x13, 0x00};
             j.insert(j.end(), 16, 0xff);
             j.insert(j.end(), {0xff, 0xd9});
             return j;
         }()},
        // A TGA of 1000 by 1000 pixels with four bytes of pixel data.
        {"tga cut short", {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xe8, 0x03, 0xe8, 0x03, 32, 8, 1, 2, 3, 4}},
    };
    // Make the volume one really a volume.
    std::uint32_t volume = 0x200000;
    // Index 3 has to stay the volume entry when cases are added. Its pixel data is complete for
    // 1x1, so this bit alone is what must make it fail.
    std::memcpy(&cases[3].data[112], &volume, 4);
    for (const case_t& c : cases) {
        picture_t p;
        std::string error;
        EXPECT_FALSE(image::decode(c.data.data(), c.data.size(), p, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        // The information reader has to refuse these too, even the cut TGA with its whole 18-byte
        // header: 1000 by 1000 pixels need 4,000,000 bytes.
        EXPECT_FALSE(image::read_info(c.data.data(), c.data.size())) << c.name;
    }
    // A bitmap that claims a size beyond the limit is refused before any
    // allocation.
    picture_t small = gradient(2, 2, false);
    std::vector<std::uint8_t> bmp;
    ASSERT_TRUE(image::encode_bmp(small, bmp));
    const std::int32_t huge = 100000;
    // Offset 18 is the width, after 14 bytes of file header and the 4-byte header size. The height
    // stays 2.
    std::memcpy(&bmp[18], &huge, 4);
    picture_t p;
    std::string error;
    EXPECT_FALSE(image::decode(bmp.data(), bmp.size(), p, error));
}

}  // namespace
