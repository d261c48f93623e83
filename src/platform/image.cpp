/*
 * Recognises picture files by their first bytes, reads their size or decodes them, and writes
 * pictures back as PNG or JPEG. BMP and DDS go to their own readers; everything else goes to stb,
 * but only after a walk over the file's structure has shown that its claimed sizes fit the data.
 * Stb works in RGBA while pictures are kept as A8R8G8B8, so decoded pixels get red and blue
 * swapped, and the encoders first turn the picture's own format into RGBA.
 */
#include "platform/image.h"

#include <cstring>

#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
// Makes stb itself refuse a wider or taller picture before it reserves memory for the pixels.
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace platform::image {

namespace {

bool is_png(const std::uint8_t* d, std::size_t n) {
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return n >= 8 && std::memcmp(d, sig, 8) == 0;
}
bool is_jpeg(const std::uint8_t* d, std::size_t n) { return n >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff; }
bool is_bmp(const std::uint8_t* d, std::size_t n) { return n >= 2 && d[0] == 'B' && d[1] == 'M'; }
bool is_dds(const std::uint8_t* d, std::size_t n) { return n >= 4 && std::memcmp(d, "DDS ", 4) == 0; }

// stb reads a TGA whose pixel data is cut short as if the rest were zeros,
// so a few bytes could ask for a huge picture: the data must be able to hold
// what the header claims (a run packet covers at most 128 pixels).
bool tga_data_fits(const std::uint8_t* d, std::size_t n) {
    // A TGA header is 18 bytes; all the fields read below lie within it.
    if (n < 18) return false;
    // The map's entry count times its entry size rounded up to bytes: 256 entries of 24 bits take
    // 768 bytes. It is counted only when d[1] says a map is present.
    const std::size_t colour_map = std::size_t(d[5] | d[6] << 8) * ((d[7] + 7) / 8);
    const std::size_t header = 18 + d[0] + (d[1] ? colour_map : 0);
    if (header > n) return false;
    const std::size_t pixels = std::size_t(d[12] | d[13] << 8) * std::size_t(d[14] | d[15] << 8);
    const std::size_t bytes = (d[16] + 7u) / 8u, data = n - header;
    // Types 1 to 3 are uncompressed: 100 by 100 at 24 bits needs 30000 bytes. Types 9 to 11 are
    // run-length coded, where the same 10000 pixels need at least 79 bytes, as 78 * 128 is only
    // 9984.
    switch (d[2]) {
    case 1: case 2: case 3: return data >= pixels * bytes;
    case 9: case 10: case 11: return data * 128 >= pixels;
    default: return false;
    }
}

// stb reserves room for a PNG chunk as long as the chunk says it is before
// reading it: every chunk must lie inside the file.
bool png_chunks_fit(const std::uint8_t* d, std::size_t n) {
    // Starts behind the 8-byte signature. Each chunk has 12 bytes besides its data: length, type
    // and checksum.
    std::size_t at = 8;
    while (at + 12 <= n) {
        const std::size_t length = std::size_t(d[at]) << 24 | std::size_t(d[at + 1]) << 16 | std::size_t(d[at + 2]) << 8 | d[at + 3];
        // Subtracting from n, which the loop condition keeps from going below zero, avoids adding
        // a huge claimed length to the position.
        if (length > n - at - 12) return false;
        if (std::memcmp(d + at + 4, "IEND", 4) == 0) return true;
        at += 12 + length;
    }
    // The file ran out before an IEND chunk, so it is refused as cut short.
    return false;
}

// The JPEG reader of this stb trusts the code counts of a Huffman table and
// writes past the table when they add up to more than 256: every segment
// must lie inside the file and every table must be sound. Scans are walked
// over to reach the tables of later scans.
bool jpeg_segments_fit(const std::uint8_t* d, std::size_t n) {
    std::size_t at = 2;
    while (at + 2 <= n) {
        if (d[at] != 0xff) {
            ++at;  // entropy-coded data of a scan
            continue;
        }
        const std::uint8_t marker = d[at + 1];
        // These have no length field: a stuffed zero, restart markers and 0x01 take two bytes. A
        // repeated 0xff is fill, so only one byte is skipped and the next may still begin a
        // marker.
        if (marker == 0x00 || marker == 0xff || (marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) {
            at += marker == 0xff ? 1 : 2;
            continue;
        }
        if (marker == 0xd9) return true;
        if (at + 4 > n) return false;
        const std::size_t length = std::size_t(d[at + 2]) << 8 | d[at + 3];
        // The length counts its own two bytes, so anything under 2 is malformed; it is measured
        // from just behind the marker.
        if (length < 2 || length > n - at - 2) return false;
        if (marker == 0xc4) {
            const std::uint8_t* table = d + at + 4;
            const std::size_t size = length - 2;
            std::size_t p = 0;
            // One segment may hold several tables. Each is an id byte, 16 counts and as many
            // symbols as the counts add up to: a table with 12 codes takes 17 + 12 = 29 bytes.
            while (p < size) {
                if (p + 17 > size) return false;
                std::size_t codes = 0;
                for (int i = 1; i <= 16; ++i) codes += table[p + i];
                if (codes > 256) return false;
                p += 17 + codes;
            }
            // The symbols of the last table must end exactly at the segment's end; a count that
            // claims more would carry p past it.
            if (p != size) return false;
        }
        at += 2 + length;
    }
    return true;  // cut short: stb reports it
}

// TGA has no signature at its start, so whatever is neither PNG nor JPEG is measured as one, and
// unknown data has to pass that test.
bool stb_input_fits(const std::uint8_t* d, std::size_t n) {
    if (is_png(d, n)) return png_chunks_fit(d, n);
    if (is_jpeg(d, n)) return jpeg_segments_fit(d, n);
    return tga_data_fits(d, n);
}

// stb's RGBA rows into A8R8G8B8 (bytes b, g, r, a).
void rgba_to_argb(std::uint8_t* p, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i, p += 4) std::swap(p[0], p[2]);
}

// The first image as tightly packed RGBA rows, for the encoders.
bool first_image_rgba(const picture_t& picture, std::vector<std::uint8_t>& rgba) {
    if (!picture.width || !picture.height || picture.pixels.empty()) return false;
    rgba.resize(std::size_t(picture.width) * picture.height * 4);
    const gpu::format_info_t* f = gpu::find_format(picture.format);
    if (!f) return false;
    // Block formats store pixels in groups that span rows, so they are decoded as a whole; other
    // formats go row by row, stepping by the source pitch.
    if (f->block)
        return gpu::decode_blocks(picture.format, picture.pixels.data(), picture.pitch, picture.width,
                                  picture.height, rgba.data(), std::size_t(picture.width) * 4);
    for (std::uint32_t y = 0; y < picture.height; ++y)
        if (!gpu::decode_row(picture.format, picture.pixels.data() + y * picture.pitch,
                             rgba.data() + std::size_t(y) * picture.width * 4, picture.width))
            return false;
    return true;
}

// The encoders call this repeatedly with pieces of the file; context is the caller's output
// vector.
void append_bytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

}  // namespace

// The first image lives in the picture itself and the rest in more, hence the minus 1. With 3
// levels, face 0 levels 1 and 2 are at 0 and 1, and face 1 level 0 is at 2. The view borrows the
// pixels, so it is valid only while the picture keeps them; a missing image gives an empty view.
level_view_t picture_t::image(std::uint32_t face, std::uint32_t level) const {
    if (face >= faces || level >= levels) return {};
    if (face == 0 && level == 0) return {width, height, pitch, pixels.data()};
    const std::size_t i = std::size_t(face) * levels + level - 1;
    if (i >= more.size()) return {};
    const image_t& m = more[i];
    return {m.width, m.height, m.pitch, m.pixels.data()};
}

picture_t picture_t::make(std::uint32_t width, std::uint32_t height, std::uint32_t format) {
    picture_t p;
    p.width = width;
    p.height = height;
    p.format = format;
    p.pitch = gpu::row_pitch(format, width);
    p.pixels.assign(gpu::image_size(format, width, height), 0);
    return p;
}

// Learns size and format without decoding the pixels of the stb formats. The structure checks
// still run first, as in decode.
std::optional<info_t> read_info(const void* data, std::size_t size) {
    const auto* d = static_cast<const std::uint8_t*>(data);
    if (!d || !size) return std::nullopt;
    if (is_bmp(d, size)) return read_bmp_info(d, size);
    if (is_dds(d, size)) return read_dds_info(d, size);
    // Stb takes the length as an int, so a larger size would not survive the cast.
    if (size > 0x7fffffff) return std::nullopt;
    if (!stb_input_fits(d, size)) return std::nullopt;
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(d, int(size), &w, &h, &comp)) return std::nullopt;
    if (w <= 0 || h <= 0 || std::uint32_t(w) > max_dimension || std::uint32_t(h) > max_dimension) return std::nullopt;
    info_t info;
    info.width = std::uint32_t(w);
    info.height = std::uint32_t(h);
    info.file_format = is_png(d, size) ? file_format_t::png : is_jpeg(d, size) ? file_format_t::jpg : file_format_t::tga;
    // The count is of channels in the file, so this names the nearest format to what is stored,
    // while decode hands out A8R8G8B8 for these files whatever the count.
    switch (comp) {
    case 1: info.format = gpu::fmt::l8; break;
    case 2: info.format = gpu::fmt::a8l8; break;
    case 3: info.format = info.file_format == file_format_t::tga ? gpu::fmt::r8g8b8 : gpu::fmt::x8r8g8b8; break;
    default: info.format = gpu::fmt::a8r8g8b8; break;
    }
    return info;
}

