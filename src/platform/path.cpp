#include "platform/path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/text.h"

namespace platform::path {

namespace fs = std::filesystem;

namespace {

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

bool is_control(char16_t c) { return c < 0x20; }

// What a Windows file name may not hold; game data written for Windows never
// has these, so a name with one is bad input, not a file to look for.
bool is_invalid_in_name(char16_t c) {
    switch (c) {
    case u'<': case u'>': case u':': case u'"': case u'|': case u'?': case u'*':
        return true;
    default:
        return is_control(c);
    }
}

bool is_ascii_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool is_dot_dot(std::u16string_view part) { return part == u".."; }

// Splits a game name at both separators into UTF-8 components, dropping
// empty and "." ones. False when a component is "..", holds a character
// refused by bad_char, or the text is not well-formed UTF-16.
template <typename BadChar>
bool split(std::u16string_view name, BadChar bad_char, std::vector<std::string>& parts) {
    if (!text::is_valid_utf16(name)) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end])) {
            if (bad_char(name[end])) return false;
            ++end;
        }
        const std::u16string_view part = name.substr(start, end - start);
        if (is_dot_dot(part)) return false;
        if (!part.empty() && part != u".") parts.push_back(text::utf16_to_utf8(part));
        start = end + 1;
    }
    return true;
}

char path_fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// UTF-8 bytes of non-ASCII characters are all >= 0x80, so folding bytes
// folds exactly the ASCII letters and compares everything else as it is.
bool equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (path_fold_ascii(a[i]) != path_fold_ascii(b[i])) return false;
    return true;
}

bool entry_exists(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

bool is_folder(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

enum class lookup_t { found, absent, no_folder };

// The entry of folder named name: the exact one when it exists (one stat,
// no listing), else the first case-insensitive match in sorted order.
// Nothing is cached: the disk changes under the game.
lookup_t find_entry(const fs::path& folder, const std::string& name, std::string& entry) {
    if (entry_exists(folder / name)) {
        entry = name;
        return lookup_t::found;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) return (errno == ENOENT || errno == ENOTDIR) ? lookup_t::no_folder : lookup_t::absent;
    entry.clear();
    bool matched = false;
    while (const dirent* d = ::readdir(dir.get())) {
        const std::string_view candidate(d->d_name);
        if (candidate == "." || candidate == "..") continue;
        if (equal_folded(candidate, name) && (!matched || candidate < entry)) {
            entry = candidate;
            matched = true;
        }
    }
    return matched ? lookup_t::found : lookup_t::absent;
}

resolved_t fold_below(const fs::path& base, const std::vector<std::string>& parts) {
    if (parts.empty()) return {base, is_folder(base) ? status_t::ok : status_t::parent_missing};

    // The usual case: the name is written as it is on disk.
    fs::path exact = base;
    for (const std::string& part : parts) exact /= part;
    if (entry_exists(exact)) return {std::move(exact), status_t::ok};

    fs::path current = base;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string entry;
        const lookup_t found = find_entry(current, parts[i], entry);
        if (found == lookup_t::found) {
            current /= entry;
            continue;
        }
        const bool last = i + 1 == parts.size();
        const status_t status = (found == lookup_t::absent && last) ? status_t::missing : status_t::parent_missing;
        for (std::size_t j = i; j < parts.size(); ++j) current /= parts[j];
        return {std::move(current), status};
    }
    return {std::move(current), status_t::ok};
}

}  // namespace

bool is_contained(std::u16string_view name) {
    if (!name.empty() && is_separator(name.front())) return false;
    if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == u':') return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        if (is_dot_dot(name.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

resolved_t resolve(const fs::path& root, std::u16string_view name) {
    if (!is_contained(name)) return {};
    std::vector<std::string> parts;
    if (!split(name, is_invalid_in_name, parts)) return {};
    return fold_below(root, parts);
}

resolved_t resolve(const fs::path& root, std::string_view utf8_name) {
    std::u16string name;
    if (!text::utf8_to_utf16_strict(utf8_name, name)) return {};
    return resolve(root, name);
}

resolved_t resolve_absolute(std::u16string_view full_name) {
    // The folder part comes from the user's own file system, where ':' or
    // '?' are legal; only what no path may hold is refused.
    if (full_name.empty() || !is_separator(full_name.front())) return {};
    std::vector<std::string> parts;
    if (!split(full_name, is_control, parts)) return {};
    return fold_below(fs::path("/"), parts);
}

std::u16string to_game(const fs::path& p) { return text::utf8_to_utf16(p.native()); }

fs::path to_native(std::u16string_view game_path) {
    std::u16string s(game_path);
    for (char16_t& c : s)
        if (c == u'\\') c = u'/';
    return fs::path(text::utf16_to_utf8(s));
}

}  // namespace platform::path
