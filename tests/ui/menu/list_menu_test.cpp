/*
 * Checks a list menu from the arithmetic of its columns up to the pixels it draws. Items go in
 * through assign_rows, rebuild_lines turns them into cells of the menu's first column, and a
 * prepare step lays out the pixel rect and the column spans and applies a pending selection. That
 * order matters, because assigned rows stay out of the menu until the rebuild and a selection
 * stays pending until the next prepare. After that the tests either call the menu's callbacks by
 * hand, as the menu toolkit would, or run the real draw and read the back buffer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "olib/pre_shared.h"
#include "olib/transform.h"
#include "ui/menu/list_menu.h"
#include "ui/menu/menu_registry.h"
#include "ui/widget_menu_fixture.h"

namespace {

using namespace orvik::widget::Menu;
using orvik::widget::rect_t;
namespace draw = orvik::draw;
namespace pm = platform::math;

// The flags follow the alignment and not the side: centred columns on the left and on the right
// are both expected to give centre_flags below.
constexpr std::uint32_t left_flags = 0, centre_flags = 0x10400, right_flags = 0x20400;

list_columns_t columns(std::vector<list_column_t> c) { return list_columns_t(std::move(c)); }

// The item is returned shared so that a test can still change its colour, look or callback before
// the rebuild. The tests that read user values back give their items non-zero ones, because 0 is
// also the answer for a row without an item.
std::shared_ptr<list_item_t> row(std::vector<std::u16string> texts, std::int32_t user_value = 0) {
    auto item = std::make_shared<list_item_t>(std::move(texts));
    item->user_value_1 = user_value;
    return item;
}

// Does the layout half of a frame without drawing any text. Under the default identity transform
// the pixel rect has the same coordinates as the list's own rect, so expected values can be read
// off the rect directly.
void prepare(list_t& list, std::shared_ptr<const pm::matrix_t> transform = orvik::transform::identity()) {
    draw::state_t state(std::move(transform), 1);
    list.draw_unsorted(state);
}

std::shared_ptr<const pm::matrix_t> scaled(float s) {
    return std::make_shared<const pm::matrix_t>(pm::scaling(s, s, 1.0f));
}

TEST(ListColumns, DefaultsConstructionAndSettingBeyondTheEnd) {
    const list_column_t plain;
    EXPECT_EQ(plain.alignment, align::left);
    EXPECT_EQ(plain.side, column_side::left);
    EXPECT_EQ(plain.width, 0.0f);
    EXPECT_EQ(plain.row_flags(), left_flags);
    EXPECT_EQ(list_column_t(column_side::right, align::right, 3).row_flags(), right_flags);
    EXPECT_EQ(list_column_t(column_side::left, align::centre, 3).row_flags(), centre_flags);

    list_columns_t c = construct_list_columns(2);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[1].alignment, align::left);
    set_list_column(c, 1, {column_side::right, align::right, 4});
    EXPECT_EQ(c.size(), 2u) << "an existing column is replaced";
    EXPECT_EQ(c[1].width, 4.0f);
    // Index 4 in a list of two forces growth to five; indices 2 and 3 were never set.
    set_list_column(c, 4, {column_side::right, align::centre, 6});
    ASSERT_EQ(c.size(), 5u) << "the list grows to the index";
    EXPECT_EQ(c[2].width, 0.0f) << "with default columns between";
    EXPECT_EQ(c[2].alignment, align::left);
    EXPECT_EQ(c[4].width, 6.0f);
}

// Left columns pack from the left edge, right ones from the right edge,
// after a gap of half the font size at each end.
TEST(ListColumns, SpansPackFromBothEdges) {
    // Column widths count in font sizes. With font 20 and scale 1 the gap is 10 and a width of 5
    // is 100 pixels, so from x 100 the first left column covers 110 to 210 and the next left one
    // starts at 210. The right edge is 500 less the gap, 490, so a right column of 3 starts at
    // 430. Spans come back in the order of the columns, not of their positions.
    struct case_t {
        const char* what;
        std::vector<list_column_t> columns;
        float x, width, font, scale;
        std::vector<column_geometry_t> spans;
    } cases[] = {
        {"left 5, right 3, left 2",
         {{column_side::left, align::left, 5}, {column_side::right, align::right, 3}, {column_side::left, align::left, 2}},
         100, 400, 20, 1,
         {{left_flags, 110, 100}, {right_flags, 430, 60}, {left_flags, 210, 40}}},
        {"a second right column stands left of the first",
         {{column_side::right, align::right, 3}, {column_side::right, align::centre, 2}},
         100, 400, 20, 1,
         {{right_flags, 430, 60}, {centre_flags, 390, 40}}},
        {"the scale widens gap and columns", {{column_side::left, align::left, 5}}, 0, 800, 20, 2,
         {{left_flags, 20, 200}}},
        {"a narrow row lets them overlap",
         {{column_side::left, align::left, 5}, {column_side::right, align::right, 5}},
         0, 120, 20, 1,
         {{left_flags, 10, 100}, {right_flags, 10, 100}}},
        {"ends round half to even", {{column_side::left, align::left, 0.125f}}, 0.5f, 100, 20, 1,
         {{left_flags, 10, 3}}},  // 10.5 to 13: 10 to 13
    };
    for (const case_t& c : cases) {
        // The rounding applies to both ends and the width is their difference: 0.125 of a font of
        // 20 is 2.5 pixels wide, yet the expected width is 3.
        const auto spans = column_spans(columns(c.columns), c.x, c.width, c.font, c.scale);
        EXPECT_EQ(spans.size(), c.spans.size()) << c.what;
        // Bounded by both sizes, so a wrong number of spans is reported by the check above and
        // does not lead to reading past the shorter vector.
        for (std::size_t i = 0; i < spans.size() && i < c.spans.size(); ++i) {
            EXPECT_EQ(spans[i].x, c.spans[i].x) << c.what << " column " << i;
            EXPECT_EQ(spans[i].width, c.spans[i].width) << c.what << " column " << i;
            EXPECT_EQ(spans[i].row_flags, c.spans[i].row_flags) << c.what << " column " << i;
        }
    }
}

class ListMenuTest : public WidgetMenuTest {
protected:

    // All lists here share one left column of 5 and one right column of 3 font sizes. With the
    // default font of 20 they are 100 and 60 pixels wide, and the tests' span and pixel positions
    // are built on that.
    static std::shared_ptr<list_t> make_list(const rect_t& r, list_header_t header = {}, std::uint32_t font = 20) {
        return orvik::pre_shared::make_shared<list_t>(
            r,
            columns({{column_side::left, align::left, 5}, {column_side::right, align::right, 3}}),
            std::move(header), font);
    }
};

TEST_F(ListMenuTest, LayoutGivesTheColumnSpansOfThePixelRect) {
    // The rect is given as left, top, right and bottom, so this list starts at 100 and is 400
    // wide. That makes the expected spans the ones of the first case above, without its third
    // column.
    auto list = make_list({100, 50, 500, 290});
    prepare(*list);
    const std::vector<column_geometry_t> expected{{left_flags, 110, 100}, {right_flags, 430, 60}};
    EXPECT_EQ(list->column_geometry(), expected);

    // A moved frame moves its columns.
    prepare(*list, std::make_shared<const pm::matrix_t>(pm::translation(10, 0, 0)));
    EXPECT_EQ(list->column_geometry()[0].x, 120);
    EXPECT_EQ(list->column_geometry()[1].x, 440);
}

TEST_F(ListMenuTest, HeaderRowAndMinimumLines) {
    // The rect is lower than a single line on purpose, so that the height after layout comes from
    // the minimum number of rows.
    auto bare = make_list({0, 0, 400, 10});
    EXPECT_FALSE(bare->header());
    EXPECT_EQ(bare->minimum_rows(), 1);
    EXPECT_FALSE(bare->menu().HasColumnLabels());

    auto headed = make_list({0, 0, 400, 10}, list_header_t({u"Name", u"Lv"}, 0xFFFFD080u));
    ASSERT_TRUE(headed->header());
    EXPECT_EQ(headed->minimum_rows(), 2);
    // The label's own text is just a space. The header names travel in a line_t in its user data,
    // the same way item rows carry theirs, so they can be set out over the list's columns.
    const menu2::CMenu2Item& label = headed->menu().columns[0].label;
    EXPECT_EQ(label.text, u" ");
    EXPECT_EQ(label.flags, 0x1Au);
    EXPECT_EQ(label.colors[0], 0xFFFFD080u);
    EXPECT_EQ(label.outline_color, 0x60000000u) << "the header's texts have the rows' dark edge";
    const auto* line = label.user_data.get_if<list_t::line_t>();
    ASSERT_TRUE(line);
    EXPECT_EQ(*line->texts, (std::vector<std::u16string>{u"Name", u"Lv"}));
    // The minimum is applied by the layout, so the pixel rect is worth reading only after this
    // call: a rect 10 high becomes 2 times 24.
    prepare(*headed);
    EXPECT_EQ(headed->pixel_rect().height, 48) << "two lines of 24 at least";
}

TEST_F(ListMenuTest, RebuildTurnsRowsIntoMenuRows) {
    auto list = make_list({0, 0, 400, 240});
    auto plain = row({u"Ann", u"12"}, 1);
    auto red = row({u"Bo"}, 2);
    red->color = 0xFFFF0000u;
    auto fixed = row({u"Cy"}, 3);
    // With color_override the colour is kept for all three states. The red row has none, so its
    // disabled colour is halved from FF0000 to 7F0000.
    fixed->color = 0xFF00FF00u;
    fixed->color_override = true;
    // A disabled item is dimmed in its normal and highlighted colours already, and its disabled
    // colour is halved once more: FF to 7F to 3F, with alpha left at FF.
    auto off = row({u"Di"}, 4);
    off->enabled = false;
    auto title = row({u"Group"});
    title->header_look = true;
    // The null entry becomes a separator and keeps its place, so the title after it is row 5.
    list->assign_rows(std::vector<std::shared_ptr<list_item_t>>{plain, red, fixed, off, nullptr, title});
    EXPECT_EQ(list->menu().GetRowCount(), 0u) << "rows reach the menu through rebuild_lines";
    list->rebuild_lines();

    const auto& cells = list->menu().columns[0].cells;
    ASSERT_EQ(cells.size(), 6u);
    // One entry for each row in the order assigned above; line tells whether the cell carries a
    // line_t, which the separator does not.
    struct expect_t {
        std::uint32_t flags, normal, highlighted, disabled;
        bool line;
    } expected[] = {
        {0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF7F7F7Fu, true},
        {0, 0xFFFF0000u, 0xFFFF0000u, 0xFF7F0000u, true},
        {0, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, true},
        {0, 0xFF7F7F7Fu, 0xFF7F7F7Fu, 0xFF3F3F3Fu, true},
        {0x110, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF7F7F7Fu, false},
        {0x1A, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF7F7F7Fu, true},
    };
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // The cell text stays empty because the visible texts are reached through the line_t in
        // the user data.
        EXPECT_TRUE(cells[i].text.empty()) << i;
        EXPECT_EQ(cells[i].flags, expected[i].flags) << i;
        EXPECT_EQ(cells[i].colors[0], expected[i].normal) << i;
        EXPECT_EQ(cells[i].colors[1], expected[i].highlighted) << i;
        EXPECT_EQ(cells[i].colors[2], expected[i].disabled) << i;
        // Item rows carry the dark text edge, separators none.
        EXPECT_EQ(cells[i].outline_color, expected[i].line ? 0x60000000u : 0u) << i;
        EXPECT_EQ(cells[i].user_data.holds<list_t::line_t>(), expected[i].line) << i;
    }
    // The addresses are compared, not the contents: the line points at the texts inside the item,
    // so both see the same strings. The cast is needed to compare with the item's list_texts_t
    // part.
    EXPECT_EQ(cells[0].user_data.get_if<list_t::line_t>()->texts.get(), static_cast<const list_texts_t*>(plain.get()))
        << "the row shows its item's own texts";

    // The items answer for their rows; a separator is found without one.
    EXPECT_EQ(list->item_at(cell_t{0, 1}).first, red.get());
    // A cell names the column first and then the row. The flag tells a row without an item from no
    // row at all: row 4 is the separator and gives true, while row 6 past the end and column 1,
    // which the menu does not have, give false.
    EXPECT_EQ(list->item_at(cell_t{0, 4}), (std::pair<base_item_i*, bool>{nullptr, true}));
    EXPECT_EQ(list->item_at(cell_t{0, 6}), (std::pair<base_item_i*, bool>{nullptr, false}));
    EXPECT_EQ(list->item_at(cell_t{1, 0}), (std::pair<base_item_i*, bool>{nullptr, false}));
    EXPECT_EQ(list->user_value_1(cell_t{0, 3}), 4);
    EXPECT_EQ(list->user_value_1(cell_t{0, 4}), 0);

    // A copied row measures afresh over the same texts.
    auto* line = list->menu().columns[0].cells[0].user_data.get_if<list_t::line_t>();
    // Filling the cache first makes the check on the copy meaningful, since an unmeasured line
    // could have an empty cache anyway.
    line->cache.resize(2);
    const list_t::line_t copy = *line;
    EXPECT_EQ(copy.texts, line->texts);
    EXPECT_TRUE(copy.cache.empty());
}

TEST_F(ListMenuTest, RebuildKeepsTheViewAndThePendingSelection) {
    // At 24 pixels a line the list shows 5 of its 20 rows, so row 7 lies outside the first page
    // and the view matters.
    auto list = make_list({0, 0, 400, 120});
    std::vector<std::shared_ptr<list_item_t>> rows;
    for (int i = 0; i < 20; ++i) rows.push_back(row({u"r" + std::u16string(1, char16_t(u'a' + i))}, i + 1));
    list->assign_rows(rows);
    list->rebuild_lines();
    prepare(*list);
    list->set_pending_selection(7);
    // This rebuild comes between the request and the prepare that applies it; if it cleared the
    // request, the cursor would never reach row 7.
    list->rebuild_lines();
    ASSERT_TRUE(list->pending_selection());
    EXPECT_EQ(list->pending_selection()->cell.row, 7) << "kept for the next prepare";
    EXPECT_TRUE(list->pending_view());
    prepare(*list);
    EXPECT_EQ(list->menu().cursor.row, 7);
    EXPECT_FALSE(list->pending_selection());

    // No rows: an empty menu, and nothing left pending once laid out.
    list->set_pending_selection(3);
    // The pending row 3 no longer exists after this. The prepare has to drop the request, or it
    // would linger and take hold once rows are assigned again.
    list->assign_rows(std::vector<std::shared_ptr<list_item_t>>{});
    list->rebuild_lines();
    EXPECT_EQ(list->menu().GetRowCount(), 0u);
    prepare(*list);
    EXPECT_FALSE(list->pending_selection());
    EXPECT_FALSE(list->pending_view());
}

TEST_F(ListMenuTest, DecidingARowReachesItsItemAndACancelTheCallback) {
    auto list = make_list({0, 0, 400, 120});
    std::vector<std::int32_t> decided, cancelled;
    auto a = row({u"a"});
    a->decide_callback = [&](std::int32_t button) { decided.push_back(button); };
    list->assign_rows(std::vector<std::shared_ptr<list_item_t>>{a});
    list->rebuild_lines();
    list->set_cancel([&](std::int32_t button) { cancelled.push_back(button); });
    const menu2::Grid first{0, 0};
    // The second argument separates a decision, true with a grid position, from a cancel, false
    // with a null position. The decision is routed to the item at that position, the cancel to the
    // list's own callback, and both receive -1 as the button.
    list->menu().callbacks.decide(list->menu(), true, &first, false);
    list->menu().callbacks.decide(list->menu(), false, nullptr, false);
    EXPECT_EQ(decided, (std::vector<std::int32_t>{-1}));
    EXPECT_EQ(cancelled, (std::vector<std::int32_t>{-1}));
    EXPECT_TRUE(list->menu().cancel_without_position);
    // Neither deciding nor cancelling deactivates the list by itself; closing it is left to the
    // callbacks.
    EXPECT_TRUE(list->menu().IsActive());
}

// The rows per page at the first draw after a layout: several rows turn the
// scroll bar on and make the page step; one row (or a hidden menu) none.
TEST_F(ListMenuTest, ScrollBarAndPageStepFollowTheRowsPerPage) {
    // A height of 120 holds 5 lines of 24, giving a step of 5. Heights of 24 and 10 both come to
    // one line, since the layout raises the lower one, and there the step reads 10. At scale 0.5
    // the rect and the lines shrink alike, so 5 lines remain.
    struct case_t {
        float height, scale;
        bool shown;
        bool bar;
        std::int32_t step;
    } cases[] = {
        {120, 1, true, true, 5},
        {24, 1, true, false, 10},
        {10, 1, true, false, 10},
        {120, 1, false, false, 5},
        {120, 0.5f, true, true, 5},
    };
    for (const case_t& c : cases) {
        auto list = make_list({0, 0, 400, c.height});
        // Two rows do not fill a page of five, yet the bar is expected: it depends on how many
        // rows the page can hold and not on how many there are.
        list->assign_rows(std::vector<std::shared_ptr<list_item_t>>{row({u"a"}), row({u"b"})});
        list->rebuild_lines();
        prepare(*list, c.scale == 1 ? orvik::transform::identity() : scaled(c.scale));
        list->menu().callbacks.shown_changed(list->menu(), c.shown);
        // The settings are made at the first row draw after a layout, so the shown state has to be
        // told before it. An empty draw parameter is enough for that.
        list->draw_row(menu2::CMenu2Item::SDrawParam{});
        EXPECT_EQ(list->menu().scroll_bars_enabled, c.bar) << c.height << (c.shown ? " shown" : " hidden");
        EXPECT_EQ(list->menu().page_size[1], c.step) << c.height;
    }

    // Hiding a list of several rows turns its bar off, showing it on again.
    auto list = make_list({0, 0, 400, 120});
    prepare(*list);
    list->draw_row(menu2::CMenu2Item::SDrawParam{});
    ASSERT_TRUE(list->menu().scroll_bars_enabled);
    // Cleared so that the placements bit checked below can only come from hiding the list.
    list->menu().Dirty() = 0;
    list->menu().callbacks.shown_changed(list->menu(), false);
    EXPECT_FALSE(list->menu().scroll_bars_enabled);
    EXPECT_NE(list->menu().Dirty() & menu2::menu_dirty::placements, 0) << "the look is placed again";
    list->menu().callbacks.shown_changed(list->menu(), true);
    EXPECT_TRUE(list->menu().scroll_bars_enabled);
}

// The real draw: each text in its column, one text beyond the columns over
// the whole row, a missing text leaves its column empty.
TEST_F(ListMenuTest, CellTextsAreDrawnInTheirColumns) {
    auto list = make_list({100, 100, 500, 196});
    // The third row has three texts for two columns, which makes its last one the text beyond the
    // columns.
    list->assign_rows(std::vector<std::shared_ptr<list_item_t>>{
        row({u"WWWW", u"88"}), row({u"WWWW"}), row({u"WW", u"88", u"MMMMMMMMMMMMMMMMMMMM"})});
    list->rebuild_lines();
    prepare(*list);
    begin_text_scene();
    list->menu().Draw(false);
    std::uint32_t width = 0;
    const std::vector<std::uint32_t> frame = back_buffer(width);
    // Lit pixels of the row band between two x.
    const auto lit = [&](std::int32_t row_index, std::int32_t from, std::int32_t to) {
        int n = 0;
        // Rows are 24 high from y 100, so row 2 starts at 148. Two pixels are left out at the top
        // and the bottom to keep a neighbouring row from counting, and the brightness threshold
        // leaves out the dark text edge.
        const std::int32_t top = 100 + row_index * 24;
        for (std::int32_t y = top + 2; y < top + 22; ++y)
            for (std::int32_t x = from; x < to; ++x)
                if ((frame[std::size_t(y) * width + std::size_t(x)] & 0xFF) > 0x80) ++n;
        return n;
    };
    EXPECT_GT(lit(0, 110, 210), 0) << "the left column's text";
    EXPECT_GT(lit(0, 430, 490), 0) << "the right column's text";
    // The columns cover 110 to 210 and 430 to 490; the band between is taken a little narrower so
    // that glyph edges do not spill into it.
    EXPECT_EQ(lit(0, 230, 420), 0) << "nothing between them";
    EXPECT_GT(lit(0, 470, 490), 0) << "right-aligned against the right edge";
    EXPECT_EQ(lit(1, 430, 490), 0) << "no second text, an empty right column";
    // The same band that had to be dark in row 0 is lit here, so the text is not confined to a
    // column.
    EXPECT_GT(lit(2, 230, 420), 0) << "the third text spans the row";
}

}  // namespace
