/*
 * Converts between UTF-8 and UTF-16 and holds small helpers for UTF-16 text. Two decoders, one per
 * encoding, read a single code point at an index and report how far to step; convert and
 * well_formed loop over either one, and append_code_point writes the result in the target
 * encoding. The lenient, strict, appending and validating functions are thin calls into those two
 * loops, so they agree on what is ill-formed. The functions share no state.
 */
#include "platform/text.h"

#include <stdexcept>

namespace platform::text {

namespace {

// When ok is false, cp is already U+FFFD, so callers may append it unchecked. len is at least 1 in
// both cases, which is what makes the loops below end.
struct decoded_t {
    char32_t cp;
    std::size_t len;  // units stepped over
    bool ok;
};

// One UTF-8 sequence at s[i]. An ill-formed one is replaced as a whole up to
// its longest well-formed prefix (at least one byte), the Unicode practice
// ICU follows too, so both converters agree on the U+FFFD count.
decoded_t decode_utf8(std::string_view s, std::size_t i) {
    // The index must be inside s; callers check it, this function does not.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    char32_t cp = 0;
    // 0xC0 and 0xC1 could start only overlong forms of ASCII, so they fall to the last branch with
    // the stray continuation bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;       // overlong
        else if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;       // overlong
        else if (b0 == 0xF4) hi = 0x8F;  // past U+10FFFF
    } else {
        return {replacement_char, 1, false};
    }
    // E2 82 AC gives 0x02, then 0x82, then 0x20AC. For F0 9F 41 the third byte fails at k = 2, so
    // two bytes are replaced and 0x41 is read again as a letter of its own.
    for (std::size_t k = 1; k < n; ++k) {
        if (i + k >= s.size()) return {replacement_char, k, false};
        const auto b = static_cast<unsigned char>(s[i + k]);
        const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) return {replacement_char, k, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, n, true};
}

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

decoded_t decode_utf16(std::u16string_view s, std::size_t i) {
    const char16_t u = s[i];
    if (u < 0xD800 || u > 0xDFFF) return {u, 1, true};
    if (is_high(u) && i + 1 < s.size() && is_low(s[i + 1])) {
        // D83D DE00: 0x3D << 10 is 0xF400, plus 0x200 and 0x10000 gives U+1F600.
        return {0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00), 2, true};
    }
    // Steps over the lone surrogate only; the unit after it may be good text and is decoded next.
    return {replacement_char, 1, false};
}

bool is_scalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Walks s with decode, appending each code point with append; stops at the
// first ill-formed sequence when strict. Returns the number replaced, or
// npos when strict and stopped.
template <typename In, typename Out, typename Decode>
std::size_t convert(In s, Out& out, bool strict, Decode decode) {
    std::size_t replaced = 0;
    for (std::size_t i = 0; i < s.size();) {
        const decoded_t d = decode(s, i);
        if (!d.ok) {
            if (strict) return std::string_view::npos;
            ++replaced;
        }
        append_code_point(out, d.cp);
        i += d.len;
    }
    return replaced;
}

template <typename In, typename Decode>
bool well_formed(In s, Decode decode) {
    for (std::size_t i = 0; i < s.size();) {
        const decoded_t d = decode(s, i);
        if (!d.ok) return false;
        i += d.len;
    }
    return true;
}

}  // namespace

std::size_t append_utf8_as_utf16(std::string_view s, std::u16string& out) {
    // Enough for the whole result: no UTF-8 sequence, well-formed or replaced, gives more units
    // than it has bytes.
    out.reserve(out.size() + s.size());
    return convert(s, out, false, decode_utf8);
}

std::size_t append_utf16_as_utf8(std::u16string_view s, std::string& out) {
    // A lower bound that suits ASCII; a single unit can need three bytes, and the string then
    // grows by itself.
    out.reserve(out.size() + s.size());
    return convert(s, out, false, decode_utf16);
}

std::u16string utf8_to_utf16(std::string_view s) {
    std::u16string out;
    append_utf8_as_utf16(s, out);
    return out;
}

std::string utf16_to_utf8(std::u16string_view s) {
    std::string out;
    append_utf16_as_utf8(s, out);
    return out;
}

// out must not back the text that s views, as it is cleared before s is read.
bool utf8_to_utf16_strict(std::string_view s, std::u16string& out) {
    out.clear();
    return convert(s, out, true, decode_utf8) != std::string_view::npos;
}

bool utf16_to_utf8_strict(std::u16string_view s, std::string& out) {
    out.clear();
    return convert(s, out, true, decode_utf16) != std::string_view::npos;
}

bool is_valid_utf8(std::string_view s) { return well_formed(s, decode_utf8); }

bool is_valid_utf16(std::u16string_view s) { return well_formed(s, decode_utf16); }

char32_t next_code_point(std::u16string_view s, std::size_t& i) {
    // Checked before i is touched, so a caller that catches the exception still has its index.
    if (i >= s.size()) throw std::out_of_range("platform::text::next_code_point: index past the end");
    const decoded_t d = decode_utf16(s, i);
    i += d.len;
    return d.cp;
}

char32_t next_code_point(std::string_view s, std::size_t& i) {
    if (i >= s.size()) throw std::out_of_range("platform::text::next_code_point: index past the end");
    const decoded_t d = decode_utf8(s, i);
    i += d.len;
    return d.cp;
}

void append_code_point(std::u16string& out, char32_t c) {
    if (!is_scalar(c)) c = replacement_char;
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        // U+1F600 leaves 0xF600: the top ten bits 0x3D give D83D, the low ten 0x200 give DE00.
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

void append_code_point(std::string& out, char32_t c) {
    if (!is_scalar(c)) c = replacement_char;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::u16string from_utf16le(std::span<const std::byte> bytes) {
    constexpr char16_t byte_order_mark = 0xFEFF;
    std::u16string out;
    out.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<char16_t>(std::to_integer<unsigned>(bytes[i]) |
                                            std::to_integer<unsigned>(bytes[i + 1]) << 8));
    // One mark at most is taken off: FF FE 41 00 gives "A", while a second mark would stay as
    // text.
    if (!out.empty() && out.front() == byte_order_mark) out.erase(0, 1);
    return out;
}

std::size_t length(const char16_t* s) {
    if (!s) return 0;
    return std::char_traits<char16_t>::length(s);
}

char16_t to_lower_ascii(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
    // In Latin-1 the capitals lie 0x20 below their small letters, as C9 and E9 do; D7 is the
    // multiplication sign and has no case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
    return c;
}

std::u16string to_lower_ascii(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out) c = to_lower_ascii(c);
    return out;
}

// Orders by unit value, not by any language's rules and not by code point: a surrogate unit sorts
// below U+E000.
int compare_no_case(std::u16string_view a, std::u16string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = to_lower_ascii(a[i]), y = to_lower_ascii(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::u16string from_int(long long v) {
    // Digits of the magnitude, built backwards; unsigned so that the most
    // negative value has a magnitude too.
    unsigned long long m = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    // The longest value takes 20 units, 19 digits and a sign.
    char16_t buf[24];
    std::size_t pos = sizeof buf / sizeof buf[0];
    // Runs once even for 0, which thus gives "0" and not an empty string.
    do {
        buf[--pos] = static_cast<char16_t>(u'0' + m % 10);
        m /= 10;
    } while (m != 0);
    if (v < 0) buf[--pos] = u'-';
    return std::u16string(buf + pos, buf + sizeof buf / sizeof buf[0]);
}

}  // namespace platform::text
