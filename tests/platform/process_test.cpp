// Starting a program in a working folder of its own: the program runs there
// (not in the caller's folder), its name is never read by a shell, and a
// folder that is not there starts nothing.

#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(Process, AProgramStartsInItsWorkingFolder) {
    const fs::path home = fs::temp_directory_path() / ("h_process_" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "run");
    // A name a shell would split and expand.
    const fs::path program = home / "set up;$(x).sh";
    std::ofstream(program) << "#!/bin/sh\npwd > where.txt\n";
    ::chmod(program.c_str(), 0700);

    const platform::process::start_outcome_t started = platform::process::start_program(program, home / "run");
    ASSERT_EQ(started.result, platform::process::start_result_t::started);
    EXPECT_EQ(platform::process::wait_for_exit(started.pid), 0);
    std::ifstream in(home / "run" / "where.txt");
    std::string where;
    std::getline(in, where);
    EXPECT_EQ(fs::path(where), fs::canonical(home / "run"));

    EXPECT_EQ(platform::process::start_program(program, home / "missing").result,
              platform::process::start_result_t::no_program);
    fs::remove_all(home);
}

}  // namespace
