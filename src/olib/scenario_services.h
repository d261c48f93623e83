// What the engine core and the shell need of the scenario runtime, kept
// beneath them: the script call a battle hands control to, the captured
// flag, the skip and automatic-advance flags, and the scenario's service
// (its modes, its sounds, its flags and its entry points). The scenario
// installs the service at start-up; until then the null service starts no
// call, runs no mode, sets no flag and says so in the log once. Main thread
// only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "olib/graphics_services.h"
#include "olib/service.h"

class scenario_service_t {
public:
    virtual ~scenario_service_t() = default;
    // Starts the label of a script file; non-zero when the call started.
    // With an argument text (a call whose label comes from data) the call
    // is refused when the file has no such label, and the label gets the
    // text as text; without one the label is entered as named.
    virtual std::int32_t call_script(std::u16string_view script_path, std::u16string_view label,
                                     std::optional<std::u16string_view> argument) = 0;
    // Switches the automatic text advance according to the settings.
    virtual void toggle_auto_mode() = 0;
    virtual void reset_runtime() = 0;                // ResetAdvRuntime
    virtual void init_script(bool first, bool restart) = 0;  // InitAdvScript
    virtual void exec_restart_script() = 0;          // ExecRestartScript
    virtual void toggle_fast_forward() = 0;
    virtual void toggle_auto_advance() = 0;
    virtual bool fast_forward_running() = 0;
    virtual bool auto_advance_running() = 0;
    virtual bool fast_forward_blocked() = 0;         // the scenario's further state flag
    virtual bool backlog_shown() = 0;
    // The backlog may be opened (CanOpenBacklog): enables Re-Reading and
    // keeps F5 on the game's keys.
    virtual bool can_open_backlog() = 0;
    // Re-Reading: opens or closes the backlog (ToggleBacklogCommand); true
    // when it did.
    virtual bool toggle_backlog() = 0;
    virtual bool save_snapshot_requested() = 0;
    virtual void run_queued_script_calls() = 0;      // RunQueuedScriptCalls
    virtual void stop_all_voices() = 0;              // StopAllVoices
    virtual void dump_save_header() = 0;             // DumpSaveHeader
    virtual void set_looping_sounds(bool playing) = 0;  // AdvLoopingSounds stopped or played again
    // The flags the scripts set (SetSystemFlag).
    virtual bool system_flag(int flag) = 0;
    virtual void read_message_font() = 0;
    // The voice volume in percent of the character a voice file belongs to.
    virtual std::int32_t character_voice_volume(std::u16string_view name, std::uint8_t voice_flag) = 0;
    // At program exit: the last voice heard of each character back to the settings.
    virtual void write_voice_names() = 0;
    virtual orvik::graphic::device_reset_hook_t device_reset_hook() = 0;  // AdvDeviceResetHook
};
class null_scenario_service_t : public scenario_service_t {
public:
    std::int32_t call_script(std::u16string_view, std::u16string_view, std::optional<std::u16string_view>) override {
        return said("call_script"), 0;
    }
    void toggle_auto_mode() override { said("toggle_auto_mode"); }
    void reset_runtime() override { said("reset_runtime"); }
    void init_script(bool, bool) override { said("init_script"); }
    void exec_restart_script() override { said("exec_restart_script"); }
    void toggle_fast_forward() override { said("toggle_fast_forward"); }
    void toggle_auto_advance() override { said("toggle_auto_advance"); }
    bool fast_forward_running() override { return said("fast_forward_running"), false; }
    bool auto_advance_running() override { return said("auto_advance_running"), false; }
    bool fast_forward_blocked() override { return said("fast_forward_blocked"), false; }
    bool backlog_shown() override { return said("backlog_shown"), false; }
    bool can_open_backlog() override { return said("can_open_backlog"), false; }
    bool toggle_backlog() override { return said("toggle_backlog"), false; }
    bool save_snapshot_requested() override { return said("save_snapshot_requested"), false; }
    void run_queued_script_calls() override { said("run_queued_script_calls"); }
    void stop_all_voices() override { said("stop_all_voices"); }
    void dump_save_header() override { said("dump_save_header"); }
    void set_looping_sounds(bool) override { said("set_looping_sounds"); }
    // Without a scenario every flag is off.
    bool system_flag(int) override { return said("system_flag"), false; }
    void read_message_font() override { said("read_message_font"); }
    // Without a scenario every voice is at 100.
    std::int32_t character_voice_volume(std::u16string_view, std::uint8_t) override {
        return said("character_voice_volume"), 100;
    }
    void write_voice_names() override { said("write_voice_names"); }
    orvik::graphic::device_reset_hook_t device_reset_hook() override {
        return said("device_reset_hook"), orvik::graphic::device_reset_hook_t{};
    }

private:
    static void said(const char* call) { orvik::service::report_null("scenario", call); }
};
extern orvik::service::slot_t<scenario_service_t> ScenarioService;

std::int32_t CallScript(std::u16string_view script_path, std::u16string_view label);
// A call with an argument text for the label (see call_script).
std::int32_t CallScript(std::u16string_view script_path, std::u16string_view label, std::u16string_view argument);

// The path of a script named by its file: the data-file table's script
// entry (id 6), through the file layer's data-file service; empty when it
// cannot be built, and no script call starts from an empty path.
std::u16string ScriptFilePath(std::u16string_view script_file);

// Set by a captured battle scene every frame and at its end; the scenario
// reads and clears it.
extern std::uint8_t CapturedFlag;

struct scenario_mode_flags_t {
    std::int32_t skip = 0;
    std::int32_t auto_advance = 0;
};
extern scenario_mode_flags_t ScenarioModeFlags;

void ToggleAutoMode();
