// The state of the scenario's later units that the script process reads and
// writes every frame: the message windows and their waits, the advance
// modes and the mode icon, the queued glyph draws of the text reveal, the
// backlog view, the message buttons, voices, the variable viewer, read
// marks, the save snapshot, the restart entry and links. Each unit keeps a
// small record here with the values the frame driver needs; what only the
// unit itself can do (draw a window, open the backlog, play a voice) says
// so in the log once through the service report, so a missing unit is seen.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "adv/message_windows.h"
#include "adv/text_speed.h"

namespace adv {

// ------------------------------------------------------------ menus

// Every registered popup menu is hidden (true when none is registered).
bool PopupMenusAllHidden();
bool SystemMenuOpen();

// ------------------------------------------------------------ message windows
// The windows, their fades and their draw passes: adv/message_windows.h.

// ------------------------------------------------------------ advance modes

struct advance_modes_t {
    std::int32_t auto_countdown = 0;      // milliseconds until the automatic advance
    double remaining_auto_wait = 0.0;     // seconds still due after the text
    std::int32_t auto_interval = 0;       // the automatic interval in effect (ms)
    std::int32_t auto_wait = 0;           // the page's text adds to the automatic wait (ms)
    std::int32_t timed_wait_state = 0;    // 0 none, 1 running, -1 cut short
    double timed_wait_deadline = 0.0;     // seconds of the program clock; 0 none
    double post_advance_delay = 0.0;      // seconds
    bool current_text_read = true;        // the text on the page has been read before
    bool icon_exists = false;             // the "tilo" sprite
    bool icon_creation_suppressed = false;
    bool icon_visible = false;
};
advance_modes_t& AdvanceModes();

bool SkipRequested();  // system flag 23
bool AutoModeOn();     // system flag 3
void ToggleSkipMode();
void ToggleAutoMode();
// Switches both modes off (the automatic mode as ToggleAutoMode does).
void SwitchModesOff();
void SetAutoModeOff();
// The mode icon.
void CreateModeIcon();
void SetModeIconVisible(bool visible);
void StartAutoIconAnimation();
void DrawModeIcon();
void UpdateModeIcon();

// ------------------------------------------------------------ text reveal

// The reveal queue, its clock and the skip test: adv/text_speed.h.

// ------------------------------------------------------------ backlog view

struct backlog_view_t {
    bool shown = false;
};
backlog_view_t& BacklogView();
void CloseBacklogView();
// The view's input of the frame; true when it took the input.
bool RunBacklogInput();
void DrawBacklogView();
void CommitOpenBacklogEntry();

// ------------------------------------------------------------ message buttons

struct message_buttons_t {
    double bar_alpha = 1.0;  // the button bar's fade, 0..1
};
message_buttons_t& MessageButtons();
void RunMessageButtonFade();
void RunMessageButtonInput();
void ApplyMessageCursorAutoMove();
void UpdateMessageButtons();
void DrawMessageButtons(std::uint8_t alpha);

// ------------------------------------------------------------ voices

struct voices_t {
    bool playing = false;  // some voice of the voice list plays
};
voices_t& Voices();
void StopAllVoices();
// Stops playing voices when "VoiceSkip" is on.
void StopVoicesOnSkip();
void ReleaseAllVoices();
void StepBackgroundVoices(double dt);

// ------------------------------------------------------------ variable viewer

struct variable_viewer_t {
    bool open = false;
};
variable_viewer_t& VariableViewer();
void OpenVariableViewer();
void RefreshVariableViewer();

// ------------------------------------------------------------ read marks

struct read_marks_t {
    bool tracking = false;
    bool changed = false;
};
read_marks_t& ReadMarks();
// Writes the read-page record; true on success.
bool WriteReadMarks();

// ------------------------------------------------------------ snapshot, restart

void UpdateSnapshotReadiness();
void RunRestartEntry();

// ------------------------------------------------------------ links

struct links_t {
    bool exist = false;             // links are on the page
    bool selection_active = false;  // the player picks a link
    bool cancel_allowed = false;
};
links_t& Links();
void ClearLinks();
// Picks the link under the cursor; false when none is there.
bool PickLinkUnderCursor();
void CancelLinkSelection();
void MoveToNearestLink(std::uint8_t direction_key);
void UpdateLinkUnderCursor();

// Every record back to its start (tests and the runtime reset).
void ResetScenarioJoins();

}  // namespace adv
