// Small services the whole program leans on: the one clock, loading system
// libraries from safe folders only, the physical memory total, white-space
// trimming and conversions in the thread's code page.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>

#include "platform/format.h"

// Seconds since the first call, never smaller than a value returned before.
// Any thread.
double GetTimeSeconds();

// Keeps a clock from stepping back: each value is the largest seen so far.
class monotonic_seconds_t {
public:
    double next(double raw);

private:
    std::atomic<double> largest_{0.0};
};

// Loads a shared library by its file name from the system's own library
// folders only, never from the current or the program folder. A null or
// empty name fails with bad_arguments as the last error, a name with a
// folder part with invalid_name. Null on failure.
void* LoadSystemLibrary(const char16_t* file_name);
inline constexpr std::uint32_t error_bad_arguments = 160;
inline constexpr std::uint32_t error_mod_not_found = 126;

// Total physical memory in bytes.
std::uint64_t GetMemoryStatus();

// White space off both ends, each inner run made one blank. White space is
// what ECMAScript's \s matches.
void TrimWhitespace(std::u16string& text);
// The white-space class \s of ECMAScript regular expressions (WhiteSpace
// and LineTerminator).
bool IsRegexSpace(char16_t c);
// Copies and trims; a null text is a programming error (std::invalid_argument).
void TrimmedCopy(std::u16string& out, const char16_t* text);

// Conversions in the thread's code page; a null text counts as empty, and a
// failed conversion gives an empty text.
void NarrowToWideString(std::u16string& out, const char* text);
void WideToNarrowString(std::string& out, const char16_t* text);
// length -1: up to the terminator.
std::u16string NarrowToWideWorkBuffer(const char* text, std::ptrdiff_t length);

// A text file by a name that may hold the localisation placeholder: the
// name is resolved to the best overlay that exists, then read as text
// (byte-order mark, else the code page the pattern finds in the file,
// else the hint). An empty text when it cannot be read.
void LoadTextFileToString(std::u16string& out, const char16_t* path, std::uint32_t code_page_hint,
                          const std::regex* code_page_pattern = nullptr);

// Wide printf-style formatting into a caller buffer of 512 characters.
template <typename... A>
platform::format_result_t FormatWide512(char16_t (&buffer)[512], std::u16string_view format, const A&... args) {
    return platform::format_to(buffer, 512, format, args...);
}
