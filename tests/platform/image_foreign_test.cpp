// Pictures that another program wrote: ImageMagick (the set-up script
// installs it for the tests) writes each kind of BMP and DDS it can make
// from one small picture, and our reader must give the pixels an
// independent decoder gives: stb_image for the bitmaps it reads (its own
// copy, compiled here), ImageMagick itself for run-length bitmaps and DDS.
// ImageMagick's own bitmap reader is not the reference for the rest: it
// widens fields of fewer than five bits without repeating their bits, so
// that four alpha bits of 15 read as 240, not 255.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/image.h"

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#pragma clang diagnostic ignored "-Wmissing-field-initializers"
#pragma clang diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#pragma clang diagnostic pop

namespace {

namespace fs = std::filesystem;
namespace fmt = platform::gpu::fmt;
using platform::image::picture_t;

// Called by its full path: a stand-in of another tool may come first in PATH.
constexpr const char* magick = "/usr/bin/convert-im6.q16";

enum class reference_t { stb, magick };

struct foreign_t {
    const char* file;
    const char* source;  // "small" (13 by 7) or "even" (16 by 8)
    const char* settings;  // ImageMagick's settings for this file
    const char* writer;    // and the coder that writes it
    reference_t reference;
    std::uint32_t format;  // what the image information names
    std::uint32_t levels;
    // Fields narrower than 8 bits and the interpolated colours of the block
    // formats may come out one step apart: we round each to the nearest
    // 8-bit value, stb repeats a field's top bits, ImageMagick truncates.
    int tolerance = 0;
    // A 32-bit bitmap without bit fields has no alpha: its fourth byte is
    // unused, as the system's own loaders read it, so alpha is 255 here.
    bool fourth_byte_unused = false;
};

const foreign_t foreign[] = {
    {"rgb24.bmp", "small", "-alpha off -type TrueColor", "bmp3", reference_t::stb, fmt::r8g8b8, 1},
    {"core24.bmp", "small", "-alpha off -type TrueColor", "bmp2", reference_t::stb, fmt::r8g8b8, 1},
    {"argb32.bmp", "small", "", "bmp", reference_t::stb, fmt::a8r8g8b8, 1},
    {"rgb32.bmp", "small", "-define bmp3:alpha=true", "bmp3", reference_t::stb, fmt::x8r8g8b8, 1, 0, true},
    {"p8.bmp", "small", "-alpha off -colors 200 -compress none", "bmp3", reference_t::stb, fmt::p8, 1},
    {"p4.bmp", "small", "-alpha off -colors 16", "bmp3", reference_t::stb, fmt::p8, 1},
    {"p1.bmp", "small", "-alpha off -monochrome", "bmp3", reference_t::stb, fmt::p8, 1},
    {"core4.bmp", "small", "-alpha off -colors 8", "bmp2", reference_t::stb, fmt::p8, 1},
    {"rle8.bmp", "small", "-alpha off -colors 200 -compress RLE", "bmp3", reference_t::magick, fmt::p8, 1},
    {"r5g6b5.bmp", "small", "-alpha off -define bmp:subtype=RGB565", "bmp", reference_t::stb, fmt::r5g6b5, 1, 1},
    {"x1r5g5b5.bmp", "small", "-alpha off -define bmp:subtype=RGB555", "bmp", reference_t::stb, fmt::x1r5g5b5, 1, 1},
    {"a1r5g5b5.bmp", "small", "-define bmp:subtype=ARGB1555", "bmp", reference_t::stb, fmt::a1r5g5b5, 1, 1},
    {"a4r4g4b4.bmp", "small", "-define bmp:subtype=ARGB4444", "bmp", reference_t::stb, fmt::a4r4g4b4, 1, 1},
    {"dxt1.dds", "small", "-alpha off -define dds:compression=dxt1 -define dds:mipmaps=0", "dds", reference_t::magick,
     fmt::dxt1, 1, 1},
    {"dxt1a.dds", "small", "-define dds:compression=dxt1 -define dds:mipmaps=0", "dds", reference_t::magick, fmt::dxt1,
     1, 1},
    {"dxt5.dds", "small", "-define dds:compression=dxt5 -define dds:mipmaps=0", "dds", reference_t::magick, fmt::dxt5,
     1, 1},
    {"rgb.dds", "small", "-alpha off -define dds:compression=none -define dds:mipmaps=0", "dds", reference_t::magick,
     fmt::r8g8b8, 1},
    {"dxt1_mips.dds", "even", "-alpha off -define dds:compression=dxt1", "dds", reference_t::magick, fmt::dxt1, 5, 1},
    {"dxt5_mips.dds", "even", "-define dds:compression=dxt5", "dds", reference_t::magick, fmt::dxt5, 5, 1},
    {"argb_mips.dds", "even", "-define dds:compression=none", "dds", reference_t::magick, fmt::a8r8g8b8, 5},
};

std::vector<std::uint8_t> read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A picture with every channel moving and alpha from clear to opaque, as a
// PAM file that ImageMagick reads without a library of its own.
void write_source(const fs::path& path, std::uint32_t w, std::uint32_t h) {
    std::ofstream out(path, std::ios::binary);
    out << "P7\nWIDTH " << w << "\nHEIGHT " << h << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const char rgba[4] = {char(255 - x * 19), char(y * 36), char(x * 9 + y * 20),
                                  char(x < 2 ? 0 : x > 10 ? 255 : (x * 23 + y * 7))};
            out.write(rgba, 4);
        }
}

