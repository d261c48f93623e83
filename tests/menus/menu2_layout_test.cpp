#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/service_fakes.h"
#include "graphics/graphics_fixture.h"
#include "graphics/program_folder_fixture.h"
#include "ui/menu/draw_guards.h"
#include "ui/menu/menu2.h"

using menu2::CMenu2;
using menu2::CMenu2Item;
using menu2::Grid;
namespace dirty = menu2::menu_dirty;

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();

// A menu at (x, y) of w x h with fixed cells of 100 x 24 and `rows` cells
// in each of `column_count` columns.
std::shared_ptr<CMenu2> make_grid(float x, float y, float w, float h, int rows, int column_count = 1,
                                  std::uint32_t flags = 0) {
    const float position[2] = {x, y}, size[2] = {w, h};
    auto menu = std::make_shared<CMenu2>(position, size, nullptr);
    const float cell[2] = {100, 24};
    menu->SetCellSize(cell);
    menu->SetColumnCount(std::uint32_t(column_count));
    for (auto& column : menu->columns)
        for (int i = 0; i < rows; ++i) column.cells.emplace_back(u"cell " + std::u16string(1, char16_t(u'a' + i % 26)), flags, 0xFFFFFFFFu);
    return menu;
}

bool scroll(CMenu2& menu, float x, float y) {
    const float o[2] = {x, y};
    return menu.SetScroll(o);
}

}  // namespace

TEST(Menu2Layout, RowLabelsTakeOneCellWidthWhileTheirWidthIsStillAutomatic) {
    const float position[2] = {0, 0}, size[2] = {400, 100};
    auto menu = std::make_shared<CMenu2>(position, size, nullptr);
    menu->SetColumnCount(3);
    for (auto& column : menu->columns) column.cells.emplace_back(u"x", 0u, 0xFFFFFFFFu);
    menu->row_labels.emplace_back(u"label", 0u, 0xFFFFFFFFu);
    const float cell[2] = {0, 24};
    menu->SetCellSize(cell);
    const menu2::SMenuLayout& l = menu->GetLayout();
    EXPECT_EQ(l.pitch[0], 100.0f);
    EXPECT_EQ(l.body[0], 300.0f);
    EXPECT_EQ(l.row_label_cell[0], 100.0f);
    EXPECT_EQ(l.body_rect.left, 100.0f);
    // Empty label texts are no labels: the cells share the whole width.
    menu->row_labels[0].text.clear();
    menu->MarkDirty(dirty::items);
    EXPECT_NEAR(menu->GetLayout().pitch[0], 400.0f / 3, 1e-4);
    EXPECT_EQ(menu->GetLayout().body[0], 400.0f);
    EXPECT_EQ(menu->Dirty() & (dirty::items | dirty::frame_layout | dirty::cursor), 0);
}

TEST(Menu2Layout, VerticalScrollingSnapsToRowsAndCallsBackOnEveryApply) {
    auto menu = make_grid(0, 0, 100, 96, 20);
    int calls = 0;
    float seen[2][2] = {};
    menu->callbacks.scrolled = [&](CMenu2&, const float requested[2], const float applied[2]) {
        ++calls;
        seen[0][1] = requested[1];
        seen[1][1] = applied[1];
    };
    EXPECT_TRUE(scroll(*menu, 0, 37));
    EXPECT_EQ(menu->requested_scroll[1], 37.0f);
    EXPECT_EQ(menu->applied_scroll[1], 48.0f);  // 37 / 24 = 1.54: two rows
    EXPECT_EQ(seen[0][1], 37.0f);
    EXPECT_EQ(seen[1][1], 48.0f);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(menu->GetLayout().first_visible[1], 2);
    EXPECT_EQ(menu->GetLayout().cells_origin[1], 0.0f);  // row 2 sits at the body's top

    // Beyond the content: clamped to content - body, once.
    EXPECT_TRUE(scroll(*menu, 0, 5000));
    EXPECT_EQ(menu->requested_scroll[1], 20 * 24.0f - 96.0f);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(scroll(*menu, 0, 9000));
    EXPECT_EQ(calls, 2);
    // ApplyScroll calls back even when nothing changed.
    EXPECT_FALSE(menu->ApplyScroll());
    EXPECT_EQ(calls, 3);
    // No horizontal scroll is needed: x stays 0.
    EXPECT_TRUE(scroll(*menu, 50, 0));
    EXPECT_EQ(menu->requested_scroll[0], 0.0f);

    // A non-finite offset on the scrolled axis keeps the scroll where it
    // is; on the axis that needs no scrolling it gives 0 like any other.
    for (const float bad : {std::nanf(""), inf, -inf}) {
        scroll(*menu, 0, 24);
        EXPECT_FALSE(scroll(*menu, 0, bad)) << bad;
        EXPECT_EQ(menu->requested_scroll[1], 24.0f) << bad;
        EXPECT_EQ(menu->applied_scroll[1], 24.0f) << bad;
        EXPECT_TRUE(scroll(*menu, bad, 48)) << bad;
        EXPECT_EQ(menu->requested_scroll[0], 0.0f) << bad;
        EXPECT_EQ(menu->applied_scroll[0], 0.0f) << bad;
        EXPECT_EQ(menu->applied_scroll[1], 48.0f) << bad;
    }
}