bool decode(const void* data, std::size_t size, picture_t& out, std::string& error, const decode_options_t& options) {
    const auto* d = static_cast<const std::uint8_t*>(data);
    // Cleared before anything can fail, so a failed call doesn't leave the previous picture in
    // place.
    out = picture_t{};
    if (!d || !size) {
        error = "no picture data";
        return false;
    }
    if (is_bmp(d, size)) return decode_bmp(d, size, out, error);
    if (is_dds(d, size)) {
        if (!decode_dds(d, size, out, error)) return false;
        // Only the DDS branch looks at to_argb; the stb branch ends in A8R8G8B8 anyway.
        return !options.to_argb || to_argb(out, error);
    }
    if (size > 0x7fffffff) {
        error = "picture file too large";
        return false;
    }
    if (!stb_input_fits(d, size)) {
        error = "not a picture file this reader knows, or its data is cut short";
        return false;
    }
    int w = 0, h = 0, comp = 0;
    // The final 4 makes stb expand each picture to RGBA; comp still receives the file's own
    // channel count.
    stbi_uc* pixels = stbi_load_from_memory(d, int(size), &w, &h, &comp, 4);
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        error = std::string("cannot decode the picture: ") + (reason ? reason : "unknown format");
        return false;
    }
    out.width = std::uint32_t(w);
    out.height = std::uint32_t(h);
    out.format = gpu::fmt::a8r8g8b8;
    out.pitch = std::size_t(w) * 4;
    out.pixels.assign(pixels, pixels + out.pitch * std::size_t(h));
    stbi_image_free(pixels);
    rgba_to_argb(out.pixels.data(), std::size_t(w) * h);
    return true;
}

