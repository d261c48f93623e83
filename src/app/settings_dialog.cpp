#include "app/main_window.h"
#include "app/settings_dialog.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "app/help_dialogs.h"
#include "app/language_dialog.h"
#include "app/modal_dialog.h"
#include "app/mouse_cursor.h"
#include "app/neighbour_services.h"
#include "app/shell_state.h"
#include "files/hresult_name.h"
#include "files/ui_resources.h"
#include "files/ui_text_document.h"
#include "files/ui_text_tables.h"
#include "olib/log_stream.h"
#include "olib/service.h"
#include "olib/shell_services.h"

namespace shell {

namespace hr = platform::hr;
namespace dm = platform::dm;

namespace {

constexpr std::uint32_t volume_page_command = 41012, message_page_command = 41013, voice_page_command = 41015,
                        game_page_command = 41014, system_info_page_command = 41011;

constexpr settings_page_row_t page_table[] = {
    {volume_page_command, 143, 15, &VolumePageProc},
    {message_page_command, 137, 16, &MessagePageProc},
    {voice_page_command, 148, 17, &VoicePageProc},
    {game_page_command, 133, 18, &GamePageProc},
    {system_info_page_command, 135, 19, &SystemInfoPageProc},
};

// The width of a vertical scroll bar at 96 DPI.
constexpr std::int32_t scroll_bar_width = 17;
// A dialog unit is a quarter of the base width across, an eighth of the
// base height down; without a font to measure, the 9-point dialog font's
// base units at 96 DPI.
constexpr std::int32_t dialog_units_down = 8;
constexpr dialog_base_units_t standard_base_units{7, 15};

// The dialog while it is shown (one at a time).
struct settings_dialog_state_t {
    platform::dialog_t* page = nullptr;
    std::int32_t tab = 0;
    std::unique_ptr<dialog_font_scaler_t> scaler;
};
settings_dialog_state_t& dialog_state() {
    static settings_dialog_state_t state;
    return state;
}

// Dialog-box mode, process-wide.
struct dialog_box_mode_t {
    std::int32_t nesting = 0;
};
dialog_box_mode_t& box_mode() {
    static dialog_box_mode_t mode;
    return mode;
}

std::u16string settings_dialog_ui_text(std::uint32_t number) {
    const char16_t* text = orvik::UI::get_ui_text(UiText::system_texts, number);
    return text ? std::u16string(text) : std::u16string();
}

const settings_page_row_t* row_of(std::uint32_t command) {
    const auto it = std::find_if(std::begin(page_table), std::end(page_table),
                                 [command](const settings_page_row_t& r) { return r.command == command; });
    return it == std::end(page_table) ? nullptr : &*it;
}

void end_settings_dialog(platform::dialog_t& dialog) {
    (void)EndDialog(&dialog, 0);
    DialogSupportService->stop_dialog_timer(dialog);
}

std::intptr_t SettingsDialogProc(platform::dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                                 platform::lparam_t lparam) {
    settings_dialog_state_t& state = dialog_state();
    switch (message) {
        case dm::initdialog: {
            UiText::font_desc_t font;
            UiText::ApplyDialogTexts(font, &dialog, "131");
            state.scaler = DialogSupportService->make_font_scaler();
            state.scaler->attach(dialog, font, true, true);
            state.tab = 0;
            state.page = nullptr;
            platform::tab_control_t* tab = dialog.tab_control(settings_tab_control);
            if (tab) {
                tab->delete_all_items();
                for (std::size_t i = 0; i < std::size(page_table); ++i) {
                    const std::int32_t index = tab->insert_item(static_cast<std::int32_t>(i), settings_dialog_ui_text(page_table[i].tab_text));
                    if (static_cast<platform::lparam_t>(page_table[i].command) == lparam) state.tab = index;
                }
                (void)tab->set_cur_sel(state.tab);
                state.page = CreateSettingsPage(*tab, page_table[state.tab].command);
            }
            (void)DialogSupportService->start_dialog_timer(dialog);
            return 1;
        }
        case dm::notify: {
            const platform::notify_header_t* header = platform::notify_header(lparam);
            if (!header || header->id_from != settings_tab_control || header->code != platform::tcn::selchange) return 0;
            platform::tab_control_t* tab = dialog.tab_control(settings_tab_control);
            if (!tab) return 0;
            if (state.page) (void)dialog.destroy_page(state.page);
            state.page = nullptr;
            state.tab = tab->cur_sel();
            if (state.tab >= 0 && state.tab < static_cast<std::int32_t>(std::size(page_table)))
                state.page = CreateSettingsPage(*tab, page_table[state.tab].command);
            return 1;
        }
        // The Close button, Enter and Escape alike, and the close box.
        case dm::command:
        case dm::close:
            end_settings_dialog(dialog);
            return 1;
        case dm::timer:
            if (wparam != dialog_housekeeping_timer) return 0;
            DialogSupportService->on_dialog_timer();
            return 1;
        case dm::dpichanged: {
            const bool rescaled = state.scaler && state.scaler->on_dpi_changed(wparam, true, false);
            if (state.page && !state.page->destroyed())
                state.page->send(settings_page_rescale, wparam, static_cast<platform::lparam_t>(rescaled ? 1 : 0));
            return 1;
        }
        case dm::destroy:
            if (state.scaler) state.scaler->detach();
            state.scaler.reset();
            // A dialog that goes without a closing message (its loop gave
            // up) must not stay in the timer registry: the registry knows
            // dialogs by address, and the next dialog may take this one's.
            DialogSupportService->stop_dialog_timer(dialog);
            // The dialog destroys its page next.
            state.page = nullptr;
            return 1;
        default:
            return 0;
    }
}

}  // namespace

std::span<const settings_page_row_t> SettingsPageTable() { return page_table; }

void ShowSettingsDialog(std::uint32_t initial_command) {
    shell_state_t& s = Shell();
    (void)EnableDialogBox(true);
    (void)RunModalDialog(settings_dialog_resource, s.main_window, static_cast<std::intptr_t>(initial_command),
                         &SettingsDialogProc);
    (void)EnableDialogBox(false);
    if (s.main_window) (void)platform::window::post_message(s.main_window, settings_changed_message, 0, 0);
}

platform::dialog_t* CreateSettingsPage(platform::tab_control_t& tab, std::uint32_t command) {
    const settings_page_row_t* row = row_of(command);
    platform::dialog_t* owner = tab.parent();
    if (!row || !owner) return nullptr;
    std::unique_ptr<platform::dialog_t> page = ui_resources::CreateDialogResource(row->resource);
    if (!page) return nullptr;
    return &owner->add_page(std::move(page), row->procedure, 0);
}

hr::result_t EnableDialogBox(bool enable) {
    dialog_box_mode_t& mode = box_mode();
    shell_state_t& s = Shell();
    // A disable without an enable to balance (the screen-mode change ends
    // a mode it may not have begun) changes nothing: counting below 0 would
    // leave every later dialog "nested", never pausing the game.
    const bool unbalanced = !enable && mode.nesting == 0;
    const bool nested = unbalanced || (enable ? ++mode.nesting != 1 : --mode.nesting != 0);
    if (!nested) {
        if (enable)
            s.pause = 1;
        else if (!DisguiseActive())  // the cover keeps the game paused
            s.pause = 0;
        s.dialog_box_mode = enable;
        CursorService->set_mode(cursor_mode_rebuild);
    }
    // Nested, or not: dialogs are drawn over our device's frames as they
    // are, so there is no device mode to switch, and the answer is the one
    // for no device.
    const hr::result_t result = hr::s_false;
    DebugPrintf("EnableDialogBox(%s): %s: %s", enable ? "true" : "false", "warning", HResultName(result));
    return result;
}

std::int32_t DialogBoxNesting() { return box_mode().nesting; }

void ResetDialogBoxMode() {
    box_mode() = {};
    Shell().dialog_box_mode = false;
}

void SubclassTooltipControl(platform::control_t& control, std::u16string_view text) {
    if (control.has_tooltip()) return;
    control.set_tooltip(text);
}

void AddTooltipText(platform::dialog_t& dialog, std::int32_t id, std::uint32_t text) {
    if (platform::control_t* control = dialog.item(id)) SubclassTooltipControl(*control, UiTextOrEmpty(text));
}

std::int32_t ApplyDialogTheme(platform::dialog_t& page) {
    // The page belongs to the dialog already, but its template placed it
    // in the tab control: it keeps that place, now counted from the
    // dialog's corner.
    platform::dialog_t* dialog = page.parent();
    if (!dialog) return 0;
    for (std::size_t i = 0; i < dialog->control_count(); ++i) {
        const platform::control_t* control = dialog->control_at(i);
        if (!control->is_class(platform::window_class::tab_control)) continue;
        platform::dialog_rect_t r = page.rect();
        r.x = static_cast<std::int16_t>(r.x + control->rect().x);
        r.y = static_cast<std::int16_t>(r.y + control->rect().y);
        page.set_rect(r);
        break;
    }
    return 0;
}

void FitComboDropWidth(platform::combo_box_t& combo) {
    const platform::dialog_t* dialog = combo.parent();
    if (!dialog || combo.count() == 0) return;
    std::int32_t widest = 0;
    for (std::int32_t i = 0; i < combo.count(); ++i) {
        const std::optional<std::int32_t> width = DialogSupportService->text_width(*dialog, combo.line_text(i));
        if (!width) return;
        widest = std::max(widest, *width);
    }
    const std::int32_t wanted = widest + scroll_bar_width;
    if (combo.dropped_width() < wanted) combo.set_dropped_width(wanted);
}

void MoveDialogControl(platform::dialog_t& dialog, std::int32_t id, std::int32_t dy) {
    platform::control_t* control = dialog.item(id);
    if (!control) return;
    const dialog_base_units_t units = DialogSupportService->base_units(dialog).value_or(standard_base_units);
    platform::dialog_rect_t r = control->rect();
    const std::int32_t units_down =
        static_cast<std::int32_t>(std::lround(static_cast<double>(dy) * dialog_units_down / std::max(1, units.y)));
    r.y = static_cast<std::int16_t>(r.y + units_down);
    control->set_rect(r);
}

// ---------------------------------------------------------------------------
// The dialogs' service

namespace {

class settings_dialogs_t final : public dialog_service_t {
public:
    std::int32_t enable_dialog_box(bool enable) override { return EnableDialogBox(enable); }
    void show_settings(std::uint32_t command) override { ShowSettingsDialog(command); }
    bool restart_program() override { return RestartProgram(); }
    void send_support_mail() override { (void)SendSupportMail(Shell().main_window); }
};

}  // namespace

void InstallSettingsDialogService() { DialogService.install(std::make_shared<settings_dialogs_t>()); }

}  // namespace shell