TEST(Menu2Layout, RemovingCellsPullsTheScrollBackIntoTheContent) {
    struct row_t {
        int rows_left;
        float scroll;  // afterwards, requested and applied
        int first_row;
    } rows[] = {
        {6, 6 * 24.0f - 96, 2},  // the last page of what is left
        {3, 0, 0},               // nothing left to scroll
    };
    for (const row_t& r : rows) {
        auto menu = make_grid(0, 0, 100, 96, 20);
        scroll(*menu, 0, 240);
        ASSERT_EQ(menu->GetLayout().first_visible[1], 10);
        auto& cells = menu->columns[0].cells;
        cells.erase(cells.begin() + r.rows_left, cells.end());
        menu->MarkDirty(dirty::cells_changed);
        const menu2::SMenuLayout& l = menu->GetLayout();
        EXPECT_EQ(menu->requested_scroll[1], r.scroll) << r.rows_left;
        EXPECT_EQ(menu->applied_scroll[1], r.scroll) << r.rows_left;
        EXPECT_EQ(l.first_visible[1], r.first_row) << r.rows_left;
        EXPECT_EQ(l.cells_origin[1], 0.0f) << r.rows_left;
    }
}

TEST(Menu2Layout, UnsnappedScrollingRoundsHalvesAwayFromZero) {
    auto menu = make_grid(0, 0, 100, 96, 2, 3);  // 300 wide content in a 100 wide body
    menu->snap_vertical = false;
    struct row_t {
        float x, applied;
    } rows[] = {{2.5f, 3.0f}, {2.4f, 2.0f}, {150.5f, 151.0f}, {-5.0f, 0.0f}, {250.0f, 200.0f}};
    for (const row_t& r : rows) {
        scroll(*menu, r.x, 0);
        EXPECT_EQ(menu->applied_scroll[0], r.applied) << r.x;
    }
    menu->snap_horizontal = true;
    scroll(*menu, 149, 0);
    EXPECT_EQ(menu->applied_scroll[0], 100.0f);
    scroll(*menu, 151, 0);
    EXPECT_EQ(menu->applied_scroll[0], 200.0f);
}

TEST(Menu2Layout, ScrollToCellLeavesACellOnePixelOutAndScrollsForTwo) {
    struct row_t {
        float height;      // the body's height
        float start;       // the requested offset first
        int row;           // the cell asked for
        bool scrolls;
        float requested;   // afterwards
    } rows[] = {
        {95, 0, 3, false, 0},   // bottom 96 against 95
        {94, 0, 3, true, 2},    // bottom 96 against 94
        {96, 1, 0, false, 1},   // top -1 against 0
        {96, 2, 0, true, 0},    // top -2 against 0
        {96, 48, 0, true, 0},   // a whole row above
        {96, 0, 9, true, 144},  // far below
    };
    for (const row_t& r : rows) {
        auto menu = make_grid(0, 0, 100, r.height, 20);
        menu->snap_vertical = false;
        scroll(*menu, 0, r.start);
        EXPECT_EQ(menu->ScrollToCell({0, r.row}), r.scrolls) << r.height << " " << r.row;
        EXPECT_EQ(menu->requested_scroll[1], r.requested) << r.height << " " << r.row;
    }
}

