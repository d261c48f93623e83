// The program's command line: the shell's options and the run's seed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/startup.h"

namespace shell {

struct command_line_t {
    shell_options_t shell;
    // --seed N: the seed of the process-wide random identifiers, so that
    // the run's seeds and every engine drawn from them repeat (a replay);
    // none for a fresh seed from the system.
    std::optional<std::uint32_t> seed;
};

// The usage line printed for an unknown option.
inline constexpr const char* command_line_usage =
    "usage: halvorine [--frames N] [--view NAME] [--input FILE] [--frame-step S] [--seed N]";

// Reads the arguments after the program's name. False with the message to
// print when an option is unknown, lacks its value or has a bad one.
bool ParseCommandLine(int argc, const char* const* argv, command_line_t& out, std::string& error);

}  // namespace shell
