/*
 * Runs the backlog view: fills its rows from the committed pages, scrolls and selects, opens and
 * closes it, and turns each frame's input into these actions. The scroll rules work on a
 * BacklogCursor, a copy of the view's top, rows and selection, and ApplyCursor writes the result
 * back. BacklogInput is the per-frame entry: a thumb drag comes first, else a key is chosen,
 * passed through the repeat timer and acted on, and hover selection with voice replay follows.
 * Closing clears the shown flag but keeps the object for its fade.
 */
#include "adv/backlog_view.h"

#include <algorithm>
#include <cmath>

#include "adv/adv_runtime.h"
#include "adv/advance_modes.h"
#include "adv/backlog.h"
#include "adv/links.h"
#include "adv/message_font.h"
#include "adv/message_pages.h"
#include "adv/message_windows.h"
#include "adv/scenario_joins.h"
#include "adv/script_process.h"
#include "adv/voices.h"
#include "app/input_devices.h"
#include "app/neighbour_services.h"
#include "app/settings.h"
#include "graphics/d3d_font.h"
#include "olib/process.h"
#include "olib/shell_services.h"
#include "platform/input.h"
#include "platform/window.h"
#include "ui/menu/popup_menu.h"

namespace adv {

namespace {

namespace vk = platform::input::vk;

// The largest row index.
constexpr std::int32_t last_row = backlog_view_rows - 1;

// The high bit of a key's state byte means the key is down.
bool KeyHeld(int key) { return (DIApplication.keys[static_cast<std::uint8_t>(key)] & 0x80) != 0; }

}  // namespace

// ---------------------------------------------------------------- key repeat

std::uint16_t KeyRepeat::Step(double frame_time, std::uint16_t key) {
    // A changed key fires at once and starts the longer delay; the same key fires again only when
    // the timer has run out, and then waits the shorter interval. With a delay of 0.5, an interval
    // of 0.25 and frames of 0.125, a held key fires on frames 0, 4, 6 and 8.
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
    // No key still has to be remembered as the last one, so that pressing the same key again after
    // a release counts as a change and fires without waiting.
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
    // The sums are made in 64 bits so that indices near the 32-bit limit cannot overflow.
    const std::int64_t end = static_cast<std::int64_t>(queue.oldest) + queue.count;
    std::int32_t filled = 0;
    cursor.rows.fill(-1);
    for (std::int32_t i = 0; i < backlog_view_rows; ++i) {
        const std::int64_t index = static_cast<std::int64_t>(cursor.top) + i;
        if (index < queue.oldest || index >= end) break;
        cursor.rows[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(index);
        ++filled;
    }
    // The result is the last filled row: -1 for none, the bottom row when all are filled.
    if (filled == 0 || filled == backlog_view_rows) return filled - 1;
    // Fewer entries than rows: they sit at the bottom, next to the message
    // window they came from.
    std::rotate(cursor.rows.begin(), cursor.rows.begin() + filled, cursor.rows.end());
    // With oldest 10, two entries and top 10, the rows are first 10, 11, -1, -1 and after the
    // rotation -1, -1, 10, 11, so the last filled row is again the bottom one.
    return last_row;
}

std::int32_t FirstFilledBacklogRow(const BacklogCursor& cursor) {
    for (std::int32_t i = 0; i < backlog_view_rows; ++i)
        if (cursor.rows[static_cast<std::size_t>(i)] >= 0) return i;
    return -1;
}

namespace {

// A row outside the view counts as not filled, which lets the scroll code ask about the row after
// the last one without a check of its own.
bool RowFilled(const BacklogCursor& cursor, std::int32_t row) {
    return row >= 0 && row <= last_row && cursor.rows[static_cast<std::size_t>(row)] >= 0;
}

// The rows are derived from the top, so both change together here.
void MoveTop(const BacklogQueueSpan& queue, BacklogCursor& cursor, std::int32_t top) {
    cursor.top = top;
    FillBacklogRows(queue, cursor);
}

// Modes 0 and 1 take one step, the page modes three.
int StepsOf(std::int32_t mode) { return mode == 2 ? backlog_page_entries : 1; }

}  // namespace

bool ScrollBacklogCursorTo(const BacklogQueueSpan& queue, BacklogCursor& cursor, std::int32_t position) {
    // The position counts from the oldest page, while top is an absolute index. Positions outside
    // the range are clamped, so callers may pass a page step that overshoots either end.
    const std::int32_t p = std::clamp(position, 0, queue.max_offset());
    if (cursor.top == queue.oldest + p) return false;
    MoveTop(queue, cursor, queue.oldest + p);
    return true;
}

// Mode 0 moves the selection and scrolls only from the top row, mode 1 scrolls while it can and
// then moves the selection, mode 2 goes by a page and mode 3 goes to the oldest page. The sound
// flag is set only when the selection moved; a scrolled list stays silent.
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
    // A page step moves the list when there is room, even for fewer entries than a page. Only at
    // the oldest page does it fall through and move the selection instead.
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
        // The target is worked out on a copy, so the cursor is untouched when it turns out to be
        // there already.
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
            // Stepping past the newest page asks for the view to close, but only as the first
            // step. A page step that has already moved the selection stops at the newest page and
            // leaves the view open.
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

// The span is a copy of the backlog's extent, and the view keeps the one it was opened with. It
// stays valid because nothing is committed while the view is shown.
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
    // The change of top is noted before it is overwritten. The buttons read the view's top, so
    // they are updated after it is stored.
    const bool top_moved = cursor.top != view.top;
    view.top = cursor.top;
    view.selected_row = cursor.selected_row;
    view.dirty = cursor.dirty;
    UpdateBacklogScrollButtons();
    // The cursor's rows are not copied over; FillBacklogRows derives them again from the stored
    // top and makes the fonts they need.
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
        // The deleter gives back the reference taken here when the last owner in the cache lets
        // the font go.
        if (graphics::D3DFont* made = AcquireFontForRecord(entry->font))
            AddBacklogFont(std::shared_ptr<graphics::D3DFont>(made, [](graphics::D3DFont* f) { f->Release(); }));
    }
    return last;
}