TEST(Menu2Layout, CellRectanglesFollowTheScrollAndClipToTheBody) {
    auto menu = make_grid(200, 100, 100, 96, 20);
    menu->row_labels.emplace_back(u"", 0u, 0xFFFFFFFFu);
    scroll(*menu, 0, 48);
    const menu2::rect_f r = menu->GetCellRect({0, 3});
    EXPECT_EQ(r.left, 200.0f);
    EXPECT_EQ(r.top, 100.0f + 3 * 24 - 48);
    EXPECT_EQ(r.right - r.left, 100.0f);
    EXPECT_EQ(r.bottom - r.top, 24.0f);
    menu2::rect_f clipped;
    bool visible = true;
    menu->GetVisibleCellRect({0, 1}, &clipped, &visible);  // above the body
    EXPECT_FALSE(visible);
    menu->GetVisibleCellRect({0, 5}, &clipped, &visible);  // the last row shown, cut at the bottom
    EXPECT_TRUE(visible);
    EXPECT_EQ(clipped.top, 172.0f);
    EXPECT_EQ(clipped.bottom, 196.0f);
}

TEST(Menu2Layout, PageSizesAreNeverBelowOneAndSurviveHugeQuotients) {
    struct row_t {
        const char* name;
        float w, h;
        float cell[2];
        std::int32_t fixed[2];
        Grid page;
    } rows[] = {
        {"four rows", 100, 96, {100, 24}, {0, 0}, {1, 4}},
        {"zero-sized", 0, 0, {100, 24}, {0, 0}, {1, 1}},
        {"fixed both", 100, 96, {100, 24}, {3, 7}, {3, 7}},
        {"fixed width only", 100, 96, {100, 24}, {5, 0}, {5, 4}},
        // A pitch so small that body / pitch is infinite in floats.
        {"vanishing pitch", 100, 96, {1e-45f, 1e-45f}, {0, 0}, {INT32_MAX, INT32_MAX}},
    };
    for (const row_t& r : rows) {
        auto menu = make_grid(0, 0, r.w, r.h, 20);
        menu->SetCellSize(r.cell);
        menu->page_size[0] = r.fixed[0];
        menu->page_size[1] = r.fixed[1];
        EXPECT_EQ(menu->GetPageSize(), r.page) << r.name;
    }
}

TEST(Menu2Layout, ClipRectanglesNeverLeaveTheScreen) {
    const platform::gpu::rect_t screen = menu2::DefaultClipRect();
    struct row_t {
        float x, y, w, h;
    } rows[] = {{100, 50, 300, 200},     {-80, -40, 300, 200},  {1100, 600, 400, 300},
                {-500, -500, 3000, 3000}, {1500, 900, 300, 200}, {-700, -600, 300, 200}};
    for (const row_t& r : rows) {
        auto menu = make_grid(r.x, r.y, r.w, r.h, 30, 2);
        menu->row_labels.emplace_back(u"label", 0u, 0xFFFFFFFFu);
        menu->columns[0].label.text = u"head";
        const menu2::SMenuLayout& l = menu->GetLayout();
        for (const menu2::SClipRegion* region : {&l.body_clip, &l.row_label_clip, &l.column_label_clip}) {
            for (const auto& c : region->rects)
                for (const std::int32_t v : {c.left, c.right}) {
                    EXPECT_GE(v, 0) << r.x;
                    EXPECT_LE(v, screen.right) << r.x;
                }
            for (const auto& c : region->rects)
                for (const std::int32_t v : {c.top, c.bottom}) {
                    EXPECT_GE(v, 0) << r.y;
                    EXPECT_LE(v, screen.bottom) << r.y;
                }
            EXPECT_EQ(region->rects[3], screen);
        }
    }
    // Inside the screen: the body, the label column and the label row,
    // each clipped on both axes, on one, and on the other.
    auto menu = make_grid(100, 50, 300, 200, 30, 2);
    menu->row_labels.emplace_back(u"label", 0u, 0xFFFFFFFFu);
    menu->columns[0].label.text = u"head";
    const menu2::SMenuLayout& l = menu->GetLayout();  // label column 100, label row 24
    EXPECT_EQ(l.body_clip.rects[0], (platform::gpu::rect_t{200, 74, 400, 250}));
    EXPECT_EQ(l.body_clip.rects[1], (platform::gpu::rect_t{screen.left, 74, screen.right, 250}));
    EXPECT_EQ(l.body_clip.rects[2], (platform::gpu::rect_t{200, screen.top, 400, screen.bottom}));
    EXPECT_EQ(l.row_label_clip.rects[0], (platform::gpu::rect_t{100, 74, 200, 250}));
    EXPECT_EQ(l.column_label_clip.rects[0], (platform::gpu::rect_t{200, 50, 400, 74}));
}

