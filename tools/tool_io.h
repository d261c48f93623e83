// What the builders share: reading a source whole and writing an output so
// that a failed build never leaves a half-written file behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tools {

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

}  // namespace tools
