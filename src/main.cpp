// Program entry. Kept small: the start-up order lives in the application shell.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/input_script.h"
#include "app/startup.h"
#include "graphics/program_start.h"
#include "platform/text.h"
#include "program/program_services.h"

namespace {

void usage() { std::fprintf(stderr, "usage: halvorine [--frames N] [--view NAME] [--input FILE] [--frame-step S]\n"); }

// A view is named like a data file of the "view" folder: letters, digits,
// '_' and '-' only, so the name can never lead elsewhere.
bool is_view_name(const char* name) {
    if (!*name) return false;
    for (const char* c = name; *c; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_' && *c != '-') return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // The process-wide values and hooks first, before the shell's entry.
    graphics::RunProgramStartup();
    shell::shell_options_t options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long long frames = std::strtoll(argv[++i], &end, 10);
            if (!end || *end || end == argv[i] || frames < 0) {
                std::fprintf(stderr, "halvorine: --frames takes a whole number, not \"%s\"\n", argv[i]);
                return 2;
            }
            options.frames = frames;
        } else if (std::strcmp(argv[i], "--view") == 0 && i + 1 < argc) {
            if (!is_view_name(argv[++i])) {
                std::fprintf(stderr, "halvorine: --view takes a name of letters, digits, '_' and '-', not \"%s\"\n",
                             argv[i]);
                return 2;
            }
            options.view = platform::text::utf8_to_utf16(argv[i]);
        } else if (std::strcmp(argv[i], "--input") == 0 && i + 1 < argc) {
            std::vector<shell::input_line_t> lines;
            std::string error;
            if (!shell::LoadInputScript(argv[++i], lines, error)) {
                std::fprintf(stderr, "halvorine: --input %s\n", error.c_str());
                return 2;
            }
            options.input = std::make_shared<shell::input_player_t>(std::move(lines));
        } else if (std::strcmp(argv[i], "--frame-step") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const double step = std::strtod(argv[++i], &end);
            if (!end || *end || end == argv[i] || !(step > 0 && step <= 1)) {
                std::fprintf(stderr, "halvorine: --frame-step takes seconds above 0 and at most 1, not \"%s\"\n", argv[i]);
                return 2;
            }
            options.frame_step = step;
        } else {
            usage();
            return 2;
        }
    }
    program::InstallProgramServices();
    return shell::ShellMain(options);
}
