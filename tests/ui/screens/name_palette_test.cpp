/*
 * Tests how the name palette turns character records and keyed entries into rows of cells, and
 * where the grid goes on the screen. The column count comes from the longest record; filling then
 * lays out the records, a blank row and the entries at that width. Most checks compare rows as
 * short patterns, which show characters, fillers and gaps at a glance. Placement is checked apart
 * from the filling, at two display scales.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "data/unit_records.h"
#include "ui/screens/name_palette.h"

namespace {

using namespace orvik;
using namespace orvik::UI;

// A row written as a pattern: a letter is that character, '_' the filler,
// '|' a gap, '+' the filler that leads a continuation row.
std::string pattern_of(const std::vector<name_palette_cell_t>& row) {
    // The order of the checks matters: a cell without a character is a gap, and a continuation is
    // recognised by its flag before its text can be taken for a filler. The sources must use "_"
    // as filler for this to work. Text that is not one ASCII unit shows as '*'.
    std::string out;
    for (const auto& cell : row) {
        if (!cell.character) {
            EXPECT_EQ(cell.flags, name_palette_flag::gap);
            out += '|';
        } else if (cell.flags == name_palette_flag::continuation) {
            out += '+';
        } else if (cell.text == u"_") {
            out += '_';
        } else {
            EXPECT_EQ(cell.flags, 0u);
            out += cell.text.size() == 1 && cell.text[0] < 0x80 ? static_cast<char>(cell.text[0]) : '*';
        }
    }
    return out;
}

TEST(NamePaletteTest, RowsFillInGroupsOfFiveWithGapsAndFillers) {
    name_palette_source_t source;
    source.rows = {u"abcdefg", u"hijklmnopq", u"rst"};
    source.filler = u"_";
    const std::int32_t columns = name_palette_columns(source.rows);
    // Ten characters make two full groups of five, each followed by a gap: 10 + 2 = 12. Four
    // characters, as further down, fill no group and get no gap.
    EXPECT_EQ(columns, 12);  // M = 10
    const name_palette_rows_t rows = fill_name_palette(source, columns);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(pattern_of(rows[0]), "abcde|fg___|");
    EXPECT_EQ(pattern_of(rows[1]), "hijkl|mnopq|");
    EXPECT_EQ(pattern_of(rows[2]), "rst__|_____|");
    EXPECT_EQ(pattern_of(rows[3]), "||||||||||||");  // the blank row

    source.rows = {u"abcd", u"", u"ab"};
    EXPECT_EQ(name_palette_columns(source.rows), 4);
    const name_palette_rows_t narrow = fill_name_palette(source, 4);
    ASSERT_EQ(narrow.size(), 4u);
    EXPECT_EQ(pattern_of(narrow[0]), "abcd");
    EXPECT_EQ(pattern_of(narrow[1]), "||||");  // an empty record
    EXPECT_EQ(pattern_of(narrow[2]), "ab__");
}

TEST(NamePaletteTest, EntriesLeadWithTheirMappedKeyAndContinue) {
    Info::name_characters::name_table_t entries;
    // Each row has ten places and the first goes to the key or its continuation, leaving nine.
    // Twenty letters thus take three rows: A to I, J to R, then S and T.
    entries[u'a'] = shared_wstring_t(std::u16string_view(u"ABCDEFGHIJKLMNOPQRST"));
    entries[u'k'] = shared_wstring_t(std::u16string_view(u"xy"));
    entries[u'z'] = shared_wstring_t(std::u16string_view(u"Z"));
    name_palette_source_t source;
    source.rows = {u"0123456789"};
    source.entries = &entries;
    source.filler = u"_";
    // 'a' maps to 'q'; 'z' stands in the keys past the end of the
    // replacements and stays itself; 'k' is no key.
    source.keys = u"az";
    source.replacements = u"q";
    const name_palette_rows_t rows = fill_name_palette(source, 12);
    // One record row, the blank row, three rows for 'a' and one each for 'k' and 'z'. The entries
    // follow their original keys, so the row led by 'q' still comes before 'k'.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(pattern_of(rows[2]), "qABCD|EFGHI|");
    EXPECT_EQ(pattern_of(rows[3]), "+JKLM|NOPQR|");
    EXPECT_EQ(pattern_of(rows[4]), "+ST__|_____|");
    EXPECT_EQ(pattern_of(rows[5]), "kxy__|_____|");
    EXPECT_EQ(pattern_of(rows[6]), "zZ___|_____|");
    EXPECT_EQ(rows[2][0].text, u"q");
}

TEST(NamePaletteTest, ACombiningMarkStaysWithItsLetter) {
    name_palette_source_t source;
    source.rows = {u"e\u0301ab"};
    source.filler = u"_";
    // Four UTF-16 units but three visible characters, and the columns count the latter.
    EXPECT_EQ(name_palette_columns(source.rows), 3);
    const name_palette_rows_t rows = fill_name_palette(source, 3);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0][0].text, u"e\u0301");
    EXPECT_EQ(rows[0][1].text, u"a");
}

TEST(NamePaletteTest, AnUnterminatedRecordIsReadWithinItself) {
    // Two records back to back: the first fills all 32 units.
    Info::nameinf_t records[2];
    std::fill(std::begin(records[0].name), std::end(records[0].name), u'x');
    std::memset(records[1].name, 0, sizeof(records[1].name));
    // If the read ran past the first record it would pick up this 'y'; the zeros after it would
    // then end the text.
    records[1].name[0] = u'y';
    EXPECT_EQ(records[0].text().size(), 32u);
    EXPECT_EQ(records[0].text().find(u'y'), std::u16string_view::npos);
}

TEST(NamePaletteTest, PlacementFollowsTheDisplayScale) {
    const game_viewport_t screen{};
    // At scale 1 a cell is 24, so twelve columns are 288 wide, and the height of 264 is eleven
    // cells. The top centres it: (720 - 264) / 2 = 228.
    const name_palette_area_t one = name_palette_area(12, 1.0, screen);
    EXPECT_EQ(one.cell, 24.0f);
    EXPECT_EQ(one.width, 288.0f);
    EXPECT_EQ(one.height, 264.0f);
    EXPECT_EQ(one.left, 1280.0f - 288.0f - 108.0f);
    EXPECT_EQ(one.top, 228.0f);
    EXPECT_EQ(one.font_height, 20);
    EXPECT_EQ(one.glyph_texture_size, 512);

    game_viewport_t wide;
    wide.left = 40;
    wide.top = 10;
    const name_palette_area_t big = name_palette_area(12, 1.5, wide);
    // Sizes grow with the scale: 24 x 1.5 = 36 and 20 x 1.5 = 30. The position is worked out in
    // unscaled units, then scaled and moved by the viewport's corner.
    EXPECT_EQ(big.cell, 36.0f);
    EXPECT_EQ(big.font_height, 30);
    EXPECT_EQ(big.glyph_texture_size, 1024);
    // x = 1280 - 432 / 1.5 - 108 = 884, y = (720 - 396 / 1.5) / 2 = 228.
    EXPECT_EQ(big.left, 40.0f + 884.0f * 1.5f);
    EXPECT_EQ(big.top, 10.0f + 228.0f * 1.5f);
}

}  // namespace
