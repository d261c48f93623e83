/*
 * Offers the language choices, stores the picked one and starts the program again. Both dialog
 * procedures pass their messages to one body with a state object that outlives a single message:
 * opening fills the list and keeps the start-up flag, Next carries the selected line's item data
 * and that flag to StoreLanguageChoice, and a nonzero answer becomes the dialog's result. The
 * restart is a separate step that the dialog does not take itself. It gives up the instance locks
 * before the start and retakes them when the start fails.
 */
#include "app/language_dialog.h"

#include <memory>
#include <string>
#include <utility>

#include "app/main_window.h"
#include "app/modal_dialog.h"
#include "app/neighbour_services.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/settings_dialog.h"
#include "files/debug_print.h"
#include "files/hresult_name.h"
#include "files/product_identity.h"
#include "files/ui_text_document.h"
#include "files/ui_text_tables.h"
#include "platform/error.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/window.h"

namespace shell {

namespace dm = platform::dm;
using namespace language_dialog;

namespace {

constexpr std::u16string_view language_value = u"Language";
// Only the low 16 bits of a choice name a language.
constexpr std::uint32_t language_id_mask = 0xFFFF;

// MessageBeep(MB_ICONERROR): there is no system sound to play here, so the
// log keeps the moment instead.
void error_beep() { DebugPrintf("%s", "MessageBeep(MB_ICONERROR)"); }

// One opening's state: the start-up flag and the dialog's font.
struct language_dialog_state_t {
    // Set from lparam when the dialog opens and read again at Next, where it decides whether an
    // unchanged choice may end without a write.
    std::intptr_t startup = 0;
    // Made at WM_INITDIALOG and dropped at WM_DESTROY; null outside that span, so the other
    // handlers test it first.
    std::unique_ptr<dialog_font_scaler_t> scaler;
};

// The result goes out through EndDialog; the 1 returned here tells the dialog that the message was
// handled.
std::intptr_t language_dialog_fail(platform::dialog_t& dialog) {
    error_beep();
    (void)EndDialog(&dialog, result_failed);
    return 1;
}

std::intptr_t language_dialog_message(language_dialog_state_t& state, const std::function<language_offer_t()>& offer,
                                      platform::dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                                      platform::lparam_t lparam) {
    switch (message) {
        case dm::initdialog: {
            UiText::font_desc_t font;
            UiText::ApplyDialogTexts(font, &dialog, "235");
            state.scaler = DialogSupportService->make_font_scaler();
            state.scaler->attach(dialog, font, true, true);
            state.startup = lparam;
            platform::list_box_t* list = dialog.list_box(id_list);
            if (list) {
                // An empty function counts as an empty offer and so takes the failure path below.
                const language_offer_t languages = offer ? offer() : language_offer_t{};
                list->reset_content();
                std::int32_t selected = 0;
                for (const INTERNATIONAL::LanguageEntry& language : languages.languages) {
                    const std::int32_t line = list->add_string(language.caption);
                    (void)list->set_item_data(line, language.langid);
                    if (language.langid == languages.current) selected = line;
                }
                if (list->count() > 0) (void)list->set_cur_sel(selected);
            }
            // Covers both a missing list control and an empty offer. The scaler is already
            // attached by then and stays so until the destroy message.
            if (!list || list->count() == 0) return language_dialog_fail(dialog);
            AddTooltipText(dialog, platform::dlgid::ok, tip_next);
            AddTooltipText(dialog, platform::dlgid::cancel, tip_exit);
            AddTooltipText(dialog, id_list, tip_list);
            if (state.startup != 0) {
                dialog.set_text(UiText::product_info());
            } else {
                (void)dialog.set_item_text(platform::dlgid::ok, UiTextOrEmpty(text_next_later));
                (void)dialog.set_item_text(platform::dlgid::cancel, UiTextOrEmpty(text_exit_later));
            }
            return 1;
        }
        case dm::command:
            switch (platform::low_word(wparam)) {
                case platform::dlgid::ok: {
                    const platform::list_box_t* list = dialog.list_box(id_list);
                    const std::int32_t line = list ? list->cur_sel() : platform::item_list_t::no_selection;
                    if (line == platform::item_list_t::no_selection) return language_dialog_fail(dialog);
                    // The answers 1 and 2 equal result_stored and result_cancelled, so a nonzero
                    // one passes straight through as the dialog's result.
                    const std::int32_t stored =
                        StoreLanguageChoice(static_cast<std::uint32_t>(list->item_data(line)), state.startup);
                    if (stored == 0) return language_dialog_fail(dialog);
                    (void)EndDialog(&dialog, stored);
                    return 1;
                }
                case platform::dlgid::cancel:
                    (void)EndDialog(&dialog, result_cancelled);
                    return 1;
                default:
                    return 0;
            }
        case dm::dpichanged:
            if (state.scaler) (void)state.scaler->on_dpi_changed(wparam, true, false);
            return 1;
        case dm::destroy:
            // Detached before it is destroyed. Clearing the pointer matters for
            // LanguageDialogProc, whose static state serves the next opening too.
            if (state.scaler) state.scaler->detach();
            state.scaler.reset();
            return 1;
        default:
            return 0;
    }
}

}  // namespace

// The mask comes first: 0x10409 is stored as 0x0409, while 0x10000 leaves 0 and is refused before
// the registry is touched. At start-up the comparison is skipped, so picking the stored language
// still writes and answers 1. A failed read also goes on to the write.
std::int32_t StoreLanguageChoice(std::uint32_t language, std::intptr_t startup) {
    const std::uint32_t id = language & language_id_mask;
    if (id == 0) return 0;
    if (startup == 0) {
        std::uint32_t stored = 0;
        if (RegReadValue(section_main, language_value, stored) && stored == language) return 2;
    }
    return RegWriteDword(section_main, language_value, id) ? 1 : 0;
}

language_offer_t InstalledLanguageOffer() {
    const INTERNATIONAL::LocalizeInfoEx& info = INTERNATIONAL::GetLocalizeInfo();
    return {info.languages, info.langid};
}

platform::dialog_proc_t MakeLanguageDialogProc(std::function<language_offer_t()> offer) {
    // Shared so that copies of the returned procedure work on one state, while another
    // MakeLanguageDialogProc call gets its own.
    auto state = std::make_shared<language_dialog_state_t>();
    return [state, offer = std::move(offer)](platform::dialog_t& dialog, std::uint32_t message,
                                             platform::wparam_t wparam, platform::lparam_t lparam) {
        return language_dialog_message(*state, offer, dialog, message, wparam, lparam);
    };
}

std::intptr_t LanguageDialogProc(platform::dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                                 platform::lparam_t lparam) {
    // One dialog at a time, as a modal dialog is.
    static language_dialog_state_t state;
    return language_dialog_message(state, &InstalledLanguageOffer, dialog, message, wparam, lparam);
}

void InstallLanguageDialog() { SetDialogProcedure(language_dialog_resource, &LanguageDialogProc); }

bool RestartProgram() { return StartProgramAnew(platform::folders::program_path()); }

namespace {
bool& restart_refused() {
    static bool refused = false;
    return refused;
}
}  // namespace

void SetRestartRefused(bool refused) { restart_refused() = refused; }

bool StartProgramAnew(const std::filesystem::path& program) {
    if (restart_refused()) {
        DebugPrintf("%s", "RestartProgram: this run ends by itself; no copy of it is started");
        return false;
    }
    const std::size_t released = platform::window::release_instance_locks();
    const platform::process::start_outcome_t outcome = platform::process::start_program(program);
    if (outcome.result == platform::process::start_result_t::started) return true;
    // The last error is read before the locks are retaken, since that call could replace it.
    DebugPrintf("RestartProgram: %s", HResultName(platform::hr::from_last_error()));
    // Skipped when no lock was given up. A failed retake is logged; the answer is false either
    // way.
    if (released != 0 && !platform::window::retake_instance_locks())
        DebugPrintf("%s", "RestartProgram: another instance took the window's class meanwhile");
    return false;
}

}  // namespace shell
