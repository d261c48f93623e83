// From a name to bytes: the localisation placeholder is expanded by trying
// the overlay folders (language and adult edition) in a fixed order against
// loose files; a name is looked up first as a loose file below the program
// folder, then in the layered file table of the packed archives; whole
// files and text files are loaded into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/error.h"

struct FileInfo {
    // A loose file's complete path; an archive member's lower-case name
    // without folders.
    std::u16string name;
    std::uint64_t size = 0;             // bytes; a member's uncompressed size
    std::uint64_t last_write_time = 0;  // 100-ns intervals since 1601-01-01 UTC
};

struct FileInfoA {
    std::string name;  // in the process's ANSI code page
    std::uint64_t size = 0;
    std::uint64_t last_write_time = 0;
};

// The path to use after the placeholder was expanded: the caller's own
// text, or a rebuilt one that this object owns.
class FilePath {
public:
    FilePath() = default;
    explicit FilePath(const char16_t* borrowed) : borrowed_(borrowed) {}
    explicit FilePath(std::u16string owned) : owned_(std::move(owned)), owns_(true) {}

    // Null when there is no path.
    const char16_t* path() const { return owns_ ? owned_.c_str() : borrowed_; }
    bool owns() const { return owns_; }
    std::u16string ToWString() const { return path() ? std::u16string(path()) : std::u16string(); }

private:
    const char16_t* borrowed_ = nullptr;
    std::u16string owned_;
    bool owns_ = false;
};

// The overlay folder of the current language ("lang_" and its tag); the
// lookup's candidates are built from it. "lang_en-US" until it is set.
void SetOverlayLanguageFolder(std::u16string folder);
std::u16string GetOverlayLanguageFolder();
// The overlay candidates in the order they are tried; the base is "".
std::vector<std::u16string> OverlayCandidates();

// Expands the placeholder of a path by the first overlay candidate that
// exists as a loose file (found set), else the base path. A path without
// the placeholder is the result as it is. Never fails.
FilePath ResolveLocalizedPath(const char16_t* path, bool* found = nullptr);
FilePath ResolveLocalizedPath(std::u16string owned_path, bool* found = nullptr);
std::u16string ResolveLocalizedPathCopy(const char16_t* path, bool* found = nullptr);

// 1: a loose file; -1: a member of the archives; 0: neither. A relative
// path is taken below the program folder. Takes resolved paths.
int LocateFile(const char16_t* path, FileInfo* info = nullptr);
// Resolves the path first; true when it names a loose file or a member.
bool FileExists(const char16_t* path);

// The layered file table of the packed archives, reached through hooks
// that the archives install once they are mounted; until then nothing is
// found. find receives the path lower-cased, relative to the program
// folder, without leading separators.
struct archive_hooks_t {
    std::function<bool(std::u16string_view relative, FileInfo* info)> find;
    // Reads min(limit, size) bytes of the member into out, which grows with
    // what really comes out of the archive, never with the size it states.
    std::function<bool(std::u16string_view relative, std::uint32_t limit, std::vector<std::uint8_t>& out)> read;
};
void SetArchiveHooks(archive_hooks_t hooks);
bool FindInArchives(const char16_t* path, FileInfo* info);
bool ReadArchiveMember(const char16_t* path, void* buffer, std::uint32_t capacity, std::uint32_t* size);

// '*' any run (empty included), '?' exactly one character, others equal
// without regard to case.
bool MatchWildcard(std::u16string_view pattern, std::u16string_view name);

// Writes the best existing overlay variant of a plain path: S_OK when one
// exists, S_FALSE (the complete plain path written) when none does,
// E_INVALIDARG without output or path, 0x8007007A for capacity 0 or a
// result that does not fit.
platform::hr::result_t LocalizePath(char16_t* output, std::size_t capacity, const char16_t* path);

// A whole file: size bytes followed by four zero bytes, so that it reads
// as a terminated narrow or wide string.
struct file_data_t {
    std::unique_ptr<std::uint8_t[]> data;
    std::uint32_t size = 0;
    explicit operator bool() const { return data != nullptr; }
};

// Loads a resolved path, at most limit bytes (0: no limit). Nothing when
// the file is not found (logged) or cannot be read. A member's buffer is
// sized by the data that really inflates, so a member that states more than
// it holds fails without the memory it states.
file_data_t LoadFileData(const char16_t* path, std::uint32_t limit = 0);

namespace orvik {
// Resolves the placeholder, then loads the whole file.
file_data_t load_named_file(const char16_t* path);
}  // namespace orvik

// The longest first line that LoadTextFile searches with a pattern, in bytes.
inline constexpr std::size_t max_code_page_line = 1024;

// The text of a file, decoded by its byte-order mark; else by the code page
// that pattern finds in the first line (its first sub-match or whole match,
// decimal); else by default_code_page. Empty on every failure, each logged
// with the path: a first line (up to CR LF, or the whole file) longer than
// max_code_page_line is not searched and logs "The first line is too long to
// search for a codepage.".
std::u16string LoadTextFile(const char16_t* path, platform::codepage::cp_t default_code_page,
                            const std::regex* code_page_pattern = nullptr);

// "file:///" and the path with '/' separators; escape percent-escapes and
// removes "." and ".." segments. The characters written, 0 (and an empty
// output) when the capacity is 8 or less, there is no path or it does not
// fit. length -1 runs to the terminator.
std::size_t PathToFileUrl(char16_t* output, std::size_t capacity, const char16_t* path, std::ptrdiff_t length,
                          bool escape);

// The same lookup for a path in the process's ANSI code page.
bool LocateFileA(const char* path, FileInfoA* info);
FileInfoA FileInfoToA(const FileInfo& info);
