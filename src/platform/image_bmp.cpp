// Windows bitmaps, read and written by our own code: 1, 4, 8 bits with a
// palette (RLE4 and RLE8 too), 16 and 32 bits with or without bit fields,
// 24 bits; bottom-up and top-down.
#include <cstring>

#include "platform/image.h"

namespace platform::image {

namespace {

// Turns bitmap files into A8R8G8B8 pictures, and pictures into uncompressed bottom-up files. Both
// readers start with read_header, which checks the sizes and fills a header_t. decode_bmp then
// loads the palette if there is one, bounds the pixel data against the file size, and draws either
// runs or plain rows through one put that clips and flips rows. read_bmp_info stops after the
// header and reports the format of the file's own pixels. The encoder unpacks the picture row by
// row and appends each row padded.
std::uint32_t u16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t u32(const std::uint8_t* p) { return u16(p) | u16(p + 2) << 16; }
std::int32_t s32(const std::uint8_t* p) { return std::int32_t(u32(p)); }
void put16(std::vector<std::uint8_t>& v, std::uint32_t x) { v.push_back(std::uint8_t(x)); v.push_back(std::uint8_t(x >> 8)); }
void put32(std::vector<std::uint8_t>& v, std::uint32_t x) { put16(v, x & 0xffff); put16(v, x >> 16); }

constexpr std::uint32_t bi_rgb = 0, bi_rle8 = 1, bi_rle4 = 2, bi_bitfields = 3, bi_alphabitfields = 6;

// After read_header succeeds, width and height lie between 1 and max_dimension, and the
// compression fits the bit count. The masks stay zero for palette and 24-bit files.
struct header_t {
    std::uint32_t data_offset = 0, header_size = 0, width = 0, height = 0, bits = 0, compression = 0, colours = 0;
    bool top_down = false;
    std::uint32_t masks[4] = {};  // r, g, b, a
    bool has_alpha_mask = false;
};

bool read_header(const std::uint8_t* d, std::size_t n, header_t& h, std::string& error) {
    if (n < 14 + 12) { error = "bitmap header truncated"; return false; }
    h.data_offset = u32(d + 10);
    h.header_size = u32(d + 14);
    const std::uint8_t* ih = d + 14;
    std::int32_t w, hh;
    if (h.header_size == 12) {
        w = std::int32_t(u16(ih + 4));
        hh = std::int16_t(u16(ih + 6));
        h.bits = u16(ih + 10);
    } else if (h.header_size >= 40 && n >= 14 + std::size_t(h.header_size)) {
        w = s32(ih + 4);
        hh = s32(ih + 8);
        h.bits = u16(ih + 14);
        h.compression = u32(ih + 16);
        h.colours = u32(ih + 32);
        if (h.compression == bi_bitfields || h.compression == bi_alphabitfields) {
            const std::size_t masks_at = h.header_size >= 52 ? 14 + 40 : 14 + 40;
            const int count = h.compression == bi_alphabitfields || h.header_size >= 56 ? 4 : 3;
            if (n < masks_at + 4 * count) { error = "bitmap masks truncated"; return false; }
            for (int i = 0; i < count; ++i) h.masks[i] = u32(d + masks_at + 4 * i);
            // A zero alpha mask counts as no alpha, so the pixels come out opaque instead of fully
            // transparent.
            h.has_alpha_mask = count == 4 && h.masks[3] != 0;
        }
    } else {
        error = "unsupported bitmap header";
        return false;
    }
    // INT32_MIN has no positive counterpart, so it must be refused before the negation below.
    // Other negative heights are valid and mean that the rows are stored top first.
    if (w <= 0 || hh == 0 || hh == INT32_MIN) { error = "bitmap size invalid"; return false; }
    h.top_down = hh < 0;
    h.width = std::uint32_t(w);
    h.height = std::uint32_t(hh < 0 ? -hh : hh);
    if (h.width > max_dimension || h.height > max_dimension) { error = "bitmap too large"; return false; }
    switch (h.bits) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: error = "unsupported bits per pixel in bitmap"; return false;
    }
    if (h.compression == bi_rle8 && h.bits != 8) { error = "RLE8 bitmap must have 8 bits"; return false; }
    if (h.compression == bi_rle4 && h.bits != 4) { error = "RLE4 bitmap must have 4 bits"; return false; }
    if ((h.compression == bi_bitfields || h.compression == bi_alphabitfields) && h.bits != 16 && h.bits != 32) {
        error = "bit fields need 16 or 32 bits"; return false;
    }
    // bi_bitfields is 3, so this turns away 4, 5 and everything above 6.
    if (h.compression > bi_bitfields && h.compression != bi_alphabitfields) { error = "unsupported bitmap compression"; return false; }
    // Without bit fields the channels have fixed places: 5-5-5 in 16 bits, 8-8-8 in 32. Setting
    // the masks here lets decode_bmp use one path for both; has_alpha_mask stays false, so the
    // spare bits are ignored and alpha becomes 255.
    if (h.compression != bi_bitfields && h.compression != bi_alphabitfields) {
        if (h.bits == 16) { h.masks[0] = 0x7c00; h.masks[1] = 0x03e0; h.masks[2] = 0x001f; }
        if (h.bits == 32) { h.masks[0] = 0xff0000; h.masks[1] = 0xff00; h.masks[2] = 0xff; }
    }
    return true;
}

// A channel out of a masked value, scaled to 8 bits.
std::uint8_t channel(std::uint32_t v, std::uint32_t mask) {
    // An absent channel reads as 0. The test must come first, because the search for the lowest
    // set bit below would find none in an empty mask.
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const std::uint32_t m = mask >> shift;
    int bits = 0;
    while (bits < 32 && ((m >> bits) & 1)) ++bits;
    const std::uint32_t max = bits >= 32 ? 0xffffffffu : (1u << bits) - 1;
    const std::uint64_t c = (v >> shift) & m;
    // Rounds to the nearest step. With mask 0x7c00 and value 0x4000, shift is 10, c is 16 and max
    // is 31, giving (4080 + 15) / 31 = 132. The 64-bit c keeps the product from overflowing with
    // wide masks.
    return std::uint8_t((c * 255 + max / 2) / max);
}

}  // namespace

