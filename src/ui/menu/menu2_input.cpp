// The grid menu's cursor moves, commands and input: the moves with their
// search orders, the command table, the pointer's hit test and the input
// slot that turns the registry's events into commands.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "app/shell_state.h"
#include "olib/shell_services.h"
#include "platform/input.h"
#include "ui/menu/menu2.h"

namespace menu2 {

namespace {

namespace vk = platform::input::vk;

// The drag rectangle the system reports (its default, the same on every
// machine here): a press moved farther than this is a drag, not a click.
constexpr std::int64_t system_drag_width = 4, system_drag_height = 4;
// A thumb dragged farther than this across its bar snaps back.
constexpr float thumb_window = 96.0f;
// Wheel steps in one direction this close together never wrap past an edge.
constexpr double wheel_pause = 0.3;

// The scroll commands 5 to 8: no input produces them, a command filter may.
constexpr std::int32_t scroll_up = 5, scroll_down = 6, scroll_left = 7, scroll_right = 8;

// The input clock the registry's repeat schedule runs on.
double input_now() { return DIApplication.clock; }

bool decide_input_down() {
    const CDIApplication& in = DIApplication;
    return KeyDown(in, vk::return_) || KeyDown(in, vk::numpad_enter) || PadDown(in, 0);
}
bool cancel_input_down() {
    const CDIApplication& in = DIApplication;
    return KeyDown(in, vk::escape) || KeyDown(in, vk::back) || KeyDown(in, vk::space) || PadDown(in, 1);
}

// The shell keeps min(screen width / 1280, screen height / 720), fixed once
// the screen size is chosen at start-up.
double interface_scale() { return shell::Shell().screen_scale; }

float round_half_away(float v) { return v < 0 ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f); }

// The single-column remap: horizontal commands become vertical ones.
Input_ID single_column(Input_ID id) {
    switch (std::int32_t(id)) {
    case INPUT_LEFT:
    case INPUT_SHIFT_PAGE_UP: return INPUT_PAGE_UP;
    case INPUT_RIGHT:
    case INPUT_SHIFT_PAGE_DOWN: return INPUT_PAGE_DOWN;
    case scroll_left: return Input_ID(scroll_up);
    case scroll_right: return Input_ID(scroll_down);
    case INPUT_SHIFT_HOME: return INPUT_HOME;
    case INPUT_SHIFT_END: return INPUT_END;
    default: return id;
    }
}

// What the pointer hook hears of a hit: 0 nothing, 1 a cell, 2 a bar part
// or an arrow.
int hit_area(const Grid& hit) {
    if (hit.column >= 0) return 1;
    if (hit.column <= hit_code::thumb && hit.column >= hit_code::arrow) return 2;
    return 0;
}

constexpr std::uint32_t consumed_and_held = input_result::consumed | input_result::held;

}  // namespace

// ---------------------------------------------------------------------------
// Moves

CMenu2::SMoveResult CMenu2::MoveTo(const Grid& t, bool warp_pointer, bool keep_screen_position,
                                   std::int32_t scroll_mode) {
    const std::uint32_t rows = GetRowCount();
    // Unsigned, so that a negative coordinate is never valid.
    const bool valid =
        std::uint32_t(t.column) < columns.size() && (std::uint32_t(t.row) < rows || (rows == 0 && t.row == 0));
    if (!valid) return {};
    MarkDirty(menu_dirty::cell_fetched);
    if (const CMenu2Item* cell = GetCell(t); cell && (cell->flags & item_flag::unselectable)) return {};
    bool moved = false;
    if (!keep_screen_position) {
        moved = SetCursorCell(t, false);
    } else {
        UpdateLayout();
        const Grid c = cursor;
        moved = SetCursorCell(t, false);
        // The view follows the cursor by the same number of cells.
        const float o[2] = {requested_scroll[0] + float(t.column - c.column) * layout.pitch[0],
                            requested_scroll[1] + float(t.row - c.row) * layout.pitch[1]};
        SetScroll(o);
    }
    if (scroll_mode == 1) {
        const float bottom = float(std::int64_t(GetAddressedColumnCellCount()) - 1) * GetPitch()[1];
        const float o[2] = {requested_scroll[0], bottom};
        SetScroll(o);
    } else if (scroll_mode == 2) {
        const float o[2] = {requested_scroll[0], 0};
        SetScroll(o);
    }
    const Grid c = cursor;
    ScrollToCell(c);
    if (warp_pointer) WarpPointerToCursor(true, true);
    return {true, moved};
}