class ForeignPictures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!fs::exists(magick)) return;
        folder_ = fs::temp_directory_path() / ("halvorine_foreign_" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        const std::string dir = folder_.string() + "/";
        write_source(folder_ / "small.pam", 13, 7);
        write_source(folder_ / "even.pam", 16, 8);
        // One run writes every file, each from a clone with its own settings.
        for (const char* source : {"small", "even"}) {
            std::string command = std::string(magick) + " -respect-parentheses '" + dir + source + ".pam'";
            for (const foreign_t& f : foreign)
                if (std::string(f.source) == source)
                    command += std::string(" '(' +clone ") + f.settings + " -write '" + f.writer + ":" + dir +
                               f.file + "' +delete ')'";
            command += " null: 2>&1";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
        // And one more decodes the files ImageMagick is the reference for.
        std::string decode = std::string(magick);
        for (const foreign_t& f : foreign)
            if (f.reference == reference_t::magick) decode += " '" + dir + f.file + "'";
        decode += " -depth 8 +adjoin 'rgba:" + dir + "reference-%d.rgba' 2>&1";
        ASSERT_EQ(std::system(decode.c_str()), 0) << decode;
    }
    static void TearDownTestSuite() {
        if (!folder_.empty()) fs::remove_all(folder_);
    }
    void SetUp() override {
        if (!fs::exists(magick)) GTEST_SKIP() << "ImageMagick (the package imagemagick) is not installed";
    }

    static fs::path folder_;
};
fs::path ForeignPictures::folder_;

TEST_F(ForeignPictures, DecodeToTheIndependentDecodersPixels) {
    int magick_index = 0;
    for (const foreign_t& f : foreign) {
        SCOPED_TRACE(f.file);
        const std::vector<std::uint8_t> bytes = read_all(folder_ / f.file);
        ASSERT_FALSE(bytes.empty());

        std::vector<std::uint8_t> reference;  // r, g, b, a
        int w = 0, h = 0;
        if (f.reference == reference_t::stb) {
            int channels = 0;
            stbi_uc* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
            ASSERT_TRUE(pixels) << stbi_failure_reason();
            reference.assign(pixels, pixels + std::size_t(w) * h * 4);
            stbi_image_free(pixels);
        } else {
            reference = read_all(folder_ / ("reference-" + std::to_string(magick_index++) + ".rgba"));
        }

        const auto info = platform::image::read_info(bytes.data(), bytes.size());
        ASSERT_TRUE(info);
        EXPECT_EQ(info->format, f.format) << platform::gpu::format_name(info->format);
        EXPECT_EQ(info->mip_levels, f.levels);

        picture_t picture;
        std::string error;
        ASSERT_TRUE(platform::image::decode(bytes.data(), bytes.size(), picture, error, {true})) << error;
        if (f.reference == reference_t::stb) {
            EXPECT_EQ(picture.width, std::uint32_t(w));
            EXPECT_EQ(picture.height, std::uint32_t(h));
        }
        ASSERT_EQ(reference.size(), std::size_t(picture.width) * picture.height * 4);
        ASSERT_EQ(picture.levels, f.levels);
        // The chain halves down to one pixel.
        for (std::uint32_t level = 1; level < f.levels; ++level) {
            const auto image = picture.image(0, level);
            EXPECT_EQ(image.width, std::max(picture.width >> level, 1u)) << level;
            EXPECT_EQ(image.height, std::max(picture.height >> level, 1u)) << level;
        }

        int wrong = 0;
        for (std::uint32_t y = 0; y < picture.height; ++y)
            for (std::uint32_t x = 0; x < picture.width; ++x) {
                const std::uint8_t* ours = picture.pixels.data() + y * picture.pitch + x * 4;  // b, g, r, a
                const std::uint8_t* theirs = reference.data() + (std::size_t(y) * picture.width + x) * 4;
                const int expected_alpha = f.fourth_byte_unused ? 255 : theirs[3];
                const int diff[4] = {ours[2] - theirs[0], ours[1] - theirs[1], ours[0] - theirs[2],
                                     ours[3] - expected_alpha};
                bool same = true;
                for (int d : diff) same = same && std::abs(d) <= f.tolerance;
                if (!same && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": ours " << int(ours[2]) << " " << int(ours[1])
                                  << " " << int(ours[0]) << " " << int(ours[3]) << ", theirs " << int(theirs[0])
                                  << " " << int(theirs[1]) << " " << int(theirs[2]) << " " << expected_alpha;
            }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
