/*
 * Runs the settings page that switches character voices on or off and sets their volumes, and the
 * small dialog that picks one volume while a sample loops. Each character is a row of
 * DefaultVoiceCharacters, and its row index leads to its check box, its volume button and its word
 * in ProcessSettings().voices. A click changes the word in memory, writes it to the registry where
 * the rules allow, and then redraws the row from the registry, so the write must come before the
 * refresh. The volume dialog edits a record owned by its caller, which takes it over only on OK.
 * Both dialogs keep their open state in function-local statics.
 */
#include "app/settings_voice_page.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <memory>
#include <span>
#include <tuple>
#include <vector>

#include "app/dialog_presenter.h"
#include "app/ds_sound.h"
#include "app/modal_dialog.h"
#include "app/neighbour_services.h"
#include "app/platform_helpers.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/settings_dialog.h"
#include "app/settings_pages.h"
#include "app/shell_state.h"
#include "app/sound_front.h"
#include "files/file_names.h"
#include "files/ui_text_tables.h"
#include "platform/format.h"

namespace shell {

namespace voice_page {

namespace {

using platform::dialog_t;

// page_entry and sample_entry hold the texts and font of the two dialogs. names_entry holds the
// characters' display names, which ReadCharacterVoice looks up by check box id.
constexpr const char* page_entry = "148";
constexpr const char* sample_entry = "149";
constexpr const char* names_entry = "voice_name";
constexpr const char* names_section = "product";
constexpr const char* dialog_section = "dialog";

// UI texts.
constexpr std::uint32_t text_unknown_name = 75, text_switch_tooltip = 147, text_volume_tooltip = 202;
constexpr std::uint32_t text_voice_volume = 44, text_reset_question = 146, text_confirmation = 237;
constexpr std::size_t text_capacity = 256;

// A control and the system text shown unchanged as its tooltip. The characters' tooltips are not
// listed here because they are formatted with a name.
struct tooltip_t {
    std::int32_t id;
    std::uint32_t text;
};
constexpr tooltip_t fixed_tooltips[] = {{id_male, 76}, {id_female, 77}, {id_voice_skip, 32}, {id_reset, 198}};

// The voice word.
constexpr std::uint32_t volume_mask = 0xFFFF, character_off = 0x10000, group_off = voice_gender_off;
// In percent; reset gives it to each character.
constexpr std::int32_t full_volume = 100;

// A volume button takes the right end of its character's check box: 72
// pixels with a gap of 4, turned into dialog units by the page font's base
// width (a quarter of it across). Dialog units follow the font, which
// follows the display's DPI, so the DPI needs no factor of its own.
constexpr std::int32_t volume_button_pixels = 72, volume_button_gap_pixels = 4;
constexpr std::int32_t dialog_units_across = 4;
// The 9-point dialog font's base width at 96 DPI, when the font cannot be
// measured.
constexpr std::int32_t standard_base_width = 7;
constexpr std::uint32_t volume_button_style =
    platform::ws::child | platform::ws::visible | platform::ws::tabstop | platform::bs::pushbutton;

// The sample dialog's slider and sound.
constexpr std::int32_t sample_tick_frequency = 10, sample_volume_max = 100;
constexpr std::size_t sample_edit_limit = 3;
constexpr std::uint32_t sample_buffer_flags = 128;  // the volume can be set
constexpr std::uint32_t play_looping = 1;
// Subtracted from the voice level in apply_sample_volume, so that a full level of 10000 becomes 0
// and anything lower becomes negative.
constexpr std::int32_t channel_full = 10000;

// A text the tables do not have comes back empty, so callers never handle a null pointer.
std::u16string settings_voice_page_ui_text(std::uint32_t number) {
    const char16_t* text = orvik::UI::get_ui_text(UiText::system_texts, number);
    return text ? std::u16string(text) : std::u16string();
}

// The order of this table defines the row numbers used throughout, including the ids of the volume
// buttons and the keys under which start_sample looks up sample names.
std::span<const voice_character_t> rows() { return DefaultVoiceCharacters(); }

// What the page keeps while it is open: the texts it read at its start.
struct page_state_t {
    // Display names by check box id. They are kept because refresh_row needs them after each
    // click, long after the page was filled.
    UiText::dialog_table_t names;
    // Made in init_dialog and detached in destroy before it is released. It is null while no page
    // is open, which the rescale handler checks.
    std::unique_ptr<dialog_font_scaler_t> font_scaler;
};
// One state for the process, so only one voice page can be open at a time. destroy empties it for
// the next opening.
page_state_t& settings_voice_page_state() {
    static page_state_t s;
    return s;
}

// The character's word in memory. Entries the settings never read start
// unread at full volume, as the scenario's voices make them.
voice_setting_t& character(std::size_t row) {
    // Entry i of the list belongs to row i, so missing entries are appended in table order. The
    // list is filled to the full row count before a reference is handed out; later calls then add
    // nothing, and a reference held by a caller stays valid while store_word calls this again.
    auto& list = ProcessSettings().voices;
    for (std::size_t i = list.size(); i < rows().size(); ++i)
        list.push_back({std::u16string(rows()[i].value_name), voice_default_word, true});
    return list[row];
}

// Writes the word and marks it as stored, so that the scenario's first
// voice of the character keeps it rather than starting it afresh.
void store_word(std::size_t row) {
    // The entry counts as stored only when the registry write succeeds; after a failed write the
    // missing flag stays as it was.
    voice_setting_t& v = character(row);
    if (RegWriteDword(section_voice, rows()[row].value_name, v.word)) v.missing = false;
}

// Asks the registry rather than the entry's missing flag. click_group and reset use it to avoid
// creating values for characters that have none.
bool stored(std::size_t row) { return RegValueExists(section_voice, rows()[row].value_name); }

// Ids run on from id_first_volume_button, one per row, so row 3 has the first id plus 3. The ids
// after the first must stay free for as many rows as the table has.
std::int32_t volume_button(std::size_t row) { return id_first_volume_button + static_cast<std::int32_t>(row); }

std::u16string percent_text(std::int32_t volume) {
    return platform::format(u"%d %%", volume);
}

void refresh_row(std::size_t row, dialog_t& page, bool male_on, bool female_on) {
    // The state comes from the registry and not from the word in memory, so a change has to be
    // stored before this is called. The group switches are passed in, which lets click_group and
    // reset use values they already know.
    const voice_row_t r = ReadCharacterVoice(page, row, male_on, female_on, settings_voice_page_state().names);
    if (platform::control_t* box = page.item(r.control_id)) {
        (void)UiText::SetControlText(box, r.display_name.c_str());
        // A switched-off group greys the check box but leaves its tick showing the character's own
        // choice. The volume button needs both: the group on and the character on.
        box->enable(r.enabled);
        box->set_check(r.off ? platform::bst::unchecked : platform::bst::checked);
    }
    (void)page.set_item_text(volume_button(row), percent_text(r.volume));
    (void)page.enable_item(volume_button(row), r.enabled && !r.off);
}

void refresh_all(dialog_t& page, bool male_on, bool female_on) {
    for (std::size_t row = 0; row < rows().size(); ++row) refresh_row(row, page, male_on, female_on);
}

void refresh_row(std::size_t row, dialog_t& page) {
    // For a click on a single row, where the group switches have not changed and can be read back
    // from the registry.
    const voice_groups_t g = ReadVoiceGenderSettings();
    refresh_row(row, page, g.male, g.female);
}

// The character's check box gives up its right end to the volume button.
void add_volume_button(dialog_t& page, std::size_t row, const std::u16string& display_name) {
    platform::control_t* box = page.item(rows()[row].control_id);
    if (!box) return;
    const std::optional<dialog_base_units_t> units = DialogSupportService->base_units(page);
    // At least 1, since the width is a divisor in the conversion below.
    const std::int32_t base_width = std::max(1, units ? units->x : standard_base_width);
    auto across = [&](std::int32_t pixels) {
        // At a base width of 7, 72 pixels give 72 × 4 / 7 = 41.1, so 41 units, and 76 pixels give
        // 43.4, so 43 units. The gap is therefore 2 units.
        return static_cast<std::int16_t>(std::lround(static_cast<double>(pixels) * dialog_units_across / base_width));
    };
    const std::int16_t width = across(volume_button_pixels);
    platform::dialog_rect_t r = box->rect();
    // Taken before the box is narrowed, as the button must end where the box used to end. With x
    // 10 and width 150 the right end is 160; the box shrinks to 107 and ends at 117, and the
    // button covers 119 to 160.
    const std::int16_t right = static_cast<std::int16_t>(r.x + r.cx);
    // A box narrower than the button and gap together ends at width 0 instead of a negative one.
    r.cx = static_cast<std::int16_t>(std::max(0, r.cx - across(volume_button_pixels + volume_button_gap_pixels)));
    box->set_rect(r);
    const platform::dialog_rect_t button{static_cast<std::int16_t>(right - width), r.y, width, r.cy};
    platform::control_t& made =
        page.add_control(volume_button(row), platform::window_class::button, volume_button_style, u"", button, box);
    SubclassTooltipControl(made, orvik::UI::format_ui_text(UiText::system_texts, text_volume_tooltip, text_capacity,
                                                           display_name));
}

void init_dialog(dialog_t& page) {
    page_state_t& s = settings_voice_page_state();
    (void)ApplyDialogTheme(page);
    // Emptied first, so that no name from an earlier opening survives, for instance after a change
    // of language.
    s.names = {};
    UiText::ReadDialogEntry(s.names, names_entry, names_section, true);
    UiText::dialog_table_t texts;
    UiText::ReadDialogEntry(texts, page_entry, dialog_section, false);
    const voice_groups_t groups = ReadVoiceGenderSettings();
    for (std::size_t row = 0; row < rows().size(); ++row) {
        // The name found here goes into both tooltips. For a character whose name is still
        // withheld it is the "unknown" text, so the tooltips do not give the name away either.
        const voice_row_t r = ReadCharacterVoice(page, row, groups.male, groups.female, s.names);
        if (platform::control_t* box = page.item(r.control_id))
            SubclassTooltipControl(*box, orvik::UI::format_ui_text(UiText::system_texts, text_switch_tooltip,
                                                                   text_capacity, r.display_name));
        // The buttons are created here, before the font scaler is attached and before refresh_all
        // gives them their percentages and enabled state.
        add_volume_button(page, row, r.display_name);
    }
    // This page reads its entry itself, so that the display names above
    // come from "voice_name" before the entry's own texts are set.
    for (const auto& [id, text] : texts.texts) (void)UiText::SetControlText(page.item(id), text.c_str());
    if (texts.caption) (void)UiText::SetControlText(&page, texts.caption->c_str());
    UiText::font_desc_t font;
    UiText::FontFromPoints(font, texts);
    s.font_scaler = DialogSupportService->make_font_scaler();
    s.font_scaler->attach(page, font, true, true);

    (void)page.check_button(id_voice_skip, ProcessSettings().VoiceSkip ? platform::bst::checked
                                                                       : platform::bst::unchecked);
    (void)page.check_button(id_male, groups.male ? platform::bst::checked : platform::bst::unchecked);
    (void)page.check_button(id_female, groups.female ? platform::bst::checked : platform::bst::unchecked);
    // Tooltips go only to controls the dialog really has; an absent one is skipped.
    for (const tooltip_t& t : fixed_tooltips)
        if (platform::control_t* c = page.item(t.id)) SubclassTooltipControl(*c, settings_voice_page_ui_text(t.text));
    // Runs after the entry's texts are set, because it writes the display names into the check
    // boxes and would otherwise be overwritten by them.
    refresh_all(page, groups.male, groups.female);
    // Takes the page through its own rescale handler once, which also fits the two group boxes to
    // their texts.
    page.send(settings_page_rescale, 0, 0);
}

void settings_voice_page_rescale(dialog_t& page, platform::wparam_t wparam, platform::lparam_t lparam) {
    // lparam carries the dialog's own rescale answer: a page follows it.
    if (settings_voice_page_state().font_scaler) (void)settings_voice_page_state().font_scaler->on_dpi_changed(wparam, true, lparam != 0);
    // Done after the scaler has changed the fonts, since the width a text needs depends on its
    // font.
    for (const std::int32_t id : {id_male, id_female})
        if (platform::control_t* c = page.item(id)) (void)DialogSupportService->fit_control_to_text(*c);
}

// A group's switch: "male" or "female" follows its box (a box that is on
// writes nothing where nothing is stored), and each character of the group
// gets its group bit, stored only over a value that exists.
void click_group(dialog_t& page, std::int32_t id) {
    Settings& s = ProcessSettings();
    const bool male_on = page.button_state(id_male) == platform::bst::checked;
    const bool female_on = page.button_state(id_female) == platform::bst::checked;
    // Both switches are brought in line with their boxes, whichever was clicked. A group that is
    // on and has no value needs none, because ReadVoiceGenderSettings takes an absent value as on.
    for (const auto& [name, on, field] : {std::tuple{u"male", male_on, &Settings::male},
                                          std::tuple{u"female", female_on, &Settings::female}}) {
        s.*field = on ? 1u : 0u;
        if (!on || RegValueExists(section_voice, name)) (void)RegWriteDword(section_voice, name, on ? 1u : 0u);
    }
    const bool female_group = id == id_female;
    const bool group_on = female_group ? female_on : male_on;
    for (std::size_t row = 0; row < rows().size(); ++row) {
        // Only the clicked group's characters change; the other group's rows are left untouched.
        if (rows()[row].female != female_group) continue;
        voice_setting_t& v = character(row);
        // Only the group bit changes. A character the user had switched off at volume 50 (0x10032)
        // gets the bit while the group is off and is back at 0x10032 when the group is on again.
        v.word = group_on ? v.word & ~group_off : v.word | group_off;
        // Creating a value here would make ReadCharacterVoice treat a character with
        // once_played_check as known and show its name, so only existing values are rewritten.
        if (stored(row)) store_word(row);
        refresh_row(row, page, male_on, female_on);
    }
}

void click_character(dialog_t& page, std::size_t row) {
    voice_setting_t& v = character(row);
    // The box has already changed when the click arrives, so its state is the new choice.
    const bool off = page.button_state(rows()[row].control_id) != platform::bst::checked;
    v.word = off ? v.word | character_off : v.word & ~character_off;
    // Unlike a group click, this stores the word even where no value existed, because the user
    // chose for this very character. refresh_row then reads it back.
    store_word(row);
    refresh_row(row, page);
}

void click_volume(dialog_t& page, std::size_t row) {
    // The low 16 bits are the volume and bit 16 means off: 0x10032 opens the dialog with volume 50
    // and the character off.
    const std::uint32_t word = character(row).word;
    sample_dialog_record_t record{&page, row, (word & character_off) == 0,
                                  static_cast<std::int32_t>(word & volume_mask)};
    // The record lives on this stack frame and the dialog holds only its address, which works
    // because RunModalDialog returns after the dialog has ended. Any result but 1 drops the volume
    // chosen there.
    if (RunModalDialog(sample_dialog_resource, Shell().main_window, reinterpret_cast<std::intptr_t>(&record),
                       SampleDialogProc) != 1)
        return;
    // The new volume goes through the scenario's service first. store_word then writes the word
    // held in memory, so the order matters, and refresh_row shows what was stored.
    ScenarioSettingsService->write_voice_setting(rows()[row].control_id, record.volume, record.on);
    store_word(row);
    refresh_row(row, page);
}

void reset(dialog_t& page) {
    // "No" is the default button, and anything but "Yes" leaves all settings as they are.
    if (ShowMessageBox(Shell().main_window, settings_voice_page_ui_text(text_reset_question), settings_voice_page_ui_text(text_confirmation),
                       mb::yesno | mb::iconquestion | mb::defbutton2) != dialog_result::yes)
        return;
    Settings& s = ProcessSettings();
    s.VoiceSkip = 0;
    (void)page.check_button(id_voice_skip, platform::bst::unchecked);
    (void)RegDeleteSettingValue(section_main, u"VoiceSkip");
    (void)RegDeleteSettingValue(section_voice, u"male");
    (void)RegDeleteSettingValue(section_voice, u"female");
    // Matches the deleted registry values, since an absent group value is read as on.
    s.male = s.female = 1;
    (void)page.check_button(id_male, platform::bst::checked);
    (void)page.check_button(id_female, platform::bst::checked);
    for (std::size_t row = 0; row < rows().size(); ++row) {
        ScenarioSettingsService->write_voice_setting(rows()[row].control_id, full_volume, true);
        // As in click_group, a character without a stored value gets none, so a withheld name
        // stays withheld after a reset.
        if (stored(row)) store_word(row);
        refresh_row(row, page, true, true);
    }
}

void settings_voice_page_on_command(dialog_t& page, platform::wparam_t wparam) {
    const auto id = static_cast<std::int32_t>(platform::low_word(wparam));
    const std::uint32_t code = platform::high_word(wparam);
    // Only clicks count; other notifications from the same controls end here.
    if (code != platform::bn::clicked) return;
    if (id == id_male || id == id_female) return click_group(page, id);
    if (id == id_reset) return reset(page);
    // The ids are compared row by row. The voice skip box matches none of the branches, because
    // its state is read only when the page is destroyed.
    for (std::size_t row = 0; row < rows().size(); ++row) {
        if (id == rows()[row].control_id) return click_character(page, row);
        if (id == volume_button(row)) return click_volume(page, row);
    }
}

void destroy(dialog_t& page) {
    Settings& s = ProcessSettings();
    // The skip switch takes effect here, from the state of its box, so the page's controls must
    // still be there when this runs.
    s.VoiceSkip = page.button_state(id_voice_skip) == platform::bst::checked ? 1u : 0u;
    (void)RegWriteDwordUnlessDefault(section_main, u"VoiceSkip", s.VoiceSkip, 0);
    page_state_t& st = settings_voice_page_state();
    // Detached before it is released, and the names are dropped too, because the static state
    // outlives the page.
    if (st.font_scaler) st.font_scaler->detach();
    st.font_scaler.reset();
    st.names = {};
}

// ---- The sample dialog

struct sample_state_t {
    // Empty while no sample plays. start_sample and apply_sample_volume both go by this.
    sound_handle_t sound;
    std::unique_ptr<dialog_font_scaler_t> font_scaler;
};
sample_state_t& sample() {
    static sample_state_t s;
    return s;
}

sample_dialog_record_t* record_of(const dialog_t& dialog) {
    // The value sample_init stored; null when the dialog was opened without a record, so callers
    // check it.
    return reinterpret_cast<sample_dialog_record_t*>(dialog.user_data());
}

// The voice channel's level, lowered by the character's own volume.
void apply_sample_volume(const sample_dialog_record_t& record) {
    DSSound* sound = sample().sound.get();
    if (!sound) return;
    // A voice level of 8500 gives -1500, on a scale where 0 is full volume as in DirectSound. A
    // character at 100 keeps that value; one at 50 has it scaled by 0.5.
    std::int32_t volume = ProcessSettings().voice_level - channel_full;
    if (record.volume < sample_volume_max)
        volume = orvik::sound::scale_volume(volume, static_cast<double>(record.volume) / sample_volume_max);
    (void)sound->SetVolume(volume);
}

void start_sample(const sample_dialog_record_t& record) {
    // Dragging sends thumbtrack again and again, and this keeps the one running sample instead of
    // starting another. After a failure the handle is still empty, so the next movement tries
    // again.
    if (sample().sound) return;
    DirectSound* device = GetDirectSound();
    if (!device) return;
    const auto names = ScenarioSettingsService->read_voice_setting();
    // The stored names are keyed by row number, not by control id. With no entry, SampleFileName
    // receives an empty name and falls back to the character's default.
    const auto found = names.find(static_cast<std::int32_t>(record.row));
    const std::u16string file =
        SampleFileName(record.row, found == names.end() ? std::u16string_view() : std::u16string_view(found->second));
    // An empty name means the character has no sample; the slider still works, silently.
    if (file.empty()) return;
    const std::u16string path(CreateFileName(DataFileNames, 10, std::u16string_view(file)));
    const float gain = ProcessSettings().VoicePower == 1 ? VoiceBoostFactor : 1.0f;
    DSSound* made = nullptr;
    if (!platform::hr::succeeded(device->CreateWaveBuffer(path.c_str(), made, sample_buffer_flags, 0, gain)) || !made)
        return;
    // From here the handle owns the sound, and stop_sample ends it by resetting the handle.
    sample().sound = MakeSoundHandle(made);
    (void)made->Play(play_looping);
}

void stop_sample() { sample().sound.reset(); }

// The box's number rules, as the colour boxes have them: the value is
// written back when the box shows another number, and over a box that shows
// no number only when it is not 0, so the box can be emptied to type anew.
void show_sample_volume(dialog_t& dialog, std::int32_t volume) {
    const std::optional<std::int64_t> shown =
        platform::parse_dialog_number(dialog.item_text(id_sample_edit));
    // An empty box with volume 0 is left empty, while moving the slider to 40 writes 40 into it.
    // Skipping an equal number also ends the exchange if writing the box raises another update.
    if (shown ? *shown != volume : volume != 0) (void)dialog.set_item_int(id_sample_edit, volume);
}

void sample_init(dialog_t& dialog, platform::lparam_t lparam) {
    auto* record = reinterpret_cast<sample_dialog_record_t*>(lparam);
    // Stored before the controls are filled, so that sample_typed and sample_scroll find the
    // record from their first message on.
    dialog.set_user_data(lparam);
    UiText::font_desc_t font;
    UiText::ApplyDialogTexts(font, &dialog, sample_entry);
    sample().font_scaler = DialogSupportService->make_font_scaler();
    sample().font_scaler->attach(dialog, font, true, true);
    if (platform::trackbar_t* slider = dialog.trackbar(id_sample_slider)) {
        slider->set_tick_frequency(sample_tick_frequency);
        // The range is set before the position, so that the position falls within it.
        slider->set_range(0, sample_volume_max);
        slider->set_pos(record ? record->volume : 0);
    }
    // Three characters are enough for the largest value, 100.
    if (platform::edit_t* edit = dialog.edit(id_sample_edit)) edit->set_limit(sample_edit_limit);
    (void)dialog.set_item_int(id_sample_edit, record ? record->volume : 0);
    // The slider opens under the pointer that clicked the volume button:
    // its client area centred there, raised by a small caption.
    if (const platform::window::window_t* window = Shell().main_window) {
        const platform::window::point_t pointer = window->cursor_pos();
        const std::int32_t caption = DialogCaptionHeight(dialog.font(), WindowDpiScale(window));
        dialog.move_to({{pointer.x, pointer.y - caption}, true});
    }
    // The caption names the character as the page's check box does.
    const platform::control_t* box =
        record && record->page && record->row < rows().size() ? record->page->item(rows()[record->row].control_id)
                                                               : nullptr;
    std::u16string tooltip;
    if (box) {
        dialog.set_text(box->text());
        std::u16string name = box->text();
        // Only the tooltip's copy is trimmed; the caption above keeps the text exactly as the box
        // has it.
        TrimWhitespace(name);
        tooltip = orvik::UI::format_ui_text(UiText::system_texts, text_volume_tooltip, text_capacity, name);
    } else {
        tooltip = settings_voice_page_ui_text(text_voice_volume);
    }
    for (const std::int32_t id : {id_sample_slider, id_sample_edit})
        if (platform::control_t* c = dialog.item(id)) SubclassTooltipControl(*c, tooltip);
}

void sample_typed(dialog_t& dialog) {
    sample_dialog_record_t* record = record_of(dialog);
    // A box without a usable number counts as 0. The value then goes to the slider, the record,
    // back to the box and to the sound, if one is playing.
    const auto volume =
        static_cast<std::int32_t>(dialog.item_int(id_sample_edit, 0, sample_volume_max).value_or(0));
    if (platform::trackbar_t* slider = dialog.trackbar(id_sample_slider)) slider->set_pos(volume);
    if (record) record->volume = volume;
    show_sample_volume(dialog, volume);
    if (record) apply_sample_volume(*record);
}

void sample_scroll(dialog_t& dialog, platform::wparam_t wparam) {
    sample_dialog_record_t* record = record_of(dialog);
    const platform::trackbar_t* slider = dialog.trackbar(id_sample_slider);
    if (!record || !slider) return;
    record->volume = std::clamp(slider->pos(), 0, sample_volume_max);
    show_sample_volume(dialog, record->volume);
    // A drag starts the sample and adjusts it until the thumb is released, which stops it. Other
    // movements, such as arrow keys, only change the volume of a sample already playing.
    switch (platform::low_word(wparam)) {
        case platform::tb::thumbtrack:
            start_sample(*record);
            // Follows start_sample because it does nothing without a sound; the new sample would
            // otherwise keep the volume it started with.
            apply_sample_volume(*record);
            break;
        case platform::tb::thumbposition: stop_sample(); break;
        default: apply_sample_volume(*record); break;
    }
}

void sample_destroy() {
    // A sample still looping when the dialog goes would play on unheard of.
    stop_sample();
    if (sample().font_scaler) sample().font_scaler->detach();
    sample().font_scaler.reset();
}

}  // namespace

voice_row_t ReadCharacterVoice(const platform::dialog_t& page, std::size_t row, bool male_on, bool female_on,
                               const UiText::dialog_table_t& names) {
    // Reads the registry afresh and changes neither the settings nor the page. A row past the
    // table gives the default record.
    voice_row_t r;
    if (row >= rows().size()) return r;
    const voice_character_t& c = rows()[row];
    r.control_id = c.control_id;
    std::uint32_t word = voice_default_word;
    const bool missing = !RegReadValue(section_voice, c.value_name, word);
    // Set again in case the failed read changed the variable.
    if (missing) word = voice_default_word;
    // A character with this check and no stored value is not revealed yet: it shows the "unknown"
    // text, ticked but disabled, whatever its group's switch says.
    if (missing && c.once_played_check) {
        r.display_name = settings_voice_page_ui_text(text_unknown_name);
        r.off = false;
        r.enabled = false;
        r.volume = static_cast<std::uint16_t>(word & volume_mask);
        return r;
    }
    r.off = (word & character_off) != 0;
    // Follows the group's switch as passed in, not the group bit in the word, so a row without a
    // stored word is greyed as well.
    r.enabled = c.female ? female_on : male_on;
    r.volume = static_cast<std::uint16_t>(word & volume_mask);
    // The name table comes first; the text already on the check box serves where the table has no
    // entry.
    if (const auto found = names.texts.find(c.control_id); found != names.texts.end())
        r.display_name = found->second;
    else if (const platform::control_t* box = page.item(c.control_id))
        r.display_name = box->text();
    return r;
}

voice_groups_t ReadVoiceGenderSettings() {
    std::uint32_t male = 1, female = 1;
    // An absent value means on, which is why reset can delete both values and click_group can skip
    // writing a 1.
    if (!RegReadValue(section_voice, u"male", male)) male = 1;
    if (!RegReadValue(section_voice, u"female", female)) female = 1;
    return {male != 0, female != 0};
}

std::u16string SampleFileName(std::size_t row, std::u16string_view stored) {
    // The order of choice is the stored name, then the character's own default, then the common
    // default_sample for a null pattern. A pattern of "*" gives an empty name, on which
    // start_sample plays nothing.
    if (!stored.empty()) return std::u16string(stored);
    if (row >= rows().size()) return {};
    const char16_t* pattern = rows()[row].default_sample;
    if (!pattern) return std::u16string(default_sample);
    if (std::u16string_view(pattern) == u"*") return {};
    return std::u16string(pattern);
}

std::intptr_t SampleDialogProc(platform::dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                               platform::lparam_t lparam) {
    switch (message) {
        case platform::dm::initdialog: sample_init(dialog, lparam); return 1;
        case platform::dm::command: {
            const auto id = static_cast<std::int32_t>(platform::low_word(wparam));
            const std::uint32_t code = platform::high_word(wparam);
            // The edit box is followed at each update, so slider and sound change while the user
            // types.
            if (id == id_sample_edit && code == platform::en::update) sample_typed(dialog);
            else if (id == platform::dlgid::ok) (void)EndDialog(&dialog, 1);
            else if (id == platform::dlgid::cancel) (void)EndDialog(&dialog, 0);
            return 1;
        }
        // Ends with 0 like Cancel, so click_volume discards the record.
        case platform::dm::close: (void)EndDialog(&dialog, 0); return 1;
        case platform::dm::hscroll: sample_scroll(dialog, wparam); return 1;
        case platform::dm::dpichanged:
            if (sample().font_scaler) (void)sample().font_scaler->on_dpi_changed(wparam, true, false);
            return 1;
        case platform::dm::destroy: sample_destroy(); return 1;
        default: return 0;
    }
}

}  // namespace voice_page

std::intptr_t VoicePageProc(platform::dialog_t& page, std::uint32_t message, platform::wparam_t wparam,
                            platform::lparam_t lparam) {
    using namespace voice_page;
    // Messages handled here answer 1 and the rest 0. settings_page_rescale also comes from
    // init_dialog itself, so it has to work before any DPI change has taken place.
    switch (message) {
        case platform::dm::initdialog: init_dialog(page); return 1;
        case settings_page_rescale: settings_voice_page_rescale(page, wparam, lparam); return 1;
        case platform::dm::command: settings_voice_page_on_command(page, wparam); return 1;
        case platform::dm::destroy: destroy(page); return 1;
        default: return 0;
    }
}

}  // namespace shell
