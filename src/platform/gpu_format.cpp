/*
 * Converts pixel data between many storage formats and 8-bit RGBA, and answers size questions
 * about those formats. A constant table describes the formats, and the public functions consult it
 * through find_format before they touch pixels or compute sizes. Row conversion checks the table,
 * then walks the row one pixel at a time, with decode_pixel and encode_pixel doing the work
 * through small helpers for bit fields, half floats and unaligned access. Block-compressed images
 * take a separate path, decode_blocks, which builds a colour palette per 4x4 block and writes
 * whole images. Nothing here changes shared state, so calls need no particular order.
 */
#include "platform/gpu_format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace platform::gpu {

namespace {

// name, bits, bytes, block, depth, stencil, convertible
const format_info_t formats[] = {
    {fmt::r8g8b8, "R8G8B8", 24, 3, false, false, false, true},
    {fmt::a8r8g8b8, "A8R8G8B8", 32, 4, false, false, false, true},
    {fmt::x8r8g8b8, "X8R8G8B8", 32, 4, false, false, false, true},
    {fmt::r5g6b5, "R5G6B5", 16, 2, false, false, false, true},
    {fmt::x1r5g5b5, "X1R5G5B5", 16, 2, false, false, false, true},
    {fmt::a1r5g5b5, "A1R5G5B5", 16, 2, false, false, false, true},
    {fmt::a4r4g4b4, "A4R4G4B4", 16, 2, false, false, false, true},
    {fmt::r3g3b2, "R3G3B2", 8, 1, false, false, false, true},
    {fmt::a8, "A8", 8, 1, false, false, false, true},
    {fmt::a8r3g3b2, "A8R3G3B2", 16, 2, false, false, false, true},
    {fmt::x4r4g4b4, "X4R4G4B4", 16, 2, false, false, false, true},
    {fmt::a2b10g10r10, "A2B10G10R10", 32, 4, false, false, false, true},
    {fmt::a8b8g8r8, "A8B8G8R8", 32, 4, false, false, false, true},
    {fmt::x8b8g8r8, "X8B8G8R8", 32, 4, false, false, false, true},
    {fmt::g16r16, "G16R16", 32, 4, false, false, false, true},
    {fmt::a2r10g10b10, "A2R10G10B10", 32, 4, false, false, false, true},
    {fmt::a16b16g16r16, "A16B16G16R16", 64, 8, false, false, false, true},
    {fmt::a8p8, "A8P8", 16, 2, false, false, false, false},
    {fmt::p8, "P8", 8, 1, false, false, false, false},
    {fmt::l8, "L8", 8, 1, false, false, false, true},
    {fmt::a8l8, "A8L8", 16, 2, false, false, false, true},
    {fmt::a4l4, "A4L4", 8, 1, false, false, false, true},
    {fmt::v8u8, "V8U8", 16, 2, false, false, false, false},
    {fmt::l6v5u5, "L6V5U5", 16, 2, false, false, false, false},
    {fmt::x8l8v8u8, "X8L8V8U8", 32, 4, false, false, false, false},
    {fmt::q8w8v8u8, "Q8W8V8U8", 32, 4, false, false, false, false},
    {fmt::v16u16, "V16U16", 32, 4, false, false, false, false},
    {fmt::a2w10v10u10, "A2W10V10U10", 32, 4, false, false, false, false},
    {fmt::d16_lockable, "D16_LOCKABLE", 16, 2, false, true, false, false},
    {fmt::d32, "D32", 32, 4, false, true, false, false},
    {fmt::d15s1, "D15S1", 16, 2, false, true, true, false},
    {fmt::d24s8, "D24S8", 32, 4, false, true, true, false},
    {fmt::d24x8, "D24X8", 32, 4, false, true, false, false},
    {fmt::d24x4s4, "D24X4S4", 32, 4, false, true, true, false},
    {fmt::d16, "D16", 16, 2, false, true, false, false},
    {fmt::l16, "L16", 16, 2, false, false, false, true},
    {fmt::d32f_lockable, "D32F_LOCKABLE", 32, 4, false, true, false, false},
    {fmt::d24fs8, "D24FS8", 32, 4, false, true, true, false},
    {fmt::index16, "INDEX16", 16, 2, false, false, false, false},
    {fmt::index32, "INDEX32", 32, 4, false, false, false, false},
    {fmt::q16w16v16u16, "Q16W16V16U16", 64, 8, false, false, false, false},
    {fmt::r16f, "R16F", 16, 2, false, false, false, true},
    {fmt::g16r16f, "G16R16F", 32, 4, false, false, false, true},
    {fmt::a16b16g16r16f, "A16B16G16R16F", 64, 8, false, false, false, true},
    {fmt::r32f, "R32F", 32, 4, false, false, false, true},
    {fmt::g32r32f, "G32R32F", 64, 8, false, false, false, true},
    {fmt::a32b32g32r32f, "A32B32G32R32F", 128, 16, false, false, false, true},
    {fmt::cxv8u8, "CxV8U8", 16, 2, false, false, false, false},
    {fmt::g8r8_g8b8, "G8R8_G8B8", 16, 2, false, false, false, false},
    {fmt::r8g8_b8g8, "R8G8_B8G8", 16, 2, false, false, false, false},
    {fmt::vertexdata, "VERTEXDATA", 0, 0, false, false, false, false},
    {fmt::multi2_argb8, "MULTI2_ARGB8", 0, 0, false, false, false, false},
    {fmt::dxt1, "DXT1", 0, 8, true, false, false, true},
    {fmt::dxt2, "DXT2", 0, 16, true, false, false, true},
    {fmt::dxt3, "DXT3", 0, 16, true, false, false, true},
    {fmt::dxt4, "DXT4", 0, 16, true, false, false, true},
    {fmt::dxt5, "DXT5", 0, 16, true, false, false, true},
    {fmt::yuy2, "YUY2", 0, 2, false, false, false, false},
    {fmt::uyvy, "UYVY", 0, 2, false, false, false, false},
};

// Reading and writing n-bit fields as 8-bit channels, rounding to nearest.
inline std::uint8_t expand(std::uint32_t v, int bits) {
    // The largest field value is also the divisor, so 0 maps to 0 and a full field to 255. With 5
    // bits, 16 becomes (16 * 255 + 15) / 31 = 132.
    const std::uint32_t max = (1u << bits) - 1;
    return std::uint8_t((v * 255 + max / 2) / max);
}
// Inverse of expand: for fields of up to 8 bits, a value that was expanded shrinks back to itself.
// With 5 bits, 132 becomes (132 * 31 + 127) / 255 = 16. Wider fields work too: 255 in 10 bits
// gives 1023.
inline std::uint32_t shrink(std::uint8_t v, int bits) {
    const std::uint32_t max = (1u << bits) - 1;
    return (std::uint32_t(v) * max + 127) / 255;
}

// Widens a 16-bit float (1 sign, 5 exponent and 10 mantissa bits) by rebuilding the bit pattern of
// a 32-bit one. Each half value has an exact float equivalent, so no rounding is needed.
float half_to_float(std::uint16_t h) {
    const std::uint32_t sign = (h & 0x8000u) << 16;
    std::uint32_t exp = (h >> 10) & 0x1f, mant = h & 0x3ff, bits;
    if (exp == 0) {
        // Zero must be split off first: the normalising loop below waits for a set bit and would
        // not end with an empty mantissa. The sign of zero is kept.
        if (mant == 0) {
            bits = sign;
        } else {
            exp = 127 - 15 + 1;
            // A subnormal half has no implicit leading one, so shift until one reaches bit 10 and
            // lower the exponent to match. For 0x0001 that takes ten shifts, exp goes from 113 to
            // 103, and the result is 2^-24.
            while (!(mant & 0x400)) { mant <<= 1; --exp; }
            bits = sign | exp << 23 | (mant & 0x3ff) << 13;
        }
    } else if (exp == 31) {
        // Infinity and NaN share the top exponent. Carrying the mantissa over keeps them apart.
        bits = sign | 0x7f800000u | mant << 13;
    } else {
        // Moves the exponent from bias 15 to bias 127: 0x3C00 has exponent 15, which becomes 127,
        // the float 1.0.
        bits = sign | (exp + 127 - 15) << 23 | mant << 13;
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Narrows a float to 16 bits, handling the ranges from special values down to normal ones. Ties
// round away from zero, not to even.
std::uint16_t float_to_half(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const std::uint16_t sign = std::uint16_t((bits >> 16) & 0x8000);
    // The exponent rebiased for a half. It is signed because small floats give zero or negative
    // values, which select the subnormal branch.
    const int exp = int((bits >> 23) & 0xff) - 127 + 15;
    std::uint32_t mant = bits & 0x7fffff;
    // NaN gets a fixed mantissa bit, because shifting its payload down by 13 could leave zero and
    // turn it into infinity.
    if (((bits >> 23) & 0xff) == 0xff) return std::uint16_t(sign | 0x7c00 | (mant ? 0x200 : 0));
    // Too large for a half: becomes infinity with the same sign instead of clamping to the largest
    // finite value.
    if (exp >= 31) return std::uint16_t(sign | 0x7c00);
    if (exp <= 0) {
        // Below 2^-25 the value is less than half of the smallest subnormal, so it rounds to a
        // signed zero. This also bounds the shift below to 24.
        if (exp < -10) return sign;
        mant |= 0x800000;
        // The implicit one is now explicit, and the shift expresses the value in units of 2^-24.
        // For 2^-15, exp is 0, the shift is 14 and 0x800000 becomes 0x200, which is 512 units.
        const int shift = 14 - exp;
        std::uint32_t h = mant >> shift;
        // Looks at the highest bit shifted out. A carry out of the ten mantissa bits yields 0x400,
        // which is exactly the smallest normal half.
        if ((mant >> (shift - 1)) & 1) ++h;
        return std::uint16_t(sign | h);
    }
    std::uint32_t h = std::uint32_t(exp) << 10 | mant >> 13;
    if (mant & 0x1000) ++h;  // round half up; carries into the exponent as it should
    return std::uint16_t(sign | h);
}

// Clamps to 0..1 before scaling, since converting an out-of-range float to an integer is
// undefined. The negated test also sends NaN to 0. An input of 0.5 gives 128.
inline std::uint8_t unit_to_byte(float f) {
    if (!(f > 0)) return 0;
    if (f >= 1) return 255;
    return std::uint8_t(f * 255.0f + 0.5f);
}

// Copies instead of casting the pointer, because pixel data need not be aligned for T. The value
// is in host byte order, and the shifts that follow expect the lowest-addressed byte in the low
// bits.
template <typename T>
T load_pixel(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
void store(std::uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Reads one pixel at s and writes four bytes r, g, b, a at d. Channel letters in the format names
// run from high bits to low, so a8r8g8b8 lies in memory as b, g, r, a. Callers check the format
// first; an unhandled one gives four zeros.
void decode_pixel(std::uint32_t format, const std::uint8_t* s, std::uint8_t* d) {
    switch (format) {
    case fmt::r8g8b8: d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; d[3] = 255; break;
    case fmt::a8r8g8b8: d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; d[3] = s[3]; break;
    case fmt::x8r8g8b8: d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; d[3] = 255; break;
    case fmt::a8b8g8r8: d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; d[3] = s[3]; break;
    case fmt::x8b8g8r8: d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; d[3] = 255; break;
    case fmt::r5g6b5: {
        const auto v = load_pixel<std::uint16_t>(s);
        d[0] = expand(v >> 11, 5); d[1] = expand((v >> 5) & 63, 6); d[2] = expand(v & 31, 5); d[3] = 255;
        break;
    }
    case fmt::x1r5g5b5:
    case fmt::a1r5g5b5: {
        const auto v = load_pixel<std::uint16_t>(s);
        d[0] = expand((v >> 10) & 31, 5); d[1] = expand((v >> 5) & 31, 5); d[2] = expand(v & 31, 5);
        // The condition groups as (x format or top bit set), so the unused bit of x1r5g5b5 is
        // ignored and alpha is 255 whatever it holds.
        d[3] = format == fmt::x1r5g5b5 || (v & 0x8000) ? 255 : 0;
        break;
    }
    case fmt::a4r4g4b4:
    case fmt::x4r4g4b4: {
        const auto v = load_pixel<std::uint16_t>(s);
        d[0] = expand((v >> 8) & 15, 4); d[1] = expand((v >> 4) & 15, 4); d[2] = expand(v & 15, 4);
        d[3] = format == fmt::x4r4g4b4 ? 255 : expand(v >> 12, 4);
        break;
    }
    case fmt::r3g3b2: d[0] = expand(s[0] >> 5, 3); d[1] = expand((s[0] >> 2) & 7, 3); d[2] = expand(s[0] & 3, 2); d[3] = 255; break;
    case fmt::a8r3g3b2: d[0] = expand(s[0] >> 5, 3); d[1] = expand((s[0] >> 2) & 7, 3); d[2] = expand(s[0] & 3, 2); d[3] = s[1]; break;
    case fmt::a8: d[0] = d[1] = d[2] = 0; d[3] = s[0]; break;
    case fmt::l8: d[0] = d[1] = d[2] = s[0]; d[3] = 255; break;
    case fmt::a8l8: d[0] = d[1] = d[2] = s[0]; d[3] = s[1]; break;
    case fmt::a4l4: d[0] = d[1] = d[2] = expand(s[0] & 15, 4); d[3] = expand(s[0] >> 4, 4); break;
    // 65535 / 255 is 257, so this is division to the nearest byte: 65535 gives 255 and 0x8080
    // gives 128.
    case fmt::l16: d[0] = d[1] = d[2] = std::uint8_t((load_pixel<std::uint16_t>(s) + 128) / 257); d[3] = 255; break;
    case fmt::a2b10g10r10:
    case fmt::a2r10g10b10: {
        const auto v = load_pixel<std::uint32_t>(s);
        const std::uint8_t lo = expand(v & 1023, 10), mid = expand((v >> 10) & 1023, 10), hi = expand((v >> 20) & 1023, 10);
        // The two layouts differ just in which end holds red, so the fields are extracted once and
        // swapped here. Two-bit alpha expands to 0, 85, 170 or 255.
        d[0] = format == fmt::a2b10g10r10 ? lo : hi; d[1] = mid; d[2] = format == fmt::a2b10g10r10 ? hi : lo;
        d[3] = expand(v >> 30, 2);
        break;
    }
    case fmt::g16r16: d[0] = std::uint8_t((load_pixel<std::uint16_t>(s) + 128) / 257); d[1] = std::uint8_t((load_pixel<std::uint16_t>(s + 2) + 128) / 257); d[2] = d[3] = 255; break;
    case fmt::a16b16g16r16:
        for (int c = 0; c < 4; ++c) d[c] = std::uint8_t((load_pixel<std::uint16_t>(s + 2 * c) + 128) / 257);
        break;
    // Colour channels the format does not store read as 255, not 0, so a pure red format decodes
    // to cyan-to-white shades. The two-channel formats fill blue the same way.
    case fmt::r16f: d[0] = unit_to_byte(half_to_float(load_pixel<std::uint16_t>(s))); d[1] = d[2] = d[3] = 255; break;
    case fmt::g16r16f: d[0] = unit_to_byte(half_to_float(load_pixel<std::uint16_t>(s))); d[1] = unit_to_byte(half_to_float(load_pixel<std::uint16_t>(s + 2))); d[2] = d[3] = 255; break;
    case fmt::a16b16g16r16f:
        for (int c = 0; c < 4; ++c) d[c] = unit_to_byte(half_to_float(load_pixel<std::uint16_t>(s + 2 * c)));
        break;
    case fmt::r32f: d[0] = unit_to_byte(load_pixel<float>(s)); d[1] = d[2] = d[3] = 255; break;
    case fmt::g32r32f: d[0] = unit_to_byte(load_pixel<float>(s)); d[1] = unit_to_byte(load_pixel<float>(s + 4)); d[2] = d[3] = 255; break;
    case fmt::a32b32g32r32f:
        for (int c = 0; c < 4; ++c) d[c] = unit_to_byte(load_pixel<float>(s + 4 * c));
        break;
    default: d[0] = d[1] = d[2] = d[3] = 0; break;
    }
}

// Writes one pixel of exactly the format's size, so three-byte pixels do not spill into the next
// one. Each table row marked convertible, apart from the block formats, has a case here and in
// decode_pixel; a new one needs both.
void encode_pixel(std::uint32_t format, const std::uint8_t* s, std::uint8_t* d) {
    const std::uint8_t r = s[0], g = s[1], b = s[2], a = s[3];
    switch (format) {
    case fmt::r8g8b8: d[0] = b; d[1] = g; d[2] = r; break;
    case fmt::a8r8g8b8: d[0] = b; d[1] = g; d[2] = r; d[3] = a; break;
    case fmt::x8r8g8b8: d[0] = b; d[1] = g; d[2] = r; d[3] = 255; break;
    case fmt::a8b8g8r8: d[0] = r; d[1] = g; d[2] = b; d[3] = a; break;
    case fmt::x8b8g8r8: d[0] = r; d[1] = g; d[2] = b; d[3] = 255; break;
    case fmt::r5g6b5: store<std::uint16_t>(d, std::uint16_t(shrink(r, 5) << 11 | shrink(g, 6) << 5 | shrink(b, 5))); break;
    // Unused X bits are written as ones, here and in the other X formats, so the output is the
    // same for any input alpha and reads as opaque if viewed as the A variant.
    case fmt::x1r5g5b5: store<std::uint16_t>(d, std::uint16_t(0x8000 | shrink(r, 5) << 10 | shrink(g, 5) << 5 | shrink(b, 5))); break;
    // One bit of alpha: 128 and above is opaque, 127 and below is transparent.
    case fmt::a1r5g5b5: store<std::uint16_t>(d, std::uint16_t((a >= 128 ? 0x8000 : 0) | shrink(r, 5) << 10 | shrink(g, 5) << 5 | shrink(b, 5))); break;
    case fmt::a4r4g4b4: store<std::uint16_t>(d, std::uint16_t(shrink(a, 4) << 12 | shrink(r, 4) << 8 | shrink(g, 4) << 4 | shrink(b, 4))); break;
    case fmt::x4r4g4b4: store<std::uint16_t>(d, std::uint16_t(0xf000 | shrink(r, 4) << 8 | shrink(g, 4) << 4 | shrink(b, 4))); break;
    case fmt::r3g3b2: d[0] = std::uint8_t(shrink(r, 3) << 5 | shrink(g, 3) << 2 | shrink(b, 2)); break;
    case fmt::a8r3g3b2: d[0] = std::uint8_t(shrink(r, 3) << 5 | shrink(g, 3) << 2 | shrink(b, 2)); d[1] = a; break;
    case fmt::a8: d[0] = a; break;
    // Luminance from RGB with the usual video weights, as picture loaders do.
    case fmt::l8: d[0] = std::uint8_t((r * 299 + g * 587 + b * 114 + 500) / 1000); break;
    // The weights add up to 1000 and 500 rounds to nearest, so white stays 255 and a grey pixel
    // keeps its value.
    case fmt::a8l8: d[0] = std::uint8_t((r * 299 + g * 587 + b * 114 + 500) / 1000); d[1] = a; break;
    case fmt::a4l4: d[0] = std::uint8_t(shrink(a, 4) << 4 | shrink(std::uint8_t((r * 299 + g * 587 + b * 114 + 500) / 1000), 4)); break;
    case fmt::l16: store<std::uint16_t>(d, std::uint16_t(((r * 299 + g * 587 + b * 114 + 500) / 1000) * 257)); break;
    // shrink returns an unsigned 32-bit value, so shifting alpha up to bit 30 cannot overflow a
    // signed int.
    case fmt::a2b10g10r10: store<std::uint32_t>(d, shrink(a, 2) << 30 | shrink(b, 10) << 20 | shrink(g, 10) << 10 | shrink(r, 10)); break;
    case fmt::a2r10g10b10: store<std::uint32_t>(d, shrink(a, 2) << 30 | shrink(r, 10) << 20 | shrink(g, 10) << 10 | shrink(b, 10)); break;
    // Multiplying by 257 repeats the byte in both halves: 0x80 becomes 0x8080, and 255 reaches the
    // full 65535. decode_pixel recovers the original byte exactly.
    case fmt::g16r16: store<std::uint16_t>(d, std::uint16_t(r * 257)); store<std::uint16_t>(d + 2, std::uint16_t(g * 257)); break;
    case fmt::a16b16g16r16:
        for (int c = 0; c < 4; ++c) store<std::uint16_t>(d + 2 * c, std::uint16_t(s[c] * 257));
        break;
    case fmt::r16f: store<std::uint16_t>(d, float_to_half(r / 255.0f)); break;
    case fmt::g16r16f: store<std::uint16_t>(d, float_to_half(r / 255.0f)); store<std::uint16_t>(d + 2, float_to_half(g / 255.0f)); break;
    case fmt::a16b16g16r16f:
        for (int c = 0; c < 4; ++c) store<std::uint16_t>(d + 2 * c, float_to_half(s[c] / 255.0f));
        break;
    case fmt::r32f: store<float>(d, r / 255.0f); break;
    case fmt::g32r32f: store<float>(d, r / 255.0f); store<float>(d + 4, g / 255.0f); break;
    case fmt::a32b32g32r32f:
        for (int c = 0; c < 4; ++c) store<float>(d + 4 * c, s[c] / 255.0f);
        break;
    // Leaves the destination untouched, whereas decode_pixel clears its output.
    default: break;
    }
}

// The two end colours of a DXT colour block and the two it interpolates.
void dxt_palette(const std::uint8_t* block, bool four_colour, std::uint8_t pal[4][4]) {
    const std::uint16_t c0 = load_pixel<std::uint16_t>(block), c1 = load_pixel<std::uint16_t>(block + 2);
    std::uint8_t e[2][4];
    for (int i = 0; i < 2; ++i) {
        const std::uint16_t c = i ? c1 : c0;
        e[i][0] = expand(c >> 11, 5); e[i][1] = expand((c >> 5) & 63, 6); e[i][2] = expand(c & 31, 5); e[i][3] = 255;
    }
    for (int ch = 0; ch < 4; ++ch) {
        pal[0][ch] = e[0][ch];
        pal[1][ch] = e[1][ch];
        // The raw 16-bit end colours are compared, not the expanded ones, because their order is
        // how a DXT1 block selects its mode. The other DXT formats pass four_colour and ignore the
        // order. Equal ends select the three-colour mode.
        if (four_colour || c0 > c1) {
            // Thirds of the way between the ends, rounded to nearest: ends 255 and 0 give 170 and
            // 85. Alpha is 255 at both ends and stays 255.
            pal[2][ch] = std::uint8_t((2 * e[0][ch] + e[1][ch] + 1) / 3);
            pal[3][ch] = std::uint8_t((e[0][ch] + 2 * e[1][ch] + 1) / 3);
        } else {
            // The midpoint is truncated, so 255 and 0 give 127.
            pal[2][ch] = std::uint8_t((e[0][ch] + e[1][ch]) / 2);
            pal[3][ch] = 0;  // transparent black
        }
    }
    if (!four_colour && c0 <= c1) pal[3][3] = 0;
}

}  // namespace

// Linear search over the table. The result points into static storage: it stays valid for the
// whole run and must not be freed.
const format_info_t* find_format(std::uint32_t format) {
    for (const auto& f : formats)
        if (f.format == format) return &f;
    return nullptr;
}

std::string_view format_name(std::uint32_t format, std::uint32_t* bits) {
    const format_info_t* f = find_format(format);
    // bits is written for unknown formats too, so the caller need not initialise it. Zero alone
    // does not mean unknown, as DXT and YUY2 also report it.
    if (bits) *bits = f ? f->bits : 0;
    return f ? f->name : std::string_view("Unknown");
}

std::size_t row_pitch(std::uint32_t format, std::uint32_t width) {
    const format_info_t* f = find_format(format);
    if (!f) return 0;
    // Rows are tightly packed with no alignment padding. A partial block takes a full one: 5
    // pixels of DXT1 need 2 blocks, 16 bytes.
    return f->block ? std::size_t((width + 3) / 4) * f->bytes : std::size_t(width) * f->bytes;
}

std::uint32_t row_count(std::uint32_t format, std::uint32_t height) {
    const format_info_t* f = find_format(format);
    // An unknown format returns the height unchanged; image_size still comes to 0 because
    // row_pitch does.
    return f && f->block ? (height + 3) / 4 : height;
}

std::size_t image_size(std::uint32_t format, std::uint32_t width, std::uint32_t height) {
    // The product is formed in size_t. A 5x5 DXT5 image takes 2 rows of 2 blocks of 16 bytes, 64
    // in total.
    return row_pitch(format, width) * row_count(format, height);
}

bool decode_row(std::uint32_t format, const void* src, std::uint8_t* rgba, std::uint32_t width) {
    const format_info_t* f = find_format(format);
    // Block formats are marked convertible but have no single pixel rows, so they are turned away
    // here and go through decode_blocks. On failure the output is not touched.
    if (!f || !f->convertible || f->block) return false;
    const auto* s = static_cast<const std::uint8_t*>(src);
    // Shortcut for two formats that avoids the switch per pixel. It must give the same bytes as
    // their cases in decode_pixel.
    if (format == fmt::a8r8g8b8 || format == fmt::x8r8g8b8) {
        for (std::uint32_t x = 0; x < width; ++x, s += 4, rgba += 4) {
            rgba[0] = s[2]; rgba[1] = s[1]; rgba[2] = s[0]; rgba[3] = format == fmt::a8r8g8b8 ? s[3] : 255;
        }
        return true;
    }
    for (std::uint32_t x = 0; x < width; ++x, s += f->bytes, rgba += 4) decode_pixel(format, s, rgba);
    return true;
}

bool encode_row(std::uint32_t format, const std::uint8_t* rgba, void* dst, std::uint32_t width) {
    const format_info_t* f = find_format(format);
    if (!f || !f->convertible || f->block) return false;
    auto* d = static_cast<std::uint8_t*>(dst);
    // The destination needs width times bytes of room. A width of 0 writes nothing and still
    // succeeds.
    for (std::uint32_t x = 0; x < width; ++x, d += f->bytes, rgba += 4) encode_pixel(format, rgba, d);
    return true;
}

// src_pitch is the distance between rows of blocks, while rgba_pitch is the distance between rows
// of pixels. Only the visible width * 4 bytes of each output row are written, so padding beyond
// them is kept.
bool decode_blocks(std::uint32_t format, const void* src, std::size_t src_pitch, std::uint32_t width,
                   std::uint32_t height, std::uint8_t* rgba, std::size_t rgba_pitch) {
    const format_info_t* f = find_format(format);
    if (!f || !f->block) return false;
    const auto* base = static_cast<const std::uint8_t*>(src);
    for (std::uint32_t by = 0; by < (height + 3) / 4; ++by) {
        const std::uint8_t* block = base + by * src_pitch;
        for (std::uint32_t bx = 0; bx < (width + 3) / 4; ++bx, block += f->bytes) {
            // A DXT1 block is just 8 bytes of colour. The others are 16 bytes, with 8 bytes of
            // alpha ahead of the colour.
            const std::uint8_t* colour = format == fmt::dxt1 ? block : block + 8;
            std::uint8_t pal[4][4];
            dxt_palette(colour, format != fmt::dxt1, pal);
            // Sixteen 2-bit palette indices follow the two end colours, row by row, with the top
            // left pixel in the lowest bits.
            const std::uint32_t indices = load_pixel<std::uint32_t>(colour + 4);
            std::uint8_t alpha[16];
            if (format == fmt::dxt2 || format == fmt::dxt3) {
                // Explicit alpha, 4 bits per pixel, low nibble first: pixel 5 is the high nibble
                // of byte 2.
                for (int i = 0; i < 16; ++i) alpha[i] = expand((block[i / 2] >> (4 * (i & 1))) & 15, 4);
            } else if (format == fmt::dxt4 || format == fmt::dxt5) {
                const std::uint8_t a0 = block[0], a1 = block[1];
                std::uint8_t ap[8] = {a0, a1};
                // The order of the two alpha ends selects the mode. Here six steps lie between
                // them: 255 and 0 give 219 for the first and 36 for the last.
                if (a0 > a1) {
                    for (int i = 1; i < 7; ++i) ap[i + 1] = std::uint8_t(((7 - i) * a0 + i * a1 + 3) / 7);
                } else {
                    // With a0 equal or smaller there are just four steps, which frees two entries
                    // for exact 0 and 255. Ends 0 and 255 give 51, 102, 153 and 204.
                    for (int i = 1; i < 5; ++i) ap[i + 1] = std::uint8_t(((5 - i) * a0 + i * a1 + 2) / 5);
                    ap[6] = 0;
                    ap[7] = 255;
                }
                std::uint64_t bits = 0;
                // The 3-bit indices cross byte boundaries (pixel 2 uses bits 6 to 8), so the six
                // bytes are joined into one 48-bit number before being split.
                for (int i = 0; i < 6; ++i) bits |= std::uint64_t(block[2 + i]) << (8 * i);
                for (int i = 0; i < 16; ++i) alpha[i] = ap[(bits >> (3 * i)) & 7];
            } else {
                // DXT1 has no alpha data of its own. Alpha comes from the palette, so it is 0 just
                // for index 3 of a three-colour block.
                for (int i = 0; i < 16; ++i) alpha[i] = pal[(indices >> (2 * i)) & 3][3];
            }
            for (int py = 0; py < 4; ++py) {
                const std::uint32_t y = by * 4 + py;
                // Blocks are stored whole even where the image ends inside one, so the surplus is
                // dropped here and in the column test. At width 5, the second block supplies
                // column 4 alone.
                if (y >= height) break;
                for (int px = 0; px < 4; ++px) {
                    const std::uint32_t x = bx * 4 + px;
                    if (x >= width) break;
                    const int i = py * 4 + px;
                    std::uint8_t* d = rgba + y * rgba_pitch + x * 4;
                    const std::uint8_t* c = pal[(indices >> (2 * i)) & 3];
                    d[0] = c[0]; d[1] = c[1]; d[2] = c[2]; d[3] = alpha[i];
                }
            }
        }
    }
    return true;
}

bool pack_color(std::uint32_t format, std::uint32_t argb, std::uint8_t* out) {
    // Reorders the colour word into the r, g, b, a bytes encode_row expects, then encodes a row of
    // one pixel. For 0xFFFF0000, r5g6b5 stores 0xF800. Block and non-colour formats fail through
    // encode_row's own check.
    const std::uint8_t rgba[4] = {std::uint8_t(argb >> 16), std::uint8_t(argb >> 8), std::uint8_t(argb),
                                  std::uint8_t(argb >> 24)};
    return encode_row(format, rgba, out, 1);
}

}  // namespace platform::gpu
