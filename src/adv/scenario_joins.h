// The state of the scenario's later units that the script process reads and
// writes every frame: the message windows and their waits, the advance
// modes and the mode icon, the queued glyph draws of the text reveal, the
// backlog view, the message buttons, the variable viewer, read marks and the
// save snapshot (voices, choices and links have units of their own, named
// below). Each unit keeps a small record here with the
// values the frame driver needs; what only the unit itself can do (draw a
// window, open the backlog) says so in the log once through the service
// report, so a missing unit is seen.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "adv/advance_modes.h"
#include "adv/backlog.h"
#include "adv/backlog_view.h"
#include "adv/message_buttons.h"
#include "adv/message_windows.h"
#include "adv/save_snapshot.h"
#include "adv/text_speed.h"
#include "adv/voices.h"
#include "platform/dialog_model.h"

namespace adv {

// ------------------------------------------------------------ menus

// Every registered popup menu is hidden (true when none is registered).
bool PopupMenusAllHidden();
bool SystemMenuOpen();
// Any top-level menu is open: the system menu, a save or load menu or an
// in-game message box. The message buttons and the backlog command ask the
// same question, so the LOG button and its key never disagree.
bool TopLevelMenuOpen();

// ------------------------------------------------------------ message windows
// The windows, their fades and their draw passes: adv/message_windows.h.

// ------------------------------------------------------------ advance modes

// The modes, the automatic wait and the mode icon: adv/advance_modes.h.

// ------------------------------------------------------------ text reveal

// The reveal queue, its clock and the skip test: adv/text_speed.h.

// ------------------------------------------------------------ load replay, save image

// The replay state (adv/adv_entry.h runs the replay), cleared by the runtime reset.
struct load_replay_t {
    bool running = false;       // a load replay or a fast-forward runs
    bool fast_forward = false;  // the replay is a fast-forward
    bool stop_request = false;  // choices, links and the script end a fast-forward
    std::int32_t target_pages = 0;
    std::uint32_t replay_position = 0;  // next entry of the choice history
    double waited_time = 0.0;  // seconds of effect durations the replay passed over
    // The music the music commands asked for during the replay (number 0: none).
    std::int32_t music_number = 0, music_mode = 0, music_volume = 100;
};
load_replay_t& LoadReplay();
inline bool LoadReplayRunning() { return LoadReplay().running; }
// The save image of a save point (title, label, argument), kept in memory.
void CaptureSavePoint(std::u16string_view title, const char* label, bool argument);

// ------------------------------------------------------------ choices

// The choice history itself: adv/choices.h.
// The seen-choice record: adv/script_services.h.

// ------------------------------------------------------------ backlog

// The backlog itself: adv/backlog.h.

// ------------------------------------------------------------ backlog view

// The view, its input and its drawing: adv/backlog_view.h.

// ------------------------------------------------------------ message buttons

// The buttons, the bar and its input: adv/message_buttons.h.

// ------------------------------------------------------------ voices

// The voices, their settings and the background voices: adv/voices.h.

// ------------------------------------------------------------ variable viewer

// The open viewer's dialog (adv/variable_viewer.h); its WM_CLOSE clears
// the record, so the debug word opens a new viewer afterwards.
struct variable_viewer_t {
    bool open = false;
    platform::dialog_t* dialog = nullptr;
};
variable_viewer_t& VariableViewer();
// Opens the viewer as a modeless dialog of the main window, given that none
// is open; nothing when it cannot be made.
void OpenVariableViewer();
// Sends the open viewer WM_USER: its Dec and Hex columns show the values now.
void RefreshVariableViewer();
// Destroys the open viewer (the runtime reset).
void CloseVariableViewer();

// ------------------------------------------------------------ read marks

// The read-page marks: adv/script_services.h.

// ------------------------------------------------------------ snapshot, restart

// The save snapshot: adv/save_snapshot.h.
// The restart entry that `_FromStartScript` asks for: ExecRestartScript, adv/adv_entry.h.

// ------------------------------------------------------------ links

// The links and their selection: adv/links.h.

// Every record back to its start (tests and the runtime reset).
void ResetScenarioJoins();

}  // namespace adv
