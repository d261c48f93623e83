/*
 * Turns a game path into a file's bytes or text. A path may hold a placeholder, which is expanded
 * by trying overlay folders in order; the result is looked up among loose files first and then in
 * the archives through installed hooks, and is loaded into a zero-terminated buffer that the text
 * loader decodes. The overlay set and the archive hooks are the shared state: each has its own
 * mutex, held only while a pointer or a set of hooks is swapped or copied. The archives answer
 * nothing until SetArchiveHooks has run, whereas the overlay set makes an English default on first
 * use. The rest composes overlay variants of plain paths, matches wildcards, builds file URLs and
 * serves narrow paths.
 */
#include "files/file_lookup.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <climits>
#include <mutex>
#include <new>
#include <stdexcept>

#include "files/cfile.h"
#include "files/debug_print.h"
#include "files/file_names.h"
#include "files/hresult_name.h"
#include "files/trans_code.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

namespace hr = platform::hr;
namespace cp = platform::codepage;
namespace fs = std::filesystem;

constexpr std::u16string_view english_folder = u"lang_en-US";
constexpr std::u16string_view adult_folder = u"ADULT";
// LocalizePath refuses a composed path of this many UTF-16 units or more, however large the
// caller's buffer is.
constexpr std::size_t composition_limit = 32768;
constexpr hr::result_t insufficient_buffer = static_cast<hr::result_t>(0x8007007Au);

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

// An empty path counts as relative. A colon in second place makes a path absolute even without a
// separator after it, so "C:a.png" is not placed below the program folder.
bool is_relative(std::u16string_view path) {
    if (!path.empty() && is_separator(path.front())) return false;
    if (path.size() >= 2 && path[1] == u':') return false;
    return true;
}

bool starts_with_no_case(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && platform::text::compare_no_case(text.substr(0, prefix.size()), prefix) == 0;
}

// The overlay candidates, made when first needed and again when the
// language changes.
struct overlay_set_t {
    // Kept in the caller's spelling, since GetOverlayLanguageFolder hands it back; comparisons
    // with it ignore case.
    std::u16string language;
    std::vector<std::u16string> candidates;  // "" is the base
    // Single folder names only: a candidate such as lang_ja-JP\ADULT is covered by its two parts,
    // because LocalizePath compares one path component at a time.
    std::vector<std::u16string> folder_names;  // what counts as an overlay folder component
};

// The order of the pushes is the order of the search. For lang_ja-JP it gives lang_ja-JP\ADULT,
// ADULT, lang_en-US\ADULT, lang_ja-JP, the base, lang_en-US. For English the duplicates are left
// out: lang_en-US\ADULT, ADULT, lang_en-US, the base.
std::shared_ptr<const overlay_set_t> make_overlay_set(std::u16string language) {
    auto set = std::make_shared<overlay_set_t>();
    const bool english = platform::text::compare_no_case(language, english_folder) == 0;
    const auto joined = [](std::u16string_view folder) {
        std::u16string s(folder);
        s += u'\\';
        s += adult_folder;
        return s;
    };
    set->candidates.push_back(joined(language));
    set->candidates.emplace_back(adult_folder);
    if (!english) set->candidates.push_back(joined(english_folder));
    set->candidates.push_back(language);
    set->candidates.emplace_back();
    // English comes after the base here, so with another language a base file wins over its
    // English variant.
    if (!english) set->candidates.emplace_back(english_folder);
    set->folder_names.push_back(language);
    if (!english) set->folder_names.emplace_back(english_folder);
    set->folder_names.emplace_back(adult_folder);
    // The move has to stay last, because the lines above still read language.
    set->language = std::move(language);
    return set;
}

std::mutex overlay_mutex;
std::shared_ptr<const overlay_set_t> current_overlays;

// The lock covers only the pointer. A set is not changed once it is published, so a caller that
// keeps the returned pointer goes on reading one consistent set while another thread installs a
// new one.
std::shared_ptr<const overlay_set_t> overlays() {
    const std::lock_guard<std::mutex> lock(overlay_mutex);
    if (!current_overlays) current_overlays = make_overlay_set(std::u16string(english_folder));
    return current_overlays;
}

std::mutex archive_mutex;
archive_hooks_t archive_hooks;

