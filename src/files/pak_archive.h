// Packed archives ("*.pak") and the layered file table.
//
// An archive holds a folder tree of raw-deflate files. Its directory is read
// and inflated when it is mounted, then merged on a thread of its own into
// one process-wide tree keyed by lower-cased names. Top-level folders
// "lang_<tag>" and "ADULT" are overlays: their content is merged into the
// root with a priority (lower wins), so the current language and the adult
// edition replace base files of the same name; between equals the later
// last write time wins.
//
// Layout, little-endian, offsets from the start of the file:
//   0   "PAK\0"; 4 H (u16, offset of the second header); 8 names flag (u16,
//       non-zero: UTF-8 names, else the ANSI code page); 10 reserved (u16, 0)
//   H   second header, 24 bytes: D (u32, directory offset from H), -, root
//       entry count (u32), inflated directory size (u32), P (u32, compressed
//       directory size), -
//   H+D the directory, raw deflate; then the data area, where each member's
//       raw deflate data sits at its offset
// Directory entries, depth-first pre-order: 52 bytes (data offset u64,
// uncompressed size u64 or, for a folder, child count u32, compressed size
// u32, 4 bytes kept, attributes u32 with 0x10 for a folder, three FILETIMEs
// of which the last, the last write time, is used), then the name and a 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "files/cfile.h"
#include "files/trans_code.h"
#include "files/zip_block.h"
#include "platform/codepage.h"
#include "platform/sync.h"

namespace orvik::pak {

inline constexpr std::uint32_t magic = 0x004B4150;  // "PAK\0"
inline constexpr std::size_t header_size = 16;
inline constexpr std::size_t second_header_size = 24;
inline constexpr std::size_t entry_size = 52;
inline constexpr std::uint32_t folder_attribute = 0x10;
inline constexpr std::size_t read_chunk = 65536;
// The deepest folder nesting a directory may declare. Real archives nest a
// handful of folders; a directory that claims more is damaged and refused.
inline constexpr std::size_t max_folder_depth = 256;

// The priorities a member gets from the top-level folder it was found in.
inline constexpr std::int16_t priority_language = -1;
inline constexpr std::int16_t priority_language_adult = -4;
inline constexpr std::int16_t priority_adult = -3;
inline constexpr std::int16_t priority_english = 1;
inline constexpr std::int16_t priority_english_adult = -2;

inline constexpr std::u16string_view english_folder = u"lang_en-US";
inline constexpr std::u16string_view adult_folder = u"ADULT";

struct header_t {
    std::uint32_t magic = pak::magic;
    std::uint16_t second_offset = 16;  // H
    std::uint16_t names_utf8 = 0;
    std::uint16_t reserved = 0;
};

struct second_header_t {
    std::uint32_t directory_offset = 24;  // D, from H
    std::uint32_t root_count = 0;
    std::uint32_t directory_size = 0;     // inflated
    std::uint32_t compressed_size = 0;    // P
};

// The fields of one directory record.
struct entry_t {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;  // a folder's child count in its low 32 bits
    std::uint32_t compressed = 0;
    std::uint32_t kept = 0;
    std::uint32_t attributes = 0;
    std::uint64_t creation_time = 0;
    std::uint64_t access_time = 0;
    std::uint64_t write_time = 0;
    bool is_folder() const { return (attributes & folder_attribute) != 0; }
    std::uint32_t child_count() const { return static_cast<std::uint32_t>(size); }
};

header_t read_header(const std::uint8_t* bytes);
second_header_t read_second_header(const std::uint8_t* bytes);
entry_t read_entry(const std::uint8_t* bytes);
void write_header(std::uint8_t* bytes, const header_t& h);
void write_second_header(std::uint8_t* bytes, const second_header_t& h);
void write_entry(std::uint8_t* bytes, const entry_t& e);

// Names in the table are folded this way, and so are the names looked up.
std::u16string fold_name(std::u16string_view name);

// Checks an inflated directory: every record and name lies inside it, the
// counts add up, folders nest at most max_folder_depth deep, and every
// member's data lies inside data_size bytes of data area with a size its
// compressed bytes can inflate to. False names the first fault in why.
bool check_directory(const std::uint8_t* directory, std::size_t size, std::uint32_t root_count, std::uint64_t data_size,
                     std::string* why = nullptr);

// ---- the layered file table -------------------------------------------------

struct file_value_t {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t compressed = 0;
    std::uint32_t kept = 0;
    std::uint64_t write_time = 0;  // FILETIME
    std::int16_t priority = 0;
};

struct folder_t;

struct node_t {
    std::u16string name;
    // Empty, a file, or a folder.
    std::variant<std::monostate, file_value_t, std::unique_ptr<folder_t>> value;
    std::uint16_t archive = 0;  // the archive that last wrote the node

    const file_value_t* file() const { return std::get_if<file_value_t>(&value); }
    folder_t* folder() const {
        const auto* f = std::get_if<std::unique_ptr<folder_t>>(&value);
        return f ? f->get() : nullptr;
    }
};

struct folder_t {
    folder_t() = default;
    // Takes the tree below apart level by level: destroying it recursively
    // would need stack in proportion to its depth.
    ~folder_t();
    folder_t(const folder_t&) = delete;
    folder_t& operator=(const folder_t&) = delete;

