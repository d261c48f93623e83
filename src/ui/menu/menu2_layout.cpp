// The grid menu's layout and scrolling: automatic sizes, the cell grid,
// the body and its clip regions, the scroll offset, the cursor's placement
// and the placement of frame, scroll bars and arrows. Each pass runs only
// when its dirty bits ask for it and compares before it writes.
#include "ui/menu/menu2.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "olib/shell_services.h"
#include "ui/menu/draw_guards.h"

namespace menu2 {

namespace {

// Raised when the item pass changes a number the later passes read: LayoutFrame, PlaceCursor and
// the bar and arrow part of PlaceAppearances then all run again.
constexpr std::int32_t layout_changed = menu_dirty::frame_layout | menu_dirty::cursor | menu_dirty::placements;
constexpr float default_line_height = 24.0f;

// A size or position the layout computes.
bool IsAutomatic(float v) { return v == automatic; }
// A label or cell size the grid pass computes: 0 or less, or the marker.
bool IsAutomaticLength(float v) { return v <= 0.0f || v == automatic; }

std::int32_t ScreenWidth() { return ::GameViewportRect.back_buffer_width; }
std::int32_t ScreenHeight() { return ::GameViewportRect.back_buffer_height; }

// Writes only on a difference and tells whether it wrote. Callers join two calls with | rather
// than ||, because a short circuit would skip the second store once the first had reported a
// change.
template <typename T>
bool Store(T& field, T value) {
    if (field == value) return false;
    field = value;
    return true;
}

// A call with the same three values leaves the placement untouched, matrix_pointer included; any
// difference replaces all three and clears the pointer.
void MovePlacement(SPlacement& placement, float x, float y, float scale) {
    if (placement.x == x && placement.y == y && placement.scale == scale) return;
    placement.x = x;
    placement.y = y;
    placement.scale = scale;
    placement.matrix_pointer = nullptr;
}

// The width of a text measured the way the cells draw it: the creation
// options cleared, the measuring bit set, the no-tags bit for an item that
// asks for it; the font's own word put back.
float MeasureItem(graphics::D3DFont* font, const CMenu2Item& item) {
    // Without a font or text the width is 0, so such an item never widens an automatic size.
    if (!font || item.text.empty()) return 0.0f;
    const std::uint32_t saved = font->draw_flags;
    std::uint32_t flags = (saved & ~graphics::font_option::mask) | graphics::font_flag::measure_icons;
    if (item.flags & item_text_flag::no_tags) flags |= graphics::font_flag::no_tags;
    font->draw_flags = flags;
    const graphics::size32_t measured = font->MeasureText(item.text);
    font->draw_flags = saved;
    return float(measured.cx);
}

// Each edge clamped into the body: left and right between its left and
// right, top and bottom between its top and bottom.
rect_f ClampInto(const rect_f& r, const rect_f& b) {
    // std::clamp needs its low bound not above its high one, so an inverted body is treated as
    // empty at its left or top. A rectangle wholly outside collapses to zero extent: 10..15
    // against a body of 20..100 becomes 20..20, which GetVisibleCellRect reports as not visible.
    const float right = std::max(b.left, b.right), bottom = std::max(b.top, b.bottom);
    return rect_f{std::clamp(r.left, b.left, right), std::clamp(r.top, b.top, bottom), std::clamp(r.right, b.left, right),
                  std::clamp(r.bottom, b.top, bottom)};
}

}  // namespace

bool CMenu2::OnSettle(bool settle_state_is_2, bool settle_flag) {
    WarpPointerToCursor(settle_state_is_2, settle_flag);
    return true;
}

// Sizes come first: PlaceAppearances runs the layout passes, and these compute with size and
// construction_value as plain numbers, not as the automatic marker.
void CMenu2::PrepareLayout() {
    ResolveAutoSizes();
    PlaceAppearances();
}

// Gives whole pixels, 1.2 times the font's height. lfHeight may be negative by the GDI convention,
// hence the absolute value: -16 gives 19.2, rounded to 19. Without a shared font the default
// applies.
float CMenu2::GetLineHeight() {
    const graphics::shared_font_t& f = GetFont();
    if (!f || !f->shared) return default_line_height;
    return std::round(1.2f * float(std::abs(f->shared->description.font.lfHeight)));
}

// Replaces each automatic marker by a computed number, so a later call finds nothing to do until a
// marker is set again. The order matters: the size adds the label lengths, and the centred
// position needs the finished size.
void CMenu2::ResolveAutoSizes() {
    graphics::D3DFont* font = GetFont().get();
    const float line = GetLineHeight();

    if (IsAutomatic(row_label_width) || IsAutomatic(column_label_height)) {
        float label_width = row_label_width, label_height = column_label_height;
        if (IsAutomatic(row_label_width)) {
            label_width = 0.0f;
            for (const CMenu2Item& label : row_labels) label_width = std::max(label_width, MeasureItem(font, label));
        }
        if (IsAutomatic(column_label_height)) label_height = HasColumnLabels() ? line : 0.0f;
        // The single | lets both stores run even when the first one changed its field.
        if (Store(row_label_width, label_width) | Store(column_label_height, label_height))
            MarkDirty(menu_dirty::size);
    }

    if (IsAutomatic(size[0]) || IsAutomatic(size[1])) {
        float width = size[0], height = size[1];
        if (IsAutomatic(size[0])) {
            float widest = 0.0f;
            for (const SColumn& column : columns) {
                widest = std::max(widest, MeasureItem(font, column.label));
                for (const CMenu2Item& cell : column.cells) widest = std::max(widest, MeasureItem(font, cell));
            }
            // The width covers the single widest label or cell plus the row labels; it is not a
            // sum over the columns. Adding 0.9 before truncating rounds up all but small
            // fractions: 100.2 becomes 101, while 100.05 stays 100.
            width = std::trunc(widest + row_label_width + 0.9f);
        }
        if (IsAutomatic(size[1])) {
            // Rows are counted from the row labels or from the longest column, whichever asks for
            // more lines, so labels without cells still get room.
            float tallest = float(row_labels.size()) * line;
            for (const SColumn& column : columns) tallest = std::max(tallest, float(column.cells.size()) * line);
            height = std::trunc(tallest + column_label_height + 0.9f);
        }
        if (Store(size[0], width) | Store(size[1], height)) MarkDirty(menu_dirty::size);
    }

    float x = construction_value.x, y = construction_value.y;
    // Centres on the screen in whole pixels: a width of 401 on a screen of 1920 gives 759.5 + 0.5,
    // so 760.
    if (IsAutomatic(x)) x = std::trunc((float(ScreenWidth()) - size[0]) * 0.5f + 0.5f);
    if (IsAutomatic(y)) y = std::trunc((float(ScreenHeight()) - size[1]) * 0.5f + 0.5f);
    if (Store(construction_value.x, x) | Store(construction_value.y, y)) MarkDirty(menu_dirty::position);
}

void CMenu2::LayoutGrid() {
    // LayoutItems clears the items bit as it starts, so a second pass happens only if something
    // raised the bit during the first. The bound keeps a bit that is raised each time from looping
    // forever.
    for (int pass = 0; pass < 2 && (Dirty() & menu_dirty::items); ++pass) LayoutItems();
    // Comes after the item pass because LayoutFrame divides by the pitch and reads the body size
    // which that pass sets.
    if (Dirty() & (menu_dirty::frame_layout | menu_dirty::position)) LayoutFrame();
}

void CMenu2::UpdateLayout() {
    LayoutGrid();
    if (Dirty() & menu_dirty::cursor) PlaceCursor();
}

// The passes run first because PlaceCursor may move the cursor off a cell that has vanished or
// become unselectable. The result refers to the member itself, so later cursor moves show through
// it.
const Grid& CMenu2::GetSelectedCell() {
    UpdateLayout();
    return cursor;
}

const SMenuLayout& CMenu2::GetLayout() {
    UpdateLayout();
    return layout;
}

void CMenu2::LayoutItems() {
    // Cleared before the work, so that a mark raised meanwhile survives for the second pass in
    // LayoutGrid.
    Dirty() &= ~menu_dirty::items;
    SMenuLayout& l = layout;
    const std::int32_t column_count = std::int32_t(columns.size());
    const std::int32_t row_count = std::int32_t(GetRowCount());
    bool changed = Store(l.column_count, column_count) | Store(l.row_count, row_count);

    const bool any_row_label =
        std::any_of(row_labels.begin(), row_labels.end(), [](const CMenu2Item& i) { return !i.text.empty(); });
    const float has_row_labels = any_row_label ? 1.0f : 0.0f;
    const float width = size[0], height = size[1];

    float cw, lw, bw;
    // With no fixed label width, the label column counts as one more column of equal width: a
    // width of 400 with 3 columns and row labels gives cells of 100, labels of 100 and a body of
    // 300. The lower limit of 1 keeps this computed pitch from reaching 0.
    if (IsAutomaticLength(row_label_width)) {
        cw = cell_size[0] > 0.0f ? cell_size[0]
                                 : std::max(1.0f, width / float(std::max(column_count + std::int32_t(has_row_labels), 1)));
        lw = has_row_labels * cw;
        bw = std::max(0.0f, width - lw);
    } else {
        // A fixed label width is taken off first and the columns share what remains: 400 less 100
        // leaves 300, so 3 columns get 100 each unless cell_size sets the width.
        lw = row_label_width;
        bw = std::max(0.0f, width - lw);
        cw = cell_size[0] > 0.0f ? cell_size[0] : std::max(1.0f, bw / float(std::max(column_count, 1)));
    }
    const float rh = cell_size[1] > 0.0f ? cell_size[1] : GetLineHeight();
    const float lh = IsAutomaticLength(column_label_height) ? (HasColumnLabels() ? rh : 0.0f) : column_label_height;
    const float bh = std::max(0.0f, height - lh);

    changed |= Store(l.body[0], bw) | Store(l.body[1], bh);
    changed |= Store(l.pitch[0], cw) | Store(l.pitch[1], rh);
    changed |= Store(l.column_label_cell[0], cw) | Store(l.column_label_cell[1], lh);
    changed |= Store(l.row_label_cell[0], lw) | Store(l.row_label_cell[1], rh);

    // The content is never smaller than the body, so the largest scroll offset, content minus
    // body, is never negative. Ten rows of 24 in a body of 200 give 240 and an offset of up to 40;
    // three rows give 200 and no scrolling.
    l.content[0] = std::max(float(std::max(column_count, 1)) * cw, bw);
    l.content[1] = std::max(float(std::max(row_count, 1)) * rh, bh);
    // Truncation makes an overflow of less than one pixel count as none, so 200.6 in a body of 200
    // needs no scrolling.
    changed |= Store(l.scroll_needed[0], std::trunc(l.content[0] - bw) > 0.0f);
    changed |= Store(l.scroll_needed[1], std::trunc(l.content[1] - bh) > 0.0f);

    MarkDirty(menu_dirty::cursor_size);
    if (changed) MarkDirty(layout_changed);
}

void CMenu2::LayoutFrame() {
    // A moved menu takes its bars and arrows along, even if no cell origin changes relative to the
    // menu.
    if (Dirty() & menu_dirty::position) MarkDirty(menu_dirty::placements);
    // Passing the current request through SetScroll again clamps it to the new content: an offset
    // of 40 drops to 10 when the content shrinks from 240 to 210 over a body of 200. This must
    // precede the clearing of the bits, since ApplyScroll raises frame_layout again and the
    // origins below already use the new offset.
    const float requested[2] = {requested_scroll[0], requested_scroll[1]};
    SetScroll(requested);
    Dirty() &= ~(menu_dirty::frame_layout | menu_dirty::position);

    SMenuLayout& l = layout;
    const float x = construction_value.x, y = construction_value.y;
    const float width = size[0], height = size[1];
    bool moved = false;
    for (int a = 0; a < 2; ++a) {
        const std::int32_t count = a == 0 ? l.column_count : l.row_count;
        // Rounds to the nearest cell, so one that is scrolled out by more than half is passed
        // over: offset 40 at pitch 24 gives 1.67 + 0.5, hence cell 2.
        const std::int32_t first = std::min(TruncToInt(applied_scroll[a] / l.pitch[a] + 0.5f), count);
        const float extent = a == 0 ? width : height, position = a == 0 ? x : y;
        // The screen position of the first cell, not of the content's start. With height 224, body
        // 200, y 100, offset 40, pitch 24 and first cell 2 it is 24 + 100 - 40 + 48 = 132.
        const float origin = extent - l.body[a] + position - applied_scroll[a] + float(first) * l.pitch[a];
        moved |= Store(l.first_visible[a], first) | Store(l.cells_origin[a], origin);
    }
    // Column labels follow the cells sideways but stay at the menu's top; row labels follow them
    // up and down but stay at its left edge.
    l.column_label_origin[0] = l.cells_origin[0];
    l.column_label_origin[1] = y;
    l.row_label_origin[0] = x;
    l.row_label_origin[1] = l.cells_origin[1];
    // PlaceCursor computes from first_visible and cells_origin, so a change in either makes its
    // placement stale.
    if (moved) MarkDirty(menu_dirty::cursor);

    const float lw = l.row_label_cell[0], lh = l.column_label_cell[1];
    l.body_limit[0] = x + lw + l.body[0] - 1.0f;
    l.body_limit[1] = y + lh + l.body[1] - 1.0f;
    l.body_rect = rect_f{x + lw, y + lh, x + width, y + height};

    // Integer clip edges, never off the screen. Each edge is kept within
    // both screen edges: a menu wholly off the screen must not make a clip
    // rectangle beyond it, which the device would refuse.
    const std::int32_t sw = ScreenWidth(), sh = ScreenHeight();
    // The inner maximum keeps the upper bound from falling below 0, which std::clamp requires.
    auto on_x = [sw](float v) { return std::clamp(TruncToInt(v), 0, std::max(sw, 0)); };
    auto on_y = [sh](float v) { return std::clamp(TruncToInt(v), 0, std::max(sh, 0)); };
    const std::int32_t L = on_x(l.body_rect.left), T = on_y(l.body_rect.top);
    const std::int32_t R = on_x(x + width), B = on_y(y + height);
    const std::int32_t X0 = on_x(x), Y0 = on_y(y);
    // The label regions end exactly where the body begins, so labels and scrolled cells cannot
    // draw over each other.
    const std::int32_t LR = L, TB = T;
    const platform::gpu::rect_t unclipped = DefaultClipRect();
    // Fills one region with variants of the same cut: rects[0] limits all four sides, rects[1]
    // only top and bottom, rects[2] only left and right. Any other entry keeps the default clip
    // rectangle.
    auto fill = [&](SClipRegion& region, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
        for (auto& r : region.rects) r = unclipped;
        region.rects[0] = {left, top, right, bottom};
        region.rects[1].top = top;
        region.rects[1].bottom = bottom;
        region.rects[2].left = left;
        region.rects[2].right = right;
    };
    fill(l.body_clip, L, T, R, B);
    fill(l.row_label_clip, X0, T, LR, B);
    fill(l.column_label_clip, L, Y0, R, TB);

    MarkDirty(menu_dirty::cursor_size);
}

// Checks the cursor against the current grid before placing it: with the rows cut from 10 to 5, a
// cursor in row 9 moves to row 4. The false argument keeps this correction from scrolling the
// view.
void CMenu2::PlaceCursor() {
    SetCursorCell(cursor, false);
    // Cleared after SetCursorCell, which raises this bit when it moves the cursor; the placement
    // below already covers that move.
    Dirty() &= ~menu_dirty::cursor;
    const SMenuLayout& l = layout;
    const float x = float(cursor.column - l.first_visible[0]) * l.pitch[0] + l.cells_origin[0];
    const float y = float(cursor.row - l.first_visible[1]) * l.pitch[1] + l.cells_origin[1];
    MovePlacement(cursor_placement, x, y, cursor_placement.scale);
    const CMenu2Item* cell = GetCell(cursor);
    cursor_drawn = cursor_enabled && !(cell && (cell->flags & item_flag::no_cursor));
    if (!cursor_appearance) return;
    CCursorAppearance& a = *cursor_appearance;
    // The cursor pulses only on the top widget; its state is the cells'.
    const std::int32_t state = DrawState();
    if (Store(a.steady, state != 0)) a.Restart();
    if (Store(a.state, state)) a.Restart();
    a.Restart();
}

// Runs only the item pass, so asking for the pitch neither applies a scroll nor moves the cursor.
std::array<float, 2> CMenu2::GetPitch() {
    if (Dirty() & menu_dirty::items) LayoutItems();
    return {layout.pitch[0], layout.pitch[1]};
}

// Uses LayoutGrid rather than UpdateLayout, so the query leaves the cursor alone. The cell is not
// checked against the grid, and the rectangle may lie outside the body. With the numbers at
// cells_origin, row 3 starts at 24 + 100 - 40 + 72 = 156, where PlaceCursor puts it too.
rect_f CMenu2::GetCellRect(const Grid& cell) {
    LayoutGrid();
    const SMenuLayout& l = layout;
    const float left = size[0] - l.body[0] + construction_value.x - applied_scroll[0] + float(cell.column) * l.pitch[0];
    const float top = size[1] - l.body[1] + construction_value.y - applied_scroll[1] + float(cell.row) * l.pitch[1];
    return rect_f{left, top, left + l.pitch[0], top + l.pitch[1]};
}

// Returns the whole cell and hands out the part inside the body through the optional pointers.
// GetCellRect must run first, since it brings body_rect up to date.
rect_f CMenu2::GetVisibleCellRect(const Grid& cell, rect_f* clipped, bool* visible) {
    const rect_f r = GetCellRect(cell);
    const rect_f c = ClampInto(r, layout.body_rect);
    if (clipped) *clipped = c;
    if (visible) *visible = c.left < c.right && c.top < c.bottom;
    return r;
}

// Clamps each axis to 0 up to content minus body, so 100 becomes 40 for content 240 over body 200.
// The result tells whether the request changed, even if snapping then leaves the applied offset as
// it was. A non-finite value on an axis that scrolls rejects both axes.
bool CMenu2::SetScroll(const float offset[2]) {
    if (Dirty() & menu_dirty::items) LayoutItems();
    const SMenuLayout& l = layout;
    float o[2];
    for (int a = 0; a < 2; ++a) {
        // An axis that needs no scrolling rests at 0 whatever was asked;
        // a non-finite offset has no place to scroll to: the view stays.
        if (!l.scroll_needed[a])
            o[a] = 0.0f;
        else if (!std::isfinite(offset[a]))
            return false;
        else
            o[a] = std::max(0.0f, std::min(offset[a], l.content[a] - l.body[a]));
    }
    // An unchanged request ends here, before ApplyScroll, so the scrolled callback is not called
    // for it.
    if (o[0] == requested_scroll[0] && o[1] == requested_scroll[1]) return false;
    requested_scroll[0] = o[0];
    requested_scroll[1] = o[1];
    ApplyScroll();
    return true;
}

// Derives the offset used for drawing from the requested one, which stays unsnapped. At pitch 24 a
// request of 30 snaps to 24; without snapping 30.4 becomes 30.
bool CMenu2::ApplyScroll() {
    if (Dirty() & menu_dirty::items) LayoutItems();
    const bool snap[2] = {snap_horizontal, snap_vertical};
    float o[2];
    for (int a = 0; a < 2; ++a) {
        const float pitch = layout.pitch[a];
        // Snapping to a zero pitch would make NaN of the offset.
        o[a] = snap[a] && pitch != 0.0f ? pitch * std::round(requested_scroll[a] / pitch) : std::round(requested_scroll[a]);
    }
    bool changed = false;
    if (o[0] != applied_scroll[0] || o[1] != applied_scroll[1]) {
        applied_scroll[0] = o[0];
        applied_scroll[1] = o[1];
        MarkDirty(menu_dirty::frame_layout | menu_dirty::cursor | menu_dirty::placements);
        // Cells shift here under a pointer that may be standing still.
        CWidgets::GetTopLevel()->force_move_event = true;
        changed = true;
    }
    // The reference holds the menu while the callback runs, as the callback may release it. The
    // call is made even if the applied offset stayed the same, because the request may have
    // changed.
    if (callbacks.scrolled) {
        const auto self = KeepAlive();
        callbacks.scrolled(*this, requested_scroll, applied_scroll);
    }
    return changed;
}

// Scrolls just far enough to show the cell. With the body from 124 to 324 and no offset, row 9 at
// pitch 24 ends at 364, so 40 is added. Overhangs of up to one pixel are ignored, and a cell that
// sticks out on both sides is aligned to the left or top.
bool CMenu2::ScrollToCell(const Grid& cell) {
    UpdateLayout();
    const rect_f c = GetCellRect(cell);
    const rect_f& b = layout.body_rect;
    float o[2] = {requested_scroll[0], requested_scroll[1]};
    if (b.left > c.left + 1.0f)
        o[0] -= b.left - c.left;
    else if (b.right < c.right - 1.0f)
        o[0] += c.right - b.right;
    if (b.top > c.top + 1.0f)
        o[1] -= b.top - c.top;
    else if (b.bottom < c.bottom - 1.0f)
        o[1] += c.bottom - b.bottom;
    return SetScroll(o);
}

// Cells per page, at least 1 on each axis. A positive page_size wins; otherwise only whole cells
// count, so a body of 200 at pitch 24 gives 8.
Grid CMenu2::GetPageSize() {
    if (page_size[0] > 0 && page_size[1] > 0) return Grid{page_size[0], page_size[1]};
    LayoutGrid();
    auto fit = [&](int a) {
        if (page_size[a] > 0) return page_size[a];
        if (layout.pitch[a] == 0.0f) return 1;
        return std::max(1, TruncToInt(layout.body[a] / layout.pitch[a]));
    };
    return Grid{fit(0), fit(1)};
}

void CMenu2::PlaceAppearances() {
    UpdateLayout();
    const SMenuLayout& l = layout;
    const float px = construction_value.x, py = construction_value.y;
    const float width = size[0], height = size[1];

    // The frame goes first: its scale becomes appearance_scale, which the bars and arrows are
    // placed with, and a changed scale raises the placements bit tested below.
    if (Dirty() & menu_dirty::frame) {
        Dirty() &= ~menu_dirty::frame;
        float scale = frame.appearance ? frame.appearance->scale : 1.0f;
        if (frame_shown && frame.appearance) {
            frame.appearance->SetSize(width, height);
            MovePlacement(frame.placement, float(RoundHalfAway(px)), float(RoundHalfAway(py)), frame.placement.scale);
            // Read again so that the scale after SetSize counts.
            scale = frame.appearance->scale;
        }
        if (Store(appearance_scale, scale)) MarkDirty(menu_dirty::placements);
    }
    if (!(Dirty() & menu_dirty::placements)) return;

    // Visibility.
    const bool any_cell =
        std::any_of(columns.begin(), columns.end(), [](const SColumn& c) { return !c.cells.empty(); });
    const bool has_rows = l.body[1] > 0.0f && any_cell;
    const bool has_columns = l.body[0] > 0.0f && (has_rows || columns.size() >= 2);
    // The indices cross: bar 0 is vertical and serves axis 1, bar 1 is horizontal and serves axis
    // 0.
    bar_shown[0] = scroll_bars_enabled && has_rows && l.scroll_needed[1];
    bar_shown[1] = scroll_bars_enabled && has_columns && l.scroll_needed[0];
    bool* shown = arrow_shown;  // up, left, down, right
    if (IsInTopGroup() && arrows_enabled) {
        // An arrow shows only with at least one pixel left to scroll its way. At offset 40, with
        // content 240 and body 200, the up arrow shows and the down arrow does not.
        shown[1] = has_columns && l.scroll_needed[0] && applied_scroll[0] >= 1.0f;
        shown[3] = has_columns && l.scroll_needed[0] && l.content[0] - l.body[0] - applied_scroll[0] >= 1.0f;
        shown[0] = has_rows && l.scroll_needed[1] && applied_scroll[1] >= 1.0f;
        shown[2] = has_rows && l.scroll_needed[1] && l.content[1] - l.body[1] - applied_scroll[1] >= 1.0f;
        // With wrapping there is a way on from either end, so the two arrows of an axis show
        // together.
        if (wrap_horizontal) shown[1] = shown[3] = shown[1] || shown[3];
        if (wrap_vertical) shown[0] = shown[2] = shown[0] || shown[2];
    } else {
        std::fill(shown, shown + 4, false);
    }

    const float s = frame.appearance ? frame.appearance->scale : 1.0f;
    const std::int32_t* M = GetMainFrameTable();
    const float lh = height - l.body[1], lw = width - l.body[0];
    const SPlacement identity;

    // Sets a bar's public fields; each change marks the bar dirty.
    auto set_bar = [&](CScrollBarAppearance& bar, float extent, float thickness, int axis) {
        // The length is divided by the frame's scale: an extent of 200 less a thickness of 16 at
        // scale 2 gives 92. A zero scale gives infinity without dividing.
        const float length = s == 0.0f ? std::numeric_limits<float>::infinity() : std::trunc((extent - thickness) / s);
        const float share = l.content[axis] > 0.0f ? std::clamp(l.body[axis] / l.content[axis], 0.0f, 1.0f) : 1.0f;
        // The offset in thousandths of its range: 20 out of 40 gives 500. The divisor is at least
        // 1 here, as a bar is filled in only while shown, which requires scroll_needed on this
        // axis.
        const std::int32_t position =
            std::clamp(TruncToInt(double(applied_scroll[axis]) * 1000.0 / double(l.content[axis] - l.body[axis])), 0, 1000);
        bool changed = Store(bar.length, length) | Store(bar.range_minimum, 0) | Store(bar.range_maximum, 1000);
        changed |= Store(bar.thumb_fraction, share) | Store(bar.position, position);
        if (changed) bar.dirty = true;
    };
    // The flag is cleared before Rebuild, so a mark made during the rebuild is kept for the next
    // time.
    auto rebuild = [](CAppearance& a) {
        if (!a.dirty) return;
        a.dirty = false;
        a.Rebuild();
    };

    // The bars mirror each other: bar 0 (vertical) is thick along x and
    // long along y, bar 1 the other way round. The coordinate across the
    // bar takes the extra half pixel.
    const float extent[2] = {width, height}, label[2] = {lw, lh}, position[2] = {px, py};
    const std::int32_t bar_bits[2] = {menu_dirty::vertical_bar | menu_dirty::down_arrow,
                                      menu_dirty::horizontal_bar | menu_dirty::left_arrow | menu_dirty::right_arrow};
    const std::int32_t own_bit[2] = {menu_dirty::vertical_bar, menu_dirty::horizontal_bar};
    const bool mirrored[2] = {vertical_bar_left, horizontal_bar_top};
    // Stays 0 for a bar the loop skips, so the arrows are then not shifted for it.
    float half_thickness[2] = {0.0f, 0.0f};
    for (int i = 0; i < 2; ++i) {
        SOffsetSlot<CScrollBarAppearance>& bar = bars[i];
        if (!(Dirty() & bar_bits[i]) || !bar_shown[i] || !bar.appearance) continue;
        const int across = i == 0 ? 0 : 1, along = 1 - across;
        rect_f track;
        bar.appearance->GetTrackRect(track, identity);
        const float t = across == 0 ? track.right - track.left : track.bottom - track.top;
        half_thickness[i] = t * 0.5f;
        if (Dirty() & own_bit[i]) set_bar(*bar.appearance, extent[along] - label[along], t, along);
        float c[2];
        // Places the bar past the far edge. With a table offset of 0, width 400 and thickness 16
        // this is 416; mirroring turns it into 400 - 416 = -16, the same distance outside the near
        // edge.
        c[across] = float(M[mf_bar_offset_across]) * s + extent[across] + t;
        if (mirrored[i]) c[across] = extent[across] - c[across];
        // Starts after the label strip and half a thickness in. set_bar shortens the length by a
        // whole thickness, which leaves the other half free at the far end.
        c[along] = float(M[mf_bar_offset_along]) * s + label[along] + std::trunc(half_thickness[i]);
        c[across] = float(RoundHalfAway(c[across] + position[across] + bar.extra[across] + 0.5f));
        c[along] = float(RoundHalfAway(c[along] + position[along] + bar.extra[along]));
        MovePlacement(bar.placement, c[0], c[1], appearance_scale);
        rebuild(*bar.appearance);
    }
    const float ht = half_thickness[0], ht2 = half_thickness[1];

    // One visible arrow is enough to place each of the four that has an appearance and a dirty
    // bit, hidden ones included.
    if (std::any_of(shown, shown + 4, [](bool b) { return b; })) {
        const float cx = std::trunc(width * 0.5f), cy = std::trunc(height * 0.5f);
        static constexpr std::int32_t bits[4] = {menu_dirty::up_arrow, menu_dirty::left_arrow, menu_dirty::down_arrow,
                                                 menu_dirty::right_arrow};
        for (int i = 0; i < 4; ++i) {
            SOffsetSlot<CButtonAppearance>& arrow = arrows[i];
            if (!(Dirty() & bits[i]) || !arrow.appearance) continue;
            rect_f r;
            arrow.appearance->GetRect(r, identity);
            const float bw = r.right - r.left, bh = r.bottom - r.top;
            const float ex = px + arrow.extra[0], ey = py + arrow.extra[1];
            float x = 0, y = 0;
            switch (i) {
            case 0:
                x = ex + float(M[mf_up_button_x]) * s + cx;
                y = ey + float(M[mf_up_button_y]) * s - bh * 0.5f;
                break;
            case 1:
                x = ex + float(M[mf_left_button_x]) * s - bw * 0.5f + ht;
                y = ey + float(M[mf_left_button_y]) * s + cy;
                break;
            case 2:
                x = ex + float(M[mf_down_button_x]) * s + cx;
                // Measured from the bottom edge and pushed out by half the button and half the
                // horizontal bar: height 224, button 20, bar 16 and a table offset of 0 give 242
                // below the menu's top.
                y = height + ey + float(M[mf_down_button_y]) * s + bh * 0.5f + ht2;
                break;
            case 3:
                x = width + ex + float(M[mf_right_button_x]) * s + bw * 0.5f + ht;
                y = ey + float(M[mf_right_button_y]) * s + cy;
                break;
            }
            MovePlacement(arrow.placement, float(RoundHalfAway(x)), float(RoundHalfAway(y)), appearance_scale);
            rebuild(*arrow.appearance);
        }
    }

    // Cleared last, since the bars and arrows above still test their own bits.
    Dirty() &= ~menu_dirty::placements;
}

// Moves the pointer to the cursor's cell, either at once or by setting a target for the automatic
// move. Without force it does nothing while that automatic move is disabled.
void CMenu2::WarpPointerToCursor(bool now, bool force) {
    if (!force && !::CursorAutoMove.enabled) return;
    // UpdateLayout does not resolve automatic sizes, so this must come first in case PrepareLayout
    // has not run yet.
    ResolveAutoSizes();
    UpdateLayout();
    rect_f clipped;
    bool visible = false;
    const rect_f whole = GetVisibleCellRect(cursor, &clipped, &visible);
    rect_f r = visible ? clipped : whole;
    UpdateLayout();

    const rect_f& b = layout.body_rect;
    r = ClampInto(r, b);
    // A cell scrolled out on this axis has collapsed to nothing after clamping. The target is then
    // one cell at the body's left edge, whichever side the cell lay on.
    if (!(r.left < r.right)) {
        r.left = b.left;
        r.right = std::min(b.left + layout.pitch[0], b.right);
    }
    if (!(r.top < r.bottom)) {
        r.top = b.top;
        r.bottom = std::min(b.top + layout.pitch[1], b.bottom);
    }
    // The pointer rests near the lower right of the cell.
    const float x = std::max((r.left + r.right) * 0.5f, r.right - 6.0f);
    // For a cell from 100 to 200 across and 156 to 180 down the point is 194, 177. In a very small
    // cell the middle wins, and the outer minimum keeps y at least one pixel above the bottom.
    const float y = std::min(r.bottom - 1.0f, std::max((r.top + r.bottom) * 0.5f, r.bottom - 3.0f));
    const std::int32_t ix = TruncToInt(x), iy = TruncToInt(y);

    if (now || (force && !::CursorAutoMove.enabled)) {
        // The pending target is dropped before the move, so that a shell
        // that hands the move on to its own auto-move keeps it.
        ::CursorAutoMove.target_x = ::CursorAutoMove.target_y = -1;
        SetCursorClientPosition(ix, iy);
    } else {
        ::CursorAutoMove.target_x = ix;
        ::CursorAutoMove.target_y = iy;
    }
    ::CursorAutoMove.start_x = ::CursorAutoMove.start_y = -1.0;
    settle_state = 0;
}

// Moves the cursor to the nearest allowed cell for the request and returns true only if it ended
// up elsewhere. The held reference matters because members are still used after the cursor_moved
// callback.
bool CMenu2::SetCursorCell(const Grid& position, bool scroll_into_view) {
    const auto self = KeepAlive();
    // Must not be UpdateLayout: PlaceCursor calls this method while the cursor bit is still set,
    // and UpdateLayout would enter PlaceCursor again without end.
    LayoutGrid();
    // An empty grid counts as one cell, which keeps the clamp bounds valid and rests the cursor at
    // 0, 0.
    const std::int32_t columns_n = std::max(layout.column_count, 1), rows_n = std::max(layout.row_count, 1);
    Grid p{std::clamp(position.column, 0, columns_n - 1), std::clamp(position.row, 0, rows_n - 1)};

    if (const CMenu2Item* cell = GetCell(p); cell && (cell->flags & item_flag::unselectable)) {
        // Search one axis for a cell that takes the cursor, turning back
        // once at the edge.
        const bool along_x = position.row == cursor.row && position.column != cursor.column;
        // A reference into p, so stepping v moves the candidate cell itself.
        std::int32_t& v = along_x ? p.column : p.row;
        const std::int32_t n = along_x ? columns_n : rows_n;
        // The unclamped request sets the direction, so asking for a cell past the edge still
        // counts as moving that way.
        const std::int32_t requested = along_x ? position.column : position.row;
        std::int32_t step = requested < (along_x ? cursor.column : cursor.row) ? -1 : 1;
        bool reversed = false;
        for (;;) {
            if (v + step < 0 || v + step >= n) {
                // Both edges have been met without finding a cell, so the cursor stays. If the
                // search comes back to the old cell first, the comparison below returns false:
                // from row 2 of 5, with rows 3 and 4 unselectable, it goes 3, 4, 3, 2.
                if (reversed) return false;
                reversed = true;
                step = -step;
                continue;
            }
            v += step;
            cell = GetCell(p);
            // A place without a cell, as below a short column, takes the cursor too.
            if (!cell || !(cell->flags & item_flag::unselectable)) break;
        }
    }
    if (p == cursor) return false;

    MarkDirty(menu_dirty::cursor);
    previous_cursor = cursor;
    cursor = p;
    if (cursor_appearance &&
        (cursor_appearance->marked_column != cursor.column || cursor_appearance->marked_row != cursor.row)) {
        cursor_appearance->marked_column = cursor.column;
        cursor_appearance->marked_row = cursor.row;
        cursor_appearance->Restart();
    }
    if (callbacks.cursor_moved) callbacks.cursor_moved(*this, cursor);
    // The layout pass inside ScrollToCell may come back here through PlaceCursor, but with false,
    // so it does not scroll a second time.
    if (scroll_into_view) ScrollToCell(cursor);
    return true;
}

}  // namespace menu2
