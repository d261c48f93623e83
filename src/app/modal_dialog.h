// Modal dialogs and message boxes as the shell asks for them: the model of
// the dialog (its template with the current language's texts) run with its
// procedure, and a way to answer it. The interface layer that draws dialogs
// over the main window installs the presenters; tests install their own.
//
// A dialog's life: the model is built and its texts applied, the procedure
// gets WM_INITDIALOG with the argument, then the presenter runs the loop
// until the dialog ends (EndDialog), then the dialog is destroyed
// (WM_DESTROY to it, then to its pages) and the result answered.
//
// Until a presenter is installed, a dialog is answered from the environment
// variable HALVORINE_DIALOG_ANSWERS when that names it ("134=2,144=1,box=7":
// a dialog by its resource number, message boxes by "box"), else a dialog
// with 1 and the answer is logged; the answer reaches the procedure as the
// command of that id (make_wparam(answer, BN_CLICKED)) between the init and
// the destroy. A message box that the variable does not
// answer asks the person with the system's message box; where no display
// can show one (headless), it takes the safe answer (SafeMessageBoxResult)
// and logs the question with it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/ui_fonts.h"
#include "platform/dialog_model.h"
#include "platform/menu_model.h"
#include "platform/window.h"

namespace shell {

// Message box types and results, with the game's numbers.
namespace mb {
inline constexpr std::uint32_t ok = 0x0, okcancel = 0x1, yesnocancel = 0x3, yesno = 0x4, type_mask = 0xF;
inline constexpr std::uint32_t iconerror = 0x10, iconquestion = 0x20, iconexclamation = 0x30, iconinformation = 0x40;
inline constexpr std::uint32_t defbutton2 = 0x100, defbutton3 = 0x200;
}  // namespace mb
namespace dialog_result {
inline constexpr std::intptr_t ok = 1, cancel = 2, yes = 6, no = 7;
}

struct dialog_request_t {
    std::int32_t resource = 0;
    platform::window::window_t* owner = nullptr;  // null: no owner
    std::intptr_t argument = 0;
    platform::dialog_t* dialog = nullptr;  // the model, with its texts applied; null without a template
};
// A dialog presenter shows request.dialog (its procedure already ran the
// init) and drives it through platform::dialog_input until
// dialog->ended(); what it answers is the result only where the dialog did
// not end (no model, or the presenter had to give up, e.g. the window
// closed). It does not destroy the dialog.
struct message_box_request_t {
    platform::window::window_t* owner = nullptr;
    std::u16string text, caption;
    std::uint32_t type = mb::ok;
};

using dialog_presenter_t = std::function<std::intptr_t(const dialog_request_t&)>;
using message_box_presenter_t = std::function<std::intptr_t(const message_box_request_t&)>;
// An empty presenter goes back to the unattended answers.
void SetDialogPresenter(dialog_presenter_t presenter);
void SetMessageBoxPresenter(message_box_presenter_t presenter);
// Whether one is installed (a caller that brings its own leaves it alone).
bool HasDialogPresenter();
bool HasMessageBoxPresenter();

// Shows the dialog of the resource modally and returns its result: the
// EndDialog result when the dialog ended, else the presenter's or the
// unattended answer. A resource without a template runs no procedure (the
// presenter gets a null model; unattended, the answer is returned).
std::intptr_t RunModalDialog(std::int32_t resource, platform::window::window_t* owner, std::intptr_t argument,
                             platform::dialog_proc_t procedure);
// The same with the procedure installed for the resource
// (SetDialogProcedure); without one, the answer is the command the person
// chose.
std::intptr_t RunModalDialog(std::int32_t resource, platform::window::window_t* owner, std::intptr_t argument);
// Installs the procedure the resource's dialog runs with when its caller
// names none, so that the shell can ask for a dialog whose unit it does not
// know; a later call replaces it, an empty procedure removes it. A procedure
// given to RunModalDialog itself always wins.
void SetDialogProcedure(std::int32_t resource, platform::dialog_proc_t procedure);
// Ends a modal dialog with the result: its loop stops and RunModalDialog
// answers the result. False (nothing happens) for null.
bool EndDialog(platform::dialog_t* dialog, std::intptr_t result);
std::intptr_t ShowMessageBox(platform::window::window_t* owner, std::u16string_view text, std::u16string_view caption,
                             std::uint32_t type);
// A run nobody watches (counted frames that play no input) never waits: a
// message box without a presenter that HALVORINE_DIALOG_ANSWERS does not
// answer takes the safe answer and logs it, as where no display can show
// the system's box, even where one could. Off at start.
void SetUnattendedRun(bool on);

// Modeless dialogs: built like a modal one (template, the language's texts
// and font) and given WM_INITDIALOG, then left open while the game runs;
// the interface layer draws every open one over the game. One that has
// ended (EndDialog, e.g. from its WM_CLOSE) is destroyed (WM_DESTROY) at
// the next sweep (SweepModelessDialogs: the game's loop after each frame,
// the next opening), never inside its own procedure. Null for a
// resource without a template, or when the procedure ended it at once.
platform::dialog_t* CreateModelessDialog(std::int32_t resource, platform::window::window_t* owner,
                                         std::intptr_t argument, platform::dialog_proc_t procedure);
// Destroys an open modeless dialog now; false (nothing happens) for any
// other. Not from the dialog's own procedure.
bool DestroyModelessDialog(platform::dialog_t* dialog);
void SweepModelessDialogs();
// Destroys every open modeless dialog (the main window goes).
void DestroyModelessDialogs();
// The open modeless dialogs not yet ended, oldest first.
std::vector<platform::dialog_t*> ModelessDialogs();
// Told of each modeless dialog that opens (the interface layer starts
// drawing them); empty: nobody draws them.
using modeless_presenter_t = std::function<void(platform::dialog_t& dialog)>;
void SetModelessPresenter(modeless_presenter_t presenter);

// A popup menu tracked at a point of the window; the chosen command, 0 for
// none. Without a presenter nothing can be chosen.
using popup_presenter_t = std::function<std::uint32_t(const platform::menu_t& menu, platform::window::window_t* owner,
                                                      platform::window::point_t at)>;
void SetPopupPresenter(popup_presenter_t presenter);
std::uint32_t TrackPopupMenu(const platform::menu_t& menu, platform::window::window_t* owner, platform::window::point_t at);

// The font chooser of the message font: scalable faces only, the styles
// the language leaves out not offered. The presenter answers the face and
// weight chosen, or nothing when the person cancels. Without a presenter
// nobody can choose: the chooser cancels and says so in the log.
struct font_chooser_request_t {
    platform::window::window_t* owner = nullptr;
    std::u16string face;       // the face to start from
    std::int32_t weight = 400;  // on the FW_* scale
};
struct font_chooser_answer_t {
    std::u16string face;
    std::int32_t weight = 400;
};
using font_chooser_presenter_t = std::function<std::optional<font_chooser_answer_t>(const font_chooser_request_t&)>;
void SetFontChooserPresenter(font_chooser_presenter_t presenter);
std::optional<font_chooser_answer_t> ChooseFont(const font_chooser_request_t& request);

// The unattended answers of HALVORINE_DIALOG_ANSWERS-style text for a
// dialog resource (or for message boxes with resource -1); nothing when the
// text does not name it or the answer is not a number.
std::optional<std::intptr_t> ParseDialogAnswer(std::string_view answers, std::int32_t resource);
// The font a dialog is shown in: the language's dialog font (face,
// height, weight and character set of the description its texts gave),
// the template's own where the description leaves a field unset (no face,
// height 0 or weight 0).
platform::dialog_font_t LanguageDialogFont(const UiText::font_desc_t& language, const platform::dialog_font_t& own);
// The default button's result of a message box type.
std::intptr_t DefaultMessageBoxResult(std::uint32_t type);
// The answer that starts nothing: No, Cancel, or OK for a box with only OK.
std::intptr_t SafeMessageBoxResult(std::uint32_t type);

}  // namespace shell
