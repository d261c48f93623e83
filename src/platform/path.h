// The path resolver. The game names files with '\' separators and any letter
// case; this turns such a name into a real path by folding the case of each
// component against what is on disk. A name that would leave its root
// folder (a ".." component, a drive letter, a leading separator) is refused.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform::path {

enum class status_t {
    ok,              // every component exists on disk
    missing,         // the parent exists, the last component does not (a new file can be made there)
    parent_missing,  // a folder on the way does not exist
    refused,         // the name would leave its root, or is not a valid name
};

struct resolved_t {
    std::filesystem::path path;  // empty when refused; else as far as found, then the rest as written
    status_t status = status_t::refused;
    bool found() const { return status == status_t::ok; }
    bool usable() const { return status == status_t::ok || status == status_t::missing; }
};

// A relative game name below root. Both separators are accepted; empty and
// "." components are dropped, a trailing separator is allowed. A character
// no Windows name may hold (<>:"|?* and controls) refuses the name. Only
// ASCII letters fold; other characters compare as they are. Where two
// entries on disk differ only in case, the exact match wins, else the first
// in sorted (byte) order. Nothing is cached; a folder is listed only when
// the exact name is not there.
resolved_t resolve(const std::filesystem::path& root, std::u16string_view name);
resolved_t resolve(const std::filesystem::path& root, std::string_view utf8_name);

// A full game path ("/home/u/.local/share/halvorine\save\save001.dat"):
// must be absolute, '\' and '/' both separate, no ".." component; the case of
// each component is folded from the file-system root down. Only control
// characters are refused here: the folder part is the user's own.
resolved_t resolve_absolute(std::u16string_view full_name);

// True when the name has no "..", no drive letter and no leading separator.
bool is_contained(std::u16string_view name);

// The native path as game text (UTF-16, '/' separators kept).
std::u16string to_game(const std::filesystem::path& p);
// Game text to a native path, separators turned to '/', without folding.
std::filesystem::path to_native(std::u16string_view game_path);

}  // namespace platform::path
