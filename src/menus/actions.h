// The player's actions on the game as a whole: save into a slot, load a
// slot, return to the title and quit. Each asks first where the game wants a
// question (an in-game message box), lets the scripts react at fixed points
// through their table `system_voice` (typically a character voice), does the
// work through the script host or the shell, and reports the outcome. The
// window commands, the scenario's buttons and the save and load menus call
// them. An action that asks lives in its box: nothing is saved, loaded,
// restarted or ended before the answer, and a box closed without an answer
// drops its action (the notify is not called). Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "script/script_host.h"

namespace menus {

// What a save or load reports to its notify: -1 the user declined the
// question, 0 saved or loaded, else the failure of the script host's
// SaveGameData or LoadGameData (1 the slot was unreadable, 2 writing failed,
// 3 the game state was reset but restoring the script data failed, 4 the
// command id names no slot, 5 a used user slot was refused).
using SAVELOAD_RESULT = std::int32_t;
using saveload_notify_t = std::function<void(SAVELOAD_RESULT)>;

namespace saveload_outcome {
inline constexpr SAVELOAD_RESULT declined = -1;
inline constexpr SAVELOAD_RESULT done = 0;
}  // namespace saveload_outcome

// The options of a load; the action reads only this flag.
struct load_and_notify_t {
    bool no_question_for_automatic = false;
};

// The window command the notice of a failed load posts when dismissed: the
// shell then runs the scenario's restart entry (back to the title).
inline constexpr std::uint32_t restart_script_command = 41036;

// Calls the script hook `system_voice[key]` with no arguments, under the
// script host's message handler. Handled when the call succeeded and left a
// true value where its last result lands (a function that returns nothing
// counts as handled); a missing hook, a hook that is not a function, a
// script error or a false result is not handled, and then the fallback
// (when not null) plays as a system sound. The Lua stack is left as found.
// Without a script host nothing is handled.
bool PlaySystemVoice(const char* key, const char16_t* fallback);

// Saves into the slot (0 to 109; command 0 stands for the slot's own save
// command 40400 + slot). With ask >= 0 a used user slot (below 100) is
// asked about first ("pre_save", then a Yes/No box); otherwise
// "pre_save_no_ask" runs and the save follows at once. A declined question
// notifies -1 and plays "se002". After the save the notify hears the
// result; success runs "post_save" (fallback "se001") and, with
// notice >= 0, shows "Game data has been saved."; a failure plays "se003"
// and always shows the long failure notice. member: the boxes join the
// open system-menu episode.
void SaveAndNotify(std::int32_t slot, std::int32_t command, bool member, std::int32_t ask, std::int32_t notice,
                   saveload_notify_t notify);

// Loads the slot (command 0: 40200 + slot). With ask >= 0 it asks first
// ("pre_load", then a Yes/No box), except for an automatic slot when the
// options say so; otherwise "pre_load_no_ask" runs and the load follows.
// A load that reached the game state (results 0 and 3) marks the open menu
// episode changed. Success runs "post_load" and, only with notice > 0,
// shows "Game data loaded."; a failure plays "se003" and shows "Failed to
// load game data.", whose dismissal posts restart_script_command.
void LoadAndNotify(std::int32_t slot, std::int32_t command, bool member, std::int32_t ask, std::int32_t notice,
                   saveload_notify_t notify, const load_and_notify_t& options);

// A window-menu slot command: a save command (40400 + n) saves slot n and
// answers false, a load command (40200 + n) loads slot n and answers true;
// anything else plays "se003" and answers false. No notify. Every save and
// load these actions perform writes its result as one log line
// ("saveload: slot command %d: save result %d" / "... load result %d").
bool ExecuteSlotCommand(std::int32_t command, std::int32_t ask, std::int32_t notice);

// Asks whether to return to the title ("pre_restart", "se001", a Yes/No
// box); yes marks the episode changed, runs the scenario's restart entry and
// then "post_restart" (fallback "se001"). Always true.
bool RequestReturnToTitle();

// The notice of a script error that stopped the story ("se003" first): the
// script, the line and the interpreter's message, long lines wrapped at
// words; dismissing it posts restart_script_command, the way back to the
// title that a failed load's notice takes. Installed as the script host's
// failure service by InstallSystemMenuService.
void ShowScriptFailure(const ScriptFailure& failure);

// Asks whether to end the game, unless a quit box is open already
// ("pre_quit" with fallback "se001", then an end_messagebox_t). While the
// box is open the main window's Close is off (its close requests are
// dropped); it comes back with any answer, and when the box is closed
// without one. Yes: when "post_quit" is handled, the window vanishes in
// place (window mode; it keeps its placement and the foreground) and the
// shell is told to wait for the voices still playing (message 1036, their
// remaining milliseconds, lparam 1); then the episode is marked changed and
// the program is told to end (message 1034). No: the game goes on.
void RequestQuit();

// Where RequestQuit reads the playing voices' remaining length in seconds:
// the scenario's GetVoiceLength, or the given source (null goes back).
void SetVoiceLengthSource(std::function<double()> source);

}  // namespace menus