void UpdateBacklogScrollButtons() {
    BacklogView* view = ShownView();
    // When all pages fit in the rows there is nothing to scroll, so the buttons and the bar are
    // left alone.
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
    // The close request is carried out here because the cursor functions only work on values and
    // do not touch the view.
    if (step.close) CloseBacklogView();
    if (step.sound) PlayScrollSound();
    return step.result;
}

void OpenBacklogView(bool at_oldest) {
    auto& backlog = GetBacklog();
    // Asking again while the view is shown changes nothing, so its scroll position is kept.
    if (backlog.view) {
        if (backlog.view->shown) return;
        backlog.view.reset();  // still fading out: replaced at once
    }
    // Auto mode and skipping would otherwise move the story on behind the view. The skip flags are
    // cleared only when the MsgSkipLowCancel setting is 0.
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
    // The highlighted link would stay lit under the view.
    if (Links().active) ReleaseCurrentLinkGroup();
    // The view must be in place and have its queue and top set before FillBacklogRows runs, since
    // that function finds the view through the backlog and reads both.
    backlog.view = std::make_unique<BacklogView>();
    BacklogView& view = *backlog.view;
    view.queue = QueueOfBacklog();
    view.top = view.queue.oldest + (at_oldest ? 0 : view.queue.max_offset());
    const std::int32_t last = FillBacklogRows();
    // Opened at the oldest page, the first filled row is selected, which is not row 0 when few
    // pages sit at the bottom; otherwise the newest page is selected.
    view.selected_row = at_oldest ? FirstFilledBacklogRow(CursorOf(view)) : last;
    ScriptRuntime().input_block = backlog_input_block_seconds;
    for (CMenu* menu : CMenu::Menus()) {
        if (!menu || (menu->flags & popup_flag::hidden) != 0) continue;
        menu->flags |= popup_flag::hidden;
        // Only menus hidden here are noted, so closing does not reveal one that was already hidden
        // before.
        view.hidden_popup_menus.push_back(menu);
    }
    if (view.queue.count > backlog_view_rows) UpdateBacklogScrollButtons();
    auto& windows = MessageWindows();
    // ResetMessageWaits takes no window, so current is pointed at each shown window in turn and
    // restored after the loop.
    const std::int32_t current = windows.current;
    for (std::int32_t i = 0; i < 2; ++i) {
        view.windows_at_page_end[static_cast<std::size_t>(i)] =
            windows.windows[i].fade_state == MessageWindowRecord::shown;
        if (!view.windows_at_page_end[static_cast<std::size_t>(i)]) continue;
        windows.current = i;
        ResetMessageWaits(false);
    }
    windows.current = current;
    // The icon's state is saved before it is hidden, since closing restores it from this flag.
    view.mode_icon_shown = !ModeIcon().hidden;
    ModeIcon().hidden = true;
    if (ProcessSettings().VoiceSkip != 0 && AnyVoicePlaying()) StopAllVoices();
}

