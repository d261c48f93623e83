// The shell's log line writers, over the engine core's log (which owns the
// log file, its UTF-16LE encoding and the per-thread switch). Writers marked
// "checks the switch" write nothing while the calling thread's log switch is
// off; the others leave that to their callers.
#pragma once

#include <span>
#include <string_view>

#include "olib/log_stream.h"
#include "platform/codepage.h"
#include "platform/format.h"

// CR LF alone. Checks the switch.
void LogWriteBlankLine();
// Narrow text in the thread's code page, without a line end; an empty text
// writes nothing. Checks the switch.
void LogWriteTextA(const char* text);
// Narrow text in the thread's code page and CR LF; an empty or null text
// gives a blank line. Checks the switch.
void LogWriteNarrowLine(const char* text);
// Text of the given code page; a null text or a failed conversion writes
// only the line end, and only when asked for.
inline void LogWriteCodePageLine(platform::codepage::cp_t code_page, const char* text, bool crlf) {
    LogWriteLineA(code_page, text, crlf);
}
// Wide text without a line end.
void LogWriteTextW(const char16_t* text);

// printf-style narrow line, formatted locale-independently (at most 0x3FFFF
// characters) and written as UTF-8 with CR LF; an empty pattern or result
// writes a blank line. Does not check the switch.
void LogFormatA(std::string_view format, std::span<const platform::fmt_arg_t> args);
// DebugPrintf's body: the line written in the thread's code page. Does not
// check the switch.
void LogFormatA2(std::string_view format, std::span<const platform::fmt_arg_t> args);

// The variadic front end of LogFormatA. Checks the switch.
template <typename... A>
void LogPrintfA(const char* format, const A&... args) {
    if (orvik::LOG::thread_log_switch() == 0) return;
    const platform::fmt_arg_t list[] = {platform::fmt_arg_t(args)..., platform::fmt_arg_t(0)};
    LogFormatA(format ? std::string_view(format) : std::string_view(), std::span<const platform::fmt_arg_t>(list, sizeof...(A)));
}
