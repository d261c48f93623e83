#include "adv/adv_entry.h"

#include <lua.hpp>

#include <algorithm>
#include <climits>
#include <cmath>

#include "adv/adv_runtime.h"
#include "adv/advance_modes.h"
#include "adv/animation_runner.h"
#include "adv/backlog.h"
#include "adv/backlog_view.h"
#include "adv/choices.h"
#include "adv/links.h"
#include "adv/message_pages.h"
#include "adv/message_windows.h"
#include "adv/save_snapshot.h"
#include "adv/scenario_joins.h"
#include "adv/scene_objects.h"
#include "adv/script_process.h"
#include "adv/sound_commands.h"
#include "adv/text_speed.h"
#include "adv/touch_areas.h"
#include "app/ds_sound.h"
#include "app/music_stream.h"
#include "app/neighbour_services.h"
#include "app/net_service.h"
#include "app/settings.h"
#include "files/debug_print.h"
#include "olib/effect_services.h"
#include "olib/process.h"
#include "olib/scenario_services.h"
#include "olib/service.h"
#include "olib/shell_services.h"
#include "olib/unbuilt.h"
#include "olib/unit_model_services.h"
#include "platform/text.h"
#include "script/save_slots.h"
#include "script/script_call.h"
#include "script/script_host.h"
#include "script/script_vars.h"