void CloseBacklogView() {
    // A second call during the fade finds no shown view and returns, so the fade is not started
    // again.
    BacklogView* view = ShownView();
    if (!view) return;
    // The flag is cleared first, so from here on ShownView finds nothing while this pointer stays
    // valid: the object is kept for its fade.
    view->shown = false;
    auto& windows = MessageWindows();
    const double fade = ProcessSettings().AdvEffectEnable != 0 ? backlog_fade_seconds : 0.0;
    for (std::int32_t i = 0; i < 2; ++i) {
        if (!view->windows_at_page_end[static_cast<std::size_t>(i)]) continue;
        // For each window that was shown at opening, windows in the remembered state are settled
        // first: shown when dual is set, else hidden. The window itself is then set to shown,
        // whatever the loop gave it.
        for (auto& w : windows.windows)
            if (w.fade_state == MessageWindowRecord::remembered)
                w.fade_state = windows.dual ? MessageWindowRecord::shown : MessageWindowRecord::hidden;
        windows.windows[i].fade_state = MessageWindowRecord::shown;
        windows.fade_timer = fade;
    }
    ModeIcon().hidden = !view->mode_icon_shown;
    ScriptRuntime().input_block = backlog_input_block_seconds;
    const auto& live = CMenu::Menus();
    // A menu may have been destroyed while the view was up, so each noted pointer is looked up
    // among the live menus before it is used.
    for (CMenu* menu : view->hidden_popup_menus)
        if (std::find(live.begin(), live.end(), menu) != live.end()) menu->flags &= ~popup_flag::hidden;
    view->hidden_popup_menus.clear();
    view->close_fade = fade;
    ClearBacklogFontCache();
    // The hover of a running link selection follows the cursor again.
    std::int32_t x = 0, y = 0;
    // The position is asked for last, and the message is posted only when it was obtained, so x
    // and y hold real coordinates.
    if (Links().active && Links().current < 0 && RequestedCursorMode() != 0 && GetCursorClientPosition(x, y))
        PostMessageToWindow(MainWindowHandle, platform::window::wm::mousemove, shell::GetMouseButtonState(),
                            platform::window::make_point_lparam(x, y));
    DIApplication.Poll(CDIApplication::poll_all);
}

