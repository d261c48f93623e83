#include "adv/scenario_joins.h"

#include "adv/adv_runtime.h"
#include "adv/scene_objects.h"
#include "app/input_devices.h"
#include "app/neighbour_services.h"
#include "app/settings.h"
#include "olib/shell_services.h"
#include "olib/service.h"
#include "platform/input.h"

namespace adv {

namespace {

// The unit that will do the work is not in the program yet.
void missing(const char* unit, const char* call) {
    orvik::service::report_null(std::string("scenario ") + unit, call);
}


}  // namespace

bool PopupMenusAllHidden() { return shell::PopupMenuService->all_hidden(); }
bool SystemMenuOpen() { return shell::SystemMenuService->system_menu_open(); }

// ------------------------------------------------------------ advance modes

advance_modes_t& AdvanceModes() {
    static advance_modes_t state;
    return state;
}

bool SkipRequested() { return GetSystemFlag(system_flag::msg_skip_mode); }
bool AutoModeOn() { return GetSystemFlag(system_flag::msg_auto_mode); }

void ToggleSkipMode() {
    const bool may_start = (ProcessSettings().MsgSkipUnseen != 0 || AdvanceModes().current_text_read) &&
                           PopupMenusAllHidden();
    const bool requested = may_start ? !SkipRequested() : false;
    SetSystemFlag(system_flag::msg_skip_mode, requested);
    SetAutoModeOff();
    const bool blocked = GetSystemFlag(system_flag::disable_input) || GetSystemFlag(system_flag::disable_skip);
    SetSystemFlag(system_flag::msg_skip_flag, requested && !blocked);
    UpdateMessageButtons();
    UpdateModeIcon();
}

void SetAutoModeOff() {
    if (!AutoModeOn()) return;
    SetSystemFlag(system_flag::msg_auto_mode, false);
    auto& modes = AdvanceModes();
    MessageWindows().page_waits = MessageWindows().saved_page_waits;
    if (modes.auto_interval != 0) modes.auto_countdown = 0;
}

void ToggleAutoMode() {
    const bool was_on = AutoModeOn();
    const bool on = PopupMenusAllHidden() ? !was_on : false;
    if (was_on && !on) SetAutoModeOff();
    SetSystemFlag(system_flag::msg_auto_mode, on);
    SetSystemFlag(system_flag::msg_skip_mode, false);
    if (on && BacklogView().shown) CloseBacklogView();
    UpdateMessageButtons();
    UpdateModeIcon();
}

void SwitchModesOff() {
    SetSystemFlag(system_flag::msg_skip_mode, false);
    SetAutoModeOff();
}

void CreateModeIcon() {
    // The icon sprite belongs to the mode-icon unit; one attempt is made.
    AdvanceModes().icon_creation_suppressed = true;
    missing("mode icon", "CreateModeIcon");
}

void SetModeIconVisible(bool visible) { AdvanceModes().icon_visible = visible; }
void StartAutoIconAnimation() { missing("mode icon", "StartAutoIconAnimation"); }
void DrawModeIcon() { missing("mode icon", "DrawModeIcon"); }
void UpdateModeIcon() { missing("mode icon", "UpdateModeIcon"); }

// ------------------------------------------------------------ backlog view

backlog_view_t& BacklogView() {
    static backlog_view_t state;
    return state;
}
void CloseBacklogView() {
    BacklogView().shown = false;
    missing("backlog view", "CloseBacklogView");
}
bool RunBacklogInput() { return missing("backlog view", "RunBacklogInput"), false; }
void DrawBacklogView() { missing("backlog view", "DrawBacklogView"); }
void CommitOpenBacklogEntry() {
    if (BacklogView().shown || GetSystemFlag(system_flag::disable_record)) return;
    missing("backlog", "StartBacklogEntry");
}

// ------------------------------------------------------------ message buttons

message_buttons_t& MessageButtons() {
    static message_buttons_t state;
    return state;
}
void RunMessageButtonFade() { missing("message buttons", "RunMessageButtonFade"); }
void RunMessageButtonInput() { missing("message buttons", "RunMessageButtonInput"); }
void ApplyMessageCursorAutoMove() { missing("message buttons", "ApplyMessageCursorAutoMove"); }
void UpdateMessageButtons() { missing("message buttons", "UpdateMessageButtons"); }
void DrawMessageButtons(std::uint8_t) { missing("message buttons", "DrawMessageButtons"); }

// ------------------------------------------------------------ voices

voices_t& Voices() {
    static voices_t state;
    return state;
}
void StopAllVoices() {
    Voices().playing = false;
    missing("voices", "StopAllVoices");
}
void StopVoicesOnSkip() {
    if (ProcessSettings().VoiceSkip != 0 && Voices().playing) StopAllVoices();
}
void ReleaseAllVoices() {
    Voices().playing = false;
    missing("voices", "ReleaseAllVoices");
}
void StepBackgroundVoices(double) { missing("voices", "StepBackgroundVoices"); }

// ------------------------------------------------------------ variable viewer

variable_viewer_t& VariableViewer() {
    static variable_viewer_t state;
    return state;
}
void OpenVariableViewer() {
    // The dialog itself is the viewer unit's; until then nothing opens.
    missing("variable viewer", "OpenVariableViewer");
}
void RefreshVariableViewer() { missing("variable viewer", "RefreshVariableViewer"); }

// ------------------------------------------------------------ read marks

read_marks_t& ReadMarks() {
    static read_marks_t state;
    return state;
}
bool WriteReadMarks() { return missing("read marks", "WriteReadMarks"), false; }

// ------------------------------------------------------------ snapshot, restart

void UpdateSnapshotReadiness() { missing("save snapshot", "UpdateSnapshotReadiness"); }
void RunRestartEntry() { missing("restart entry", "RunRestartEntry"); }

// ------------------------------------------------------------ links

links_t& Links() {
    static links_t state;
    return state;
}
void ClearLinks() { Links() = links_t{}; }
bool PickLinkUnderCursor() { return missing("links", "PickLinkUnderCursor"), false; }
void CancelLinkSelection() {
    Links().selection_active = false;
    missing("links", "CancelLinkSelection");
}
void MoveToNearestLink(std::uint8_t) { missing("links", "MoveToNearestLink"); }
void UpdateLinkUnderCursor() { missing("links", "UpdateLinkUnderCursor"); }

void ResetScenarioJoins() {
    MessageWindows() = message_windows_t{};
    AdvanceModes() = advance_modes_t{};
    TextReveal() = text_reveal_t{};
    BacklogView() = backlog_view_t{};
    MessageButtons() = message_buttons_t{};
    Voices() = voices_t{};
    VariableViewer() = variable_viewer_t{};
    ReadMarks() = read_marks_t{};
    Links() = links_t{};
}

}  // namespace adv
