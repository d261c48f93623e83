/*
 * Runs the script process for one frame. Update fills a frame_t, walks update_steps in table order
 * and then runs update_tail; a step that answers false jumps straight to the tail. The early steps
 * move timers, wheel, effects and cursor, the middle ones turn input into page advances or
 * cancels, and the last runs the script if nothing holds it back. They work together through
 * frame_t and the shared states of ScriptRuntime, MessageWindows and AdvanceModes: a step that
 * uses up the input sets `handled`, so order decides who gets a press. ScriptProcessCallback
 * creates and releases the processes.
 */
#include "adv/script_process.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string>
#include <utility>

#include "adv/adv_entry.h"
#include "adv/adv_runtime.h"
#include "adv/animation_runner.h"
#include "adv/backlog_view.h"
#include "adv/links.h"
#include "adv/scenario_joins.h"
#include "adv/script_services.h"
#include "adv/touch_areas.h"
#include "app/d3d_application.h"
#include "app/platform_utilities.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "olib/debug_overlay.h"
#include "olib/effect_services.h"
#include "olib/shell_services.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/window.h"
#include "script/save_slots.h"
#include "script/script_call.h"

namespace adv {

namespace vk = platform::input::vk;
namespace wm = platform::window::wm;

CScriptProcess::CScriptProcess(std::int32_t depth) : CProcess("Script"), frame_depth(depth) {}

script_runtime_t& ScriptRuntime() {
    static script_runtime_t state;
    return state;
}

// The lock is a count, so several holders can overlap; step_script does not run the script until
// it is back at zero.
ScriptAdvanceLock::ScriptAdvanceLock() : held_(true) { ++ScriptRuntime().advance_lock; }

void ScriptAdvanceLock::Release() {
    // A second Release of the same lock does nothing; otherwise it would take away the count of
    // another holder.
    if (!held_) return;
    held_ = false;
    --ScriptRuntime().advance_lock;
}

std::int32_t ScriptProcessCallback(ScriptHost* host, std::int32_t message, std::int32_t, std::uint32_t) {
    auto& stack = ProcessStack();
    switch (message) {
    case 3:
        return !stack.empty() && stack.back() && stack.back()->IsNamed("Script") ? 1 : 0;
    case 4: {
        // The depth handed over is the index of the host's innermost frame: 3 frames give 2, and
        // no host or no frames give -1.
        const auto frames = host ? static_cast<std::int32_t>(host->frames.size()) : 0;
        new CScriptProcess(frames - 1);  // the process stack holds it; message 5 releases it
        return 1;
    }
    case 5:
        if (!stack.empty() && stack.back()) {
            // Drops one reference of the top process and deletes it when none is left, so a
            // process with another holder outlives this message.
            CProcess* top = stack.back();
            if (--top->reference_count <= 0) delete top;
        }
        return 1;
    default:
        return 1;
    }
}

// ------------------------------------------------------------ input tests

bool CustomKeyPressed(std::size_t slot) {
    // A setting of 0 means that the slot has no key, and such a slot never counts as pressed.
    const auto key = GetKeyCustomSetting(slot);
    return key != 0 && KeyPressed(DIApplication, key);
}

namespace input {

const CDIApplication& di() { return DIApplication; }
bool held(std::uint8_t key) { return (di().keys[key] & 0x80) != 0; }
bool pressed(std::uint8_t key) { return KeyPressed(di(), key); }
bool custom_pressed(std::size_t slot) { return CustomKeyPressed(slot); }
// Pad buttons counted from 0.
bool pad_pressed(int button) { return PadButtonPressed(di(), button + 1); }
bool mouse_pressed(int button) { return MouseButtonPressed(di(), button); }
bool mouse_held(int button) { return (di().mouse.buttons[button] & 0x80) != 0; }
// Nine tenths of the axis range in whole numbers: axis_max 1000 gives 900. The lower bound of 1
// keeps a centred stick (0) from passing the `>= zone` tests when the range is 0 or 1.
std::int32_t dead_zone() { return std::max(1, di().axis_max * 9 / 10); }

}  // namespace input

namespace {

void post_key(std::uint8_t key, std::intptr_t lparam) {
    PostMessageToWindow(MainWindowHandle, wm::keydown, key, lparam);
}

// What one frame of Update carries from step to step.
struct frame_t {
    // Usable up to the script step only: RunScript may release the process this refers to.
    CScriptProcess& process;
    double dt;
    bool handled = false;
    std::int32_t ticks = 0;
    bool cursor_inside = false;
    // The cursor in client coordinates; the lowest value while the main
    // window is not active.
    std::int32_t cursor_x = std::numeric_limits<std::int32_t>::min();
    std::int32_t cursor_y = std::numeric_limits<std::int32_t>::min();
};

// A step answers false when the frame goes straight to the tail.
using step_t = bool (*)(frame_t& f);

bool step_timers(frame_t& f) {
    auto& r = ScriptRuntime();
    // The frame in which the block runs out is still blocked: 0.010 left and a step of 0.016 give
    // -0.006 with `handled` set, and input counts again from the next frame.
    if (r.input_block > 0.0) {
        r.input_block -= f.dt;
        f.handled = true;
    }
    if (r.wheel_cooldown > 0.0) r.wheel_cooldown -= f.dt;
    return true;
}

bool step_wheel(frame_t& f) {
    auto& r = ScriptRuntime();
    if (!WheelEnable || DIApplication.wheel_threshold <= 0) return true;
    // While input is blocked the wheel total is held at its rest value, so turns made in that time
    // do not add up to an advance afterwards.
    if (GetSystemFlag(system_flag::disable_input) || f.handled || SystemMenuOpen())
        r.wheel = DIApplication.wheel_offset;
    else
        r.wheel += DIApplication.mouse.wheel;
    return true;
}

bool step_effects(frame_t& f) {
    StepSceneEffects(f.dt);
    return true;
}

bool step_ticks(frame_t& f) {
    // Whole milliseconds for the automatic countdown. A positive step counts as at least 1, since
    // a step of 0.0004 s would otherwise truncate to 0 and the countdown would stand still at very
    // high frame rates.
    f.ticks = f.dt <= 0.0 ? 0 : std::max(1, SaturateToInt32(f.dt * 1000.0));
    return true;
}

bool step_active_window(frame_t&) {
    // Another active window ends the steps here: no input is read and the script does not run, but
    // timers, wheel and effects have already moved and the tail still follows. No active window at
    // all lets the frame go on.
    const window_handle_t active = GetActiveWindow();
    return active == MainWindowHandle || active == nullptr;
}

bool step_viewer(frame_t&) {
    static constexpr std::string_view word = "plindgow";
    if (!shell::Shell().window_mode || VariableViewer().open) return true;
    std::string* typed = ShellService->typed_characters();
    if (!typed || !orvik::debug_overlay::match_typed(*typed, word)) return true;
    OpenVariableViewer();
    return true;
}

bool step_mode_icon(frame_t&) {
    const mode_icon_t& icon = ModeIcon();
    // The `attempted` flag keeps an icon without a sprite from being created again on each frame.
    if (!icon.sprite && !(icon.flags & mode_icon_t::attempted)) CreateModeIcon();
    return true;
}

bool step_processes_beneath(frame_t& f) {
    UpdateProcessBeneathScript(f.dt);
    return true;
}

bool step_touch_areas(frame_t& f) {
    UpdateTouchAreas(f.dt);
    return true;
}

bool step_pad_keys(frame_t& f) {
    if (!Links().exist()) return true;
    auto& r = ScriptRuntime();
    // PadButtonDown counts buttons from 1 and input::pad_pressed from 0, so button 2 here is the
    // one tested as pad_pressed(1) below.
    if (!PadButtonDown(DIApplication, 2) && !input::held(vk::space) && !input::held(vk::escape))
        r.link_cancel_latch = false;
    // Clamped at exactly 0, because the tests below compare with 0.0 to see whether a repeat is
    // due.
    r.pad_repeat = std::max(0.0, r.pad_repeat - f.dt);
    std::uint16_t key = 0;
    const std::int32_t zone = input::dead_zone();
    const auto x = DIApplication.pad.stick_x, y = DIApplication.pad.stick_y;
    if (input::pad_pressed(0) || input::pad_pressed(3)) key = vk::return_;
    else if (input::pad_pressed(1)) key = vk::space;
    else if (y <= -zone) key = vk::up;
    else if (y >= zone) key = vk::down;
    else if (x <= -zone) key = vk::left;
    else if (x >= zone) key = vk::right;
    // A changed key is due at once and counts as a first press. Buttons win over the stick, and up
    // or down over left or right, so a diagonal gives one key.
    if (key != r.pad_key) {
        r.pad_repeat = 0.0;
        r.pad_first = true;
    }
    if (key != 0 && r.pad_repeat == 0.0) {
        // Holding the stick down posts the key at once with 0x4001, then after repeat_delay with
        // 1, and from there with 1 at each repeat_interval.
        post_key(static_cast<std::uint8_t>(key), r.pad_first ? 0x4001 : 1);
        r.pad_repeat = r.pad_first ? DIApplication.repeat_delay : DIApplication.repeat_interval;
    }
    r.pad_first = r.pad_repeat == 0.0;
    r.pad_key = key;
    return true;
}

bool step_pad_skip(frame_t& f) {
    if (input::pad_pressed(3) && !f.handled && !SystemMenuOpen()) {
        ToggleSkipMode();
        // Button 3 is also one of the advance inputs; without this the press that toggles the skip
        // would turn the page in step_advance as well.
        f.handled = true;
    }
    return true;
}

bool step_skip_test(frame_t& f) {
    const bool skipping = IsSkipInputActive();
    // Compared with the state in effect before the new one is stored. A frame in which skipping
    // starts or stops uses up its input, so the same press does not also advance the text.
    if (skipping != SkipInEffect()) f.handled = true;
    StoreSystemFlag(system_flag::msg_skip_flag, skipping);
    auto& windows = MessageWindows();
    if (skipping) {
        // Skip takes precedence over the automatic mode, which is switched off rather than left to
        // resume afterwards.
        if (AutoModeOn()) {
            SetAutoModeOff();
            f.handled = true;
        }
        windows.fade_timer = 0.0;
    } else {
        windows.fade_timer = std::max(0.0, windows.fade_timer - f.dt);
    }
    return true;
}

bool step_cursor(frame_t& f) {
    std::int32_t x = -2147483647 - 1, y = -2147483647 - 1;
    f.cursor_inside = false;
    // The right and bottom edges lie outside: with a rectangle from 0 to 800, x = 799 is inside
    // and 800 is not. If the position cannot be read, the cursor counts as outside.
    if (IsMainWindowActive() && GetCursorClientPosition(x, y))
        f.cursor_inside = x >= ClientDrawRect.left && x < ClientDrawRect.right && y >= ClientDrawRect.top &&
                          y < ClientDrawRect.bottom;
    f.cursor_x = x;
    f.cursor_y = y;
    return true;
}

bool any_latched_input() {
    using namespace input;
    // Directions are tested as held, the other keys as pressed.
    for (std::uint8_t key : {vk::left, vk::up, vk::right, vk::down, std::uint8_t(vk::numpad0 + 2),
                             std::uint8_t(vk::numpad0 + 4), std::uint8_t(vk::numpad0 + 6),
                             std::uint8_t(vk::numpad0 + 8)})
        if (held(key)) return true;
    for (std::uint8_t key : {vk::return_, vk::numpad_enter, vk::escape, vk::back})
        if (pressed(key)) return true;
    if (custom_pressed(4) || custom_pressed(5)) return true;
    const std::int32_t zone = dead_zone();
    if (std::abs(DIApplication.pad.stick_x) >= zone || std::abs(DIApplication.pad.stick_y) >= zone) return true;
    return pad_pressed(0) || pad_pressed(1) || pad_pressed(2) || pad_pressed(3);
}

bool step_input_latch(frame_t&) {
    auto& r = ScriptRuntime();
    // The tail sets the latch while another process is on top. It opens in the first frame without
    // any of these inputs, so a key still held from that process does not operate the message
    // buttons or the backlog.
    if (r.input_latch && !any_latched_input()) r.input_latch = false;
    return true;
}

bool step_message_buttons(frame_t& f) {
    // The slide goes on while the latch is set; only the input waits. The cursor values come from
    // step_cursor, which has to run earlier in the frame.
    RunMessageButtonSlide(f.dt);
    if (!ScriptRuntime().input_latch) {
        BacklogInput(f.cursor_x, f.cursor_y, f.dt, f.handled);
        RunMessageButtonInput(f.dt, f.handled, f.cursor_inside);
    }
    return true;
}

bool step_cancel_label(frame_t& f) {
    using namespace input;
    // Answers only while a page waits and the script has set a cancel label; otherwise the press
    // is left to the later steps.
    if (GetSystemFlag(system_flag::disable_input) || !MessageWindows().page_waits || f.process.cancel_label.empty())
        return true;
    const bool fired = (mouse_pressed(1) && f.cursor_inside) || pressed(vk::escape) || pressed(vk::back) ||
                       pressed(vk::space) || custom_pressed(5) || pad_pressed(1) || pad_pressed(2);
    if (!fired) return true;
    // The script learns of the cancel through this flag. Clearing page_waits below lets
    // step_script run it in this same frame unless a countdown or lock holds it, and `handled`
    // keeps step_advance from taking the press too.
    if (CScriptProcess* script = UppermostScriptProcess()) script->cancel_input = true;
    SoundService->play_effect(u"se002");
    MessageWindows().page_waits = false;
    ScriptRuntime().wheel = DIApplication.wheel_offset;
    f.handled = true;
    DIApplication.Poll(CDIApplication::poll_all);  // the press is not seen twice
    return true;
}

bool step_advance(frame_t& f) {
    using namespace input;
    auto& r = ScriptRuntime();
    const std::int32_t zone = dead_zone();
    bool stick_edge = false;
    // One push of the stick gives one advance. With a zone of 900, y = 0 arms the latch, 950
    // fires, 1000 does nothing more, and a value under 900 arms it again. This stands before the
    // input checks so that the latch follows the stick in blocked frames too.
    if (DIApplication.pad.stick_y < zone) {
        r.stick_down_latch = true;
    } else if (r.stick_down_latch) {
        stick_edge = true;
        r.stick_down_latch = false;
    }
    if (GetSystemFlag(system_flag::disable_input) || f.handled || SystemMenuOpen() || IsBacklogShown())
        return true;
    const std::int32_t threshold = DIApplication.wheel_threshold;
    const bool active = IsMainWindowActive();
    const bool wheel_advance = IsWheelAdvance();
    const bool shown = CurrentWindowShown();
    // Escape, back and custom slot 5 advance only while the window is not shown; with the window
    // shown, escape and slot 5 belong to step_cancel_input. The left button needs the cursor
    // inside the drawing area, the keys do not.
    const bool advance =
        wheel_advance || stick_edge || r.wheel_advance_latch || (mouse_pressed(0) && f.cursor_inside) ||
        (!shown && (pressed(vk::escape) || pressed(vk::back) || custom_pressed(5))) || pressed(vk::return_) ||
        pressed(vk::numpad_enter) || custom_pressed(4) || pressed(vk::down) ||
        pressed(std::uint8_t(vk::numpad0 + 2)) || custom_pressed(1) || pad_pressed(0) || pad_pressed(3);
    if (!advance) {
        // Rolling the wheel away from the reader never advances.
        if (active && r.wheel > threshold && r.wheel_cooldown <= 0.0) r.wheel = DIApplication.wheel_offset;
        return true;
    }
    (void)MoveCursorOffButtonsAtCursor(f.cursor_inside);
    // Cleared before the cases below, since the wheel case may set it again.
    r.wheel_advance_latch = false;
    auto& windows = MessageWindows();
    auto& modes = AdvanceModes();
    if (windows.page_waits) {
        // The first press on a page still being written only completes its text; turning the page
        // takes another.
        if (shown && !AllTextSegmentsShown()) {
            CompleteTextReveal();
            if (wheel_advance) {
                // A wheel turn does both: it completes the text now, and the latch makes the next
                // frame that accepts input advance again without a further turn.
                r.wheel_advance_latch = true;
            } else if (modes.remaining_auto_wait > 0.0) {
                if (ProcessSettings().MsgAutoNoVoiceToSkip != 0 && AutoModeOn())
                    modes.auto_countdown = 0;
                else
                    modes.auto_countdown = SaturateToInt32(modes.remaining_auto_wait * 1000.0);
                // The remaining wait, in seconds, has become the countdown in milliseconds (1.5
                // becomes 1500), so it is cleared lest it be applied twice.
                modes.remaining_auto_wait = 0.0;
            }
        } else if (shown) {
            CurrentMessageWindow().page_lines = -1;
            windows.page_waits = false;
            // State -1 marks a timed wait that was cut short; step_script sets 0 when the deadline
            // passes by itself.
            if (modes.timed_wait_state == 1) modes.timed_wait_state = -1;
            modes.auto_countdown = 0;
            modes.timed_wait_deadline = 0.0;
            ResetMessageWaits(true);
            StopVoicesOnSkip();
            if (!mouse_held(0)) SetCursorMode(0);
        } else {
            HideOtherMessageWindows();
            SetModeIconVisible(true);
        }
    }
    // A choice menu open (popup menus shown) keeps the skip with "MsgSkipLowCancel".
    if (!(ProcessSettings().MsgSkipLowCancel != 0 && !PopupMenusAllHidden()))
        StoreSystemFlag(system_flag::msg_skip_mode, false);
    f.handled = true;
    r.wheel = DIApplication.wheel_offset;
    // Also ends a timed wait when no page was waiting, a case the branches above leave alone.
    if (modes.timed_wait_deadline != 0.0) {
        modes.timed_wait_deadline = 0.0;
        modes.timed_wait_state = -1;
    }
    return true;
}

bool step_reveal(frame_t& f) {
    auto& reveal = TextReveal();
    reveal.clock += f.dt;
    if (!AllTextSegmentsShown() && CreateMessageLayers()) {
        // Index loop: a draw routine may queue further entries.
        for (std::size_t i = 0; i < reveal.queue.size(); ++i) {
            auto& entry = reveal.queue[i];
            // A negative start marks an entry already drawn, a start beyond the clock one not yet
            // due: at clock 0.5, an entry of 0.2 is drawn and one of 0.7 waits.
            if (entry.start < 0.0 || entry.start > reveal.clock) continue;
            entry.start = -1.0;
            // Drawn from a copy, because the draw routine may add to the queue and move its
            // entries, which would leave `entry` dangling. The start is marked beforehand so that
            // the entry is not drawn twice.
            glyph_draw_t drawn = entry;
            entry.font.reset();
            if (drawn.draw) drawn.draw(drawn);
        }
    }
    SetModeIconVisible(AllTextSegmentsShown());
    return true;
}

bool step_cancel_input(frame_t& f) {
    using namespace input;
    if (GetSystemFlag(system_flag::disable_input) || f.handled || SystemMenuOpen()) return true;
    if (!(CurrentMessageWindow().page_lines > 0 || IsBacklogShown())) return true;
    const bool fired = (mouse_pressed(1) && f.cursor_inside) || pressed(vk::space) || pressed(vk::escape) ||
                       custom_pressed(5) || pad_pressed(1);
    if (!fired) return true;
    auto& windows = MessageWindows();
    // One press undoes one thing, in this order: skip or automatic mode, then the backlog, then
    // the message window.
    if (SkipRequested() || AutoModeOn()) {
        SwitchModesOff();
    } else if (IsBacklogShown()) {
        CloseBacklogView();
        SoundService->play_effect(u"se002");
    } else if (windows.page_waits) {
        const std::int32_t current = windows.current;
        if (CurrentWindowShown()) ResetMessageWaits(false);
        else HideOtherMessageWindows();
        // The window selected before the calls stays the current one, and the icon below is set
        // for that window.
        windows.current = current;
        SetModeIconVisible(CurrentWindowShown());
        StopVoicesOnSkip();
        SwitchModesOff();
    }
    return true;
}

bool step_post_advance_delay(frame_t& f) {
    auto& modes = AdvanceModes();
    // Clamped at exactly 0, since step_script waits as long as the delay differs from 0.0.
    if (SkipInEffect()) modes.post_advance_delay = 0.0;
    else modes.post_advance_delay = std::max(0.0, modes.post_advance_delay - f.dt);
    if (GetSystemFlag(system_flag::disable_input) || GetSystemFlag(system_flag::disable_skip))
        StoreSystemFlag(system_flag::msg_skip_mode, false);
    return true;
}

bool step_script(frame_t& f) {
    auto& modes = AdvanceModes();
    auto& windows = MessageWindows();
    // Any one of these holds the script, and with it the countdowns below, which stand still
    // rather than run out behind a menu or the backlog.
    if (modes.post_advance_delay != 0.0 || ScriptRuntime().advance_lock != 0 || !PopupMenusAllHidden() ||
        SystemMenuOpen() || IsBacklogShown())
        return true;
    // 1. An automatic advance waits for the voices.
    if (AutoModeOn() && modes.auto_countdown > 0) {
        // The countdown does not start to fall until the last voice has ended, so the interval is
        // a pause after the speech.
        if (AnyVoicePlaying()) return true;
        StopAllVoices();
    }
    // 2. Countdowns.
    if (SkipInEffect()) {
        modes.auto_countdown = 0;
        modes.timed_wait_deadline = 0.0;
        if (modes.timed_wait_state == 1) modes.timed_wait_state = -1;
    } else {
        // With 40 left and 16 ticks a frame, the countdown goes to 24, then 8; in the third frame
        // 8 no longer exceeds 16, so the page ends and the script may go on at once.
        if (modes.auto_countdown > f.ticks) {
            modes.auto_countdown -= f.ticks;
            return true;
        }
        if (modes.auto_countdown > 0) {
            windows.page_waits = false;
            // With two windows the page that ends is the one that is not current: current 0 ends
            // window 1, and the reverse.
            const std::int32_t which = windows.dual ? 1 - windows.current : windows.current;
            windows.windows[which == 1 ? 1 : 0].page_lines = -1;
            modes.auto_countdown = 0;
        }
        if (modes.timed_wait_deadline != 0.0) {
            // The deadline is a point on the platform clock, not a remaining time, so it does not
            // depend on the frame steps.
            if (platform::clock::seconds() < modes.timed_wait_deadline) return true;
            modes.timed_wait_deadline = 0.0;
            modes.timed_wait_state = 0;
        }
    }
    // 3. A waiting page.
    if (windows.page_waits) {
        if (AutoModeOn()) {
            // Turns the wait for the reader into a countdown: the wait is put aside, and later
            // frames enter the countdown branch above until it runs out and the script goes on.
            windows.saved_page_waits = windows.page_waits;
            windows.page_waits = false;
            modes.auto_countdown = modes.auto_interval = static_cast<std::int32_t>(ProcessSettings().MsgAutoInterval);
            ShowModeIconBegin();
            return true;
        }
        // With neither automatic mode nor skip the page stays until step_advance or
        // step_cancel_label clears page_waits.
        if (!SkipInEffect()) return true;
        if (IsBacklogShown()) {
            CloseBacklogView();
            return true;
        }
        // Skipping ends the page as a reader's advance does, then falls through to run the script
        // in the same frame.
        windows.page_waits = false;
        CurrentMessageWindow().page_lines = -1;
        ResetMessageWaits(true);
        StopVoicesOnSkip();
        SetCursorMode(0);
    }
    // 4. to 7.
    windows.saved_page_waits = false;
    modes.auto_interval = 0;
    auto& marks = ReadMarkState();
    // `changed` is cleared only after a successful save, so a failed one is tried again when the
    // script next runs on an unread page.
    if (marks.current_page_unread && marks.changed && SaveReadMarks(ReadMarksPath())) marks.changed = false;
    if (VariableViewer().open) RefreshVariableViewer();
    // The script may release its own process in here, which is why this step has to stay last in
    // update_steps.
    if (GetScriptHost()) RunScript();
    return true;
}

// The order of the frame; the tail runs after them whatever happened.
constexpr step_t update_steps[] = {
    step_timers,        step_wheel,       step_effects,         step_ticks,        step_active_window,
    step_viewer,        step_mode_icon,   step_processes_beneath, step_touch_areas, step_pad_keys,
    step_pad_skip,      step_skip_test,   step_cursor,          step_input_latch,  step_message_buttons,
    step_cancel_label,  step_advance,     step_reveal,          step_cancel_input, step_post_advance_delay,
    step_script,
};

void update_tail(frame_t& f) {
    UpdateWaitClock(f.dt);
    // The periodic capture's clock; the draw takes the intervals off it.
    if (ScriptRuntime().capture_interval > 0.0) ScriptRuntime().capture_clock += f.dt;
    SelectBackBufferTarget();
    UpdateSnapshotReadiness();
    StepBackgroundVoices(f.dt);
    auto& r = ScriptRuntime();
    // Read after the steps, so a process the script has just started is seen in the same frame.
    CProcess* top = CProcess::Top();
    if (top && !top->IsNamed("Script") && !top->IsNamed("SystemMenu")) {
        ResetMessageWindows(!r.keep_scene && !top->IsNamed("Camp"));
        // Good for one change of process only; the script has to ask again for the next.
        r.keep_scene = false;
        r.input_latch = true;
    }
    // The restart replaces the runtime this frame ran on, this process
    // included: like the load below, only here, once the script has returned.
    if (r.restart_request) ExecRestartScript();
    // A script's direct load replaces the state it ran on: only here, once
    // its call has returned.
    if (const std::int32_t slot = std::exchange(r.load_request, -1); slot >= 0)
        (void)LoadGameData(load_command_first + slot);
}

}  // namespace

// Searches from the top of the stack down, so a script is found beneath a menu or other process;
// null when there is none.
CScriptProcess* UppermostScriptProcess() {
    auto& stack = ProcessStack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (*it && (*it)->IsNamed("Script")) return dynamic_cast<CScriptProcess*>(*it);
    return nullptr;
}

std::int32_t CScriptProcess::Update(double seconds) {
    frame_t frame{*this, seconds};
    frame.handled = ScriptRuntime().input_block > 0.0;
    for (step_t step : update_steps)
        if (!step(frame)) break;
    // A label that returned in the script step has released this process:
    // the tail reads the runtime's state only, never the process.
    update_tail(frame);
    return 1;
}

void StepSceneEffects(double step) {
    ScreenContext::Refresh();
    ApplyEffectLights();
    // Effects are updated with only the top bit of the mask set. The former mask is put back so
    // that updates made elsewhere keep their own selection.
    const auto saved = EffectUpdateMask;
    EffectUpdateMask = static_cast<std::int32_t>(0x80000000u);
    UpdateEffects(step);
    EffectUpdateMask = saved;
    ScreenContext::MarkStale();  // clears the pending flags only when the first is set
}

void UpdateProcessBeneathScript(double step) {
    auto& stack = ProcessStack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        CProcess* p = *it;
        // A missing entry or one with `updates` off ends the search, so whatever lies beneath it
        // stands still. The test comes before the names, so it holds for scripts and menus too.
        if (!p || !p->updates) break;
        if (p->IsNamed("Script") || p->IsNamed("SystemMenu")) continue;
        // Only the nearest other process moves: with A, B and Script from bottom to top, B is
        // updated and A is not. Leaving the loop at once also means the iterator is not used after
        // an Update that may change the stack.
        p->Update(step);
        break;
    }
}

}  // namespace adv
