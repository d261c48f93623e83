/*
 * Fills and runs the settings page that shows the machine's facts (processor, memory, drives,
 * graphics and sound drivers) or, when its check box is set, the program's log instead. The page
 * procedure sends each message to one helper; opening stores the record to show in a static page
 * state, and later drive selections read that record again. That state must therefore be set
 * before the drive list is filled, since filling it sends a selection command back through the
 * procedure. The formatting helpers in system_page take their data as arguments and do not touch
 * the page state.
 */
#include "app/main_window.h"
#include "app/settings_system_page.h"

#include <cmath>
#include <memory>

#include "app/control_font.h"
#include "app/d3d_application.h"
#include "app/ds_sound.h"
#include "app/help_dialogs.h"
#include "app/neighbour_services.h"
#include "app/settings_dialog.h"
#include "app/settings_pages.h"
#include "app/shell_state.h"
#include "app/size_format.h"
#include "files/binvalue.h"
#include "files/file_lookup.h"
#include "files/language.h"
#include "files/ui_fonts.h"
#include "files/ui_text_document.h"
#include "files/ui_text_tables.h"
#include "olib/log_stream.h"
#include "olib/service.h"
#include "platform/format.h"
#include "platform/text.h"

namespace shell {

namespace system_page {

namespace {

namespace si = platform::sysinfo;

constexpr std::uint64_t word_mask = 0xFFFF;
constexpr int word_bits = 16;

}  // namespace

// Takes the four 16-bit words from the highest down, so word(0) is bits 48 to 63. For example,
// 0x001F0000000F11F9 gives "31.00.15.4601", and 0 gives "0.00.00.0000".
std::u16string FormatDriverVersion(std::uint64_t version) {
    auto word = [version](int index) { return static_cast<int>(version >> (word_bits * (3 - index)) & word_mask); };
    return platform::format(u"%d.%02d.%02d.%04d", word(0), word(1), word(2), word(3));
}

// Packs the words with the first one ending up highest, then uses the overload above so that both
// forms print alike. Each word keeps its low 16 bits only: the mask stops a negative or oversized
// one from spilling into its neighbours.
std::u16string FormatDriverVersion(const std::array<int, 4>& words) {
    std::uint64_t version = 0;
    for (const int w : words) version = version << word_bits | (static_cast<std::uint64_t>(w) & word_mask);
    return FormatDriverVersion(version);
}

// Returns the selected line, or no_selection when no drive was listed.
std::int32_t FillDriveList(platform::combo_box_t& list, std::span<const drive_entry_t> drives) {
    constexpr std::int32_t none = platform::item_list_t::no_selection;
    list.reset_content();
    std::int32_t first = none, last_temporary = none;
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const drive_entry_t& drive = drives[i];
        if (drive.flags == 0) continue;
        const std::u16string name = platform::text::utf8_to_utf16(drive.volume.mount_point.string());
        const std::int32_t line = list.add_string(platform::format(u" %s: ", name));
        (void)list.set_item_data(line, static_cast<std::intptr_t>(i));
        if (first == none) first = line;
        if (drive.flags & drive_flag::temporary) last_temporary = line;
    }
    // The last drive flagged temporary wins over the first one listed; with neither, no_selection
    // is passed on and nothing is selected.
    const std::int32_t chosen = last_temporary != none ? last_temporary : first;
    (void)list.set_cur_sel(chosen);
    return chosen;
}

// Only fixed and RAM disks show their file system and label; any other kind shows its name alone.
// A disk without a label ends in "[]".
std::u16string DriveDescription(const DriveInfo& drive) {
    const char* kind = DriveKindName(drive.drive_type);
    const bool disk = drive.drive_type == si::drive_type_t::fixed || drive.drive_type == si::drive_type_t::ramdisk;
    if (!disk) return platform::text::utf8_to_utf16(kind);
    return platform::format(u"%S %S [%S]", kind, drive.file_system, drive.volume_label);
}

// The log's bytes are read as UTF-16 little-endian, whatever the byte order of the machine.
std::u16string LogViewText(std::span<const std::uint8_t> bytes) {
    return platform::text::from_utf16le(std::as_bytes(bytes));
}

std::optional<platform::dialog_font_t> LogViewFont(float dpi_scale) {
    return ScaledControlFont(UiText::console_font()[0], INTERNATIONAL::GetLocalizeInfo().consolesize, dpi_scale);
}

}  // namespace system_page

// ---------------------------------------------------------------------------
// The page

