/*
 * Builds dialogs from their resources in the current language, runs them, and routes dialogs,
 * message boxes, popup menus and the font chooser to presenters that other code installs. A modal
 * dialog goes from its resource through texts, font and WM_INITDIALOG to the presenter, or to an
 * automatic answer when none is installed. Modeless dialogs stay in an owning list until they are
 * destroyed or swept after they end. Presenters, open dialogs and installed procedures are
 * process-wide state in function-local statics, read and written without locks.
 */
#include "app/modal_dialog.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "files/ui_resources.h"
#include "files/ui_text_document.h"
#include "files/ui_text_tables.h"
#include "olib/log_stream.h"
#include "platform/text.h"

namespace shell {

namespace {

// An empty member means that kind of presenter is not installed; callers test for this before they
// call it.
struct presenters_t {
    dialog_presenter_t dialog;
    message_box_presenter_t box;
    popup_presenter_t popup;
};

presenters_t& presenters() {
    static presenters_t p;
    return p;
}

constexpr const char* answers_variable = "HALVORINE_DIALOG_ANSWERS";

bool& unattended_run() {
    static bool on = false;
    return on;
}

// The variable is read again for each question. An unset variable, a missing entry and an
// unreadable value all give nothing, so the caller falls back the same way. A negative resource
// asks for the message boxes' answer.
std::optional<std::intptr_t> environment_answer(std::int32_t resource) {
    const char* answers = std::getenv(answers_variable);
    if (!answers) return std::nullopt;
    return ParseDialogAnswer(answers, resource);
}

// A button's label in the current language; the built-in English when the
// texts lack it.
std::u16string button_text(std::uint32_t number, std::u16string_view fallback) {
    const char16_t* text = orvik::UI::get_ui_text(UiText::system_texts, number);
    return text && *text ? std::u16string(text) : std::u16string(fallback);
}

// The texts' numbers of the buttons.
constexpr std::uint32_t text_yes = 5, text_no = 6, text_cancel = 129, text_ok = 130;

// The buttons in the order they are shown, with the default and the safe one marked by the same
// functions that answer without a user. A yesnocancel box with defbutton2 gives Yes, No (default)
// and Cancel (safe).
std::vector<platform::window::box_button_t> modal_dialog_box_buttons(std::uint32_t type) {
    struct button_t {
        std::intptr_t result;
        std::uint32_t text;
        std::u16string_view english;
    };
    constexpr button_t ok{dialog_result::ok, text_ok, u"OK"}, cancel{dialog_result::cancel, text_cancel, u"Cancel"},
        yes{dialog_result::yes, text_yes, u"Yes"}, no{dialog_result::no, text_no, u"No"};
    std::vector<button_t> list;
    switch (type & mb::type_mask) {
        case mb::okcancel: list = {ok, cancel}; break;
        case mb::yesno: list = {yes, no}; break;
        case mb::yesnocancel: list = {yes, no, cancel}; break;
        // A type not handled above gets a lone OK, which is then both default and safe, as both
        // result functions fall back to ok too.
        default: list = {ok}; break;
    }
    const std::intptr_t by_default = DefaultMessageBoxResult(type);
    const std::intptr_t safe = SafeMessageBoxResult(type);
    std::vector<platform::window::box_button_t> buttons;
    for (const button_t& b : list)
        buttons.push_back({static_cast<int>(b.result), button_text(b.text, b.english), b.result == by_default,
                           b.result == safe});
    return buttons;
}

platform::window::box_icon_t box_icon(std::uint32_t type) {
    // The icon is one value in these four bits, so they are compared as a whole and not tested as
    // separate flags.
    switch (type & 0xF0) {
        case mb::iconerror: return platform::window::box_icon_t::error;
        case mb::iconexclamation: return platform::window::box_icon_t::warning;
        case mb::iconinformation:
        case mb::iconquestion: return platform::window::box_icon_t::information;
        default: return platform::window::box_icon_t::none;
    }
}

// Pixels of a font height per point, at the 96 pixels an inch dialog
// fonts are described in.
constexpr float pixels_per_point = 96.0f / 72.0f;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

// Reads a list such as "120=2, box = 6": resource 120 gives 2, and a negative resource looks for
// "box" and gives 6. Blanks around names and values do not matter. The first entry with the right
// name decides: if its value is unreadable the result is nothing, and later entries are not tried.
std::optional<std::intptr_t> ParseDialogAnswer(std::string_view answers, std::int32_t resource) {
    const std::string key = resource < 0 ? std::string("box") : std::to_string(resource);
    while (!answers.empty()) {
        const std::size_t comma = answers.find(',');
        const std::string_view entry = answers.substr(0, comma);
        // The last entry has no comma and must empty the rest explicitly: npos + 1 wraps to 0, and
        // the same text would be parsed forever.
        answers = comma == std::string_view::npos ? std::string_view() : answers.substr(comma + 1);
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos || trim(entry.substr(0, equals)) != key) continue;
        const std::string_view value = trim(entry.substr(equals + 1));
        long long result = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), result);
        // The number must fill the whole value, so "6x" and an empty value are refused. from_chars
        // skips no leading blanks, which is why the value is trimmed first.
        if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
        return static_cast<std::intptr_t>(result);
    }
    return std::nullopt;
}

