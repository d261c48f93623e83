// The scripts' system functions: the effect and scene skip tests, the
// screen mode, the script state's reset and restart, quitting, the slot
// commands of the window menu and the direct load, the settings dialog, the
// page-end icon, the message text's metrics and overrides, the look of the
// choice menus, the cancel label and the import and export functions this
// game does not offer. Their bindings (bindings/scenario.pkg) convert the
// arguments: texts as the scripts' UTF-8 (null for nil), integers truncated
// to 32 bits. Main thread only.
#pragma once

#include <cstdint>

#include "app/main_window.h"
#include "app/shell_state.h"

namespace script_api {

// The save and load command ids of slot n are these plus n; a slot outside
// 0..109 names command 0, which is no slot.
inline constexpr std::int32_t save_slot_command = shell::command::save_slot_first;
inline constexpr std::int32_t load_slot_command = shell::command::load_slot_first;
// The high word of a posted slot command: the window procedure turns it
// into the slot command's mode (-1 save without asking, 0 ask as the menu
// does, 1 the load's own mode).
inline constexpr std::uint32_t slot_command_no_ask = shell::command::slot_notification_save;
inline constexpr std::uint32_t slot_command_ask = 0;
inline constexpr std::uint32_t slot_command_plain = shell::command::slot_notification_load;
// The main window's message of _QuitGame(true): destroy the window at once.
inline constexpr std::uint32_t quit_now_message = shell::user_message::quit_now;
// The settings dialog's first page: its command id.
inline constexpr std::uint32_t settings_first_page_command = 41012;
// The characters per line a value below 1, and the backlog view, stand for.
inline constexpr std::int32_t default_text_columns = 28;
// A draw point coordinate below this is "not set".
inline constexpr std::int32_t text_point_unset_below = -10000;

// --- Flags and game flow.
// Skipping is in effect this frame (system flag 14) or the effects are
// switched off (AdvEffectEnable 0).
bool IsEffectSkip();
// The HSceneSkip setting is not 0.
bool IsHSceneSkip();
// The main window shows full screen.
bool IsFullScreen();
// The script state reset with "initialized" called: clear party as given,
// the party not kept.
void InitVar(bool clear_party);
// true: the main window is told to end the program at once (message 1034);
// false: it is asked to close, as its close button does. Posted, so that
// the window goes only after the running script call has returned.
void QuitGame(bool at_once);
// At the end of the script process's frame the scenario restarts from its
// start script.
void FromStartScript();
// Posts the save (load) command of the slot to the main window with the
// mode's high word: slot_command_no_ask for a negative mode, ask for 0,
// plain for a positive one. A load of slot -1 names the newest automatic
// slot (109 before any automatic save).
void SaveGameFile(int slot, int mode);
void LoadGameFile(int slot, int mode);
// Loads the slot without menu or question (a negative slot: the newest
// automatic slot); 110 or more does nothing. The script that asks is still
// running on the state a load replaces, so the load runs at the end of the
// script process's frame.
void LoadGameDataNow(int slot);
// The settings dialog on its first page, between the dialog-box mode's on
// and off; the main window hears that the settings changed.
void OpenConfig();
// Window to full screen or back.
void ChangeScreen();

// --- Import and export: this game offers neither; the functions answer
// false and change nothing.
bool ImportMenu(int kind);
bool ExportMenu();
void SetImportSource(const char* first, const char* second, bool flag, int a, int b);
bool ApplyImportData();
void ResetImportData();
bool IsAvailableImport();
bool IsAvailableExport();

// --- Message text.
// The page-end icon: wanted, following the text, its sprite suppressed.
void SetEnterCursor(bool enabled, bool follows_text, bool hidden);
// With F the message font height setting and B = int(F x 1.1): B; then
// int(B x 1.45); the current window's line height (B when below 1); that
// line height plus int(B x 1.45) - B.
int GetTextFontSizeBase();
int GetTextHeightBase();
int GetTextFontSize();
int GetTextHeight();
// Seconds per character; negative hands the pace back to the text speed.
void SetTextDrawTime(double seconds);
// A coordinate below text_point_unset_below is stored as "not set".
void SetTextDrawPoint(int x, int y);
// Below 1 stores default_text_columns.
void SetTextColumn(int columns);
// default_text_columns while the backlog view exists.
int GetTextColumn();
// The text's length after its global words are expanded: graphemes when
// asked, else units of the thread's code page.
int GetMsgLength(const char* text, bool graphemes);

// --- Choice menus and the cancel label.
void SetMenuPos(float x, float y);
// (a << 24) | (r << 16) | (g << 8) | b, each component modulo 256.
void SetMenuColor(int a, int r, int g, int b);
// The popup menus' frame picture: the name (thread's code page; nil is the
// empty name) in the picture folder.
void SetMenuDefaultFrame(const char* name);
// On the uppermost script process: a non-empty label is set (a pending
// cancel input stays); an empty one, or nil, clears the label and the
// cancel input. Nothing without a script process.
void SetCancelLabel(const char* label);
// The label, nil (null) without a script process or label.
const char* GetCancelLabel();
bool IsCancelInput();

}  // namespace script_api
