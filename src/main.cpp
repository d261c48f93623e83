// Program entry. Kept small: the start-up order lives in the application shell.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/window.h"

namespace {

void usage() { std::fprintf(stderr, "usage: halvorine [--frames N]\n"); }

}  // namespace

int main(int argc, char** argv) {
    long frames = -1;  // run until the window is closed
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            char* end = nullptr;
            frames = std::strtol(argv[++i], &end, 10);
            if (!end || *end || frames < 0) {
                std::fprintf(stderr, "halvorine: --frames takes a whole number, not \"%s\"\n", argv[i]);
                return 2;
            }
        } else {
            usage();
            return 2;
        }
    }

    std::string error;
    auto window = platform::window::main_window_t::open({}, error);
    if (!window) {
        std::fprintf(stderr, "halvorine: %s\n", error.c_str());
        return 1;
    }
    for (long n = 0; frames < 0 || n < frames; ++n) {
        if (!window->pump_events()) break;
        window->clear(0.0f, 0.0f, 0.0f, 1.0f);
        window->present();
    }
    return 0;
}
