/*
 * Sends narrow, wide and formatted text to the engine log. The plain narrow writers test the
 * thread's switch first, while the two formatters run without testing it. LogFormatA formats into
 * a buffer kept per thread, and LogFormatA2 turns the switch on for the length of one call.
 */
#include "app/log_lines.h"

#include <memory>
#include <new>

namespace {

// 262144 bytes per thread, the terminator included.
constexpr std::size_t format_buffer_bytes = 0x40000;

bool switched_on() { return orvik::LOG::thread_log_switch() != 0; }

// Restores the thread's switch however the call ends.
class switch_scope_t {
public:
    explicit switch_scope_t(std::int32_t value) : saved_(orvik::LOG::thread_log_switch()) { orvik::LOG::set_thread_log_switch(value); }
    ~switch_scope_t() { orvik::LOG::set_thread_log_switch(saved_); }
    switch_scope_t(const switch_scope_t&) = delete;
    switch_scope_t& operator=(const switch_scope_t&) = delete;

private:
    std::int32_t saved_;
};

}  // namespace

void LogWriteBlankLine() {
    if (switched_on()) LogAppendLine(std::u16string_view(), true);
}

void LogWriteTextA(const char* text) {
    if (switched_on() && text && *text) LogWriteLineA(platform::codepage::thread_ansi(), text, false);
}

void LogWriteNarrowLine(const char* text) {
    if (switched_on()) LogWriteLineA(platform::codepage::thread_ansi(), text ? text : "", true);
}

void LogWriteTextW(const char16_t* text) { LogAppendLine(text, false); }

void LogFormatA(std::string_view format, std::span<const platform::fmt_arg_t> args) {
    thread_local std::unique_ptr<char[]> buffer;
    // Allocated at the thread's first formatted line and then kept. With nothrow, a failed
    // allocation yields a blank line instead of an exception and is tried again next time.
    if (!buffer) buffer.reset(new (std::nothrow) char[format_buffer_bytes]);
    if (!buffer || format.empty()) {
        LogWriteLineA(platform::codepage::utf8, nullptr, true);
        return;
    }
    const auto r = platform::vformat_to(buffer.get(), format_buffer_bytes, format, args);
    // What fit of a longer line is kept; a bad pattern or argument leaves none.
    if (!r.ok() && r.status != platform::format_status_t::overflow) buffer[0] = 0;
    // An empty result is passed as null, which writes the line end alone.
    LogWriteLineA(platform::codepage::utf8, buffer[0] ? buffer.get() : nullptr, true);
}

void LogFormatA2(std::string_view format, std::span<const platform::fmt_arg_t> args) {
    // DebugPrintf is this body behind the switch check.
    switch_scope_t on(1);
    DebugPrintfV(format, args);
}
