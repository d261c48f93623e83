// The readers that take a path get each input as a file of their own in a
// memory file system where there is one: rewriting a file on disk costs
// more than the read being fuzzed. The file goes when the fuzzer ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace fuzz {

class scratch_file_t {
public:
    // A folder of this process's own holding one file of the given name.
    explicit scratch_file_t(const std::string& name) {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                                                         : std::filesystem::temp_directory_path();
        folder_ = base / ("halvorine-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_, ec);
        path_ = folder_ / name;
    }
    ~scratch_file_t() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    void write(const std::uint8_t* data, std::size_t size) const {
        if (std::FILE* f = std::fopen(path_.c_str(), "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
    }
    const std::filesystem::path& folder() const { return folder_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

}  // namespace fuzz
