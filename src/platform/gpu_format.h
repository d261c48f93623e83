// Pixel formats of the GPU layer and the picture layer: the numbers the game
// stores and compares (the same values the original platform used), their
// sizes, and row conversions to and from 8-bit RGBA. Pure CPU code: safe on
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::gpu {

namespace fmt {
constexpr std::uint32_t make_fourcc(char a, char b, char c, char d) {
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 | std::uint32_t(std::uint8_t(c)) << 16 |
           std::uint32_t(std::uint8_t(d)) << 24;
}
constexpr std::uint32_t unknown = 0;
constexpr std::uint32_t r8g8b8 = 20, a8r8g8b8 = 21, x8r8g8b8 = 22, r5g6b5 = 23, x1r5g5b5 = 24, a1r5g5b5 = 25,
                        a4r4g4b4 = 26, r3g3b2 = 27, a8 = 28, a8r3g3b2 = 29, x4r4g4b4 = 30, a2b10g10r10 = 31,
                        a8b8g8r8 = 32, x8b8g8r8 = 33, g16r16 = 34, a2r10g10b10 = 35, a16b16g16r16 = 36, a8p8 = 40,
                        p8 = 41, l8 = 50, a8l8 = 51, a4l4 = 52, v8u8 = 60, l6v5u5 = 61, x8l8v8u8 = 62, q8w8v8u8 = 63,
                        v16u16 = 64, a2w10v10u10 = 67, d16_lockable = 70, d32 = 71, d15s1 = 73, d24s8 = 75, d24x8 = 77,
                        d24x4s4 = 79, d16 = 80, l16 = 81, d32f_lockable = 82, d24fs8 = 83, vertexdata = 100,
                        index16 = 101, index32 = 102, q16w16v16u16 = 110, r16f = 111, g16r16f = 112,
                        a16b16g16r16f = 113, r32f = 114, g32r32f = 115, a32b32g32r32f = 116, cxv8u8 = 117;
constexpr std::uint32_t dxt1 = make_fourcc('D', 'X', 'T', '1'), dxt2 = make_fourcc('D', 'X', 'T', '2'),
                        dxt3 = make_fourcc('D', 'X', 'T', '3'), dxt4 = make_fourcc('D', 'X', 'T', '4'),
                        dxt5 = make_fourcc('D', 'X', 'T', '5'), multi2_argb8 = make_fourcc('M', 'E', 'T', '1'),
                        yuy2 = make_fourcc('Y', 'U', 'Y', '2'), uyvy = make_fourcc('U', 'Y', 'V', 'Y'),
                        g8r8_g8b8 = make_fourcc('G', 'R', 'G', 'B'), r8g8_b8g8 = make_fourcc('R', 'G', 'B', 'G');
}  // namespace fmt

// What the layer knows of a format. `bytes` is per pixel, or per 4x4 block
// for the block-compressed ones.
struct format_info_t {
    std::uint32_t format = fmt::unknown;
    std::string_view name;       // the enumerator name without prefix
    std::uint32_t bits = 0;      // bits per pixel as the game reports them (0 for FourCC formats)
    std::uint32_t bytes = 0;     // storage per pixel or per block
    bool block = false;          // 4x4 blocks (DXT)
    bool depth = false;          // depth or depth-stencil
    bool stencil = false;
    bool convertible = false;    // rows convert to and from RGBA8 here
};

// Null for a value the layer does not know.
const format_info_t* find_format(std::uint32_t format);
// The name and bits the device owner logs: "Unknown" and 0 for other values.
std::string_view format_name(std::uint32_t format, std::uint32_t* bits = nullptr);

// Bytes of one row of `width` pixels (of one row of blocks for DXT); 0 for an
// unknown format.
std::size_t row_pitch(std::uint32_t format, std::uint32_t width);
// Rows of storage for `height` pixels (height / 4 rounded up for DXT).
std::uint32_t row_count(std::uint32_t format, std::uint32_t height);
// Bytes of a whole image of that size.
std::size_t image_size(std::uint32_t format, std::uint32_t width, std::uint32_t height);

// One row to RGBA8 (bytes r, g, b, a). False when the format cannot convert.
// Formats without alpha give 255, luminance gives r = g = b.
bool decode_row(std::uint32_t format, const void* src, std::uint8_t* rgba, std::uint32_t width);
// One row of RGBA8 into the format (rounding to nearest). False when the
// format cannot convert. Block formats are not encoded here.
bool encode_row(std::uint32_t format, const std::uint8_t* rgba, void* dst, std::uint32_t width);
// Decodes a whole block-compressed image (DXT1 to DXT5) to RGBA8 rows of
// width * 4 bytes. DXT2 and DXT4 are returned with their premultiplied colour.
bool decode_blocks(std::uint32_t format, const void* src, std::size_t src_pitch, std::uint32_t width,
                   std::uint32_t height, std::uint8_t* rgba, std::size_t rgba_pitch);

// An ARGB colour word packed into the format, written to `out` (at most 16
// bytes); false when the format cannot hold a colour.
bool pack_color(std::uint32_t format, std::uint32_t argb, std::uint8_t* out);

}  // namespace platform::gpu
