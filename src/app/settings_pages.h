// The procedures of the Settings dialog's pages. Each page is a modeless
// child dialog of the dialog's tab control, made from its template by
// CreateSettingsPage (settings_dialog.h), and follows one pattern:
//   WM_INITDIALOG: applies the interface text entry of its own resource
//     number ("143", "137", "148", "133", "135"), attaches its own font
//     scaler, calls ApplyDialogTheme and fills its controls from the
//     current settings;
//   WM_USER+25 (settings_page_rescale): rescales its font (wparam the new
//     DPI, lparam the dialog scaler's answer);
//   WM_DESTROY: stores what it stores and detaches its font.
// Each answers nonzero for a message it handled. Main thread only.
#pragma once

#include <cstdint>

#include "platform/dialog_model.h"

namespace shell {

// Volume page (resource 143, tab 0, command 41012).
std::intptr_t VolumePageProc(platform::dialog_t& page, std::uint32_t message, platform::wparam_t wparam,
                             platform::lparam_t lparam);
// Message page (resource 137, tab 1, command 41013).
std::intptr_t MessagePageProc(platform::dialog_t& page, std::uint32_t message, platform::wparam_t wparam,
                              platform::lparam_t lparam);
// Voice page (resource 148, tab 2, command 41015).
std::intptr_t VoicePageProc(platform::dialog_t& page, std::uint32_t message, platform::wparam_t wparam,
                            platform::lparam_t lparam);
// Game page (resource 133, tab 3, command 41014).
std::intptr_t GamePageProc(platform::dialog_t& page, std::uint32_t message, platform::wparam_t wparam,
                           platform::lparam_t lparam);
// System information page (resource 135, tab 4, command 41011; see
// app/settings_system_page.h): WM_INITDIALOG's lparam is the record to
// show, 0 for the process's.
std::intptr_t SystemInfoPageProc(platform::dialog_t& page, std::uint32_t message, platform::wparam_t wparam,
                                 platform::lparam_t lparam);

// The page-private message by which the Settings dialog asks the page to
// rescale its font after a DPI change.
inline constexpr std::uint32_t settings_page_rescale = platform::dm::user + 25;

}  // namespace shell
