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
#include <string_view>
#include <vector>

#include "adv/advance_modes.h"
#include "adv/message_buttons.h"
#include "adv/message_windows.h"
#include "adv/save_snapshot.h"
#include "adv/text_speed.h"
#include "adv/voices.h"

namespace adv {

// ------------------------------------------------------------ menus

// Every registered popup menu is hidden (true when none is registered).
bool PopupMenusAllHidden();
bool SystemMenuOpen();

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
// The seen-choice record: the code picked at choice `choice_id` of the script.
void RecordSeenChoice(std::u16string_view script, std::int32_t choice_id, std::int32_t code);

// ------------------------------------------------------------ backlog

// The backlog's current entry: its speaker name (empty clears it), a text
// of the page, the font it is shown in, and its face.
void SetBacklogEntryName(std::u16string_view name);
void AddBacklogEntryText(std::u16string_view text);
void SetBacklogEntryFont(const graphics::D3DFontDesc& font);
void SetBacklogFace(std::u16string_view face);
// A voice file of the page (empty when there is none).
void AddBacklogVoice(std::u16string_view voice);
// One complete entry of four texts (each may be empty).
void AddBacklogText(std::u16string_view text, std::u16string_view name, std::u16string_view voice,
                    std::u16string_view face);
// The backlog's entries to the debug output.
void DumpBacklog();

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

// The buttons, the bar and its input: adv/message_buttons.h.

// ------------------------------------------------------------ voices

// The voices, their settings and the background voices: adv/voices.h.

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
// Marks page `page` of the script as read.
void MarkPageRead(std::u16string_view script, std::int32_t page);

// ------------------------------------------------------------ snapshot, restart

// The save snapshot: adv/save_snapshot.h.
void RunRestartEntry();

// ------------------------------------------------------------ links

// The links and their selection: adv/links.h.

// Every record back to its start (tests and the runtime reset).
void ResetScenarioJoins();

}  // namespace adv
