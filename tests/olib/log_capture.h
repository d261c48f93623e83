// Test helper: points the log file into a fresh temporary folder and
// collects the debugger output, restoring both when it goes.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "olib/log_stream.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace olib_test {

class log_capture_t {
public:
    log_capture_t() {
        std::string pattern = (platform::folders::temp_folder() / "olib_log_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder_ = pattern;
        file_ = folder_ / "test.log";
        orvik::LOG::set_log_file_path(platform::text::utf8_to_utf16(file_.string()));
        orvik::LOG::set_debug_output([this](std::u16string_view text) {
            std::lock_guard lock(mutex_);
            debug_ += text;
        });
    }
    ~log_capture_t() {
        orvik::LOG::set_debug_output([](std::u16string_view) {});
        orvik::LOG::set_log_file_path(u"");
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    log_capture_t(const log_capture_t&) = delete;
    log_capture_t& operator=(const log_capture_t&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    const std::filesystem::path& file() const { return file_; }

    std::u16string debug_text() const {
        std::lock_guard lock(mutex_);
        return debug_;
    }

    std::string file_bytes() const {
        std::ifstream in(file_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The file's text after the byte-order mark, decoded as UTF-16LE; empty
    // when the file is missing or does not start with FF FE.
    std::u16string file_text() const {
        const std::string bytes = file_bytes();
        if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE", 2) != 0) return {};
        std::u16string text;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        return text;
    }

private:
    std::filesystem::path folder_;
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::u16string debug_;
};

}  // namespace olib_test