namespace {

// A run of targets along one axis, from `from` to `to` inclusive in the
// run's own direction; empty when `to` lies behind `from`.
struct run_t {
    std::int64_t from, to;
    bool ascending;
    std::int32_t scroll_mode = -1;
};

}  // namespace

// The order in which a move tries its targets along the column axis
// (`vertical` false) or the row axis: `first`, then the two runs. Ends at
// the first valid target: whether one was found, and its moved value.
static CMenu2::SMoveResult run_search(CMenu2& menu, std::int64_t first, const run_t& a, const run_t& b, bool vertical,
                                      bool warp, bool keep) {
    bool moved = false;
    const Grid from = menu.cursor;
    auto attempt = [&](std::int64_t v, std::int32_t mode) {
        // Beyond the int range nothing is valid; skip without asking.
        if (v < 0 || v > std::numeric_limits<std::int32_t>::max()) return false;
        const Grid t = vertical ? Grid{from.column, int(v)} : Grid{int(v), from.row};
        const CMenu2::SMoveResult r = menu.MoveTo(t, warp, keep, mode);
        if (r.valid) moved = r.moved;
        return r.valid;
    };
    auto run = [&](const run_t& r) {
        // Targets below 0 are never valid: a run stops or starts there.
        if (r.ascending) {
            for (std::int64_t v = std::max<std::int64_t>(r.from, 0); v <= r.to; ++v)
                if (attempt(v, r.scroll_mode)) return true;
        } else {
            for (std::int64_t v = r.from; v >= std::max<std::int64_t>(r.to, 0); --v)
                if (attempt(v, r.scroll_mode)) return true;
        }
        return false;
    };
    const bool found = attempt(first, -1) || run(a) || run(b);
    return {found, found && moved};
}

namespace {

// -n without overflow: the most negative n moves as far as the largest.
std::int32_t opposite(std::int32_t n) {
    return n == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max() : -n;
}

}  // namespace

bool CMenu2::MoveLeft(std::int32_t n, bool warp_pointer, bool keep_screen_position, bool reveal_at_edge) {
    if (n < 0) return MoveRight(opposite(n), warp_pointer, keep_screen_position, reveal_at_edge);
    if (n == 0) return false;
    const std::int64_t x = GetSelectedCell().column;
    return run_search(*this, std::max<std::int64_t>(0, x - n), {x - n - 1, 0, false}, {x - n + 1, x - 1, true}, false,
                      warp_pointer, keep_screen_position)
        .moved;
}

bool CMenu2::MoveRight(std::int32_t n, bool warp_pointer, bool keep_screen_position, bool reveal_at_edge) {
    if (n < 0) return MoveLeft(opposite(n), warp_pointer, keep_screen_position, reveal_at_edge);
    if (n == 0) return false;
    const std::int64_t x = GetSelectedCell().column;
    const std::int64_t last = std::int64_t(columns.size()) - 1;
    return run_search(*this, std::min(last, x + n), {x + n + 1, last, true}, {x + n - 1, x + 1, false}, false,
                      warp_pointer, keep_screen_position)
        .moved;
}

bool CMenu2::MoveUp(std::int32_t n, bool warp_pointer, bool keep_screen_position, bool reveal_at_edge) {
    if (n < 0) return MoveDown(opposite(n), warp_pointer, keep_screen_position, reveal_at_edge);
    if (n == 0) return false;
    const Grid c = GetSelectedCell();
    const std::int64_t y = c.row;
    if (const SMoveResult r = run_search(*this, std::max<std::int64_t>(0, y - n), {y - n - 1, 0, false},
                                         {y - n + 1, y - 1, true}, true, warp_pointer, keep_screen_position);
        r.valid)
        return r.moved;
    if (!reveal_at_edge) return false;
    // Nothing selectable above: when only unselectable cells are there and
    // the view hides some of them, show them by scrolling to the top.
    for (int r = 0; r < c.row; ++r) {
        const CMenu2Item* cell = GetCell({c.column, r});
        if (!cell || !(cell->flags & item_flag::unselectable)) return false;
    }
    if (requested_scroll[1] > 0) {
        const float o[2] = {requested_scroll[0], 0};
        SetScroll(o);
        const Grid at = cursor;
        ScrollToCell(at);
        if (warp_pointer) WarpPointerToCursor(true, true);
    }
    return false;
}