// The dialog's own font with the language's settings laid over it: an empty face, a zero height or
// a zero weight keeps the dialog's value. A height of -12 pixels becomes 12 / (96 / 72) = 9
// points.
platform::dialog_font_t LanguageDialogFont(const UiText::font_desc_t& language, const platform::dialog_font_t& own) {
    platform::dialog_font_t font = own;
    const UiText::logfont_t& lf = language.logfont;
    if (!lf.face().empty()) font.face.assign(lf.face());
    // A negative height is the glyphs' height; a positive one the cell's,
    // taken the same way here.
    if (lf.lfHeight != 0) font.points = static_cast<float>(lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight) / pixels_per_point;
    if (lf.lfWeight != 0) font.weight = lf.lfWeight;
    // Unlike the other fields the character set has no value that means "keep", so it is replaced
    // even when it is 0.
    font.charset = lf.lfCharSet;
    return font;
}

// A default-button flag that the type has no button for is ignored: okcancel with only the
// defbutton3 bit answers ok. For yesnocancel the third button is tested first and wins if both
// bits are set.
std::intptr_t DefaultMessageBoxResult(std::uint32_t type) {
    const bool second = (type & mb::defbutton2) != 0;
    const bool third = (type & mb::defbutton3) != 0;
    switch (type & mb::type_mask) {
        case mb::okcancel: return second ? dialog_result::cancel : dialog_result::ok;
        case mb::yesno: return second ? dialog_result::no : dialog_result::yes;
        case mb::yesnocancel: return third ? dialog_result::cancel : second ? dialog_result::no : dialog_result::yes;
        default: return dialog_result::ok;
    }
}

// The answer that declines, whichever button is the default: Cancel where there is one, otherwise
// No. A lone OK leaves no choice.
std::intptr_t SafeMessageBoxResult(std::uint32_t type) {
    switch (type & mb::type_mask) {
        case mb::okcancel:
        case mb::yesnocancel: return dialog_result::cancel;
        case mb::yesno: return dialog_result::no;
        default: return dialog_result::ok;
    }
}

// Only keeps ShowMessageBox from opening a real box; an installed presenter and the environment's
// answer still come first.
void SetUnattendedRun(bool on) { unattended_run() = on; }

void SetDialogPresenter(dialog_presenter_t presenter) { presenters().dialog = std::move(presenter); }
void SetMessageBoxPresenter(message_box_presenter_t presenter) { presenters().box = std::move(presenter); }
bool HasDialogPresenter() { return static_cast<bool>(presenters().dialog); }
bool HasMessageBoxPresenter() { return static_cast<bool>(presenters().box); }

void SetPopupPresenter(popup_presenter_t presenter) { presenters().popup = std::move(presenter); }

std::uint32_t TrackPopupMenu(const platform::menu_t& menu, platform::window::window_t* owner, platform::window::point_t at) {
    // A copy, so the presenter may be replaced or removed while its menu loop is still running.
    const popup_presenter_t presenter = presenters().popup;
    return presenter ? presenter(menu, owner, at) : 0;
}

