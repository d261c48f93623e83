#include "adv/backlog_view.h"

#include <algorithm>

#include "adv/adv_runtime.h"
#include "adv/advance_modes.h"
#include "adv/backlog.h"
#include "adv/message_font.h"
#include "adv/message_windows.h"
#include "adv/scenario_joins.h"
#include "adv/script_process.h"
#include "adv/voices.h"
#include "app/settings.h"
#include "graphics/d3d_font.h"
#include "olib/process.h"
#include "olib/shell_services.h"
#include "platform/input.h"
#include "ui/popup_menu.h"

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

// ---------------------------------------------------------------- the view's operations

BacklogView* CurrentBacklogView() { return GetBacklog().view.get(); }

namespace {

BacklogView* ShownView() {
    BacklogView* view = CurrentBacklogView();
    return view && view->shown ? view : nullptr;
}

BacklogQueueSpan QueueOfBacklog() {
    const auto& backlog = GetBacklog();
    return {static_cast<std::int32_t>(backlog.first_index), static_cast<std::int32_t>(backlog.entries.size())};
}

BacklogCursor CursorOf(const BacklogView& view) {
    return {.top = view.top, .selected_row = view.selected_row, .rows = view.rows, .dirty = view.dirty};
}

// Applies a scroll step's cursor to the view: buttons and thumb follow the
// top, the rows are refilled (their fonts made) when the top moved.
void ApplyCursor(BacklogView& view, const BacklogCursor& cursor) {
    const bool top_moved = cursor.top != view.top;
    view.top = cursor.top;
    view.selected_row = cursor.selected_row;
    view.dirty = cursor.dirty;
    UpdateBacklogScrollButtons();
    if (top_moved || cursor.rows != view.rows) FillBacklogRows();
}

void PlayScrollSound() { SoundService->play_effect(u"se004"); }

bool TopProcessIsScript() {
    const auto& stack = ProcessStack();
    return !stack.empty() && stack.back() && stack.back()->IsNamed("Script");
}

// The "voice" setting lets voices be heard.
bool VoiceAudible() { return ProcessSettings().voice_level > 0; }


}  // namespace

bool IsBacklogActive() { return ShownView() && !SystemMenuOpen(); }

bool HasBacklogRow(std::int32_t row) {
    const BacklogView* view = ShownView();
    return view && row >= 0 && row <= last_row && view->rows[static_cast<std::size_t>(row)] >= 0 &&
           GetBacklog().At(static_cast<std::size_t>(view->rows[static_cast<std::size_t>(row)])) != nullptr;
}

std::int32_t FillBacklogRows() {
    BacklogView* view = CurrentBacklogView();
    if (!view) return -1;
    view->snapshot_rendered = nullptr;
    BacklogCursor cursor = CursorOf(*view);
    const std::int32_t last = FillBacklogRows(view->queue, cursor);
    view->rows = cursor.rows;
    // Fonts of pages shown in another font are made now, so the drawing
    // finds them in the cache.
    for (const std::int32_t index : view->rows) {
        const BacklogEntry* entry = index >= 0 ? GetBacklog().At(static_cast<std::size_t>(index)) : nullptr;
        if (!entry || FindBacklogFont(entry->font)) continue;
        if (graphics::D3DFont* made = AcquireFontForRecord(entry->font))
            AddBacklogFont(std::shared_ptr<graphics::D3DFont>(made, [](graphics::D3DFont* f) { f->Release(); }));
    }
    return last;
}

void UpdateBacklogScrollButtons() {
    BacklogView* view = ShownView();
    if (!view || view->queue.count <= backlog_view_rows) return;
    const std::int32_t max_offset = view->queue.max_offset();
    const std::int32_t position = std::clamp(view->top - view->queue.oldest, 0, max_offset);
    view->up_button.SetVisible(position != 0);
    view->down_button.SetVisible(position < max_offset);
    view->scroll_bar.SetPosition(position, max_offset);
}

bool ScrollBacklogTo(std::int32_t position) {
    BacklogView* view = ShownView();
    if (!view) return false;
    BacklogCursor cursor = CursorOf(*view);
    if (!ScrollBacklogCursorTo(view->queue, cursor, position)) return false;
    ApplyCursor(*view, cursor);
    return true;
}

bool ScrollBacklogDown(std::int32_t mode) {
    BacklogView* view = ShownView();
    if (!view) return false;
    TrimBacklogFontCache();
    BacklogCursor cursor = CursorOf(*view);
    const BacklogScrollStep step = ScrollBacklogCursorDown(view->queue, cursor, mode);
    ApplyCursor(*view, cursor);
    if (step.close) CloseBacklogView();
    if (step.sound) PlayScrollSound();
    return step.result;
}

