// Helpers for tests that must show a secret went nowhere.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

// Sets or unsets an environment variable for one test and puts it back.
class scoped_env_t {
public:
    scoped_env_t(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~scoped_env_t() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    scoped_env_t(const scoped_env_t&) = delete;
    scoped_env_t& operator=(const scoped_env_t&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// True when any file below root (or root itself) holds the bytes.
inline bool any_file_holds(const std::filesystem::path& root, const std::string& needle) {
    auto holds = [&](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return bytes.find(needle) != std::string::npos;
    };
    std::error_code ec;
    if (std::filesystem::is_regular_file(root, ec)) return holds(root);
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && holds(it->path())) return true;
    return false;
}