namespace {
// The resource's dialog with the language's texts and font, its procedure
// told WM_INITDIALOG; null without a template.
std::unique_ptr<platform::dialog_t> started_dialog(std::int32_t resource, std::intptr_t argument,
                                                   platform::dialog_proc_t procedure) {
    std::unique_ptr<platform::dialog_t> dialog = ui_resources::CreateDialogResource(resource);
    if (!dialog) return dialog;
    UiText::font_desc_t font;
    const std::string name = std::to_string(resource);
    // Must come before set_font: the font starts out default-constructed and is read on the next
    // line.
    UiText::ApplyDialogTexts(font, dialog.get(), name.c_str());
    dialog->set_font(LanguageDialogFont(font, dialog->font()));
    dialog->set_procedure(std::move(procedure));
    // Sent last, so the procedure finds the texts and font in place. It may already end the dialog
    // here, which is why both callers check ended() before showing anything.
    dialog->send(platform::dm::initdialog, 0, argument);
    return dialog;
}

struct modeless_t {
    std::vector<std::unique_ptr<platform::dialog_t>> open;
    modeless_presenter_t presenter;
    modeless_t() = default;
    modeless_t(const modeless_t&) = delete;
    modeless_t& operator=(const modeless_t&) = delete;
    // Dialogs still open when the process ends go with it, unannounced:
    // the state their procedures would empty may be gone already.
    ~modeless_t() {
        // Released without being deleted, so not even the dialogs' destructors run at this point.
        for (auto& d : open) (void)d.release();
    }
};
modeless_t& modeless() {
    static modeless_t m;
    return m;
}
}  // namespace

// The list owns the dialog and the caller only borrows the pointer. It is good until
// DestroyModelessDialog, or until a sweep once the dialog has ended; creating another modeless
// dialog also sweeps.
platform::dialog_t* CreateModelessDialog(std::int32_t resource, platform::window::window_t*, std::intptr_t argument,
                                         platform::dialog_proc_t procedure) {
    SweepModelessDialogs();
    std::unique_ptr<platform::dialog_t> dialog = started_dialog(resource, argument, std::move(procedure));
    if (!dialog) return nullptr;
    // Ended during WM_INITDIALOG: it never enters the list or reaches the presenter, and the
    // caller gets null, as for a resource without a template.
    if (dialog->ended()) {
        dialog->destroy();
        return nullptr;
    }
    // Taken before the move below, which leaves the unique_ptr empty.
    platform::dialog_t* const shown = dialog.get();
    modeless().open.push_back(std::move(dialog));
    if (const modeless_presenter_t presenter = modeless().presenter) presenter(*shown);
    return shown;
}

// The pointer is only compared with those in the list, never followed before it is found. Null, a
// stranger or a dialog already destroyed therefore gives false.
bool DestroyModelessDialog(platform::dialog_t* dialog) {
    auto& open = modeless().open;
    const auto found = std::find_if(open.begin(), open.end(), [dialog](const auto& d) { return d.get() == dialog; });
    if (!dialog || found == open.end()) return false;
    // Out of the list first: its WM_DESTROY may open another.
    std::unique_ptr<platform::dialog_t> gone = std::move(*found);
    open.erase(found);
    gone->destroy();
    return true;
}

// The search starts over after each dialog: destroying one changes the list, and its WM_DESTROY
// may change it further, so no iterator can be kept.
void SweepModelessDialogs() {
    for (;;) {
        auto& open = modeless().open;
        const auto ended = std::find_if(open.begin(), open.end(), [](const auto& d) { return d->ended(); });
        if (ended == open.end()) return;
        DestroyModelessDialog(ended->get());
    }
}

// Taking the front until the list is empty also catches dialogs that a WM_DESTROY opens on the
// way.
void DestroyModelessDialogs() {
    while (!modeless().open.empty()) DestroyModelessDialog(modeless().open.front().get());
}

// Borrowed pointers in the order of opening. Dialogs that have ended but are not swept yet are
// left out.
std::vector<platform::dialog_t*> ModelessDialogs() {
    std::vector<platform::dialog_t*> out;
    for (const auto& d : modeless().open)
        if (!d->ended()) out.push_back(d.get());
    return out;
}

// Called for dialogs created from now on; those already open are not handed to it.
void SetModelessPresenter(modeless_presenter_t presenter) { modeless().presenter = std::move(presenter); }

