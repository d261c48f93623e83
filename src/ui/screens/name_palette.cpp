/*
 * Turns the name tables into a grid of character cells and makes a menu of it that feeds the name
 * editor. run_name_palette_source collects the texts, name_palette_columns derives the grid width
 * from them, fill_name_palette lays out the cells and name_palette_area places them on the screen;
 * build_name_palette runs these in that order and copies the cells into the menu. Its callbacks
 * pass picks and frame steps to the editor, and input filters on the palette and the command menu
 * move the focus between the two.
 */
#include "ui/screens/name_palette.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "data/unit_records.h"
#include "files/grapheme.h"
#include "files/ui_text_tables.h"
#include "graphics/shared_font.h"
#include "olib/rounding.h"
#include "ui/battle_texts.h"
#include "ui/screens/change_name_state.h"

namespace orvik::UI {

namespace {

constexpr float name_palette_design_width = 1280.0f;
constexpr float design_height = 720.0f;
constexpr float cell_design_pixels = 24.0f;
constexpr double font_design_pixels = 20.0;
// The palette's right edge stands this far from the right of the screen.
constexpr float right_margin = 108.0f;
constexpr std::int32_t palette_font_kind = 2;
constexpr std::int32_t palette_font_variant = 0;
constexpr std::int32_t text_id_filler = 14;

name_palette_cell_t character_cell(std::u16string text, std::uint32_t flags = 0) {
    return name_palette_cell_t{std::move(text), flags, true};
}
name_palette_cell_t gap_cell() { return name_palette_cell_t{std::u16string(), name_palette_flag::gap, false}; }

// Fills the row from `next` on to its last column: five characters (or
// fillers once the text is used up) and a gap, over and over. `group`
// counts the cells of the group already in the row.
void fill_row(std::vector<name_palette_cell_t>& row, std::int32_t columns, std::int32_t group,
              const std::vector<std::u16string>& clusters, std::size_t& next, const std::u16string& filler) {
    // With 12 columns and group 0, characters take columns 0 to 4 and 6 to 10, and gaps take 5 and
    // 11. A caller that has already placed a lead cell passes group 1, so only four characters
    // follow before the first gap and the gap columns still line up. `next` is left at the first
    // cluster that found no place.
    while (static_cast<std::int32_t>(row.size()) < columns) {
        ++group;
        if (group <= name_palette_group) {
            if (next < clusters.size())
                row.push_back(character_cell(clusters[next++]));
            else
                row.push_back(character_cell(filler));
        } else {
            row.push_back(gap_cell());
            group = 0;
        }
    }
}

// A missing text becomes an empty view. For the key texts this means that palette_key_character
// finds no match or no replacement and shows the key itself.
std::u16string_view ui_text_view(std::uint32_t index) {
    const char16_t* text = get_ui_text(UiText::system_texts, index);
    return text ? std::u16string_view(text) : std::u16string_view();
}

// The palette's cursor row, moved to `row` in the same column.
void move_palette_cursor(menu2::CMenu2& palette, std::int32_t row) {
    (void)palette.SetCursorCell({palette.cursor.column, row}, true);
}

}  // namespace

std::vector<std::u16string> grapheme_clusters(std::u16string_view text) {
    std::vector<std::u16string> clusters;
    if (text.empty()) return clusters;
    (void)GRAPHEME::ForEachSegment(text.data(), static_cast<std::int32_t>(text.size()),
                                   [&](const GRAPHEME::SSEGMENT& s) {
                                       // begin and end count UTF-16 units within the text. The
                                       // cluster is copied, so the result does not depend on the
                                       // text staying alive.
                                       clusters.emplace_back(text.substr(static_cast<std::size_t>(s.begin),
                                                                         static_cast<std::size_t>(s.end - s.begin)));
                                       return true;
                                   });
    return clusters;
}

std::int32_t count_grapheme_clusters(std::u16string_view text) {
    std::int32_t n = 0;
    if (text.empty()) return 0;
    (void)GRAPHEME::ForEachSegment(text.data(), static_cast<std::int32_t>(text.size()),
                                   [&](const GRAPHEME::SSEGMENT&) { return ++n, true; });
    return n;
}

// With keys "abc" and replacements "xy", b becomes y, while c, at position 2, has no partner and
// stays c.
std::u16string palette_key_character(char16_t key, std::u16string_view keys, std::u16string_view replacements) {
    const std::size_t at = keys.find(key);
    if (at == std::u16string_view::npos || at >= replacements.size()) return std::u16string(1, key);
    return std::u16string(1, replacements[at]);
}

std::int32_t name_palette_columns(const std::vector<std::u16string_view>& rows) {
    std::int32_t widest = 0;
    for (const std::u16string_view row : rows) widest = std::max(widest, count_grapheme_clusters(row));
    // Adds one gap column for each full group: 12 clusters need 12 + 2 = 14 columns, 10 need 12
    // with a gap as the last one. No rows, or only empty ones, give 0, for which fill_name_palette
    // returns no rows.
    return widest + widest / name_palette_group;
}

// Rows come out exactly `columns` cells wide, padded with fillers and gaps, which lets the menu be
// filled column by column.
name_palette_rows_t fill_name_palette(const name_palette_source_t& source, std::int32_t columns) {
    name_palette_rows_t rows;
    if (columns <= 0) return rows;
    const std::vector<name_palette_cell_t> blank(static_cast<std::size_t>(columns), gap_cell());
    for (const std::u16string_view text : source.rows) {
        if (text.empty()) {
            rows.push_back(blank);
            continue;
        }
        const std::vector<std::u16string> clusters = grapheme_clusters(text);
        std::size_t next = 0;
        auto& row = rows.emplace_back();
        // What does not fit is not carried over to a further row here. The column count from
        // name_palette_columns is wide enough for the longest of these rows, so a smaller count
        // would cut off characters.
        fill_row(row, columns, 0, clusters, next, source.filler);
    }
    // Separates the two tables, and is added even when there are no entries.
    rows.push_back(blank);
    if (!source.entries) return rows;
    for (const auto& [key, characters] : *source.entries) {
        const std::vector<std::u16string> clusters = grapheme_clusters(characters.view());
        std::size_t next = 0;
        auto& row = rows.emplace_back();
        row.push_back(character_cell(palette_key_character(key, source.keys, source.replacements)));
        fill_row(row, columns, 1, clusters, next, source.filler);
        // The lead cell takes one place, so with 12 columns a row holds 9 clusters. An entry of 11
        // puts 9 beside its key and the other 2 on a continuation row, followed by 7 fillers.
        while (next < clusters.size()) {
            auto& more = rows.emplace_back();
            more.push_back(character_cell(source.filler, name_palette_flag::continuation));
            fill_row(more, columns, 1, clusters, next, source.filler);
        }
    }
    return rows;
}

name_palette_area_t name_palette_area(std::int32_t columns, double display_scale, const game_viewport_t& screen) {
    using Battle::round_half_even;
    name_palette_area_t area;
    const float s = static_cast<float>(display_scale);
    // Rounded up to whole pixels, so the palette can be larger than its design size. The position
    // is therefore worked out from the real size divided by the scale. At scale 1.1 with 12
    // columns the cell is 27 and the width 324, about 294.5 design pixels; x becomes 877 and the
    // left edge 964 pixels from the screen's left.
    area.cell = std::ceil(cell_design_pixels * s);
    area.width = static_cast<float>(columns) * area.cell;
    area.height = static_cast<float>(name_palette_shown_rows) * area.cell;
    const float x = round_half_even((name_palette_design_width - area.width / s) - right_margin);
    const float y = round_half_even((design_height - area.height / s) * 0.5f);
    area.left = static_cast<float>(screen.left) + std::trunc(x * s);
    area.top = static_cast<float>(screen.top) + std::trunc(y * s);
    area.font_height = static_cast<std::int32_t>(std::trunc(display_scale * font_design_pixels));
    area.glyph_texture_size = graphics::InterfaceGlyphTextureSize(display_scale);
    return area;
}

// Only the filler is copied. The rows, keys and replacements are views and entries is a pointer,
// so the source must not outlive the tables and texts behind them.
name_palette_source_t run_name_palette_source() {
    name_palette_source_t source;
    for (const Info::nameinf_t& record : Info::name_table()) source.rows.push_back(record.text());
    source.entries = &Info::name_characters::name_table();
    source.filler = std::u16string(bt_text(interface_text_group, text_id_filler).view());
    source.keys = ui_text_view(text_id_name_keys);
    source.replacements = ui_text_view(text_id_name_key_replacements);
    return source;
}

std::shared_ptr<menu2::CMenu2> build_name_palette(change_name_state_t& state, widget::Menu::choice_t& command_menu) {
    const name_palette_source_t source = run_name_palette_source();
    const std::int32_t columns = name_palette_columns(source.rows);
    const name_palette_rows_t rows = fill_name_palette(source, columns);
    const name_palette_area_t area = name_palette_area(columns, DisplayScale, GameViewportRect);

    // The callbacks keep a plain pointer to the editor and this weak token. They test the token
    // before they use the pointer, so a palette that outlives its editor does nothing, and the
    // palette does not keep the editor alive.
    const std::weak_ptr<const void> weak_state = state.life_token();
    change_name_state_t* editor = &state;
    const float position[2] = {area.left, area.top};
    const float size[2] = {area.width, area.height};
    auto palette = std::make_shared<menu2::CMenu2>(
        position, size, [weak_state, editor](menu2::CMenu2& menu, bool decide, const menu2::Grid* at, bool) {
            if (!decide || !at || !weak_state.lock()) return;
            const menu2::CMenu2Item* cell = menu.GetCell(*at);
            if (!cell) return;
            // Gap cells were given an empty payload, so deciding on one picks nothing. Fillers are
            // character cells and do hand their text to the editor.
            if (const auto* character = cell->user_data.get_if<std::u16string>()) editor->pick_character(*character);
        });
    const float cell_size[2] = {area.cell, area.cell};
    palette->SetCellSize(cell_size);
    palette->font = graphics::AcquireSharedFont(area.font_height, palette_font_kind, palette_font_variant,
                                                area.glyph_texture_size);
    if (columns > 0) {
        (void)palette->SetColumnCount(static_cast<std::uint32_t>(columns));
        for (const auto& row : rows)
            for (std::size_t c = 0; c < row.size(); ++c) {
                const name_palette_cell_t& cell = row[c];
                // The menu stores its cells by column. Every row adds one cell to each column, so
                // the columns stay equally long and a cell's index in its column is its row.
                palette->columns[c].cells.emplace_back(
                    cell.text, cell.flags, 0xFFFFFFFFu,
                    cell.character ? Any::any_t(cell.text) : Any::any_t());
            }
        // The cells were written straight into the columns, so the menu has to be told that they
        // changed.
        palette->MarkDirty(menu2::menu_dirty::cells_changed);
    }

    palette->callbacks.advance = [weak_state, editor](menu2::CMenu2&, double dt) {
        if (weak_state.lock()) editor->palette_step(dt);
    };
    // Left and right (the menu's kinds 3 and 4) at the palette's first and
    // last row move the focus to the command menu.
    palette->callbacks.first_filter = [](menu2::CMenu2& menu, menu2::Input_ID id, bool a, bool b,
                                         bool c) -> menu2::Input_ID {
        // The two edge tests below are reached only with b and c both false. With a set, an edge
        // press answers -1 in place of the focus move.
        if (b || c) return menu2::INPUT_NONE;
        const std::int32_t rows_count = static_cast<std::int32_t>(menu.GetRowCount());
        if (id == menu2::INPUT_LEFT && menu.cursor.row == 0)
            return a ? menu2::Input_ID(-1) : menu2::INPUT_PREVIOUS;
        if (id == menu2::INPUT_RIGHT && menu.cursor.row == rows_count - 1)
            return a ? menu2::Input_ID(-1) : menu2::INPUT_NEXT;
        return menu2::INPUT_NONE;
    };
    menu2::CMenu2& commands = command_menu.menu();
    // Held weakly because the filter is stored in the command menu, which would otherwise keep the
    // palette alive after the editor lets go of it.
    const std::weak_ptr<menu2::CWidget> weak_palette = palette;
    // The filter that was there before is moved into the new one, which calls it for input other
    // than left and right. Building a second palette for the same command menu would wrap this
    // filter in another.
    commands.callbacks.first_filter = [weak_palette, previous = std::move(commands.callbacks.first_filter)](
                                          menu2::CMenu2& menu, menu2::Input_ID id, bool a, bool b,
                                          bool c) -> menu2::Input_ID {
        if (id == menu2::INPUT_LEFT || id == menu2::INPUT_RIGHT) {
            if (a || b || c) return menu2::Input_ID(-1);
            const auto target = std::static_pointer_cast<menu2::CMenu2>(weak_palette.lock());
            if (!target) return menu2::Input_ID(-1);
            if (id == menu2::INPUT_LEFT) {
                // The cursor is placed before the focus moves. Left enters the palette at its last
                // row and right at its first, the opposite ends from where those keys leave it:
                // with 30 rows, left goes out at row 0 and comes back in at row 29.
                move_palette_cursor(*target, static_cast<std::int32_t>(target->GetRowCount()) - 1);
                return menu2::INPUT_NEXT;
            }
            move_palette_cursor(*target, 0);
            return menu2::INPUT_PREVIOUS;
        }
        return previous ? previous(menu, id, a, b, c) : menu2::INPUT_NONE;
    };
    (void)palette->Focus();
    return palette;
}

}  // namespace orvik::UI
