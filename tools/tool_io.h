// What the builders share: reading a source whole and writing an output so
// that a failed build never leaves a half-written file behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// One column a builder's table must have, in its place.
template <class Type>
struct wanted_column_t {
    const char* name;
    Type type;
    std::uint32_t size;
};

// Throws with the wanted header unless the table's columns are exactly these.
template <class Table, class Type>
void require_columns(const Table& table, std::initializer_list<wanted_column_t<Type>> want, const char* header) {
    bool same = table.columns.size() == want.size();
    auto column = table.columns.begin();
    for (auto w = want.begin(); same && w != want.end(); ++w, ++column)
        same = column->name == w->name && column->type == w->type && column->size == w->size;
    if (!same) throw std::runtime_error(std::string("the header must be ") + header);
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return text;
}

// Written beside the target, then moved over it.
inline void write_output(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::filesystem::path temp = path;
    temp += ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            throw std::runtime_error("cannot write " + path.string());
        }
    }
    std::filesystem::rename(temp, path);
}

// A whole number option value, or an error naming the option.
inline long number_option(const std::string& option, const char* value, long low, long high) {
    char* end = nullptr;
    const long v = value ? std::strtol(value, &end, 10) : 0;
    if (!value || !*value || *end || v < low || v > high)
        throw std::invalid_argument(option + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    return v;
}

// A command line: its positional arguments and its options ("--name", with
// the next argument as its value when the option takes one).
struct command_line_t {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    bool has(const std::string& option) const { return options.count(option) != 0; }
};

// Throws std::invalid_argument for an unknown option or a missing value.
inline command_line_t parse_command_line(int argc, char** argv, std::initializer_list<std::string_view> with_value,
                                         std::initializer_list<std::string_view> flags = {}) {
    command_line_t out;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, 2) != "--") {
            out.positional.emplace_back(arg);
            continue;
        }
        bool known = false;
        for (const auto option : with_value) {
            if (arg != option) continue;
            if (i + 1 >= argc) throw std::invalid_argument(std::string(arg) + " needs a value");
            out.options[std::string(arg)] = argv[++i];
            known = true;
        }
        for (const auto flag : flags) {
            if (arg != flag) continue;
            out.options[std::string(arg)] = "";
            known = true;
        }
        if (!known) throw std::invalid_argument("unknown option " + std::string(arg));
    }
    return out;
}

// A builder's entry: its command line (the source and the output, and the
// options it knows), then the work on the source. A wrong count of
// arguments prints the usage and ends with 2; a failure is printed as
// "<tool>: <source>: <reason>" (a bad option without the source) and ends
// with 1.
template <typename Work>
int run_builder(const char* tool, const char* usage, int argc, char** argv,
                std::initializer_list<std::string_view> with_value, std::initializer_list<std::string_view> flags,
                Work work) {
    try {
        const command_line_t cl = parse_command_line(argc, argv, with_value, flags);
        if (cl.positional.size() != 2) {
            std::fprintf(stderr, "usage: %s\n", usage);
            return 2;
        }
        const std::string& source = cl.positional[0];
        try {
            work(cl, source);
        } catch (const std::exception& e) {
            throw std::runtime_error(source + ": " + e.what());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", tool, e.what());
        return 1;
    }
    return 0;
}

}  // namespace tools