    std::unordered_map<std::u16string, node_t> entries;
};

// What a lookup finds: the member's folded name, sizes and time.
struct member_info_t {
    std::u16string name;
    std::uint64_t size = 0;
    std::uint64_t write_time = 0;
};

// One mounted archive, kept until the registry is cleared.
struct archive_t {
    // Opened for reading only: nothing to flush when it closes.
    ~archive_t() { file.close(false); }
    header_t header;
    second_header_t second;
    CFILE file;
    std::u16string path;
    std::uint64_t file_size = 0;
    std::uint64_t data_start = 0;  // H + D + P
};

// An archive that could not be mounted, and why.
struct mount_failure_t {
    std::u16string path;
    std::string reason;
};

class registry_t {
public:
    registry_t();
    ~registry_t();
    registry_t(const registry_t&) = delete;
    registry_t& operator=(const registry_t&) = delete;

    // Mounts every file matching a wild-card pattern in the pattern's
    // folder (a full game path, e.g. the program folder and "*.pak"), in
    // name order, each with its own completion event. A damaged archive is
    // logged and skipped; the others still mount. Non-zero when there was
    // at least one match and every one mounted.
    int mount_archives(std::u16string_view pattern);
    // Opens one archive, checks and inflates its directory and merges it on
    // a directory thread; the current overlay language folder (as the file
    // lookup has it) decides which language folder wins. With an event the
    // call returns at once and the thread sets the event when done; without
    // one it waits for the merge. The event is set on failure too. Non-zero
    // on success.
    int mount_archive(std::u16string_view path, platform::event_t* event);

    // The completion events made by mount_archives.
    std::vector<platform::event_t*> events() const;
    // True once every completion event is set, waiting up to timeout_ms.
    bool wait_mounted(std::uint32_t timeout_ms = 0) const;

    // Looks a path up (case ignored; the program folder and leading
    // separators dropped; '?' and '*' in the last part match the first
    // entry that fits). Only files are found.
    bool find(std::u16string_view path, member_info_t* info = nullptr) const;
    // Reads a member: without a buffer, its size; with one, min(capacity,
    // size) bytes inflated into it. False when it is not found, its archive
    // cannot be read, or its data is damaged (logged with the archive).
    bool read_member(std::u16string_view path, void* buffer, std::uint32_t capacity, std::uint32_t* size);
    // Reads min(limit, size) bytes of a member into out, which grows with
    // what really inflates, so a member that states a size its data does
    // not hold costs no more than its data. The same failures.
    bool load_member(std::u16string_view path, std::uint32_t limit, std::vector<std::uint8_t>& out);

    // Waits for the directory threads, empties the table and closes every archive.
    void clear();

    // Makes the file lookup (LocateFile, LoadFileData, ReadArchiveMember)
    // find its members in this registry; undone when the registry goes.
    void install_lookup();

    std::size_t archive_count() const;
    // The archives that failed to mount since the registry was made or cleared.
    std::vector<mount_failure_t> failures() const;

private:
    struct job_t;
    static std::u16string tree_key(std::u16string_view path);
    const node_t* find_node(std::u16string_view key) const;
    bool find_member(std::u16string_view path, file_value_t& file, std::uint16_t& index) const;
    bool inflate_member(std::u16string_view path, const file_value_t& file, std::uint16_t index, zip::inflater_t& out,
                        std::uint32_t wanted);
    void merge(job_t& job);
    void join_threads();

    mutable platform::critical_section_t tree_lock_;
    mutable platform::critical_section_t archive_lock_;
    folder_t root_;
    std::vector<std::unique_ptr<archive_t>> archives_;
    std::unique_ptr<std::uint8_t[]> read_buffer_;
    std::vector<std::unique_ptr<platform::event_t>> events_;
    std::mutex threads_lock_;
    std::vector<std::thread> threads_;
    bool lookup_installed_ = false;
    std::vector<mount_failure_t> failures_;  // under the archive lock
};

// The process-wide registry.
registry_t& ArchiveRegistry();

}  // namespace orvik::pak

// The game's entry points, on the process-wide registry, which the file
// lookup reads members from (ReadArchiveMember there).
int MountArchives(std::u16string_view pattern);
int MountArchive(std::u16string_view path, platform::event_t* event);
void ClearArchives();
// The start-up dialog's poll: every archive's directory is merged.
bool ArchivesMounted(std::uint32_t timeout_ms = 0);
// The archives of the process-wide registry that could not be mounted.
std::vector<orvik::pak::mount_failure_t> ArchiveMountFailures();

namespace TRANS_CODE {

// Widens a narrow text into a buffer of 514 characters: how the start-up
// sequence widens the archive pattern before naming it.
inline constexpr int wide_buffer_size = 514;
result_t ToWideBuffer(cp_t code_page, const char* text, char16_t (&buffer)[wide_buffer_size]);

}  // namespace TRANS_CODE