// Converts all faces and levels in place. The format is checked before any pixel is touched, so a
// refused picture stays as it was.
bool to_argb(picture_t& picture, std::string& error) {
    if (picture.format == gpu::fmt::a8r8g8b8) return true;
    const gpu::format_info_t* f = gpu::find_format(picture.format);
    if (!f || !f->convertible) {
        error = "cannot convert pixel format " + std::string(gpu::format_name(picture.format));
        return false;
    }
    // Reads the source by its old pitch and format, then replaces both the bytes and the pitch. It
    // relies on picture.format still being the old one, which is why that changes only after the
    // last image.
    auto convert = [&](std::uint32_t w, std::uint32_t h, std::size_t& pitch, std::vector<std::uint8_t>& px) {
        std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
        if (f->block) {
            gpu::decode_blocks(picture.format, px.data(), pitch, w, h, rgba.data(), std::size_t(w) * 4);
        } else {
            for (std::uint32_t y = 0; y < h; ++y)
                gpu::decode_row(picture.format, px.data() + y * pitch, rgba.data() + std::size_t(y) * w * 4, w);
        }
        rgba_to_argb(rgba.data(), std::size_t(w) * h);
        px = std::move(rgba);
        pitch = std::size_t(w) * 4;
    };
    convert(picture.width, picture.height, picture.pitch, picture.pixels);
    for (auto& m : picture.more) convert(m.width, m.height, m.pitch, m.pixels);
    picture.format = gpu::fmt::a8r8g8b8;
    return true;
}

bool encode_png(const picture_t& picture, std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> rgba;
    if (!first_image_rgba(picture, rgba)) return false;
    // The output is emptied only once the pixels are ready, so a picture that can't be converted
    // leaves the caller's bytes alone.
    out.clear();
    return stbi_write_png_to_func(append_bytes, &out, int(picture.width), int(picture.height), 4, rgba.data(),
                                  int(picture.width) * 4) != 0;
}

// Writes just the first image, like encode_png. The JPEG writer ignores the alpha channel, so
// transparency is lost; a quality outside 1 to 100 is brought to the nearer end.
bool encode_jpeg(const picture_t& picture, std::vector<std::uint8_t>& out, int quality) {
    std::vector<std::uint8_t> rgba;
    if (!first_image_rgba(picture, rgba)) return false;
    out.clear();
    if (quality < 1) quality = 1;
    if (quality > 100) quality = 100;
    return stbi_write_jpg_to_func(append_bytes, &out, int(picture.width), int(picture.height), 4, rgba.data(),
                                  quality) != 0;
}

}  // namespace platform::image
