/*
 * Formats through the platform's checked formatter in two shapes. The wide form counts first,
 * allocates a string of exactly that length and formats again into it; the narrow form writes once
 * into the fixed buffer. Both send a refusal to the log with its pattern and leave an empty text.
 */
#include "olib/text_format.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "olib/log_stream.h"
#include "platform/text.h"

namespace orvik {

namespace {

bool is_refusal(platform::format_status_t status) {
    // Overflow is no refusal: the pattern was good and only the buffer too short, so a cut text48
    // result is kept.
    return status != platform::format_status_t::ok && status != platform::format_status_t::overflow;
}

template <typename C>
void log_refused_format(std::basic_string_view<C> format, platform::format_status_t status) {
    std::u16string line = u"Text format refused (";
    for (const char* c = platform::format_status_name(status); *c; ++c) line += static_cast<char16_t>(*c);
    line += u"): ";
    if constexpr (std::is_same_v<C, char16_t>)
        line += format;
    else
        line += platform::text::utf8_to_utf16(format);
    LogWriteLineW(line.c_str());
}

}  // namespace

platform::format_status_t vformat_counted_string(shared_wstring_t& target, std::u16string_view format,
                                                 std::span<const platform::fmt_arg_t> args) {
    const platform::format_result_t counted = platform::vformat_count(format, args);
    if (is_refusal(counted.status)) {
        log_refused_format(format, counted.status);
        target = nullptr;
        return counted.status;
    }
    if (counted.length > static_cast<std::size_t>(INT32_MAX - 64)) throw std::length_error("format_counted_string");
    shared_wstring_t made = shared_wstring_t::allocate(static_cast<std::int32_t>(counted.length));
    if (!made.empty()) {
        const platform::format_result_t written = platform::vformat_to(made.data(), counted.length + 1, format, args);
        if (!written.ok() || written.length != counted.length) made = nullptr;
    }
    // The target changes only after both passes, so the arguments may point into the text it held.
    target = std::move(made);
    return counted.status;
}

platform::format_result_t vformat_text48(char (&buffer)[text48_size], std::string_view format,
                                         std::span<const platform::fmt_arg_t> args) {
    const platform::format_result_t result = platform::vformat_to(buffer, text48_size, format, args);
    // Overflow skips this: 60 bytes of ASCII output leave the first 47 and the terminator, with
    // length 60.
    if (is_refusal(result.status)) {
        log_refused_format(format, result.status);
        buffer[0] = '\0';
    }
    return result;
}

}  // namespace orvik
