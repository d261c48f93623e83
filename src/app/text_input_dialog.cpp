/*
 * Runs the modal box in which a script's request for text is answered. The request goes to the
 * main window as a shared pointer inside a posted message, and its bare address comes back as the
 * dialog's creation argument. init keeps that address in the dialog's user data and fills the
 * controls from it; accept writes the answer through the same pointer. One font scaler, held in a
 * function-local static, serves the open dialog from initialisation to destruction.
 */
#include "app/text_input_dialog.h"

#include "app/modal_dialog.h"
#include "app/neighbour_services.h"
#include "app/shell_state.h"
#include "files/product_identity.h"
#include "files/ui_text_document.h"

namespace shell {

namespace {

namespace dm = platform::dm;

// The dialog's interface-text entry.
constexpr const char* text_input_entry = "136";

// One dialog 136 at a time: it is modal.
std::unique_ptr<dialog_font_scaler_t>& text_input_dialog_font_scaler() {
    // Holds nothing before the first dialog and again after each destroy, so the DPI and destroy
    // cases test it first.
    static std::unique_ptr<dialog_font_scaler_t> scaler;
    return scaler;
}

INPUTTEXTINFO* request_of(const platform::dialog_t& dialog) {
    return reinterpret_cast<INPUTTEXTINFO*>(dialog.user_data());
}

// Centred over the main window's client area (its position only).
void centre_over_main_window(platform::dialog_t& dialog) {
    // Without a main window the dialog stays where it was created.
    const platform::window::window_t* main = Shell().main_window;
    if (!main) return;
    const platform::window::rect_t client = main->client_rect();
    dialog.move_to({{client.left + client.width() / 2, client.top + client.height() / 2}, true});
}

void init(platform::dialog_t& dialog, platform::lparam_t argument) {
    UiText::font_desc_t font;
    // Supplies the font along with the texts, so it has to run before the scaler is attached with
    // that font.
    UiText::ApplyDialogTexts(font, &dialog, text_input_entry);
    text_input_dialog_font_scaler() = DialogSupportService->make_font_scaler();
    text_input_dialog_font_scaler()->attach(dialog, font, true, true);
    auto* request = reinterpret_cast<INPUTTEXTINFO*>(argument);
    // Without a request the dialog still has its texts and scaled font, but accept does nothing
    // and Cancel is the way out.
    if (!request) return;
    dialog.set_user_data(argument);
    dialog.set_text(UiText::product_info());
    (void)dialog.set_item_text(text_input_title_control, request->title);
    (void)dialog.set_item_text(text_input_edit_control, request->text);
    if (request->limit != 0) {
        if (platform::edit_t* edit = dialog.edit(text_input_edit_control))
            edit->set_limit(static_cast<std::size_t>(request->limit));
    }
    // Cancel leaves the request untouched, so the flag must be clear from the start for a
    // cancelled dialog to read as not accepted.
    request->ok = false;
    request->state = text_input_state::open;
    centre_over_main_window(dialog);
}

void accept(platform::dialog_t& dialog) {
    INPUTTEXTINFO* request = request_of(dialog);
    const platform::edit_t* edit = dialog.edit(text_input_edit_control);
    // Without the request or its edit box there is nothing to answer: the
    // dialog stays for Cancel.
    if (!request || !edit) return;
    // Text and flag are stored before the dialog ends, because the request is marked closed as
    // soon as the modal run returns.
    request->text = edit->text();
    request->ok = true;
    (void)EndDialog(&dialog, platform::dlgid::ok);
}

}  // namespace

bool PostTextInputRequest(std::shared_ptr<INPUTTEXTINFO> request) {
    platform::window::window_t* main = Shell().main_window;
    if (!main || !request) return false;
    // The conversion to a void pointer keeps the shared ownership and the original deleter, so the
    // request survives in the queue even if the script lets go of it.
    return platform::window::post_message(main, user_message::text_input, 0, std::shared_ptr<void>(std::move(request)));
}

std::intptr_t InputTextDialogProc(platform::dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                                  platform::lparam_t lparam) {
    switch (message) {
        case dm::initdialog:
            init(dialog, lparam);
            return 1;
        case dm::command:
            switch (platform::low_word(wparam)) {
                case platform::dlgid::ok: accept(dialog); return 1;
                case platform::dlgid::cancel: (void)EndDialog(&dialog, platform::dlgid::cancel); return 1;
                default: return 0;
            }
        case dm::dpichanged:
            if (text_input_dialog_font_scaler()) (void)text_input_dialog_font_scaler()->on_dpi_changed(wparam, true, false);
            return 1;
        case dm::destroy:
            if (text_input_dialog_font_scaler()) text_input_dialog_font_scaler()->detach();
            text_input_dialog_font_scaler().reset();
            return 0;
        default:
            return 0;
    }
}

}  // namespace shell
