// The settings store: the current user's registry keys, kept in one JSON
// settings file in the user's settings folder. Every call reads the file
// afresh, so two processes (a restart, a second start) see each other's
// writes; every change is written atomically (a temporary file in the same
// folder, flushed, renamed over the old one, the folder flushed), so a crash
// in the middle of a write leaves the old file readable.
//
// Keys are paths with '\' separators ("Software\Maker\Product\main"); key
// and value names compare without regard to letter case, as the registry's
// do, and keep the case they were first written with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform::registry {

// The registry's value types, with the numbers the game stores and compares.
enum class value_type_t : std::uint32_t {
    none = 0,
    sz = 1,
    expand_sz = 2,
    binary = 3,
    dword = 4,
    dword_big_endian = 5,
    link = 6,
    multi_sz = 7,
    qword = 11,
};

struct value_t {
    value_type_t type = value_type_t::none;
    std::vector<std::byte> data;
};

struct value_info_t {
    std::u16string name;
    value_type_t type = value_type_t::none;
    std::uint32_t size = 0;
};

// The settings file: settings_folder()/"settings.json" unless a file was set.
std::filesystem::path store_file();
// Points the store at another file (tests); an empty path goes back to the default.
void set_store_file(const std::filesystem::path& file);

// err::success, err::file_not_found (no such key or value), or the error of
// reading the file. A settings file that cannot be parsed reads as empty.
err::code_t get_value(std::u16string_view key, std::u16string_view name, value_t& out);
bool key_exists(std::u16string_view key);
bool value_exists(std::u16string_view key, std::u16string_view name);

// Creates the key and every key above it as needed, then sets the value.
// An unparsable settings file is kept beside the new one as "<file>.corrupt"
// before it is replaced, so nothing stored is lost for good.
err::code_t set_value(std::u16string_view key, std::u16string_view name, value_type_t type, std::span<const std::byte> data);
// err::file_not_found when the key or the value does not exist.
err::code_t delete_value(std::u16string_view key, std::u16string_view name);

// The values of a key in the order they were first written; empty when the
// key does not exist.
std::vector<value_info_t> enum_values(std::u16string_view key);
// The names of the keys directly below a key.
std::vector<std::u16string> enum_subkeys(std::u16string_view key);

}  // namespace platform::registry