// Returns a copy, so that a hook runs without archive_mutex held: a slow read doesn't block other
// lookups, and a hook may itself come back into these functions.
archive_hooks_t current_archive_hooks() {
    const std::lock_guard<std::mutex> lock(archive_mutex);
    return archive_hooks;
}

std::uint64_t file_lookup_filetime_of(const struct stat& st) {
    // FILETIME counts 100 ns from 1601; the epoch is 11644473600 s later.
    constexpr std::int64_t epoch_offset = 11644473600LL;
    const std::int64_t seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec) + epoch_offset;
    // A time before 1601 would turn into a huge number in the unsigned conversion, so it becomes
    // 0. For comparison, 1970-01-01 gives 11644473600 * 10000000 = 116444736000000000.
    if (seconds < 0) return 0;
    return static_cast<std::uint64_t>(seconds) * 10000000u + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 100u;
}

// The loose file a game path names: relative paths below the program folder.
bool loose_file(std::u16string_view path, FileInfo* info) {
    if (path.empty()) return false;
    // An absolute path is resolved as it stands; only a relative one gets the program folder as
    // its root. Both go on with the native path that the resolver found, not with the spelling
    // given.
    const platform::path::resolved_t resolved =
        is_relative(path) ? platform::path::resolve(platform::path::to_native(GetModuleFolder()), path)
                          : platform::path::resolve_absolute(path);
    if (!resolved.found()) return false;
    struct stat st {};
    // A directory counts as not found, so the callers can take success to mean something other
    // than a folder.
    if (::stat(resolved.path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    // info is touched only on success. Its name is the complete resolved path, which LoadFileData
    // later opens in place of the caller's path.
    if (info) {
        info->name = platform::path::to_game(resolved.path);
        info->size = static_cast<std::uint64_t>(st.st_size);
        info->last_write_time = file_lookup_filetime_of(st);
    }
    return true;
}

// "." and ".." segments taken out, never above the start; '\' between the rest.
std::u16string canonical(std::u16string_view path) {
    // A shortcut for the usual path without dot segments: it is returned unchanged, doubled and
    // mixed separators included. archive_relative evens out the slashes afterwards.
    if (path.find(u".\\") == std::u16string_view::npos && path.find(u"./") == std::u16string_view::npos)
        return std::u16string(path);
    const bool rooted = !path.empty() && is_separator(path.front());
    std::vector<std::u16string_view> parts;
    std::size_t start = 0;
    // The bound is inclusive so that the piece after the last separator is visited too; empty
    // pieces are dropped below. "bmp\.\x\..\a.png" leaves bmp and a.png, hence "bmp\a.png".
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !is_separator(path[end])) ++end;
        const std::u16string_view part = path.substr(start, end - start);
        if (part == u"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::u16string out;
    if (rooted) out.push_back(u'/');
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.push_back(u'\\');
        out += parts[i];
    }
    return out;
}

// The name as the archive table knows it: lower case, below the program folder.
std::u16string archive_relative(std::u16string_view path) {
    const auto backslashed = [](std::u16string s) {
        std::replace(s.begin(), s.end(), u'/', u'\\');
        return s;
    };
    // Path and folder go through the same lowering and the same slash change, so that the prefix
    // test below can be an exact comparison.
    const std::u16string lower = backslashed(platform::text::to_lower_ascii(canonical(path)));
    const std::u16string folder = backslashed(platform::text::to_lower_ascii(GetModuleFolder()));
    std::u16string_view rest(lower);
    // With the folder "/game/", the path "/game/Bmp/A.png" becomes "bmp\a.png". A path outside the
    // folder loses only its leading separators.
    if (rest.substr(0, folder.size()) == folder) rest.remove_prefix(folder.size());
    while (!rest.empty() && is_separator(rest.front())) rest.remove_prefix(1);
    // rest is a view into the local string, so the result has to be a copy.
    return std::u16string(rest);
}

void log_with_path(std::u16string_view message, const char16_t* path) {
    DebugPrintW(u"%s \"%s\"", message, path ? path : u"(NULL)");
}

// The narrow overload, used among others for exception texts: %S takes narrow text where %s takes
// wide.
void log_with_path(const char* message, const char16_t* path) {
    DebugPrintW(u"%S \"%s\"", message, path ? path : u"(NULL)");
}

// The decimal number at the start of text, as the runtime library's stoul
// reads it for a 32-bit unsigned long.
std::uint32_t parse_code_page(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    // At most one sign is taken, and it must be followed directly by a digit. Text after the
    // digits is ignored, so "932;x" gives 932.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') throw std::invalid_argument("invalid stoul argument");
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Checking after each digit keeps the 64-bit value from overflowing itself: it is at most
        // UINT32_MAX when it is next multiplied by ten.
        if (value > UINT32_MAX) throw std::out_of_range("stoul argument out of range");
    }
    // A minus sign wraps modulo 2^32, as stoul does: "-1" gives 4294967295.
    return negative ? static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(value)) : static_cast<std::uint32_t>(value);
}

