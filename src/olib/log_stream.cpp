/*
 * Collects log text and sends it to the debugger output first, then to the end of a UTF-16LE file.
 * Stream insertions gather in one buffer shared by the threads until a flush passes the whole text
 * to LogAppendLine; the printf-style and shell writers build their line in per-thread buffers and
 * reach the same function without the stream. The path, the output function and the file each have
 * their own mutex in one process-wide state. LogAppendLine ignores the thread's switch, so callers
 * that must respect it test it beforehand.
 */
#include "olib/log_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <streambuf>
#include <system_error>
#include <vector>

#include "platform/path.h"
#include "platform/text.h"

namespace orvik::LOG {

namespace {

// The per-thread text buffers of the line writers.
constexpr std::size_t line_buffer_units = 0x40000;

// Tested only against 0, so any other value counts as on.
thread_local std::int32_t t_log_switch = 1;

// Process-wide state that the stream buffer's destructor still needs at
// exit, so it is never destroyed.
struct shared_state_t {
    // Guards the two paths and both flags.
    std::mutex path_mutex;
    std::u16string path;
    // True with an empty path means that there is no file to write: a failed build is remembered,
    // not tried again for every line.
    bool path_built = false;
    bool path_set = false;     // by set_log_file_path, which the named file does not replace
    std::u16string named_path;  // the file layer's name for the log file

    // Held while the output function runs, so lines reach it one at a time. The function must not
    // log or replace itself from inside, since this mutex is not recursive.
    std::mutex output_mutex;
    debug_output_t debug_output;

    // Two threads appending to an empty file would both write the mark.
    std::mutex file_mutex;
};

shared_state_t& state() {
    static shared_state_t* s = new shared_state_t;
    return *s;
}

// The folder is made here, when the first line needs it, not when the
// name is given.
std::u16string build_log_file_path(const std::u16string& named) {
    // Conversion and path handling can throw; an exception ends as an empty path, which means no
    // log file.
    try {
        if (named.empty()) return {};
        const std::filesystem::path file(platform::text::utf16_to_utf8(named));
        const std::filesystem::path folder = file.parent_path();
        // A bare file name has no parent folder and is turned down here.
        if (folder.empty()) return {};
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        // The outcome of the creation is judged by whether the folder now exists, so one that was
        // already there passes too.
        if (!std::filesystem::is_directory(folder, ec)) return {};
        return named;
    } catch (...) {
        return {};
    }
}

// Returns a copy, because another thread may replace the path once the lock is released. The build
// runs under the lock, so threads logging their first lines together build it once.
std::u16string log_file_path_copy() {
    auto& s = state();
    std::lock_guard lock(s.path_mutex);
    if (!s.path_built) {
        s.path = build_log_file_path(s.named_path);
        s.path_built = true;
    }
    return s.path;
}

void write_debug_output(std::u16string_view text) {
    auto& s = state();
    std::lock_guard lock(s.output_mutex);
    if (s.debug_output) {
        s.debug_output(text);
        return;
    }
    const std::string utf8 = platform::text::utf16_to_utf8(text);
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fflush(stderr);
}

// Repeats after a short write: if 60 of 100 bytes were taken, the next call starts at byte 60 with
// 40 left. An interrupted call is retried; any other error drops the rest.
void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Low byte first whatever the machine's byte order: u'A' (0x0041) becomes 41 00. A surrogate pair
// passes through as its two units.
void put_utf16le(std::string& bytes, std::u16string_view text) {
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
}

// Opens, appends and closes for every line, so the file is never held open.
// The byte-order mark goes in front of the first text of an empty file.
// Failures are silent: logging never interrupts the caller.
void append_to_file(std::u16string_view text, bool crlf) {
    // Taken before the file lock, so the path and file mutexes are never held together here.
    const std::u16string path = log_file_path_copy();
    if (path.empty()) return;
    const std::string native = platform::text::utf16_to_utf8(path);
    std::lock_guard lock(state().file_mutex);
    // O_APPEND puts each write at the file's current end, even if another process has added to it
    // since the open.
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string bytes;
    // Two bytes for each unit, plus two for the mark and four for CR LF.
    bytes.reserve(text.size() * 2 + 6);
    // The offset of the end is the file's size, so 0 means an empty file.
    if (::lseek(fd, 0, SEEK_END) == 0) bytes.append("\xFF\xFE", 2);
    put_utf16le(bytes, text);
    if (crlf) put_utf16le(bytes, u"\r\n");
    // One write, so lines from several threads do not interleave inside.
    write_all(fd, bytes.data(), bytes.size());
    ::close(fd);
}

// Every character arrives through overflow or xsputn (there is no put
// area); each flush writes and empties the text under the lock.
class logstreambuf : public std::basic_streambuf<char16_t> {
public:
    logstreambuf() { text_.reserve(4096); }
    // Text still waiting without a flush is written when the buffer is destroyed.
    ~logstreambuf() override { sync(); }

protected:
    // Returns 0 for success, as only eof would tell the stream that the insertion failed. Zero
    // characters are left out.
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            const char16_t ch = traits_type::to_char_type(c);
            if (ch != 0) {
                std::lock_guard lock(mutex_);
                text_.push_back(ch);
            }
        }
        return 0;
    }