bool CMenu2::MoveDown(std::int32_t n, bool warp_pointer, bool keep_screen_position, bool reveal_at_edge) {
    if (n < 0) return MoveUp(opposite(n), warp_pointer, keep_screen_position, reveal_at_edge);
    if (n == 0) return false;
    const Grid c = GetSelectedCell();
    const std::int64_t y = c.row;
    const std::int64_t last = std::int64_t(GetRowCount()) - 1;
    if (const SMoveResult r = run_search(*this, std::min(last, y + n), {y + n + 1, last, true},
                                         {y + n - 1, y + 1, false}, true, warp_pointer, keep_screen_position);
        r.valid)
        return r.moved;
    if (!reveal_at_edge) return false;
    // The cursor's column is the one whose cells count here: address it for
    // the check and put the owners' address back.
    const std::int32_t addressed = addressed_column;
    addressed_column = c.column;
    const std::int64_t count = GetAddressedColumnCellCount();
    addressed_column = addressed;
    for (std::int64_t r = y + 1; r < count; ++r) {
        const CMenu2Item* cell = GetCell({c.column, int(r)});
        if (!cell || !(cell->flags & item_flag::unselectable)) return false;
    }
    const float o[2] = {requested_scroll[0], float(count - 1) * GetPitch()[1]};
    SetScroll(o);
    const Grid at = cursor;
    ScrollToCell(at);
    if (warp_pointer) WarpPointerToCursor(true, true);
    return false;
}

bool CMenu2::MoveLeftWrap(std::int32_t n, bool warp_pointer, bool keep_screen_position, bool reveal_at_edge) {
    if (!wrap_horizontal) return MoveLeft(n, warp_pointer, keep_screen_position, reveal_at_edge);
    if (n < 0) return MoveRightWrap(opposite(n), warp_pointer, keep_screen_position, reveal_at_edge);
    if (n == 0) return false;
    const std::int64_t x = GetSelectedCell().column;
    const std::int64_t last = std::int64_t(columns.size()) - 1;
    return run_search(*this, x - n, {x - n - 1, 0, false}, {last, x + 1, false}, false, warp_pointer,
                      keep_screen_position)
        .moved;
}

bool CMenu2::MoveRightWrap(std::int32_t n, bool warp_pointer, bool keep_screen_position, bool reveal_at_edge) {
    if (!wrap_horizontal) return MoveRight(n, warp_pointer, keep_screen_position, reveal_at_edge);
    if (n < 0) return MoveLeftWrap(opposite(n), warp_pointer, keep_screen_position, reveal_at_edge);
    if (n == 0) return false;
    const std::int64_t x = GetSelectedCell().column;
    const std::int64_t last = std::int64_t(columns.size()) - 1;
    return run_search(*this, x + n, {x + n + 1, last, true}, {0, x - 1, true}, false, warp_pointer,
                      keep_screen_position)
        .moved;
}

bool CMenu2::MoveUpWrap(std::int32_t n, bool warp_pointer, bool keep_screen_position, bool reveal_at_edge) {
    if (!wrap_vertical) return MoveUp(n, warp_pointer, keep_screen_position, reveal_at_edge);
    if (n < 0) return MoveDownWrap(opposite(n), warp_pointer, keep_screen_position, reveal_at_edge);
    if (n == 0) return false;
    const std::int64_t y = GetSelectedCell().row;
    const std::int64_t last = std::int64_t(GetRowCount()) - 1;
    // Wrapping past the top shows the bottom of the view.
    return run_search(*this, y - n, {y - n - 1, 0, false}, {last, y + 1, false, 1}, true, warp_pointer,
                      keep_screen_position)
        .moved;
}

