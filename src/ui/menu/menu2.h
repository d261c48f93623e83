// ui/menu: the menu toolkit and the menus built on it. Above the widgets
// and beneath the screens, which it never includes.
//
// The grid menu of the toolkit: a rectangular, optionally framed and
// scrollable grid of cells with a cursor. A menu is a widget of the
// top-level registry, which sends it input, draws it and tells it when it
// becomes the top widget; what a screen adds is given as the callbacks
// stored in the menu.
//
// The menu's geometry is recomputed lazily: setters compare before they
// write and only set bits of the dirty word (the widget's spare value); the
// layout passes clear them when a reader needs their results. Whoever
// changes a field directly follows the same rule and sets the bits the
// field's setter would set.
//
// A menu must be owned through a shared pointer while it can get input or
// be drawn: callbacks that may end or change it run while the menu holds a
// reference to itself, taken from its weak self (std::bad_weak_ptr when
// that is impossible). Main thread only, under the menu lock.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "graphics/shared_font.h"
#include "ui/menu/appearance.h"
#include "ui/menu/appearance_parts.h"
#include "ui/menu/item_text.h"
#include "ui/menu/widgets.h"

namespace menu2 {

// Bits of a menu's dirty word.
namespace menu_dirty {
inline constexpr std::int32_t frame = 0x1;  // the frame must be measured again
inline constexpr std::int32_t vertical_bar = 0x10;
inline constexpr std::int32_t horizontal_bar = 0x20;
inline constexpr std::int32_t up_arrow = 0x100;
inline constexpr std::int32_t left_arrow = 0x200;
inline constexpr std::int32_t down_arrow = 0x400;
inline constexpr std::int32_t right_arrow = 0x800;
inline constexpr std::int32_t placements = 0xF30;  // every appearance placement
inline constexpr std::int32_t position = 0x10000;
inline constexpr std::int32_t items = 0x1000000;          // the cell layout
inline constexpr std::int32_t frame_layout = 0x2000000;   // frame and scroll geometry
inline constexpr std::int32_t cursor = 0x4000000;         // the cursor's placement
inline constexpr std::int32_t cursor_size = 0x8000000;    // the cursor's size, before the next draw
// What a size change asks for.
inline constexpr std::int32_t size = items | frame;
// What a caller that may change the cell it fetched asks for.
inline constexpr std::int32_t cell_fetched = cursor | cursor_size;
// What adding to or emptying a cell list asks for.
inline constexpr std::int32_t cells_changed = items | frame_layout | cursor | position | frame;
}  // namespace menu_dirty

using Grid = GridT<int, int>;

// What HitTest answers in a grid's column when no cell was hit; the row
// then holds the part's index.
namespace hit_code {
inline constexpr std::int32_t nothing = -1;
inline constexpr std::int32_t thumb = -2;         // index 0 vertical, 1 horizontal bar
inline constexpr std::int32_t before_thumb = -3;  // the track towards the start
inline constexpr std::int32_t after_thumb = -4;   // the track towards the end
inline constexpr std::int32_t arrow = -5;         // index 0 up, 1 left, 2 down, 3 right
inline constexpr std::int32_t inside = -6;        // in the menu on no part, when asked for
}  // namespace hit_code

// One clip region of a menu: the rectangle clipping both axes, the one
// clipping only vertically, only horizontally, and the unclipped default.
struct SClipRegion {
    platform::gpu::rect_t rects[4];
};

// What the layout passes compute; written only by them.
struct SMenuLayout {
    std::int32_t column_count = 0, row_count = 0;
    float pitch[2] = {0, 0};  // cell width, row height
    float column_label_origin[2] = {0, 0};
    float row_label_origin[2] = {0, 0};
    float column_label_cell[2] = {0, 0};  // pitch x, column-label height
    float row_label_cell[2] = {0, 0};     // row-label width, pitch y
    float content[2] = {0, 0};
    float body[2] = {0, 0};
    rect_f body_rect;  // screen pixels, right and bottom exclusive
    std::int32_t first_visible[2] = {0, 0};  // column, row
    float cells_origin[2] = {0, 0};
    float body_limit[2] = {0, 0};  // last body pixel: right, bottom
    SClipRegion body_clip, row_label_clip, column_label_clip;
    bool scroll_needed[2] = {false, false};  // horizontal, vertical
};

// The smallest positive normal float: a size or position of this value is
// computed by the layout.
inline constexpr float automatic = std::numeric_limits<float>::min();

class CMenu2 : public CWidget, public CAdvancable, public CHasChangeMouseCursor {
public:
    // One column: its label and its cells.
    struct SColumn {
        CMenu2Item label;
        std::deque<CMenu2Item> cells;
    };