    // Reports n even when zero characters were skipped, since a smaller count would make the
    // stream set its bad bit.
    std::streamsize xsputn(const char16_t* s, std::streamsize n) override {
        std::lock_guard lock(mutex_);
        for (std::streamsize i = 0; i < n; ++i)
            if (s[i] != 0) text_.push_back(s[i]);
        return n;
    }

    // The switch that counts is that of the flushing thread, whichever thread inserted the text.
    // The view points into text_, so the text is cleared only after the write.
    int sync() override {
        std::lock_guard lock(mutex_);
        if (text_.empty()) return 0;
        // Dropped, not kept for later, while the switch is off.
        if (t_log_switch != 0) LogAppendLine(std::u16string_view(text_.data(), text_.size()), false);
        text_.clear();
        return 0;
    }

private:
    std::recursive_mutex mutex_;
    std::vector<char16_t> text_;
};

struct line_buffers_t {
    std::vector<char> narrow = std::vector<char>(line_buffer_units);
    std::u16string wide;
};

// Made on a thread's first use and then reused. Two buffers are needed because DebugPrintfV passes
// its narrow text to LogWriteLineA, which fills the wide one.
line_buffers_t& line_buffers() {
    thread_local line_buffers_t buffers;
    return buffers;
}

}  // namespace

logstream::logstream(std::basic_streambuf<char16_t>* buffer) : std::basic_ostream<char16_t>(buffer) {}

// Uses the unformatted write, which goes through xsputn and needs no character facets; field width
// and fill have no effect.
logstream& logstream::put_wide(std::u16string_view s) {
    if (!s.empty()) write(s.data(), static_cast<std::streamsize>(s.size()));
    return *this;
}

logstream& logstream::operator<<(const char16_t* s) {
    return s ? put_wide(std::u16string_view(s)) : *this;
}

logstream& logstream::operator<<(std::u16string_view s) { return put_wide(s); }

logstream& logstream::operator<<(char16_t c) { return put_wide(std::u16string_view(&c, 1)); }

logstream& logstream::operator<<(const char* s) { return s ? put_narrow(*this, s) : *this; }

logstream& logstream::operator<<(std::string_view s) { return put_narrow(*this, s); }

logstream& logstream::operator<<(char c) { return put_narrow(*this, std::string_view(&c, 1)); }

logstream& logstream::operator<<(bool v) {
    if (flags() & std::ios_base::boolalpha) return put_wide(v ? u"true" : u"false");
    return put_wide(v ? u"1" : u"0");
}