bool CMenu2::MoveDownWrap(std::int32_t n, bool warp_pointer, bool keep_screen_position, bool reveal_at_edge) {
    if (!wrap_vertical) return MoveDown(n, warp_pointer, keep_screen_position, reveal_at_edge);
    if (n < 0) return MoveUpWrap(opposite(n), warp_pointer, keep_screen_position, reveal_at_edge);
    if (n == 0) return false;
    const std::int64_t y = GetSelectedCell().row;
    const std::int64_t last = std::int64_t(GetRowCount()) - 1;
    // Wrapping past the bottom shows the top of the view.
    return run_search(*this, y + n, {y + n + 1, last, true}, {0, y - 1, true, 2}, true, warp_pointer,
                      keep_screen_position)
        .moved;
}

bool CMenu2::MoveColumns(std::int32_t n, bool warp_pointer) { return MoveRight(n, warp_pointer, true, false); }

bool CMenu2::MoveRows(std::int32_t n, bool warp_pointer) { return MoveDown(n, warp_pointer, true, false); }

bool CMenu2::MoveColumnsEx(std::int32_t n, bool keep_screen_position, bool allow_wrap, bool warp_pointer,
                           bool reveal_at_edge) {
    if (allow_wrap && wrap_horizontal) return MoveRightWrap(n, warp_pointer, keep_screen_position, reveal_at_edge);
    return MoveRight(n, warp_pointer, keep_screen_position, reveal_at_edge);
}

bool CMenu2::MoveRowsEx(std::int32_t n, bool keep_screen_position, bool allow_wrap, bool warp_pointer,
                        bool reveal_at_edge) {
    if (allow_wrap && wrap_vertical) return MoveDownWrap(n, warp_pointer, keep_screen_position, reveal_at_edge);
    return MoveDown(n, warp_pointer, keep_screen_position, reveal_at_edge);
}

// ---------------------------------------------------------------------------
// Commands

bool CMenu2::ExecuteInput(Input_ID id, bool repeat, bool by_pointer) {
    // The pointer follows the cursor only for keyboard and pad commands.
    const bool w = !by_pointer;
    switch (std::int32_t(id)) {
    case INPUT_UP:
        // Repeats never wrap: a held key stops at the edge.
        if (wrap_vertical && !repeat) return MoveUpWrap(1, w, false, true);
        return MoveUp(1, w, false, true);
    case INPUT_DOWN: return MoveRowsEx(1, false, !repeat, w, true);
    case INPUT_LEFT: return MoveColumnsEx(-1, false, !repeat, w, true);
    case INPUT_RIGHT: return MoveColumnsEx(1, false, !repeat, w, true);
    case scroll_up: return MoveRowsEx(-1, true, false, w, true);
    case scroll_down: return MoveRowsEx(1, true, false, w, true);
    case scroll_left: return MoveColumnsEx(-1, true, false, w, true);
    case scroll_right: return MoveColumnsEx(1, true, false, w, true);
    case INPUT_PAGE_UP: return MoveRowsEx(-GetPageSize().row, true, false, w, true);
    case INPUT_PAGE_DOWN: return MoveRowsEx(GetPageSize().row, true, false, w, true);
    case INPUT_SHIFT_PAGE_UP: return MoveColumnsEx(-GetPageSize().column, true, false, w, true);
    case INPUT_SHIFT_PAGE_DOWN: return MoveColumnsEx(GetPageSize().column, true, false, w, true);
    case INPUT_HOME: return MoveRows(-std::int32_t(GetRowCount()), w);
    case INPUT_END: return MoveRows(std::int32_t(GetRowCount()), w);
    case INPUT_SHIFT_HOME: return MoveColumns(-std::int32_t(columns.size()), w);
    case INPUT_SHIFT_END: return MoveColumns(std::int32_t(columns.size()), w);
    case INPUT_PREVIOUS:
    case INPUT_NEXT: {
        CWidgets* registry = CWidgets::GetTopLevel();
        CWidget* focused = id == INPUT_NEXT ? registry->FocusNext(this) : registry->FocusPrevious(this);
        if (!focused || !focused->IsMenu()) return false;
        if (!by_pointer)
            if (auto* menu = dynamic_cast<CMenu2*>(focused)) {
                const auto keep = menu->KeepAlive();
                menu->WarpPointerToCursor(false, true);
            }
        return true;
    }
    case INPUT_DECIDE:
    case INPUT_CANCEL: {
        const bool decide = id == INPUT_DECIDE;
        // A copy: the handler may move the cursor.
        const Grid at = cursor;
        const bool hide = decide ? decide_without_position : cancel_without_position;
        Decide(decide, hide ? nullptr : &at, by_pointer);
        return false;
    }
    default: return false;
    }
}