// A result set by ending the dialog wins over the presenter's or automatic answer. With "120=2"
// and no presenter, the procedure is sent command 2; if it ends the dialog with 7 the caller gets
// 7, otherwise 2. Without a template the presenter still runs, with a null dialog, and its answer
// is returned as it is.
std::intptr_t RunModalDialog(std::int32_t resource, platform::window::window_t* owner, std::intptr_t argument,
                             platform::dialog_proc_t procedure) {
    std::unique_ptr<platform::dialog_t> dialog = started_dialog(resource, argument, std::move(procedure));
    std::intptr_t answer = 0;
    if (dialog && dialog->ended()) {
        // The procedure ended it while it started: nobody is asked.
    } else if (const dialog_presenter_t presenter = presenters().dialog) {
        answer = presenter(dialog_request_t{resource, owner, argument, dialog.get()});
    } else {
        answer = environment_answer(resource).value_or(dialog_result::ok);
        // Sent as a button click so that the procedure does the work it would do for a user's
        // choice.
        if (dialog) dialog->send_command(static_cast<std::int32_t>(answer), platform::bn::clicked);
        DebugPrintf("%s(%d): %s %d", "RunModalDialog", resource, "answered without a user:",
                    static_cast<long long>(answer));
    }
    if (!dialog) return answer;
    // Read before destroy(), while the dialog still holds its result.
    const std::intptr_t result = dialog->ended() ? dialog->result() : answer;
    dialog->destroy();
    return result;
}

namespace {
std::map<std::int32_t, platform::dialog_proc_t>& installed_procedures() {
    static std::map<std::int32_t, platform::dialog_proc_t> procedures;
    return procedures;
}
}  // namespace

// One procedure for each resource: a new one replaces the old, an empty one removes it.
void SetDialogProcedure(std::int32_t resource, platform::dialog_proc_t procedure) {
    if (procedure)
        installed_procedures()[resource] = std::move(procedure);
    else
        installed_procedures().erase(resource);
}

// Runs the dialog with the procedure installed for its resource; without one it runs with an empty
// procedure.
std::intptr_t RunModalDialog(std::int32_t resource, platform::window::window_t* owner, std::intptr_t argument) {
    // A copy: the procedure may install another one for its own resource
    // while it runs.
    const auto found = installed_procedures().find(resource);
    platform::dialog_proc_t procedure = found != installed_procedures().end() ? found->second : nullptr;
    return RunModalDialog(resource, owner, argument, std::move(procedure));
}

// Does not free the dialog: RunModalDialog or the modeless sweep sees that it has ended and
// destroys it.
bool EndDialog(platform::dialog_t* dialog, std::intptr_t result) {
    if (!dialog) return false;
    dialog->end(result);
    return true;
}

// Asks in a fixed order: the presenter, the environment's "box" answer, a real box unless the run
// is unattended, and last the safe result.
std::intptr_t ShowMessageBox(platform::window::window_t* owner, std::u16string_view text, std::u16string_view caption,
                             std::uint32_t type) {
    if (const message_box_presenter_t presenter = presenters().box)
        return presenter(message_box_request_t{owner, std::u16string(text), std::u16string(caption), type});
    if (const std::optional<std::intptr_t> given = environment_answer(-1)) {
        DebugPrintf("%s: %S: %s %d", "ShowMessageBox", std::u16string(text).c_str(), "answered without a user:",
                    static_cast<long long>(*given));
        // Returned as given, without a check against the buttons of this type.
        return *given;
    }
    // The person answers; where nobody can see a box, the answer that
    // changes nothing is taken and the question is kept in the log.
    std::string why = "the run waits for nobody";
    const auto buttons = modal_dialog_box_buttons(type);
    if (!unattended_run())
        if (const std::optional<int> chosen =
                platform::window::show_message_box(owner, box_icon(type), caption, text, buttons, &why))
            return *chosen;
    // The safe result and not the default one: a yesno box whose default is Yes is still answered
    // No.
    const std::intptr_t answer = SafeMessageBoxResult(type);
    DebugPrintf("%s: %S \"%S\": %s %d (%s)", "ShowMessageBox", std::u16string(caption).c_str(),
                std::u16string(text).c_str(), "nobody can answer here, taken:", static_cast<long long>(answer),
                why.c_str());
    return answer;
}

// The font chooser's presenter lives apart from the dialogs' presenters:
// only the interface layer's chooser installs it.
namespace {
font_chooser_presenter_t& font_chooser_presenter() {
    static font_chooser_presenter_t presenter;
    return presenter;
}
}  // namespace

void SetFontChooserPresenter(font_chooser_presenter_t presenter) { font_chooser_presenter() = std::move(presenter); }

// Nothing means cancelled. The presenter is called through a reference and not a copy as
// elsewhere, so it must stay installed until it returns.
std::optional<font_chooser_answer_t> ChooseFont(const font_chooser_request_t& request) {
    if (const font_chooser_presenter_t& presenter = font_chooser_presenter()) return presenter(request);
    DebugPrintf("%s: %s", "ChooseFont", "answered without a user: cancelled");
    return std::nullopt;
}

}  // namespace shell
