// The file layer's wide log line: a printf-style wide pattern (%s wide text,
// %S narrow UTF-8 text) written as one line to the debugger output and the
// log file, unless logging is switched off on the calling thread.
#pragma once

#include <span>
#include <string_view>

#include "olib/log_stream.h"
#include "platform/error.h"
#include "platform/format.h"

void DebugPrintWV(std::u16string_view format, std::span<const platform::fmt_arg_t> args);

template <typename... A>
void DebugPrintW(std::u16string_view format, const A&... args) {
    const platform::fmt_arg_t list[] = {platform::fmt_arg_t(args)..., platform::fmt_arg_t(0)};
    DebugPrintWV(format, std::span<const platform::fmt_arg_t>(list, sizeof...(A)));
}

// "<operation>: error. <number> <reason in words> "<path>"": a failed file
// or settings write keeps the number the log has always given, and says
// what went wrong and where, so that a read-only or full disk is
// recognisable at once.
void DebugPrintFileError(std::u16string_view operation, platform::err::code_t code, std::u16string_view path);
