#include "files/save_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string>

#include "files/debug_print.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/path.h"

namespace {

namespace err = platform::err;
namespace fs = std::filesystem;
using platform::path::status_t;

constexpr std::uint32_t save_flags = CFILE::flag_sequential_scan | CFILE::attribute_normal;

// Moves onto a busy target are tried again: 30 ms at first, doubling up to
// 250 ms, while less than a second has been spent waiting.
constexpr std::uint32_t first_delay_ms = 30;
constexpr std::uint32_t longest_delay_ms = 250;
constexpr std::uint32_t waiting_budget_ms = 1000;

// A previous file larger than this is not kept in memory for a failed
// in-place save.
constexpr std::uintmax_t largest_kept_file = 256u << 20;

bool worth_retrying(err::code_t code) {
    return code == err::access_denied || code == err::sharing_violation || code == err::lock_violation;
}

void log_file_error(std::u16string_view operation, err::code_t code, std::u16string_view path) {
    DebugPrintFileError(operation, code, path);
}
void log_file_error(std::u16string_view operation, err::code_t code, const fs::path& path) {
    DebugPrintFileError(operation, code, platform::path::to_game(path));
}

void log_temporary_path(const fs::path& temporary) {
    DebugPrintW(u" + \"%s\"", platform::path::to_game(temporary));
}

// Temporary files are "MWK", eight hex digits naming the target, four
// unique ones and ".TMP". A save killed between writing its temporary file
// and the move leaves that file behind; the next save of the same target
// knows it by the name and removes it. A temporary file is locked while its
// save runs, so a save in progress (in this process or another) is never
// taken for a leftover; the system drops the lock when its owner dies.
std::uint32_t target_tag(const fs::path& target) {
    const std::string name = target.filename().native();
    std::uint32_t hash = 2166136261u;  // FNV-1a of the file name
    for (const unsigned char c : name) hash = (hash ^ c) * 16777619u;
    return hash;
}

std::string temporary_prefix(std::uint32_t tag) { return platform::format(std::string_view("MWK%08X"), tag); }

bool is_temporary_of(const std::string& name, std::uint32_t tag) {
    const std::string prefix = temporary_prefix(tag);
    constexpr std::string_view suffix = ".TMP";
    if (name.size() != prefix.size() + 4 + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                       name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

bool same_file(int fd, const fs::path& path) {
    struct stat by_fd {}, by_name {};
    return ::fstat(fd, &by_fd) == 0 && ::stat(path.c_str(), &by_name) == 0 && by_fd.st_dev == by_name.st_dev &&
           by_fd.st_ino == by_name.st_ino;
}

// A temporary file, held locked for as long as this object lives.
struct temporary_t {
    temporary_t() = default;
    temporary_t(const temporary_t&) = delete;
    temporary_t& operator=(const temporary_t&) = delete;
    ~temporary_t() {
        if (lock_fd >= 0) ::close(lock_fd);
    }
    fs::path path;
    int lock_fd = -1;
};

// Removes what earlier saves of the target left behind: temporary files of
// its name that nobody holds locked.
void remove_leftovers(const fs::path& folder, std::uint32_t tag) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path candidate = it->path();
        if (!is_temporary_of(candidate.filename().string(), tag)) continue;
        const int fd = ::open(candidate.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && same_file(fd, candidate)) ::unlink(candidate.c_str());
        ::close(fd);
    }
}

// Makes an empty temporary file for the target in the folder, locked, so
// that no other file is taken; an empty path when none can be made there
// (errno says why).
void make_temporary_file(const fs::path& folder, std::uint32_t tag, temporary_t& out) {
    static std::atomic<std::uint32_t> next{static_cast<std::uint32_t>(platform::clock::counter())};
    const std::string prefix = temporary_prefix(tag);
    for (std::uint32_t tries = 0; tries < 0x10000; ++tries) {
        const std::uint32_t unique = next.fetch_add(1) & 0xFFFF;
        const fs::path candidate = folder / (prefix + platform::format(std::string_view("%04X.TMP"), unique));
        const int fd = orvik::files::sys_open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno != EEXIST) return;
            continue;
        }
        // Another save's clean-up may have taken the file between its making
        // and the lock: then it is not ours any more.
        if (::flock(fd, LOCK_EX) == 0 && same_file(fd, candidate)) {
            out.path = candidate;
            out.lock_fd = fd;
            return;
        }
        ::close(fd);
    }
    errno = EEXIST;
}