void OpenBacklogView(bool at_oldest) {
    auto& backlog = GetBacklog();
    if (backlog.view) {
        if (backlog.view->shown) return;
        backlog.view.reset();  // still fading out: replaced at once
    }
    if (AutoModeOn() || SkipRequested()) {
        auto& modes = AdvanceModes();
        modes.auto_countdown = 0;
        SetAutoModeOff();
        if (modes.timed_wait_state != 0) modes.timed_wait_state = -1;
        modes.timed_wait_deadline = 0.0;
        if (ProcessSettings().MsgSkipLowCancel == 0) {
            (void)SetSystemFlag(system_flag::msg_skip_mode, 0);
            (void)SetSystemFlag(system_flag::msg_skip_flag, 0);
        }
        UpdateMessageButtons();
        UpdateModeIcon();
    }
    backlog.view = std::make_unique<BacklogView>();
    BacklogView& view = *backlog.view;
    view.queue = QueueOfBacklog();
    view.top = view.queue.oldest + (at_oldest ? 0 : view.queue.max_offset());
    const std::int32_t last = FillBacklogRows();
    view.selected_row = at_oldest ? FirstFilledBacklogRow(CursorOf(view)) : last;
    ScriptRuntime().input_block = backlog_input_block_seconds;
    for (CMenu* menu : CMenu::Menus()) {
        if (!menu || (menu->flags & popup_flag::hidden) != 0) continue;
        menu->flags |= popup_flag::hidden;
        view.hidden_popup_menus.push_back(menu);
    }
    if (view.queue.count > backlog_view_rows) UpdateBacklogScrollButtons();
    auto& windows = MessageWindows();
    const std::int32_t current = windows.current;
    for (std::int32_t i = 0; i < 2; ++i) {
        view.windows_at_page_end[static_cast<std::size_t>(i)] =
            windows.windows[i].fade_state == MessageWindowRecord::shown;
        if (!view.windows_at_page_end[static_cast<std::size_t>(i)]) continue;
        windows.current = i;
        ResetMessageWaits(false);
    }
    windows.current = current;
    view.mode_icon_shown = !ModeIcon().hidden;
    ModeIcon().hidden = true;
    if (ProcessSettings().VoiceSkip != 0 && AnyVoicePlaying()) StopAllVoices();
}

void CloseBacklogView() {
    BacklogView* view = ShownView();
    if (!view) return;
    view->shown = false;
    auto& windows = MessageWindows();
    const double fade = ProcessSettings().AdvEffectEnable != 0 ? backlog_fade_seconds : 0.0;
    for (std::int32_t i = 0; i < 2; ++i) {
        if (!view->windows_at_page_end[static_cast<std::size_t>(i)]) continue;
        for (auto& w : windows.windows)
            if (w.fade_state == MessageWindowRecord::remembered)
                w.fade_state = windows.dual ? MessageWindowRecord::shown : MessageWindowRecord::hidden;
        windows.windows[i].fade_state = MessageWindowRecord::shown;
        windows.fade_timer = fade;
    }
    ModeIcon().hidden = !view->mode_icon_shown;
    ScriptRuntime().input_block = backlog_input_block_seconds;
    const auto& live = CMenu::Menus();
    for (CMenu* menu : view->hidden_popup_menus)
        if (std::find(live.begin(), live.end(), menu) != live.end()) menu->flags &= ~popup_flag::hidden;
    view->hidden_popup_menus.clear();
    view->close_fade = fade;
    ClearBacklogFontCache();
    DIApplication.Poll(CDIApplication::poll_all);
}

bool ScrollBacklogUp(std::int32_t mode) {
    if (GetBacklog().entries.empty()) return false;
    BacklogView* view = ShownView();
    if (!view) {
        if (MessageWindows().page_waits && CurrentWindowShown() && TopProcessIsScript() && !SystemMenuOpen() &&
            !GetSystemFlag(system_flag::disable_input) && !GetSystemFlag(system_flag::disable_log))
            OpenBacklogView(mode == 3);
        return false;
    }
    TrimBacklogFontCache();
    BacklogCursor cursor = CursorOf(*view);
    const BacklogScrollStep step = ScrollBacklogCursorUp(view->queue, cursor, mode);
    ApplyCursor(*view, cursor);
    if (step.sound) PlayScrollSound();
    return step.result;
}

bool BacklogRowHasVoice(std::int32_t row) {
    if (!HasBacklogRow(row) || SystemMenuOpen() || !VoiceAudible()) return false;
    const BacklogEntry* entry = GetBacklog().At(static_cast<std::size_t>(CurrentBacklogView()->rows[static_cast<std::size_t>(row)]));
    for (const auto& voice : entry->voices)
        if (!voice.empty() && GetCharacterVoiceVolume(voice, false) > 0) return true;
    return false;
}

}  // namespace adv