bool ScrollBacklogUp(std::int32_t mode) {
    if (GetBacklog().entries.empty()) return false;
    BacklogView* view = ShownView();
    // Without a shown view this call opens one, provided that the script waits at a page in a
    // shown window and no menu or system flag forbids it. It still answers false, so a caller must
    // look at the view to learn that it opened. Mode 3 opens at the oldest page, other modes at
    // the newest.
    if (!view) {
        if (MessageWindows().page_waits && CurrentWindowShown() && TopProcessIsScript() && !SystemMenuOpen() &&
            !shell::SystemMenuService->save_load_menu_open() && !GetSystemFlag(system_flag::disable_input) &&
            !GetSystemFlag(system_flag::disable_log))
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
    // HasBacklogRow comes first: it rejects a row of -1 and ensures that the view and the entry
    // used below exist.
    if (!HasBacklogRow(row) || SystemMenuOpen() || !VoiceAudible()) return false;
    const BacklogEntry* entry = GetBacklog().At(static_cast<std::size_t>(CurrentBacklogView()->rows[static_cast<std::size_t>(row)]));
    for (const auto& voice : entry->voices)
        if (!voice.empty() && GetCharacterVoiceVolume(voice, false) > 0) return true;
    return false;
}

// ---------------------------------------------------------------- input

namespace {

// The cursor mode of a pointer over something to act on.
constexpr std::int32_t cursor_mode_pointing = 2;
// The row hit area ends this far left of the scene's right edge (the scroll bar).
constexpr std::int32_t row_hit_right_margin = 166;
// A drag holds while the cursor stays this near the thumb sideways.
constexpr std::int32_t drag_side_reach = 426;
// Seconds the wheel does not advance the story after the view closed.
constexpr double wheel_cooldown_after_close = 0.5;

// This state lasts from frame to frame, because repeats and held buttons can only be judged
// against earlier frames.
struct backlog_input_t {
    KeyRepeat repeat;
    std::uint16_t mouse_key = 0;  // the key the last left press produced
};

backlog_input_t& InputState() {
    static backlog_input_t state;
    return state;
}

// Used whenever something else takes the frame's input, so that neither a pending repeat nor a
// held mouse button carries over into later frames.
void ResetKeys() {
    InputState().repeat.Reset();
    InputState().mouse_key = 0;
}

bool LeftHeld() { return (DIApplication.mouse.buttons[0] & 0x80) != 0; }
bool LeftPressed() { return MouseButtonPressed(DIApplication, 0); }
bool KeyPressedNow(std::uint8_t key) { return KeyPressed(DIApplication, key); }
// Pad buttons counted from 0.
bool PadHeld(int button) { return PadButtonDown(DIApplication, button + 1); }
bool PadPressed(int button) { return PadButtonPressed(DIApplication, button + 1); }

void RequestPointingCursor() {
    if (RequestedCursorMode() != 0) SetCursorMode(cursor_mode_pointing);
}

bool Inside(const BacklogScrollRect& r, std::int32_t x, std::int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Step 4: the thumb follows a left-button drag. True when the drag took the
// input of the frame.
bool DragScrollBar(BacklogView& view, std::int32_t x, std::int32_t y) {
    BacklogScrollBar& bar = view.scroll_bar;
    if (!bar.shown) return false;
    const bool left = LeftHeld();
    // The thumb is taken by a held button, not just by a fresh press, so a cursor that reaches it
    // with the button down starts a drag too.
    if (!bar.dragging()) {
        if (!Inside(bar.thumb_rect, x, y)) return false;
        if (!left) {
            RequestPointingCursor();
            return false;
        }
        // The origin is where the thumb stands when the drag starts: a track of length 200 from y
        // 100 at position 5 of 20 gives 200 * 5 / 20 + 100 = 150. The lower bound of 1 on the
        // range prevents a division by zero.
        bar.drag_origin =
            static_cast<std::int32_t>(std::int64_t(bar.track_length) * bar.position / std::max(bar.range, 1)) +
            bar.track_top;
        bar.drag_start_y = y;
        bar.drag_offset = 0;
        bar.PlaceThumb();
        SetCursorMode(cursor_mode_pointing);
        return true;
    }
    if (!left) {
        // Releasing ends the drag and returns false, so the rest of the frame's input is still
        // handled.
        bar.drag_origin = backlog_no_drag;
        bar.PlaceThumb();
        return false;
    }
    const bool near = x > bar.thumb_rect.left - drag_side_reach && x < bar.thumb_rect.right + drag_side_reach;
    // The offset is measured from the start of the drag, so rounding does not add up over frames.
    // Too far sideways it becomes 0 and the list returns to where the drag began.
    bar.drag_offset = near ? y - bar.drag_start_y : 0;
    bar.PlaceThumb();
    SetCursorMode(cursor_mode_pointing);
    // The position under the thumb, rounded in single precision as the bar
    // always has; a track of no length has no position to take.
    if (bar.track_length > 0) {
        // Continuing the example, a drag of 13 down gives (13 - 100 + 150) * 20 = 1260, then 1260
        // / 200 + 0.5 = 6.8, cut to position 6.
        const std::int64_t product =
            (std::int64_t(bar.drag_offset) - bar.track_top + bar.drag_origin) * std::int64_t(bar.range);
        const float position = static_cast<float>(product) / static_cast<float>(bar.track_length) + 0.5f;
        const std::int32_t wanted = static_cast<std::int32_t>(std::trunc(position));
        // Negative results are dropped here; results past the end are clamped by
        // ScrollBacklogCursorTo.
        if (wanted != bar.position && wanted >= 0) (void)ScrollBacklogTo(wanted);
    }
    return true;
}

struct chosen_key_t {
    std::uint16_t key = 0;
    bool new_click = false;  // a mouse key of a left press this frame
    bool wheel = false;
};

// Step 5: the key of the frame, each later source replacing the earlier.
chosen_key_t ChooseKey(const BacklogView* view, std::int32_t x, std::int32_t y) {
    using namespace backlog_key;
    chosen_key_t chosen;
    const bool active = view && !SystemMenuOpen();
    if (active) {
        std::uint16_t mouse_key = 0;
        // The arrow buttons carry the mouse bit, which makes them scroll the list rather than move
        // the selection. A point on the track above or below the thumb acts as a page key without
        // that bit.
        if (view->up_button.HitTest(x, y)) {
            mouse_key = up | mouse;
        } else if (view->down_button.HitTest(x, y)) {
            mouse_key = down | mouse;
        } else if (view->scroll_bar.shown && Inside(view->scroll_bar.track, x, y)) {
            if (y < view->scroll_bar.thumb_rect.top) {
                mouse_key = page_up;
                RequestPointingCursor();
            } else if (y >= view->scroll_bar.thumb_rect.bottom) {
                mouse_key = page_down;
                RequestPointingCursor();
            }
        }
        auto& memory = InputState().mouse_key;
        if (LeftPressed()) {
            // A press away from the controls forgets the last one, so sliding
            // onto a control while held does nothing.
            memory = mouse_key;
            chosen.key = mouse_key;
            chosen.new_click = mouse_key != 0;
        } else if (LeftHeld() && mouse_key == memory) {
            chosen.key = mouse_key;
        }
    }
    auto& wheel = ScriptRuntime().wheel;
    const std::int32_t threshold = DIApplication.wheel_threshold;
    // A threshold of 0 turns the wheel off here. A wheel step replaces any mouse key and carries
    // the mouse bit, so it scrolls the list.
    if (threshold > 0 && wheel < -threshold) {
        chosen = {.key = static_cast<std::uint16_t>(down | mouse), .wheel = true};
        wheel = DIApplication.wheel_offset;
    } else if (threshold > 0 && wheel > threshold) {
        chosen = {.key = static_cast<std::uint16_t>(up | mouse), .wheel = true};
        wheel = -DIApplication.wheel_offset;
    }
    // The reset keeps a wheel step from being held back by the repeat delay of an equal key before
    // it.
    if (chosen.wheel) InputState().repeat.Reset();
    // Taking a key rebuilds the whole record, so the click and wheel marks of an earlier source
    // are dropped with its key.
    const auto take = [&](std::uint16_t key) { chosen = {.key = key}; };
    if (KeyHeld(vk::up) || KeyHeld(vk::numpad0 + 8)) take(up);
    if (KeyHeld(vk::down) || KeyHeld(vk::numpad0 + 2)) take(down);
    if (KeyHeld(vk::prior)) take(page_up);
    if (KeyHeld(vk::next)) take(page_down);
    if (KeyHeld(vk::home)) take(home);
    if (KeyHeld(vk::end)) take(end);
    // The closing keys count only while the view is active, so the same keys pressed during the
    // story are not taken here.
    if (active && (KeyPressedNow(vk::escape) || KeyPressedNow(vk::back) || CustomKeyPressed(5))) take(close);
    // The stick counts from nine tenths of its range, 900 of 1000. The lower bound of 1 keeps a
    // centred stick neutral when axis_max is 0.
    const std::int32_t zone = std::max(1, DIApplication.axis_max * 9 / 10);
    if (DIApplication.pad.stick_y <= -zone) take(up);
    if (DIApplication.pad.stick_y >= zone) take(down);
    if (PadHeld(4) || PadHeld(6)) take(page_up);
    if (PadHeld(5) || PadHeld(7)) take(page_down);
    if (active && PadPressed(1)) take(close);
    // This comes last so that it cancels the choice of every source above.
    if (GetSystemFlag(system_flag::disable_input)) chosen = {};
    return chosen;
}

// Step 6: one fired key acts; its sounds follow what became of the view.
void ActOnKey(const chosen_key_t& chosen, bool& handled) {
    using namespace backlog_key;
    // The state before the action is kept because opening and closing are recognised by comparing
    // it with the state afterwards; the scroll result alone does not tell.
    const bool before = IsBacklogActive();
    const bool by_mouse = (chosen.key & mouse) != 0;
    bool result = true;
    switch (chosen.key & ~mouse) {
    case close: CloseBacklogView(); break;
    case page_up: result = ScrollBacklogUp(2); break;
    case page_down: result = ScrollBacklogDown(2); break;
    case end: result = ScrollBacklogDown(3); break;
    case home: result = ScrollBacklogUp(3); break;
    case up: result = ScrollBacklogUp(by_mouse ? 1 : 0); break;
    case down: result = ScrollBacklogDown(by_mouse ? 1 : 0); break;
    default: break;
    }
    const bool after = IsBacklogShown();
    const bool refused_click = !result && chosen.new_click;
    // se001 marks a view that opened or a click that moved nothing, and se002 a view that closed.
    // Closing also marks the input as handled, so the key that closed the view is not used again.
    if (!before) {
        if (after || refused_click) SoundService->play_effect(u"se001");
    } else if (after) {
        if (refused_click) SoundService->play_effect(u"se001");
    } else {
        SoundService->play_effect(u"se002");
        ScriptRuntime().wheel_cooldown = wheel_cooldown_after_close;
        handled = true;
    }
}

// The row under the cursor holding an entry, else −1.
std::int32_t HoverRow(std::int32_t x, std::int32_t y) {
    const auto& screen = GameViewportRect;
    // A height of 720 with four rows gives 180 each, so y 400 from the top is row 2. Lines left
    // over by the division give a row past the last one, which HasBacklogRow refuses.
    const std::int32_t row_height = (screen.bottom - screen.top) / backlog_view_rows;
    if (row_height <= 0 || x < screen.left || x >= screen.right - row_hit_right_margin || y < screen.top ||
        y >= screen.bottom)
        return -1;
    const std::int32_t row = (y - screen.top) / row_height;
    return HasBacklogRow(row) ? row : -1;
}

// Plays the voices of the selected page again, named "@@" + file so they
// are told apart from the story's. False when voices are muted or no page
// is selected (the input is then not taken).
bool ReplaySelectedVoices(const BacklogView& view) {
    if (!VoiceAudible() || view.selected_row < 0 || view.selected_row > last_row) return false;
    const std::int32_t index = view.rows[static_cast<std::size_t>(view.selected_row)];
    const BacklogEntry* entry = index >= 0 ? GetBacklog().At(static_cast<std::size_t>(index)) : nullptr;
    if (!entry) return false;
    bool started = false;
    // The flag is set only around these PlayVoice calls and must be cleared afterwards, or voices
    // started later would count as replayed ones.
    Voices().backlog_replay = true;
    for (const auto& voice : entry->voices)
        if (!voice.empty() && PlayVoice(voice)) started = true;
    Voices().backlog_replay = false;
    // The next voice to start stops the replayed ones first.
    if (started) SavePoints().page_end_mark = 1;
    return true;
}

// Step 8: the row under the cursor is selected; a click or a confirm key
// replays the selected page's voices.
void SelectAndReplay(BacklogView& view, std::int32_t x, std::int32_t y, bool& handled) {
    const std::int32_t hover = HoverRow(x, y);
    const bool clicked_row = LeftPressed() && hover >= 0;
    // The hover selects only after the mouse moved or clicked, so a resting cursor does not undo a
    // selection made with the keys.
    if (clicked_row || x != view.last_mouse_x || y != view.last_mouse_y) {
        // Until a first position has been recorded the cursor selects nothing, so the row chosen
        // at opening is kept.
        if (view.last_mouse_x != backlog_no_mouse && hover >= 0 && hover != view.selected_row) {
            view.selected_row = hover;
            view.dirty = true;
            UpdateBacklogScrollButtons();
            PlayScrollSound();
        }
        view.last_mouse_x = x;
        view.last_mouse_y = y;
    }
    if (!clicked_row) {
        // Confirm keys act on the selected row, wherever the cursor is.
        const bool confirm = KeyPressedNow(vk::return_) || KeyPressedNow(vk::numpad_enter) || CustomKeyPressed(4) ||
                             PadPressed(0) || PadPressed(3);
        if (!confirm) {
            if (BacklogRowHasVoice(hover)) RequestPointingCursor();
            return;
        }
    }
    // Taken whether or not a voice started.
    if (ReplaySelectedVoices(view)) handled = true;
}

}  // namespace

void BacklogInput(std::int32_t mouse_x, std::int32_t mouse_y, double& frame_time, bool& handled) {
    // The fade counts down before any early return and with the real frame time, so it goes on
    // whatever takes the input.
    if (BacklogView* view = CurrentBacklogView()) view->close_fade = std::max(0.0, view->close_fade - frame_time);
    // The caller's frame time is replaced only at the end, after the repeat timer has used the
    // real one. The view is looked up again, so a frame in which it closed keeps its time.
    const auto frozen = [&] {
        if (frame_time > 0.0 && ShownView() && !SystemMenuOpen()) frame_time = backlog_frozen_frame_time;
    };
    const auto selection = [&] {
        // The view is fetched anew because the key handled before may have closed or created it.
        BacklogView* view = ShownView();
        if (view && !SystemMenuOpen() && !handled) SelectAndReplay(*view, mouse_x, mouse_y, handled);
        frozen();
    };
    if (handled || SystemMenuOpen()) {
        ResetKeys();
        return selection();
    }
    BacklogView* view = ShownView();
    // Without a shown view, keys are considered only where the backlog could open: at a page wait
    // in a shown window, with pages logged and no links present.
    if (!view && !(MessageWindows().page_waits && CurrentWindowShown() && !GetBacklog().entries.empty() &&
                   !Links().exist())) {
        ResetKeys();
        return selection();
    }
    // A drag takes the frame before any key is chosen, so the held button does not also page along
    // the track.
    if (view && DragScrollBar(*view, mouse_x, mouse_y)) {
        ResetKeys();
        return selection();
    }
    const chosen_key_t chosen = ChooseKey(view, mouse_x, mouse_y);
    if (InputState().repeat.Step(frame_time, chosen.key) != 0) ActOnKey(chosen, handled);
    // A wheel step leaves no running timer behind, yet its key is remembered as the last one.
    if (chosen.wheel) {
        InputState().repeat.Reset();
        InputState().repeat.last_key = chosen.key;
    }
    selection();
}

}  // namespace adv
