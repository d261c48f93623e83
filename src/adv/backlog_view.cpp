#include "adv/backlog_view.h"

#include <algorithm>

#include "olib/shell_services.h"
#include "platform/input.h"

namespace adv {

namespace {

namespace vk = platform::input::vk;

// The largest row index.
constexpr std::int32_t last_row = backlog_view_rows - 1;

bool KeyHeld(int key) { return (DIApplication.keys[static_cast<std::uint8_t>(key)] & 0x80) != 0; }

}  // namespace

// ---------------------------------------------------------------- key repeat

std::uint16_t KeyRepeat::Step(double frame_time, std::uint16_t key) {
    if (key == last_key) {
        if (timer > 0.0) timer = std::max(0.0, timer - frame_time);
        if (timer != 0.0) {
            fresh = false;
            return 0;
        }
    } else {
        timer = 0.0;
        fresh = true;
    }
    if (key == 0) {
        fresh = timer == 0.0;
        last_key = 0;
        return 0;
    }
    timer = fresh ? DIApplication.repeat_delay : DIApplication.repeat_interval;
    fresh = timer == 0.0;
    last_key = key;
    return key;
}

bool IsLeftKeyDown() { return KeyHeld(vk::left) || KeyHeld(vk::numpad0 + 4); }
bool IsRightKeyDown() { return KeyHeld(vk::right) || KeyHeld(vk::numpad0 + 6); }

// ---------------------------------------------------------------- rows and scrolling

std::int32_t FillBacklogRows(const BacklogQueueSpan& queue, BacklogCursor& cursor) {
    const std::int64_t end = static_cast<std::int64_t>(queue.oldest) + queue.count;
    std::int32_t filled = 0;
    cursor.rows.fill(-1);
    for (std::int32_t i = 0; i < backlog_view_rows; ++i) {
        const std::int64_t index = static_cast<std::int64_t>(cursor.top) + i;
        if (index < queue.oldest || index >= end) break;
        cursor.rows[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(index);
        ++filled;
    }
    if (filled == 0 || filled == backlog_view_rows) return filled - 1;
    // Fewer entries than rows: they sit at the bottom, next to the message
    // window they came from.
    std::rotate(cursor.rows.begin(), cursor.rows.begin() + filled, cursor.rows.end());
    return last_row;
}

std::int32_t FirstFilledBacklogRow(const BacklogCursor& cursor) {
    for (std::int32_t i = 0; i < backlog_view_rows; ++i)
        if (cursor.rows[static_cast<std::size_t>(i)] >= 0) return i;
    return -1;
}

namespace {

bool RowFilled(const BacklogCursor& cursor, std::int32_t row) {
    return row >= 0 && row <= last_row && cursor.rows[static_cast<std::size_t>(row)] >= 0;
}

void MoveTop(const BacklogQueueSpan& queue, BacklogCursor& cursor, std::int32_t top) {
    cursor.top = top;
    FillBacklogRows(queue, cursor);
}

// Modes 0 and 1 take one step, the page modes three.
int StepsOf(std::int32_t mode) { return mode == 2 ? backlog_page_entries : 1; }

}  // namespace

bool ScrollBacklogCursorTo(const BacklogQueueSpan& queue, BacklogCursor& cursor, std::int32_t position) {
    const std::int32_t p = std::clamp(position, 0, queue.max_offset());
    if (cursor.top == queue.oldest + p) return false;
    MoveTop(queue, cursor, queue.oldest + p);
    return true;
}

BacklogScrollStep ScrollBacklogCursorUp(const BacklogQueueSpan& queue, BacklogCursor& cursor, std::int32_t mode) {
    constexpr BacklogScrollStep moved_list{.result = true};
    constexpr BacklogScrollStep moved_selection{.result = true, .sound = true};
    if (queue.count <= 0) return {};
    if (mode == 3) {
        MoveTop(queue, cursor, queue.oldest);
        cursor.dirty = true;
        cursor.selected_row = FirstFilledBacklogRow(cursor);
        return moved_selection;
    }
    if (mode == 2 && ScrollBacklogCursorTo(queue, cursor, cursor.top - queue.oldest - backlog_page_entries))
        return moved_list;
    for (int step = 0; step < StepsOf(mode); ++step) {
        if (mode == 1 && cursor.top != queue.oldest) {
            MoveTop(queue, cursor, cursor.top - 1);
            return moved_list;
        }
        if (cursor.selected_row == 0) {
            if (cursor.top == queue.oldest) return {};
            MoveTop(queue, cursor, cursor.top - 1);
            return moved_list;
        }
        --cursor.selected_row;
        // Empty rows above a short backlog cannot be selected.
        while (cursor.selected_row < last_row && !RowFilled(cursor, cursor.selected_row)) ++cursor.selected_row;
        cursor.dirty = true;
    }
    return moved_selection;
}

BacklogScrollStep ScrollBacklogCursorDown(const BacklogQueueSpan& queue, BacklogCursor& cursor, std::int32_t mode) {
    constexpr BacklogScrollStep moved_list{.result = true};
    constexpr BacklogScrollStep moved_selection{.result = true, .sound = true};
    if (queue.count <= 0) return {};
    const std::int32_t max_offset = queue.max_offset();
    if (mode == 3) {
        BacklogCursor newest = cursor;
        newest.top = queue.oldest + max_offset;
        newest.selected_row = FillBacklogRows(queue, newest);
        if (newest.top != cursor.top || newest.selected_row != cursor.selected_row) {
            cursor = newest;
            cursor.dirty = true;
            return moved_selection;
        }
        // Already at the newest row: End acts as Page Down, which closes.
        mode = 2;
    }
    if (mode == 2 && ScrollBacklogCursorTo(queue, cursor, cursor.top - queue.oldest + backlog_page_entries))
        return moved_list;
    for (int step = 0; step < StepsOf(mode); ++step) {
        const std::int32_t offset = cursor.top - queue.oldest;
        if (mode == 1 && offset < max_offset) {
            MoveTop(queue, cursor, cursor.top + 1);
            return moved_list;
        }
        if (!RowFilled(cursor, cursor.selected_row + 1)) {
            if (offset >= max_offset) return {.close = step == 0};
            MoveTop(queue, cursor, cursor.top + 1);
            return moved_list;
        }
        ++cursor.selected_row;
        cursor.dirty = true;
    }
    return moved_selection;
}

}  // namespace adv
