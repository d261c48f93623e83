// The log: a wide stream for error and warning lines that name their source
// file and line, and printf-style line writers for lines that name their
// operation. Every line goes to the debugger output (stderr here) and is
// appended to one UTF-16LE log file with a byte-order mark and CR LF line
// ends. A per-thread switch silences the stream and DebugPrintf on a thread.
//
// The stream is a std::basic_ostream<char16_t>, but libstdc++ has no numeric
// or ctype facets for char16_t, so the insertions the game makes (wide and
// narrow text, characters, numbers, the end-of-line manipulator) are members
// of logstream and return logstream&; keep chains on a logstream.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/format.h"

namespace orvik::LOG {

class logstream : public std::basic_ostream<char16_t> {
public:
    explicit logstream(std::basic_streambuf<char16_t>* buffer);

    logstream& operator<<(const char16_t* s);
    logstream& operator<<(std::u16string_view s);
    logstream& operator<<(const std::u16string& s) { return *this << std::u16string_view(s); }
    logstream& operator<<(char16_t c);
    // Narrow text is read in the thread's ANSI code page (as put_narrow).
    logstream& operator<<(const char* s);
    logstream& operator<<(std::string_view s);
    logstream& operator<<(const std::string& s) { return *this << std::string_view(s); }
    logstream& operator<<(char c);

    // Numbers honour the stream's basefield (dec, hex, oct) and uppercase flag.
    logstream& operator<<(bool v);
    logstream& operator<<(short v) { return put_signed(v, sizeof v); }
    logstream& operator<<(int v) { return put_signed(v, sizeof v); }
    logstream& operator<<(long v) { return put_signed(v, sizeof v); }
    logstream& operator<<(long long v) { return put_signed(v, sizeof v); }
    logstream& operator<<(unsigned short v) { return put_unsigned(v, sizeof v); }
    logstream& operator<<(unsigned v) { return put_unsigned(v, sizeof v); }
    logstream& operator<<(unsigned long v) { return put_unsigned(v, sizeof v); }
    logstream& operator<<(unsigned long long v) { return put_unsigned(v, sizeof v); }
    logstream& operator<<(double v);
    logstream& operator<<(float v) { return *this << static_cast<double>(v); }
    logstream& operator<<(const void* p);

    logstream& operator<<(logstream& (*manip)(logstream&)) { return manip(*this); }
    logstream& operator<<(std::ios_base& (*manip)(std::ios_base&)) {
        manip(*this);
        return *this;
    }

private:
    // bytes: the argument's size, for hex and octal of negative values.
    logstream& put_signed(long long v, unsigned bytes);
    logstream& put_unsigned(unsigned long long v, unsigned bytes);
    logstream& put_wide(std::u16string_view s);
};

// The process-wide stream, made on first use (thread-safe).
logstream& log();

// Converts narrow text from the thread's ANSI code page and inserts it; used
// for source paths and narrow messages.
logstream& put_narrow(logstream& stream, std::string_view text);

// The end-of-line manipulator: CR, LF, then a flush (which writes the line).
logstream& endl(logstream& stream);

// The calling thread's log switch: 1 in every new thread; while 0 the stream
// and DebugPrintf write nothing on the thread.
std::int32_t thread_log_switch();
void set_thread_log_switch(std::int32_t value);

// The two levels of a source line: "error" and "warning".
enum class level_t { error, warning };

// One line in the system's convention: path, "(", line, "): error: " or
// "): warning: ", the message, CR LF. Paths and line numbers are the
// constants of the reporting unit, never __FILE__/__LINE__.
void write_line(const char* source_path, int line, level_t level, std::u16string_view message);
void write_line(const char* source_path, int line, level_t level, std::string_view narrow_message);

// Where the debugger output goes: stderr as UTF-8 unless replaced. Tests
// replace it to watch the lines; an empty function restores stderr.
using debug_output_t = std::function<void(std::u16string_view)>;
void set_debug_output(debug_output_t sink);

// Puts the log file elsewhere (tests point it into a temporary folder); an
// empty path sends lines to the debugger output only. It stays in force
// over the named file below.
void set_log_file_path(std::u16string path);
// Makes the next GetLogFilePath build the path again (tests).
void forget_log_file_path();

// The log file's name in the per-user write folder.
inline constexpr std::u16string_view log_file_name = u"halvorine_1.log";
// The log file as the file layer names it (user row 0 with log_file_name),
// given once its tables know the user folder; the next GetLogFilePath
// builds the path from it.
void set_named_log_file(std::u16string path);

// One line (and CR LF) to the debugger output alone: for a process that must
// leave the log file alone, such as a second start whose log is the running
// game's.
void write_debug_line(std::u16string_view text);

}  // namespace orvik::LOG

// The log file's path (UTF-16, native separators), built on the first call:
// "halvorine_1.log" in the per-user write folder, which is created when
// missing. Empty before the file layer has named it and when it cannot be
// built: lines then go to the debugger output only.
const std::u16string& GetLogFilePath();
// Whether the path has been built yet, without building it.
bool LogFilePathBuilt();

// Writes the text (may be null) to the debugger output, then CR LF when
// asked, and appends the same to the log file (the byte-order mark first in
// an empty file). Does not look at the thread's switch; never throws.
void LogAppendLine(const char16_t* text, bool crlf);
void LogAppendLine(std::u16string_view text, bool crlf);

// Converts narrow text of the code page (up to 262144 wide characters) and
// appends it as LogAppendLine does; without text, or when the conversion
// fails, only the CR LF (when asked) is written.
void LogWriteLineA(platform::codepage::cp_t code_page, const char* text, bool crlf);

// The shell's wide line writer: when the thread's switch is on, the line
// (null or empty: only the line end) and CR LF.
void LogWriteLineW(const char16_t* line);

// printf-style narrow line (%s narrow, %S wide), formatted by the platform
// formatter into at most 262143 characters (longer output is cut), written
// with the thread's ANSI code page and CR LF. An empty pattern, an empty
// result or a formatting error writes only CR LF. Silent while the thread's
// switch is 0.
void DebugPrintfV(std::string_view format, std::span<const platform::fmt_arg_t> args);

template <typename... A>
void DebugPrintf(const char* format, const A&... args) {
    const platform::fmt_arg_t list[] = {platform::fmt_arg_t(args)..., platform::fmt_arg_t(0)};
    DebugPrintfV(format ? std::string_view(format) : std::string_view(),
                 std::span<const platform::fmt_arg_t>(list, sizeof...(A)));
}