std::optional<std::string> read_previous(const fs::path& target) {
    std::error_code ec;
    if (!fs::is_regular_file(target, ec)) return std::nullopt;
    const std::uintmax_t size = fs::file_size(target, ec);
    if (ec || size > largest_kept_file) return std::nullopt;
    CFILE file;
    if (!file.open(platform::path::to_game(target), CFILE::generic_read, CFILE::share_all, CFILE::open_existing,
                   save_flags))
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::uint32_t read = 0;
    if (!file.read(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &read) || read != bytes.size())
        return std::nullopt;
    file.close(false);
    return bytes;
}

// The target on disk; a refused name is logged as a failed open.
platform::path::resolved_t resolve_target(std::u16string_view path, std::u16string_view open_operation) {
    platform::path::resolved_t resolved = platform::path::resolve_absolute(path);
    if (resolved.status == status_t::refused) {
        err::set_last_error(err::invalid_name);
        log_file_error(open_operation, err::invalid_name, path);
    }
    return resolved;
}

// No temporary file can be made: the save goes in place, which a crash
// can tear, so it says so in the log and always reaches the disk before it
// reports success.
int save_in_place(std::u16string_view path, const file_writer_t& writer, err::code_t why) {
    DebugPrintW(u"SaveFile:GetTempFileName: error. %lu", why);
    DebugPrintW(u" + \"%s\"", path);
    return SaveFileNoTmp(path, writer, true);
}

int run_writer(const file_writer_t& writer, CFILE& file) {
    if (!writer) return 0;
    try {
        return writer(file);
    } catch (...) {
        return 0;
    }
}

}  // namespace

int StandardWriter::operator()(CFILE& file) const {
    if (!data) return 1;
    std::uint32_t written = 0;
    if (!file.write(data, size, &written)) {
        log_file_error(u"StandardWriter:CFILE::write", file.last_error(), file.native_path());
        return 0;
    }
    if (written != size) {
        // What did not reach the file is lost: that is a failed write.
        file.set_last_error(err::disk_full);
        log_file_error(u"StandardWriter:CFILE::write", file.last_error(), file.native_path());
        return 0;
    }
    return 1;
}