TEST(Menu2Layout, SetCursorCellSkipsUnselectableCellsAlongOneAxisTurningBackOnce) {
    constexpr std::uint32_t x8 = menu2::item_flag::unselectable;
    struct row_t {
        const char* name;
        int columns, rows;
        std::vector<Grid> flagged;
        Grid start, request;
        bool moved;
        Grid cursor;
    } rows[] = {
        {"plain move", 1, 5, {}, {0, 0}, {0, 3}, true, {0, 3}},
        {"clamped", 1, 5, {}, {0, 0}, {0, 99}, true, {0, 4}},
        {"on down", 1, 5, {{0, 1}, {0, 2}}, {0, 0}, {0, 1}, true, {0, 3}},
        {"on up", 1, 5, {{0, 1}, {0, 2}}, {0, 3}, {0, 2}, true, {0, 0}},
        {"turns back at the edge", 1, 5, {{0, 3}, {0, 4}}, {0, 0}, {0, 4}, true, {0, 2}},
        {"every row flagged", 1, 3, {{0, 0}, {0, 1}, {0, 2}}, {0, 0}, {0, 2}, false, {0, 0}},
        {"along the row", 3, 1, {{2, 0}}, {0, 0}, {2, 0}, true, {1, 0}},
        {"nothing else to take", 2, 1, {{1, 0}}, {0, 0}, {1, 0}, false, {0, 0}},
        // A new row decides the axis even when the column changes too.
        {"to another row and column", 3, 5, {{2, 2}}, {0, 0}, {2, 2}, true, {2, 3}},
    };
    for (const row_t& r : rows) {
        auto menu = make_grid(0, 0, 300, 240, r.rows, r.columns);
        for (const Grid& g : r.flagged) menu->GetCell(g)->flags |= x8;
        menu->cursor = r.start;
        std::vector<Grid> moves;
        menu->callbacks.cursor_moved = [&](CMenu2& m, const Grid& c) {
            EXPECT_EQ(&m, menu.get());
            moves.push_back(c);
        };
        EXPECT_EQ(menu->SetCursorCell(r.request, false), r.moved) << r.name;
        EXPECT_EQ(menu->cursor, r.cursor) << r.name;
        EXPECT_EQ(moves.size(), r.moved ? 1u : 0u) << r.name;
        if (r.moved) {
            EXPECT_EQ(menu->previous_cursor, r.start) << r.name;
            EXPECT_EQ(menu->cursor_appearance->marked_row, r.cursor.row) << r.name;
        }
    }
}

TEST(Menu2Layout, TheCursorIsPlacedOnItsCellAndScrolledIntoViewWhenAsked) {
    auto menu = make_grid(10, 20, 100, 96, 20);
    EXPECT_TRUE(menu->SetCursorCell({0, 9}, true));
    EXPECT_EQ(menu->requested_scroll[1], 9 * 24.0f + 24 - 96);
    EXPECT_EQ(menu->GetSelectedCell(), (Grid{0, 9}));
    EXPECT_EQ(menu->cursor_placement.y, 20.0f + 72);
    EXPECT_EQ(menu->cursor_placement.x, 10.0f);
    EXPECT_TRUE(menu->cursor_drawn);
    // Outside the top group the cursor is steady and in state 2.
    EXPECT_TRUE(menu->cursor_appearance->steady);
    EXPECT_EQ(menu->cursor_appearance->state, 2);
    // The top widget of the top group pulses in state 0; the top group
    // without being on top gives state 1.
    menu->in_top_group = true;
    menu->OnTopChanged(true);
    menu->GetLayout();
    EXPECT_FALSE(menu->cursor_appearance->steady);
    EXPECT_EQ(menu->cursor_appearance->state, 0);
    menu->OnTopChanged(false);
    menu->GetLayout();
    EXPECT_TRUE(menu->cursor_appearance->steady);
    EXPECT_EQ(menu->cursor_appearance->state, 1);
    menu->GetCell({0, 9})->flags |= menu2::item_flag::no_cursor;
    menu->MarkDirty(dirty::cursor);
    menu->GetLayout();
    EXPECT_FALSE(menu->cursor_drawn);
}

