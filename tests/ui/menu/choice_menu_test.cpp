/*
 * Checks choice menus through their computed area, the cells they build, their callbacks and the
 * pixels they draw. Items and an optional header go into a menu, which sizes itself from the
 * widest text and turns each entry, null ones included, into a row of column 0. The tests read
 * that column directly, call Decide on the inner menu to follow a choice back to an item, or
 * change items and call update_layout to refresh the rows. Checks that depend on drawing results,
 * such as the pixel rectangle or an applied pending selection, need a draw first. The item serial
 * counter is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/sound_front.h"
#include "olib/pre_shared.h"
#include "olib/transform.h"
#include "ui/menu/choice_menu.h"
#include "ui/menu/menu_registry.h"
#include "ui/widget_menu_fixture.h"

namespace {

using namespace orvik::widget::Menu;
using orvik::text_holder_t;
namespace draw = orvik::draw;

// Sets nothing but the text, so the tests also pin the defaults: enabled, selectable, centred,
// white and without a colour override.
std::shared_ptr<choice_item_t> item(const char* text) {
    return std::make_shared<choice_item_t>(text_holder_t(orvik::shared_string_t(text)));
}

// One draw under an identity transform. Tests call it before reading the pixel rectangle, and
// again after setting a pending selection, since that is applied during the draw and not when it
// is set.
void prepare(choice_t& menu) {
    draw::state_t state(orvik::transform::identity(), 1);
    menu.draw_unsorted(state);
}

class ChoiceMenuTest : public WidgetMenuTest {
protected:
    // Null entries in the items are allowed and become separators. The default of 0xFFFF rows is
    // far above the item counts used here, so the item count sets the height. Note that the
    // constructor takes the header and size before the rows.
    static std::shared_ptr<choice_t> make(choice_t::items_t items, std::int32_t rows = 0xFFFF,
                                          const choice_header_t& header = {}, std::uint32_t size = 20,
                                          const position_offset_t& offset = {}) {
        return orvik::pre_shared::make_shared<choice_t>(std::move(items), header, size, rows, offset);
    }
};

}  // namespace

// The area in single precision: the widest text's columns to a width at
// 62.5 % of the font size per column, whole lines, centred on 1280 x 720.
TEST(ChoiceMenuArea, SizeAndPlaceFromTheWidestText) {
    // Traced for the first row: 10 columns x 20 x 0.625 = 125 wide, and 2 lines of 24 = 48 high.
    // Left is (1280 - 125) / 2 = 577.5, rounded to 578; top is (720 - 48) / 2 = 336. The offset is
    // added before rounding: 577.5 - 8.5 gives exactly 569, where moving the rounded 578 would
    // give 569.5.
    struct row_t {
        float widest;
        std::uint32_t size;
        std::int32_t rows;
        std::size_t items;
        bool header;
        position_offset_t offset;
        float width, height, left, top;
    } rows[] = {
        {10, 20, 2, 3, false, {}, 125, 48, 578, 336},                 // w 200; 577.5 rounds to even 578
        {10, 20, 2, 3, false, {true, 0, 10}, 125, 48, 578, 346},      // dx 0 keeps the centred x
        {10, 20, 2, 3, false, {false, 50, 50}, 125, 48, 578, 336},    // a disabled offset does nothing
        {10, 20, 0xFFFF, 3, true, {true, -8.5f, 0}, 125, 96, 569, 312}, // the header takes a line
        {3, 24, 0xFFFF, 2, false, {}, 45, 58, 618, 331},              // w 72.5 -> 72: 45; line 29
        {10, 20, -1, 3, false, {}, 125, 0, 578, 360},                 // no rows
    };
    for (const row_t& r : rows) {
        const compute_area_t a(r.widest, r.size, r.rows, r.items, r.header, r.offset);
        EXPECT_EQ(a.width, r.width) << r.widest << " at " << r.size;
        EXPECT_EQ(a.height, r.height) << r.rows << " rows of " << r.items;
        EXPECT_EQ(a.left, r.left) << r.offset.dx;
        EXPECT_EQ(a.top, r.top) << r.offset.dy;
        // The rectangle holds edges, not a size: the first row gives 578, 336, 703, 384.
        EXPECT_EQ(a.rect, (orvik::widget::rect_t{r.left, r.top, r.left + r.width, r.top + r.height}));
        EXPECT_EQ(a.has_header, r.header);
    }
}

// Centre adds 0x10400 and right 0x20400, while left adds nothing; an unknown alignment such as 5
// counts as centre. An unselectable item adds 0x2. The header look adds 0x1A, which already
// contains 0x2, so an unselectable item with that look gains no further bit.
TEST(ChoiceMenuRows, FlagsByAlignmentLookAndSelectability) {
    struct row_t {
        std::int32_t alignment;
        bool header_look, selectable;
        std::uint32_t flags;
    } rows[] = {
        {-1, false, true, 0},          {0, false, true, 0x10400},   {1, false, true, 0x20400},
        {5, false, true, 0x10400},     {0, false, false, 0x10402},  {-1, false, false, 0x2},
        {0, true, true, 0x1041A},      {1, true, false, 0x2041A},
    };
    for (const row_t& r : rows) {
        auto i = item("x");
        i->alignment = r.alignment;
        i->header_look = r.header_look;
        i->selectable = r.selectable;
        EXPECT_EQ(i->row_flags(), r.flags) << r.alignment << r.header_look << r.selectable;
    }
    choice_header_t header;
    // The first element names std::pair because the bare braces after it cannot deduce a type
    // themselves. The header's flags equal those of an item with the header look at the same
    // alignment.
    for (auto [alignment, flags] : {std::pair{-1, 0x1Au}, {0, 0x1041Au}, {1, 0x2041Au}}) {
        header.alignment = alignment;
        EXPECT_EQ(header.header_row_flags(), flags);
    }
}

// Serials count up process-wide and never give 0.
TEST(ChoiceMenuRows, ItemSerialsSkipZero) {
    // Sets the shared counter two steps before it wraps, so the next three items get 0xFFFFFFFF, 1
    // and 2. It is not restored, so later tests must not rely on particular serials.
    set_last_choice_item_serial_for_testing(0xFFFFFFFEu);
    EXPECT_EQ(item("a")->serial, 0xFFFFFFFFu);
    EXPECT_EQ(item("b")->serial, 1u) << "after -1 comes 1, not 0";
    int decided = 0;
    auto made = make_choice_item(text_holder_t(orvik::shared_string_t("Yes")), 0xFF00FF00u,
                                 [&](std::int32_t) { ++decided; });
    EXPECT_EQ(made->serial, 2u);
    EXPECT_EQ(made->color, 0xFF00FF00u);
    EXPECT_TRUE(made->enabled);
    EXPECT_EQ(made->alignment, align::centre);
    // The button number is passed on to the callback, which runs once per decide.
    made->decide(-1);
    EXPECT_EQ(decided, 1);
}

// Three items, at most two rows, font 20: the menu of the measured width,
// centred, and one row per item.
TEST_F(ChoiceMenuTest, SizesCentresAndMakesOneRowPerItem) {
    auto disabled = item("Quit");
    disabled->enabled = false;
    auto coloured = item("Red");
    coloured->color = 0xFFFF0000u;
    coloured->color_override = true;
    // The row limit shortens the visible area but not the list: the height is two lines, yet all
    // four entries get a cell.
    auto m = make({item("abcdefghij"), nullptr, disabled, coloured}, 2);
    EXPECT_EQ(m->area().width, 125.0f) << "ten columns at 20: w 200";
    EXPECT_EQ(m->area().height, 48.0f);
    EXPECT_EQ(m->area().top, 336.0f);
    EXPECT_EQ(m->rect, m->area().rect);
    EXPECT_TRUE(m->menu().active);
    EXPECT_TRUE(m->menu().cancel_without_position);

    const auto& cells = m->menu().columns[0].cells;
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0].text, u"abcdefghij");
    EXPECT_EQ(cells[0].flags, 0x10400u);
    EXPECT_EQ(cells[0].colors[0], 0xFFFFFFFFu);
    // Slot 2 holds the dimmed colour: each colour channel is halved and alpha stays, so 0xFF
    // becomes 0x7F.
    EXPECT_EQ(cells[0].colors[2], 0xFF7F7F7Fu);
    EXPECT_EQ(cells[0].outline_color, 0x60000000u) << "the rows' dark text edge";
    EXPECT_EQ(choice_t::item_of(cells[0]), m->items()[0].get());
    // The separator: grey, no text, no item.
    EXPECT_EQ(cells[1].text, u"");
    EXPECT_EQ(cells[1].flags, 0x110u);
    EXPECT_EQ(cells[1].colors[2], 0xFF7F7F7Fu);
    EXPECT_EQ(cells[1].outline_color, 0u);
    EXPECT_EQ(choice_t::item_of(cells[1]), nullptr);
    // A disabled item without its own colour.
    EXPECT_EQ(cells[2].colors[0], 0xFF7F7F7Fu);
    EXPECT_EQ(cells[2].colors[1], 0xFF7F7F7Fu);
    // Disabling and dimming add up: white is halved to 0x7F for the disabled look, then to 0x3F
    // for the dimmed one.
    EXPECT_EQ(cells[2].colors[2], 0xFF3F3F3Fu);
    // The colour override keeps the colour even dimmed.
    EXPECT_EQ(cells[3].colors[2], 0xFFFF0000u);

    prepare(*m);
    EXPECT_EQ(m->pixel_rect().height, 48.0f) << "two lines of 24";
    EXPECT_EQ(m->pixel_rect().y, 336.0f);
}

TEST_F(ChoiceMenuTest, TheHeaderRowStandsAboveTheItems) {
    choice_header_t header;
    header.present = true;
    header.text = text_holder_t(orvik::shared_string_t("A much longer header"));
    header.color = 0xFF00FFFFu;
    header.alignment = align::left;
    auto m = make({item("Yes"), item("No")}, 0xFFFF, header);
    EXPECT_EQ(m->area().height, 72.0f) << "two items and the header";
    EXPECT_EQ(m->area().width, 250.0f) << "the header is the widest text: 20 columns";
    // The header adds a line to the height but is not counted as a row.
    EXPECT_EQ(m->minimum_rows(), 2);
    EXPECT_EQ(m->menu().columns[0].label.text, u"A much longer header");
    EXPECT_EQ(m->menu().columns[0].label.flags, 0x1Au);
    EXPECT_EQ(m->menu().columns[0].label.colors[0], 0xFF00FFFFu);
    EXPECT_EQ(m->menu().columns[0].label.outline_color, 0x60000000u);

    // Text and colour stay set, so the flag alone decides whether the header takes a line and a
    // label.
    header.present = false;
    auto without = make({item("Yes"), item("No")}, 0xFFFF, header);
    EXPECT_EQ(without->area().height, 48.0f) << "a header not present is not used";
    EXPECT_EQ(without->menu().columns[0].label.text, u"");
}

// Items are found by row in column 0; a separator is found without an
// item, and deciding it does nothing; a cancel without a cell cancels.
TEST_F(ChoiceMenuTest, DecidesReachTheItemsAndSeparatorsDoNothing) {
    auto yes = item("Yes");
    yes->user_value_1 = 7;
    yes->user_value_2 = 8;
    std::vector<std::int32_t> decided, cancelled;
    // The callbacks capture local vectors by reference. Those are declared before the menu and so
    // outlive it.
    yes->decide_callback = [&](std::int32_t button) { decided.push_back(button); };
    auto m = make({yes, nullptr});
    m->set_cancel([&](std::int32_t button) { cancelled.push_back(button); });

    // The second value tells whether the row exists, the first which item it holds. That separates
    // a separator (null, true) from a cell outside the list (null, false), including a negative
    // row or another column.
    EXPECT_EQ(m->item_at(cell_t{0, 0}), (std::pair<base_item_i*, bool>{yes.get(), true}));
    EXPECT_EQ(m->item_at(cell_t{0, 1}), (std::pair<base_item_i*, bool>{nullptr, true}));
    EXPECT_EQ(m->item_at(cell_t{0, 2}), (std::pair<base_item_i*, bool>{nullptr, false}));
    EXPECT_EQ(m->item_at(cell_t{1, 0}), (std::pair<base_item_i*, bool>{nullptr, false}));
    EXPECT_EQ(m->item_at(cell_t{0, -1}), (std::pair<base_item_i*, bool>{nullptr, false}));
    EXPECT_EQ(m->user_value_1({0, 0}), 7);
    EXPECT_EQ(m->user_value_2({0, 0}), 8);
    EXPECT_EQ(m->user_value_1({0, 1}), 0);

    const menu2::Grid first{0, 0}, separator{0, 1};
    m->menu().Decide(true, &first, false);
    EXPECT_EQ(decided, (std::vector<std::int32_t>{-1}));
    m->menu().Decide(true, &separator, false);
    EXPECT_EQ(decided.size(), 1u);
    // Read after both decides, so the count covers the item's decide as well as the separator's.
    EXPECT_EQ(SoundCacheSize(), 0u) << "a separator plays no sound";
    EXPECT_TRUE(cancelled.empty());
    m->menu().Decide(false, nullptr, false);
    EXPECT_EQ(cancelled, (std::vector<std::int32_t>{-1}));
}

// update_layout gives the existing rows the items' state and the row
// alignment, adds no rows, and keeps the pending selection.
TEST_F(ChoiceMenuTest, UpdateLayoutAppliesTheRowAlignmentToTheExistingRows) {
    auto right = item("Right");
    right->alignment = align::right;
    auto header_look = item("Title");
    header_look->header_look = true;
    auto m = make({item("One"), right, header_look, nullptr});
    prepare(*m);

    m->row_alignment = align::left;
    // Changes to the items do not reach the cells by themselves; update_layout copies them over by
    // index. The pending selection is set after the first draw so that it is still waiting when
    // the update runs.
    m->items()[0]->enabled = false;
    m->items()[0]->text = text_holder_t(orvik::shared_string_t("Uno"));
    m->items()[3] = item("Was a separator");
    m->items().push_back(item("Beyond the rows"));
    m->set_pending_selection(1);
    m->update_layout();

    const auto& cells = m->menu().columns[0].cells;
    ASSERT_EQ(cells.size(), 4u) << "a grown item list adds no rows";
    EXPECT_EQ(cells[0].text, u"Uno");
    EXPECT_EQ(cells[0].colors[0], 0xFF7F7F7Fu);
    for (std::size_t i = 0; i < cells.size(); ++i)
        EXPECT_EQ(cells[i].flags & 0x30000u, 0u) << "row " << i << " left-aligned";
    // The row alignment replaces the 0x30000 bits and keeps the rest: 0x10400 and 0x20400 both
    // become 0x400. This differs from an item that is itself left-aligned, whose flags are 0.
    EXPECT_EQ(cells[0].flags, 0x400u);
    EXPECT_EQ(cells[1].flags, 0x400u);
    EXPECT_EQ(cells[2].flags, 0x41Au) << "a header look stays";
    EXPECT_EQ(cells[3].text, u"Was a separator");
    EXPECT_EQ(choice_t::item_of(cells[3]), m->items()[3].get());

    m->row_alignment = align::right;
    m->items()[3] = nullptr;
    m->update_layout();
    // The cells are held by reference, so these checks see the second update without fetching them
    // again.
    EXPECT_EQ(cells[0].flags, 0x20400u);
    EXPECT_EQ(cells[3].flags, 0x110u) << "a null item becomes a separator again";

    prepare(*m);
    EXPECT_EQ(m->menu().GetSelectedCell(), (cell_t{0, 1})) << "the pending selection survives the update";
    EXPECT_FALSE(m->pending_view());
}

// Rows are drawn in their normal colour whatever the menu's drawing state,
// and in their dimmed colour while the menu is dimmed.
TEST_F(ChoiceMenuTest, DimmedMenusDrawTheirRowsInTheDimmedColour) {
    auto m = make({item("WWWW"), item("WWWW")});
    prepare(*m);
    std::vector<std::int32_t> states;
    // A copy, taken before the callback is replaced. The new one can then call the previous one
    // instead of itself.
    const auto wrapped = m->menu().callbacks.draw_cell;
    m->menu().callbacks.draw_cell = [&](const menu2::CMenu2& menu, const menu2::CMenu2Item::SDrawParam& p) {
        states.push_back(p.state);
        wrapped(menu, p);
    };
    // Draws the menu and returns the largest red, green or blue value inside the second row. Alpha
    // is left out, since its 0xFF would hide any dimming.
    const auto brightest_in_row_1 = [&] {
        begin_text_scene();
        m->menu().Draw(false);
        const auto r = m->menu().GetCellRect({0, 1});
        std::uint32_t width = 0;
        // Fills in the width that the pixel index below needs, and reads the buffer before the
        // scene ends.
        const std::vector<std::uint32_t> pixels = back_buffer(width);
        std::uint32_t best = 0;
        for (auto y = std::uint32_t(r.top); y < std::uint32_t(r.bottom); ++y)
            for (auto x = std::uint32_t(r.left); x < std::uint32_t(r.right); ++x) {
                const std::uint32_t c = pixels[std::size_t(y) * width + x];
                best = std::max({best, (c >> 16) & 0xFFu, (c >> 8) & 0xFFu, c & 0xFFu});
            }
        (void)device().end_scene();
        return best;
    };
    const std::uint32_t plain = brightest_in_row_1();
    EXPECT_GE(plain, 0xE0u) << "white text";
    m->set_dimmed(true);
    const std::uint32_t dimmed = brightest_in_row_1();
    // White halved once is 0x7F, which lies between the two bounds. A row halved twice would give
    // 0x3F and fail here, as would one not drawn at all.
    EXPECT_GT(dimmed, 0x40u) << "still drawn";
    EXPECT_LE(dimmed, 0x80u) << "at half the brightness";
    ASSERT_FALSE(states.empty());
    // The first state comes from the plain draw and the last from the dimmed one. Their being
    // equal shows that the dimmed colour is chosen inside the wrapped callback, not by the state
    // passed to it.
    EXPECT_EQ(states.front(), states.back()) << "the outer state is left as the menu gave it";
}