Grid CMenu2::HitTest(const float point[2], bool report_inside) {
    // While the pointer is being moved onto a cursor it hits nothing; the
    // forced move event tests it again once it arrives.
    if (CursorAutoMove.enabled && (CursorAutoMove.target_x != -1 || CursorAutoMove.target_y != -1)) {
        CWidgets::GetTopLevel()->force_move_event = true;
        return {hit_code::nothing, 0};
    }
    const SMenuLayout& l = GetLayout();
    const float px = point[0], py = point[1];
    const bool in_body =
        px >= l.body_rect.left && px < l.body_rect.right && py >= l.body_rect.top && py < l.body_rect.bottom;
    // A zero pitch (an empty or zero-sized menu) has no cells to hit; the
    // division would reach the integer conversion as infinity.
    if (in_body && l.pitch[0] > 0 && l.pitch[1] > 0) {
        const double fx = std::trunc(double(px - l.cells_origin[0]) / l.pitch[0]);
        const double fy = std::trunc(double(py - l.cells_origin[1]) / l.pitch[1]);
        constexpr double limit = std::numeric_limits<std::int32_t>::max() / 2;
        if (std::abs(fx) < limit && std::abs(fy) < limit) {
            const Grid cell{l.first_visible[0] + int(fx), l.first_visible[1] + int(fy)};
            // Unsigned, so that points before the cells origin miss.
            if (std::uint32_t(cell.column) < std::uint32_t(l.column_count) &&
                std::uint32_t(cell.row) < std::uint32_t(l.row_count)) {
                bool take = true;
                if (callbacks.hit_filter) {
                    const rect_f r = GetCellRect(cell);
                    const float rect[4] = {r.left, r.top, r.right, r.bottom};
                    take = callbacks.hit_filter(*this, cell, rect, point);
                }
                if (take) return cell;
            }
        }
    }
    PlaceAppearances();
    const point2_t p{px, py};
    for (int i = 0; i < 4; ++i)
        if (arrow_shown[i] && arrows[i].appearance && arrows[i].appearance->HitTest(p, arrows[i].placement))
            return {hit_code::arrow, i};
    for (int i = 0; i < 2; ++i) {
        if (!bar_shown[i] || !bars[i].appearance) continue;
        CScrollBarAppearance& bar = *bars[i].appearance;
        if (bar.HitThumb(p, bars[i].placement)) return {hit_code::thumb, i};
        if (bar.HitAfterThumb(p, bars[i].placement)) return {hit_code::after_thumb, i};
        if (bar.HitBeforeThumb(p, bars[i].placement)) return {hit_code::before_thumb, i};
    }
    return {report_inside ? hit_code::inside : hit_code::nothing, 0};
}

void CMenu2::BeginDrag(const Grid& hit, Input_ID button, const InputEvent& event) {
    auto d = std::make_unique<SDrag>();
    d->on_cell = hit.column >= 0;
    if (d->on_cell) {
        d->cell[0] = hit.column;
        d->cell[1] = hit.row;
    }
    d->press[0] = event.x;
    d->press[1] = event.y;
    d->menu = this;
    d->hit_code = hit.column;
    d->hit_index = hit.row;
    d->button = button;
    d->cursor_at_press = cursor;
    d->scroll_at_press[0] = requested_scroll[0];
    d->scroll_at_press[1] = requested_scroll[1];
    d->repeat_time = input_now() + DIApplication.repeat_delay;
    drag = std::move(d);
}