namespace adv {

null_toplevel_menus_service_t null_toplevel_menus;
orvik::service::slot_t<toplevel_menus_service_t> ToplevelMenusService("top-level menus", null_toplevel_menus);

namespace {

// The script whose label "top" the start-up enters; "restart" is its label too.
constexpr char16_t entry_script[] = u"trial";
constexpr std::int32_t silent_volume = -10000;
// A replay that ends no page in this many steps in a row would never reach
// its target (a label changed since the save, or one that idles): it ends.
constexpr std::int32_t idle_step_limit = 36000;

// The units the reset calls that are not in the program yet.
const orvik::unbuilt::piece_t scene_units_piece("the battle data's reset of the scene units (ResetSceneUnits)");

// The file of the innermost frame for a null file; empty when there is none.
std::u16string entry_file(const ScriptHost* host, const std::u16string* file) {
    if (file) return *file;
    if (!host || host->frames.empty()) return {};
    return host->frames.back().file_name;
}

// The failures are traced through a routine that writes nothing: entering
// a label that is not there is an ordinary outcome of the entry points.
bool enter(const std::u16string* file, std::string_view label, bool call) {
    CreateScriptHost();
    ScriptHost* host = GetScriptHost();
    const std::u16string path = entry_file(host, file);
    if (!host || path.empty()) return false;
    return call ? CallScriptLabel(host, path, label, u": CallScript:") : ExecScript(host, path, label);
}

// ------------------------------------------------------------ reset steps

// The save and load menus of either mode are top-level menus too: closing
// every top-level menu shuts them.
void reset_toplevel_menus() { ToplevelMenusService->close_all(); }
void reset_requests() {
    // The account login of the story being left goes with it (the
    // background mesh loader, which would stop too, is not in the program).
    NetService::Service->ReleaseLogin();
    ScriptRuntime().restart_request = false;
    // A load asked for by the story that is being left goes with it.
    ScriptRuntime().load_request = -1;
}
void reset_script_host() { DestroyScriptHost(); }
void reset_windows() {
    ResetMessageWindows(true);
    // The shutdown runs this reset before the device goes, which frees
    // every plane, target and font the windows would still point to.
    ReleaseMessageWindowObjects();
}
void reset_snapshot() { ResetSaveSnapshot(); }
void reset_backlog() {
    // The view and the rows' fonts hold device objects; the shutdown runs
    // this reset before the device goes, while the backlog itself is never
    // destroyed.
    GetBacklog().view.reset();
    ClearBacklogFontCache();
    // The pages stay for the program's life; only the page being gathered goes.
    ClearBacklogEntry(GetBacklog().open_entry);
    ClearTextSegments();
}
void reset_text_overrides() {
    TextReveal().overrides = text_overrides_t{};
    mode_icon_t& icon = ModeIcon();
    icon.enabled = true;
    icon.hidden = false;
    icon.follows_text = false;
}
void reset_processes() {
    // Ended from the top: each release takes the process out of the stack.
    ProcessStackType& stack = ProcessStack();
    while (stack.size() > 1) {
        CProcess* top = stack.back();
        const std::size_t before = stack.size();
        if (--top->reference_count <= 0) delete top;
        // A process still held elsewhere stays; it is no longer ours to end.
        if (stack.size() == before) break;
    }
    EffectService->clear();
    scene_units_piece.reach();
    TouchRecords().clear();
    DeleteAllPopupMenus();
}
void reset_globals() {
    SceneBackdrop() = scene_backdrop_t{};
    ResetSystemFlags();
    SavePoints() = save_points_t{};
    ResetChoiceState();
    ClearChoiceHistory();
    ScriptRuntime().advance_lock = 0;
    // A selection left running would hand back a hold the reset already took away.
    Links() = link_selection_t{};
    MessageButtons().show_progress = ProcessSettings().MsgBtnAutoHide != 0 ? 0.0 : 1.0;
    ClearBackVoices();
}
void reset_sounds() {
    shell::StopMusic();
    ResetMusicCommands();
    StopAllVoices();
    StopAllSounds();
    InitAdvScript(true, true);
    AdvanceModes().current_text_read = true;
    SavePoints().page_counter = 0;
    LoadReplay() = load_replay_t{};
}

const std::vector<reset_step_t> reset_steps = {
    {"top-level menus", &reset_toplevel_menus},
    {"requests", &reset_requests},
    {"script host", &reset_script_host},
    {"message windows", &reset_windows},
    {"save snapshot", &reset_snapshot},
    {"backlog", &reset_backlog},
    {"text and mode icon", &reset_text_overrides},
    {"processes, effects, touch areas", &reset_processes},
    {"globals", &reset_globals},
    {"sounds, script state, replay", &reset_sounds},
};

// ------------------------------------------------------------ replay

// The waited-time total of a step: the commands' own count and the
// accumulated animation time that waits, skips and new commands add to.
constexpr double max_replay_wait = 3600.0;

void clear_waited_time() {
    LoadReplay().waited_time = 0.0;
    AccumulatedAnimationTime() = 0.0;
}
double waited_time() { return LoadReplay().waited_time + AccumulatedAnimationTime(); }

// The master volume muted for the replay and given back on every way out.
class replay_mute_t {
public:
    replay_mute_t() : saved_(shell::GetMasterSoundVolume()) { shell::SetMasterSoundVolume(silent_volume); }
    ~replay_mute_t() { shell::SetMasterSoundVolume(saved_); }
    replay_mute_t(const replay_mute_t&) = delete;
    replay_mute_t& operator=(const replay_mute_t&) = delete;

private:
    std::int32_t saved_;
};

void restore_music() { RestoreReplayMusic(); }
void restore_looping_sounds() { RestoreLoopingSounds(); }

// Steps until the test says the replay is done, the script cannot go on,
// or no page has ended for too long.
template <class Done, class After>
void replay_loop(Done done, After after_step) {
    std::int32_t idle = 0;
    while (!done()) {
        const std::int32_t pages = SavePoints().page_counter;
        ReplayStep();
        if (LoadReplay().stop_request) break;
        const ScriptHost* host = GetScriptHost();
        if (!host || host->frames.empty() || ScriptErrorCount() != 0) break;
        after_step();
        idle = SavePoints().page_counter == pages ? idle + 1 : 0;
        if (idle >= idle_step_limit) break;
    }
}

}  // namespace

bool ExecScriptEntry(const std::u16string* file, std::string_view label) { return enter(file, label, false); }
bool CallScript(const std::u16string* file, std::string_view label) { return enter(file, label, true); }

bool CallScriptWithArgument(const std::u16string* file, std::string_view label, std::u16string_view argument) {
    CreateScriptHost();
    ScriptHost* host = GetScriptHost();
    const std::u16string path = entry_file(host, file);
    if (!host || path.empty()) return false;
    // A label named by stage data that the script lacks would leave a frame
    // that never returns, and the battle waiting beneath it.
    if (!ScriptFileHasLabel(host, path, label)) {
        DebugPrintW(u"error: CallScript: label is not found. %s[%s]", path, platform::text::utf8_to_utf16(label));
        return false;
    }
    const std::string text = platform::text::utf16_to_utf8(argument);
    return CallScriptLabel(host, path, label, u": CallScript:", &text);
}

void InitAdvScript(bool clear_party, bool keep_party) {
    CreateScriptHost();
    ClearScriptLocalVars();
    (void)LoadGlobalGameData();
    ScriptHost* host = GetScriptHost();
    if (host && host->state) lua_gc(host->state, LUA_GCCOLLECT, 0);
    if (clear_party && !keep_party) orvik::Data::clear_units();
    ScriptValueList arguments;
    AddScriptBoolArg(arguments, clear_party);
    (void)CallScriptFunction(host, "initialized", nullptr, 0, &arguments);
    if (host && host->state) lua_gc(host->state, LUA_GCCOLLECT, 0);
}

void ExecRestartScript() {
    ResetAdvRuntime();
    CreateScriptHost();
    const std::u16string path = ScriptFilePath(entry_script);
    if (ScriptHost* host = GetScriptHost(); host && !path.empty()) (void)ExecScript(host, path, "restart");
}

const std::vector<reset_step_t>& ResetAdvRuntimeSteps() { return reset_steps; }

void ResetAdvRuntime() {
    for (const reset_step_t& step : reset_steps) step.run();
}

void ReplayStep() {
    message_windows_t& windows = MessageWindows();
    advance_modes_t& modes = AdvanceModes();
    if (windows.page_waits && CurrentWindowShown()) {
        windows.page_waits = false;
        modes.auto_countdown = 0;
        modes.timed_wait_deadline = 0.0;
        if (modes.timed_wait_state == 1) modes.timed_wait_state = -1;
        if (windows.dual) {
            windows.windows[windows.current == 1 ? 0 : 1].page_lines = -1;
        } else {
            CurrentMessageWindow().page_lines = -1;
            ResetMessageWaits(true);
        }
        StopVoicesOnSkip();
    }
    SetAutoModeOff();
    StoreSystemFlag(system_flag::msg_skip_mode, false);
    clear_waited_time();
    (void)RunScript();
    // The waits come from script numbers: NaN counts as none, and more than
    // an hour of waiting in one step is run as an hour (by then every
    // animation has long ended), so the conversion stays defined and the
    // step ends.
    const double waited = waited_time();
    const double bounded = std::isnan(waited) ? 0.0 : std::min(waited, max_replay_wait);
    const auto n = static_cast<std::int64_t>(bounded / replay_clock_step);
    if (n >= 0)
        for (std::int64_t i = 0; i <= n; ++i) UpdateWaitClock(replay_clock_step);
}

bool ReplayToSavePoint() {
    if (!GetScriptHost()) return false;
    save_points_t& s = SavePoints();
    const std::int32_t target = s.page_counter;
    if (target == 0) return true;
    {
        const replay_mute_t mute;
        s.page_counter = 0;
        LoadReplay() = load_replay_t{};
        LoadReplay().running = true;
        LoadReplay().target_pages = target;
        replay_loop([&] { return SavePoints().page_counter >= target; },
                    [&] {
                        if (CurrentMessageWindow().page_lines <= 0) return;
                        if (SavePoints().page_counter < target) {
                            // A page passed over is cleared from the backlog instead of kept.
                            const bool record_off = GetSystemFlag(system_flag::disable_record);
                            StoreSystemFlag(system_flag::disable_record, true);
                            StartBacklogEntry();
                            StoreSystemFlag(system_flag::disable_record, record_off);
                        } else {
                            StartBacklogEntry();
                            ShowMessageWindowNow();
                        }
                    });
        LoadReplay().running = false;
        LoadReplay().target_pages = 0;
        restore_music();
    }
    restore_looping_sounds();
    ActivateBackVoices();
    return true;
}

bool FastForward() {
    if (!GetScriptHost() || !CProcess::IsTopNamed("Script")) return false;
    if (SystemMenuOpen() || shell::SystemMenuService->save_load_menu_open()) return false;
    if (GetSystemFlag(system_flag::disable_input) || GetSystemFlag(system_flag::disable_sel_skip)) return false;
    if (IsBacklogShown() || !PopupMenusAllHidden() || Links().active) return false;
    {
        const replay_mute_t mute;
        LoadReplay() = load_replay_t{};
        LoadReplay().running = true;
        LoadReplay().fast_forward = true;
        replay_loop([] { return LoadReplay().stop_request; },
                    [] {
                        if (CurrentMessageWindow().page_lines < 1) return;
                        // The commit clears the page also when it is not kept.
                        StartBacklogEntry();
                    });
        LoadReplay().running = false;
        restore_music();
    }
    restore_looping_sounds();
    return true;
}

void EndLoadReplayHere() {
    load_replay_t& r = LoadReplay();
    if (!r.running || r.fast_forward) return;
    // The loop sees the stop request after this step and runs the replay's
    // end (music, looping sounds, background voices) as usual.
    r.running = false;
    r.stop_request = true;
}

ReplayRecord CurrentReplayRecord() {
    ReplayRecord record;
    const save_points_t& s = SavePoints();
    if (s.no_label && !GetSystemFlag(system_flag::disable_save_point))
        record.page_count = static_cast<std::uint32_t>(std::max(0, s.page_counter));
    for (const choice_record_t& c : ChoiceHistory()) record.choices.emplace_back(c.index, c.code);
    return record;
}

void RestoreAfterLoad() {
    SoundService->play_effect(u"se001");
    for (int flag : {system_flag::load_enable, system_flag::save_enable, system_flag::restart_enable})
        StoreSystemFlag(flag, true);
    shell::StopMusic();
    RequestMusicRestart();
    StoreSystemFlag(system_flag::ss_upload_enable, false);
}

void StartLoadReplay(const ReplayRecord& record) {
    ClearChoiceHistory();
    for (const auto& [index, code] : record.choices) ChoiceHistory().push_back({index, code});
    SavePoints().page_counter = static_cast<std::int32_t>(std::min<std::uint32_t>(record.page_count, INT32_MAX));
    (void)ReplayToSavePoint();
}

}  // namespace adv
