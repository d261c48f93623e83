// The character palette of the name editor: a grid menu of the characters
// of the name tables ("btName" rows, a blank row, then the "btName2"
// entries, each led by its key character), laid out in groups of five with
// a gap column between groups, on the right of the screen and centred
// vertically. The editor owns it and gets its picks and frame steps. Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/name_table.h"
#include "olib/shell_services.h"
#include "ui/menu/choice_menu.h"
#include "ui/menu/menu2.h"

namespace orvik::UI {

class change_name_state_t;

// The row flags of the palette's cells.
namespace name_palette_flag {
inline constexpr std::uint32_t continuation = 0x10000;  // the filler that leads a continuation row
inline constexpr std::uint32_t gap = 0x1A;              // a gap cell: no cursor, skipped, no payload
}  // namespace name_palette_flag

// The palette shows this many rows; the menu scrolls the rest.
inline constexpr std::int32_t name_palette_shown_rows = 11;
// A group of characters, followed by its gap column.
inline constexpr std::int32_t name_palette_group = 5;
// Interface texts 241 and 242: the key characters of "btName2" and, at
// the same places, what the palette shows for them.
inline constexpr std::uint32_t text_id_name_keys = 241;
inline constexpr std::uint32_t text_id_name_key_replacements = 242;

// One cell: a character cell has a payload (its character), a gap cell
// none.
struct name_palette_cell_t {
    std::u16string text;
    std::uint32_t flags = 0;
    bool character = false;

    bool operator==(const name_palette_cell_t&) const = default;
};
using name_palette_rows_t = std::vector<std::vector<name_palette_cell_t>>;

// What the palette is filled from.
struct name_palette_source_t {
    std::vector<std::u16string_view> rows;  // the "btName" rows, in table order
    const Info::name_characters::name_table_t* entries = nullptr;  // "btName2"
    std::u16string filler;             // the text of a free place
    std::u16string_view keys;          // interface text 241
    std::u16string_view replacements;  // interface text 242
};

// The text's grapheme clusters, in order.
std::vector<std::u16string> grapheme_clusters(std::u16string_view text);
std::int32_t count_grapheme_clusters(std::u16string_view text);

// The key as the palette shows it: when it stands at position i of `keys`,
// the unit at position i of `replacements`; the key itself when it is not
// there or `replacements` is too short.
std::u16string palette_key_character(char16_t key, std::u16string_view keys, std::u16string_view replacements);

// M, the most clusters of any row, and the column count M + M / 5.
std::int32_t name_palette_columns(const std::vector<std::u16string_view>& rows);
// The palette's rows over the column count.
name_palette_rows_t fill_name_palette(const name_palette_source_t& source, std::int32_t columns);

// Where the palette stands in back-buffer pixels, its cell size and font.
struct name_palette_area_t {
    float cell = 0;  // f = ceil(24 x scale)
    float left = 0, top = 0, width = 0, height = 0;
    std::int32_t font_height = 0;  // trunc(20 x scale)
    std::int32_t glyph_texture_size = 0;
};
name_palette_area_t name_palette_area(std::int32_t columns, double display_scale, const game_viewport_t& screen);

// The source of the run: the "btName" table's rows, the "btName2" table,
// the filler (battle text 0, 14) and interface texts 241 and 242.
name_palette_source_t run_name_palette_source();

// Makes, fills, places and hooks up the palette of the editor beside its
// command menu (Input filters and focus moves between the two), and gives
// it the input focus. The editor keeps it.
std::shared_ptr<menu2::CMenu2> build_name_palette(change_name_state_t& state, widget::Menu::choice_t& command_menu);

}  // namespace orvik::UI