std::uint32_t CMenu2::RunCommand(Input_ID id, bool repeat, bool by_pointer, std::uint32_t flags) {
    const std::uint32_t done = flags | consumed_and_held;
    if (repeat) {
        if (id < 1 || id > repeat_limit) return done;
        if (id == INPUT_DECIDE) {
            const CMenu2Item* cell = GetCursorCell();
            if (cell && (cell->flags & item_flag::no_repeat_decide)) return done;
        }
    }
    const auto self = KeepAlive();
    bool skip_filters = false;
    // Keys and pads decide and cancel only while such an input is held,
    // when the menu asks for that.
    if (!by_pointer) {
        if ((id == INPUT_DECIDE && decide_needs_input && !decide_input_down()) ||
            (id == INPUT_CANCEL && cancel_needs_input && !cancel_input_down())) {
            id = Input_ID(-1);
            skip_filters = true;
        }
    }
    if (!skip_filters) {
        Input_ID answer = INPUT_NONE;
        if (callbacks.first_filter) answer = callbacks.first_filter(*this, id, repeat, by_pointer, false);
        if (answer != INPUT_NONE)
            id = answer;
        else if (single_column_remap && columns.size() <= 1)
            id = single_column(id);
    }
    if (id == INPUT_WHEEL_FORWARD || id == INPUT_WHEEL_BACK) {
        const double t = input_now();
        UpdateLayout();
        if (id == INPUT_WHEEL_FORWARD) {
            const bool swallow =
                wrap_vertical && cursor.row <= 0 && last_wheel_step < 0 && t - std::abs(last_wheel_step) <= wheel_pause;
            if (!swallow) id = INPUT_UP, by_pointer = false;
            last_wheel_step = -t;
        } else {
            const bool swallow = wrap_vertical && std::int64_t(cursor.row) >= std::int64_t(GetRowCount()) - 1 &&
                                 last_wheel_step > 0 && t - last_wheel_step <= wheel_pause;
            if (!swallow) id = INPUT_DOWN, by_pointer = false;
            last_wheel_step = t;
        }
    }
    if (callbacks.second_filter)
        if (const Input_ID answer = callbacks.second_filter(*this, id, repeat, by_pointer, false); answer != INPUT_NONE)
            id = answer;
    ExecuteInput(id, repeat, by_pointer);
    return done;
}

// ---------------------------------------------------------------------------
// Input