// Only the header is checked, so a file with a truncated palette still yields information here
// while decode_bmp refuses it. Palette files report p8, although decoding expands them to
// A8R8G8B8.
std::optional<info_t> read_bmp_info(const std::uint8_t* data, std::size_t size) {
    header_t h;
    std::string error;
    if (!read_header(data, size, h, error)) return std::nullopt;
    info_t info;
    info.width = h.width;
    info.height = h.height;
    info.file_format = file_format_t::bmp;
    switch (h.bits) {
    case 1: case 4: case 8: info.format = gpu::fmt::p8; break;
    case 24: info.format = gpu::fmt::r8g8b8; break;
    case 16:
        // A 16-bit file names the format of its bit fields (A4R4G4B4 keeps
        // its four alpha bits in a texture of the file's own format); fields
        // no format holds take the 32-bit one, which loses none of them.
        info.format = masked_format(16, h.masks[0], h.masks[1], h.masks[2], h.has_alpha_mask ? h.masks[3] : 0);
        if (info.format != gpu::fmt::unknown) break;
        [[fallthrough]];
    default: info.format = h.has_alpha_mask ? gpu::fmt::a8r8g8b8 : gpu::fmt::x8r8g8b8; break;
    }
    return info;
}

bool decode_bmp(const std::uint8_t* d, std::size_t n, picture_t& out, std::string& error) {
    header_t h;
    if (!read_header(d, n, h, error)) return false;
    // Zero-filled, so an index beyond the colours the file supplies gives black.
    std::uint8_t palette[256][4] = {};  // b, g, r, x
    if (h.bits <= 8) {
        const std::size_t entry = h.header_size == 12 ? 3 : 4;
        const std::size_t max_colours = std::size_t(1) << h.bits;
        // A count of 0 means the full palette. Larger counts are cut to it before the copy, which
        // keeps the copy within the 256 rows.
        std::size_t colours = h.colours ? h.colours : max_colours;
        if (colours > max_colours) colours = max_colours;
        const std::size_t at = 14 + h.header_size;
        if (at + colours * entry > n) { error = "bitmap palette truncated"; return false; }
        for (std::size_t i = 0; i < colours; ++i) std::memcpy(palette[i], d + at + i * entry, 3);
    }
    if (h.data_offset >= n) { error = "bitmap pixel data missing"; return false; }
    const std::size_t avail = n - h.data_offset;
    // Rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words, 12
    // bytes.
    const std::size_t stride = ((std::size_t(h.width) * h.bits + 31) / 32) * 4;
    const bool rle = h.compression == bi_rle8 || h.compression == bi_rle4;
    // Check the data before making room for the picture, so that a small
    // file cannot ask for a huge one. A run of two bytes covers at most 255
    // pixels (skips more, so allow some slack).
    if (!rle && stride * h.height > avail) { error = "bitmap pixel data truncated"; return false; }
    if (rle && std::size_t(h.width) * h.height > avail * 1024) { error = "bitmap runs too short for its size"; return false; }
    out = picture_t::make(h.width, h.height, gpu::fmt::a8r8g8b8);
    auto put = [&](std::uint32_t x, std::uint32_t file_row, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        // Runs and skips can carry x or the row past the edge; such pixels are dropped here, so
        // the run code draws without testing bounds itself.
        if (x >= h.width || file_row >= h.height) return;
        const std::uint32_t y = h.top_down ? file_row : h.height - 1 - file_row;
        std::uint8_t* p = out.pixels.data() + y * out.pitch + std::size_t(x) * 4;
        p[0] = b; p[1] = g; p[2] = r; p[3] = a;
    };
    const std::uint8_t* px = d + h.data_offset;
    if (rle) {
        // Pixels the runs skip stay transparent black, as the format says.
        std::size_t i = 0;
        std::uint32_t x = 0, row = 0;
        auto index_colour = [&](std::uint32_t idx) { put(x, row, palette[idx][2], palette[idx][1], palette[idx][0], 255); ++x; };
        // Codes come in pairs of bytes, so both must be present. Data that ends without an end
        // code is accepted, and the rest of the picture stays transparent.
        while (i + 1 < avail && row < h.height) {
            const std::uint8_t count = px[i], value = px[i + 1];
            i += 2;
            if (count) {
                // RLE4 alternates the two halves of the value, high first: count 5 with 0x3A draws
                // 3, 10, 3, 10, 3.
                for (std::uint32_t k = 0; k < count; ++k)
                    index_colour(h.compression == bi_rle8 ? value : (k & 1 ? value & 15 : value >> 4));
            } else if (value == 0) {
                x = 0; ++row;
            } else if (value == 1) {
                break;
            } else if (value == 2) {
                if (i + 1 >= avail) break;
                x += px[i]; row += px[i + 1]; i += 2;
            } else {
                // Literal indices, padded to an even length: five RLE4 pixels take 3 bytes and
                // advance i by 4. Only the 3 must be present, so a missing pad byte at the end is
                // tolerated.
                const std::size_t bytes = h.compression == bi_rle8 ? value : (value + 1) / 2;
                if (i + bytes > avail) { error = "bitmap run truncated"; return false; }
                for (std::uint32_t k = 0; k < value; ++k)
                    index_colour(h.compression == bi_rle8 ? px[i + k] : (k & 1 ? px[i + k / 2] & 15 : px[i + k / 2] >> 4));
                i += (bytes + 1) & ~std::size_t(1);
            }
        }
        return true;
    }
    // Some writers leave the alpha mask empty in 32-bit files: then every
    // pixel is opaque.
    for (std::uint32_t row = 0; row < h.height; ++row) {
        const std::uint8_t* s = px + row * stride;
        for (std::uint32_t x = 0; x < h.width; ++x) {
            switch (h.bits) {
            case 1: case 4: case 8: {
                const std::uint32_t per = 8 / h.bits;
                const std::uint32_t byte = s[x / per];
                // The leftmost pixel sits in the highest bits. For 1 bit and x = 10, per is 8, the
                // byte is s[1] and the shift is 7 - 2 = 5.
                const std::uint32_t shift = (per - 1 - x % per) * h.bits;
                const std::uint32_t idx = (byte >> shift) & ((1u << h.bits) - 1);
                put(x, row, palette[idx][2], palette[idx][1], palette[idx][0], 255);
                break;
            }
            case 24: put(x, row, s[x * 3 + 2], s[x * 3 + 1], s[x * 3], 255); break;
            case 16: case 32: {
                const std::uint32_t v = h.bits == 16 ? u16(s + x * 2) : u32(s + x * 4);
                put(x, row, channel(v, h.masks[0]), channel(v, h.masks[1]), channel(v, h.masks[2]),
                    h.has_alpha_mask ? channel(v, h.masks[3]) : 255);
                break;
            }
            }
        }
    }
    return true;
}