int SaveFile(std::u16string_view path, const file_writer_t& writer, bool write_through) {
    // Every save is flushed and its folder synced before it reports success,
    // so asking for write-through changes nothing more here.
    (void)write_through;
    if (!writer) {
        DebugPrintW(u"SaveFile:writer: error. --");
        return 0;
    }
    platform::path::resolved_t resolved = resolve_target(path, u"SaveFile:CFILE::open");
    if (resolved.status == status_t::refused) return 0;
    if (resolved.status == status_t::parent_missing) {
        // A new profile's first save meets no save folder yet: the folder is
        // made here, so that this save too goes through a temporary file.
        std::error_code ec;
        fs::create_directories(resolved.path.parent_path(), ec);
        resolved = platform::path::resolve_absolute(path);
        if (resolved.status == status_t::parent_missing) return save_in_place(path, writer, err::path_not_found);
    }
    const fs::path& target = resolved.path;
    const fs::path folder = target.parent_path();
    const std::uint32_t tag = target_tag(target);
    remove_leftovers(folder, tag);
    temporary_t held;
    make_temporary_file(folder, tag, held);
    if (held.path.empty()) return save_in_place(path, writer, err::from_errno(errno, folder));
    const fs::path& temporary = held.path;

    CFILE file;
    if (!file.open(platform::path::to_game(temporary), CFILE::generic_write, CFILE::share_all, CFILE::create_always,
                   save_flags)) {
        log_file_error(u"SaveFile:CFILE::open", file.last_error(), target);
        log_temporary_path(temporary);
        ::unlink(temporary.c_str());
        return 0;
    }
    const int written = run_writer(writer, file);
    // The data must be on the disk before the name points at it.
    const bool flushed = written == 0 || file.flush();
    file.close(false);
    if (written == 0 || !flushed) {
        if (written == 0)
            DebugPrintW(u"SaveFile:writer: error. --");
        else
            log_file_error(u"SaveFile:CFILE::flush", file.last_error(), target);
        log_temporary_path(temporary);
        ::unlink(temporary.c_str());
        return 0;
    }

    std::uint32_t waited = 0;
    std::uint32_t delay = first_delay_ms;
    err::code_t code = err::success;
    for (;;) {
        if (orvik::files::sys_rename(temporary.c_str(), target.c_str()) == 0) {
            orvik::files::sync_folder(folder);
            return 1;
        }
        code = err::from_errno(errno, target);
        err::set_last_error(code);
        if (!worth_retrying(code) || waited >= waiting_budget_ms) break;
        orvik::files::sys_sleep(delay);
        waited += delay;
        delay = std::min(delay * 2, longest_delay_ms);
    }
    log_file_error(u"SaveFile:MoveFileEx", code, target);
    log_temporary_path(temporary);
    ::unlink(temporary.c_str());
    err::set_last_error(code);
    return 0;
}

int SaveFile(std::u16string_view path, const void* data, std::uint32_t size, bool write_through) {
    return SaveFile(path, StandardWriter{data, size}, write_through);
}

int SaveFileNoTmp(std::u16string_view path, const file_writer_t& writer, bool flush) {
    // Without a writer there is nothing to write: the target is not touched.
    if (!writer) {
        DebugPrintW(u"SaveFileNoTmp:writer: error. --");
        return 0;
    }
    const platform::path::resolved_t resolved = resolve_target(path, u"SaveFileNoTmp:CFILE::open");
    if (resolved.status == status_t::refused) return 0;
    const std::optional<std::string> previous =
        resolved.status == status_t::ok ? read_previous(resolved.path) : std::nullopt;

    CFILE file;
    if (!file.open(path, CFILE::generic_write, CFILE::share_all, CFILE::create_always, save_flags)) {
        log_file_error(u"SaveFileNoTmp:CFILE::open", file.last_error(), path);
        return 0;
    }
    int written = run_writer(writer, file);
    if (written != 0 && flush && !file.flush()) written = 0;
    const fs::path written_path = file.native_path();
    file.close(false);
    if (written != 0) {
        // A file made here is only found after a crash once its folder entry is on the disk too.
        if (flush) orvik::files::sync_folder(written_path.parent_path());
        return 1;
    }

    DebugPrintW(u"SaveFileNoTmp:writer: error. --");
    if (previous) {
        // The write went wrong halfway: put the old content back.
        CFILE restore;
        const bool restored =
            restore.open(path, CFILE::generic_write, CFILE::share_all, CFILE::create_always, save_flags) &&
            StandardWriter{previous->data(), static_cast<std::uint32_t>(previous->size())}(restore) != 0 &&
            restore.flush();
        if (!restored) log_file_error(u"SaveFileNoTmp:restore", restore.last_error(), path);
    }
    err::set_last_error(file.last_error() != err::success ? file.last_error() : err::write_fault);
    return 0;
}

int SaveFileNoTmp(std::u16string_view path, const void* data, std::uint32_t size) {
    return SaveFileNoTmp(path, StandardWriter{data, size}, true);
}