std::u16string decode(cp::cp_t code_page, const std::uint8_t* bytes, std::size_t size, hr::result_t* code = nullptr) {
    std::u16string text;
    // The converter takes its length as an int, so a larger size must not reach the cast.
    // LoadTextFile catches the exception and logs it.
    if (size > static_cast<std::size_t>(INT_MAX)) throw std::length_error("text file too large");
    TRANS_CODE::StringWriter<char16_t> writer(text);
    const TRANS_CODE::result_t r = TRANS_CODE::write_converted(code_page, reinterpret_cast<const char*>(bytes),
                                                               static_cast<int>(size), nullptr, writer, true);
    if (code) *code = r.hr;
    return text;
}

// Builds each unit from its two bytes, so the result doesn't depend on the machine's byte order:
// 41 00 is 'A' in little-endian order, 00 41 in big-endian order. An odd last byte is dropped, as
// size / 2 rounds down.
std::u16string utf16_of(const std::uint8_t* bytes, std::size_t size, bool big_endian) {
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned first = bytes[2 * i];
        const unsigned second = bytes[2 * i + 1];
        text[i] = static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
    }
    return text;
}

bool begins(const file_data_t& file, std::initializer_list<std::uint8_t> mark) {
    // The size test comes first, so that a file shorter than the mark is not compared.
    return file.size >= mark.size() && std::equal(mark.begin(), mark.end(), file.data.get());
}

}  // namespace

void SetOverlayLanguageFolder(std::u16string folder) {
    // The set is built before the lock is taken, so other threads wait only for the pointer to
    // change.
    auto set = make_overlay_set(std::move(folder));
    const std::lock_guard<std::mutex> lock(overlay_mutex);
    current_overlays = std::move(set);
}

std::u16string GetOverlayLanguageFolder() { return overlays()->language; }

std::vector<std::u16string> OverlayCandidates() { return overlays()->candidates; }

FilePath ResolveLocalizedPath(const char16_t* path, bool* found) {
    if (found) *found = false;
    if (!path) return FilePath();
    const std::u16string_view text(path);
    // Without the placeholder the result borrows the caller's pointer, so that text must outlive
    // the returned FilePath. With it, the other overload returns a path that owns its text.
    if (text.find(localize_placeholder) == std::u16string_view::npos) return FilePath(path);
    return ResolveLocalizedPath(std::u16string(text), found);
}

FilePath ResolveLocalizedPath(std::u16string owned_path, bool* found) {
    if (found) *found = false;
    // Only the first placeholder is expanded; anything after it goes into the suffix unchanged.
    const std::size_t at = owned_path.find(localize_placeholder);
    if (at == std::u16string::npos) return FilePath(std::move(owned_path));
    const std::u16string_view prefix = std::u16string_view(owned_path).substr(0, at);
    const std::u16string_view suffix = std::u16string_view(owned_path).substr(at + localize_placeholder.size());
    std::u16string base;
    std::u16string candidate_path;
    for (const std::u16string& candidate : overlays()->candidates) {
        candidate_path.assign(prefix);
        // The separator is added together with the folder, so the placeholder stands directly
        // before what follows it. The prefix "bmp\" and the suffix "a.png" give
        // "bmp\lang_ja-JP\a.png", and "bmp\a.png" for the base.
        if (!candidate.empty()) {
            candidate_path += candidate;
            candidate_path += u'\\';
        }
        candidate_path += suffix;
        // Kept before the existence test, because the base is not the last candidate in every
        // language and is still needed when the loop ends without a hit.
        if (candidate.empty()) base = candidate_path;
        // Archives are not asked here. A false found therefore means only that no loose variant
        // exists; the caller may still find the base path in an archive.
        if (loose_file(candidate_path, nullptr)) {
            if (found) *found = true;
            return FilePath(std::move(candidate_path));
        }
    }
    return FilePath(std::move(base));
}