// Every refusal comes before out is cleared, so a false result leaves the caller's buffer as it
// was. Block formats are refused, since the picture is unpacked one pixel row at a time.
bool encode_bmp(const picture_t& picture, std::vector<std::uint8_t>& out, bool keep_alpha) {
    if (!picture.width || !picture.height || picture.pixels.empty()) return false;
    std::vector<std::uint8_t> rgba(std::size_t(picture.width) * 4);
    const gpu::format_info_t* f = gpu::find_format(picture.format);
    if (!f || f->block || !f->convertible) return false;
    const std::uint32_t bits = keep_alpha ? 32 : 24;
    const std::size_t stride = ((std::size_t(picture.width) * bits + 31) / 32) * 4;
    const std::uint32_t header = keep_alpha ? 56 : 40;  // 56: V3 header with the alpha mask
    const std::size_t offset = 14 + header;
    const std::size_t total = offset + stride * picture.height;
    if (total > 0xffffffffu) return false;
    out.clear();
    out.reserve(total);
    out.push_back('B'); out.push_back('M');
    put32(out, std::uint32_t(total)); put32(out, 0); put32(out, std::uint32_t(offset));
    put32(out, header); put32(out, picture.width); put32(out, picture.height);
    put16(out, 1); put16(out, bits); put32(out, keep_alpha ? bi_bitfields : bi_rgb);
    put32(out, std::uint32_t(stride * picture.height)); put32(out, 2835); put32(out, 2835); put32(out, 0); put32(out, 0);
    // The masks land at byte 54, where read_header looks for them, and end at 70, which equals
    // offset.
    if (keep_alpha) { put32(out, 0xff0000); put32(out, 0xff00); put32(out, 0xff); put32(out, 0xff000000u); }
    for (std::uint32_t r = 0; r < picture.height; ++r) {
        const std::uint32_t y = picture.height - 1 - r;  // bottom-up
        gpu::decode_row(picture.format, picture.pixels.data() + y * picture.pitch, rgba.data(), picture.width);
        const std::size_t start = out.size();
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = &rgba[x * 4];
            out.push_back(p[2]); out.push_back(p[1]); out.push_back(p[0]);
            if (keep_alpha) out.push_back(p[3]);
        }
        out.resize(start + stride, 0);
    }
    return true;
}

}  // namespace platform::image
