/*
 * Checks the bookkeeping of a grid menu and its items with neither font nor drawing: cell lookup,
 * dirty bits, callbacks, ownership and item assignment. Many cases follow one pattern: build a
 * shared menu, zero the mask through the reference that Dirty() returns, make one call and compare
 * the whole mask, so a surplus bit fails as surely as a missing one. Cells and the cursor are
 * often written directly, and the menu learns of such changes from MarkDirty. Constructing a menu
 * also enters it into shared registries, through which the per-frame callbacks are driven.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/menu/menu2.h"

using menu2::CMenu2;
using menu2::CMenu2Item;
using menu2::Grid;
namespace dirty = menu2::menu_dirty;

namespace {

constexpr float origin[2] = {100, 50};
constexpr float menu_size[2] = {300, 200};

// Returns a shared_ptr because the menu locks a weak reference to itself before it runs a handler;
// on a menu without a shared owner that throws std::bad_weak_ptr.
std::shared_ptr<CMenu2> make_menu(CMenu2::DecideHandler decide = nullptr) {
    return std::make_shared<CMenu2>(origin, menu_size, std::move(decide));
}

// Fills a column (-1: the row labels) with cells named by their place.
void fill(CMenu2& menu, int column, int count, std::uint32_t flags = 0) {
    // The -1 case has to branch off before the cast, which would turn it into a huge index.
    auto& cells = column < 0 ? menu.row_labels : menu.columns[std::size_t(column)].cells;
    // The first digit is column + 1, so row labels read c0n and column 1, row 4 reads c24. Each
    // part is a single character, so names stay plain digits up to column 8 and 10 cells.
    for (int i = 0; i < count; ++i)
        cells.emplace_back(u"c" + std::u16string(1, char16_t(u'0' + column + 1)) + char16_t(u'0' + i), flags,
                           0xFFFFFFFFu);
}

// A cursor that counts its restarts.
class counting_cursor_t : public menu2::CCursorAppearance {
public:
    counting_cursor_t() : CCursorAppearance(0.0f, 0.0f) {}
    // Rebuild and Draw do nothing, so the cursor needs no graphics device.
    void Rebuild() override {}
    void Draw(const menu2::SPlacement&) override {}
    void Restart() override { ++restarts; }
    int restarts = 0;
};

}  // namespace

TEST(Menu2, ANewMenuHasOneEmptyColumnItsCursorAtTheOriginAndEveryDirtyBitSet) {
    auto menu = make_menu();
    EXPECT_EQ(menu->columns.size(), 1u);
    EXPECT_TRUE(menu->columns[0].cells.empty());
    EXPECT_TRUE(menu->row_labels.empty());
    EXPECT_EQ(menu->cursor, (Grid{0, 0}));
    // Row -1 addresses no cell, so the previous cursor of a new menu differs from its cursor at
    // row 0.
    EXPECT_EQ(menu->previous_cursor, (Grid{0, -1}));
    // The mask is signed, so -1 means that all 32 bits are set, including those that have no name.
    EXPECT_EQ(menu->Dirty(), -1);
    EXPECT_EQ(menu->construction_value.x, origin[0]);
    EXPECT_EQ(menu->size[1], menu_size[1]);
    EXPECT_TRUE(menu->IsMenu());
    EXPECT_FALSE(menu->HasHoldHandler());
    EXPECT_TRUE(menu->cancel_without_position);
    EXPECT_FALSE(menu->decide_without_position);
    EXPECT_EQ(menu->repeat_limit, 18);
    // The standard look: a frame, a cursor, two bars and four arrows.
    EXPECT_TRUE(menu->frame.appearance);
    EXPECT_TRUE(menu->cursor_appearance);
    for (const auto& bar : menu->bars) EXPECT_TRUE(bar.appearance);
    for (const auto& arrow : menu->arrows) EXPECT_TRUE(arrow.appearance);
    // The default cell drawer and balloon maker; the rest empty.
    EXPECT_TRUE(menu->callbacks.draw_cell);
    EXPECT_TRUE(menu->callbacks.make_balloon);
    EXPECT_FALSE(menu->callbacks.decide);
    EXPECT_FALSE(menu->callbacks.advance);
    // Registered with both registries.
    EXPECT_TRUE(menu2::CWidgets::GetTopLevel()->Contains(menu.get()));
    EXPECT_TRUE(menu2::CAdvancables::Instance().Contains(menu.get()));
    // An int will do as the handler, since HasHoldHandler reports just whether one is present.
    menu->hold_handler = std::make_shared<int>(1);
    EXPECT_TRUE(menu->HasHoldHandler());
}

TEST(Menu2, SetColumnCountKeepsTheAddressedColumnAndAtLeastOneColumn) {
    struct row_t {
        const char* name;
        int addressed;
        std::uint32_t count;
        bool result;
        std::size_t columns;
    };
    // The addressed column must stay below the new count. With column 3 addressed, a count of 2 is
    // refused and the 4 columns remain; with column 2 addressed, a count of 3 passes. Row labels
    // (-1) do not restrict the count.
    const row_t rows[] = {
        {"0 acts as 1", 0, 0, true, 1},
        {"grows", 0, 6, true, 6},
        {"same count", 0, 4, true, 4},
        {"cuts off the addressed column", 3, 2, false, 4},
        {"row labels addressed", -1, 2, true, 2},
        {"keeps the addressed last column", 2, 3, true, 3},
    };
    auto menu = make_menu();
    ASSERT_TRUE(menu->SetColumnCount(4));
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        // Back to 4 columns before the next column is addressed. No row addresses a column above
        // 3, so the one left over from the previous row cannot block this call.
        menu->SetColumnCount(4);
        menu->addressed_column = r.addressed;
        // Cleared after the reset to 4, which may itself have set the items bit.
        menu->Dirty() = 0;
        EXPECT_EQ(menu->SetColumnCount(r.count), r.result);
        EXPECT_EQ(menu->columns.size(), r.columns);
        EXPECT_EQ(menu->Dirty(), r.columns == 4 ? 0 : dirty::items) << "set only on a change";
    }
}

TEST(Menu2, CellsAreFoundByColumnAndRowAndTheRowCountIsTheLongestList) {
    auto menu = make_menu();
    ASSERT_TRUE(menu->SetColumnCount(2));
    fill(*menu, 0, 3);
    fill(*menu, 1, 5);
    fill(*menu, -1, 4);
    // The lists hold 3, 5 and 4 cells, so column 1 decides.
    EXPECT_EQ(menu->GetRowCount(), 5u);

    // Rows are checked against the addressed column's own list: {0, 3} finds nothing although
    // column 1 has a row 3. Column -1 means the row labels, and anything below it is no column.
    struct row_t {
        Grid at;
        const char16_t* text;  // null: no cell
    } rows[] = {
        {{0, 0}, u"c10"}, {{1, 4}, u"c24"}, {{-1, 3}, u"c03"}, {{0, 3}, nullptr},
        {{0, -1}, nullptr}, {{-1, -1}, nullptr}, {{-1, 4}, nullptr}, {{2, 0}, nullptr}, {{-2, 0}, nullptr},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(testing::Message() << "(" << r.at.column << ", " << r.at.row << ")");
        const CMenu2Item* cell = menu->GetCell(r.at);
        if (!r.text) {
            EXPECT_EQ(cell, nullptr);
            continue;
        }
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->text, r.text);
    }

    menu->cursor = {1, 2};
    // The layout is brought up to date before the mask is cleared, so the bits compared below come
    // from GetCursorCell alone.
    menu->UpdateLayout();
    menu->Dirty() = 0;
    ASSERT_NE(menu->GetCursorCell(), nullptr);
    EXPECT_EQ(menu->GetCursorCell()->text, u"c22");
    EXPECT_EQ(menu->Dirty(), dirty::cursor | dirty::cursor_size) << "its caller may change it";

    menu->addressed_column = -1;
    EXPECT_EQ(menu->GetAddressedColumnCellCount(), 4u);
    menu->addressed_column = 1;
    // Addresses are compared to show that the caller gets the column's own list and not a copy.
    EXPECT_EQ(&menu->GetAddressedCells(), &menu->columns[1].cells);
    EXPECT_FALSE(menu->IsAddressedColumnEmpty());
    // A column the menu does not have is refused, not made.
    const std::size_t count = menu->columns.size();
    menu->addressed_column = 0x7FFFFFFF;
    EXPECT_THROW(menu->GetAddressedCells(), std::out_of_range);
    EXPECT_EQ(menu->columns.size(), count);
}

TEST(Menu2, TheCursorCellIsTheCursorKeptInsideTheCellsThatAreLeft) {
    auto menu = make_menu();
    fill(*menu, 0, 5);
    ASSERT_TRUE(menu->SetCursorCell({0, 4}, false));
    // An owner drops the last two rows; the cursor has not been told.
    menu->columns[0].cells.resize(3);
    // Resizing the list directly tells the menu nothing; this bit does. GetCursorCell then pulls
    // the cursor from row 4 to row 2, the last of the three left, before it looks up the cell,
    // hence c12.
    menu->MarkDirty(dirty::items);
    const CMenu2Item* cell = menu->GetCursorCell();
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text, u"c12");
    EXPECT_EQ(menu->cursor, (Grid{0, 2}));
    // With every cell gone the cursor rests at the origin, on no cell.
    menu->columns[0].cells.clear();
    menu->MarkDirty(dirty::items);
    EXPECT_EQ(menu->GetCursorCell(), nullptr);
    EXPECT_EQ(menu->cursor, (Grid{0, 0}));
}

TEST(Menu2, ColumnLabelsAreAssignedInRange) {
    auto menu = make_menu();
    ASSERT_TRUE(menu->SetColumnCount(2));
    EXPECT_FALSE(menu->HasColumnLabels());
    const CMenu2Item label(u"Name", 0, 0xFF204080u);
    menu->Dirty() = 0;
    // With two columns the valid indices are 0 and 1. A refused label must leave the mask
    // untouched as well.
    EXPECT_FALSE(menu->SetColumnLabel(label, 2));
    EXPECT_EQ(menu->Dirty(), 0);
    EXPECT_TRUE(menu->SetColumnLabel(label, 1));
    EXPECT_EQ(menu->Dirty(), dirty::items);
    EXPECT_EQ(menu->columns[1].label.text, u"Name");
    EXPECT_TRUE(menu->HasColumnLabels());
    // A label assigned to itself stays whole.
    EXPECT_TRUE(menu->SetColumnLabel(menu->columns[1].label, 1));
    EXPECT_EQ(menu->columns[1].label.text, u"Name");
}

TEST(Menu2, DecideHidesThePositionOfACellThatAsksForIt) {
    struct call_t {
        bool decide;
        std::optional<Grid> position;
        bool by_pointer;
    };
    std::vector<call_t> calls;
    auto menu = make_menu([&](CMenu2&, bool decide, const Grid* position, bool by_pointer) {
        // The pointer becomes an optional so that a hidden position (null) can be told from the
        // real cell {0, 0}.
        calls.push_back({decide, position ? std::optional<Grid>(*position) : std::nullopt, by_pointer});
    });
    menu->columns[0].cells.emplace_back(u"plain", 0, 0xFFFFFFFFu);
    menu->columns[0].cells.emplace_back(u"no decide", menu2::item_flag::decide_no_position, 0xFFFFFFFFu);
    menu->columns[0].cells.emplace_back(u"no cancel", menu2::item_flag::cancel_no_position, 0xFFFFFFFFu);

    // Each flag affects one action: row 1 loses its position on decide but keeps it on cancel, and
    // row 2 the reverse. Row 7 has no cell and so no flags, and its position passes through
    // unchanged.
    struct row_t {
        bool decide;
        int row;
        bool keeps;
    } rows[] = {
        {true, 0, true}, {true, 1, false}, {true, 2, true}, {false, 1, true}, {false, 2, false}, {true, 7, true},
    };
    for (const row_t& r : rows) {
        calls.clear();
        const Grid at{0, r.row};
        menu->Decide(r.decide, &at, true);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].decide, r.decide);
        EXPECT_TRUE(calls[0].by_pointer);
        EXPECT_EQ(calls[0].position.has_value(), r.keeps) << "row " << r.row << (r.decide ? " decide" : " cancel");
    }
    calls.clear();
    menu->Decide(true, nullptr, false);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].position.has_value());

    menu->callbacks.decide = nullptr;
    menu->Decide(true, nullptr, false);  // an empty handler is skipped
}

// A handler that drops the menu's last owner finishes on a live menu; a
// menu nobody owns cannot run one.
TEST(Menu2, CallbacksKeepTheMenuAliveThroughItsWeakSelf) {
    // The handler owns the holder, the holder owns the menu and the menu owns the handler. The
    // reset inside the handler breaks this cycle; if Decide were not called, the menu would never
    // be freed.
    auto holder = std::make_shared<std::shared_ptr<CMenu2>>();
    bool destroyed = false;
    *holder = make_menu([holder](CMenu2& menu, bool, const Grid*, bool) {
        // From here on, the reference taken for the duration of the call is what keeps the menu
        // alive, and it ends when Decide returns.
        holder->reset();
        EXPECT_EQ(menu.columns.size(), 1u) << "still whole";
    });
    (*holder)->callbacks.destroying = [&destroyed](CMenu2&) { destroyed = true; };
    std::weak_ptr<CMenu2> watch = *holder;
    (*holder)->Decide(true, nullptr, false);
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(watch.expired());

    // A menu on the stack has no shared_ptr behind it, so its weak self cannot be locked. The
    // handlers are real ones because an empty one may be skipped before any lock is tried.
    CMenu2 unowned(origin, menu_size, [](CMenu2&, bool, const Grid*, bool) {});
    EXPECT_THROW(unowned.Decide(true, nullptr, false), std::bad_weak_ptr);
    unowned.callbacks.top_changed = [](CMenu2&, bool) {};
    EXPECT_THROW(unowned.OnTopChanged(true), std::bad_weak_ptr);
}

TEST(Menu2, SettersCompareBeforeTheyWrite) {
    auto menu = make_menu();
    struct row_t {
        const char* name;
        std::function<void()> same, changed;
        std::int32_t bits;
    };
    // The new size differs from menu_size in width alone, so one changed component must be enough
    // to set the bit.
    const float other[2] = {320, 200}, cells[2] = {0, 24};
    // The unchanged cell-size call passes the menu's own array, so the setter's input and its
    // target are the same memory.
    const row_t rows[] = {
        {"size", [&] { menu->SetMenuSize(menu_size); }, [&] { menu->SetMenuSize(other); }, dirty::size},
        {"cell size", [&] { menu->SetCellSize(menu->cell_size); }, [&] { menu->SetCellSize(cells); }, dirty::size},
        {"wrap", [&] { menu->SetWrap(false, false); }, [&] { menu->SetWrap(false, true); }, dirty::placements},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        menu->Dirty() = 0;
        r.same();
        EXPECT_EQ(menu->Dirty(), 0);
        r.changed();
        EXPECT_EQ(menu->Dirty(), r.bits);
    }
    EXPECT_EQ(menu->size[0], 320.0f);
    EXPECT_EQ(menu->cell_size[1], 24.0f);
    // The second argument of SetWrap is the vertical direction.
    EXPECT_TRUE(menu->wrap_vertical);
}

TEST(Menu2, TopNoticesSetTheirBitsAndReachTheirCallbacks) {
    auto menu = make_menu();
    std::vector<std::string> heard;
    menu->callbacks.top_changed = [&](CMenu2&, bool v) { heard.push_back(v ? "top" : "untop"); };
    menu->callbacks.top_group_changed = [&](CMenu2&, bool v) { heard.push_back(v ? "group" : "ungroup"); };
    // Scaling by 10 and cutting to an int makes 0.5 read as 5, which avoids comparing formatted
    // fractions.
    menu->callbacks.advance = [&](CMenu2&, double dt) { heard.push_back("advance " + std::to_string(int(dt * 10))); };

    menu->top = true;
    menu->Dirty() = 0;
    // A repeated notice sets no bits, yet its callback still runs: "top" is in the list expected
    // below.
    menu->OnTopChanged(true);
    EXPECT_EQ(menu->Dirty(), 0) << "no change";
    menu->OnTopChanged(false);
    EXPECT_EQ(menu->Dirty(), dirty::cursor);
    EXPECT_FALSE(menu->top);
    menu->Dirty() = 0;
    menu->OnTopGroupChanged(false);
    // Placements are dirty too because the scroll arrows show only in the top group.
    EXPECT_EQ(menu->Dirty(), dirty::cursor | dirty::placements);
    menu2::CAdvancables::Instance().AdvanceAll(0.5);
    EXPECT_EQ(heard, (std::vector<std::string>{"top", "untop", "ungroup", "advance 5"}));
}

TEST(Menu2, APerFrameCallbackThatRemovesItselfKeepsWhatItHoldsUntilItReturns) {
    auto menu = make_menu();
    // Both are static so that the handler can use them without capturing them. Its last statement
    // would then still be valid if removing the callback had destroyed the captures.
    static std::weak_ptr<int> held;
    static bool held_after_removal = false;
    auto payload = std::make_shared<int>(7);
    held = payload;
    int calls = 0;
    // Moving the payload in leaves the callback as its owner, so the weak reference expires
    // exactly when the captures are destroyed.
    menu->callbacks.advance = [payload = std::move(payload), &calls](CMenu2& m, double) {
        ++calls;
        m.callbacks.advance = nullptr;
        held_after_removal = !held.expired();
    };
    menu2::CAdvancables::Instance().AdvanceAll(0.1);
    EXPECT_TRUE(held_after_removal) << "the running call's captures outlive its removal";
    EXPECT_TRUE(held.expired()) << "and go once it returned";
    // The callback is empty by now, so a second round must leave the count at 1.
    menu2::CAdvancables::Instance().AdvanceAll(0.1);
    EXPECT_EQ(calls, 1);
}

TEST(Menu2, DestructionHearsTheMenuWholeThenEmptiesItAndLeavesTheRegistries) {
    auto menu = make_menu();
    fill(*menu, 0, 3);
    CMenu2* raw = menu.get();
    std::size_t cells_seen = 0;
    std::int32_t dirty_seen = 0;
    // A bit apart from the dirty bit expected below, so that one integer can carry both findings.
    static constexpr std::int32_t callbacks_present = 0x40000000;
    menu->callbacks.destroying = [&](CMenu2& m) {
        cells_seen = m.columns[0].cells.size();
        // Cleared while the cells are still there, so the bits seen later can only come from
        // emptying the menu.
        m.Dirty() = 0;
    };
    // A hold handler that looks at the menu as it goes: its cells are gone
    // and the callbacks still there.
    struct watcher_t {
        CMenu2* menu;
        std::int32_t* dirty;
        // Runs in the middle of the menu's destruction, so it may read only members that are still
        // alive at that point: the mask and the callbacks.
        ~watcher_t() { *dirty = menu->Dirty() | (menu->callbacks.destroying ? callbacks_present : 0); }
    };
    // The temporary watcher is copied into the shared one and writes dirty_seen when it dies at
    // the end of this statement. The write that counts comes later, from the shared copy, and
    // replaces it.
    menu->hold_handler = std::make_shared<watcher_t>(watcher_t{raw, &dirty_seen});
    menu.reset();
    EXPECT_EQ(cells_seen, 3u);
    EXPECT_EQ(dirty_seen, dirty::cells_changed | callbacks_present)
        << "emptied with its bits; the callbacks go after the hold handler";
    // The menu is gone, so raw serves purely as an address to look up and must not be
    // dereferenced.
    EXPECT_FALSE(menu2::CWidgets::GetTopLevel()->Contains(raw));
    EXPECT_FALSE(menu2::CAdvancables::Instance().Contains(raw));
}

TEST(Menu2, ANewCursorAppearanceTakesTheCursorAndRestartsOnlyWhenItsCellChanges) {
    auto menu = make_menu();
    // The menu has no cells, so asking for the cursor cell could move this cursor back to the
    // origin; nothing below does so.
    menu->cursor = {0, 2};
    auto cursor = std::make_shared<counting_cursor_t>();
    menu->Dirty() = 0;
    menu->SetCursorAppearance(cursor);
    EXPECT_EQ(menu->Dirty(), dirty::frame_layout | dirty::cursor | dirty::cursor_size);
    EXPECT_EQ(cursor->marked_row, 2);
    EXPECT_EQ(cursor->restarts, 1);
    menu->Dirty() = 0;
    menu->SetCursorAppearance(cursor);
    EXPECT_EQ(menu->Dirty(), 0) << "the same object";

    // This appearance already bears the cursor's cell, column 0 and row 2, so taking it over must
    // not restart its animation.
    auto marked = std::make_shared<counting_cursor_t>();
    marked->marked_column = 0;
    marked->marked_row = 2;
    menu->SetCursorAppearance(marked);
    EXPECT_EQ(marked->restarts, 0);
}

TEST(Menu2Item, AColourMakesTheDimmedThirdAndAssignmentBumpsBothRevisions) {
    const CMenu2Item item(u"text", 0x10, 0x80FF4020u, std::string("payload"));
    EXPECT_EQ(item.colors[0], 0x80FF4020u);
    EXPECT_EQ(item.colors[1], 0x80FF4020u);
    // The third colour halves each colour byte, rounding down, and keeps the alpha: FF, 40 and 20
    // become 7F, 20 and 10 under the same 80.
    EXPECT_EQ(item.colors[2], 0x807F2010u);

    CMenu2Item source(u"moved", 0x20, 0xFF00FF00u, 7);
    source.balloon_text = u"tip";
    source.layout_cache = std::make_unique<menu2::SLayoutCache>();
    // Kept to show that a move hands over the cache object itself instead of building another.
    const menu2::SLayoutCache* cache = source.layout_cache.get();
    CMenu2Item target;
    target = std::move(source);
    EXPECT_EQ(target.text, u"moved");
    EXPECT_EQ(target.balloon_text, u"tip");
    EXPECT_EQ(target.flags, 0x20u);
    ASSERT_NE(target.user_data.get_if<int>(), nullptr);
    EXPECT_EQ(*target.user_data.get_if<int>(), 7);
    EXPECT_EQ(target.layout_cache.get(), cache);
    // The count starts at 1 and a single assignment makes it 2.
    EXPECT_EQ(target.revision, 2);
    EXPECT_EQ(source.revision, 2);

    CMenu2Item copy;
    copy = item;
    EXPECT_EQ(copy.text, u"text");
    EXPECT_EQ(copy.colors[2], 0x807F2010u);
    // The item is const, so its revision has to be a mutable member for a copy from it to raise
    // the count.
    EXPECT_EQ(item.revision, 2) << "the side assigned from is bumped too";
}
