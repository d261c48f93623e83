// CFILE: the owner of one open file. Every file the program opens goes
// through it. Names are full game paths (wide, '\' or '/' separators, any
// letter case), resolved against what is on disk; a name with a ".."
// component or that is not absolute is refused, never handed to the system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/error.h"

class CFILE {
public:
    // Access, share modes, creation dispositions and flags, with the values
    // the game passes.
    static constexpr std::uint32_t generic_read = 0x80000000u;
    static constexpr std::uint32_t generic_write = 0x40000000u;
    static constexpr std::uint32_t share_read = 1;
    static constexpr std::uint32_t share_write = 2;
    static constexpr std::uint32_t share_delete = 4;
    static constexpr std::uint32_t share_all = 7;
    static constexpr std::uint32_t create_new = 1;
    static constexpr std::uint32_t create_always = 2;
    static constexpr std::uint32_t open_existing = 3;
    static constexpr std::uint32_t open_always = 4;
    static constexpr std::uint32_t truncate_existing = 5;
    static constexpr std::uint32_t attribute_normal = 0x80;
    static constexpr std::uint32_t flag_write_through = 0x80000000u;
    static constexpr std::uint32_t flag_random_access = 0x10000000u;
    static constexpr std::uint32_t flag_sequential_scan = 0x08000000u;

    CFILE() = default;
    ~CFILE() { close(); }
    CFILE(const CFILE&) = delete;
    CFILE& operator=(const CFILE&) = delete;

    // Closes a file still open, then opens the path. Share modes have no
    // meaning on this system and are accepted as given. With write access,
    // a missing folder on the way is created and the open tried once more.
    // False with last_error() set (and the thread's last error) on failure.
    bool open(std::u16string_view path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
              std::uint32_t flags);
    // Moves to an absolute position.
    bool seek(std::uint64_t position);
    // Writes count bytes; written (when given) receives the bytes actually
    // written, which may be fewer without an error.
    bool write(const void* data, std::uint32_t count, std::uint32_t* written = nullptr);
    // Reads up to count bytes; read receives how many came.
    bool read(void* data, std::uint32_t count, std::uint32_t* read);
    // Flushes the file's data to the disk.
    bool flush();
    // Flushes (when asked and the file was opened for writing) and closes;
    // nothing when no file is open.
    void close(bool flush_first = true);

    bool is_open() const { return fd_ >= 0; }
    platform::err::code_t last_error() const { return last_error_; }
    // Stores an error found by a caller (a short write, say).
    void set_last_error(platform::err::code_t code);
    // The native path of the open file.
    const std::filesystem::path& native_path() const { return path_; }

private:
    bool fail(platform::err::code_t code);
    int fd_ = -1;
    bool writable_ = false;  // only a file opened for writing has anything to flush
    platform::err::code_t last_error_ = 0;
    std::filesystem::path path_;
};

// The system calls under files and saving, replaceable so that tests can
// make an open, a write or a move fail, a write short, and the waits
// between move attempts instant. An empty member uses the system's own.
struct file_io_hooks_t {
    std::function<int(const char* path, int flags, unsigned mode)> open;                // fd, or -1 and errno
    std::function<long(int fd, const void* data, std::size_t size)> write;             // bytes, or -1 and errno
    std::function<int(const char* from, const char* to)> rename;                      // 0, or -1 and errno
    std::function<void(std::uint32_t milliseconds)> sleep;
};

file_io_hooks_t& FileIoHooks();

namespace orvik::files {

// The hooked system calls.
int sys_open(const char* path, int flags, unsigned mode);
long sys_write(int fd, const void* data, std::size_t size);
int sys_rename(const char* from, const char* to);
void sys_sleep(std::uint32_t milliseconds);

// Flushes a folder's entries (after a file was moved into it).
bool sync_folder(const std::filesystem::path& folder);

}  // namespace orvik::files