    // The press in progress.
    struct SDrag {
        bool on_cell = false;
        std::int32_t cell[2] = {-1, -1};
        std::int32_t press[2] = {0, 0};  // window pixels
        CMenu2* menu = nullptr;
        std::int32_t hit_code = 0, hit_index = 0;
        Input_ID button = INPUT_NONE;  // INPUT_POINTER_1 or INPUT_POINTER_2
        Grid cursor_at_press;
        float scroll_at_press[2] = {0, 0};
        double repeat_time = 0;
        bool moved = false;
    };

    // An appearance with its placement; scroll bars and arrows add an
    // offset their owner may set to move that part.
    template <typename A>
    struct SSlot {
        std::shared_ptr<A> appearance;
        SPlacement placement;
    };
    template <typename A>
    struct SOffsetSlot : SSlot<A> {
        float extra[2] = {0, 0};
    };

    using DecideHandler = std::function<void(CMenu2&, bool decide, const Grid* position, bool by_pointer)>;
    using CommandFilter = std::function<Input_ID(CMenu2&, Input_ID, bool repeat, bool by_pointer, bool thumb)>;

    // The behaviour hooks, in their fixed order; an empty one is skipped.
    struct SCallbacks {
        DecideHandler decide;                       // 0: decide and cancel
        std::function<void(CMenu2&)> destroying;    // 1: first thing in the destructor
        // 2: pointer movement; area 0 nothing, 1 a cell, 2 a bar part or
        // arrow; false ignores the movement.
        std::function<bool(CMenu2&, const int pointer[2], const Grid& hit, int area)> pointer_moved;
        CommandFilter first_filter;   // 3
        CommandFilter second_filter;  // 4
        // 5: false makes the pointer miss the cell.
        std::function<bool(CMenu2&, const Grid& cell, const float rect[4], const float pointer[2])> hit_filter;
        std::function<void(CMenu2&, const Grid& cursor)> cursor_moved;                        // 6
        std::function<void(CMenu2&, const float requested[2], const float applied[2])> scrolled;  // 7
        std::function<void(CMenu2&, bool is_top)> top_changed;                                // 8
        std::function<void(CMenu2&, bool in_top_group)> top_group_changed;                    // 9
        std::function<void(CMenu2&, double dt)> advance;                                      // 10
        std::function<void(const CMenu2&, const CMenu2Item::SDrawParam&)> draw_cell;          // 11
        std::function<std::uint32_t(const CMenu2&, const CMenu2Item::SBalloonParam&)> make_balloon;  // 12
        std::function<bool(const CMenu2&, bool)> before_draw;  // 13: false skips the standard drawing and 14
        std::function<void(const CMenu2&, bool)> after_draw;   // 14
        // 15: the shown flag was changed by the widget menu that owns the menu.
        std::function<void(CMenu2&, bool shown)> shown_changed;
        // 16: SetActive changed the active flag.
        std::function<void(CMenu2&, bool active)> active_changed;
    };

    // Registers the menu with both registries. `position` and `size` in
    // screen pixels; `automatic` in both asks for a computed, centred menu.
    CMenu2(const float position[2], const float size[2], DecideHandler decide, bool join_bottom_group = false);
    ~CMenu2() override;

    bool IsMenu() const override { return true; }
    bool HasHoldHandler() override { return hold_handler != nullptr; }
    // Ends the settle pass.
    bool OnSettle(bool settle_state_is_2, bool settle_flag) override;
    void Draw(bool stencil_pass) override;
    std::uint32_t OnInput(const InputEvent& event, std::uint32_t flags) override;
    void OnTopGroupChanged(bool in_top_group) override;
    void OnTopChanged(bool is_top) override;
    void Advance(double dt) override;
    void OnActiveChanged(bool active) override;