namespace {

using namespace system_page;

constexpr const char* settings_system_page_page_entry = "135";

// One tooltip: the control's id and the number of its UI text. Opening the page adds a tooltip for
// each row of the table below.
struct settings_system_page_tooltip_row_t {
    std::int32_t id;
    std::uint32_t text;
};
constexpr settings_system_page_tooltip_row_t settings_system_page_tooltip_rows[] = {
    {id_detailed_view, 30},
    {id_copy, 31},
};

// What lives while the page does (one page at a time).
struct settings_system_page_page_state_t {
    platform::dialog_t* page = nullptr;
    // Borrowed, not owned: the record must outlive the page, because show_drive reads it at each
    // selection.
    const SystemInformation* info = nullptr;
};
settings_system_page_page_state_t& settings_system_page_state() {
    static settings_system_page_page_state_t s;
    return s;
}

// The page's font scaler; made again at each opening, so that it comes from
// the dialog services installed then.
std::unique_ptr<dialog_font_scaler_t>& settings_system_page_font_scaler() {
    static std::unique_ptr<dialog_font_scaler_t> scaler;
    return scaler;
}

// The log view's own font, the page's second one, follows the DPI as the
// page's font does.
void set_log_view_font(platform::dialog_t& page, float dpi_scale) {
    if (platform::control_t* view = page.item(id_log_view)) view->set_font(LogViewFont(dpi_scale));
}

// Reads the log once, at opening; lines logged later do not appear until the page is opened again.
void fill_log_view(platform::dialog_t& page) {
    std::u16string text;
    // An unreadable log leaves the view empty.
    if (const std::u16string& path = GetLogFilePath(); !path.empty())
        if (const file_data_t file = orvik::LoadFile(path.c_str()))
            text = LogViewText(std::span<const std::uint8_t>(file.data.get(), file.size));
    (void)page.set_item_text(id_log_view, text);
}

void show_drive(platform::dialog_t& page) {
    const platform::combo_box_t* list = page.combo_box(id_drive_list);
    const SystemInformation* info = settings_system_page_state().info;
    const std::int32_t line = list ? list->cur_sel() : platform::item_list_t::no_selection;
    // A missing list has already become no_selection in the line above, so list is dereferenced
    // here only when it exists. The index -1 then leads to the branch that empties the three
    // fields.
    const std::intptr_t index = line == platform::item_list_t::no_selection ? -1 : list->item_data(line);
    if (!info || index < 0 || static_cast<std::size_t>(index) >= info->drives.size()) {
        for (const std::int32_t id : {id_drive_description, id_drive_free, id_drive_total}) (void)page.set_item_text(id, u"");
        return;
    }
    // Asked afresh: the space changes while the game runs.
    const DriveInfo drive(info->drives[static_cast<std::size_t>(index)].volume);
    (void)page.set_item_text(id_drive_description, DriveDescription(drive));
    (void)page.set_item_text(id_drive_free, platform::text::utf8_to_utf16(FormatDiskSize(drive.free_bytes)));
    (void)page.set_item_text(id_drive_total, platform::text::utf8_to_utf16(FormatDiskSize(drive.total_bytes)));
}

void fill_facts(platform::dialog_t& page, const SystemInformation& info) {
    (void)page.set_item_text(id_cpu, info.processor_name);
    (void)page.set_item_text(id_clock, platform::text::utf8_to_utf16(FormatFrequency(info.processor_clock)));
    (void)page.set_item_text(id_memory, platform::text::utf8_to_utf16(FormatDiskSize(info.memory.total_phys)));
    (void)page.set_item_text(id_os, info.os_text);

    // Selecting a line from code raises no notification by itself, so the selection command is
    // sent by hand; it reaches show_drive through the page procedure and fills the description and
    // sizes.
    if (platform::combo_box_t* list = page.combo_box(id_drive_list)) {
        (void)FillDriveList(*list, info.drives);
        (void)page.send_command(id_drive_list, platform::cbn::selchange);
        FitComboDropWidth(*list);
    }

    // Without a device owner the adapter is unknown, as its version is.
    const D3DApplication* owner = GetD3DApplication();
    (void)page.set_item_text(id_graphics,
                             owner ? platform::text::utf8_to_utf16(owner->adapter_identifier.description) : u"");
    (void)page.set_item_text(id_graphics_version, FormatDriverVersion(owner ? owner->adapter_identifier.driver_version : 0));

    const DirectSound* sound = GetDirectSound();
    (void)page.set_item_text(id_sound, sound ? platform::text::utf8_to_utf16(sound->description.name) : u"");
    (void)page.set_item_text(id_sound_version,
                             sound ? FormatDriverVersion(sound->description.version) : FormatDriverVersion(0));
}

void settings_system_page_init_page(platform::dialog_t& page, platform::lparam_t argument) {
    settings_system_page_page_state_t& s = settings_system_page_state();
    s = settings_system_page_page_state_t{};
    s.page = &page;
    // A nonzero argument is taken as a pointer to the record. Either source must give a record,
    // since it is dereferenced below without a check.
    s.info = argument ? reinterpret_cast<const SystemInformation*>(argument) : WriteSystemInformation();

    (void)ApplyDialogTheme(page);
    UiText::font_desc_t font;
    UiText::ApplyDialogTexts(font, &page, settings_system_page_page_entry);
    // The scaler is static and may remain from an earlier opening, so it is detached before its
    // replacement destroys it.
    if (settings_system_page_font_scaler()) settings_system_page_font_scaler()->detach();
    settings_system_page_font_scaler() = DialogSupportService->make_font_scaler();
    settings_system_page_font_scaler()->attach(page, font, true, true);
    set_log_view_font(page, OwnerDpiScale());
    if (platform::control_t* view = page.item(id_log_view)) view->set_colors(log_view_colors);

    (void)page.check_button(id_detailed_view, platform::bst::unchecked);
    (void)page.show_item(id_log_view, false);
    fill_log_view(page);
    fill_facts(page, *s.info);

    for (const settings_system_page_tooltip_row_t& row : settings_system_page_tooltip_rows) AddTooltipText(page, row.id, row.text);
}

// Swaps the two views, which are never shown together: a control is enabled and visible in its own
// view, disabled and hidden in the other.
void show_detailed_view(platform::dialog_t& page, bool detailed) {
    for (const std::int32_t id : fact_controls) {
        (void)page.enable_item(id, !detailed);
        (void)page.show_item(id, !detailed);
    }
    (void)page.enable_item(id_log_view, detailed);
    (void)page.show_item(id_log_view, detailed);
}

void settings_system_page_on_command(platform::dialog_t& page, std::int32_t id, std::uint32_t code) {
    // The drive list is settled before the button test because notification codes have meaning
    // only for their own kind of control.
    if (id == id_drive_list) {
        if (code == platform::cbn::selchange) show_drive(page);
        return;
    }
    if (code != platform::bn::clicked) return;
    if (id == id_detailed_view) show_detailed_view(page, page.button_state(id_detailed_view) == platform::bst::checked);
    // The log reaches the clipboard only when the player asks for it.
    else if (id == id_copy) CopyLogToClipboard(Shell().main_window, {});
}

// The log view's font is built again from the language's base size rather than from its present
// size, so repeated DPI changes do not add up rounding errors.
void settings_system_page_rescale(platform::dialog_t& page, platform::wparam_t wparam) {
    if (settings_system_page_font_scaler()) (void)settings_system_page_font_scaler()->on_dpi_changed(wparam, true, false);
    set_log_view_font(page, DpiScaleOfMessage(wparam));
}

void forget_page(platform::dialog_t& page) {
    if (platform::control_t* view = page.item(id_log_view)) {
        view->set_colors(std::nullopt);
        view->set_font(std::nullopt);
        // The log's text goes with the page.
        view->set_text(u"");
    }
    if (settings_system_page_font_scaler()) settings_system_page_font_scaler()->detach();
    // The state is cleared only if it still belongs to this page, so destroying another page
    // leaves the current record in place.
    if (settings_system_page_state().page == &page) settings_system_page_state() = settings_system_page_page_state_t{};
}

}  // namespace

std::intptr_t SystemInfoPageProc(platform::dialog_t& page, std::uint32_t message, platform::wparam_t wparam,
                                 platform::lparam_t lparam) {
    switch (message) {
        case platform::dm::initdialog: settings_system_page_init_page(page, lparam); return 1;
        case platform::dm::command:
            // The low word of wparam is the control's id and the high word its notification code:
            // 0x00010064 means control 100, code 1.
            settings_system_page_on_command(page, static_cast<std::int32_t>(platform::low_word(wparam)),
                       static_cast<std::uint32_t>(platform::high_word(wparam)));
            return 1;
        case settings_page_rescale: settings_system_page_rescale(page, wparam); return 1;
        case platform::dm::destroy: forget_page(page); return 1;
        default: return 0;
    }
}

}  // namespace shell
