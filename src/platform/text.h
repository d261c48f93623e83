// Wide text is UTF-16 (char16_t) everywhere, as the game's formats count
// 16-bit units; narrow text is UTF-8 unless a code page is named.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace platform::text {

inline constexpr char16_t replacement_char = 0xFFFD;

// Lenient conversions: every ill-formed sequence (bad UTF-8 byte, overlong
// form, encoded surrogate, unpaired surrogate) becomes one U+FFFD.
std::u16string utf8_to_utf16(std::string_view s);
std::string utf16_to_utf8(std::u16string_view s);

// Strict conversions: false on the first ill-formed sequence; out then holds
// what was converted before it.
bool utf8_to_utf16_strict(std::string_view s, std::u16string& out);
bool utf16_to_utf8_strict(std::u16string_view s, std::string& out);

// Appending forms for callers that build text piece by piece: lenient, and
// they return how many ill-formed sequences became U+FFFD.
std::size_t append_utf8_as_utf16(std::string_view s, std::u16string& out);
std::size_t append_utf16_as_utf8(std::u16string_view s, std::string& out);

bool is_valid_utf8(std::string_view s);
bool is_valid_utf16(std::u16string_view s);

// Reads one code point at s[i] and advances i past it; an unpaired surrogate
// yields U+FFFD and advances by one unit. i past the end throws
// std::out_of_range.
char32_t next_code_point(std::u16string_view s, std::size_t& i);
// The same over UTF-8: an ill-formed sequence (its longest well-formed
// prefix, at least one byte) yields U+FFFD and is stepped over.
char32_t next_code_point(std::string_view s, std::size_t& i);
// Appends c as one or two units; a surrogate or a value past U+10FFFF
// appends U+FFFD.
void append_code_point(std::u16string& out, char32_t c);

// Appends c as UTF-8, with the same replacement rule.
void append_code_point(std::string& out, char32_t c);

// UTF-16LE bytes (a file's text) as text: an odd last byte is no unit and
// is dropped, and a leading byte-order mark is left out, as it is no text.
std::u16string from_utf16le(std::span<const std::byte> bytes);

// Length of a terminated wide string, in units; 0 for a null pointer.
std::size_t length(const char16_t* s);

// Simple case folding for ASCII and Latin-1, as the file layer compares names:
// A-Z and U+00C0-U+00DE (but U+00D7) fold to lower case, all else is kept.
char16_t to_lower_ascii(char16_t c);
std::u16string to_lower_ascii(std::u16string_view s);
// Compares the folded units in order: negative, 0 or positive; a prefix sorts
// first.
int compare_no_case(std::u16string_view a, std::u16string_view b);

// Convenience for literals in wide code: u"" literals need no conversion,
// numbers do.
std::u16string from_int(long long v);

}  // namespace platform::text
