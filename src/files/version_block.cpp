/*
 * Keeps the program's version numbers and strings as constants and answers queries by language,
 * code page and name. The block only holds spans over the arrays above it, so these must live as
 * long as it does. QueryVersionString hands out copies, GetFileVersion a pointer into the block.
 */
#include "files/version_block.h"

#include "files/version_data.h"

namespace UiText {

namespace {

constexpr std::uint16_t code_page_utf16 = 1200;
constexpr std::uint16_t us_english = 0x0409;

// Each part is cut to 16 bits, so neither spills into the other: 1 and 2 give 0x00010002.
constexpr std::uint32_t high_word(unsigned high, unsigned low) { return (high & 0xFFFFu) << 16 | (low & 0xFFFFu); }

const version_string_t english_strings[] = {
    {u"CompanyName", u"MorwickWorks"},
    {u"FileDescription", version_data::project_name},
    {u"FileVersion", version_data::project_version},
    {u"InternalName", version_data::project_name},
    {u"LegalCopyright", u"Copyright (C) MorwickWorks"},
    {u"OriginalFilename", version_data::project_name},
    {u"ProductName", version_data::project_name},
    {u"ProductVersion", version_data::project_version},
};

const version_string_table_t tables[] = {{us_english, code_page_utf16, english_strings}};
const std::pair<std::uint16_t, std::uint16_t> translations[] = {{us_english, code_page_utf16}};

const version_block_t program_block{
    {high_word(version_data::major, version_data::minor), high_word(version_data::patch, version_data::tweak),
     high_word(version_data::major, version_data::minor), high_word(version_data::patch, version_data::tweak)},
    translations,
    tables,
};

std::u16string_view query(const version_block_t& block, std::uint16_t language, std::uint16_t code_page,
                          std::u16string_view name) {
    for (const auto& t : block.tables) {
        if (t.language != language || t.code_page != code_page) continue;
        for (const auto& s : t.strings)
            if (s.name == name) return s.value;
    }
    return {};
}

}  // namespace

const version_block_t& ProgramVersionBlock() { return program_block; }

std::u16string QueryVersionString(const version_block_t* block, std::uint16_t langid, std::u16string_view name) {
    if (!block) return {};
    // For langid 0x0407 the program's block has no table, nor one for language 0, so the listed
    // translation 0x0409 with code page 1200 answers. An empty value counts as not found and the
    // search goes on.
    for (const std::uint16_t language : {langid, std::uint16_t(0)})
        if (const auto v = query(*block, language, code_page_utf16, name); !v.empty()) return std::u16string(v);
    for (const auto& [language, code_page] : block->translations)
        if (const auto v = query(*block, language, code_page, name); !v.empty()) return std::u16string(v);
    return {};
}

}  // namespace UiText

// Points at a constant, so here it is not null and stays valid while the program runs.
const UiText::fixed_file_info_t* GetFileVersion() { return &UiText::ProgramVersionBlock().fixed; }
