// The Voice page of the settings dialog (resource 148, tab 2) and its
// sample dialog (resource 149). The page switches the characters' voices on
// and off, one by one and by gender group, and opens the sample dialog from
// a volume button beside each character; the dialog sets the character's
// volume in percent and plays a looping sample of the voice while its
// slider is dragged. The page procedure is VoicePageProc
// (app/settings_pages.h).
//
// A character's voice word (bits 0-15 volume in percent, bit 16 its own
// switch off, bit 17 its group off) lives in memory in the settings'
// voice entries (the scenario's voices read them when a line plays); the
// page changes it and writes it to section "voice" at once: always for a
// character's own switch and volume, only over a stored value for a group
// switch. "VoiceSkip" is written when the page is destroyed. Main thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/ui_text_document.h"
#include "platform/dialog_model.h"

namespace shell::voice_page {

// The page's controls; each character has a check box (its row's control
// id in VoiceCharacterTable) and a volume button made by the page.
inline constexpr std::int32_t id_male = 1307, id_female = 1308, id_voice_skip = 1309, id_reset = 1310;
inline constexpr std::int32_t id_first_volume_button = 1100;

// The sample dialog and its controls.
inline constexpr std::int32_t sample_dialog_resource = 149;
inline constexpr std::int32_t id_sample_slider = 1244, id_sample_edit = 1245;

// The sample played for a character that has none of its own.
inline constexpr std::u16string_view default_sample = u"Ml00052";

// What the page shows of a character.
struct voice_row_t {
    bool off = false;      // its own switch is off
    bool enabled = false;  // its group's switch is on
    std::uint16_t volume = 100;
    std::u16string display_name;
    std::int32_t control_id = 0;
};

// The character of the row (an index into DefaultVoiceCharacters) as the
// registry has it now: a missing value is 100 percent and on. A row marked
// hidden-until-stored whose value is missing shows "? ? ?" (UI text 75),
// on and disabled. The display name is the row's entry in `names` (the
// "voice_name" texts), else the text of the row's check box on the page.
voice_row_t ReadCharacterVoice(const platform::dialog_t& page, std::size_t row, bool male_on, bool female_on,
                               const UiText::dialog_table_t& names);

struct voice_groups_t {
    bool male = true, female = true;
};
// The "male" and "female" values of section "voice"; a missing one is on.
voice_groups_t ReadVoiceGenderSettings();

// The sample of a row: the character's last heard voice when one is
// stored (`stored`, may be empty); else none for a row whose pattern is
// "*", else the row's pattern, or default_sample for a row without one.
// Empty: no sample.
std::u16string SampleFileName(std::size_t row, std::u16string_view stored);

// What the page hands the sample dialog, and what the dialog gives back.
struct sample_dialog_record_t {
    platform::dialog_t* page = nullptr;
    std::size_t row = 0;
    bool on = true;
    std::int32_t volume = 100;  // 0..100, written back by the dialog
};
// The sample dialog's procedure: RunModalDialog(sample_dialog_resource,
// owner, the record's address, SampleDialogProc) answers 1 after OK (the
// record then holds the new volume), 0 after Cancel or the close box.
std::intptr_t SampleDialogProc(platform::dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                               platform::lparam_t lparam);

}  // namespace shell::voice_page