std::u16string ResolveLocalizedPathCopy(const char16_t* path, bool* found) {
    // The copy owns its text whether or not the path was rebuilt, so it doesn't depend on the
    // caller's pointer afterwards.
    return ResolveLocalizedPath(path, found).ToWString();
}

int LocateFile(const char16_t* path, FileInfo* info) {
    if (!path || !*path) return 0;
    // Loose files are asked first, so one on disk takes the place of an archive member of the same
    // name.
    if (loose_file(path, info)) return 1;
    return FindInArchives(path, info) ? -1 : 0;
}

bool FileExists(const char16_t* path) {
    bool found = false;
    const FilePath resolved = ResolveLocalizedPath(path, &found);
    // A hit during expansion needs no second lookup. Otherwise the path is either plain or the
    // base, and LocateFile tries both disk and archives; a null path ends there as 0.
    return found || LocateFile(resolved.path(), nullptr) != 0;
}

void SetArchiveHooks(archive_hooks_t hooks) {
    const std::lock_guard<std::mutex> lock(archive_mutex);
    archive_hooks = std::move(hooks);
}

bool FindInArchives(const char16_t* path, FileInfo* info) {
    if (!path) return false;
    const archive_hooks_t hooks = current_archive_hooks();
    if (!hooks.find) return false;
    // The hook fills a local object, so the caller's info stays as it was when the lookup fails.
    FileInfo found;
    if (!hooks.find(archive_relative(path), &found)) return false;
    if (info) *info = std::move(found);
    return true;
}

bool ReadArchiveMember(const char16_t* path, void* buffer, std::uint32_t capacity, std::uint32_t* size) {
    if (!path) return false;
    const archive_hooks_t hooks = current_archive_hooks();
    if (!hooks.read) return false;
    // A null buffer asks only for the size: the find hook supplies the stated one and nothing is
    // unpacked. The read hook must be installed even for this, because it is tested first.
    if (!buffer) {
        FileInfo info;
        if (!hooks.find || !hooks.find(archive_relative(path), &info)) return false;
        if (size) *size = static_cast<std::uint32_t>(info.size);
        return true;
    }
    std::vector<std::uint8_t> bytes;
    // capacity is passed as the limit, and by the hook's contract bounds the bytes that come back
    // and are copied below. A larger member is therefore cut, and size reports what was delivered.
    if (!hooks.read(archive_relative(path), capacity, bytes)) return false;
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    if (size) *size = static_cast<std::uint32_t>(bytes.size());
    return true;
}

