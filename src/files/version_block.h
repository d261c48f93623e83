// The program's version block: fixed version numbers and named version
// strings per language and code page, as the program file carries them.
// Ours is made by the build from the project's version.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace UiText {

struct fixed_file_info_t {
    std::uint32_t file_version_ms = 0;  // major << 16 | minor
    std::uint32_t file_version_ls = 0;  // patch << 16 | tweak
    std::uint32_t product_version_ms = 0;
    std::uint32_t product_version_ls = 0;
};

struct version_string_t {
    std::u16string_view name;
    std::u16string_view value;
};

struct version_string_table_t {
    std::uint16_t language = 0;
    std::uint16_t code_page = 0;
    std::span<const version_string_t> strings;
};

struct version_block_t {
    fixed_file_info_t fixed;
    std::span<const std::pair<std::uint16_t, std::uint16_t>> translations;  // language, code page
    std::span<const version_string_table_t> tables;
};

// The program's own block.
const version_block_t& ProgramVersionBlock();

// The string of that name, tried for the language and then language 0, both
// with code page 1200, then for each listed translation in order; the first
// non-empty value wins. Empty without a block or a value.
std::u16string QueryVersionString(const version_block_t* block, std::uint16_t langid, std::u16string_view name);

}  // namespace UiText

// The program's fixed version numbers; null when it has no version block.
const UiText::fixed_file_info_t* GetFileVersion();
