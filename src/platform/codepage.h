// Code-page conversion between narrow text in a numbered code page and wide
// (UTF-16) text, over ICU converters. The numbers are the ones the game's
// data and settings use. Each thread has its own "ANSI" code page, the one
// narrow text without a named code page is read in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::codepage {

using cp_t = std::uint32_t;

inline constexpr cp_t utf8 = 65001;
inline constexpr cp_t utf7 = 65000;
inline constexpr cp_t us_ascii = 20127;
inline constexpr cp_t latin1 = 28591;
inline constexpr cp_t windows_1252 = 1252;
inline constexpr cp_t shift_jis = 932;
inline constexpr cp_t euc_jp = 20932;
inline constexpr cp_t gbk = 936;
inline constexpr cp_t gb18030 = 54936;
inline constexpr cp_t big5 = 950;
inline constexpr cp_t utf16le = 1200;
inline constexpr cp_t utf16be = 1201;

// True when a converter for the code page can be had.
bool is_supported(cp_t cp);
// The ICU converter name used for a code page, or nullptr.
const char* converter_name(cp_t cp);

struct result_t {
    bool ok = false;          // false: unknown code page, or strict and ill-formed input
    std::uint32_t error = 0;  // system error code when !ok (invalid_parameter, no_unicode_translation)
    bool replaced = false;    // some input had no mapping and was replaced
};

// Bytes to UTF-16, appended to out. Lenient mode turns each unmappable or
// ill-formed sequence into U+FFFD; strict mode fails on it
// (no_unicode_translation). A failed call leaves out as it was.
result_t to_utf16(cp_t cp, std::string_view bytes, std::u16string& out, bool strict = false);
// UTF-16 to bytes, appended to out. Lenient mode writes '?' (or the code
// page's own substitute) for what has no mapping; strict mode fails on it.
// No best-fit mapping is made. The Unicode code pages (UTF-8, UTF-7,
// UTF-16, GB18030) write U+FFFD for an unpaired surrogate instead of '?'.
result_t from_utf16(cp_t cp, std::u16string_view text, std::string& out, bool strict = false);

// The calling thread's ANSI code page; a new thread starts at the process
// default (UTF-8 on this system unless set_process_ansi changed it) and
// follows it until it sets its own. Any thread may call these; the setters
// throw std::invalid_argument for a code page that is not supported.
cp_t thread_ansi();
void set_thread_ansi(cp_t cp);
// The calling thread drops its own choice and follows the process default
// again, as a new thread does.
void clear_thread_ansi();
cp_t process_ansi();
void set_process_ansi(cp_t cp);

// The next character of NUL-terminated narrow text in the code page: text
// moved past one whole character (a lead byte and its trail bytes in the
// multi-byte code pages), never past a NUL, even when a lead byte stands
// last before it; at a NUL, text itself.
const char* next_char(cp_t cp, const char* text);

}  // namespace platform::codepage
