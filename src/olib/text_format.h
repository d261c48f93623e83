// Printf-style formatting into the shared wide strings and into short
// narrow buffers, always through the checked formatter of platform/format.h:
// the patterns often come from data (the battle texts), so a pattern the
// formatter refuses, or arguments that do not match it, give the empty text
// and a log line, never undefined behaviour.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "olib/shared_string.h"
#include "platform/format.h"

namespace orvik {

// Formats with the checked formatter (platform/format.h) into a new wide
// string that replaces target. An empty result leaves target null. A
// pattern the formatter refuses (%n, an unknown conversion) or arguments
// that do not match it leave target null and write a log line, so a
// pattern read from data can never do harm. Returns the formatter's status.
platform::format_status_t vformat_counted_string(shared_wstring_t& target, std::u16string_view format,
                                                 std::span<const platform::fmt_arg_t> args);
template <typename... A>
platform::format_status_t format_counted_string(shared_wstring_t& target, std::u16string_view format,
                                                const A&... args) {
    const platform::fmt_arg_t list[] = {platform::fmt_arg_t(args)..., platform::fmt_arg_t(0)};
    return vformat_counted_string(target, format, std::span<const platform::fmt_arg_t>(list, sizeof...(A)));
}

// The size of the short narrow buffers format_text48 fills.
inline constexpr std::size_t text48_size = 48;

// Formats into a buffer of 48 bytes with the checked formatter, never
// writing past it: a longer result is cut (not inside a UTF-8 sequence) and
// terminated. A refused pattern or mismatched arguments leave the empty text
// and a log line. Returns the formatter's result (its length is what the
// whole output needs, without the terminator).
platform::format_result_t vformat_text48(char (&buffer)[text48_size], std::string_view format,
                                         std::span<const platform::fmt_arg_t> args);
template <typename... A>
platform::format_result_t format_text48(char (&buffer)[text48_size], std::string_view format, const A&... args) {
    const platform::fmt_arg_t list[] = {platform::fmt_arg_t(args)..., platform::fmt_arg_t(0)};
    return vformat_text48(buffer, format, std::span<const platform::fmt_arg_t>(list, sizeof...(A)));
}

}  // namespace orvik
