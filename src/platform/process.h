// Starting another program: a new process of a program file, with no
// arguments but its own name, the environment and the working folder of
// this one. The file is executed directly, never through a shell, so no
// part of its name is read as a command.
//
// Threads: any thread may start a program; the new process inherits no
// descriptor of this one that is marked close-on-exec (the window's
// instance locks, the log).
#pragma once

#include <filesystem>

namespace platform::process {

enum class start_result_t {
    started,     // the process runs the program; it goes on by itself
    no_program,  // the file does not exist, is no regular file, or may not be executed
    failed,      // the system made no new process (limits, memory); last_error says which
};

struct start_outcome_t {
    start_result_t result = start_result_t::failed;
    int pid = 0;  // the new process, when started
};

// Starts the program file. Nobody waits for the new process: the caller
// ends soon after (a restart), or waits with wait_for_exit.
[[nodiscard]] start_outcome_t start_program(const std::filesystem::path& program);
// The same with the new process started in the working folder (an
// installer finds the files it came with there); no_program also when the
// folder cannot be entered.
[[nodiscard]] start_outcome_t start_program(const std::filesystem::path& program,
                                            const std::filesystem::path& working_folder);

// Waits until the process ends: its exit code, 128 + the signal that ended
// it, or -1 when it is no child of this process.
int wait_for_exit(int pid);

}  // namespace platform::process