bool MatchWildcard(std::u16string_view pattern, std::u16string_view name) {
    // Greedy with one step of backtracking to the last '*': the same
    // answers as trying every split, in linear passes.
    std::size_t p = 0, n = 0;
    std::size_t star = std::u16string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            // The star first stands for nothing: the pattern moves on while the name stays, and
            // resume remembers where the star's run ends.
            star = p++;
            resume = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'?' ||
                    platform::text::to_lower_ascii(pattern[p]) == platform::text::to_lower_ascii(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::u16string_view::npos) {
            // On a mismatch the last star takes one more character and the rest of the pattern
            // starts again. For "*ab" and "aab", 'b' fails against the second 'a', resume goes
            // from 0 to 1, and "ab" then matches.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    // The name is used up, so what is left of the pattern may only be stars, each standing for an
    // empty run.
    return p == pattern.size();
}

hr::result_t LocalizePath(char16_t* output, std::size_t capacity, const char16_t* path) {
    if (!output || !path) return hr::e_invalidarg;
    if (capacity == 0) return insufficient_buffer;
    // Every result past the first checks leaves through here. The >= keeps room for the
    // terminator; text that doesn't fit leaves an empty output and replaces the given code.
    // Writing output[0] needs the capacity test above.
    const auto write = [&](std::u16string_view text, hr::result_t code) {
        if (text.size() >= capacity) {
            output[0] = 0;
            return insufficient_buffer;
        }
        std::copy(text.begin(), text.end(), output);
        output[text.size()] = 0;
        return code;
    };
    const std::u16string program = GetModuleFolder();
    const std::u16string_view given(path);
    std::u16string full;
    std::u16string_view relative;
    bool has_relative = true;
    if (is_relative(given)) {
        // Joined without adding a separator, so the program folder has to end in one. relative is
        // a view into full, which must not change from here on.
        full = program + std::u16string(given);
        relative = std::u16string_view(full).substr(program.size());
    } else if (starts_with_no_case(given, program)) {
        full = given;
        relative = std::u16string_view(full).substr(program.size());
    } else {
        full = given;
        // A path outside the program folder has no place for an overlay and is written back as
        // given.
        has_relative = false;
    }
    if (full.size() >= composition_limit) return write(u"", insufficient_buffer);

    const std::shared_ptr<const overlay_set_t> set = overlays();
    // Keeps a path that already names an overlay from getting a second one: "ADULT\a.png" is not
    // tried as "ADULT\ADULT\a.png".
    const auto has_overlay_component = [&] {
        std::size_t start = 0;
        while (start < relative.size()) {
            const std::size_t end = relative.find_first_of(u"\\/", start);
            if (end == std::u16string_view::npos) return false;  // the last component is the file
            const std::u16string_view part = relative.substr(start, end - start);
            for (const std::u16string& name : set->folder_names)
                if (platform::text::compare_no_case(part, name) == 0) return true;
            start = end + 1;
        }
        return false;
    };
    // These paths are returned in full without a look at the disk, so S_FALSE doesn't say that the
    // file is missing.
    if (!has_relative || relative.find(localize_placeholder) != std::u16string_view::npos || has_overlay_component())
        return write(full, hr::s_false);

    const std::size_t first_separator = relative.find_first_of(u"\\/");
    std::u16string candidate_path;
    for (const std::u16string& candidate : set->candidates) {
        // The plain path is tried at the base's own place in the order, so it can win before the
        // English variant. FileExists also asks the archives.
        if (candidate.empty()) {
            if (FileExists(full.c_str())) return write(full, hr::s_ok);
            continue;
        }
        candidate_path = program + candidate + u'\\' + std::u16string(relative);
        // A candidate that is too long ends the whole search with an error; it is not skipped in
        // favour of a later one.
        if (candidate_path.size() >= composition_limit) return write(u"", insufficient_buffer);
        if (FileExists(candidate_path.c_str())) return write(candidate_path, hr::s_ok);
        // A bare file name has no first folder, so it has only the one form. Otherwise both forms
        // of a candidate are tried before the next candidate.
        if (first_separator == std::u16string_view::npos) continue;
        // The overlay may also follow the first folder: bmp\lang_ja-JP\a.png.
        candidate_path = program + std::u16string(relative.substr(0, first_separator + 1)) + candidate + u'\\' +
                         std::u16string(relative.substr(first_separator + 1));
        if (candidate_path.size() >= composition_limit) return write(u"", insufficient_buffer);
        if (FileExists(candidate_path.c_str())) return write(candidate_path, hr::s_ok);
    }
    return write(full, hr::s_false);
}

file_data_t LoadFileData(const char16_t* path, std::uint32_t limit) {
    FileInfo info;
    const int where = LocateFile(path, &info);
    if (where == 0) {
        log_with_path(u"File not found.", path);
        return {};
    }
    std::uint32_t n = static_cast<std::uint32_t>(info.size);
    // A limit of 0 means the whole file; a limit above the size changes nothing.
    if (limit != 0 && limit < n) n = limit;
    file_data_t file;
    if (where < 0) {
        // The member's size is only what its archive states: the buffer is
        // made once its data has really inflated.
        const archive_hooks_t hooks = current_archive_hooks();
        std::vector<std::uint8_t> bytes;
        if (!hooks.read || !hooks.read(archive_relative(path), n, bytes)) return {};
        // The empty parentheses zero the buffer, which supplies the four terminating bytes. An
        // empty file still gets a buffer, so its file_data_t tests true and differs from a failed
        // load.
        file.data.reset(new (std::nothrow) std::uint8_t[bytes.size() + 4]());
        if (!file.data) return {};
        if (!bytes.empty()) std::memcpy(file.data.get(), bytes.data(), bytes.size());
        file.size = static_cast<std::uint32_t>(bytes.size());
        return file;
    }
    // A loose file's size is the file system's, not a claim.
    file.data.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(n) + 4]());
    if (!file.data) return {};
    CFILE loose;
    if (!loose.open(info.name, CFILE::generic_read, CFILE::share_all, CFILE::open_existing,
                    CFILE::flag_sequential_scan | CFILE::attribute_normal))
        return {};
    // size comes from the read itself and not from the size found earlier. On failure the returned
    // empty object drops the buffer.
    if (!loose.read(file.data.get(), n, &file.size)) return {};
    loose.close(false);
    return file;
}

