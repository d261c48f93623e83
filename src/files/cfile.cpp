/*
 * Wraps one file descriptor and turns partial system transfers into whole reads and writes. open()
 * resolves the game path, translates the access and disposition values into system flags and keeps
 * the descriptor only once every check has passed; the other operations fail with invalid_handle
 * until then. Errors go through fail(), which records them in the object and for the thread. Opens
 * and writes pass through replaceable hooks, while reads, seeks and flushes call the system
 * directly.
 */
#include "files/cfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/clock.h"
#include "platform/path.h"

namespace err = platform::err;

// The returned object is shared and has no lock, so hooks must be set while no other thread is
// using files.
file_io_hooks_t& FileIoHooks() {
    static file_io_hooks_t hooks;
    return hooks;
}

namespace orvik::files {

int sys_open(const char* path, int flags, unsigned mode) {
    // A hook's result is returned as it is; the retry after an interrupting signal covers only the
    // real call.
    if (const auto& hook = FileIoHooks().open) return hook(path, flags, mode);
    int fd;
    do {
        fd = ::open(path, flags, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// May write fewer bytes than asked; CFILE::write() loops over the rest.
long sys_write(int fd, const void* data, std::size_t size) {
    if (const auto& hook = FileIoHooks().write) return hook(fd, data, size);
    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

int sys_rename(const char* from, const char* to) {
    if (const auto& hook = FileIoHooks().rename) return hook(from, to);
    return std::rename(from, to);
}

void sys_sleep(std::uint32_t milliseconds) {
    if (const auto& hook = FileIoHooks().sleep) return hook(milliseconds);
    platform::clock::sleep_ms(milliseconds);
}

// Flushing a file does not cover the folder entry that names it, so a move needs this as well to
// survive a power loss. O_DIRECTORY makes the open fail on anything but a folder.
bool sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace orvik::files

namespace {

int open_flags(std::uint32_t access, std::uint32_t disposition, std::uint32_t flags) {
    // Keeps the descriptor from leaking into programs started by exec.
    int f = O_CLOEXEC;
    const bool reading = (access & CFILE::generic_read) != 0;
    const bool writing = (access & CFILE::generic_write) != 0;
    // Read and write are separate bits here but one combined mode for the system. With neither bit
    // set the file is opened for reading.
    f |= reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
    switch (disposition) {
    // O_EXCL makes the open fail when the file already exists; create_always empties it instead.
    case CFILE::create_new: f |= O_CREAT | O_EXCL; break;
    case CFILE::create_always: f |= O_CREAT | O_TRUNC; break;
    case CFILE::open_always: f |= O_CREAT; break;
    case CFILE::truncate_existing: f |= O_TRUNC; break;
    // open_existing needs no extra flag: without O_CREAT a missing file is an error.
    default: break;
    }
    if (flags & CFILE::flag_write_through) f |= O_DSYNC;
    return f;
}

bool valid_disposition(std::uint32_t disposition) {
    return disposition >= CFILE::create_new && disposition <= CFILE::truncate_existing;
}

}  // namespace

// Always returns false, so that a caller can record the error and leave in one statement.
bool CFILE::fail(err::code_t code) {
    last_error_ = code;
    err::set_last_error(code);
    return false;
}

void CFILE::set_last_error(err::code_t code) { fail(code); }

bool CFILE::open(std::u16string_view name, std::uint32_t access, std::uint32_t, std::uint32_t disposition,
                 std::uint32_t flags) {
    // Comes before any check, so even a refused open gives up the file held until now.
    close();
    if (!valid_disposition(disposition)) return fail(err::invalid_parameter);
    const bool writing = (access & generic_write) != 0;
    // The second attempt happens only after folders were created for a writer. The name is
    // resolved again because the path on disk has changed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const platform::path::resolved_t resolved = platform::path::resolve_absolute(name);
        if (resolved.status == platform::path::status_t::refused) return fail(err::invalid_name);
        path_ = resolved.path;
        if (resolved.status == platform::path::status_t::parent_missing) {
            if (!writing || attempt > 0) return fail(err::path_not_found);
            std::error_code ec;
            // The error code is not looked at: if the folder could not be made, the next attempt
            // fails and reports it.
            std::filesystem::create_directories(path_.parent_path(), ec);
            continue;
        }
        const int fd = orvik::files::sys_open(path_.c_str(), open_flags(access, disposition, flags), 0666);
        if (fd < 0) {
            const err::code_t code = err::from_errno(errno, path_);
            // The name resolved, yet the open found no path, as when a folder vanishes in between.
            // A writer gets the same single retry.
            if (code == err::path_not_found && writing && attempt == 0) {
                std::error_code ec;
                std::filesystem::create_directories(path_.parent_path(), ec);
                continue;
            }
            return fail(code);
        }
        struct stat st {};
        // The system lets a folder be opened for reading, so only the descriptor can tell. It is
        // not in fd_ yet and must be closed by hand.
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            // A folder is not a file to read or write.
            ::close(fd);
            return fail(err::access_denied);
        }
        if (flags & flag_sequential_scan) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        if (flags & flag_random_access) ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
        // Set only here, so a failed open leaves the object closed, although native_path() may
        // already hold the path that was tried.
        fd_ = fd;
        writable_ = writing;
        last_error_ = err::success;
        return true;
    }
    return fail(err::path_not_found);
}

bool CFILE::seek(std::uint64_t position) {
    if (fd_ < 0) return fail(err::invalid_handle);
    // The system's offset is signed; a larger position would turn negative.
    if (position > static_cast<std::uint64_t>(INT64_MAX)) return fail(err::invalid_parameter);
    if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) return fail(err::from_errno(errno));
    return true;
}

bool CFILE::write(const void* data, std::uint32_t count, std::uint32_t* written) {
    if (written) *written = 0;
    if (fd_ < 0) return fail(err::invalid_handle);
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint32_t done = 0;
    // If 10 bytes are asked for and the system takes 6, the next round offers the 4 left from
    // offset 6. On an error, written still tells how many bytes went out before it.
    while (done < count) {
        const long n = orvik::files::sys_write(fd_, bytes + done, count - done);
        if (n < 0) {
            if (written) *written = done;
            return fail(err::from_errno(errno));
        }
        // The result is still true, so a caller that needs all its bytes must compare written with
        // count.
        if (n == 0) break;  // the system took nothing more: a short write
        done += static_cast<std::uint32_t>(n);
    }
    if (written) *written = done;
    return true;
}

bool CFILE::read(void* data, std::uint32_t count, std::uint32_t* read) {
    if (read) *read = 0;
    if (fd_ < 0) return fail(err::invalid_handle);
    auto* bytes = static_cast<unsigned char*>(data);
    std::uint32_t done = 0;
    // Keeps reading until count is reached, so success with fewer bytes means the end of the file.
    while (done < count) {
        const ssize_t n = ::read(fd_, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (read) *read = done;
            return fail(err::from_errno(errno));
        }
        if (n == 0) break;  // end of file
        done += static_cast<std::uint32_t>(n);
    }
    if (read) *read = done;
    return true;
}

bool CFILE::flush() {
    if (fd_ < 0) return fail(err::invalid_handle);
    if (::fsync(fd_) != 0) return fail(err::from_errno(errno));
    return true;
}

void CFILE::close(bool flush_first) {
    if (fd_ < 0) return;
    // A failed flush does not stop the close; it shows only in last_error() and the thread's last
    // error.
    if (flush_first && writable_) flush();
    ::close(fd_);
    // Makes a second close, including the destructor's, do nothing.
    fd_ = -1;
    writable_ = false;
}