TEST(Menu2Layout, ArrowsAndBarsShowWhatIsScrolledOutAndWrappingShowsBothArrows) {
    auto menu = make_grid(100, 100, 100, 96, 20);
    menu->in_top_group = true;
    menu->MarkDirty(dirty::placements);
    menu->PlaceAppearances();
    EXPECT_TRUE(menu->bar_shown[0]);
    EXPECT_FALSE(menu->bar_shown[1]);
    EXPECT_FALSE(menu->arrow_shown[0]);  // up: at the top
    EXPECT_TRUE(menu->arrow_shown[2]);   // down
    const auto& bar = *menu->bars[0].appearance;
    EXPECT_EQ(bar.range_maximum, 1000);
    EXPECT_FLOAT_EQ(bar.thumb_fraction, 96.0f / 480);
    EXPECT_EQ(bar.position, 0);

    scroll(*menu, 0, 192);
    menu->PlaceAppearances();
    EXPECT_TRUE(menu->arrow_shown[0]);
    EXPECT_EQ(bar.position, 192 * 1000 / (480 - 96));

    scroll(*menu, 0, 0);
    menu->SetWrap(false, true);
    menu->PlaceAppearances();
    EXPECT_TRUE(menu->arrow_shown[0]);
    EXPECT_TRUE(menu->arrow_shown[2]);
    EXPECT_FALSE(menu->arrow_shown[1]);
    EXPECT_EQ(menu->Dirty() & dirty::placements, 0);

    // Outside the top group no arrow shows.
    menu->in_top_group = false;
    menu->MarkDirty(dirty::placements);
    menu->PlaceAppearances();
    for (bool shown : menu->arrow_shown) EXPECT_FALSE(shown);

    // A zero appearance scale makes the bar infinitely long (as a float).
    menu->frame.appearance->scale = 0.0f;
    menu->MarkDirty(dirty::frame | dirty::placements);
    menu->PlaceAppearances();
    EXPECT_EQ(menu->appearance_scale, 0.0f);
    EXPECT_EQ(bar.length, inf);
    EXPECT_GE(bar.position, 0);
    EXPECT_LE(bar.position, 1000);
}

