// DirectDraw surface files: 2D textures and cube maps with their mip
// chains, in the block formats DXT1 to DXT5, the common masked RGB formats
// and the formats named by their number in the FourCC field; and the
// writer of plain 32-bit pictures (screenshots).
#include <cstring>

#include "platform/image.h"

namespace platform::image {

namespace {

// Reads DDS files into pictures that keep the stored pixel format, and writes 32-bit pictures back
// as a single image. parse checks the fixed 128-byte head and settles size, level count, faces and
// format. read_dds_info reports that result alone, while decode_dds walks the data from the offset
// parse returns, cutting out one image per face and level. masked_format serves the bitmap reader
// too; the writer's masks match its first two rows, so the output reads back in the same format.
std::uint32_t image_dds_u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

constexpr std::uint32_t ddsd_caps = 0x1, ddsd_height = 0x2, ddsd_width = 0x4, ddsd_pitch = 0x8,
                        ddsd_pixelformat = 0x1000;
constexpr std::uint32_t ddscaps_texture = 0x1000;
constexpr std::uint32_t ddsd_mipmapcount = 0x20000;
constexpr std::uint32_t ddpf_alphapixels = 0x1, ddpf_alpha = 0x2, ddpf_fourcc = 0x4, ddpf_rgb = 0x40,
                        ddpf_luminance = 0x20000;
constexpr std::uint32_t caps2_cubemap = 0x200, caps2_volume = 0x200000, caps2_all_faces = 0xfc00;

struct dds_t {
    std::uint32_t width = 0, height = 0, levels = 1, faces = 1, format = 0;
};

bool parse(const std::uint8_t* d, std::size_t n, dds_t& out, std::size_t& data_offset, std::string& error) {
    if (n < 128 || std::memcmp(d, "DDS ", 4) != 0 || image_dds_u32(d + 4) != 124) {
        error = "DDS header missing or truncated";
        return false;
    }
    const std::uint32_t flags = image_dds_u32(d + 8);
    out.height = image_dds_u32(d + 12);
    out.width = image_dds_u32(d + 16);
    // The count is meaningful only with its flag; without it, or with a count of 0, the file is
    // taken to hold one level.
    out.levels = flags & ddsd_mipmapcount ? image_dds_u32(d + 28) : 1;
    if (out.levels == 0) out.levels = 1;
    const std::uint8_t* pf = d + 76;
    const std::uint32_t pf_flags = image_dds_u32(pf + 4), fourcc = image_dds_u32(pf + 8), bits = image_dds_u32(pf + 12);
    const std::uint32_t caps2 = image_dds_u32(d + 112);
    if (caps2 & caps2_volume) { error = "DDS volume textures are not supported"; return false; }
    if (caps2 & caps2_cubemap) {
        // decode_dds steps through the faces in a fixed order, so a missing one would shift all
        // the data after it.
        if ((caps2 & caps2_all_faces) != caps2_all_faces) { error = "DDS cube map without all six faces"; return false; }
        out.faces = 6;
    }
    if (!out.width || !out.height || out.width > max_dimension || out.height > max_dimension) {
        error = "DDS size invalid";
        return false;
    }
    std::uint32_t max_levels = 1;
    // Counts the halvings of the longer side down to 1: 256 by 64 gives 9 levels. The limit also
    // bounds the level loop in decode_dds.
    for (std::uint32_t s = std::max(out.width, out.height); s > 1; s >>= 1) ++max_levels;
    if (out.levels > max_levels) { error = "DDS has more mip levels than its size allows"; return false; }
    data_offset = 128;
    if (pf_flags & ddpf_fourcc) {
        if (fourcc == gpu::fmt::make_fourcc('D', 'X', '1', '0')) { error = "DDS with the DX10 header is not supported"; return false; }
        out.format = fourcc;  // block formats and numbered formats share the field
    } else if (pf_flags & ddpf_rgb) {
        // The alpha mask counts only with its flag. Taken without it, a leftover mask could turn
        // X8R8G8B8 into A8R8G8B8.
        out.format = masked_format(bits, image_dds_u32(pf + 16), image_dds_u32(pf + 20), image_dds_u32(pf + 24),
                                   pf_flags & ddpf_alphapixels ? image_dds_u32(pf + 28) : 0);
    } else if (pf_flags & ddpf_luminance) {
        const bool alpha = pf_flags & ddpf_alphapixels;
        out.format = bits == 8 ? (alpha ? gpu::fmt::a4l4 : gpu::fmt::l8) : bits == 16 ? (alpha ? gpu::fmt::a8l8 : gpu::fmt::l16) : 0;
    } else if (pf_flags & ddpf_alpha) {
        out.format = bits == 8 ? gpu::fmt::a8 : 0;
    }
    const gpu::format_info_t* f = gpu::find_format(out.format);
    // A FourCC number is taken from the file as it stands, so this is where it gets checked:
    // numbers find_format does not know, formats without a byte size and depth formats are refused
    // before decode_dds computes a pitch.
    if (!f || !f->bytes || f->depth) {
        error = "DDS pixel format not supported";
        return false;
    }
    return true;
}

}  // namespace

// Compares all five values exactly, so alpha decides between otherwise equal rows: 16 bits with
// 0x7c00, 0x3e0, 0x1f gives a1r5g5b5 for alpha 0x8000 and x1r5g5b5 for 0. An alpha mask that no
// row lists gives unknown, not the format without alpha.
std::uint32_t masked_format(std::uint32_t bits, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    struct row_t { std::uint32_t bits, r, g, b, a, format; };
    static const row_t rows[] = {
        {32, 0xff0000, 0xff00, 0xff, 0xff000000u, gpu::fmt::a8r8g8b8},
        {32, 0xff0000, 0xff00, 0xff, 0, gpu::fmt::x8r8g8b8},
        {32, 0xff, 0xff00, 0xff0000, 0xff000000u, gpu::fmt::a8b8g8r8},
        {32, 0xff, 0xff00, 0xff0000, 0, gpu::fmt::x8b8g8r8},
        {32, 0x3ff, 0xffc00, 0x3ff00000, 0xc0000000u, gpu::fmt::a2b10g10r10},
        {32, 0x3ff00000, 0xffc00, 0x3ff, 0xc0000000u, gpu::fmt::a2r10g10b10},
        {32, 0xffff, 0xffff0000u, 0, 0, gpu::fmt::g16r16},
        {24, 0xff0000, 0xff00, 0xff, 0, gpu::fmt::r8g8b8},
        {16, 0xf800, 0x7e0, 0x1f, 0, gpu::fmt::r5g6b5},
        {16, 0x7c00, 0x3e0, 0x1f, 0x8000, gpu::fmt::a1r5g5b5},
        {16, 0x7c00, 0x3e0, 0x1f, 0, gpu::fmt::x1r5g5b5},
        {16, 0xf00, 0xf0, 0xf, 0xf000, gpu::fmt::a4r4g4b4},
        {16, 0xf00, 0xf0, 0xf, 0, gpu::fmt::x4r4g4b4},
        {16, 0xe0, 0x1c, 0x3, 0xff00, gpu::fmt::a8r3g3b2},
        {8, 0xe0, 0x1c, 0x3, 0, gpu::fmt::r3g3b2},
    };
    for (const row_t& row : rows)
        if (row.bits == bits && row.r == r && row.g == g && row.b == b && row.a == a) return row.format;
    return gpu::fmt::unknown;
}

std::optional<info_t> read_dds_info(const std::uint8_t* data, std::size_t size) {
    dds_t dds;
    std::size_t offset = 0;
    std::string error;
    if (!parse(data, size, dds, offset, error)) return std::nullopt;
    info_t info;
    info.width = dds.width;
    info.height = dds.height;
    info.mip_levels = dds.levels;
    info.format = dds.format;
    info.resource_type = dds.faces == 6 ? 5 : 3;
    info.file_format = file_format_t::dds;
    return info;
}

bool decode_dds(const std::uint8_t* d, std::size_t n, picture_t& out, std::string& error) {
    dds_t dds;
    std::size_t offset = 0;
    if (!parse(d, n, dds, offset, error)) return false;
    out = picture_t{};
    out.format = dds.format;
    out.faces = dds.faces;
    out.levels = dds.levels;
    for (std::uint32_t face = 0; face < dds.faces; ++face) {
        std::uint32_t w = dds.width, h = dds.height;
        for (std::uint32_t level = 0; level < dds.levels; ++level) {
            const std::size_t pitch = gpu::row_pitch(dds.format, w);
            const std::size_t bytes = pitch * gpu::row_count(dds.format, h);
            // The second test catches a sum that wrapped round. Both come before the copy, so
            // memory is taken only for data the file really has.
            if (offset + bytes > n || offset + bytes < offset) {
                error = "DDS pixel data truncated";
                out = picture_t{};
                return false;
            }
            std::vector<std::uint8_t> pixels(d + offset, d + offset + bytes);
            offset += bytes;
            if (face == 0 && level == 0) {
                out.width = w;
                out.height = h;
                out.pitch = pitch;
                out.pixels = std::move(pixels);
            } else {
                // Images after the first lie at face * levels + level - 1: with 3 levels, face 1
                // level 0 is more[2].
                out.more.push_back({w, h, pitch, std::move(pixels)});
            }
            // A side stops at 1 while the other goes on shrinking: 8 by 2 is followed by 4 by 1, 2
            // by 1 and 1 by 1.
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
    }
    return true;
}

bool encode_dds(const picture_t& picture, std::vector<std::uint8_t>& out) {
    const bool alpha = picture.format == gpu::fmt::a8r8g8b8;
    if (!alpha && picture.format != gpu::fmt::x8r8g8b8) return false;
    const std::uint32_t w = picture.width, h = picture.height;
    // The zero tests must precede h - 1. The last row needs only its pixels, not the full pitch: 3
    // by 2 with pitch 16 needs 16 + 12 = 28 bytes.
    if (!w || !h || w > max_dimension || h > max_dimension || picture.pitch < std::size_t(w) * 4 ||
        picture.pixels.size() < picture.pitch * (h - 1) + std::size_t(w) * 4)
        return false;
    const std::size_t row = std::size_t(w) * 4;
    // Fields not set below stay 0, among them the level count, whose flag is left out too, so
    // parse takes the file as one level.
    out.assign(128, 0);
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = std::uint8_t(v >> (8 * i));
    };
    std::memcpy(out.data(), "DDS ", 4);
    put(4, 124);
    put(8, ddsd_caps | ddsd_height | ddsd_width | ddsd_pitch | ddsd_pixelformat);
    put(12, h);
    put(16, w);
    put(20, std::uint32_t(row));
    put(76, 32);  // the pixel format record's size
    put(80, ddpf_rgb | (alpha ? ddpf_alphapixels : 0));
    put(88, 32);
    put(92, 0xff0000);
    put(96, 0xff00);
    put(100, 0xff);
    put(104, alpha ? 0xff000000u : 0);
    put(108, ddscaps_texture);
    out.reserve(128 + row * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        // Taking only row bytes from each pitch step leaves out the picture's padding, in line
        // with the pitch written at byte 20.
        const std::uint8_t* src = picture.pixels.data() + y * picture.pitch;
        out.insert(out.end(), src, src + row);
    }
    return true;
}

}  // namespace platform::image
