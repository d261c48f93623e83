// Packed archives for tests: a temporary folder of sources packed with the
// same code the archive builder uses.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "files/pak_writer.h"
#include "platform/path.h"

namespace files_test {

namespace fs = std::filesystem;

// A folder of its own under the temporary folder, removed afterwards.
class temp_folder_t {
public:
    temp_folder_t() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("halvorine-h8-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~temp_folder_t() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    temp_folder_t(const temp_folder_t&) = delete;
    temp_folder_t& operator=(const temp_folder_t&) = delete;

    const fs::path& path() const { return path_; }
    // The folder as a game path with a trailing separator.
    std::u16string game() const { return platform::path::to_game(path_) + u"/"; }

    // Writes a file (folders made on the way), with its modification time
    // the given number of hours after a day a few weeks back.
    fs::path write(const std::string& relative, const std::string& content, int hours = 0) const {
        const fs::path p = path_ / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        fs::last_write_time(p, base_time() + std::chrono::hours(hours));
        return p;
    }
    fs::path write_bytes(const std::string& relative, const std::vector<std::uint8_t>& bytes) const {
        const fs::path p = path_ / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    }

private:
    static fs::file_time_type base_time() {
        static const auto base = std::chrono::floor<std::chrono::hours>(fs::file_time_type::clock::now()) - std::chrono::hours(1000);
        return base;
    }
    fs::path path_;
};

// Packs a source folder as the archive builder does.
inline std::vector<std::uint8_t> pack_folder(const fs::path& folder) {
    return orvik::pak::build_archive(orvik::pak::entries_from_folder(folder));
}

}  // namespace files_test
