// Makes packed archives, for the builder that packs a folder and for tests
// and benchmarks that need an archive of their own. It writes the layout the
// reader in pak_archive.h reads, with UTF-8 names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvik::pak {

// One file or folder to pack.
struct source_entry_t {
    std::string name;  // UTF-8
    bool folder = false;
    std::uint64_t write_time = 0;  // FILETIME: 100 ns ticks since 1601
    std::vector<std::uint8_t> data;
    std::vector<source_entry_t> children;
};

// A folder's tree, names in byte order, times from the files' last
// modification. Throws std::filesystem::filesystem_error when it cannot be read.
std::vector<source_entry_t> entries_from_folder(const std::filesystem::path& folder);

// FILETIME of a file-system time.
std::uint64_t filetime_of(std::filesystem::file_time_type time);

// The complete archive of the root's entries, each member deflated at the
// level (zlib's 0 to 9, -1 its default).
std::vector<std::uint8_t> build_archive(const std::vector<source_entry_t>& root, int level = -1);

}  // namespace orvik::pak