namespace {

// Parts of a fixed size: a bar's track is `w` x `h`, a button's rectangle
// likewise.
class FixedBar : public menu2::CScrollBarAppearance {
public:
    FixedBar(std::int32_t orientation, float w, float h) : CScrollBarAppearance(0, orientation), w_(w), h_(h) {}
    void Rebuild() override {}
    void Draw(const menu2::SPlacement&) override {}
    void GetTrackRect(menu2::rect_f& out, const menu2::SPlacement&) override { out = {0, 0, w_, h_}; }
    void GetThumbRect(menu2::rect_f& out, const menu2::SPlacement&) override { out = {}; }
    void GetBeforeThumbRect(menu2::rect_f& out, const menu2::SPlacement&) override { out = {}; }
    void GetAfterThumbRect(menu2::rect_f& out, const menu2::SPlacement&) override { out = {}; }

private:
    float w_, h_;
};

class FixedButton : public menu2::CButtonAppearance {
public:
    FixedButton(float w, float h) : w_(w), h_(h) {}
    void Rebuild() override {}
    void Draw(const menu2::SPlacement&) override {}
    void GetRect(menu2::rect_f& out, const menu2::SPlacement&) override { out = {0, 0, w_, h_}; }

private:
    float w_, h_;
};

// Where the bars and arrows of a scrolled menu are placed with the frame
// metrics {.., 3, 5, 7, -9, 11, 13, -2, 4, 6, -8} at scale 2; the
// mismatches, one a line.
std::string PlacementMismatches() {
    // At (100, 50), 200 x 96, with a label column of 20 and a label row of
    // 12: a body of 180 x 84 over content of 300 x 480, scrolled to
    // (50, 48), so that every arrow shows.
    auto menu = make_grid(100, 50, 200, 96, 20, 3);
    menu->row_label_width = 20;
    menu->column_label_height = 12;
    menu->in_top_group = true;
    menu->frame.appearance->scale = 2;
    menu->bars[0].appearance = std::make_shared<FixedBar>(0, 10, 40);  // t 10
    menu->bars[1].appearance = std::make_shared<FixedBar>(1, 40, 6);   // t' 6
    for (auto& arrow : menu->arrows) arrow.appearance = std::make_shared<FixedButton>(9, 13);
    scroll(*menu, 50, 48);

    std::string out;
    const auto check = [&](const char* what, const menu2::SPlacement& p, float x, float y) {
        if (p.x != x || p.y != y)
            out += std::string(what) + ": (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") instead of (" +
                   std::to_string(x) + ", " + std::to_string(y) + ")\n";
    };
    menu->PlaceAppearances();
    for (bool shown : menu->arrow_shown)
        if (!shown) out += "an arrow is hidden\n";
    if (menu->appearance_scale != 2) out += "the scale is not the frame's\n";
    // Vertical bar: x = h(3 x 2 + 200 + 10 + 100 + 0.5), y = h(5 x 2 + 12 + trunc(5) + 50).
    check("vertical bar", menu->bars[0].placement, 317, 77);
    // Horizontal bar: x = h(10 + 20 + trunc(3) + 100), y = h(6 + 96 + 6 + 50 + 0.5).
    check("horizontal bar", menu->bars[1].placement, 133, 159);
    // cx 100, cy 48, bw / 2 = 4.5, bh / 2 = 6.5, ht 5, ht' 3.
    check("up", menu->arrows[0].placement, 214, 26);      // (100 + 14 + 100, 50 - 18 - 6.5)
    check("left", menu->arrows[1].placement, 97, 106);    // (100 - 4 - 4.5 + 5, 50 + 8 + 48)
    check("down", menu->arrows[2].placement, 222, 182);   // (100 + 22 + 100, 96 + 50 + 26 + 6.5 + 3)
    check("right", menu->arrows[3].placement, 322, 82);   // (200 + 100 + 12 + 4.5 + 5, 50 - 16 + 48)

    // Mirrored: the vertical bar at 200 - 216 on the left, the horizontal
    // one at 96 - 108 on top.
    menu->vertical_bar_left = true;
    menu->horizontal_bar_top = true;
    menu->MarkDirty(dirty::placements);
    menu->PlaceAppearances();
    check("vertical bar on the left", menu->bars[0].placement, 85, 77);
    check("horizontal bar on top", menu->bars[1].placement, 133, 39);
    return out;
}

class Menu2Placement : public ProgramFolderTest {};

}  // namespace

