// The grid menu: construction and destruction, the cell store, the
// callbacks and the dirty word.
#include "ui/menu/menu2.h"

#include <stdexcept>
#include <string>

#include <algorithm>
#include <array>
#include <utility>

#include "olib/device_guards.h"

namespace menu2 {

namespace {

// The scroll bars' look as every menu makes them.
constexpr point2_t bar_offset{-2.0f, 0.0f};
constexpr std::array<float, 4> bar_margins{0.25f, 0.25f, 0.25f, 0.25f};

constexpr std::int32_t font_height = 20;

}  // namespace

// The grid starts with one column, so the default addressed column 0 exists before any
// SetColumnCount call. The stock cell draw and balloon maker are installed here, and an owner that
// wants its own replaces them in callbacks afterwards.
CMenu2::CMenu2(const float position[2], const float menu_size[2], DecideHandler decide, bool join_bottom_group)
    : CWidget(widget_point_t{position[0], position[1]}, join_bottom_group), columns(1) {
    size[0] = menu_size[0];
    size[1] = menu_size[1];
    callbacks.decide = std::move(decide);
    callbacks.draw_cell = CMenu2Item::CDefaultDraw();
    callbacks.make_balloon = CMenu2Item::CDefaultBalloon();
    frame.appearance = std::make_shared<CStandardFrameAppearance>(0.0f, 0.0f);
    // Goes through the setter because a new cursor appearance must also take over the menu's
    // cursor size and cell; a plain assignment would skip both.
    SetCursorAppearance(std::make_shared<CStandardCursorAppearance>(0.0f, 0.0f));
    for (int i = 0; i < 2; ++i)
        bars[i].appearance = std::make_shared<CStandardScrollBarAppearance>(0.0f, i, bar_offset, bar_margins);
    for (int i = 0; i < 4; ++i) arrows[i].appearance = std::make_shared<CStandardButtonAppearance>(i);
    // The widget's spare value starts at -1: every dirty bit set.
}

// The destroying callback runs first, while the cells, labels and appearances still exist. It must
// not take a shared reference to the menu: the last one is gone by now, so KeepAlive would throw
// std::bad_weak_ptr.
CMenu2::~CMenu2() {
    std::lock_guard lock(GetMenuLock());
    if (callbacks.destroying) callbacks.destroying(*this);
    if (balloon != 0) CWidgets::GetTopLevel()->DismissBalloon(balloon);
    balloon = 0;
    balloon_column = -1;
    balloon_row = 0;
    // Members are destroyed only after this body ends, when the lock is already released. Emptying
    // them by hand makes their contents go while the lock is held.
    for (SColumn& column : columns) {
        ClearCells(column.cells);
        column.label = CMenu2Item();
    }
    ClearCells(row_labels);
    for (auto& arrow : arrows) arrow.appearance.reset();
    for (auto& bar : bars) bar.appearance.reset();
    frame.appearance.reset();
    cursor_appearance.reset();
    font.reset();
    drag.reset();
    columns.clear();
    row_labels.clear();
    hold_handler.reset();
    // Cleared last, so whatever the handlers captured outlives the rest of the teardown but is
    // still released under the lock.
    callbacks = SCallbacks();
}

void CMenu2::ClearCells(std::deque<CMenu2Item>& cells) {
    cells.clear();
    MarkDirty(menu_dirty::cells_changed);
}

void CMenu2::OnTopGroupChanged(bool in_top_group) {
    MarkDirty(menu_dirty::cursor | menu_dirty::placements);
    if (callbacks.top_group_changed) {
        const auto self = KeepAlive();
        callbacks.top_group_changed(*this, in_top_group);
    }
}

// The cursor is marked only on a real change, but the callback hears every notification, including
// one that repeats the current state.
void CMenu2::OnTopChanged(bool is_top) {
    if (is_top != top) {
        top = is_top;
        MarkDirty(menu_dirty::cursor);
    }
    if (callbacks.top_changed) {
        const auto self = KeepAlive();
        callbacks.top_changed(*this, is_top);
    }
}

void CMenu2::Advance(double dt) {
    if (!callbacks.advance) return;
    // The callback may replace or remove itself: the call runs on a copy,
    // which lives until it returns.
    const auto callback = callbacks.advance;
    callback(*this, dt);
}

void CMenu2::OnActiveChanged(bool is_active) {
    if (!callbacks.active_changed) return;
    // A menu not yet (or no longer) owned is told without a keep-alive.
    const std::shared_ptr<CWidget> self = weak_from_this().lock();
    const auto callback = callbacks.active_changed;
    callback(*this, is_active);
}

// Zero is raised to 1. With column 2 addressed, n = 2 is refused and nothing changes, while n = 3
// is accepted; addressing the row labels (-1) never blocks a change. Shrinking drops the cut
// columns together with their cells and labels.
bool CMenu2::SetColumnCount(std::uint32_t n) {
    n = std::max(n, 1u);
    if (addressed_column >= 0 && std::uint32_t(addressed_column) >= n) return false;
    if (columns.size() != n) {
        columns.resize(n);
        MarkDirty(menu_dirty::items);
    }
    return true;
}

bool CMenu2::SetColumnLabel(const CMenu2Item& item, std::uint32_t column) {
    if (column >= columns.size()) return false;
    CMenu2Item& label = columns[column].label;
    // Passing the stored label itself skips the copy but still asks for a new layout, so a label
    // edited in place can be handed back here.
    if (&label != &item) label = item;
    MarkDirty(menu_dirty::items);
    return true;
}

bool CMenu2::HasColumnLabels() const {
    return std::any_of(columns.begin(), columns.end(), [](const SColumn& c) { return !c.label.text.empty(); });
}

// The longest list decides: 4 row labels and columns of 3 and 5 cells give 5 rows. GetCell then
// returns null for the missing cells of the shorter columns.
std::uint32_t CMenu2::GetRowCount() const {
    std::size_t rows = row_labels.size();
    for (const SColumn& column : columns) rows = std::max(rows, column.cells.size());
    return static_cast<std::uint32_t>(rows);
}

const CMenu2Item* CMenu2::GetCell(const Grid& p) const {
    // The column count is cast to int because in an unsigned comparison column -1 would become a
    // huge value and the row labels could never be reached.
    if (p.row < 0 || p.column < -1 || p.column >= static_cast<int>(columns.size())) return nullptr;
    const std::deque<CMenu2Item>& cells = p.column == -1 ? row_labels : columns[std::size_t(p.column)].cells;
    return std::size_t(p.row) < cells.size() ? &cells[std::size_t(p.row)] : nullptr;
}

CMenu2Item* CMenu2::GetCell(const Grid& p) {
    return const_cast<CMenu2Item*>(std::as_const(*this).GetCell(p));
}

CMenu2Item* CMenu2::GetCursorCell() {
    // The cursor is re-validated first: cells may have gone since it moved.
    UpdateLayout();
    // Marked after UpdateLayout, since the layout pass clears the bits it has served. The result
    // is null when the cursor stands on no cell.
    MarkDirty(menu_dirty::cell_fetched);
    return GetCell(cursor);
}

void CMenu2::SetCursorAppearance(std::shared_ptr<CCursorAppearance> appearance) {
    if (appearance == cursor_appearance) return;
    cursor_appearance = std::move(appearance);
    // Set before the null check, so that removing the appearance also asks for a new layout.
    MarkDirty(menu_dirty::frame_layout | menu_dirty::cursor | menu_dirty::cursor_size);
    if (!cursor_appearance) return;
    cursor_appearance->SetSize(cursor_size[0], cursor_size[1]);
    CCursorAppearance& a = *cursor_appearance;
    // Restart is called only if the appearance was last marked for another cell.
    if (a.marked_column != cursor.column || a.marked_row != cursor.row) {
        a.marked_column = cursor.column;
        a.marked_row = cursor.row;
        a.Restart();
    }
}

// Hiding the position changes only what the handler receives: cancelling on a cell flagged
// cancel_no_position passes null, while deciding on that cell still passes its position. Without a
// handler the call returns before it needs a shared owner.
void CMenu2::Decide(bool decide, const Grid* position, bool by_pointer) {
    if (!callbacks.decide) return;
    if (position) {
        const std::uint32_t hides = decide ? item_flag::decide_no_position : item_flag::cancel_no_position;
        MarkDirty(menu_dirty::cell_fetched);
        if (const CMenu2Item* cell = GetCell(*position); cell && (cell->flags & hides)) position = nullptr;
    }
    const auto self = KeepAlive();
    callbacks.decide(*this, decide, position, by_pointer);
}

void CMenu2::SetMenuSize(const float s[2]) {
    if (size[0] == s[0] && size[1] == s[1]) return;
    size[0] = s[0];
    size[1] = s[1];
    MarkDirty(menu_dirty::size);
}

void CMenu2::SetCellSize(const float s[2]) {
    if (cell_size[0] == s[0] && cell_size[1] == s[1]) return;
    cell_size[0] = s[0];
    cell_size[1] = s[1];
    MarkDirty(menu_dirty::size);
}

void CMenu2::SetWrap(bool horizontal, bool vertical) {
    if (wrap_horizontal == horizontal && wrap_vertical == vertical) return;
    wrap_horizontal = horizontal;
    wrap_vertical = vertical;
    MarkDirty(menu_dirty::placements);
}

// Any negative column means the row labels. The reference must not be kept across a change of the
// column count, which may move or destroy the columns.
std::deque<CMenu2Item>& CMenu2::GetAddressedCells() {
    if (addressed_column < 0) return row_labels;
    // Addressing a column the menu does not have is its owner's error; the
    // grid grows only through SetColumnCount.
    if (std::size_t(addressed_column) >= columns.size())
        throw std::out_of_range("menu column " + std::to_string(addressed_column) + " does not exist");
    return columns[std::size_t(addressed_column)].cells;
}

// Throws like GetAddressedCells when the addressed column does not exist, rather than returning 0.
std::uint32_t CMenu2::GetAddressedColumnCellCount() { return std::uint32_t(GetAddressedCells().size()); }

bool CMenu2::IsAddressedColumnEmpty() { return GetAddressedCells().empty(); }

const graphics::shared_font_t& CMenu2::GetFont() {
    // A font already set on the menu is kept; the shared one is acquired only while none is held.
    if (!font) font = graphics::AcquireSharedFont(font_height, graphics::font_kind::interface, 0, 0);
    return font;
}

}  // namespace menu2