namespace orvik {

file_data_t load_named_file(const char16_t* path) {
    const FilePath resolved = ResolveLocalizedPath(path);
    return LoadFileData(resolved.path(), 0);
}

}  // namespace orvik

std::u16string LoadTextFile(const char16_t* path, cp::cp_t default_code_page, const std::regex* code_page_pattern) {
    try {
        const file_data_t file = LoadFileData(path, 0);
        if (!file) return {};
        const std::uint8_t* bytes = file.data.get();
        // These four-byte marks must be tested before the UTF-16 ones: FF FE 00 00 also begins
        // with FF FE and would be decoded as UTF-16.
        if (begins(file, {0xFF, 0xFE, 0x00, 0x00}) || begins(file, {0x00, 0x00, 0xFE, 0xFF})) {
            log_with_path(u"Unsupported UTF-XX.", path);
            return {};
        }
        // The fourth byte varies because the mark's 16 bits end inside it: its two lowest bits
        // already belong to the next character.
        if (file.size >= 4 && bytes[0] == '+' && bytes[1] == '/' && bytes[2] == 'v' &&
            (bytes[3] == '8' || bytes[3] == '9' || bytes[3] == '+' || bytes[3] == '/')) {
            hr::result_t code = hr::s_ok;
            // Decoded with the signature in place, since cutting four bytes off would lose the
            // bits they share with the text.
            std::u16string text = decode(cp::utf7, bytes, file.size, &code);
            if (hr::failed(code)) {
                log_with_path(HResultName(code), path);
                return {};
            }
            // The signature decodes to the byte-order mark.
            if (!text.empty()) text.erase(0, 1);
            return text;
        }
        if (begins(file, {0xEF, 0xBB, 0xBF})) return decode(cp::utf8, bytes + 3, file.size - 3);
        if (begins(file, {0xFF, 0xFE})) return utf16_of(bytes + 2, file.size - 2, false);
        if (begins(file, {0xFE, 0xFF})) return utf16_of(bytes + 2, file.size - 2, true);
        if (code_page_pattern) {
            const std::string whole(reinterpret_cast<const char*>(bytes), file.size);
            const std::size_t line_end = whole.find("\r\n");
            // Only CR LF ends the line; a file with bare LF counts as one line and must fit the
            // bound as a whole.
            const std::string first_line = line_end == std::string::npos ? whole : whole.substr(0, line_end);
            // The library's matcher recurses once per character it takes, so
            // the stack sets the bound on the line searched.
            if (first_line.size() > max_code_page_line)
                throw std::length_error("The first line is too long to search for a codepage.");
            // The match holds iterators into first_line, so that string must stay alive and
            // unchanged until the number has been copied out.
            std::smatch match;
            if (!std::regex_search(first_line, match, *code_page_pattern))
                throw std::runtime_error("Could not get codepage from line.");
            // With the pattern "cp=(\d+)" the line "cp=932" gives sub-match 1, "932"; a pattern
            // without a group has to match the digits alone. The whole file is then decoded, this
            // first line included.
            const std::string number = code_page_pattern->mark_count() >= 1 ? match[1].str() : match[0].str();
            return decode(parse_code_page(number), bytes, file.size);
        }
        return decode(default_code_page, bytes, file.size);
    } catch (const std::exception& e) {
        // Failures thrown while decoding, parsing or searching end here: they are logged with the
        // path, and the caller gets empty text.
        log_with_path(e.what(), path);
    } catch (...) {
        log_with_path(u"Could not load text file.", path);
    }
    return {};
}

