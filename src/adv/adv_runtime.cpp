#include "adv/adv_runtime.h"

#include <array>
#include <cmath>
#include <limits>

#include "adv/advance_modes.h"
#include "adv/animation_runner.h"
#include "adv/message_windows.h"
#include "adv/scenario_joins.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "olib/log_stream.h"
#include "olib/service.h"

namespace adv {

namespace {

// The flags' own words; the numbers that stand for state kept elsewhere
// (9, 10, 15, 16, 17, 18, 19, 22, 26) read and write that state instead.
std::array<std::uint32_t, system_flag::count>& words() {
    static std::array<std::uint32_t, system_flag::count> values{};
    return values;
}

bool in_range(int flag) { return flag >= 0 && flag < system_flag::count; }

// The flag's value as a word: set exactly when it holds 1.
std::uint32_t read_word(int flag) {
    namespace f = system_flag;
    const auto& windows = MessageWindows();
    switch (flag) {
        case f::adv_effect_enable: return ProcessSettings().AdvEffectEnable;
        case f::movie_skip: return ProcessSettings().MovieSkip;
        case f::msg_skip_low_cancel: return ProcessSettings().MsgSkipLowCancel;
        case f::skip_render: return static_cast<std::uint32_t>(shell::Shell().skip_drawing_request);
        case f::msg_upper: return static_cast<std::uint32_t>(windows.current);
        case f::face_right: return windows.face_right ? 1u : 0u;
        case f::multi_msg: return windows.dual ? 1u : 0u;
        case f::strict_wait_skipped: return AdvanceModes().timed_wait_state == -1 ? 1u : 0u;
        case f::debug_msg_flag: return static_cast<std::uint32_t>(orvik::LOG::thread_log_switch());
        default: return words()[flag];
    }
}

void write_word(int flag, std::uint32_t value) {
    namespace f = system_flag;
    auto& windows = MessageWindows();
    switch (flag) {
        case f::adv_effect_enable: ProcessSettings().AdvEffectEnable = value; break;
        case f::movie_skip: ProcessSettings().MovieSkip = value; break;
        case f::msg_skip_low_cancel: ProcessSettings().MsgSkipLowCancel = value; break;
        case f::skip_render:
            shell::Shell().skip_drawing_request = static_cast<std::int32_t>(value);
            shell::Shell().redraw_request = static_cast<std::int32_t>(value);
            break;
        // The window index only ever selects one of the two windows.
        case f::msg_upper: windows.current = value != 0 ? 1 : 0; break;
        case f::face_right: windows.face_right = value != 0; break;
        case f::multi_msg: windows.dual = value != 0; break;
        case f::strict_wait_skipped: {
            auto& state = AdvanceModes().timed_wait_state;
            if (value == 1) state = -1;
            else if (state == -1) state = 0;
            break;
        }
        case f::debug_msg_flag: orvik::LOG::set_thread_log_switch(static_cast<std::int32_t>(value)); break;
        default: words()[flag] = value; break;
    }
}

}  // namespace

bool GetSystemFlag(int flag) { return in_range(flag) && read_word(flag) == 1; }

void StoreSystemFlag(int flag, bool on) {
    if (in_range(flag)) write_word(flag, on ? 1u : 0u);
}

bool SetSystemFlag(int flag, std::uint8_t value) {
    namespace f = system_flag;
    if (!in_range(flag)) return false;
    switch (flag) {
        case f::disable_system_menu:
        case f::msg_skip_low_cancel:
        case f::strict_wait_skipped: return false;  // read only for the scripts
        case f::msg_skip_flag:
        case f::msg_skip_mode:
            // The state the number reads is changed through the mode toggle only.
            if (GetSystemFlag(flag) != (value != 0)) ToggleSkipMode();
            return false;
        case f::disable_skip: StoreSystemFlag(f::msg_skip_mode, false); break;
        case f::disable_input: SwitchModesOff(); break;
        case f::disable_log:
            if (read_word(flag) != 0 && IsBacklogShown()) CloseBacklogView();
            break;
        case f::enable_realtime_scene:
            // Real time counts from now, not from a step long ago.
            if (value != 0) RestartWaitClock();
            break;
        case f::multi_msg:
            if ((value != 0) != GetSystemFlag(flag)) {
                for (auto& w : MessageWindows().windows) {
                    w.fade_state = MessageWindowRecord::hidden;
                    w.page_lines = -1;
                }
                ResetMessageWindows(false);
            }
            break;
        case f::skip_render: {
            const bool before = shell::Shell().skip_drawing_request == 1;
            write_word(flag, value);
            return before;
        }
        case f::debug_msg_flag: {
            const bool before = GetSystemFlag(flag);
            write_word(flag, value);
            return before;
        }
        default: break;
    }
    const bool before = read_word(flag) == 1;
    write_word(flag, value);
    return before;
}

void ResetSystemFlag(int flag) {
    namespace f = system_flag;
    if (!in_range(flag)) return;
    switch (flag) {
        case f::adv_effect_enable:
        case f::movie_skip: return;  // the settings stay as the player left them
        case f::strict_wait_skipped: StoreSystemFlag(flag, false); return;
        case f::load_enable:
        case f::restart_enable:
        case f::debug_msg_flag: (void)SetSystemFlag(flag, 1); return;
        default: (void)SetSystemFlag(flag, 0); return;
    }
}

void ResetSystemFlags() {
    // 9, 10 and 15 are the settings, 17 to 19 the message windows' (reset
    // with them), 22 follows the timed wait and 26 is the thread's own.
    words().fill(0);
    words()[system_flag::load_enable] = 1;
    words()[system_flag::save_enable] = 1;
    words()[system_flag::restart_enable] = 1;
    shell::Shell().skip_drawing_request = 0;
    shell::Shell().redraw_request = 0;
}

scene_backdrop_t& SceneBackdrop() {
    static scene_backdrop_t backdrop;
    return backdrop;
}

std::int32_t SaturateToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// A voice cue of an animation plays like a script's voice; a file that
// cannot be played is passed over.
void PlayAnimationVoice(std::u16string_view file) { (void)PlayVoice(file); }

}  // namespace adv
