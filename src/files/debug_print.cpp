#include "files/debug_print.h"

#include "files/hresult_message.h"

#include <memory>

namespace {

// The same size as the log's own per-thread line buffers.
constexpr std::size_t line_capacity = 262144;

}  // namespace

void DebugPrintWV(std::u16string_view format, std::span<const platform::fmt_arg_t> args) {
    if (orvik::LOG::thread_log_switch() == 0) return;
    thread_local std::unique_ptr<char16_t[]> line;
    if (!line) line.reset(new (std::nothrow) char16_t[line_capacity]);
    if (!line) {
        LogAppendLine(std::u16string_view(), true);
        return;
    }
    const platform::format_result_t r = platform::vformat_to(line.get(), line_capacity, format, args);
    // A longer line is cut; a bad pattern or argument leaves an empty line.
    const bool usable = r.ok() || r.status == platform::format_status_t::overflow;
    LogAppendLine(usable ? std::u16string_view(line.get()) : std::u16string_view(), true);
}

void DebugPrintFileError(std::u16string_view operation, platform::err::code_t code, std::u16string_view path) {
    DebugPrintW(u"%s: error. %lu %S \"%s\"", operation, code, FormatHResultMessage(platform::hr::from_win32(code)),
                path);
}