namespace {

// '%' is not in the list, so a percent sign already in a file name becomes %25 and is not taken
// for an escape. '/' and ':' pass, which keeps separators and a drive prefix intact.
bool unreserved_in_url(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/' || c == ':' || c == '@' || c == '!' || c == '$' || c == '&' ||
           c == '\'' || c == '(' || c == ')' || c == '+' || c == ',' || c == ';' || c == '=';
}

// Percent-escapes what may not stand in a URL path and drops "." and ".."
// segments (a ".." at the top stays at the top).
std::u16string escaped_url_path(std::u16string_view slashed) {
    std::vector<std::u16string_view> parts;
    std::size_t start = 0;
    while (start <= slashed.size()) {
        std::size_t end = slashed.find(u'/', start);
        if (end == std::u16string_view::npos) end = slashed.size();
        const std::u16string_view part = slashed.substr(start, end - start);
        if (part == u"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (part != u".") {
            // Empty pieces are kept, unlike in canonical, so doubled and trailing slashes survive.
            // "a/b/../c d.txt" becomes "a/c d.txt" here and "a/c%20d.txt" after escaping.
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::u16string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) joined.push_back(u'/');
        joined += parts[i];
    }
    std::string utf8;
    // Text that the strict conversion refuses is reported by this exception type, which
    // PathToFileUrl catches on its own.
    if (!platform::text::utf16_to_utf8_strict(joined, utf8)) throw std::invalid_argument("path is not valid text");
    std::string out;
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : utf8) {
        if (unreserved_in_url(c)) {
            out.push_back(c);
        } else {
            // A plain char may be signed; without the cast a byte from 0x80 up would give a
            // negative index into hex. The bytes C3 A9 come out as %C3%A9.
            const auto b = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(hex[b >> 4]);
            out.push_back(hex[b & 15]);
        }
    }
    return platform::text::utf8_to_utf16(out);
}

}  // namespace

std::size_t PathToFileUrl(char16_t* output, std::size_t capacity, const char16_t* path, std::ptrdiff_t length,
                          bool escape) {
    constexpr std::u16string_view scheme = u"file:///";
    if (!output || capacity == 0) return 0;
    output[0] = 0;
    if (capacity <= scheme.size() || !path) return 0;
    try {
        const std::u16string_view given =
            length < 0 ? std::u16string_view(path) : std::u16string_view(path, static_cast<std::size_t>(length));
        std::u16string slashed(given);
        std::replace(slashed.begin(), slashed.end(), u'\\', u'/');
        // Paths here begin at the root: its separator is the one after "file://".
        std::size_t leading = 0;
        while (leading < slashed.size() && slashed[leading] == u'/') ++leading;
        slashed.erase(0, leading);
        std::u16string tail = slashed;
        if (escape) {
            try {
                tail = escaped_url_path(slashed);
            } catch (const std::invalid_argument&) {
                // A path that can't be escaped still gives a URL, with its separators changed but
                // its characters and dot segments left alone.
                tail = slashed;
            }
        }
        if (scheme.size() + tail.size() >= capacity) return 0;
        std::copy(scheme.begin(), scheme.end(), output);
        std::copy(tail.begin(), tail.end(), output + scheme.size());
        output[scheme.size() + tail.size()] = 0;
        return scheme.size() + tail.size();
    } catch (...) {
        output[0] = 0;
        return 0;
    }
}

bool LocateFileA(const char* path, FileInfoA* info) {
    if (!path) return false;
    std::u16string wide;
    TRANS_CODE::StringWriter<char16_t> writer(wide);
    const std::size_t length = std::char_traits<char>::length(path);
    // The converter takes an int length, so a longer path is refused before the cast.
    if (length > static_cast<std::size_t>(INT_MAX)) return false;
    if (!TRANS_CODE::write_converted(TRANS_CODE::CP_ACP, path, static_cast<int>(length), nullptr, writer, true).ok())
        return false;
    // Unlike LocateFile, this expands the placeholder itself, so narrow callers pass the
    // unresolved path.
    const FilePath resolved = ResolveLocalizedPath(std::move(wide));
    FileInfo found;
    // Archive members, reported as -1, count as found as well; the caller can't tell them from
    // loose files by the result.
    if (LocateFile(resolved.path(), &found) == 0) return false;
    if (info) *info = FileInfoToA(found);
    return true;
}

FileInfoA FileInfoToA(const FileInfo& info) {
    FileInfoA out;
    out.size = info.size;
    out.last_write_time = info.last_write_time;
    TRANS_CODE::StringWriter<char> writer(out.name);
    TRANS_CODE::write_converted(nullptr, writer, TRANS_CODE::CP_ACP, info.name.data(),
                                static_cast<int>(std::min<std::size_t>(info.name.size(), INT_MAX)), true);
    return out;
}
