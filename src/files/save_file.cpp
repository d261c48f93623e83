#include "files/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

// An empty file "MWK" + hex number + ".TMP" in the folder, made so that no
// other file is taken; empty when none can be made there.
fs::path make_temporary_file(const fs::path& folder) {
    static std::atomic<std::uint32_t> next{static_cast<std::uint32_t>(platform::clock::counter())};
    for (std::uint32_t tries = 0; tries < 0x10000; ++tries) {
        const std::uint32_t unique = next.fetch_add(1) & 0xFFFF;
        if (unique == 0) continue;
        const fs::path candidate = folder / platform::format(std::string_view("MWK%X.TMP"), unique);
        const int fd = orvik::files::sys_open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST) return {};
    }
    return {};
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
    if (!writer) {
        DebugPrintW(u"SaveFile:writer: error. --");
        return 0;
    }
    const platform::path::resolved_t resolved = resolve_target(path, u"SaveFile:CFILE::open");
    if (resolved.status == status_t::refused) return 0;
    if (resolved.status == status_t::parent_missing) return SaveFileNoTmp(path, writer, write_through);
    const fs::path& target = resolved.path;
    const fs::path folder = target.parent_path();
    const fs::path temporary = make_temporary_file(folder);
    if (temporary.empty()) return SaveFileNoTmp(path, writer, write_through);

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
    file.close(false);
    if (written != 0) return 1;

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
