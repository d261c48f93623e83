/*
 * Finds folders from the environment, the password database and /proc, and creates or checks none
 * of them. A lookup that fails gives an empty path, which each later step passes on instead of
 * appending to it, so callers must test for empty before joining a name. Only the executable's
 * path is cached.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform::folders {

namespace fs = std::filesystem;

namespace {

constexpr const char* game_folder_name = "halvorine";

// The environment is read on every call: it is cheap, and tests and
// launchers change it.
fs::path absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // Unset, empty and relative values all end here, so callers need one empty() test before
    // falling back.
    if (!value || value[0] != '/') return {};
    return fs::path(value);
}

fs::path home_folder() {
    if (fs::path home = absolute_env("HOME"); !home.empty()) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // ERANGE means the entry did not fit. From 16384 bytes the buffer doubles up to 1 MiB; if that
    // fails too, found stays null.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // pw_dir points into buffer, so it is copied into a path before returning.
    if (found && found->pw_dir && found->pw_dir[0] == '/') return fs::path(found->pw_dir);
    // No home at all: an empty path, so that nothing is written relative to
    // whatever the working folder happens to be.
    return {};
}

fs::path xdg_folder(const char* variable, const char* below_home) {
    if (fs::path value = absolute_env(variable); !value.empty()) return value;
    fs::path home = home_folder();
    // Joining onto an empty home would give the relative path ".local/share".
    return home.empty() ? home : home / below_home;
}

fs::path read_program_path() {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // readlink cuts long targets silently and adds no terminator, so a full buffer counts as
        // cut: 256 bytes returned means another try with 512.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return fs::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

fs::path program_path() {
    // The executable does not move while it runs.
    static const fs::path path = read_program_path();
    return path;
}

fs::path program_folder() { return program_path().parent_path(); }

fs::path data_home() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }

fs::path config_home() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }

fs::path cache_home() { return xdg_folder("XDG_CACHE_HOME", ".cache"); }

fs::path user_data_folder() {
    fs::path base = data_home();
    return base.empty() ? base : base / game_folder_name;
}

fs::path settings_folder() {
    fs::path base = config_home();
    return base.empty() ? base : base / game_folder_name;
}

fs::path temp_folder() {
    if (fs::path tmp = absolute_env("TMPDIR"); !tmp.empty()) return tmp;
    return fs::path("/tmp");
}

}  // namespace platform::folders
