#include "adv/adv_start.h"

#include <memory>
#include <optional>

#include "adv/adv_entry.h"
#include "adv/adv_runtime.h"
#include "adv/choices.h"
#include "adv/host_scenario.h"
#include "adv/message_font.h"
#include "adv/message_pages.h"
#include "adv/message_windows.h"
#include "adv/save_snapshot.h"
#include "adv/scenario_joins.h"
#include "adv/scene_objects.h"
#include "adv/script_process.h"
#include "adv/script_services.h"
#include "adv/sound_commands.h"
#include "adv/text_speed.h"
#include "adv/voices.h"
#include "app/neighbour_services.h"
#include "olib/scenario_services.h"
#include "olib/unbuilt.h"
#include "platform/text.h"
#include "script/global_helpers.h"
#include "script/save_slots.h"
#include "script/script_api.h"
#include "script/script_host.h"
#include "script/slot_catalogue.h"

namespace adv {

namespace {

void reset_hook(std::int32_t, std::int32_t restored, void*) { UploadStagingTextures(restored != 0); }

// The calls of the scenario entry points whose units are not in the
// program yet (the scenario service itself is installed).
const orvik::unbuilt::piece_t fast_forward_block_piece("the scenario's fast-forward block (fast_forward_blocked)");
const orvik::unbuilt::piece_t input_baseline_piece("the script process's input baseline (set_input_baseline)");

// The scenario as the shell and the engine core reach it.
class scenario_t final : public scenario_service_t {
public:
    std::int32_t call_script(std::u16string_view script_path, std::u16string_view label,
                             std::optional<std::u16string_view> argument) override {
        const std::u16string file(script_path);
        const std::string name = platform::text::utf16_to_utf8(label);
        if (argument) return CallScriptWithArgument(&file, name, *argument) ? 1 : 0;
        return CallScript(&file, name) ? 1 : 0;
    }
    void toggle_auto_mode() override { adv::ToggleAutoMode(); }
    void reset_runtime() override { ResetAdvRuntime(); }
    void init_script(bool clear_party, bool keep_party) override { InitAdvScript(clear_party, keep_party); }
    void exec_restart_script() override { ExecRestartScript(); }
    void toggle_fast_forward() override { (void)FastForward(); }
    void toggle_auto_advance() override { adv::ToggleAutoMode(); }
    bool fast_forward_running() override { return LoadReplay().running && LoadReplay().fast_forward; }
    bool auto_advance_running() override { return AutoModeOn(); }
    bool fast_forward_blocked() override {
        fast_forward_block_piece.reach();
        return false;
    }
    bool backlog_shown() override { return IsBacklogShown(); }
    bool can_open_backlog() override { return CanOpenBacklog(); }
    bool toggle_backlog() override { return ToggleBacklogCommand(); }
    bool save_snapshot_requested() override { return SavePoints().snapshot_requested; }
    // What the frame tick runs after drawing a frame that asked for a snapshot.
    void run_queued_script_calls() override { ProcessSnapshotRequests(); }
    void stop_all_voices() override { StopAllVoices(); }
    void dump_save_header() override { DumpSaveHeader(); }
    void set_looping_sounds(bool playing) override { SetLoopingSoundsPlaying(playing); }
    bool system_flag(int flag) override { return GetSystemFlag(flag); }
    void read_message_font() override { LoadMessageFont(); }
    std::int32_t character_voice_volume(std::u16string_view name, std::uint8_t voice_flag) override {
        return GetCharacterVoiceVolume(name, voice_flag != 0);
    }
    void write_voice_names() override { WriteLastVoiceNames(); }
    orvik::graphic::device_reset_hook_t device_reset_hook() override { return {&reset_hook, nullptr}; }
};

// What the settings pages change in the scenario: the message window's font
// and colour, the text speed's preview and the characters' voices.
class scenario_settings_t final : public shell::scenario_settings_service_t {
public:
    void rebuild_message_font() override { RebuildMessageFont(); }
    void update_message_window_fade() override { UpdateMessageWindowFade(); }
    double text_wait_time() override { return GetTextWaitTime(); }
    std::map<std::int32_t, std::u16string> read_voice_setting() override { return ReadVoiceSetting(); }
    void write_voice_setting(std::int32_t control_id, std::int32_t volume, bool on) override {
        WriteVoiceSetting(control_id, volume, on);
    }
};

// What the save slots need of the scenario for a save and a load.
class scenario_load_replay_t final : public load_replay_service_t {
public:
    ReplayRecord replay_record() override { return CurrentReplayRecord(); }
    void reset_runtime() override { ResetAdvRuntime(); }
    void restore_after_load() override { RestoreAfterLoad(); }
    // Nothing in the script process reads an input baseline yet.
    void set_input_baseline() override { input_baseline_piece.reach(); }
    void start_replay(const ReplayRecord& record) override { StartLoadReplay(record); }
    bool replay_running() override { return LoadReplay().running; }
};

// The fonts the scripts measure with: the message font record and the font
// of the choice menu being built.
class script_font_t final : public script_font_service_t {
public:
    graphics::D3DFontDesc message_font_record() override { return MessageFontRecord(); }
    std::optional<std::int32_t> choice_menu_text_width(std::u16string_view text) override {
        CSelectMenu* menu = BuildingSelectMenu();
        if (!menu || !menu->font) return std::nullopt;
        return menu->font->MeasureText(text).cx;
    }
};

// The scenario's script functions, registered into every new script state.
class scenario_api_t final : public scenario_api_service_t {
public:
    void open(lua_State* L) override { OpenScenarioApi(L); }
};

}  // namespace

namespace {

// The slot catalogue with the save snapshot behind its thumbnails: an
// automatic save's thumbnail waits for a calm screen, a save by hand takes
// the snapshot there is.
class catalogue_with_snapshot_t final : public slot_catalogue_t {
public:
    void queue_thumbnail(std::int32_t slot) override { QueueSnapshotThumbnail(slot); }
    void write_thumbnail(std::int32_t slot) override { (void)SaveSnapshotThumbnail(slot); }
};

}  // namespace

void InstallAdvServices() {
    ResetSystemFlags();
    ScriptProcessCallbackHook = &ScriptProcessCallback;
    ScenarioService.install(std::make_shared<scenario_t>());
    shell::ScenarioSettingsService.install(std::make_shared<scenario_settings_t>());
    ScenarioApiService.install(std::make_shared<scenario_api_t>());
    ScriptFontService.install(std::make_shared<script_font_t>());
    LoadReplayService.install(std::make_shared<scenario_load_replay_t>());
    SlotCatalogueService.install(std::make_shared<catalogue_with_snapshot_t>());
}

}  // namespace adv