std::uint32_t CMenu2::OnInput(const InputEvent& event, std::uint32_t flags) {
    // Callbacks called from here may end the menu's last other reference.
    const auto self = KeepAlive();
    CWidgets* registry = CWidgets::GetTopLevel();
    const bool is_move = event.id == INPUT_POINTER_MOVE;
    const bool unmoved = (event.flags & event_flag::unmoved) != 0;
    const float point[2] = {float(event.x), float(event.y)};
    auto drop_stale = [&] {
        if (drag && !IsTop()) drag.reset();
    };
    // Ends a press so that a fresh move event follows.
    auto end_press = [&] {
        drop_stale();
        if (drag && drag->hit_code == hit_code::thumb) {
            const Grid at = cursor;
            ScrollToCell(at);
        }
        drag.reset();
        registry->last_pointer_x = registry->last_pointer_y = std::numeric_limits<std::int32_t>::min();
    };

    // 1. The pointer hooks.
    if (is_move) {
        const bool balloon_wanted = (!(flags & input_result::received) || unmoved) && callbacks.make_balloon;
        if (balloon_wanted || callbacks.pointer_moved) {
            const Grid hit = HitTest(point, false);
            if (balloon_wanted) UpdateBalloon(hit);
            if (callbacks.pointer_moved) {
                const int at[2] = {event.x, event.y};
                if (!callbacks.pointer_moved(*this, at, hit, hit_area(hit))) {
                    end_press();
                    return flags;
                }
            }
        }
    }

    // 2. A widget above holds or ended a press.
    if (flags & input_result::held) {
        drag.reset();
        return is_move ? flags : flags | consumed_and_held;
    }

    if (is_move) {
        drop_stale();
        if (!drag || drag->hit_code != hit_code::thumb) {
            // 3. Pointer moves without a thumb press.
            Grid hit = HitTest(point, false);
            if (!drag || unmoved) {
                if (hit.column == hit_code::nothing) return flags;
                if ((flags & input_result::received) && !unmoved) {
                    // The pointer reached this menu past a widget above.
                    registry->RaiseGroup(this);
                    registry->force_move_event = true;
                    hit = HitTest(point, false);
                    if (hit.column == hit_code::nothing) return flags;
                }
                if (hit.column < 0) return flags | input_result::pointer;
                if (const CMenu2Item* cell = GetCell(hit); cell && (cell->flags & item_flag::unselectable))
                    return flags;
                if (!unmoved) SetCursorCell(hit, true);
                const CMenu2Item* cell = GetCell(hit);
                return PointerFlags(flags, cell && !(cell->flags & item_flag::no_pointer_claim));
            }
            if (hit == Grid{drag->hit_code, drag->hit_index}) {
                if (cursor_appearance) cursor_appearance->Restart();
                if (hit.column == hit_code::nothing) return flags;
                if (hit.column >= 0) {
                    const CMenu2Item* cell = GetCell(hit);
                    if (cell && (cell->flags & item_flag::no_pointer_claim)) return flags;
                }
                return flags | input_result::pointer;
            }
            return flags | input_result::held;
        }

        // 4. A thumb dragged.
        const SDrag press = *drag;
        const int i = press.hit_index;
        PlaceAppearances();
        if (i >= 0 && i < 2 && bar_shown[i] && bars[i].appearance) {
            CScrollBarAppearance& bar = *bars[i].appearance;
            const float length = float(double(bar.GetScale()) * interface_scale() * double(bar.length));
            const float travel = length - length * bar.thumb_fraction;
            rect_f thumb;
            bar.GetThumbRect(thumb, bars[i].placement);
            const int along = i == 0 ? 1 : 0;  // the vertical bar moves along y
            const int across = 1 - along;
            const float centre = across == 0 ? (thumb.left + thumb.right) * 0.5f : (thumb.top + thumb.bottom) * 0.5f;
            if (std::abs(point[across] - centre) <= thumb_window) {
                const float pitch = layout.pitch[along];
                const float scrollable = layout.content[along] - layout.body[along];
                float delta = travel > 0 ? (point[along] - float(press.press[along])) * scrollable / travel : 0.0f;
                const CommandFilter& filter =
                    callbacks.second_filter ? callbacks.second_filter : callbacks.first_filter;
                // No drag moves the cursor by more cells than the grid has
                // along the bar; a farther one lands on the edge.
                const std::int64_t cells = along == 1 ? layout.row_count : layout.column_count;
                float distance = delta;
                if (filter && pitch != 0) {
                    const Input_ID forward = i == 0 ? INPUT_DOWN : INPUT_RIGHT;
                    const Input_ID back = i == 0 ? INPUT_UP : INPUT_LEFT;
                    float accepted = 0;
                    // Each whole pitch is one command the screen may refuse.
                    // Counted, not left to the float: past 2^24 pitches
                    // subtracting one no longer changes the delta.
                    std::int64_t asked = 0;
                    for (; delta >= pitch && asked < cells; ++asked) {
                        const Input_ID a = filter(*this, forward, false, true, true);
                        if (a == INPUT_NONE || a == forward) accepted += pitch;
                        delta -= pitch;
                    }
                    for (; delta <= -pitch && asked < cells; ++asked) {
                        const Input_ID a = filter(*this, back, false, true, true);
                        if (a == INPUT_NONE || a == back) accepted -= pitch;
                        delta += pitch;
                    }
                    // The pitches past the grid move nothing: keep the part
                    // of one that is left over.
                    if (std::abs(delta) >= std::abs(pitch)) delta = std::fmod(delta, pitch);
                    distance = accepted != 0 && delta != 0 ? accepted + delta : accepted;
                }
                // Bounded before the conversion, so that neither it nor the
                // sum with the pressed cell overflows.
                const float by_cells = pitch != 0 ? round_half_away(distance / pitch) : 0.0f;
                const std::int32_t steps =
                    std::isnan(by_cells) ? 0 : std::int32_t(std::clamp(double(by_cells), -double(cells), double(cells)));
                if (!filter || steps != 0) {
                    Grid target = press.cursor_at_press;
                    float scroll[2] = {press.scroll_at_press[0], press.scroll_at_press[1]};
                    int& at = along == 1 ? target.row : target.column;
                    const std::int64_t last = std::max<std::int64_t>(cells - 1, 0);
                    at = int(std::clamp<std::int64_t>(std::int64_t(at) + steps, 0, last));
                    scroll[along] += distance;
                    SetCursorCell(target, false);
                    SetScroll(scroll);
                    if (cursor_appearance) cursor_appearance->Restart();
                    return flags | consumed_and_held | input_result::pointer;
                }
            }
        }
        // Too far from the bar, the bar gone, or nothing the screen allows:
        // the view returns to where the drag began.
        SetCursorCell(press.cursor_at_press, false);
        SetScroll(press.scroll_at_press);
        return flags | input_result::held;
    }

    // 5. A press moved beyond the drag rectangle is no click any more.
    if (drag && !drag->moved) {
        if (std::abs(std::int64_t(event.x) - drag->press[0]) > system_drag_width ||
            std::abs(std::int64_t(event.y) - drag->press[1]) > system_drag_height)
            drag->moved = true;
    }

    const bool down = (event.flags & event_flag::down) != 0;
    const bool repeat = down && (event.flags & event_flag::repeat) != 0;

    // 6. Pointer buttons.
    if (event.id == INPUT_POINTER_1 || event.id == INPUT_POINTER_2) {
        const bool first = event.id == INPUT_POINTER_1;
        const bool without_position = first ? decide_without_position : cancel_without_position;
        const Grid hit = HitTest(point, without_position);
        const std::uint32_t done = flags | consumed_and_held;
        if (down) {
            drop_stale();
            if (!repeat && drag && (Grid{drag->hit_code, drag->hit_index} != hit || drag->button != event.id))
                drag.reset();
            if (repeat && (hit.column >= 0 || hit.column == hit_code::nothing)) return done;
            if (!drag) {
                if (repeat) return done;
                BeginDrag(hit, event.id, event);
            } else if (Grid{drag->hit_code, drag->hit_index} != hit || drag->button != event.id) {
                return done;
            }
            if (!first) return done;
            Input_ID command = INPUT_NONE;
            if (hit.column == hit_code::arrow) {
                static constexpr Input_ID by_arrow[4] = {INPUT_UP, INPUT_LEFT, INPUT_DOWN, INPUT_RIGHT};
                if (hit.row >= 0 && hit.row < 4) command = by_arrow[hit.row];
            } else if (hit.column == hit_code::after_thumb) {
                command = hit.row == 0 ? INPUT_PAGE_DOWN : INPUT_SHIFT_PAGE_DOWN;
            } else if (hit.column == hit_code::before_thumb) {
                command = hit.row == 0 ? INPUT_PAGE_UP : INPUT_SHIFT_PAGE_UP;
            }
            if (command == INPUT_NONE) return done;
            return RunCommand(command, repeat, true, flags);
        }

        // Release.
        drop_stale();
        bool acts = false, positionless = false;
        if (drag) {
            positionless =
                without_position && !drag->moved && !(first && hit.column < 0 && hit.column != hit_code::inside);
            if (drag->button == event.id) {
                if (drag->hit_code == hit_code::thumb) {
                    const Grid at = cursor;
                    ScrollToCell(at);
                } else {
                    UpdateLayout();
                    const bool span = cursor_appearance && cursor_appearance->span;
                    acts = drag->on_cell && !without_position && hit == Grid{drag->cell[0], drag->cell[1]} &&
                           cursor.row == drag->cell[1] && (span || cursor.column == drag->cell[0]) &&
                           GetCell(cursor) != nullptr;
                }
            }
            drag.reset();
            registry->last_pointer_x = registry->last_pointer_y = std::numeric_limits<std::int32_t>::min();
        }
        if (acts || positionless) return RunCommand(first ? INPUT_DECIDE : INPUT_CANCEL, false, true, flags);
        return done;
    }

    // Wheel steps come from the pointer; other inputs on press and repeat.
    if (!down) return flags | consumed_and_held;
    const bool wheel = event.id == INPUT_WHEEL_FORWARD || event.id == INPUT_WHEEL_BACK;
    return RunCommand(event.id, repeat, wheel, flags);
}

}  // namespace menu2