TEST_F(Menu2Placement, BarsAndArrowsFollowTheFrameMetricsAtTheFramesScale) {
    // The metrics are read once a run, so they are placed in a fresh
    // process that has not read them yet.
    const std::int32_t metrics[16] = {0, 0, 0, 0, 0, 0, 3, 5, 7, -9, 11, 13, -2, 4, 6, -8};
    std::string bytes;
    for (const std::int32_t m : metrics)
        for (int i = 0; i < 4; ++i) bytes.push_back(char((std::uint32_t(m) >> (8 * i)) & 0xFF));
    std::ofstream(program_ / "data" / "mainFrame.dat", std::ios::binary) << bytes;
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string mismatches = PlacementMismatches();
            std::fputs(mismatches.c_str(), stderr);
            std::fflush(stderr);
            std::_Exit(mismatches.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

namespace {

struct WarpTest : ::testing::Test {
    void SetUp() override {
        auto& shell = test_services::install_fake<test_services::fake_shell_t>(ShellService);
        shell.set_cursor = [this](std::int32_t x, std::int32_t y) {
            warps.push_back({x, y});
            return true;
        };
        saved = ::CursorAutoMove;
    }
    void TearDown() override {
        ::CursorAutoMove = saved;
        test_services::uninstall_all_services();
    }
    std::vector<Grid> warps;
    cursor_auto_move_t saved;
};

}  // namespace

TEST_F(WarpTest, ThePointerRestsNearTheLowerRightOfTheCursorCellAtOnceOrThroughTheAutoMove) {
    auto menu = make_grid(100, 50, 100, 96, 20);
    menu->font = nullptr;
    menu->cursor = {0, 1};  // (100, 74) to (200, 98)
    const Grid target{194, 95};

    struct row_t {
        bool enabled, now, force;
        bool warped_at_once, handed_over;
    } rows[] = {
        {true, false, false, false, true},  {true, true, false, true, false},  {false, false, false, false, false},
        {false, false, true, true, false},  {false, true, true, true, false},
    };
    for (const row_t& r : rows) {
        warps.clear();
        ::CursorAutoMove = cursor_auto_move_t{};
        ::CursorAutoMove.enabled = r.enabled;
        ::CursorAutoMove.start_x = 5;
        menu->settle_state = 1;
        menu->WarpPointerToCursor(r.now, r.force);
        const bool acted = r.warped_at_once || r.handed_over;
        EXPECT_EQ(warps.size(), r.warped_at_once ? 1u : 0u);
        if (r.warped_at_once) {
            EXPECT_EQ(warps[0], target);
        }
        EXPECT_EQ(::CursorAutoMove.target_x, r.handed_over ? target.column : -1);
        EXPECT_EQ(::CursorAutoMove.target_y, r.handed_over ? target.row : -1);
        EXPECT_EQ(::CursorAutoMove.start_x, acted ? -1.0 : 5.0);
        EXPECT_EQ(menu->settle_state, acted ? 0 : 1);
    }

    // Settling moves the pointer at once for settle state 2.
    warps.clear();
    ::CursorAutoMove.enabled = true;
    EXPECT_TRUE(menu->OnSettle(true, false));
    ASSERT_EQ(warps.size(), 1u);
    // A cell scrolled out of sight: the pointer goes into the body's first row.
    scroll(*menu, 0, 240);
    warps.clear();
    menu->WarpPointerToCursor(true, true);
    ASSERT_EQ(warps.size(), 1u);
    EXPECT_EQ(warps[0], (Grid{194, 50 + 24 - 3}));
}

// ---------------------------------------------------------------------------
// Measured with a real font

namespace {

class Menu2FontLayout : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        graphics::GDIPLUS::Initialize();
        graphics::D3DFontDesc d;
        d.font.lfHeight = 20;
        d.font.lfWeight = platform::font::FW_NORMAL;
        graphics::SetFaceName(d.font, u"DejaVu Sans");
        graphics::D3DFont* acquired = nullptr;
        ASSERT_EQ(graphics::D3DFont::Acquire(d, &acquired, 0), platform::gpu::ok);
        font = graphics::ShareFont(acquired);
    }
    void TearDown() override {
        font.reset();
        graphics::D3DFont::ReleaseAll();
        graphics::GDIPLUS::Finalize();
        GraphicsTest::TearDown();
    }
    std::shared_ptr<CMenu2> make_automatic() {
        const float a[2] = {menu2::automatic, menu2::automatic};
        auto menu = std::make_shared<CMenu2>(a, a, nullptr);
        menu->font = font;
        return menu;
    }
    graphics::shared_font_t font;
};

}  // namespace

TEST_F(Menu2FontLayout, AnAutomaticMenuTakesItsWidestTextThreeLinesAndTheScreenCentre) {
    auto menu = make_automatic();
    const std::u16string texts[] = {u"Continue game", u"Options and settings", u"Return to title"};
    std::int32_t widest = 0;
    for (const auto& t : texts) {
        menu->columns[0].cells.emplace_back(t, 0u, 0xFFFFFFFFu);
        widest = std::max(widest, font->MeasureText(t).cx);
    }
    ASSERT_GT(widest, 100);
    font->draw_flags |= 0x5u;
    const std::uint32_t word = font->draw_flags;
    menu->ResolveAutoSizes();
    EXPECT_EQ(font->draw_flags, word);  // the font's own word is put back
    EXPECT_EQ(menu->GetLineHeight(), 24.0f);  // round(20 x 1.2)
    EXPECT_EQ(menu->size[0], std::trunc(float(widest) + 0.9f));
    EXPECT_EQ(menu->size[1], 72.0f);  // trunc(3 x 24 + 0.9)
    EXPECT_EQ(menu->construction_value.x, std::trunc((1280 - menu->size[0]) * 0.5f + 0.5f));
    EXPECT_EQ(menu->construction_value.y, 324.0f);
    EXPECT_EQ(menu->GetLayout().body_rect.top, 324.0f);

    // A cell flagged 0x800 is measured with its tags as text.
    auto tagged = make_automatic();
    tagged->columns[0].cells.emplace_back(u"ab{xyz}cd", 0u, 0xFFFFFFFFu);
    tagged->ResolveAutoSizes();
    auto untagged = make_automatic();
    untagged->columns[0].cells.emplace_back(u"ab{xyz}cd", menu2::item_text_flag::no_tags, 0xFFFFFFFFu);
    untagged->ResolveAutoSizes();
    EXPECT_LT(tagged->size[0], untagged->size[0]);

    // Once resolved, the row-label column is as wide as its widest text.
    auto labelled = make_automatic();
    labelled->columns[0].cells.emplace_back(u"x", 0u, 0xFFFFFFFFu);
    labelled->row_labels.emplace_back(u"Label", 0u, 0xFFFFFFFFu);
    labelled->ResolveAutoSizes();
    EXPECT_EQ(labelled->row_label_width, float(font->MeasureText(u"Label").cx));
    EXPECT_EQ(labelled->GetLayout().row_label_cell[0], labelled->row_label_width);
}

