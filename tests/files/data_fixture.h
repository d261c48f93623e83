// Data files for tests: temporary folders, a program folder of their own
// for the file lookup, and archives packed with the builder's own code.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "files/file_lookup.h"
#include "files/file_names.h"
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

// Points the file-name tables' program folder at a folder of the test's
// own while it lives.
class program_folder_t {
public:
    explicit program_folder_t(const fs::path& folder) {
        InitFileNameTables(u"MorwickWorks\\halvorine_1_trial", u"", true);
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = folder;
        SetFileNameRoots(roots);
    }
    ~program_folder_t() { SetFileNameRoots(DefaultFileNameRoots()); }
    program_folder_t(const program_folder_t&) = delete;
    program_folder_t& operator=(const program_folder_t&) = delete;
};

// Bytes as the file lookup hands a loaded file over.
inline file_data_t as_file_data(const std::vector<std::uint8_t>& bytes) {
    file_data_t f;
    f.data.reset(new std::uint8_t[bytes.size() + 4]());
    std::copy(bytes.begin(), bytes.end(), f.data.get());
    f.size = static_cast<std::uint32_t>(bytes.size());
    return f;
}

// Packs a source folder as the archive builder does.
inline std::vector<std::uint8_t> pack_folder(const fs::path& folder) {
    return orvik::pak::build_archive(orvik::pak::entries_from_folder(folder));
}

}  // namespace files_test
