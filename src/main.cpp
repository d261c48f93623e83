// Program entry. Kept small: the start-up order lives in the application shell.
#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "app/startup.h"
#include "graphics/program_start.h"
#include "olib/random_id.h"
#include "program/program_services.h"

int main(int argc, char** argv) {
    shell::command_line_t command_line;
    std::string error;
    if (!shell::ParseCommandLine(argc - 1, argv + 1, command_line, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    // A replay's seed before the start-up draws the run's seeds from it.
    if (command_line.seed) SeedRandomIds(*command_line.seed);
    // The process-wide values and hooks first, before the shell's entry.
    graphics::RunProgramStartup();
    program::InstallProgramServices();
    return shell::ShellMain(command_line.shell);
}