TEST_F(Menu2FontLayout, AZeroPitchGivesPageSizeOneAndTheFirstRowWithoutDividingIntoIntegers) {
    // A font of no height lays rows out 0 pixels high.
    font->shared->description.font.lfHeight = 0;
    const float position[2] = {0, 0}, size[2] = {100, 50};
    auto menu = std::make_shared<CMenu2>(position, size, nullptr);
    menu->font = font;
    for (int i = 0; i < 3; ++i) menu->columns[0].cells.emplace_back(u"row", 0u, 0xFFFFFFFFu);
    const menu2::SMenuLayout& l = menu->GetLayout();
    EXPECT_EQ(l.pitch[1], 0.0f);
    EXPECT_EQ(l.first_visible[1], 0);
    EXPECT_EQ(menu->GetPageSize(), (Grid{1, 1}));
    EXPECT_FALSE(scroll(*menu, 0, 10));  // nothing to scroll
    EXPECT_EQ(menu->applied_scroll[1], 0.0f);
    menu->PlaceAppearances();
    EXPECT_FALSE(menu->bar_shown[0]);
}

// ---------------------------------------------------------------------------
// Through the program's start-up

#include <algorithm>
#include <fstream>

#include "app/demo_program_fixture.h"
#include "app/startup.h"

namespace {

// Over the sample game, with a view of the test's own beside its data.
class Menu2LayoutStartup : public DemoProgramTest {
protected:
    void SetUp() override {
        DemoProgramTest::SetUp();
        std::filesystem::create_directories(program_ / "view");
        program::InstallProgramServices();
    }
};

}  // namespace

// A menu the view shows settles by handing its cursor cell to the shell's
// pointer auto-move: the pointer is to rest near the lower right of the
// first cell.
TEST_F(Menu2LayoutStartup, ASettlingMenuSendsThePointerToItsCursorCell) {
    std::ofstream(program_ / "view" / "menus.json")
        << R"({"items": [{"kind": "menu_frame", "x": 60, "y": 50, "width": 120, "height": 80,)"
        << R"( "cells": ["Continue", "Options", "Quit"]}]})";
    // The shell's auto-move may reach the target and drop it within the
    // run: every poll notes the target it sees. Its devices count as
    // running, so the registry takes input and settles.
    struct target_probe_t final : null_input_service_t {
        std::vector<Grid> targets;
        void poll(CDIApplication& input, std::uint32_t) override {
            input.BeginStep();
            input.created = true;
            targets.push_back({::CursorAutoMove.target_x, ::CursorAutoMove.target_y});
        }
    };
    const auto probe = std::make_shared<target_probe_t>();
    InputService.install(probe);
    ::CursorAutoMove = cursor_auto_move_t{};
    shell::shell_options_t options;
    options.frames = 10;
    options.view = u"menus";
    ASSERT_EQ(shell::ShellMain(options), 0);
    ASSERT_FALSE(probe->targets.empty());
    EXPECT_EQ(probe->targets.front(), (Grid{-1, -1}));
    EXPECT_NE(std::find(probe->targets.begin(), probe->targets.end(), Grid{174, 50 + 24 - 3}), probe->targets.end());
}
