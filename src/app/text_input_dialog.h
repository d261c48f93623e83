// The text-input dialog (dialog 136) that the scripts ask for: a request
// shared between the script side and the main window is posted as message
// 1047; the main window shows the dialog modally with InputTextDialogProc,
// which leaves the entered text and the OK flag in the request. The frame
// loop and the scripts stand still while it is open, so a script asks in
// one frame and reads the answer in a later one. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dialog_model.h"
#include "platform/window.h"

namespace shell {

inline constexpr std::int32_t text_input_dialog = 136;
inline constexpr std::int32_t text_input_title_control = 1357;
inline constexpr std::int32_t text_input_edit_control = 1298;

// Where a request stands.
namespace text_input_state {
inline constexpr std::int32_t requested = 0;
inline constexpr std::int32_t showing = 1;  // the main window took it
inline constexpr std::int32_t open = 2;     // the dialog is up
inline constexpr std::int32_t closed = 3;
// A newer request came before this one was shown: it is never shown.
inline constexpr std::int32_t replaced = 4;
}  // namespace text_input_state

// The payload of message 1047 (INPUTTEXTINFO).
struct INPUTTEXTINFO {
    std::u16string title;            // shown above the edit box
    std::u16string text;             // the default text; after OK the entered text
    std::int32_t limit = 0;          // the edit box's limit in characters; 0 none
    std::int32_t state = text_input_state::requested;
    bool ok = false;                 // closed with OK
};

// Posts message 1047 with the request to the main window, which keeps the
// request alive until it has handled the message. False (nothing posted)
// without a main window.
bool PostTextInputRequest(std::shared_ptr<INPUTTEXTINFO> request);

// What the main window does on message 1047: a request still in state
// requested goes to showing, the dialog runs modally (run_modal shows it
// with the procedure and the request), then the request is closed. A
// request that was replaced, or was already shown, is left alone: a second
// message for it shows nothing.
template <class RunModal>
void HandleTextInputMessage(INPUTTEXTINFO* request, RunModal&& run_modal) {
    if (!request || request->state != text_input_state::requested) return;
    request->state = text_input_state::showing;
    run_modal();
    request->state = text_input_state::closed;
}

// The dialog procedure of dialog 136; the creation argument is the request
// (a INPUTTEXTINFO*, 0 for none).
// - Init: the interface texts of "136" and their font, scaled with the DPI
//   (the dialog support's font scaler). With a request: the caption is the
//   product title, the title control and the edit box show the request's
//   title and text, the edit box takes its limit (when not 0), the OK flag
//   is cleared, the state becomes open and the dialog is centred over the
//   main window's client area.
// - OK: with a request and its edit box, the edit box's text becomes the
//   request's text, the OK flag is set and the dialog ends with 1;
//   otherwise the dialog stays.
// - Cancel: ends with 2; the request keeps its default text and a clear
//   OK flag.
// - DPI change: the font follows; destroy: the scaled font is released.
// Other messages are not handled (0).
std::intptr_t InputTextDialogProc(platform::dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                                  platform::lparam_t lparam);

}  // namespace shell
