// The start-up dialog (resource 144): before the main window exists, the
// shell shows it modally without an owner; it ends with 2 when the player
// leaves (the program ends), with 1 when the game starts. A launcher: a
// tab control with the settings page (the environment page, resource
// 146), a start button that becomes usable once the data archives are
// read, and a button that changes the language (and restarts the program).
//
// A Japanese interface shows the information page first (info_page.h): the
// tabs are built once its view environment has settled.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/dialog_model.h"

namespace online {

inline constexpr std::int32_t startup_dialog_resource = 144;

namespace startup_dialog {

// Controls: the start button (dlgid::ok, disabled until the archives are
// read), the tab control, the guide link (hidden), the language button,
// and key customisation (never shown).
inline constexpr std::int32_t id_start = platform::dlgid::ok, id_tab = 1270, id_guide_link = 41028,
                              id_change_language = 1439, id_key_customization = 1271;
// The readiness timer: every 100 ms until every archive is read.
inline constexpr std::uintptr_t readiness_timer = 2;
inline constexpr std::uint32_t readiness_period_ms = 100;
// Builds the tabs once the choice of page is settled (posted by the
// opening; the browser's set-up will post it later).
inline constexpr std::uint32_t build_tabs_message = platform::dm::user + 27;
// Asks the page to rescale its font after a DPI change: wparam the DPI
// message's, lparam 1 when the dialog's font changed.
inline constexpr std::uint32_t page_rescale_message = platform::dm::user + 25;

// Results: start the game, or end the program.
inline constexpr std::intptr_t result_start = 1, result_exit = 2;

// UI texts: the start button while waiting and once ready, the settings
// tab, the warning without a usable display mode and its caption, the
// failed restart; and the tooltips (control, text).
inline constexpr std::uint32_t text_start_waiting = 88, text_start_ready = 89, text_info_tab = 50,
                               text_settings_tab = 51;
inline constexpr std::uint32_t text_no_display_mode = 197, text_no_display_mode_caption = 236;
inline constexpr std::uint32_t text_restart_failed = 245;
inline constexpr std::uint32_t tip_start = 3, tip_guide_link = 256, tip_change_language = 246;

}  // namespace startup_dialog

// Whether the interface language is Japanese: the primary language (the low
// 10 bits) of the language id is 0x11; the user-default id 0x400 stands for
// the user's language, the system-default id 0x800 for the system's.
bool IsJapaneseInterface(std::uint16_t langid, std::uint16_t user_default, std::uint16_t system_default);

// What the dialog reads of the program, so that tests can hand in their own.
struct startup_environment_t {
    // The settings page's procedure (EnvironmentPageProc).
    platform::dialog_proc_t settings_page;
    // How many interface languages there are: fewer than 2 hide the
    // language button.
    std::function<std::size_t()> language_count;
    // Whether the interface is Japanese (IsJapaneseInterface of the
    // current language).
    std::function<bool()> japanese;
    // Fills the display lists (LoadDisplaySettings).
    std::function<void()> load_display_settings;
    // Whether every archive's directory is read (no archives: true).
    std::function<bool()> archives_ready;
    // How many display modes the game can use (the resolution box's lines).
    std::function<std::size_t()> usable_display_modes;
};
// The program's own: the environment page, the language packs, the
// display settings and the archive registry.
startup_environment_t ProgramStartupEnvironment();

// CreateStartupPage: the page of the tab as a modeless page of the dialog
// that holds the tab control. With the information tab (japanese), index 0
// is the information page: page 236 with the view environment when it has
// settled with one, else page 145 (the address); index 1 is the settings
// page, any other index none. Without it every index is the settings page
// (resource 146 with the environment's page procedure and the reopening
// flag as its argument). Null for a tab control that belongs to no dialog.
platform::dialog_t* CreateStartupPage(platform::tab_control_t& tab, std::int32_t index, bool reopening, bool japanese,
                                      const platform::dialog_proc_t& settings_page);

// The dialog procedure over an environment:
//   WM_INITDIALOG: texts of entry "144", the font scaler, the product title
//     as caption, the guide link hidden, the language button hidden and
//     disabled with fewer than two languages, the display settings loaded,
//     the start button disabled under UI text 88, the readiness timer,
//     the tooltips, the dialog timer; then the tabs (build_tabs_message),
//     at once, or for a Japanese interface once the view environment has
//     settled (RequestWebViewEnvironment).
//   build_tabs_message: the information tab (UI text 50) for a Japanese
//     interface, the settings tab (UI text 51); the first chosen, with its
//     page.
//   WM_TIMER 2: once every archive is read, the start button says UI text
//     89 and is enabled, and the timer stops.
//   Start: ends with 1 when a display mode is usable; else shows the
//     settings tab, warns (UI text 197, No preselected) and ends with 1
//     unless the answer is No.
//   Change Language: dialog 235 (a later opening); when it stored a
//     language the program is started anew and the dialog ends with 2; a
//     failed restart shows UI text 245 and the dialog stays.
//   Cancel, Escape and the close box: ends with 2.
//   WM_DPICHANGED: rescales the font and tells the page
//     (page_rescale_message).
//   WM_DESTROY: stops the dialog timer, lets go of the font and resets the
//     view environment.
platform::dialog_proc_t MakeStartupDialogProc(startup_environment_t environment);
// StartupDialogProc: the procedure over ProgramStartupEnvironment, read
// at each opening.
std::intptr_t StartupDialogProc(platform::dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                                platform::lparam_t lparam);

// Installs StartupDialogProc as the procedure of dialog 144, which the
// start-up runs by resource.
void InstallStartupDialog();

}  // namespace online
