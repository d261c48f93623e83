/*
 * Turns the argument list into shell options and an optional seed, walking it in pairs of an
 * option and its value. Small checkers judge the view name and the seed, and the input script is
 * loaded here, so one that cannot be read counts as a command line error. The first bad pair ends
 * the walk with a message; the values of earlier pairs are by then already stored in the output.
 */
#include "app/command_line.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "app/input_script.h"
#include "platform/text.h"

namespace shell {

namespace {

// A view is named like a data file of the "view" folder: letters, digits,
// '_' and '-' only, so the name can never lead elsewhere.
bool is_view_name(const char* name) {
    if (!*name) return false;
    for (const char* c = name; *c; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_' && *c != '-') return false;
    return true;
}

// Decimal digits only, 0 to 2^32 - 1.
bool parse_seed(const char* text, std::uint32_t& seed) {
    if (!*text) return false;
    for (const char* c = text; *c; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
    // strtoull reports overflow through errno and leaves it alone on success, so a stale ERANGE
    // would refuse a good seed.
    errno = 0;
    const unsigned long long value = std::strtoull(text, nullptr, 10);
    // With a 64-bit unsigned long long, 4294967296 parses without ERANGE and is caught by the
    // comparison; a number too long for 64 bits is caught by errno.
    if (errno == ERANGE || value > 0xFFFFFFFFull) return false;
    seed = static_cast<std::uint32_t>(value);
    return true;
}

}  // namespace

bool ParseCommandLine(int argc, const char* const* argv, command_line_t& out, std::string& error) {
    shell_options_t& options = out.shell;
    for (int i = 0; i < argc; ++i) {
        const char* option = argv[i];
        // Every option takes a value, so a last option standing alone is refused before its name
        // is compared.
        if (i + 1 >= argc) {
            error = command_line_usage;
            return false;
        }
        const char* value = argv[++i];
        if (std::strcmp(option, "--frames") == 0) {
            char* end = nullptr;
            const long long frames = std::strtoll(value, &end, 10);
            // An empty value leaves end at its start, where *end is zero as well, so end == value
            // is what refuses it; "12x" is refused by *end.
            if (!end || *end || end == value || frames < 0) {
                error = std::string("halvorine: --frames takes a whole number, not \"") + value + "\"";
                return false;
            }
            options.frames = frames;
        } else if (std::strcmp(option, "--view") == 0) {
            if (!is_view_name(value)) {
                error = std::string("halvorine: --view takes a name of letters, digits, '_' and '-', not \"") + value +
                        "\"";
                return false;
            }
            options.view = platform::text::utf8_to_utf16(value);
        } else if (std::strcmp(option, "--input") == 0) {
            std::vector<input_line_t> lines;
            std::string load_error;
            if (!LoadInputScript(value, lines, load_error)) {
                error = "halvorine: --input " + load_error;
                return false;
            }
            options.input = std::make_shared<input_player_t>(std::move(lines));
        } else if (std::strcmp(option, "--frame-step") == 0) {
            char* end = nullptr;
            const double step = std::strtod(value, &end);
            // Written as a negated range so that "nan", which strtod accepts and which fails both
            // comparisons, is refused too.
            if (!end || *end || end == value || !(step > 0 && step <= 1)) {
                error = std::string("halvorine: --frame-step takes seconds above 0 and at most 1, not \"") + value +
                        "\"";
                return false;
            }
            options.frame_step = step;
        } else if (std::strcmp(option, "--seed") == 0) {
            std::uint32_t seed = 0;
            if (!parse_seed(value, seed)) {
                error = std::string("halvorine: --seed takes a whole number from 0 to 4294967295, not \"") + value +
                        "\"";
                return false;
            }
            out.seed = seed;
        } else {
            error = command_line_usage;
            return false;
        }
    }
    return true;
}

}  // namespace shell
