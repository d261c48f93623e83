// The settings' volume page: five volume rows with their mute switches,
// the voice boost and the reset. Every change is live at once (the music
// window and the sound front end read the levels); the registry is written
// only when the page goes.
#include <cmath>
#include <memory>

#include "app/ds_sound.h"
#include "app/modal_dialog.h"
#include "app/music_stream.h"
#include "app/neighbour_services.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/settings_dialog.h"
#include "app/settings_pages.h"
#include "app/shell_state.h"
#include "app/sound_front.h"
#include "app/volume_rows.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "files/ui_text_document.h"
#include "files/ui_text_tables.h"

namespace shell {

namespace {

namespace dm = platform::dm;

constexpr const char* page_text_entry = "143";

// Controls of the page besides the rows'.
constexpr std::int32_t id_separator = 1386;
constexpr std::int32_t id_voice_power = 1247;
constexpr std::int32_t id_reset = 1248;
// The rows' labels, moved or hidden with them when the back-voice row goes.
constexpr std::int32_t id_music_label = 1385, id_sound_label = 1384,
                       id_voice_label = 1383, id_back_label = 1382;

constexpr volume_t::ids_t master_ids{1232, 1233, 1231, 1234};
constexpr volume_t::ids_t music_ids{1236, 1237, 1235, 1238};
constexpr volume_t::ids_t sound_ids{1240, 1241, 1239, 1242};
constexpr volume_t::ids_t voice_ids{1244, 1245, 1243, 1246};
constexpr volume_t::ids_t back_ids{1252, 1254, 1250, 1256};

// The samples of the rows that have one, and the line the boost switch
// plays.
constexpr std::u16string_view sound_sample = u"se076";
constexpr std::u16string_view voice_sample = u"Ml00052";
constexpr const char16_t* boost_sample = u"Tv00030";
constexpr std::int32_t voice_folder_row = 10;
constexpr std::uint32_t sample_flags = platform::audio::caps_ctrl_volume;

// The archive whose presence means the game has back voices.
constexpr const char16_t* back_voice_archive = u"backvoice.pak";
constexpr std::int32_t program_folder_row = 0;

// The boost factor after start and after a reset.
constexpr float default_boost_factor = 2.0f;

// The reset's question: UI texts of the text and the caption.
constexpr std::uint32_t text_reset_question = 146, text_reset_caption = 237;

struct tooltip_row_t {
    std::int32_t control;
    std::uint32_t text;
};
constexpr tooltip_row_t tooltip_table[] = {
    {1232, 184}, {1236, 42},  {1240, 43},  {1244, 44},  {1252, 234}, {1233, 184}, {1237, 42},  {1241, 43},  {1245, 44},
    {1254, 234}, {1231, 185}, {1235, 186}, {1239, 187}, {1243, 188}, {1250, 189}, {1247, 49},  {1248, 198},
};

// How far the rows above the hidden back-voice row move down, so that the
// four rows left fill the group's height evenly.
struct row_move_t {
    std::int32_t dy;
    std::int32_t ids[5];
};
constexpr row_move_t rows_moved_without_back_voice[] = {
    {8, {id_separator, 0, 0, 0, 0}},
    {16, {id_music_label, music_ids.mute, music_ids.slider, music_ids.edit, music_ids.percent}},
    {32, {id_sound_label, sound_ids.mute, sound_ids.slider, sound_ids.edit, sound_ids.percent}},
    {48, {id_voice_label, voice_ids.mute, voice_ids.slider, voice_ids.edit, voice_ids.percent}},
};
constexpr std::int32_t back_voice_row_controls[] = {id_back_label, back_ids.mute, back_ids.slider, back_ids.edit,
                                                    back_ids.percent};

// The eleven values the page stores, in the order it writes them, with the
// settings' own defaults.
struct stored_value_t {
    std::u16string_view name;
    std::uint32_t Settings::*field;
};
constexpr stored_value_t stored_values[] = {
    {u"MasterVolume", &Settings::MasterVolume}, {u"SoundVolume", &Settings::SoundVolume},
    {u"MusicVolume", &Settings::MusicVolume},   {u"VoiceVolume", &Settings::VoiceVolume},
    {u"BackVolume", &Settings::BackVolume},     {u"MasterMute", &Settings::MasterMute},
    {u"SoundMute", &Settings::SoundMute},       {u"MusicMute", &Settings::MusicMute},
    {u"VoiceMute", &Settings::VoiceMute},       {u"BackMute", &Settings::BackMute},
    {u"VoicePower", &Settings::VoicePower},
};

std::uint32_t default_of(std::uint32_t Settings::*field) {
    static const Settings defaults;
    return defaults.*field;
}

const char16_t* settings_volume_page_ui_text(std::uint32_t number) {
    const char16_t* text = orvik::UI::get_ui_text(UiText::system_texts, number);
    return text ? text : u"";
}

enum class channel_t { master, music, sound, voice, back };

// The five rows, built on the first opening and kept for the process.
struct volume_rows_t {
    volume_t master;
    volume_t music;
    se_volume_t sound;
    se_volume_t voice;
    se_volume_t back;

