// The System information page of the settings dialog (resource 135, tab 4,
// command 41011): what a support request needs — processor, clock, memory,
// operating system, the drives with their space, the graphics adapter and
// the sound device with their driver versions — and, behind the "Detailed
// View" switch, the whole log file, which "Copy" puts on the clipboard. The
// page changes no settings. Its procedure is SystemInfoPageProc
// (app/settings_pages.h); what it computes is declared here.
//
// WM_INITDIALOG's argument is the system information record to show, as a
// `const SystemInformation*`; 0 (as the settings dialog makes its pages)
// shows the process's record (WriteSystemInformation). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/system_information.h"
#include "platform/dialog_model.h"

namespace shell::system_page {

// The page's controls.
inline constexpr std::int32_t id_cpu = 1217, id_clock = 1218, id_memory = 1219, id_os = 1220;
inline constexpr std::int32_t id_drive_list = 1356, id_drive_description = 1221, id_drive_free = 1222,
                              id_drive_total = 1223;
inline constexpr std::int32_t id_graphics = 1224, id_graphics_version = 1225, id_sound = 1226,
                              id_sound_version = 1227;
inline constexpr std::int32_t id_detailed_view = 1228, id_copy = 1229, id_log_view = 1230;

// The controls the detailed view hides, in the order it hides them.
inline constexpr std::array<std::int32_t, 12> fact_controls = {
    id_cpu,         id_os,         id_clock,       id_memory,   id_drive_list,       id_drive_description,
    id_drive_free,  id_drive_total, id_graphics,   id_graphics_version, id_sound, id_sound_version,
};

// The log view: light grey text on a dark, opaque background.
inline constexpr platform::control_colors_t log_view_colors{platform::rgb(200, 200, 200), platform::rgb(30, 30, 30)};

// "%d.%02d.%02d.%04d" of a driver version's four 16-bit words, high to
// low: the words 6, 1, 7600 and 16385 show as "6.01.7600.16385", no
// version as "0.00.00.0000". The array form takes each number's low 16
// bits, as the sound device's version words are kept in ints.
std::u16string FormatDriverVersion(std::uint64_t version);
std::u16string FormatDriverVersion(const std::array<int, 4>& words);

// Fills the drive list afresh: one line " %s: " per drive of the table that
// exists (flags not 0), the drive's name being its mount point, with the
// drive's index in the table as item data; selects the last line whose
// drive holds the temporary folder (drive_flag::temporary), else the first.
// Answers the selection (item_list_t::no_selection for no drive).
std::int32_t FillDriveList(platform::combo_box_t& list, std::span<const drive_entry_t> drives);

// A drive's line in 1221: its kind in the words of the "[Information]"
// report ("Removable", "HDD", "RAM Drive", "Remote Drive", "ODD",
// "Unknown Drive"); a disk's then its file system and "[label]".
std::u16string DriveDescription(const DriveInfo& drive);

// The log file's bytes (UTF-16LE) as the view's text: whole 16-bit units
// only (an odd last byte is dropped), without the leading byte-order mark,
// which is no text to show or copy.
std::u16string LogViewText(std::span<const std::uint8_t> bytes);

// The view's font: the current language's console font (UiText::console_font)
// at its console size ("consolesize", points), made as a pixel height of
// -round(points × 96 / 72) and scaled (truncated) by the DPI factor (96 DPI
// = 1.0) as the dialogs' fonts are; its points are that height at the
// factor's DPI, so that the presenter, which draws points at the display's
// DPI, draws it exactly that high. Nothing when the language has no
// console face.
std::optional<platform::dialog_font_t> LogViewFont(float dpi_scale);

}  // namespace shell::system_page
