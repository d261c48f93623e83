// The Language Selection dialog (resource 235) and the restart that makes a
// new choice take effect. The dialog lists the languages the language
// packs offer; the choice is stored as the DWORD "Language" of section
// "main" (the 16-bit identifier, 0 is no language), which the next start
// reads. Start-up shows it when several languages exist and none is stored;
// the start-up dialog's "Change Language" button shows it too.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "files/language.h"
#include "platform/dialog_model.h"

namespace shell {

inline constexpr std::int32_t language_dialog_resource = 235;

namespace language_dialog {

// Controls: the label, the list (one line per language, its identifier as
// item data), Next (dlgid::ok, the default) and Exit (dlgid::cancel).
inline constexpr std::int32_t id_label = 1440, id_list = 1439;

// The dialog's results.
inline constexpr std::intptr_t result_stored = 1;     // a language was stored: the caller restarts
inline constexpr std::intptr_t result_cancelled = 2;  // Exit, or a later opening that changed nothing
inline constexpr std::intptr_t result_failed = -2;    // nothing to offer or nothing stored (after an error beep)

// Tooltips (control, UI text) and the button texts of a later opening.
inline constexpr std::uint32_t tip_next = 249, tip_exit = 248, tip_list = 247;
inline constexpr std::uint32_t text_next_later = 130, text_exit_later = 129;

}  // namespace language_dialog

// StoreLanguageChoice: 0 when the identifier's low 16 bits are 0; 2 (nothing
// written) when the dialog was opened later (startup 0) and the stored
// "Language" equals the identifier; else the low 16 bits are written as
// "Language" and 1 answered, 0 when the write fails.
[[nodiscard]] std::int32_t StoreLanguageChoice(std::uint32_t language, std::intptr_t startup);

// What the dialog offers: the languages in the packs' order and the
// identifier of the current one (its line is selected; the first line when
// none matches).
struct language_offer_t {
    std::vector<INTERNATIONAL::LanguageEntry> languages;
    std::uint16_t current = 0;
};
// The language packs' offer (INTERNATIONAL::GetLocalizeInfo), read when
// the dialog opens.
language_offer_t InstalledLanguageOffer();

// The dialog procedure over an offer read at each opening. The dialog's
// argument is the start-up flag: nonzero at start-up (the caption becomes
// the product title), 0 for a later opening (Next and Exit get UI texts
// 130 and 129).
//   WM_INITDIALOG: texts of entry "235", the font scaler, the list; an
//     empty offer (or no list) beeps and ends the dialog with -2.
//   Next: StoreLanguageChoice with the selected line's identifier; its
//     nonzero answer ends the dialog; no selection or 0 beeps and ends it
//     with -2.
//   Exit (and Escape, the close box): ends it with 2.
platform::dialog_proc_t MakeLanguageDialogProc(std::function<language_offer_t()> offer);
// The procedure installed for resource 235: over InstalledLanguageOffer.
std::intptr_t LanguageDialogProc(platform::dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                                 platform::lparam_t lparam);

// Installs LanguageDialogProc as the procedure of dialog 235, which the
// start-up and the start-up dialog run by resource.
void InstallLanguageDialog();

// RestartProgram: starts the program's own file again (StartProgramAnew);
// true when it started. The caller then ends this run.
bool RestartProgram();
// Starts the program file with no arguments, never through a shell, in the
// current working folder. This process's windows give up their instance
// locks first, so that the new process does not take itself for a second
// instance; when the start fails they take them back. False (logged with
// the reason) when the program could not be started.
bool StartProgramAnew(const std::filesystem::path& program);
// A run that must end by itself (counted frames, scripted input) may not
// hand over to a restarted copy: that copy would run without the run's
// arguments and never end. While refused, StartProgramAnew starts nothing,
// says so in the log and answers false, as a failed start does.
void SetRestartRefused(bool refused);

}  // namespace shell
