/*
 * Runs the startup dialog, where the user changes settings, switches the language, and starts the
 * game or leaves. Opening it fills one state record, starts a timer that enables the start button
 * once the archives are ready, and has the tabs built at once or after the web view environment
 * has settled. From then on a tab change replaces the shown page through CreateStartupPage. What
 * the dialog asks of the program comes through startup_environment_t, so the same message code
 * serves both StartupDialogProc and MakeStartupDialogProc.
 */
#include "online/startup_dialog.h"

#include <memory>
#include <string>
#include <utility>

#include "app/display_settings.h"
#include "app/environment_page.h"
#include "app/language_dialog.h"
#include "app/main_window.h"
#include "app/modal_dialog.h"
#include "app/neighbour_services.h"
#include "app/settings_dialog.h"
#include "files/language.h"
#include "files/pak_archive.h"
#include "files/product_identity.h"
#include "files/ui_resources.h"
#include "files/ui_text_document.h"
#include "files/ui_text_tables.h"
#include "online/info_page.h"

namespace online {

namespace dm = platform::dm;
using namespace startup_dialog;

namespace {

constexpr std::int32_t settings_page_resource = 146;
// With the information tab, the tabs are the information page and then
// the settings; without it the settings alone.
constexpr std::int32_t info_tab = 0, settings_tab_with_info = 1;
// The language ids that stand for the user's and the system's language,
// and the bits and value of Japanese as a primary language.
constexpr std::uint16_t user_default_langid = 0x400, system_default_langid = 0x800;
constexpr std::uint16_t primary_language_mask = 0x3FF, japanese_primary = 0x11;


// One opening: the shown page, the chosen tab and the dialog's font.
struct startup_dialog_state_t {
    // A copy taken when the dialog opens; later messages read this one.
    startup_environment_t environment;
    // Owned by the dialog, which destroys it; this pointer only refers to it and is cleared on
    // destroy.
    platform::dialog_t* page = nullptr;
    std::int32_t tab = 0;
    // Decided once per opening, so the number and order of the tabs cannot change while the dialog
    // is up.
    bool japanese = false;
    // False while the tabs still wait for the web view environment; finish_waiting depends on it.
    bool tabs_built = false;
    std::unique_ptr<shell::dialog_font_scaler_t> scaler;
};

void end_with(platform::dialog_t& dialog, std::intptr_t result) { (void)shell::EndDialog(&dialog, result); }

// The old page goes before the new one is made, so at most one page exists. Without a tab control,
// or when creation fails, state.page is null, and users of the pointer have to check for that. The
// reopening flag reaches the settings page and the address page as their argument, 1 or 0.
void show_page(startup_dialog_state_t& state, platform::dialog_t& dialog, bool reopening) {
    platform::tab_control_t* tab = dialog.tab_control(id_tab);
    if (state.page) (void)dialog.destroy_page(state.page);
    state.page =
        tab ? CreateStartupPage(*tab, state.tab, reopening, state.japanese, state.environment.settings_page) : nullptr;
}

void build_tabs(startup_dialog_state_t& state, platform::dialog_t& dialog) {
    platform::tab_control_t* tab = dialog.tab_control(id_tab);
    if (!tab) return;
    state.tabs_built = true;
    // Emptied first, so that a repeated build message does not double the tabs.
    tab->delete_all_items();
    // The information tab exists only in the Japanese interface. Without it the settings move to
    // index 0, which is why CreateStartupPage needs the japanese flag as well as the index.
    if (state.japanese) (void)tab->insert_item(info_tab, shell::UiTextOrEmpty(text_info_tab));
    (void)tab->insert_item(state.japanese ? settings_tab_with_info : 0, shell::UiTextOrEmpty(text_settings_tab));
    (void)tab->set_cur_sel(0);
    // Index 0 is the information page with the Japanese interface and the settings otherwise.
    state.tab = 0;
    show_page(state, dialog, false);
}

// An answer that comes before the tabs are built (a run without a user
// answers as soon as the dialog opens) first lets the information page's
// pending steps run: the view's set-up, then the page's view. So the
// dialog never ends without having made the page it was to show.
void finish_waiting(startup_dialog_state_t& state, platform::dialog_t& dialog) {
    // Outside the Japanese interface the tabs are built during initdialog, so nothing is pending.
    if (!state.japanese || state.tabs_built) return;
    dialog.advance_timers(info_page_step_ms);
    dialog.advance_timers(info_page_step_ms);
}

void start_game(startup_dialog_state_t& state, platform::dialog_t& dialog) {
    const startup_environment_t& environment = state.environment;
    // A missing function counts as no usable mode and leads to the warning.
    const std::size_t usable = environment.usable_display_modes ? environment.usable_display_modes() : 0;
    if (usable == 0) {
        // The warning is about the settings: they are shown first.
        if (state.japanese && state.tab != settings_tab_with_info) {
            // The tab control, state.tab and the page are changed together; otherwise the marked
            // tab and the page below it would disagree.
            if (platform::tab_control_t* tab = dialog.tab_control(id_tab)) (void)tab->set_cur_sel(settings_tab_with_info);
            state.tab = settings_tab_with_info;
            show_page(state, dialog, true);
        }
        const std::intptr_t answer =
            shell::ShowMessageBox(nullptr, shell::UiTextOrEmpty(text_no_display_mode), shell::UiTextOrEmpty(text_no_display_mode_caption),
                                  shell::mb::yesno | shell::mb::iconexclamation | shell::mb::defbutton2);
        // Only No keeps the dialog open; another answer starts the game despite the warning. The
        // second button, No, is the default, so a hasty Enter does not start it.
        if (answer == shell::dialog_result::no) return;
    }
    end_with(dialog, result_start);
}

void change_language(platform::dialog_t& dialog) {
    // A later opening: the procedure installed for the dialog.
    if (shell::RunModalDialog(shell::language_dialog_resource, nullptr, 0) != shell::language_dialog::result_stored)
        return;
    // If the restart fails, the user gets a message and this dialog stays open in the running
    // process.
    if (shell::DialogService->restart_program()) {
        // The new process takes over: this one leaves as from the close box.
        end_with(dialog, result_exit);
        return;
    }
    (void)shell::ShowMessageBox(nullptr, shell::UiTextOrEmpty(text_restart_failed), UiText::product_info(),
                                shell::mb::ok | shell::mb::iconexclamation);
}

// Handles one message for either procedure; 1 means handled and 0 leaves it to the caller. The
// environment argument is read only during initdialog, and everything after that goes through the
// state.
std::intptr_t startup_dialog_message(startup_dialog_state_t& state, const startup_environment_t& environment,
                                     platform::dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                                     platform::lparam_t lparam) {
    switch (message) {
        case dm::initdialog: {
            // The state can outlive an opening, so leftovers such as tabs_built are cleared here.
            // The environment has to be stored after this line, because the reset would empty it
            // too.
            state = startup_dialog_state_t{};
            state.environment = environment;
            UiText::font_desc_t font;
            // Comes before the scaler, which is attached with the same font record.
            UiText::ApplyDialogTexts(font, &dialog, "144");
            state.scaler = shell::DialogSupportService->make_font_scaler();
            state.scaler->attach(dialog, font, true, true);
            dialog.set_text(UiText::product_info());
            (void)dialog.show_item(id_guide_link, false);
            const std::size_t languages = environment.language_count ? environment.language_count() : 0;
            // With fewer than two languages there is nothing to choose, so the button is hidden
            // and disabled. A missing count function is treated as 0.
            if (languages < 2) {
                (void)dialog.enable_item(id_change_language, false);
                (void)dialog.show_item(id_change_language, false);
            }
            // Done before the build message can create the settings page.
            if (environment.load_display_settings) environment.load_display_settings();
            (void)dialog.set_item_text(id_start, shell::UiTextOrEmpty(text_start_waiting));
            (void)dialog.enable_item(id_start, false);
            (void)dialog.set_timer(readiness_timer, readiness_period_ms);
            state.japanese = environment.japanese && environment.japanese();
            shell::AddTooltipText(dialog, id_start, tip_start);
            shell::AddTooltipText(dialog, id_guide_link, tip_guide_link);
            shell::AddTooltipText(dialog, id_change_language, tip_change_language);
            (void)shell::DialogSupportService->start_dialog_timer(dialog);
            // The tabs wait until the information page's view environment
            // is settled; without the information page there is nothing to
            // wait for.
            bool settled = !state.japanese;
            if (state.japanese) {
                web_view_environment_t& env = WebViewEnvironment();
                // Held only for this block: the build message below leads to CreateStartupPage,
                // which takes the same lock.
                std::lock_guard lock(env.lock);
                settled = env.state == web_view_state_t::settled;
            }
            if (settled) dialog.send(build_tabs_message);
            else RequestWebViewEnvironment(dialog);
            return 1;
        }
        case build_tabs_message:
            // Arrives from initdialog when nothing has to be waited for; otherwise the tabs stay
            // unbuilt until this message comes.
            build_tabs(state, dialog);
            return 1;
        case dm::notify: {
            const platform::notify_header_t* header = platform::notify_header(lparam);
            // Notifications of other controls, and other notifications of the tab control, are
            // left unhandled.
            if (!header || header->id_from != id_tab || header->code != platform::tcn::selchange) return 0;
            const platform::tab_control_t* tab = dialog.tab_control(id_tab);
            // The control has already switched by now, so its selection is the tab to show.
            state.tab = tab ? tab->cur_sel() : 0;
            show_page(state, dialog, true);
            return 1;
        }
        case dm::timer:
            // Two timers arrive here: the shell's housekeeping timer and the dialog's own
            // readiness timer. Any other id is left unhandled.
            if (wparam == shell::dialog_housekeeping_timer) {
                shell::DialogSupportService->on_dialog_timer();
                return 1;
            }
            if (wparam != readiness_timer) return 0;
            // Asked again on each tick until the archives are ready; then the start button is
            // enabled and the timer ends, so this happens once per opening. Without an
            // archives_ready function the button stays disabled.
            if (state.environment.archives_ready && state.environment.archives_ready()) {
                (void)dialog.set_item_text(id_start, shell::UiTextOrEmpty(text_start_ready));
                (void)dialog.enable_item(id_start, true);
                (void)dialog.kill_timer(readiness_timer);
            }
            return 1;
        case dm::command:
            // The low word holds the control's id; the high word is not looked at.
            switch (platform::low_word(wparam)) {
                case id_start:
                    // Has to come before start_game, which may end the dialog or replace the page.
                    finish_waiting(state, dialog);
                    start_game(state, dialog);
                    return 1;
                case platform::dlgid::cancel:
                    finish_waiting(state, dialog);
                    // The cancel command and the close message end the dialog the same way, with
                    // result_exit.
                    end_with(dialog, result_exit);
                    return 1;
                case id_change_language:
                    change_language(dialog);
                    return 1;
                default:
                    return 0;
            }
        case dm::close:
            finish_waiting(state, dialog);
            end_with(dialog, result_exit);
            return 1;
        case dm::dpichanged: {
            const bool rescaled = state.scaler && state.scaler->on_dpi_changed(wparam, true, false);
            // The page may be missing or already destroyed when the resolution changes. It gets
            // the same wparam, and in lparam whether the dialog's scaler rescaled.
            if (state.page && !state.page->destroyed())
                state.page->send(page_rescale_message, wparam, static_cast<platform::lparam_t>(rescaled ? 1 : 0));
            return 1;
        }
        case dm::destroy:
            // The dialog destroys its page next.
            state.page = nullptr;
            shell::DialogSupportService->stop_dialog_timer(dialog);
            // Detached before it is released, while the dialog it was attached to still exists.
            if (state.scaler) state.scaler->detach();
            state.scaler.reset();
            // Undoes what this opening asked of the shared web view environment; initdialog looks
            // at its state again next time.
            ResetWebViewEnvironment();
            return 1;
        default:
            return 0;
    }
}

}  // namespace

bool IsJapaneseInterface(std::uint16_t langid, std::uint16_t user_default, std::uint16_t system_default) {
    // The two placeholder ids are replaced before the test. With 0x400 and a user default of
    // 0x411, 0x411 & 0x3FF is 0x11 and the answer is true; 0x409 gives 0x09 and false. Only one
    // replacement is made, so the defaults passed in have to be real language ids.
    if (langid == user_default_langid) langid = user_default;
    else if (langid == system_default_langid) langid = system_default;
    return (langid & primary_language_mask) == japanese_primary;
}

// Apart from the settings page, the members are functions, so their values are read when the
// dialog asks and not when this record is built.
startup_environment_t ProgramStartupEnvironment() {
    startup_environment_t environment;
    environment.settings_page = &shell::EnvironmentPageProc;
    environment.language_count = [] { return INTERNATIONAL::GetLocalizeInfo().languages.size(); };
    environment.japanese = [] {
        // Once per process: the language does not change while it runs.
        static const bool japanese = [] {
            // The user's language stands for the system's as well: there is
            // one locale here.
            const std::uint16_t user = INTERNATIONAL::CurrentLanguageEnvironment().user_default_langid;
            return IsJapaneseInterface(INTERNATIONAL::GetLocalizeInfo().langid, user, user);
        }();
        return japanese;
    };
    environment.load_display_settings = [] { shell::LoadDisplaySettings(); };
    environment.archives_ready = [] { return ArchivesMounted(0); };
    // The count of listed display modes; 0 makes start_game show its warning.
    environment.usable_display_modes = [] { return shell::DisplayLists().lines.size(); };
    return environment;
}

// Creates the page for a tab and adds it to the dialog that holds the tab control. The dialog owns
// the page and the returned pointer only refers to it. Null comes back when the tab control has no
// parent, the resource cannot be created or the index belongs to no tab.
platform::dialog_t* CreateStartupPage(platform::tab_control_t& tab, std::int32_t index, bool reopening, bool japanese,
                                      const platform::dialog_proc_t& settings_page) {
    platform::dialog_t* owner = tab.parent();
    if (!owner) return nullptr;
    const auto make = [owner](std::int32_t resource, platform::dialog_proc_t procedure,
                              platform::lparam_t argument) -> platform::dialog_t* {
        std::unique_ptr<platform::dialog_t> page = ui_resources::CreateDialogResource(resource);
        return page ? &owner->add_page(std::move(page), std::move(procedure), argument) : nullptr;
    };
    // Without the information tab the index is ignored, since the settings are the only page.
    if (!japanese || index == settings_tab_with_info)
        return make(settings_page_resource, settings_page, reopening ? 1 : 0);
    if (index != info_tab) return nullptr;
    std::shared_ptr<platform::html_view::environment_t> environment;
    {
        web_view_environment_t& env = WebViewEnvironment();
        std::lock_guard lock(env.lock);
        // Copied under the lock and used after it. It stays null while the environment is
        // unsettled, and also when it settled without one; both lead to the address page below.
        if (env.state == web_view_state_t::settled) environment = env.environment;
    }
    // The page takes its own reference while it opens; this one is held
    // until then.
    if (environment)
        return make(info_view_page_resource, &InfoViewPageProc, reinterpret_cast<platform::lparam_t>(&environment));
    return make(info_address_page_resource, &InfoAddressPageProc, reopening ? 1 : 0);
}

platform::dialog_proc_t MakeStartupDialogProc(startup_environment_t environment) {
    // Each call makes its own state, and copies of the returned procedure share it through the
    // pointer, so the messages of one dialog meet the same record whichever copy is called.
    auto state = std::make_shared<startup_dialog_state_t>();
    return [state, environment = std::move(environment)](platform::dialog_t& dialog, std::uint32_t message,
                                                         platform::wparam_t wparam, platform::lparam_t lparam) {
        return startup_dialog_message(*state, environment, dialog, message, wparam, lparam);
    };
}

std::intptr_t StartupDialogProc(platform::dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                                platform::lparam_t lparam) {
    // One dialog at a time, as a modal dialog is; the environment is read
    // when it opens.
    static startup_dialog_state_t state;
    static startup_environment_t environment;
    // Refreshed before the message is passed on, because initdialog copies it into the state.
    if (message == dm::initdialog) environment = ProgramStartupEnvironment();
    return startup_dialog_message(state, environment, dialog, message, wparam, lparam);
}

// Has to run before the dialog is opened by its resource number, which is how its procedure is
// found.
void InstallStartupDialog() { shell::SetDialogProcedure(startup_dialog_resource, &StartupDialogProc); }

}  // namespace online
