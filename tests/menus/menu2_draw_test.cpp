/*
 * Checks what a CMenu2 draws, in which order and inside which clip. The fixture opens a scene
 * cleared to black, builds a menu of known geometry and swaps its appearances and cell drawer for
 * ones that write to a shared log. The tests then set scroll, cursor, labels or colours, draw, and
 * compare the log, the recorded draw parameters or pixels read back. Draw(true) is the stencil
 * pass and Draw(false) the normal one. Some tests set fields directly and must mark the menu dirty
 * themselves. The last tests let callbacks alter or destroy the menu in the middle of a draw.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/d3d_font.h"
#include "graphics/program_folder_fixture.h"
#include "menus/menus_start.h"
#include "olib/device_guards.h"
#include "olib/graphics_services.h"
#include "platform/text.h"
#include "ui/menu/menu2.h"

namespace gpu = platform::gpu;
using menu2::CMenu2;
using menu2::CMenu2Item;
using menu2::CWidgets;
using menu2::Grid;
using menu2::SPlacement;

namespace {

// Alpha sits in the top byte, then red, green and blue. Both are fully opaque, so a pixel read
// back compares with them directly, without masking.
constexpr std::uint32_t green = 0xFF00FF00u, black = 0xFF000000u;

// An appearance of the standard kind that notes each draw in a shared log.
template <typename Base>
class Noted : public Base {
public:
    // The log is borrowed and has to outlive every draw of this appearance. The arguments after
    // the name go on unchanged to the constructor of the standard appearance.
    template <typename... A>
    Noted(std::vector<std::string>* log, std::string name, A&&... a)
        : Base(std::forward<A>(a)...), log_(log), name_(std::move(name)) {}
    // Notes the name before handing on to the base, so the log's order is the order in which the
    // menu asked for its parts, whether or not the base paints anything.
    void Draw(const SPlacement& placement) override {
        log_->push_back(name_);
        placements.push_back(placement);
        Base::Draw(placement);
    }
    // Grows by one with each Draw and is not emptied between passes, so a test finds its second
    // draw at index 1.
    std::vector<SPlacement> placements;

private:
    std::vector<std::string>* log_;
    std::string name_;
};
using NotedCursor = Noted<menu2::CStandardCursorAppearance>;

// Labels have -1 on the axis they lie outside of: the first row label at {-1, 0} becomes "cell
// -1,0", and a column label has row -1.
std::string name_of(const Grid& g) { return "cell " + std::to_string(g.column) + "," + std::to_string(g.row); }

// A program folder without frame pictures: the standard appearances draw
// nothing of their own, so every pixel read back is the test's.
class MenuDraw : public ProgramFolderTest {
protected:
    // The scene stays open for the whole test, so a test may clear and draw several times within
    // it. The black clear gives every untouched pixel a known value.
    void SetUp() override {
        ProgramFolderTest::SetUp();
        graphics::GDIPLUS::Initialize();
        ASSERT_EQ(device().begin_scene(), gpu::ok);
        clear(black);
    }
    // The menu goes first, while the scene, the fonts and GDI+ that it was built on still exist.
    // The rest then undoes SetUp in reverse order.
    void TearDown() override {
        menu.reset();
        device().end_scene();
        graphics::D3DFont::ReleaseAll();
        graphics::GDIPLUS::Finalize();
        ProgramFolderTest::TearDown();
    }

    // A one-column menu at (100, 100) of 200 x 100 with `rows` cells,
    // its frame, bars, arrows and cell drawing noted in the log.
    void make(int rows, int columns = 1) {
        // The menu covers x 100 to 300 and y 100 to 200, right and bottom edges excluded; the
        // pixel checks depend on these edges. The log, the params and the regions are not emptied
        // here, so a test that calls make in a loop clears what it compares.
        const float position[2] = {100, 100}, size[2] = {200, 100};
        menu = std::make_shared<CMenu2>(position, size, nullptr);
        menu->SetColumnCount(std::uint32_t(columns));
        // Cells are drawn only with a font; arrows show only in the top group.
        ASSERT_TRUE(menu->GetFont());
        // Brings the registry's order up to date now, because the menu's place in the top group
        // decides whether its arrows show in the first draw.
        CWidgets::GetTopLevel()->SortIfDirty();
        for (auto& column : menu->columns)
            for (int r = 0; r < rows; ++r) column.cells.emplace_back(u"item", 0, 0xFFFFFFFFu);
        // With rows of 24 in a body of 100, four whole rows take 96 pixels and a fifth shows only
        // its first 4.
        const float cell[2] = {0, 24};
        menu->SetCellSize(cell);
        menu->frame.appearance = std::make_shared<Noted<menu2::CStandardFrameAppearance>>(&log, "frame", 0.0f, 0.0f);
        // The position in this array is the bar's index in the menu, 0 for vertical and 1 for
        // horizontal, and the same index is passed to the appearance.
        const char* bar_names[2] = {"vertical bar", "horizontal bar"};
        for (int i = 0; i < 2; ++i)
            menu->bars[i].appearance = std::make_shared<Noted<menu2::CStandardScrollBarAppearance>>(
                &log, bar_names[i], 0.0f, i, menu2::point2_t{-2, 0}, std::array<float, 4>{0.25f, 0.25f, 0.25f, 0.25f});
        // Indices run up, left, down, right. The menu draws its arrows in another order, which the
        // test with every arrow showing checks.
        const char* arrow_names[4] = {"up", "left", "down", "right"};
        for (int i = 0; i < 4; ++i)
            menu->arrows[i].appearance =
                std::make_shared<Noted<menu2::CStandardButtonAppearance>>(&log, arrow_names[i], i);
        // Shared between the fixture and the menu, so that a test can read the size the menu gave
        // the cursor and set its span flag afterwards.
        cursor = std::make_shared<NotedCursor>(&log, "cursor", 0.0f, 0.0f);
        menu->SetCursorAppearance(cursor);
        // Replaces the default cell drawer. Each call adds one entry to both params and regions,
        // so equal indices belong to the same cell. The region is kept as an address, to be
        // compared with the clips in the menu's layout.
        menu->callbacks.draw_cell = [this](const CMenu2&, const CMenu2Item::SDrawParam& p) {
            log.push_back(name_of(p.cell));
            params.push_back(p);
            regions.push_back(p.clip->region());
            // Paints only when a test has set a colour; with 0 the cells are merely noted. The
            // overdraw is added to the right and bottom edges only.
            if (cell_color) menus::FillRect(p.x, p.y, p.x + p.width + overdraw, p.y + p.height + overdraw, cell_color);
        };
    }
    // Picks the entries that start with "cell", which no frame, bar, arrow or cursor name does,
    // and keeps their drawing order.
    std::vector<std::string> cells_drawn() const {
        std::vector<std::string> out;
        for (const auto& s : log)
            if (s.rfind("cell", 0) == 0) out.push_back(s);
        return out;
    }

    std::shared_ptr<CMenu2> menu;
    std::shared_ptr<NotedCursor> cursor;
    std::vector<std::string> log;
    std::vector<CMenu2Item::SDrawParam> params;
    std::vector<const gpu::rect_t*> regions;  // the clip region of each call
    // Zero means the cells paint nothing.
    std::uint32_t cell_color = 0;
    // Pixels painted beyond the cell's right and bottom edges, so that a missing clip would show
    // in the picture.
    float overdraw = 0;
};

}  // namespace

// Runs the stencil pass, the normal pass and a refused normal pass over one menu. The hook noted
// as 13 is before_draw and 14 is after_draw; when the first returns false, neither the frame nor
// anything after it is drawn.
TEST_F(MenuDraw, TheStencilPassDrawsOnlyTheFrameBarsAndArrowsAndCallbackThirteenCanStopEverything) {
    // Ten rows in a body of four: a vertical bar, and arrows both ways once
    // scrolled to the middle.
    make(10);
    // Three rows of 24, so row 3 is the first one visible, with hidden rows both above and below
    // it.
    const float middle[2] = {0, 72};
    menu->SetScroll(middle);
    std::vector<std::string> hooks;
    bool go_on = true;
    menu->callbacks.before_draw = [&](const CMenu2&, bool stencil) {
        hooks.push_back(stencil ? "13 stencil" : "13");
        return go_on;
    };
    menu->callbacks.after_draw = [&](const CMenu2&, bool stencil) { hooks.push_back(stencil ? "14 stencil" : "14"); };
    ASSERT_TRUE(menu->IsInTopGroup());

    menu->Draw(true);
    EXPECT_EQ(log, (std::vector<std::string>{"frame", "vertical bar", "up", "down"}));
    EXPECT_EQ(hooks, (std::vector<std::string>{"13 stencil", "14 stencil"}));
    // The flag stays on the frame's appearance after the pass. The stencil pass leaves it set and
    // the normal pass below has to clear it again.
    EXPECT_TRUE(menu->frame.appearance->suppress_blur);

    log.clear();
    hooks.clear();
    menu->Draw(false);
    EXPECT_FALSE(menu->frame.appearance->suppress_blur);
    // Ends the test here if the log is too short, since the slice of four names below would
    // otherwise run past its end.
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4),
              (std::vector<std::string>{"frame", "vertical bar", "up", "down"}));
    EXPECT_EQ(cells_drawn().front(), "cell 0,3") << "from the first visible row";
    EXPECT_EQ(hooks, (std::vector<std::string>{"13", "14"}));

    log.clear();
    hooks.clear();
    // The hook captured this variable by reference, so the one already installed now refuses the
    // draw.
    go_on = false;
    menu->Draw(false);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(hooks, (std::vector<std::string>{"13"})) << "no callback 14 either";
}

// The overdraw makes the clip do visible work. Row 4 starts at y 196 and is painted down to 250,
// so pixel 200 stays black only if the body's clip cuts it.
TEST_F(MenuDraw, CellsStayInsideTheBodyAndOnlyThoseStartingInsideAreVisited) {
    // Rows of 24 in a body of 100: the fifth row starts inside and is cut
    // at the body's bottom; no sixth row is visited.
    make(10);
    cell_color = green;
    overdraw = 30;  // each cell paints beyond its own rectangle
    menu->Draw(false);
    EXPECT_EQ(cells_drawn(),
              (std::vector<std::string>{"cell 0,0", "cell 0,1", "cell 0,2", "cell 0,3", "cell 0,4"}));
    EXPECT_EQ(pixel(150, 199), green) << "the last body row";
    EXPECT_EQ(pixel(150, 200), black) << "below the body";
    EXPECT_EQ(pixel(299, 150), green);
    EXPECT_EQ(pixel(300, 150), black) << "right of the body";
    // Compares addresses, not rectangles: every cell has to be handed the region held in the
    // menu's own layout.
    for (const auto* r : regions) EXPECT_EQ(r, menu->layout.body_clip.rects);
}

// Places the cursor first above the visible rows, then inside them, then asks it to span the body.
// The number of noted placements tells which of the draws reached the cursor.
TEST_F(MenuDraw, TheCursorIsDrawnOnlyWhenItsCellIsVisibleAndSpansTheBodyWhenAsked) {
    make(10);
    const float scrolled[2] = {0, 48};  // the first visible row is 2
    menu->SetScroll(scrolled);
    menu->cursor = {0, 1};
    // Writing the cursor field directly tells the menu nothing, so the change has to be marked
    // before the next draw.
    menu->MarkDirty(menu2::menu_dirty::cursor);
    menu->Draw(false);
    EXPECT_TRUE(cursor->placements.empty()) << "a cursor above the first visible row";

    menu->cursor = {0, 3};
    menu->MarkDirty(menu2::menu_dirty::cursor);
    menu->Draw(false);
    ASSERT_EQ(cursor->placements.size(), 1u);
    const auto& l = menu->layout;
    EXPECT_EQ(cursor->width, l.pitch[0]);
    EXPECT_EQ(cursor->height, 24.0f);
    // Row 3 is one row below the first visible row, 2, so it lies (3 - 2) * 24 = 24 pixels below
    // the origin of the cells.
    EXPECT_EQ(cursor->placements[0].y, l.cells_origin[1] + 24.0f);

    // The span flag takes effect at the next size recomputation.
    cursor->span = true;
    // Marking the cursor alone would not be enough here: the width is worked out again only under
    // the size mark.
    menu->MarkDirty(menu2::menu_dirty::cursor_size);
    menu->Draw(false);
    ASSERT_EQ(cursor->placements.size(), 2u);
    // A spanning cursor runs from the origin of the cells to the body's right limit, where it had
    // the pitch of one column before.
    EXPECT_EQ(cursor->width, l.body_limit[0] - l.cells_origin[0]);
    EXPECT_EQ(cursor->placements[1].x, l.cells_origin[0]);
    EXPECT_EQ(menu->cursor_size[0], cursor->width);
}

// Builds a grid of two columns and three rows for each case and tells the label passes from the
// cell pass by the coordinates handed to the drawer.
TEST_F(MenuDraw, LabelPassesRunOnlyForLabelsWithASize) {
    // Labels without text leave their column or row 0 pixels wide.
    struct row_t {
        const char* name;
        const char16_t* row_label;
        const char16_t* column_label;
        bool row_labels_drawn, column_labels_drawn;
    };
    const row_t rows[] = {
        {"both with text", u"first", u"A", true, true},
        {"row labels without text", u"", u"A", false, true},
        {"column labels without text", u"first", u"", true, false},
    };
    for (const row_t& row : rows) {
        make(3, 2);
        // Two labels for three rows: the third row has no label and adds no draw, which the count
        // at the end relies on.
        menu->row_labels.emplace_back(row.row_label, 0, 0xFFFFFFFFu);
        menu->row_labels.emplace_back(row.row_label, 0, 0xFFFFFFFFu);
        menu->SetColumnLabel(CMenu2Item(row.column_label, 0, 0xFFFFFFFFu), 0);
        menu->SetColumnLabel(CMenu2Item(row.column_label, 0, 0xFFFFFFFFu), 1);
        // Drops what the previous case recorded, as make keeps it.
        log.clear();
        params.clear();
        regions.clear();
        menu->Draw(false);
        bool row_labels = false, column_labels = false;
        for (std::size_t i = 0; i < params.size(); ++i) {
            const auto& p = params[i];
            // Column -1 marks a row label and row -1, further down, a column label. Each kind has
            // its own clip region and takes one dimension from its own cell size in the layout.
            if (p.cell.column == -1) {
                row_labels = true;
                EXPECT_EQ(regions[i], menu->layout.row_label_clip.rects) << row.name;
                EXPECT_EQ(p.width, menu->layout.row_label_cell[0]) << row.name;
            }
            if (p.cell.row == -1) {
                column_labels = true;
                EXPECT_EQ(regions[i], menu->layout.column_label_clip.rects) << row.name;
                EXPECT_EQ(p.height, menu->layout.column_label_cell[1]) << row.name;
            }
        }
        EXPECT_EQ(row_labels, row.row_labels_drawn) << row.name;
        EXPECT_EQ(column_labels, row.column_labels_drawn) << row.name;
        // Six cells are drawn in every case and each label pass adds two: 10 draws with both kinds
        // of label, 8 with one.
        EXPECT_EQ(cells_drawn().size(), 6u + (row_labels ? 2 : 0) + (column_labels ? 2 : 0)) << row.name;
    }
}

// The clip is shared by the cells of a draw, so a drawer that switches it affects the next cell
// unless the menu selects the body's region again.
TEST_F(MenuDraw, ADrawerMaySwitchToTheUnclippedRectangleAndTheNextCellIsClippedAgain) {
    make(2);
    menu->callbacks.draw_cell = [this](const CMenu2&, const CMenu2Item::SDrawParam& p) {
        // The first cell draws a mark outside the menu, as a drawer of a
        // badge would; the second paints far beyond itself.
        if (p.cell.row == 0) {
            // Index 3 selects the unclipped rectangle. The drawer does not switch back; the menu
            // does so before it draws the next cell.
            p.clip->Use(3);
            menus::FillRect(20, 20, 30, 30, green);
        } else {
            // The second row begins at x 100 and is painted to 500, so the pixel at x 350 tells
            // whether the clip at 300 was in force again.
            menus::FillRect(p.x, p.y, p.x + 400, p.y + p.height, green);
        }
    };
    menu->Draw(false);
    EXPECT_EQ(pixel(25, 25), green);
    EXPECT_EQ(pixel(150, 130), green);
    EXPECT_EQ(pixel(350, 130), black) << "the body's clip again for the next cell";
}

// Reads the device's state before and after a normal and a stencil pass. Whatever either pass
// leaves changed shows up as a difference.
TEST_F(MenuDraw, DrawingPutsBackEveryStateItChanged) {
    make(10);
    cell_color = green;
    auto& d = device();
    const std::uint32_t watched[] = {gpu::rs::alpharef, gpu::rs::zwriteenable, gpu::rs::alphatestenable,
                                     gpu::rs::alphafunc, gpu::rs::scissortestenable};
    // Values no step of the menu's drawing uses.
    ASSERT_EQ(d.set_render_state(gpu::rs::alpharef, 7), gpu::ok);
    ASSERT_EQ(d.set_render_state(gpu::rs::alphafunc, gpu::cmp::lessequal), gpu::ok);
    ASSERT_EQ(d.set_scissor_rect({1, 2, 3, 4}), gpu::ok);
    ASSERT_EQ(d.set_sampler_state(0, gpu::samp::minfilter, gpu::texf::anisotropic), gpu::ok);
    std::vector<std::uint32_t> before, after;
    // Appends the values in a fixed order: five render states, the filter, four scissor edges and
    // four viewport values, 14 in all. The index of a mismatch therefore tells which state was
    // left changed.
    const auto read = [&](std::vector<std::uint32_t>& out) {
        for (std::uint32_t s : watched) {
            std::uint32_t v = 0;
            d.get_render_state(s, v);
            out.push_back(v);
        }
        std::uint32_t filter = 0;
        d.get_sampler_state(0, gpu::samp::minfilter, filter);
        out.push_back(filter);
        gpu::rect_t scissor;
        d.get_scissor_rect(scissor);
        out.insert(out.end(), {std::uint32_t(scissor.left), std::uint32_t(scissor.top), std::uint32_t(scissor.right),
                               std::uint32_t(scissor.bottom)});
        gpu::viewport_t v;
        d.get_viewport(v);
        out.insert(out.end(), {v.x, v.y, v.width, v.height});
    };
    read(before);
    menu->Draw(false);
    menu->Draw(true);
    read(after);
    EXPECT_EQ(after, before);
}

// The order by index is 1, 3, 0, 2: the pair for sideways scrolling comes before the pair for up
// and down.
TEST_F(MenuDraw, WithEveryArrowShowingTheyDrawLeftRightUpDown) {
    // Three columns of 150 and ten rows in a body of 200 x 100, scrolled
    // into the middle both ways.
    make(10, 3);
    // The content is 450 x 240 in a view of 200 x 100, so scrolling by 100 and 48 leaves something
    // hidden on all four sides and every arrow and bar has a reason to show.
    const float cell[2] = {150, 24}, middle[2] = {100, 48};
    menu->SetCellSize(cell);
    menu->SetScroll(middle);
    menu->Draw(true);
    EXPECT_EQ(log, (std::vector<std::string>{"frame", "vertical bar", "horizontal bar", "left", "right", "up", "down"}));
}

// Gives the item a different colour for each state, draws its text with the default drawer and
// looks for which of the three colours reached the screen.
TEST_F(MenuDraw, CellsTakeTheColourOfTheMenusState) {
    // The default drawer picks the item's colour by the state: 1 in the
    // top group but not on top, 2 outside it.
    constexpr std::uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu;
    struct row_t {
        bool in_top_group, top;
        std::int32_t state;
        std::uint32_t colour;
    } rows[] = {{true, true, 0, green}, {true, false, 1, red}, {false, false, 2, blue}};
    for (const row_t& r : rows) {
        make(1);
        // The back buffer still holds the text of the previous case, whose colour would be counted
        // again.
        clear(black);
        CMenu2Item& item = menu->columns[0].cells[0];
        item.text = u"MMMM";
        item.colors[0] = green;
        item.colors[1] = red;
        item.colors[2] = blue;
        // Without the cursor, the text is the only thing drawn over the cell that the colour
        // counts have to consider.
        menu->cursor_enabled = false;
        const auto default_draw = CMenu2Item::CDefaultDraw();
        // Notes the parameters and then calls the default drawer, so the state can be checked
        // beside the colour that came of it.
        menu->callbacks.draw_cell = [&](const CMenu2& m, const CMenu2Item::SDrawParam& p) {
            params.push_back(p);
            default_draw(m, p);
        };
        // Set after make, which sorts the registry, so that these values and not the menu's real
        // place in front decide the state.
        menu->in_top_group = r.in_top_group;
        menu->top = r.top;
        params.clear();
        menu->Draw(false);
        ASSERT_EQ(params.size(), 1u) << r.state;
        EXPECT_EQ(params[0].state, r.state);
        int counts[3] = {0, 0, 0};
        std::uint32_t width = 0;
        const std::vector<std::uint32_t> frame = back_buffer(width);
        for (std::uint32_t y = 100; y < 124; ++y)
            for (std::uint32_t x = 100; x < 300; ++x) {
                // Only pixels of exactly the item's colour count; glyph edges blended with the
                // black ground match none of the three.
                const std::uint32_t c = frame[y * width + x];
                counts[0] += c == green;
                counts[1] += c == red;
                counts[2] += c == blue;
            }
        for (int i = 0; i < 3; ++i) EXPECT_EQ(counts[i] > 0, i == r.state) << r.state << " colour " << i;
    }
}

// Detects whether the menu set the scissor again by what each drawer finds on the device when it
// is called.
TEST_F(MenuDraw, TheClipReachesTheDeviceOnlyWhenItChanges) {
    // Each drawer moves the device's scissor behind the clip's back: a cell
    // whose rectangle is already applied finds the drawer's rectangle still
    // there, while a new region is applied again.
    make(3, 2);
    menu->row_labels.emplace_back(u"first", 0, 0xFFFFFFFFu);
    const gpu::rect_t marker{1, 2, 3, 4};
    std::vector<gpu::rect_t> seen;
    menu->callbacks.draw_cell = [&](const CMenu2&, const CMenu2Item::SDrawParam& p) {
        gpu::rect_t scissor;
        device().get_scissor_rect(scissor);
        seen.push_back(scissor);
        log.push_back(name_of(p.cell));
        device().set_scissor_rect(marker);
    };
    menu->Draw(false);
    const auto& l = menu->layout;
    // The cells come column by column and the row label last, so index 6 below is the label.
    // Stopping here on a mismatch also keeps the indexing of seen within its size.
    ASSERT_EQ(cells_drawn(), (std::vector<std::string>{"cell 0,0", "cell 0,1", "cell 0,2", "cell 1,0", "cell 1,1",
                                                       "cell 1,2", "cell -1,0"}));
    EXPECT_EQ(seen[0], l.body_clip.rects[0]);
    for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(seen[i], marker) << i;
    EXPECT_EQ(seen[6], l.row_label_clip.rects[0]);
}

// Each cell's text is its own name, so a wrong or stale item shows by its content as well as by
// its address.
TEST_F(MenuDraw, ADrawerThatChangesTheColumnsDrawsOnFromTheColumnsAsTheyNowAre) {
    // The callback changes the column count at one cell; every later call
    // gets a cell of the menu as it stands then.
    struct row_t {
        const char* name;
        Grid at;
        // The column count set by the callback. The 38 columns that growing from 2 to 40 adds have
        // no cells, so they add no draws.
        std::uint32_t count;
        std::vector<std::string> drawn;
    } rows[] = {
        // Growing moves the columns to new storage.
        {"grown", {0, 1}, 40, {"cell 0,0", "cell 0,1", "cell 0,2", "cell 1,0", "cell 1,1", "cell 1,2"}},
        // Shrinking ends the column being drawn.
        {"shrunk", {1, 0}, 1, {"cell 0,0", "cell 0,1", "cell 0,2", "cell 1,0"}},
    };
    for (const row_t& r : rows) {
        make(3, 2);
        for (int c = 0; c < 2; ++c)
            for (int row = 0; row < 3; ++row)
                menu->columns[std::size_t(c)].cells[std::size_t(row)].text = platform::text::utf8_to_utf16(name_of({c, row}));
        menu->callbacks.draw_cell = [&](const CMenu2& m, const CMenu2Item::SDrawParam& p) {
            log.push_back(name_of(p.cell));
            const auto& columns = m.columns;
            EXPECT_LT(std::size_t(p.cell.column), columns.size()) << r.name;
            if (std::size_t(p.cell.column) < columns.size()) {
                // The item has to point into the columns' present storage. An address taken before
                // the columns moved would differ from this one.
                EXPECT_EQ(p.item, &columns[std::size_t(p.cell.column)].cells[std::size_t(p.cell.row)]) << r.name;
            }
            EXPECT_EQ(p.item->text, platform::text::utf8_to_utf16(name_of(p.cell))) << r.name;
            // This comes last in the callback, because the item it was handed may have moved or be
            // gone once the column count changes.
            if (p.cell == r.at) menu->SetColumnCount(r.count);
        };
        log.clear();
        menu->Draw(false);
        EXPECT_EQ(cells_drawn(), r.drawn) << r.name;
        EXPECT_EQ(menu->columns.size(), r.count) << r.name;
    }
}

// Moves the hover from cell to cell and counts how often the menu asks for a balloon. The registry
// holds at most one request, tied to the menu by its serial.
TEST_F(MenuDraw, BalloonsFollowTheHoveredCellAndLabelsHaveNone) {
    make(3);
    menu->columns[0].cells[0].balloon_text = u"first";
    menu->columns[0].cells[2].balloon_text = u"third";
    menu->row_labels.emplace_back(u"label", 0, 0xFFFFFFFFu);
    menu->row_labels.back().balloon_text = u"never";
    CWidgets* top = CWidgets::GetTopLevel();
    std::vector<CMenu2Item::SBalloonParam> asked;
    // A copy of the default is kept before the callback is replaced, so the wrapper can count the
    // question and still make a real request.
    const auto default_balloon = menu->callbacks.make_balloon;
    menu->callbacks.make_balloon = [&](const CMenu2& m, const CMenu2Item::SBalloonParam& p) {
        asked.push_back(p);
        return default_balloon(m, p);
    };

    menu->UpdateBalloon({0, 0});
    ASSERT_NE(menu->balloon, 0u);
    ASSERT_TRUE(top->balloon_request);
    EXPECT_EQ(top->balloon_request->serial, menu->balloon);
    const menu2::rect_f r = menu->GetCellRect({0, 0});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].item, &menu->columns[0].cells[0]);
    EXPECT_EQ(asked[0].y, r.top);
    EXPECT_EQ(asked[0].height, r.bottom - r.top);

    menu->UpdateBalloon({0, 0});
    EXPECT_EQ(asked.size(), 1u) << "the same cell asks nothing again";

    // An empty balloon text drops the pending request and leaves no handle.
    menu->UpdateBalloon({0, 1});
    EXPECT_EQ(menu->balloon, 0u);
    EXPECT_FALSE(top->balloon_request);
    EXPECT_EQ(asked.size(), 2u);

    menu->UpdateBalloon({0, 2});
    ASSERT_NE(menu->balloon, 0u);
    // A row label: the balloon goes and no new one is asked for.
    menu->UpdateBalloon({-1, 0});
    EXPECT_EQ(menu->balloon, 0u);
    EXPECT_FALSE(top->balloon_request);
    // Still 3, one each for rows 0, 1 and 2: a label is not asked about, even though it has a
    // balloon text of its own.
    EXPECT_EQ(asked.size(), 3u);
    // The menu still remembers that the pointer is over the label column, although no balloon
    // belongs to it.
    EXPECT_EQ(menu->balloon_column, -1);
}

// The registry draws a menu whose callback drops its owner's only
// reference: the menu lives to the end of its own draw and the registry's
// walk goes on over a sound list.
TEST_F(MenuDraw, ACallbackThatDestroysItsMenuDuringTheDrawWalkLeavesTheWalkSound) {
    // The point in the draw at which the only reference is dropped.
    enum which_t { before, cell, after };
    for (which_t which : {before, cell, after}) {
        make(3);
        std::weak_ptr<CMenu2> watch = menu;
        bool finished_draw = false;
        // Runs once per matching call. Later calls reset a pointer that is already empty, which
        // does nothing.
        const auto drop = [&] { menu.reset(); };
        menu->callbacks.before_draw = [&](const CMenu2&, bool) {
            if (which == before) drop();
            return true;
        };
        menu->callbacks.draw_cell = [&](const CMenu2&, const CMenu2Item::SDrawParam&) {
            if (which == cell) drop();
        };
        // Reads the menu through the argument, because the fixture's pointer is empty by now in
        // all three cases. With the last case the drop happens just above the check, inside this
        // very callback.
        menu->callbacks.after_draw = [&](const CMenu2& m, bool stencil) {
            if (which == after) drop();
            // Still whole while its own draw runs.
            if (!stencil) finished_draw = !m.columns.empty();
        };
        CWidgets::GetTopLevel()->Draw();
        EXPECT_TRUE(finished_draw) << which;
        // The extra life lasts no longer than the walk: once it returns, nothing holds the menu
        // and the registry no longer lists it.
        EXPECT_TRUE(watch.expired()) << which;
        EXPECT_TRUE(CWidgets::GetTopLevel()->empty()) << which;
    }
}
