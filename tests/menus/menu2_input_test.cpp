/*
 * Feeds input to CMenu2 and checks the cursor, the scroll, the decisions reported and the flags
 * returned. Most tests build a list with menu_fixture_t and send events straight to OnInput.
 * MenuRegistryInput instead sets the state of keys, buttons and pointer and lets the registry turn
 * it into events at chosen times, and the last test runs the whole start-up from an input script.
 * The clock, the device state, the pointer glide and the registry are shared by the whole process,
 * so the fixtures reset the input state around each test and a menu's place in front depends on
 * the order of creation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <filesystem>
#include <fstream>

#include "app/input_script.h"
#include "app/shell_fixture.h"
#include "app/shell_state.h"
#include "app/startup.h"
#include "common/service_fakes.h"
#include "files/pak_archive.h"
#include "graphics/development_view.h"
#include "menus/menus_startup_fixture.h"
#include "olib/shell_services.h"
#include "platform/input.h"
#include "program/program_services.h"
#include "ui/menu/menu2.h"

using menu2::CMenu2;
using menu2::CWidgets;
using menu2::Grid;
using menu2::Input_ID;
using menu2::InputEvent;
namespace ef = menu2::event_flag;
namespace ir = menu2::input_result;
namespace hc = menu2::hit_code;
namespace vk = platform::input::vk;

namespace {

// A one-column list at (100, 50), four rows of 24 pixels high: ten rows
// scroll by up to 144 pixels.
constexpr float origin[2] = {100, 50};
constexpr float list_size[2] = {100, 96};
// As wide as the list, so one column fits exactly and only menus with more columns can scroll
// sideways.
constexpr float cell_size[2] = {100, 24};
constexpr float row_height = 24;

// One call of the menu's decide handler: decide is true for a decision and false for a cancel, and
// the position is empty when the handler was given none.
struct decision_t {
    bool decide = false;
    std::optional<Grid> position;
    bool by_pointer = false;
};

// An arrow of a fixed 20 x 20 square around its placement: the standard
// arrows take their size from the frame pictures, which these tests lack.
class square_arrow_t : public menu2::CButtonAppearance {
public:
    void Rebuild() override {}
    void Draw(const menu2::SPlacement&) override {}
    // A square reaching 10 pixels to each side of the placement's origin. It gives the arrows an
    // area that can be hit without any picture.
    void GetRect(menu2::rect_f& out, const menu2::SPlacement& placement) override {
        out = placement.TransformRect({-10, -10}, {20, 20});
    }
};

// The menu's handler captures this object's address to record decisions, so the object has to stay
// where it was constructed; a moved or copied fixture would leave the handler writing to the old
// one.
struct menu_fixture_t {
    std::shared_ptr<CMenu2> menu;
    std::vector<decision_t> decisions;

    // The set holds row numbers, and a row listed there is made unselectable in every column.
    explicit menu_fixture_t(int rows, std::set<int> unselectable = {}, int columns = 1) {
        menu =
            std::make_shared<CMenu2>(origin, list_size, [this](CMenu2&, bool decide, const Grid* at, bool by_pointer) {
                // The position arrives as a pointer that may be null, so it is copied into an
                // optional here.
                decisions.push_back({decide, at ? std::optional(*at) : std::nullopt, by_pointer});
            });
        menu->SetCellSize(cell_size);
        menu->SetColumnCount(std::uint32_t(columns));
        for (auto& column : menu->columns)
            for (int r = 0; r < rows; ++r)
                column.cells.emplace_back(u"row", unselectable.count(r) ? menu2::item_flag::unselectable : 0u,
                                          0xFFFFFFFFu);
        // The cells were added to the columns directly, so the menu has to be told that its items
        // changed.
        menu->MarkDirty(menu2::menu_dirty::items);
        for (auto& arrow : menu->arrows) arrow.appearance = std::make_shared<square_arrow_t>();
        CWidgets::GetTopLevel()->Front();  // the registry announces the new top group
    }
    // Sends one event as if no widget above had handled anything, which is the 0 at the end. A
    // phase of 0 is a release for keys and buttons and an ordinary move for the pointer.
    std::uint32_t send(Input_ID id, std::uint32_t phase = ef::press, int x = 0, int y = 0) {
        return menu->OnInput(InputEvent{id, phase, x, y}, 0);
    }
    // Asks for the layout first, so that a scroll still pending is applied before the vertical
    // offset is read.
    float scroll() {
        menu->GetLayout();
        return menu->applied_scroll[1];
    }
    // The centre of a cell on the screen.
    std::array<int, 2> centre(Grid cell) {
        const auto r = menu->GetCellRect(cell);
        return {int((r.left + r.right) / 2), int((r.top + r.bottom) / 2)};
    }
};

// A one-cell menu whose decide handler drops the only owner it has: the
// holder the function returns (the handler keeps the holder, not the menu).
std::shared_ptr<std::shared_ptr<CMenu2>> make_self_ending_menu() {
    auto holder = std::make_shared<std::shared_ptr<CMenu2>>();
    // A strong reference here would close a ring: the holder owns the menu, the menu its handler
    // and the handler the holder, and none of them would ever be freed.
    std::weak_ptr<std::shared_ptr<CMenu2>> weak = holder;
    *holder = std::make_shared<CMenu2>(origin, list_size, [weak](CMenu2&, bool, const Grid*, bool) {
        // This runs in the middle of the menu's own input call and drops its only owner there.
        if (auto h = weak.lock()) h->reset();
    });
    (*holder)->columns[0].cells.emplace_back(u"only", 0u, 0xFFFFFFFFu);
    return holder;
}

// Gives each test fresh input state with the clock at 100 and a fake shell that records where the
// menu puts the pointer instead of moving it.
class MenuCommands : public ::testing::Test {
protected:
    void SetUp() override {
        DIApplication = CDIApplication{};
        DIApplication.clock = 100;
        CursorAutoMove = cursor_auto_move_t{};
        test_services::fake<test_services::fake_shell_t>(ShellService).set_cursor = [this](std::int32_t x,
                                                                                           std::int32_t y) {
            warps.push_back({x, y});
            return true;
        };
    }
    void TearDown() override {
        test_services::uninstall_all_services();
        DIApplication = CDIApplication{};
        CursorAutoMove = cursor_auto_move_t{};
    }
    // Each position the menu asked the shell to move the pointer to, in order. Some tests rely on
    // this staying empty.
    std::vector<std::array<int, 2>> warps;
};

}  // namespace

// Sends a single command from a known cell for each row of the table and checks the row and scroll
// that result. A page is the four rows shown: Right from row 2 goes to row 6 and moves the view by
// 4 * 24 = 96.
TEST_F(MenuCommands, KeyCommandsByWrapRepeatAndRemap) {
    struct row_t {
        const char* name;
        bool wrap, remap;
        int start;
        Input_ID id;
        std::uint32_t phase;
        int row;
        float scroll;
    };
    const std::uint32_t press = ef::press, held = ef::repeated;
    const row_t rows[] = {
        // A one-column menu pages with Left and Right, the view with it.
        {"left pages up", false, true, 6, menu2::INPUT_LEFT, press, 2, 0},
        {"right pages down", false, true, 2, menu2::INPUT_RIGHT, press, 6, 96},
        {"left without the remap has no column to go to", false, false, 6, menu2::INPUT_LEFT, press, 6, 72},
        {"down", false, true, 0, menu2::INPUT_DOWN, press, 1, 0},
        {"down stops at the last row", false, true, 9, menu2::INPUT_DOWN, press, 9, 144},
        {"a fresh down wraps to the top", true, true, 9, menu2::INPUT_DOWN, press, 0, 0},
        {"a held down stops", true, true, 9, menu2::INPUT_DOWN, held, 9, 144},
        {"a fresh up wraps to the bottom", true, true, 0, menu2::INPUT_UP, press, 9, 144},
        {"a held up stops", true, true, 0, menu2::INPUT_UP, held, 0, 0},
        {"end keeps the screen position", false, true, 0, menu2::INPUT_END, press, 9, 144},
        {"home", true, true, 9, menu2::INPUT_HOME, press, 0, 0},
        {"page down stops at the last row", true, true, 8, menu2::INPUT_PAGE_DOWN, press, 9, 144},
        {"a release moves nothing", false, true, 3, menu2::INPUT_DOWN, 0, 3, 0},
        {"a repeat above the repeat limit is dropped", false, true, 3, Input_ID(19), held, 3, 0},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        menu_fixture_t f(10);
        f.menu->SetWrap(false, r.wrap);
        f.menu->single_column_remap = r.remap;
        // The second argument brings the cell into view, which sets the starting scroll: row 6
        // ends at 7 * 24 = 168, so the view moves to 168 - 96 = 72.
        f.menu->SetCursorCell({0, r.start}, true);
        // The same flags come back whether or not the command moved anything, releases and dropped
        // repeats included.
        EXPECT_EQ(f.send(r.id, r.phase), ir::consumed | ir::held);
        EXPECT_EQ(f.menu->GetSelectedCell(), (Grid{0, r.row}));
        EXPECT_EQ(f.scroll(), r.scroll);
        EXPECT_TRUE(f.decisions.empty());
    }
}

// When no selectable cell lies in the direction of the move, the cursor stays and the view scrolls
// on to show the cells beyond it. Down from row 8 onto an unselectable row 9 keeps the cursor at 8
// but scrolls from 120 to 144.
TEST_F(MenuCommands, UnselectableCellsAreSkippedAndRevealedAtTheEdge) {
    struct row_t {
        const char* name;
        std::set<int> flagged;
        bool wrap;
        int start;
        float start_scroll;  // -1: where the cursor put it
        Input_ID id;
        int row;
        float scroll;
    };
    const row_t rows[] = {
        {"up onto two unselectable cells moves nowhere", {0, 1}, false, 2, -1, menu2::INPUT_UP, 2, 0},
        {"and scrolls them into view", {0, 1}, false, 2, 48, menu2::INPUT_UP, 2, 0},
        {"even when wrapping would go round", {0, 1}, true, 2, 48, menu2::INPUT_UP, 9, 144},
        {"down jumps over them", {3, 4}, false, 2, -1, menu2::INPUT_DOWN, 5, 48},
        {"a wrapping down lands on the first selectable row", {0}, true, 9, -1, menu2::INPUT_DOWN, 1, 0},
        {"down onto the last, unselectable row shows it", {9}, false, 8, -1, menu2::INPUT_DOWN, 8, 144},
        {"end goes to the last selectable row", {8, 9}, false, 0, -1, menu2::INPUT_END, 7, 144},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        menu_fixture_t f(10, r.flagged);
        f.menu->SetWrap(false, r.wrap);
        f.menu->SetCursorCell({0, r.start}, true);
        // Moves the view away from where the cursor put it, so that the scroll caused by the
        // command itself can be seen.
        if (r.start_scroll >= 0) {
            const float o[2] = {0, r.start_scroll};
            f.menu->SetScroll(o);
        }
        f.send(r.id);
        EXPECT_EQ(f.menu->GetSelectedCell(), (Grid{0, r.row}));
        EXPECT_EQ(f.scroll(), r.scroll);
    }
}

// Calls the move functions directly on a grid of five columns and three rows. A negative count
// turns the direction round, the plain moves stop at the edge and only the Wrap forms go past it.
TEST_F(MenuCommands, MovesByNAndTheirNegativeForms) {
    menu_fixture_t f(3, {}, 5);
    f.menu->SetCursorCell({2, 1}, false);
    // Two columns to the left of column 2 is column 0.
    EXPECT_TRUE(f.menu->MoveRight(-2, false, false, false));  // negative: left
    EXPECT_EQ(f.menu->cursor, (Grid{0, 1}));
    EXPECT_FALSE(f.menu->MoveLeft(1, false, false, false));  // the edge never wraps
    EXPECT_FALSE(f.menu->MoveLeft(0, false, false, false));
    // Nine columns to the right would be column 9; the move ends at column 4 and still counts as a
    // move.
    EXPECT_TRUE(f.menu->MoveLeft(-9, false, false, false));  // clamped to the last column
    EXPECT_EQ(f.menu->cursor, (Grid{4, 1}));
    f.menu->SetWrap(true, false);
    EXPECT_TRUE(f.menu->MoveRightWrap(1, false, false, false));
    EXPECT_EQ(f.menu->cursor, (Grid{0, 1}));
    // One step left from column 0 would wrap, but minus four steps left means four to the right,
    // which ends on column 4 without wrapping.
    EXPECT_TRUE(f.menu->MoveLeftWrap(-4, false, false, false));
    EXPECT_EQ(f.menu->cursor, (Grid{4, 1}));
    // Targets outside the grid are never valid, negative ones included.
    EXPECT_FALSE(f.menu->MoveTo({-1, 0}, false, false, -1).valid);
    EXPECT_FALSE(f.menu->MoveTo({5, 0}, false, false, -1).valid);
    EXPECT_FALSE(f.menu->MoveTo({0, 3}, false, false, -1).valid);
    // The cell the cursor is already on is a valid target, so validity and movement have to be
    // asked for separately.
    const auto same = f.menu->MoveTo({4, 1}, false, false, -1);
    EXPECT_TRUE(same.valid);
    EXPECT_FALSE(same.moved);
    // In a multi-column menu Left is a column move, not a page.
    f.send(menu2::INPUT_LEFT);
    EXPECT_EQ(f.menu->cursor, (Grid{3, 1}));
    // Goes to the first column and keeps the row.
    f.send(menu2::INPUT_SHIFT_HOME);
    EXPECT_EQ(f.menu->cursor, (Grid{0, 1}));
}

TEST_F(MenuCommands, KeyMovesWarpThePointerPointerMovesDoNot) {
    menu_fixture_t f(10);
    f.send(menu2::INPUT_DOWN);
    ASSERT_EQ(warps.size(), 1u);
    // Near the lower right of row 1.
    const auto rect = f.menu->GetCellRect({0, 1});
    // Row 1 spans y 74 to 98, so the pointer is put at 95, three pixels above its lower edge.
    EXPECT_EQ(warps[0][1], int(rect.bottom - 3));
    // The last argument marks the command as coming from the pointer: the cursor moves on to row 2
    // but no further warp is recorded.
    f.menu->ExecuteInput(menu2::INPUT_DOWN, false, true);
    EXPECT_EQ(f.menu->cursor, (Grid{0, 2}));
    EXPECT_EQ(warps.size(), 1u);
}

// With the flag set, a decide or cancel command counts only while one of its own keys or pad
// buttons is held down. Without it the command alone is enough.
TEST_F(MenuCommands, DecideAndCancelNeedTheirInputsWhenAsked) {
    struct row_t {
        const char* name;
        Input_ID id;
        bool needs;
        std::uint8_t key;
        int pad;  // pad button down, -1 none
        bool decided;
    };
    const row_t rows[] = {
        {"decide", menu2::INPUT_DECIDE, false, 0, -1, true},
        {"decide needing enter, nothing held", menu2::INPUT_DECIDE, true, 0, -1, false},
        {"decide needing enter, enter held", menu2::INPUT_DECIDE, true, vk::return_, -1, true},
        {"decide needing enter, keypad enter held", menu2::INPUT_DECIDE, true, vk::numpad_enter, -1, true},
        {"decide needing enter, pad button 0", menu2::INPUT_DECIDE, true, 0, 0, true},
        {"decide needing enter, space is no decide", menu2::INPUT_DECIDE, true, vk::space, -1, false},
        {"cancel needing its input, escape", menu2::INPUT_CANCEL, true, vk::escape, -1, true},
        {"cancel needing its input, backspace", menu2::INPUT_CANCEL, true, vk::back, -1, true},
        {"cancel needing its input, space", menu2::INPUT_CANCEL, true, vk::space, -1, true},
        {"cancel needing its input, pad button 1", menu2::INPUT_CANCEL, true, 0, 1, true},
        {"cancel needing its input, enter is no cancel", menu2::INPUT_CANCEL, true, vk::return_, -1, false},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        // Clears the keys and buttons of the previous case, which would otherwise satisfy the next
        // one.
        DIApplication = CDIApplication{};
        // The high bit of a key's byte marks it as held, as DirectInput reports it; pad and mouse
        // buttons use the same form.
        if (r.key) DIApplication.keys[r.key] = 0x80;
        if (r.pad >= 0) {
            // The pad has to report its buttons as present, here four, so that buttons 0 and 1 lie
            // within the count.
            DIApplication.pad_button_count = 4;
            DIApplication.pad.joy.buttons[r.pad] = 0x80;
        }
        menu_fixture_t f(3);
        f.menu->decide_needs_input = f.menu->cancel_needs_input = r.needs;
        f.menu->SetCursorCell({0, 1}, false);
        f.send(r.id);
        ASSERT_EQ(f.decisions.size(), r.decided ? 1u : 0u);
        if (!r.decided) continue;
        EXPECT_EQ(f.decisions[0].decide, r.id == menu2::INPUT_DECIDE);
        EXPECT_FALSE(f.decisions[0].by_pointer);
        // Cancel reports no position by default, decide the cursor.
        EXPECT_EQ(f.decisions[0].position, r.id == menu2::INPUT_DECIDE ? std::optional(Grid{0, 1}) : std::nullopt);
    }
}

// The first filter sees the command as sent and the second sees it after the single-column remap.
// INPUT_NONE lets a command through unchanged, and any other command returned takes its place.
TEST_F(MenuCommands, TheFiltersReplaceCommandsAndTheFirstSkipsTheRemap) {
    menu_fixture_t f(10);
    f.menu->SetCursorCell({0, 5}, false);
    std::vector<int> asked;
    f.menu->callbacks.first_filter = [&](CMenu2&, Input_ID id, bool, bool, bool thumb) {
        asked.push_back(id);
        EXPECT_FALSE(thumb);
        return id == menu2::INPUT_LEFT ? menu2::INPUT_UP : menu2::INPUT_NONE;
    };
    // From row 5 the filter's Up leads to row 4. The page that Left stands for in a single column
    // would have gone to row 1.
    f.send(menu2::INPUT_LEFT);  // the filter's Up, not a page
    EXPECT_EQ(f.menu->cursor, (Grid{0, 4}));
    f.menu->callbacks.second_filter = [&](CMenu2&, Input_ID id, bool, bool, bool) {
        // Adds 100 so that the list tells the questions of the second filter from those of the
        // first.
        asked.push_back(100 + id);
        return id == menu2::INPUT_PAGE_DOWN ? menu2::INPUT_HOME : menu2::INPUT_NONE;
    };
    f.send(menu2::INPUT_RIGHT);  // remapped to page down, then home
    EXPECT_EQ(f.menu->cursor, (Grid{0, 0}));
    EXPECT_EQ(asked, (std::vector<int>{menu2::INPUT_LEFT, menu2::INPUT_RIGHT, 100 + menu2::INPUT_PAGE_DOWN}));
}

// At the edge, a wheel step in the same direction as the last one wraps only if enough time has
// passed since that step, swallowed steps included. This keeps a fast spin from running past the
// end of the list.
TEST_F(MenuCommands, WheelStepsAtTheEdgeWrapOnlyAfterAPause) {
    struct step_t {
        double at;
        Input_ID id;
        int row;
    };
    struct run_t {
        const char* name;
        int start;
        std::vector<step_t> steps;
    };
    // The step at 10.45 comes 0.45 s after the edge was reached but only 0.25 s after the
    // swallowed step, so it is swallowed too. The one at 11.0 comes 0.55 s later and wraps.
    const run_t runs[] = {
        {"back at the bottom",
         8,
         {
             {10.0, menu2::INPUT_WHEEL_BACK, 9},
             {10.2, menu2::INPUT_WHEEL_BACK, 9},     // within 0.3 s at the edge: swallowed
             {10.45, menu2::INPUT_WHEEL_BACK, 9},    // swallowed again: the pause starts over
             {11.0, menu2::INPUT_WHEEL_BACK, 0},     // after a longer pause it wraps
             {11.1, menu2::INPUT_WHEEL_FORWARD, 9},  // the other direction wraps at once
             {11.2, menu2::INPUT_WHEEL_BACK, 0},
             {11.3, menu2::INPUT_WHEEL_FORWARD, 9},
             {11.4, menu2::INPUT_WHEEL_FORWARD, 8},  // away from the edge steps always move
         }},
        {"forward at the top",
         1,
         {
             {20.0, menu2::INPUT_WHEEL_FORWARD, 0},
             {20.2, menu2::INPUT_WHEEL_FORWARD, 0},
             {20.45, menu2::INPUT_WHEEL_FORWARD, 0},
             {21.0, menu2::INPUT_WHEEL_FORWARD, 9},
         }},
    };
    for (const run_t& run : runs) {
        SCOPED_TRACE(run.name);
        menu_fixture_t f(10);
        f.menu->SetWrap(false, true);
        f.menu->SetCursorCell({0, run.start}, true);
        // Placing the cursor above is not part of the check; only moves caused by the wheel may
        // count.
        warps.clear();
        for (const step_t& s : run.steps) {
            SCOPED_TRACE(s.at);
            DIApplication.clock = s.at;
            f.send(s.id, ef::press);
            f.send(s.id, 0);  // the registry posts each notch as press and release
            // The expected row is checked after the release as well, so the release must not move
            // the cursor a second time.
            EXPECT_EQ(f.menu->cursor.row, s.row);
            // Swallowed or not, the step's time and direction are kept.
            EXPECT_DOUBLE_EQ(f.menu->last_wheel_step, s.id == menu2::INPUT_WHEEL_FORWARD ? -s.at : s.at);
        }
        // Wheel moves come from the pointer but move like keys: the pointer follows.
        EXPECT_FALSE(warps.empty());
    }
}

// The cell's flag stops only decisions from a held key. A fresh press on the same cell still
// decides, and so does a repeat on a cell without the flag.
TEST_F(MenuCommands, ARepeatedDecideIsDroppedOnCellsThatRefuseIt) {
    struct row_t {
        const char* name;
        bool refuses;
        std::uint32_t phase;
        bool decided;
    };
    const row_t rows[] = {
        {"a repeat on a refusing cell", true, ef::repeated, false},
        {"a press on a refusing cell", true, ef::press, true},
        {"a repeat on another cell", false, ef::repeated, true},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        menu_fixture_t f(3);
        f.menu->repeat_limit = menu2::INPUT_DECIDE;  // a repeated decide passes the limit
        if (r.refuses) f.menu->columns[0].cells[1].flags |= menu2::item_flag::no_repeat_decide;
        f.menu->SetCursorCell({0, 1}, false);
        f.send(menu2::INPUT_DECIDE, r.phase);
        EXPECT_EQ(f.decisions.size(), r.decided ? 1u : 0u);
    }
}

// Three menus made in turn stand in the order 0, 1, 2. From the middle one, Next leads to 2 and
// Previous to 0.
TEST_F(MenuCommands, PreviousAndNextFocusTheGroupsOtherMenus) {
    struct row_t {
        const char* name;
        Input_ID id;
        bool by_pointer;
        int focused;
    };
    const row_t rows[] = {
        {"next by key", menu2::INPUT_NEXT, false, 2},
        {"previous by key", menu2::INPUT_PREVIOUS, false, 0},
        {"next by pointer leaves the pointer", menu2::INPUT_NEXT, true, 2},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        // The fixtures are built in place in the array, so the address each handler captured stays
        // right.
        menu_fixture_t menus[3] = {menu_fixture_t(10), menu_fixture_t(10), menu_fixture_t(10)};
        // Each on its own row, so that the warp tells them apart.
        for (int k = 0; k < 3; ++k) menus[k].menu->SetCursorCell({0, k + 1}, false);
        menus[1].menu->Focus();
        // Forgets any glide that Focus asked for. A target of -1 afterwards means the command
        // asked for none.
        CursorAutoMove = cursor_auto_move_t{};
        EXPECT_TRUE(menus[1].menu->ExecuteInput(r.id, false, r.by_pointer));
        CMenu2* focused = menus[r.focused].menu.get();
        EXPECT_EQ(CWidgets::GetTopLevel()->Front(), focused);
        // The pointer glides to the newly focused menu's cursor.
        const int expected_y = r.by_pointer ? -1 : int(focused->GetCellRect({0, r.focused + 1}).bottom - 3);
        EXPECT_EQ(CursorAutoMove.target_y, expected_y);
    }
}

// Follows a whole click, from the move onto the cell to the press and the release. How far the
// pointer travelled matters only when the menu decides without a position: 4 pixels still make a
// click and 6 do not.
TEST_F(MenuCommands, ClicksDecideOnThePressedCellUnlessMovedAndPositionless) {
    struct row_t {
        const char* name;
        bool without_position;
        int release_dy;  // from the press, within the same cell
        Input_ID button;
        int decisions;
        bool with_position;
    };
    const row_t rows[] = {
        {"a click decides the cell", false, 0, menu2::INPUT_POINTER_1, 1, true},
        {"a moved click still decides the cell", false, 6, menu2::INPUT_POINTER_1, 1, true},
        {"a positionless click decides without position", true, 0, menu2::INPUT_POINTER_1, 1, false},
        {"a moved positionless click does not decide", true, 6, menu2::INPUT_POINTER_1, 0, false},
        {"a small move is still a click", true, 4, menu2::INPUT_POINTER_1, 1, false},
        {"button 2 cancels without position", false, 0, menu2::INPUT_POINTER_2, 1, false},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        menu_fixture_t f(10);
        f.menu->decide_without_position = r.without_position;
        const auto at = f.centre({0, 2});
        // Row 2 spans y 98 to 122 with its centre at 110, so the press at 102 and a release 6
        // pixels lower, at 108, fall in the same cell.
        const int y = at[1] - 8;
        EXPECT_EQ(f.send(menu2::INPUT_POINTER_MOVE, 0, at[0], y), ir::pointer);
        EXPECT_EQ(f.menu->cursor, (Grid{0, 2}));
        f.send(r.button, ef::press, at[0], y);
        ASSERT_TRUE(f.menu->drag);
        f.send(r.button, 0, at[0], y + r.release_dy);
        EXPECT_FALSE(f.menu->drag);
        // The release sets the remembered pointer position to a value that no real pointer has, so
        // the next position always differs from it.
        EXPECT_EQ(CWidgets::GetTopLevel()->last_pointer_x, std::numeric_limits<std::int32_t>::min());
        ASSERT_EQ(int(f.decisions.size()), r.decisions);
        if (!r.decisions) continue;
        EXPECT_EQ(f.decisions[0].decide, r.button == menu2::INPUT_POINTER_1);
        EXPECT_TRUE(f.decisions[0].by_pointer);
        // The position depends on the menu's flag and the button. The pointer was over the cell in
        // every case.
        EXPECT_EQ(f.decisions[0].position, r.with_position ? std::optional(Grid{0, 2}) : std::nullopt);
    }
}

// The press belongs to the cell it began on. Releasing it over another cell ends it without a
// decision, and the drag does not take the cursor along.
TEST_F(MenuCommands, APressOnOneCellReleasedOnAnotherDoesNotDecide) {
    menu_fixture_t f(10);
    const auto a = f.centre({0, 1}), b = f.centre({0, 2});
    f.send(menu2::INPUT_POINTER_MOVE, 0, a[0], a[1]);
    f.send(menu2::INPUT_POINTER_1, ef::press, a[0], a[1]);
    // Moving off the pressed cell with the button held: a widget above
    // hears that the press is held; the cursor stays.
    EXPECT_EQ(f.send(menu2::INPUT_POINTER_MOVE, 0, b[0], b[1]), ir::held);
    EXPECT_EQ(f.menu->cursor, (Grid{0, 1}));
    f.send(menu2::INPUT_POINTER_1, 0, b[0], b[1]);
    EXPECT_TRUE(f.decisions.empty());
}

// Whether a move is followed and whether the pointer is claimed are separate. Row 2 takes the
// cursor but returns no claim, and a move flagged as unmoved claims the pointer without taking the
// cursor.
TEST_F(MenuCommands, PointerMovesFollowSelectableCellsAndClaimThePointer) {
    menu_fixture_t f(10, {3});
    f.menu->columns[0].cells[2].flags |= menu2::item_flag::no_pointer_claim;
    const auto c1 = f.centre({0, 1}), c2 = f.centre({0, 2}), c3 = f.centre({0, 3});
    EXPECT_EQ(f.send(menu2::INPUT_POINTER_MOVE, 0, c1[0], c1[1]), ir::pointer);
    EXPECT_EQ(f.menu->cursor, (Grid{0, 1}));
    EXPECT_EQ(f.send(menu2::INPUT_POINTER_MOVE, 0, c2[0], c2[1]),
              0u);  // followed, not claimed
    EXPECT_EQ(f.menu->cursor, (Grid{0, 2}));
    EXPECT_EQ(f.send(menu2::INPUT_POINTER_MOVE, 0, c3[0], c3[1]),
              0u);  // unselectable: ignored
    EXPECT_EQ(f.menu->cursor, (Grid{0, 2}));
    EXPECT_EQ(f.send(menu2::INPUT_POINTER_MOVE, 0, 5, 5), 0u);  // outside
    // A move forced without movement does not move the cursor.
    EXPECT_EQ(f.send(menu2::INPUT_POINTER_MOVE, ef::unmoved, c1[0], c1[1]), ir::pointer);
    EXPECT_EQ(f.menu->cursor, (Grid{0, 2}));
    // The pointer hook can refuse a move.
    std::vector<int> areas;
    // Returning false stops the move and the claim together, so the call below returns 0 and the
    // cursor stays on row 2.
    f.menu->callbacks.pointer_moved = [&](CMenu2&, const int*, const Grid&, int area) {
        areas.push_back(area);
        return false;
    };
    EXPECT_EQ(f.send(menu2::INPUT_POINTER_MOVE, 0, c1[0], c1[1]), 0u);
    EXPECT_EQ(f.menu->cursor, (Grid{0, 2}));
    EXPECT_EQ(areas, (std::vector<int>{1}));
}

// Hits other than cells come back as a code in the column. The row then holds a detail where there
// is one, such as the arrow's index.
TEST_F(MenuCommands, HitTestCodes) {
    menu_fixture_t f(10);
    // The thumb, track and arrow rectangles depend on placements, which have to be worked out
    // before they are read below.
    f.menu->PlaceAppearances();
    ASSERT_TRUE(f.menu->bar_shown[0]);
    auto centre_of = [](const menu2::rect_f& r) {
        return std::array<float, 2>{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    menu2::rect_f thumb, after, arrow;
    f.menu->bars[0].appearance->GetThumbRect(thumb, f.menu->bars[0].placement);
    f.menu->bars[0].appearance->GetAfterThumbRect(after, f.menu->bars[0].placement);
    f.menu->arrows[2].appearance->GetRect(arrow, f.menu->arrows[2].placement);
    ASSERT_TRUE(f.menu->arrow_shown[2]);
    // The body's left and top edges belong to it, its right and bottom not.
    const float top_left[2] = {origin[0], origin[1]};
    // The list ends at y 50 + 96 = 146, which is the first line outside it.
    const float bottom_edge[2] = {origin[0] + 1, origin[1] + list_size[1]};
    const float left_of[2] = {origin[0] - 1, origin[1] + 10};
    EXPECT_EQ(f.menu->HitTest(top_left, false), (Grid{0, 0}));
    EXPECT_EQ(f.menu->HitTest(bottom_edge, false), (Grid{hc::nothing, 0}));
    EXPECT_EQ(f.menu->HitTest(left_of, false), (Grid{hc::nothing, 0}));
    // The second argument widens the answer: the same point left of the body is reported as inside
    // instead of nothing.
    EXPECT_EQ(f.menu->HitTest(left_of, true), (Grid{hc::inside, 0}));
    EXPECT_EQ(f.menu->HitTest(centre_of(thumb).data(), false), (Grid{hc::thumb, 0}));
    EXPECT_EQ(f.menu->HitTest(centre_of(after).data(), false), (Grid{hc::after_thumb, 0}));
    EXPECT_EQ(f.menu->HitTest(centre_of(arrow).data(), false), (Grid{hc::arrow, 2}));
    // The cell hit filter can refuse a cell.
    f.menu->callbacks.hit_filter = [](CMenu2&, const Grid& cell, const float*, const float*) { return cell.row != 0; };
    EXPECT_EQ(f.menu->HitTest(top_left, false), (Grid{hc::nothing, 0}));
    // While the pointer is moved onto a cursor it hits nothing, and it is
    // tested again when it gets there.
    CursorAutoMove.target_x = 10;
    CursorAutoMove.target_y = 10;
    CWidgets::GetTopLevel()->force_move_event = false;
    // This point is 30 pixels down, in row 1, which the filter above lets through. Only the glide
    // can make it hit nothing.
    const float cell[2] = {origin[0] + 10, origin[1] + 30};
    EXPECT_EQ(f.menu->HitTest(cell, true), (Grid{hc::nothing, 0}));
    EXPECT_TRUE(CWidgets::GetTopLevel()->force_move_event);
}

// Covers sizes that leave no cell to find: a pitch of 0 and a menu without cells or extent.
// Neither may yield a cell or move the cursor.
TEST_F(MenuCommands, AZeroPitchOrAZeroSizedMenuHitsNothing) {
    menu_fixture_t f(3);
    // Works out the layout first, so that the zeros written next are not replaced by a pending
    // recomputation.
    f.menu->GetLayout();
    f.menu->layout.pitch[0] = f.menu->layout.pitch[1] = 0;
    const float inside[2] = {origin[0] + 10, origin[1] + 10};
    EXPECT_LT(f.menu->HitTest(inside, false).column, 0);

    menu_fixture_t empty(0);
    const float none[2] = {0, 0};
    empty.menu->SetMenuSize(none);
    EXPECT_EQ(empty.menu->HitTest(origin, false), (Grid{hc::nothing, 0}));
    EXPECT_EQ(empty.send(menu2::INPUT_POINTER_MOVE, 0, int(origin[0]), int(origin[1])), 0u);
    empty.send(menu2::INPUT_DOWN);
    EXPECT_EQ(empty.menu->cursor, (Grid{0, 0}));
}

// A press on an arrow or on the track runs its command at once and again with each repeated event.
// A press on a cell waits for the release instead.
TEST_F(MenuCommands, ArrowAndTrackPressesRepeatWhileHeldCellsDoNot) {
    menu_fixture_t f(10);
    f.menu->PlaceAppearances();
    menu2::rect_f arrow, after;
    f.menu->arrows[2].appearance->GetRect(arrow, f.menu->arrows[2].placement);
    const int ax = int((arrow.left + arrow.right) / 2), ay = int((arrow.top + arrow.bottom) / 2);
    f.send(menu2::INPUT_POINTER_1, ef::press, ax, ay);
    EXPECT_EQ(f.menu->cursor.row, 1);
    // The next repeat is due one full delay after the press, measured on the shared clock.
    EXPECT_DOUBLE_EQ(f.menu->drag->repeat_time, DIApplication.clock + DIApplication.repeat_delay);
    f.send(menu2::INPUT_POINTER_1, ef::repeated, ax, ay);
    f.send(menu2::INPUT_POINTER_1, ef::repeated, ax, ay);
    EXPECT_EQ(f.menu->cursor.row, 3);
    EXPECT_TRUE(warps.empty());  // pointer commands leave the pointer alone
    f.send(menu2::INPUT_POINTER_1, 0, ax, ay);
    EXPECT_TRUE(f.decisions.empty());

    // The track after the thumb pages down.
    f.menu->PlaceAppearances();
    f.menu->bars[0].appearance->GetAfterThumbRect(after, f.menu->bars[0].placement);
    f.send(menu2::INPUT_POINTER_1, ef::press, int((after.left + after.right) / 2), int((after.top + after.bottom) / 2));
    // One page is the four rows shown, so the cursor goes from 3 to 7.
    EXPECT_EQ(f.menu->cursor.row, 7);
    // Released away from the track: this ends the press and decides nothing.
    f.send(menu2::INPUT_POINTER_1, 0, 0, 0);

    const auto c = f.centre({0, 7});
    f.send(menu2::INPUT_POINTER_1, ef::press, c[0], c[1]);
    f.send(menu2::INPUT_POINTER_1, ef::repeated, c[0], c[1]);
    f.send(menu2::INPUT_POINTER_1, ef::repeated, c[0], c[1]);
    EXPECT_EQ(f.menu->cursor.row, 7);
    EXPECT_TRUE(f.decisions.empty());
}

// Dragging the thumb scrolls by whole rows and takes the cursor along. The full travel stands for
// 144 pixels, or six rows, so half of it gives three rows and a scroll of 72.
TEST_F(MenuCommands, ThumbDragsScrollByRowsSnapBackAndAskTheFilters) {
    struct row_t {
        const char* name;
        int dx;            // across the bar
        float dy_travel;   // along it, in travels
        bool refuse_down;  // a filter that refuses command 2
        int row;
        float scroll;
    };
    const row_t rows[] = {
        {"dragged the whole travel: the bottom", 0, 1.0f, false, 6, 144},
        {"dragged more than 96 px away: back where it began", 120, 1.0f, false, 0, 0},
        {"a filter refusing down: the view stays", 0, 1.0f, true, 0, 0},
        {"a filter that allows: whole rows", 0, 0.5f, false, 3, 72},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        menu_fixture_t f(10);
        std::vector<bool> thumbs;
        // Only two cases set a filter: one that refuses Down and one that lets everything through.
        // Without a filter the drag needs no questions.
        if (r.refuse_down || r.dy_travel == 0.5f)
            f.menu->callbacks.first_filter = [&, refuse = r.refuse_down](CMenu2&, Input_ID id, bool, bool by_pointer,
                                                                         bool thumb) {
                thumbs.push_back(thumb && by_pointer);
                // An id of -1 refuses the command and INPUT_NONE lets it pass.
                return refuse && id == menu2::INPUT_DOWN ? Input_ID(-1) : menu2::INPUT_NONE;
            };
        f.menu->PlaceAppearances();
        auto& bar = *f.menu->bars[0].appearance;
        menu2::rect_f thumb;
        bar.GetThumbRect(thumb, f.menu->bars[0].placement);
        const int x = int((thumb.left + thumb.right) / 2), y = int((thumb.top + thumb.bottom) / 2);
        // The thumb can move only over the part of the bar it does not cover, which is the length
        // less the thumb's own share.
        const float travel = bar.length * (1 - bar.thumb_fraction);
        f.send(menu2::INPUT_POINTER_1, ef::press, x, y);
        ASSERT_TRUE(f.menu->drag);
        ASSERT_EQ(f.menu->drag->hit_code, hc::thumb);
        // Rounded up, since pointer positions are whole pixels and rounding down would stop just
        // short of the intended row.
        const std::uint32_t flags =
            f.send(menu2::INPUT_POINTER_MOVE, 0, x + r.dx, y + int(std::ceil(travel * r.dy_travel)));
        EXPECT_TRUE(flags & ir::held);
        EXPECT_EQ(f.menu->cursor.row, r.row);
        EXPECT_EQ(f.scroll(), r.scroll);
        // Each question a drag puts to the filter has to be marked as coming from the pointer and
        // from the thumb.
        for (bool t : thumbs) EXPECT_TRUE(t);
        if (r.refuse_down) {
            EXPECT_FALSE(thumbs.empty());
        }
        f.send(menu2::INPUT_POINTER_1, 0, x, y);
        EXPECT_FALSE(f.menu->drag);
        EXPECT_TRUE(f.decisions.empty());
    }
}

// The drag has to stop at the first or last row at once, rather than step through every row that
// the pointer's distance would stand for.
TEST_F(MenuCommands, AThumbDraggedFarBeyondTheBarEndsOnTheGridsEdge) {
    // Pointer positions at the ends of the int range: billions of rows of
    // drag, past where subtracting one row from a float changes it.
    struct row_t {
        const char* name;
        bool filter;
        bool from_bottom;
        int to_y;
        int row;
        float scroll;
    };
    const row_t rows[] = {
        {"down with a filter", true, false, std::numeric_limits<int>::max(), 9, 144},
        {"up with a filter", true, true, std::numeric_limits<int>::min(), 0, 0},
        {"down without a filter", false, false, std::numeric_limits<int>::max(), 9, 144},
        {"up without a filter", false, true, std::numeric_limits<int>::min(), 0, 0},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        menu_fixture_t f(10);
        int asked = 0;
        if (r.filter)
            f.menu->callbacks.first_filter = [&](CMenu2&, Input_ID, bool, bool, bool) {
                ++asked;
                return menu2::INPUT_NONE;
            };
        // A drag upwards needs somewhere to go, so it starts from the last row with the view at
        // 144.
        if (r.from_bottom) f.menu->SetCursorCell({0, 9}, true);
        f.menu->PlaceAppearances();
        menu2::rect_f thumb;
        f.menu->bars[0].appearance->GetThumbRect(thumb, f.menu->bars[0].placement);
        const int x = int((thumb.left + thumb.right) / 2), y = int((thumb.top + thumb.bottom) / 2);
        f.send(menu2::INPUT_POINTER_1, ef::press, x, y);
        ASSERT_EQ(f.menu->drag->hit_code, hc::thumb);
        f.send(menu2::INPUT_POINTER_MOVE, 0, x, r.to_y);
        EXPECT_EQ(f.menu->cursor, (Grid{0, r.row}));
        EXPECT_EQ(f.scroll(), r.scroll);
        // The edge is nine rows away, so the filter may be asked about ten times at most, however
        // far the pointer went.
        EXPECT_LE(asked, 10);
    }
}

// With both filters set, a thumb drag asks only the second one, which is also the one whose
// refusal holds the view.
TEST_F(MenuCommands, AThumbDragAsksTheSecondFilterWhenBothAreSet) {
    menu_fixture_t f(10);
    std::vector<int> first_asked;
    f.menu->callbacks.first_filter = [&](CMenu2&, Input_ID id, bool, bool, bool thumb) {
        // Counts only questions about the thumb, so that other commands passing through the filter
        // do not disturb the check.
        if (thumb) first_asked.push_back(id);
        return menu2::INPUT_NONE;
    };
    int second_asked = 0;
    f.menu->callbacks.second_filter = [&](CMenu2&, Input_ID id, bool, bool, bool thumb) {
        if (thumb) ++second_asked;
        return id == menu2::INPUT_DOWN ? Input_ID(-1) : menu2::INPUT_NONE;
    };
    f.menu->PlaceAppearances();
    menu2::rect_f thumb;
    f.menu->bars[0].appearance->GetThumbRect(thumb, f.menu->bars[0].placement);
    const int x = int((thumb.left + thumb.right) / 2), y = int((thumb.top + thumb.bottom) / 2);
    f.send(menu2::INPUT_POINTER_1, ef::press, x, y);
    f.send(menu2::INPUT_POINTER_MOVE, 0, x, y + 40);
    // The second filter refuses every row down: the view stays.
    EXPECT_GT(second_asked, 0);
    EXPECT_TRUE(first_asked.empty());
    EXPECT_EQ(f.menu->cursor.row, 0);
    EXPECT_EQ(f.scroll(), 0);
}

// The second argument of OnInput carries what the widgets above have answered. When it says held,
// the menu gives up its own press and leaves a key command unused, so Down does not move the
// cursor.
TEST_F(MenuCommands, AWidgetAboveHoldingAPressEndsTheMenusPress) {
    menu_fixture_t f(10);
    const auto c = f.centre({0, 1});
    f.send(menu2::INPUT_POINTER_1, ef::press, c[0], c[1]);
    ASSERT_TRUE(f.menu->drag);
    EXPECT_EQ(f.menu->OnInput({menu2::INPUT_POINTER_MOVE, 0, c[0], c[1]}, ir::held), ir::held);
    EXPECT_FALSE(f.menu->drag);
    EXPECT_EQ(f.menu->OnInput({menu2::INPUT_DOWN, ef::press, 0, 0}, ir::held), ir::held | ir::consumed);
    EXPECT_EQ(f.menu->cursor.row, 0);
}

// A press begun while the menu was in front must not decide once something else has come to the
// front. The next event, a move or the release itself, ends it.
TEST_F(MenuCommands, APressIsDroppedOnceTheMenuIsNoLongerTheTopWidget) {
    const Input_ID next_events[] = {menu2::INPUT_POINTER_MOVE, menu2::INPUT_POINTER_1};
    for (const Input_ID next : next_events) {
        SCOPED_TRACE(next);
        menu_fixture_t f(10);
        const auto c = f.centre({0, 1});
        f.send(menu2::INPUT_POINTER_MOVE, 0, c[0], c[1]);
        f.send(menu2::INPUT_POINTER_1, ef::press, c[0], c[1]);
        ASSERT_TRUE(f.menu->drag);
        // Creating a menu puts it in front of the earlier one. It lives until the end of this pass
        // of the loop, so the next pass starts without it.
        menu_fixture_t above(3);  // a new menu in front
        ASSERT_FALSE(f.menu->IsTop());
        // A move or the release on the pressed cell: the press is gone and
        // the release decides nothing.
        f.send(next, 0, c[0], c[1]);
        EXPECT_FALSE(f.menu->drag);
        EXPECT_TRUE(f.decisions.empty());
    }
}

// The handler drops the last outside reference during OnInput. The call has to finish and return
// its usual flags, and only then may the menu be gone.
TEST_F(MenuCommands, ADecideHandlerThatEndsItsMenuLeavesTheCallSound) {
    auto holder = make_self_ending_menu();
    std::weak_ptr<CMenu2> watch = *holder;
    // The holder is emptied during the call, so the menu is reached through a plain pointer taken
    // beforehand.
    CMenu2* raw = holder->get();
    // Nothing but the holder owns the menu: the call keeps it alive itself.
    EXPECT_EQ(raw->OnInput({menu2::INPUT_DECIDE, ef::press, 0, 0}, 0), ir::consumed | ir::held);
    EXPECT_TRUE(watch.expired());
}

// Through the registry: its repeat schedule and its walk.
class MenuRegistryInput : public MenuCommands {
protected:
    // On top of the base set-up, this gives the registry a created input device, a window that
    // counts as active and a pointer position chosen by the test.
    void SetUp() override {
        MenuCommands::SetUp();
        DIApplication.created = true;
        DIApplication.repeat_delay = 0.5;
        DIApplication.repeat_interval = 0.04;
        // Any address other than null serves as the window handle; this one is a member of the
        // fixture, so TearDown clears it before the fixture goes.
        MainWindowHandle = &window_;
        auto& shell = test_services::fake<test_services::fake_shell_t>(ShellService);
        shell.active = [] { return MainWindowHandle; };
        // The comma expression sets both coordinates and then returns true, to report that the
        // position could be read.
        shell.cursor = [this](std::int32_t& x, std::int32_t& y) { return x = px, y = py, true; };
        // The registry outlives the tests, so input remembered from an earlier one is cleared
        // here. Without settling frames the first update already takes input.
        CWidgets::GetTopLevel()->reset_pending = true;
        CWidgets::GetTopLevel()->ResetInput();
        CWidgets::GetTopLevel()->settle_frames = 0;
    }
    void TearDown() override {
        MainWindowHandle = nullptr;
        MenuCommands::TearDown();
    }
    // Runs one registry update at the given time. Pass null once the menu is gone, since a menu
    // passed in is written to before the update.
    void frame(double now, CMenu2* menu) {
        DIApplication.clock = now;
        // The settling menu hands the shell a pointer move onto its cursor;
        // the pointer stays where the test puts it, as if it had arrived.
        CursorAutoMove.target_x = CursorAutoMove.target_y = -1;
        // Nothing draws in these tests, so the menu is marked as drawn in the previous frame by
        // hand.
        if (menu) menu->drawn_frame = CWidgets::GetTopLevel()->previous_frame_number;
        CWidgets::GetTopLevel()->Update(1.0 / 60);
    }
    int window_ = 0;
    std::int32_t px = 0, py = 0;
};

TEST_F(MenuRegistryInput, HoldingButtonOneOnAnArrowRepeatsOnTheSchedule) {
    menu_fixture_t f(10);
    CWidgets::GetTopLevel()->Front();  // announces the top group
    f.menu->PlaceAppearances();
    ASSERT_TRUE(f.menu->arrow_shown[2]);
    menu2::rect_f arrow;
    f.menu->arrows[2].appearance->GetRect(arrow, f.menu->arrows[2].placement);
    px = int((arrow.left + arrow.right) / 2), py = int((arrow.top + arrow.bottom) / 2);
    // One frame with the button up lets the registry see the pointer over the arrow before the
    // press.
    frame(0.9, f.menu.get());
    DIApplication.mouse.buttons[0] = 0x80;
    frame(1.0, f.menu.get());
    EXPECT_EQ(f.menu->cursor.row, 1);
    frame(1.3, f.menu.get());
    EXPECT_EQ(f.menu->cursor.row, 1);  // before the repeat delay
    frame(1.5, f.menu.get());
    frame(1.56, f.menu.get());
    EXPECT_EQ(f.menu->cursor.row, 3);
    DIApplication.mouse.buttons[0] = 0;
    frame(1.6, f.menu.get());
    EXPECT_FALSE(f.menu->drag);

    // On a cell the hold does nothing until the release decides.
    const auto c = f.centre({0, 3});
    px = c[0], py = c[1];
    frame(2.0, f.menu.get());
    DIApplication.mouse.buttons[0] = 0x80;
    // The press comes at 2.1 and repeats are due from 2.6 on, so the three later frames would each
    // move the cursor if a held cell repeated.
    for (double t : {2.1, 2.7, 2.74, 2.78}) frame(t, f.menu.get());
    EXPECT_EQ(f.menu->cursor.row, 3);
    EXPECT_TRUE(f.decisions.empty());
    DIApplication.mouse.buttons[0] = 0;
    frame(2.8, f.menu.get());
    ASSERT_EQ(f.decisions.size(), 1u);
    EXPECT_EQ(f.decisions[0].position, std::optional(Grid{0, 3}));
}

// Like the direct test above, but the menu ends while the registry is walking its list, so the
// list itself must come through the removal too.
TEST_F(MenuRegistryInput, AMenuEndedByItsDecideHandlerLeavesTheWalkSound) {
    auto holder = make_self_ending_menu();
    std::weak_ptr<CMenu2> watch = *holder;
    CMenu2* raw = holder->get();
    const std::uint32_t live = menu2::CWidget::LiveCount();
    // A frame with no key down comes first, so that Return counts as newly pressed in the next
    // one.
    frame(1.0, raw);
    DIApplication.keys[vk::return_] = 0x80;
    frame(1.1, raw);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(menu2::CWidget::LiveCount(), live - 1);
    // The menu is already destroyed here; the pointer is only compared as an address and not
    // followed.
    EXPECT_FALSE(CWidgets::GetTopLevel()->Contains(raw));
    DIApplication.keys[vk::return_] = 0;
    // One more update shows that the registry goes on working without the menu, this time with the
    // key released.
    frame(1.2, nullptr);
}

// Through the program's own start-up: keys from the input script reach a
// menu through the registry, move its cursor and decide.
using MenuInputStartup = MenusStartup;

// Each key goes down and comes up in separate frames, so the two Down presses count as two moves,
// from row 0 to row 2, and Return decides there. Nine frames leave room for the last event, in
// frame 7.
TEST_F(MenuInputStartup, KeysMoveTheCursorAndDecide) {
    // Made before the start-up and owned by the test, so its cursor and decisions can still be
    // read after ShellMain has returned.
    menu_fixture_t f(5);
    shell::shell_options_t options;
    options.frames = 9;
    options.frame_step = 1.0 / 60;
    options.input = play({"2 key Down down", "3 key Down up", "4 key Down down", "5 key Down up",
                          "6 key Return down", "7 key Return up"});
    ASSERT_EQ(shell::ShellMain(options), 0);
    EXPECT_EQ(f.menu->cursor, (Grid{0, 2}));
    ASSERT_EQ(f.decisions.size(), 1u);
    EXPECT_EQ(f.decisions[0].position, std::optional(Grid{0, 2}));
    EXPECT_FALSE(f.decisions[0].by_pointer);
}
