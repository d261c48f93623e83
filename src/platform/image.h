// Picture files: PNG, JPEG, BMP, TGA and DDS (with mip chains and cube
// maps) decoded into a picture record; BMP, PNG, JPEG and plain DDS encoded. Pixel
// formats use the GPU layer's format numbers. Pure CPU code, safe on any
// thread. Damaged or hostile files fail with a reason, never crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/gpu_format.h"

namespace platform::image {

// The file kinds, numbered as the game's image information reports them.
enum class file_format_t : std::uint32_t { bmp = 0, jpg = 1, tga = 2, png = 3, dds = 4 };

// What a file holds, read without decoding the pixels.
struct info_t {
    std::uint32_t width = 0, height = 0, depth = 1, mip_levels = 1;
    std::uint32_t format = gpu::fmt::unknown;  // the file's own pixel format
    std::uint32_t resource_type = 3;           // 3 texture, 5 cube texture (gpu::rtype)
    file_format_t file_format = file_format_t::bmp;
};

// One image of a picture: a face's mip level.
struct level_view_t {
    std::uint32_t width = 0, height = 0;
    std::size_t pitch = 0;  // bytes between rows (rows of blocks for DXT)
    const std::uint8_t* pixels = nullptr;
};

// A decoded picture. The first image (face 0, level 0) is `width` by
// `height` in `pixels`; further levels and faces (DDS) follow in `more`,
// face by face, each face's levels from largest to smallest.
struct picture_t {
    std::uint32_t width = 0, height = 0;
    std::uint32_t format = gpu::fmt::a8r8g8b8;
    std::size_t pitch = 0;
    std::vector<std::uint8_t> pixels;
    std::uint32_t faces = 1, levels = 1;
    struct image_t {
        std::uint32_t width = 0, height = 0;
        std::size_t pitch = 0;
        std::vector<std::uint8_t> pixels;
    };
    std::vector<image_t> more;

    bool is_cube() const { return faces == 6; }
    // Null pixels when the face or level does not exist.
    level_view_t image(std::uint32_t face, std::uint32_t level) const;
    // An empty picture of one image in `format` (zero-filled).
    static picture_t make(std::uint32_t width, std::uint32_t height, std::uint32_t format);
};

// The largest width or height a picture may have.
constexpr std::uint32_t max_dimension = 16384;

// Image information from a file in memory, without decoding its pixels.
std::optional<info_t> read_info(const void* data, std::size_t size);

struct decode_options_t {
    // Convert every image to A8R8G8B8 (DDS block formats and others are
    // otherwise kept as stored).
    bool to_argb = false;
};
// Decodes a file in memory. PNG, JPEG and TGA give A8R8G8B8; BMP gives
// A8R8G8B8 (X8R8G8B8 content with alpha 255 where the file has none); DDS
// keeps its format unless asked to convert.
bool decode(const void* data, std::size_t size, picture_t& out, std::string& error,
            const decode_options_t& options = {});
// Converts every image of a picture to A8R8G8B8 in place.
bool to_argb(picture_t& picture, std::string& error);

// Encoders of the first image. BMP writes 24 bits per pixel, or 32 with
// `keep_alpha`; JPEG quality is 1 to 100.
bool encode_bmp(const picture_t& picture, std::vector<std::uint8_t>& out, bool keep_alpha = false);
bool encode_png(const picture_t& picture, std::vector<std::uint8_t>& out);
bool encode_jpeg(const picture_t& picture, std::vector<std::uint8_t>& out, int quality = 90);
// An uncompressed DDS of the first image, without mip levels, in the
// picture's own format; only A8R8G8B8 and X8R8G8B8 are written (false for
// any other format).
bool encode_dds(const picture_t& picture, std::vector<std::uint8_t>& out);

// Internal entry points of the BMP and DDS readers (image_bmp.cpp,
// image_dds.cpp).
std::optional<info_t> read_bmp_info(const std::uint8_t* data, std::size_t size);
bool decode_bmp(const std::uint8_t* data, std::size_t size, picture_t& out, std::string& error);
std::optional<info_t> read_dds_info(const std::uint8_t* data, std::size_t size);
bool decode_dds(const std::uint8_t* data, std::size_t size, picture_t& out, std::string& error);
// The GPU format whose channels are exactly these bit masks at this pixel
// size (a 0 alpha mask: none), gpu::fmt::unknown for any other layout. DDS
// pixel formats and BMP bit fields name their channels alike.
std::uint32_t masked_format(std::uint32_t bits, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a);

}  // namespace platform::image
