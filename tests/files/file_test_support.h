// Fixtures for the file layer's tests: a temporary folder tree made and
// removed by the test, and the log lines written while a test runs.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "olib/log_stream.h"
#include "platform/path.h"
#include "platform/text.h"

namespace files_test {

// Wide text for failure messages.
inline std::string narrow(std::u16string_view text) { return platform::text::utf16_to_utf8(text); }

class temp_tree_t {
public:
    temp_tree_t() {
        static std::atomic<int> serial{0};
        root_ = std::filesystem::temp_directory_path() /
                ("files_test_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    ~temp_tree_t() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    temp_tree_t(const temp_tree_t&) = delete;
    temp_tree_t& operator=(const temp_tree_t&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path path(std::string_view relative) const { return root_ / relative; }
    // The game text of a path below the root.
    std::u16string game(std::string_view relative = {}) const {
        return platform::path::to_game(relative.empty() ? root_ : root_ / relative);
    }

    std::filesystem::path write(std::string_view relative, std::string_view bytes) const {
        const std::filesystem::path p = root_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    std::string read(std::string_view relative) const {
        std::ifstream in(root_ / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Names of the entries of a folder below the root.
    std::vector<std::string> entries(std::string_view relative = {}) const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(relative.empty() ? root_ : root_ / relative))
            names.push_back(e.path().filename().string());
        return names;
    }

private:
    std::filesystem::path root_;
};

// Collects the lines sent to the debugger output; nothing goes to a log file.
class log_capture_t {
public:
    log_capture_t() {
        orvik::LOG::set_log_file_path(u"");
        orvik::LOG::set_debug_output([this](std::u16string_view text) {
            std::u16string line(text);
            while (!line.empty() && (line.back() == u'\n' || line.back() == u'\r')) line.pop_back();
            lines.push_back(std::move(line));
        });
    }
    ~log_capture_t() { orvik::LOG::set_debug_output({}); }
    log_capture_t(const log_capture_t&) = delete;
    log_capture_t& operator=(const log_capture_t&) = delete;

    // The index of the first line that begins with text, or -1.
    int find(std::u16string_view text) const {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (std::u16string_view(lines[i]).substr(0, text.size()) == text) return static_cast<int>(i);
        return -1;
    }

    std::vector<std::u16string> lines;
};

}  // namespace files_test
