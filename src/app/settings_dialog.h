// The Settings dialog (resource 131): a tab control with five pages, each a
// modeless child dialog made when its tab is chosen and destroyed when
// another is chosen or the dialog closes. Beside it, the routines every
// settings page and several other dialogs share: the dialog-box mode of
// modal dialogs over the game, balloon tooltips, the page theme, the width
// of a combo box's drop-down list and moving a control.
//
// Main thread only; the dialog runs inside its own modal loop (the
// presenter's), while the game's loop waits.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "app/settings_pages.h"
#include "platform/dialog_model.h"
#include "platform/error.h"

namespace shell {

inline constexpr std::int32_t settings_dialog_resource = 131;
// Controls of dialog 131.
inline constexpr std::int32_t settings_close_button = 1432;
inline constexpr std::int32_t settings_tab_control = 1270;
// Posted to the main window (both parameters 0) after the dialog closed;
// the window procedure hands it to the top process, which takes it as the
// sign that settings changed.
inline constexpr std::uint32_t settings_changed_message = platform::dm::user + 22;

// One row of the page table, in tab order (not the commands' order).
struct settings_page_row_t {
    std::uint32_t command;   // the window menu's page command
    std::int32_t resource;   // the page's dialog template
    std::uint32_t tab_text;  // UI text of the tab label
    std::intptr_t (*procedure)(platform::dialog_t&, std::uint32_t, platform::wparam_t, platform::lparam_t);
};
// Volume (41012, 143), Message (41013, 137), Voice (41015, 148), Game
// (41014, 133), System information (41011, 135).
std::span<const settings_page_row_t> SettingsPageTable();

// Shows dialog 131 modally over the main window, between EnableDialogBox
// true and false; the tab whose command is initial_command is chosen first,
// any other value (the "Settings..." command) chooses tab 0, Volume. After
// it closes, settings_changed_message is posted to the main window once
// (when there is one).
void ShowSettingsDialog(std::uint32_t initial_command);

// The page of the table row with the command, made from its template as a
// modeless page of the dialog that holds the tab control, with the row's
// procedure (which gets WM_INITDIALOG); null for a command not in the
// table or a tab control that belongs to no dialog.
platform::dialog_t* CreateSettingsPage(platform::tab_control_t& tab, std::uint32_t command);

// The dialog-box mode of modal dialogs over the game. Enabling calls nest:
// the first enable pauses the game and the last disable lets it run again
// (unless a boss-key cover keeps it paused); nested calls, and a disable
// with no enable to balance, touch nothing else and answer s_false. A call that is not nested stores its argument
// as the dialog-mode value (Shell().dialog_box_mode) and has the cursor
// made again. Our device needs no mode of its own to have dialogs drawn
// over it, so that call answers s_false as well, as without a device. Each
// call is logged as "EnableDialogBox(true|false): warning: " and the
// result's name (HResultName).
[[nodiscard]] platform::hr::result_t EnableDialogBox(bool enable);
// The nesting count of enabling calls not yet balanced.
std::int32_t DialogBoxNesting();
// Back to no dialog-box mode (tests).
void ResetDialogBoxMode();

// Gives the control a balloon tooltip with the text; the interface layer
// shows it while the pointer rests on the control, after BalloonTime
// (its low 16 bits) in milliseconds, while BalloonEnable is not 0
// (BalloonDue, dialog_presenter.h). A control that has a tooltip already
// keeps its first.
void SubclassTooltipControl(platform::control_t& control, std::u16string_view text);
// Gives the dialog's item of that id, when it has one, the interface text
// of that number as its tooltip.
void AddTooltipText(platform::dialog_t& dialog, std::int32_t id, std::uint32_t text);

// Makes a page a page of the dialog that holds its tab control (its
// grandparent), at the same place: its rectangle, which its template gave
// in the tab control, is moved by the tab control's corner (once, at the
// page's WM_INITDIALOG). Without a tab control in that dialog the page
// stays. Answers 0: our dialogs have no theme service, their pages are
// drawn alike.
std::int32_t ApplyDialogTheme(platform::dialog_t& page);

// Widens the combo box's drop-down list so that its widest line in the
// dialog's font, and a scroll bar, fit; a list that is wide enough, an
// empty one, or one whose lines cannot be measured, is left.
void FitComboDropWidth(platform::combo_box_t& combo);

// Moves the control of the id down by dy (dialog units here: the controls
// are placed in them), size and order kept; nothing without the control.
void MoveDialogControl(platform::dialog_t& dialog, std::int32_t id, std::int32_t dy);

// The dialogs' service (DialogService) with EnableDialogBox and
// ShowSettingsDialog; installed once, before the shell starts.
void InstallSettingsDialogService();

}  // namespace shell