    // Layout and scrolling: the passes run when a reader needs their
    // results (the dirty word says which).
    void PrepareLayout();
    void ResolveAutoSizes();
    void UpdateLayout();
    const Grid& GetSelectedCell();
    void LayoutItems();
    void LayoutFrame();
    // The line height of the cell font: round(1.2 x |height|), 24 without
    // a font.
    float GetLineHeight();
    std::array<float, 2> GetPitch();
    rect_f GetCellRect(const Grid& cell);
    rect_f GetVisibleCellRect(const Grid& cell, rect_f* clipped, bool* visible);
    // True when the requested offset changed.
    bool SetScroll(const float offset[2]);
    // True when the applied offset changed.
    bool ApplyScroll();
    bool ScrollToCell(const Grid& cell);
    Grid GetPageSize();
    void PlaceAppearances();
    void WarpPointerToCursor(bool now, bool force);
    // The layout results, brought up to date.
    const SMenuLayout& GetLayout();

    // The cursor and its moves.
    bool SetCursorCell(const Grid& position, bool scroll_into_view);
    bool SetCursorRow(std::int32_t row, bool scroll_into_view) { return SetCursorCell({cursor.column, row}, scroll_into_view); }
    struct SMoveResult {
        bool valid = false;
        bool moved = false;
    };
    SMoveResult MoveTo(const Grid& target, bool warp_pointer, bool keep_screen_position, std::int32_t scroll_mode);
    bool MoveLeft(std::int32_t n, bool warp_pointer, bool keep_screen_position, bool reveal_at_edge);
    bool MoveRight(std::int32_t n, bool warp_pointer, bool keep_screen_position, bool reveal_at_edge);
    bool MoveUp(std::int32_t n, bool warp_pointer, bool keep_screen_position, bool reveal_at_edge);
    bool MoveDown(std::int32_t n, bool warp_pointer, bool keep_screen_position, bool reveal_at_edge);
    bool MoveLeftWrap(std::int32_t n, bool warp_pointer, bool keep_screen_position, bool reveal_at_edge);
    bool MoveRightWrap(std::int32_t n, bool warp_pointer, bool keep_screen_position, bool reveal_at_edge);
    bool MoveUpWrap(std::int32_t n, bool warp_pointer, bool keep_screen_position, bool reveal_at_edge);
    bool MoveDownWrap(std::int32_t n, bool warp_pointer, bool keep_screen_position, bool reveal_at_edge);
    bool MoveColumns(std::int32_t n, bool warp_pointer);
    bool MoveRows(std::int32_t n, bool warp_pointer);
    bool MoveColumnsEx(std::int32_t n, bool keep_screen_position, bool allow_wrap, bool warp_pointer,
                       bool reveal_at_edge);
    bool MoveRowsEx(std::int32_t n, bool keep_screen_position, bool allow_wrap, bool warp_pointer,
                    bool reveal_at_edge);
    bool ExecuteInput(Input_ID id, bool repeat, bool by_pointer);
    // A cell, or a hit_code with the part's index.
    Grid HitTest(const float point[2], bool report_inside);

    // Shows or hides the balloon of the hovered cell.
    void UpdateBalloon(const Grid& hover);

    // Cell store. n is at least 1; false when the addressed column would
    // be cut off.
    bool SetColumnCount(std::uint32_t n);
    bool SetColumnLabel(const CMenu2Item& item, std::uint32_t column);
    bool HasColumnLabels() const;
    std::uint32_t GetRowCount() const;
    // Column -1 addresses the row labels; row -1 never addresses a label.
    // Null out of range.
    CMenu2Item* GetCell(const Grid& position);
    const CMenu2Item* GetCell(const Grid& position) const;
    // The cell under the cursor, for a caller that may change it.
    CMenu2Item* GetCursorCell();
    void SetCursorAppearance(std::shared_ptr<CCursorAppearance> appearance);
    // Calls the decide handler; a cell that reports no position for this
    // kind of command hides it.
    void Decide(bool decide, const Grid* position, bool by_pointer);