logstream& logstream::put_unsigned(unsigned long long v, unsigned bytes) {
    const auto base_flags = flags() & std::ios_base::basefield;
    int base = 10;
    if (base_flags == std::ios_base::hex) base = 16;
    if (base_flags == std::ios_base::oct) base = 8;
    // Cuts off the sign extension: a short of -1 arrives as 64 set bits and is masked to 16,
    // giving ffff in hex. Eight-byte values skip this, because a shift by 64 is undefined.
    if (bytes < sizeof v) v &= (1ull << (bytes * 8)) - 1;
    // The longest case, 64 bits in octal, takes 22 digits.
    char digits[32];
    auto end = std::to_chars(digits, digits + sizeof digits, v, base).ptr;
    std::u16string out;
    if ((flags() & std::ios_base::showbase) && v != 0) {
        if (base == 16) out = (flags() & std::ios_base::uppercase) ? u"0X" : u"0x";
        if (base == 8) out = u"0";
    }
    for (char* p = digits; p != end; ++p) {
        char c = *p;
        // to_chars produces lower-case letters only.
        if ((flags() & std::ios_base::uppercase) && c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        out.push_back(static_cast<char16_t>(c));
    }
    return put_wide(out);
}

logstream& logstream::put_signed(long long v, unsigned bytes) {
    // Like the standard streams, hex and octal show the bits of a negative value.
    const auto base_flags = flags() & std::ios_base::basefield;
    // Non-negative values also go this way, whatever the base; the mask does not change them. Only
    // negative decimals are formatted below.
    if (base_flags == std::ios_base::hex || base_flags == std::ios_base::oct || v >= 0)
        return put_unsigned(static_cast<unsigned long long>(v), bytes);
    char digits[32];
    auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    return put_wide(platform::text::utf8_to_utf16(std::string_view(digits, static_cast<std::size_t>(end - digits))));
}

logstream& logstream::operator<<(double v) {
    char digits[64];
    // A precision of 0 or less counts as 6, so 1234567.0 comes out as 1.23457e+06.
    const int digits_wanted = precision() > 0 ? static_cast<int>(precision()) : 6;
    auto r = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::general, digits_wanted);
    if (r.ec != std::errc()) return *this;
    return put_wide(platform::text::utf8_to_utf16(std::string_view(digits, static_cast<std::size_t>(r.ptr - digits))));
}

logstream& logstream::operator<<(const void* p) {
    // The flags are restored so that hex and the prefix do not carry over to later numbers. A null
    // pointer prints as a plain 0, as zero gets no prefix.
    const auto saved = flags();
    flags((saved & ~std::ios_base::basefield) | std::ios_base::hex | std::ios_base::showbase);
    put_unsigned(reinterpret_cast<std::uintptr_t>(p), sizeof p);
    flags(saved);
    return *this;
}

// The buffer is declared first, so it exists before the stream that points to it and outlives it
// at exit.
logstream& log() {
    static logstreambuf buffer;
    static logstream stream(&buffer);
    return stream;
}

logstream& put_narrow(logstream& stream, std::string_view text) {
    if (text.empty()) return stream;
    std::u16string wide;
    // Text that does not convert from the thread's code page is read as UTF-8 instead.
    if (!platform::codepage::to_utf16(platform::codepage::thread_ansi(), text, wide).ok) {
        wide = platform::text::utf8_to_utf16(text);
    }
    return stream << std::u16string_view(wide);
}

logstream& endl(logstream& stream) {
    stream.put(u'\r');
    stream.put(u'\n');
    stream.flush();
    return stream;
}

std::int32_t thread_log_switch() { return t_log_switch; }

void set_thread_log_switch(std::int32_t value) { t_log_switch = value; }

namespace {

// Leaves the line open in the shared buffer, for example "a.cpp(12): error: "; the caller adds the
// message and endl, which writes it.
logstream& start_line(const char* source_path, int line, level_t level) {
    logstream& s = log();
    put_narrow(s, source_path ? std::string_view(source_path) : std::string_view());
    s << u"(" << line << (level == level_t::error ? u"): error: " : u"): warning: ");
    return s;
}

}  // namespace

void write_line(const char* source_path, int line, level_t level, std::u16string_view message) {
    // Tested before inserting anything: a flush on a muted thread would also discard text that
    // other threads have in the shared buffer.
    if (t_log_switch == 0) return;
    start_line(source_path, line, level) << message << endl;
}

void write_line(const char* source_path, int line, level_t level, std::string_view narrow_message) {
    if (t_log_switch == 0) return;
    logstream& s = start_line(source_path, line, level);
    put_narrow(s, narrow_message) << endl;
}