    volume_rows_t();
    long notify(channel_t channel, volume_t::notify_t what);
    volume_t& row(channel_t channel);
    // Master first, as the page offers scrolls and commands.
    volume_t* in_offer_order(std::size_t i);
};

volume_t::notifier_t notifier_of(volume_rows_t* settings_volume_page_rows, channel_t channel) {
    return [settings_volume_page_rows, channel](volume_t::notify_t what) { return settings_volume_page_rows->notify(channel, what); };
}

volume_rows_t::volume_rows_t()
    : master(master_ids, &ProcessSettings().MasterVolume, &ProcessSettings().MasterMute,
             notifier_of(this, channel_t::master)),
      music(music_ids, &ProcessSettings().MusicVolume, &ProcessSettings().MusicMute,
            notifier_of(this, channel_t::music)),
      sound(sound_ids, &ProcessSettings().SoundVolume, &ProcessSettings().SoundMute,
            notifier_of(this, channel_t::sound), VolumeSamplePlayer::category_sound_effect, sound_sample,
            &ProcessSettings().sound_level),
      voice(voice_ids, &ProcessSettings().VoiceVolume, &ProcessSettings().VoiceMute,
            notifier_of(this, channel_t::voice), VolumeSamplePlayer::category_voice, voice_sample,
            &ProcessSettings().voice_level, &ProcessSettings().VoicePower, &VoiceBoostFactor),
      back(back_ids, &ProcessSettings().BackVolume, &ProcessSettings().BackMute,
           notifier_of(this, channel_t::back), VolumeSamplePlayer::category_voice, u"",
           &ProcessSettings().back_level) {}

volume_t& volume_rows_t::row(channel_t channel) {
    switch (channel) {
        case channel_t::master: return master;
        case channel_t::music: return music;
        case channel_t::sound: return sound;
        case channel_t::voice: return voice;
        case channel_t::back: break;
    }
    return back;
}

volume_t* volume_rows_t::in_offer_order(std::size_t i) {
    volume_t* order[] = {&master, &music, &sound, &voice, &back};
    return i < std::size(order) ? order[i] : nullptr;
}

// The product of the row's and the master's percentages, 0..1; 0 while
// either is muted.
double linear_level(const volume_t& master, const volume_t& row) {
    if (master.mute() || row.mute()) return 0.0;
    const double x = static_cast<double>(row.value()) * master.value() * 100.0 / 1000000.0;
    return std::clamp(x, 0.0, 1.0);
}

constexpr std::int32_t full_music_level = 10000;

long volume_rows_t::notify(channel_t channel, volume_t::notify_t what) {
    using notify_t = volume_t::notify_t;
    Settings& s = ProcessSettings();
    volume_t& self = row(channel);
    switch (what) {
        case notify_t::setup: return 0;
        case notify_t::changed:
            switch (channel) {
                case channel_t::master:
                    for (channel_t c : {channel_t::music, channel_t::sound, channel_t::voice, channel_t::back})
                        notify(c, notify_t::changed);
                    break;
                case channel_t::music: {
                    const double level = std::trunc(linear_level(master, self) * full_music_level);
                    s.music_level = static_cast<std::int32_t>(std::clamp(level, 0.0, double{full_music_level}));
                    if (Music().window)
                        SendMusicMessage(music_message::volume, static_cast<platform::wparam_t>(s.music_level));
                    break;
                }
                case channel_t::sound: s.sound_level = LinearToVolume(linear_level(master, self)); break;
                case channel_t::voice:
                    // The scenario's voices read the current level; both
                    // follow the page as they follow the start-up read.
                    s.voice_level = s.current_voice_level = LinearToVolume(linear_level(master, self));
                    break;
                case channel_t::back: s.back_level = LinearToVolume(linear_level(master, self)); break;
            }
            return 0;
        case notify_t::mute_changed:
            if (channel == channel_t::master)
                for (volume_t* r : {static_cast<volume_t*>(&music), static_cast<volume_t*>(&sound),
                                    static_cast<volume_t*>(&voice), static_cast<volume_t*>(&back)})
                    r->UpdateMute();
            return 0;
        case notify_t::reset: {
            static constexpr std::uint32_t Settings::*value_fields[] = {
                &Settings::MasterVolume, &Settings::MusicVolume, &Settings::SoundVolume, &Settings::VoiceVolume,
                &Settings::BackVolume};
            self.set_value(default_of(value_fields[static_cast<int>(channel)]));
            self.set_mute(0);
            return 0;
        }
        case notify_t::is_disabled: return master.mute() != 0 || self.mute() != 0 ? 1 : 0;
    }
    return 0;
}

volume_rows_t& settings_volume_page_rows() {
    // Built once and kept: the rows outlive every opening of the page.
    static volume_rows_t* built = new volume_rows_t();
    return *built;
}

// Whether the game has back voices, asked once per program folder (tests
// point the program folder elsewhere).
bool has_back_voices() {
    static std::u16string asked_for;
    static bool present = false;
    const std::u16string folder = GetModuleFolder();
    if (asked_for.empty() || asked_for != folder) {
        asked_for = folder;
        present = FileExists(CreateFileName(DataFileNames, program_folder_row, back_voice_archive));
    }
    return present;
}

void hide_back_voice_row(platform::dialog_t& page) {
    for (std::int32_t id : back_voice_row_controls) page.show_item(id, false);
    for (const row_move_t& move : rows_moved_without_back_voice)
        for (std::int32_t id : move.ids)
            if (id != 0) MoveDialogControl(page, id, move.dy);
}

// The page's own font, following the DPI: made when the page opens (from
// the dialog services installed then), let go when it goes.
std::unique_ptr<dialog_font_scaler_t> g_font_scaler;

void settings_volume_page_init_page(platform::dialog_t& page) {
    volume_rows_t& r = settings_volume_page_rows();
    UiText::font_desc_t font;
    UiText::ApplyDialogTexts(font, &page, page_text_entry);
    g_font_scaler = DialogSupportService->make_font_scaler();
    g_font_scaler->attach(page, font, true, true);
    (void)ApplyDialogTheme(page);
    for (volume_t* row : {static_cast<volume_t*>(&r.back), static_cast<volume_t*>(&r.voice),
                          static_cast<volume_t*>(&r.sound), static_cast<volume_t*>(&r.music), &r.master})
        row->Init(page);
    if (!GetDirectSound()) {
        page.enable_item(voice_ids.slider, false);
        page.enable_item(back_ids.slider, false);
    }
    page.check_button(id_voice_power,
                      ProcessSettings().VoicePower ? platform::bst::checked : platform::bst::unchecked);
    if (!has_back_voices()) hide_back_voice_row(page);
    for (const tooltip_row_t& tip : tooltip_table)
        if (platform::control_t* control = page.item(tip.control))
            SubclassTooltipControl(*control, settings_volume_page_ui_text(tip.text));
}

void play_boost_sample() {
    const Settings& s = ProcessSettings();
    const float gain = s.VoicePower == 1 ? VoiceBoostFactor : 1.0f;
    // Without a sound device this does nothing, as every sample.
    (void)PlaySoundFile(s.voice_level - 10000, CreateFileName(DataFileNames, voice_folder_row, boost_sample),
                        sample_flags, gain);
}

void settings_volume_page_reset_page(platform::dialog_t& page) {
    const std::intptr_t answer =
        ShowMessageBox(Shell().main_window, settings_volume_page_ui_text(text_reset_question), settings_volume_page_ui_text(text_reset_caption),
                       mb::yesno | mb::iconquestion | mb::defbutton2);
    if (answer != dialog_result::yes) return;
    volume_rows_t& r = settings_volume_page_rows();
    for (volume_t* row : {static_cast<volume_t*>(&r.master), static_cast<volume_t*>(&r.music),
                          static_cast<volume_t*>(&r.sound), static_cast<volume_t*>(&r.voice),
                          static_cast<volume_t*>(&r.back)})
        row->Reset();
    ProcessSettings().VoicePower = 0;
    VoiceBoostFactor = default_boost_factor;
    if (const platform::control_t* power = page.item(id_voice_power); power && power->enabled())
        page.check_button(id_voice_power, platform::bst::unchecked);
    for (const stored_value_t& v : stored_values) (void)RegDeleteSettingValue(section_main, v.name);
}

void store_page() {
    volume_rows_t& r = settings_volume_page_rows();
    r.back.player().Stop();
    r.voice.player().Stop();
    r.sound.player().Stop();
    for (std::size_t i = 0; volume_t* row = r.in_offer_order(i); ++i) row->Detach();
    const Settings& s = ProcessSettings();
    for (const stored_value_t& v : stored_values)
        (void)RegWriteDwordUnlessDefault(section_main, v.name, s.*v.field, default_of(v.field));
}

}  // namespace

std::intptr_t VolumePageProc(platform::dialog_t& page, std::uint32_t message, platform::wparam_t wparam,
                             platform::lparam_t lparam) {
    switch (message) {
        case dm::initdialog: settings_volume_page_init_page(page); return 1;
        case dm::hscroll: {
            const platform::control_t* control = platform::lparam_control(lparam);
            if (!control) return 0;
            volume_rows_t& r = settings_volume_page_rows();
            for (std::size_t i = 0; volume_t* row = r.in_offer_order(i); ++i)
                if (row->OnScroll(control, static_cast<std::int32_t>(platform::low_word(wparam)))) return 1;
            return 0;
        }
        case dm::command: {
            const auto id = static_cast<std::int32_t>(platform::low_word(wparam));
            const auto code = static_cast<std::int32_t>(platform::high_word(wparam));
            volume_rows_t& r = settings_volume_page_rows();
            for (std::size_t i = 0; volume_t* row = r.in_offer_order(i); ++i)
                if (row->OnCommand(id, code)) return 1;
            if (id == id_voice_power) {
                ProcessSettings().VoicePower = page.button_state(id_voice_power) == platform::bst::checked ? 1 : 0;
                play_boost_sample();
                return 1;
            }
            if (id == id_reset && code == static_cast<std::int32_t>(platform::bn::clicked)) {
                settings_volume_page_reset_page(page);
                return 1;
            }
            return 0;
        }
        case settings_page_rescale:
            // lparam carries whether the dialog's own font changed: then the
            // page follows even at an unchanged scale.
            if (g_font_scaler) (void)g_font_scaler->on_dpi_changed(wparam, true, (lparam & 0xFF) != 0);
            return 1;
        case dm::destroy:
            store_page();
            if (g_font_scaler) g_font_scaler->detach();
            g_font_scaler.reset();
            return 1;
        default: return 0;
    }
}

}  // namespace shell
