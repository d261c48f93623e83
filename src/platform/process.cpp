/*
 * Checks a program file and an optional working folder, then hands both to posix_spawn with a
 * clean signal state. Both start_program overloads go through start_in, which sets last_error on
 * each path that starts nothing. The two small structs own the spawn settings and release them
 * when start_in returns. A started pid can then be given to wait_for_exit, which reaps the child.
 */
#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/error.h"

extern char** environ;

namespace platform::process {

namespace {

// The signal state the new program starts with: nothing blocked, nothing
// ignored, whatever this process had set.
struct spawn_attributes_t {
    posix_spawnattr_t attributes{};
    bool made = false;
    spawn_attributes_t() {
        if (::posix_spawnattr_init(&attributes) != 0) return;
        made = true;
        // The two sets take effect only through the flags set below. Ignored signals would
        // otherwise stay ignored across exec.
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        (void)::posix_spawnattr_setsigmask(&attributes, &none);
        (void)::posix_spawnattr_setsigdefault(&attributes, &all);
        (void)::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~spawn_attributes_t() {
        if (made) ::posix_spawnattr_destroy(&attributes);
    }
    // A copy would make two destructors destroy the same attributes object.
    spawn_attributes_t(const spawn_attributes_t&) = delete;
    spawn_attributes_t& operator=(const spawn_attributes_t&) = delete;
};

// The new process enters the working folder before it runs the program.
struct spawn_actions_t {
    posix_spawn_file_actions_t actions{};
    bool made = false;
    explicit spawn_actions_t(const std::filesystem::path& folder) {
        if (::posix_spawn_file_actions_init(&actions) != 0) return;
        made = ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) == 0;
    }
    ~spawn_actions_t() { ::posix_spawn_file_actions_destroy(&actions); }
    spawn_actions_t(const spawn_actions_t&) = delete;
    spawn_actions_t& operator=(const spawn_actions_t&) = delete;
};

start_outcome_t start_in(const std::filesystem::path& program, const std::filesystem::path* working_folder) {
    struct stat info {};
    // stat follows symbolic links, so a link to an executable regular file passes.
    if (program.empty() || ::stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::access(program.c_str(), X_OK) != 0) {
        err::set_last_error(err::file_not_found);
        return {start_result_t::no_program, 0};
    }
    spawn_attributes_t attributes;
    if (!attributes.made) {
        err::set_last_error(err::not_enough_memory);
        return {start_result_t::failed, 0};
    }
    struct stat folder_info {};
    // A failed change of folder in the child comes back as posix_spawn's own error, where ENOENT
    // could equally mean the program, so the folder is tested first.
    if (working_folder && (::stat(working_folder->c_str(), &folder_info) != 0 || !S_ISDIR(folder_info.st_mode))) {
        err::set_last_error(err::path_not_found);
        return {start_result_t::no_program, 0};
    }
    // Stays empty without a working folder, and posix_spawn then gets a null actions pointer.
    std::optional<spawn_actions_t> actions;
    if (working_folder) {
        actions.emplace(*working_folder);
        if (!actions->made) {
            err::set_last_error(err::not_enough_memory);
            return {start_result_t::failed, 0};
        }
    }
    // An absolute path, so that entering the working folder cannot change
    // which file runs.
    std::error_code absolute_error;
    std::string name = std::filesystem::absolute(program, absolute_error).string();
    if (absolute_error) name = program.string();
    char* arguments[] = {name.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn, not posix_spawnp: the path is taken as it is, never
    // looked up in PATH.
    const int error = ::posix_spawn(&pid, name.c_str(), actions ? &actions->actions : nullptr,
                                    &attributes.attributes, arguments, environ);
    // posix_spawn returns the error number instead of setting errno. ENOENT is still possible
    // after the checks, for instance when a script's interpreter does not exist.
    if (error != 0) {
        err::set_last_error(err::from_errno(error, program));
        return {error == ENOENT || error == EACCES || error == ENOEXEC ? start_result_t::no_program
                                                                       : start_result_t::failed,
                0};
    }
    return {start_result_t::started, static_cast<int>(pid)};
}

}  // namespace

start_outcome_t start_program(const std::filesystem::path& program) { return start_in(program, nullptr); }

start_outcome_t start_program(const std::filesystem::path& program, const std::filesystem::path& working_folder) {
    return start_in(program, &working_folder);
}

// Also reaps the child, so a pid can be waited for once. A normal exit with code 3 gives 3, and
// death by SIGKILL (9) gives 137.
int wait_for_exit(int pid) {
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(static_cast<pid_t>(pid), &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace platform::process