void set_debug_output(debug_output_t sink) {
    auto& s = state();
    // Waits for a running call, so the old function is not called again once this returns.
    std::lock_guard lock(s.output_mutex);
    s.debug_output = std::move(sink);
}

void set_log_file_path(std::u16string path) {
    auto& s = state();
    std::lock_guard lock(s.path_mutex);
    s.path = std::move(path);
    // Marks the path as final: it is used as given, and no folder is created for it.
    s.path_built = true;
    s.path_set = true;
}

void forget_log_file_path() {
    auto& s = state();
    std::lock_guard lock(s.path_mutex);
    s.path.clear();
    s.path_built = false;
    // Lets the named file count again; its name was kept all along.
    s.path_set = false;
}

void set_named_log_file(std::u16string path) {
    auto& s = state();
    std::lock_guard lock(s.path_mutex);
    // Stored even while a set path is in force, ready for when that path is forgotten.
    s.named_path = std::move(path);
    if (!s.path_set) {
        s.path.clear();
        s.path_built = false;
    }
}

void write_debug_line(std::u16string_view text) {
    std::u16string line(text);
    line += u"\r\n";
    write_debug_output(line);
}

}  // namespace orvik::LOG

// The reference outlives the lock, and its text changes when the path is set, renamed or
// forgotten; append_to_file therefore works on a copy.
const std::u16string& GetLogFilePath() {
    auto& s = orvik::LOG::state();
    std::lock_guard lock(s.path_mutex);
    if (!s.path_built) {
        s.path = orvik::LOG::build_log_file_path(s.named_path);
        s.path_built = true;
    }
    return s.path;
}

bool LogFilePathBuilt() {
    auto& s = orvik::LOG::state();
    std::lock_guard lock(s.path_mutex);
    return s.path_built && !s.path.empty();
}

// Both destinations share one try block, so an exception from the debugger output also skips the
// file.
void LogAppendLine(std::u16string_view text, bool crlf) {
    try {
        if (crlf) {
            std::u16string line(text);
            line += u"\r\n";
            orvik::LOG::write_debug_output(line);
        } else if (!text.empty()) {
            orvik::LOG::write_debug_output(text);
        }
        orvik::LOG::append_to_file(text, crlf);
    } catch (...) {
        // Logging never interrupts the caller (out of memory included).
    }
}

void LogAppendLine(const char16_t* text, bool crlf) {
    LogAppendLine(text ? std::u16string_view(text) : std::u16string_view(), crlf);
}

void LogWriteLineA(platform::codepage::cp_t code_page, const char* text, bool crlf) {
    try {
        if (text) {
            std::u16string& wide = orvik::LOG::line_buffers().wide;
            wide.clear();
            const auto r = platform::codepage::to_utf16(code_page, std::string_view(text), wide);
            // Exactly 262144 units still pass; a longer result is treated like a failed conversion
            // and leaves only the line end.
            if (r.ok && wide.size() <= orvik::LOG::line_buffer_units) {
                LogAppendLine(std::u16string_view(wide), crlf);
                return;
            }
        }
        if (crlf) LogAppendLine(std::u16string_view(), true);
    } catch (...) {
    }
}

void LogWriteLineW(const char16_t* line) {
    if (orvik::LOG::t_log_switch == 0) return;
    LogAppendLine(line, true);
}

void DebugPrintfV(std::string_view format, std::span<const platform::fmt_arg_t> args) {
    if (orvik::LOG::t_log_switch == 0) return;
    const auto code_page = platform::codepage::thread_ansi();
    if (format.empty()) {
        LogWriteLineA(code_page, nullptr, true);
        return;
    }
    std::vector<char>& buffer = orvik::LOG::line_buffers().narrow;
    const auto r = platform::vformat_to(buffer.data(), buffer.size(), format, args);
    // An overflow keeps what fit (cut at 262143 characters); any other
    // formatting error leaves no text.
    if (r.status != platform::format_status_t::ok && r.status != platform::format_status_t::overflow) buffer[0] = 0;
    // The text ends at its first zero character. A zero at the front means an empty result or an
    // error, and null then asks for the line end alone.
    LogWriteLineA(code_page, buffer[0] != 0 ? buffer.data() : nullptr, true);
}
