// The resource path tables. No part of the program writes a path literal:
// every file is named by a table, a numeric id and printf-style arguments.
// DataFileNames names the read-only resources below the program folder,
// most of them behind the localisation placeholder that the lookup expands
// into the overlay folders; UserFileNames names what the program writes,
// each row below one of seven root folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/error.h"
#include "platform/format.h"

// Put between the program folder (and a row's prefix) and a localised name.
inline constexpr std::u16string_view localize_placeholder = u"@LOCALIZAE_POINT@|\\";

struct file_name_row_t {
    std::int32_t id;
    std::int32_t root;                   // user rows: root folder 0 to 6; data rows: -1
    const char16_t* localized_prefix;    // null: not localised
    const char16_t* format;              // relative to the base folder, without extension
    const char16_t* extension;           // with its dot, or null
    std::int32_t fallback;               // -1: none
};

class file_name_table_t {
public:
    // Rows up to the first one with a negative id.
    void assign(const file_name_row_t* rows);
    const file_name_row_t* find(std::int32_t id) const;

private:
    std::unordered_map<std::int32_t, const file_name_row_t*> rows_;
};

extern file_name_table_t DataFileNames;
extern file_name_table_t UserFileNames;

// The one lock of the file layer; every naming function holds it.
std::recursive_mutex& FileLayerLock();

// The folders the root numbers stand for on this system. Tests point them
// at folders of their own.
struct file_roots_t {
    std::filesystem::path program;         // root 0
    std::filesystem::path saved_games;     // "Saved Games": roots 3, 6 and, with the user folder name, 5
    std::filesystem::path documents;       // root 1, and root 3 outside Saved Games
    std::filesystem::path local_app_data;  // root 4 and the maker's common folder
    std::filesystem::path temp;            // root 2
};
// The program folder, the user data folder, XDG data home for Saved Games
// and Documents, XDG cache home for the local application data, the
// temporary folder.
file_roots_t DefaultFileNameRoots();
// Replaces the roots (and the program folder) and empties the root cache.
void SetFileNameRoots(const file_roots_t& roots);

// Builds both tables, stores the user folder name and the second folder
// (a name and whether it lies in Saved Games), and empties the root cache.
// The log file is named in root 5 from then on (user row 0).
void InitFileNameTables(std::u16string_view user_folder_name, std::u16string_view second_folder_name,
                        bool second_in_saved_games);

// The program folder with a trailing separator.
std::u16string GetModuleFolder();
// The root folder with a trailing separator; empty for a number outside 0
// to 6 or a folder that cannot be had.
std::u16string GetUserRootFolder(std::int32_t root);

// The names. CreateFileName expands below the program folder,
// CreateUserFileName below the row's root. The returned text lives in a
// work buffer for the rest of the frame; it is empty for an id without a
// row and for a failed expansion (which is logged). The To variants write
// into the caller's buffer and return the result code: 0x8007054F for an
// id without a row (buffer untouched), otherwise the expansion's code. A
// name argument that would leave its folder ("..", an absolute part) fails
// with ERROR_INVALID_NAME.
const char16_t* CreateFileNameV(const file_name_table_t& table, std::int32_t id,
                                std::span<const platform::fmt_arg_t> args);
const char16_t* CreateUserFileNameV(const file_name_table_t& table, std::int32_t id,
                                    std::span<const platform::fmt_arg_t> args);
platform::hr::result_t CreateFileNameToV(char16_t* output, std::size_t capacity, const file_name_table_t& table,
                                         std::int32_t id, std::span<const platform::fmt_arg_t> args);
platform::hr::result_t CreateUserFileNameToV(char16_t* output, std::size_t capacity, const file_name_table_t& table,
                                             std::int32_t id, std::span<const platform::fmt_arg_t> args);

template <typename... A>
const char16_t* CreateFileName(const file_name_table_t& table, std::int32_t id, const A&... args) {
    const platform::fmt_arg_t list[] = {platform::fmt_arg_t(args)..., platform::fmt_arg_t(0)};
    return CreateFileNameV(table, id, std::span<const platform::fmt_arg_t>(list, sizeof...(A)));
}
template <typename... A>
const char16_t* CreateUserFileName(const file_name_table_t& table, std::int32_t id, const A&... args) {
    const platform::fmt_arg_t list[] = {platform::fmt_arg_t(args)..., platform::fmt_arg_t(0)};
    return CreateUserFileNameV(table, id, std::span<const platform::fmt_arg_t>(list, sizeof...(A)));
}
template <typename... A>
platform::hr::result_t CreateFileNameTo(char16_t* output, std::size_t capacity, const file_name_table_t& table,
                                        std::int32_t id, const A&... args) {
    const platform::fmt_arg_t list[] = {platform::fmt_arg_t(args)..., platform::fmt_arg_t(0)};
    return CreateFileNameToV(output, capacity, table, id, std::span<const platform::fmt_arg_t>(list, sizeof...(A)));
}
template <typename... A>
platform::hr::result_t CreateUserFileNameTo(char16_t* output, std::size_t capacity, const file_name_table_t& table,
                                            std::int32_t id, const A&... args) {
    const platform::fmt_arg_t list[] = {platform::fmt_arg_t(args)..., platform::fmt_arg_t(0)};
    return CreateUserFileNameToV(output, capacity, table, id,
                                 std::span<const platform::fmt_arg_t>(list, sizeof...(A)));
}

// The maker's common folder in the local application-data folder, made
// when missing. Where a file holds its name, "_1", "_2" … are tried. Empty,
// with the thread's last error set, when no folder could be made.
std::u16string EnsureCommonFolder();