    // Setters that compare before they write.
    void SetMenuSize(const float size[2]);
    void SetCellSize(const float size[2]);
    void SetWrap(bool horizontal, bool vertical);
    // The addressed column's cells (the row labels for column -1).
    std::deque<CMenu2Item>& GetAddressedCells();
    std::uint32_t GetAddressedColumnCellCount();
    bool IsAddressedColumnEmpty();

    // The cell font, acquired on first use.
    const graphics::shared_font_t& GetFont();

    // The dirty word.
    std::int32_t& Dirty() { return spare; }
    std::int32_t Dirty() const { return spare; }
    void MarkDirty(std::int32_t bits) { spare |= bits; }

    SCallbacks callbacks;
    float size[2] = {0, 0};
    bool wrap_horizontal = false, wrap_vertical = false;
    bool decide_without_position = false;
    bool cancel_without_position = true;
    bool decide_needs_input = false, cancel_needs_input = false;
    std::int32_t balloon_column = -1, balloon_row = 0;
    std::uint32_t balloon = 0;  // the registry's balloon serial
    double last_wheel_step = 0;
    std::int32_t repeat_limit = INPUT_NEXT;
    bool single_column_remap = true;
    std::shared_ptr<void> hold_handler;
    std::vector<SColumn> columns;
    std::deque<CMenu2Item> row_labels;
    std::int32_t addressed_column = 0;
    Grid cursor{0, 0};
    Grid previous_cursor{0, -1};
    std::unique_ptr<SDrag> drag;
    bool cursor_enabled = true;
    bool frame_shown = true;
    bool scroll_bars_enabled = true;
    bool vertical_bar_left = false, horizontal_bar_top = false;
    bool arrows_enabled = true;
    bool snap_horizontal = false, snap_vertical = true;
    float requested_scroll[2] = {0, 0};
    float applied_scroll[2] = {0, 0};
    float cell_size[2] = {0, 0};  // 0 or less: automatic
    float row_label_width = automatic, column_label_height = automatic;
    std::int32_t page_size[2] = {0, 0};
    float cursor_size[2] = {0, 0};
    SPlacement cursor_placement;
    float appearance_scale = 1;
    graphics::shared_font_t font;
    bool top = false;
    std::shared_ptr<CCursorAppearance> cursor_appearance;
    SMenuLayout layout;
    bool cursor_drawn = false;
    bool bar_shown[2] = {false, false};  // vertical, horizontal
    bool arrow_shown[4] = {false, false, false, false};  // up, left, down, right
    SSlot<CFrameAppearance> frame;
    SOffsetSlot<CScrollBarAppearance> bars[2];    // 0 vertical, 1 horizontal
    SOffsetSlot<CButtonAppearance> arrows[4];     // 0 up, 1 left, 2 down, 3 right

private:
    // Records a press on the menu.
    void BeginDrag(const Grid& hit, Input_ID button, const InputEvent& event);
    // The command stage every input reaches: filters, remaps, then
    // ExecuteInput.
    std::uint32_t RunCommand(Input_ID id, bool repeat, bool by_pointer, std::uint32_t flags);
    // 0 the top widget, 1 in the top group but not on top, 2 outside it:
    // the state of the cells, their balloons and the cursor.
    std::int32_t DrawState();
    // Draw's colour pass after the appearances: the cursor, then cells, row
    // labels and column labels each under its clip region.
    void DrawContent();

    // The grid and frame passes their dirty bits ask for, without the
    // cursor placement (which itself sets the cursor through them).
    void LayoutGrid();
    // The last step of UpdateLayout: re-validates the cursor and places it.
    void PlaceCursor();

    // Empties a cell list, asking for the layout it changes.
    void ClearCells(std::deque<CMenu2Item>& cells);
    // A reference that keeps the menu alive through a callback.
    std::shared_ptr<CWidget> KeepAlive() { return std::shared_ptr<CWidget>(weak_from_this()); }
};

}  // namespace menu2
