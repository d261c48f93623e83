/*
 * Loads the settings from the registry into a Settings object and derives from them the values the
 * program works with, such as channel levels and the window colour. Tables tie each registry name
 * to a member and a default; the readers, FindSetting, SettingDefault and WriteSetting share them.
 * A reader overwrites a member only when a value is stored, so the object must hold its defaults
 * before the call. The channel levels are a snapshot: after a change to a volume or mute,
 * ComputeChannelLevels has to run again. The texture filter and shader queries also depend on the
 * application object and its device capabilities.
 */
#include "app/settings.h"

#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

#include "app/d3d_application.h"
#include "app/registry_settings.h"
#include "olib/graphics_services.h"
#include "platform/gpu.h"

namespace {

// Marks a row without a ceiling, so it cannot itself serve as a replacement value.
constexpr std::uint32_t no_clamp = 0xFFFFFFFFu;

// The member pointer lets one table serve any Settings object. Reading does not apply
// default_value; it serves SettingDefault and, through it, the choice in WriteSetting whether a
// value needs storing.
struct row_t {
    std::u16string_view name;
    std::uint32_t Settings::*field;
    std::uint32_t default_value;
    std::uint32_t above_100 = no_clamp;  // what a value above 100 becomes
};

// Section "main", in the order start-up reads them; the window colour comes
// between the two parts.
const row_t rows_before_color[] = {
    {u"MsgSkipUnseen", &Settings::MsgSkipUnseen, 0},
    {u"MsgSkipLowCancel", &Settings::MsgSkipLowCancel, 0},
    {u"TextSpeed", &Settings::TextSpeed, 8},
    {u"MsgAutoInterval", &Settings::MsgAutoInterval, 1000},
    {u"MsgAutoUnit", &Settings::MsgAutoUnit, 60},
    {u"MsgAutoNoVoiceToSkip", &Settings::MsgAutoNoVoiceToSkip, 0},
    {u"MsgUseRuby", &Settings::MsgUseRuby, 1},
    {u"MsgAlreadyColor", &Settings::MsgAlreadyColor, 0},
    {u"MsgBtnAutoHide", &Settings::MsgBtnAutoHide, 0},
    {u"VoiceSkip", &Settings::VoiceSkip, 0},
    {u"MasterVolume", &Settings::MasterVolume, 100},
    {u"SoundVolume", &Settings::SoundVolume, 95, 95},
    {u"MusicVolume", &Settings::MusicVolume, 35, 35},
    {u"VoiceVolume", &Settings::VoiceVolume, 100, 100},
    {u"BackVolume", &Settings::BackVolume, 100, 100},
    {u"MasterMute", &Settings::MasterMute, 0},
    {u"SoundMute", &Settings::SoundMute, 0},
    {u"MusicMute", &Settings::MusicMute, 0},
    {u"VoiceMute", &Settings::VoiceMute, 0},
    {u"BackMute", &Settings::BackMute, 0},
    {u"VoicePower", &Settings::VoicePower, 0},
    {u"AdvEffectEnable", &Settings::AdvEffectEnable, 1},
    {u"EnableImageCache", &Settings::EnableImageCache, 0},
    {u"LimitDifferenceCG", &Settings::LimitDifferenceCG, 0},
    {u"PauseInactive", &Settings::PauseInactive, 0},
    {u"MipMap", &Settings::MipMap, 1},
    {u"DwmComposition", &Settings::DwmComposition, 1},
    {u"MovieSkip", &Settings::MovieSkip, 0},
    {u"EvrMode2", &Settings::EvrMode2, 0},
    {u"HSceneSkip", &Settings::HSceneSkip, 1},
    {u"ShadowEnable", &Settings::ShadowEnable, 1},
    {u"GlareEnable", &Settings::GlareEnable, 1},
    {u"BumpEnable", &Settings::BumpEnable, 1},
    {u"ReflectLevel", &Settings::ReflectLevel, 1},
};

const row_t rows_after_color[] = {
    {u"BalloonEnable", &Settings::BalloonEnable, 1},
    {u"BalloonTime", &Settings::BalloonTime, 500},
    {u"CursorAutoMove", &Settings::CursorAutoMove, 1},
    {u"CursorSpeed", &Settings::CursorSpeed, 4},
    {u"CursorImage", &Settings::CursorImage, 2},
    {u"WindowDisguiseType", &Settings::WindowDisguiseType, 2},
    {u"FullScreenDisguiseType", &Settings::FullScreenDisguiseType, 2},
    {u"CaptureFormat", &Settings::CaptureFormat, 3},
};

// The battle options follow, from their own table.
const std::array<row_t, std::size(battle_option_rows)> battle_rows = [] {
    std::array<row_t, std::size(battle_option_rows)> rows{};
    // Only three fields are given, so above_100 keeps no_clamp and battle options are read without
    // a ceiling.
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = {battle_option_rows[i].name, battle_option_rows[i].field, battle_option_rows[i].default_value};
    return rows;
}();

// The screen size defaults here matter for writing; ReadDisplaySettings starts from the size its
// caller passes.
const row_t display_rows[] = {
    {u"DevType", &Settings::DevType, 1},
    {u"Fullscreen", &Settings::Fullscreen, 0},
    {u"Vsync", &Settings::Vsync, 1},
    {u"HWCursor", &Settings::HWCursor, 1},
    {u"ShaderEnable", &Settings::ShaderEnable, 1},
    {u"WheelEnable", &Settings::WheelEnable, 1},
    {u"Fullcolor", &Settings::Fullcolor, 1},
    {u"DepthFormat", &Settings::DepthFormat, 0},
    {u"DrawMode", &Settings::DrawMode, 0},
    {u"RefreshRate", &Settings::RefreshRate, 0},
    {u"DisplayAdapter", &Settings::DisplayAdapter, 0},
    {u"ScreenWidth", &Settings::ScreenWidth, 1280},
    {u"ScreenHeight", &Settings::ScreenHeight, 720},
    {u"FieldReduce", &Settings::FieldReduce, 0},
    {u"CharReduce", &Settings::CharReduce, 0},
};

// Values read on their own, with their defaults.
const row_t other_rows[] = {
    {u"D3D9On12", &Settings::D3D9On12, 0},
    {u"WndColor", &Settings::WndColor, 0x99FFFFFFu},
    {u"ConnectNetwork", &Settings::ConnectNetwork, 1},
    {u"AutoUpdate", &Settings::AutoUpdate, 1},
    {u"TextureFilterMag", &Settings::TextureFilterMag, 1},
};

bool read_dword(std::u16string_view name, std::uint32_t& value) { return RegReadValue(section_main, name, value); }

void read_row(Settings& s, const row_t& row) {
    std::uint32_t& v = s.*row.field;
    read_dword(row.name, v);
    // 100 itself passes. A stored SoundVolume of 150 becomes 95, not 100, while a MasterVolume of
    // 150 is kept because its row has no replacement.
    if (row.above_100 != no_clamp && v > 100) v = row.above_100;
}

template <std::size_t N>
void read_rows(Settings& s, const row_t (&rows)[N]) {
    for (const auto& row : rows) read_row(s, row);
}

// Keeps a missing value apart from a stored 0.
std::optional<std::uint32_t> read_optional(std::u16string_view name) {
    std::uint32_t v = 0;
    if (read_dword(name, v)) return v;
    return std::nullopt;
}

// Compares names exactly, including case, although the registry ignores case. Null when no table
// has the name.
const row_t* find_row(std::u16string_view name) {
    const std::span<const row_t> tables[] = {rows_before_color, rows_after_color, battle_rows, display_rows,
                                             other_rows};
    for (const auto& table : tables)
        for (const auto& row : table)
            if (row.name == name) return &row;
    return nullptr;
}

void read_window_color(Settings& s) {
    // The record is read into a copy because a shorter stored one would overwrite just its first
    // fields and still succeed. The size test then rejects it and WndColor is used instead. Either
    // way both forms of the colour end up in step.
    wnd_color_hsv_t hsv = s.WndColorHSV;
    std::uint32_t size = 0;
    if (RegReadValue(section_main, u"WndColorHSV", hsv, &size) && size == sizeof hsv) {
        s.WndColorHSV = hsv;
        s.WndColor = HsvToArgb(hsv.hue, hsv.saturation, hsv.value, hsv.alpha);
        return;
    }
    read_dword(u"WndColor", s.WndColor);
    s.WndColorHSV = ArgbToHsv(s.WndColor);
}

}  // namespace

// Hue is in degrees, the other parts run from 0 to 255, and all steps are in integers; 15300 is 60
// × 255. Hue 90, saturation 255, value 200, alpha 255: sector 1, f = 30, p = 0, q = 15300 - 7650 =
// 7650, times 200 / 15300 = 100, which gives 0xFF64C800.
std::uint32_t HsvToArgb(std::int32_t hue, std::int32_t saturation, std::int32_t value, std::int32_t alpha) {
    // Keeps the low eight bits so that no part spills into its neighbour; 256 becomes 0, not 255.
    auto byte = [](std::int32_t v) { return static_cast<std::uint32_t>(v) & 0xFFu; };
    const std::uint32_t a = byte(alpha) << 24;
    if (saturation == 0) return a | byte(value) << 16 | byte(value) << 8 | byte(value);
    const std::int32_t h = hue, s = saturation, v = value;
    // Hue 360 wraps to sector 0 with f = 0, the same as hue 0.
    const std::int32_t sector = (h / 60) % 6, f = h % 60;
    const std::int32_t p = (255 - s) * v / 255;
    const std::int32_t q = (15300 - f * s) * v / 15300;
    const std::int32_t t = ((f - 60) * s + 15300) * v / 15300;
    std::int32_t r = 0, g = 0, b = 0;
    switch (sector) {
        case 0: r = v, g = t, b = p; break;
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        default: r = v, g = p, b = q; break;
    }
    return a | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// The reverse of HsvToArgb: 0xFF64C800 gives saturation 255 and hue 120 + 60 × (0 - 100) / 200 =
// 90. Integer division drops fractions, so a round trip can lose a little: 0xFFFF0100 gets hue 0
// and comes back as 0xFFFF0000.
wnd_color_hsv_t ArgbToHsv(std::uint32_t argb) {
    const std::int32_t r = argb >> 16 & 0xFF, g = argb >> 8 & 0xFF, b = argb & 0xFF;
    const std::int32_t largest = std::max({r, g, b}), smallest = std::min({r, g, b});
    wnd_color_hsv_t hsv;
    hsv.value = largest;
    hsv.alpha = static_cast<std::int32_t>(argb >> 24);
    hsv.hue = hsv.saturation = 0;
    // Greys must leave here: the difference is 0 and would be divided by below, as would the
    // largest part of black.
    if (largest == smallest) return hsv;
    const std::int32_t difference = largest - smallest;
    hsv.saturation = difference * 255 / largest;
    if (r == largest) hsv.hue = 60 * (g - b) / difference;
    else if (g == largest) hsv.hue = 120 + 60 * (b - r) / difference;
    else hsv.hue = 240 + 60 * (r - g) / difference;
    // Red with more blue than green comes out negative: 255, 0, 128 gives -30, which becomes 330.
    if (hsv.hue < 0) hsv.hue += 360;
    return hsv;
}

// Maps a linear level to a logarithmic scale from 0 to 10000, where each factor of ten costs 3320:
// 0.5 gives 9001, 0.1 gives 6680 and 0.001 gives 40. Levels that would fall to 0 or below give 0.
std::int32_t LinearToVolume(double x) {
    // Written as a negation so that NaN gives 0 too.
    if (!(x > 0)) return 0;
    if (x >= 1) return 10000;
    const double decibels = std::trunc(std::log10(x) * 3320.0000000000005);
    return decibels <= -10000 ? 0 : static_cast<std::int32_t>(decibels) + 10000;
}

std::span<const voice_character_t> VoiceCharacterTable() {
    static const voice_character_t table[] = {
        {1191, false, false, u"Me", u"MENS", u"*"},
        {1016, false, true, u"Ml", u"MIREL", nullptr},
        {1025, false, true, u"Tv", u"TOVANE", nullptr},
        {1192, false, true, u"La", u"LADIES", u"*"},
        {0, false, false, {}, {}, nullptr},
    };
    return table;
}

std::span<const voice_character_t> DefaultVoiceCharacters() {
    const auto table = VoiceCharacterTable();
    // Drops the blank closing row, which would otherwise be read as a character with an empty
    // value name.
    return table.first(table.size() - 1);
}

// Created on first use and kept for the life of the process. The readers take any Settings object,
// but the shader queries look at this one.
Settings& ProcessSettings() {
    static Settings settings;
    return settings;
}

void ReadStartupSettings(Settings& s, bool d3d9on12_available) {
    s.SafetyQuit = read_optional(u"SafetyQuit");
    s.SafetyPause = read_optional(u"SafetyPause");
    read_dword(u"D3D9On12", s.D3D9On12);
    // Must follow the read, or a stored 1 would switch it on where it is not available.
    if (!d3d9on12_available) s.D3D9On12 = 0;
    // PauseInactive is among these rows, so the forced 1 below has to come after them; a stored 0
    // would undo it otherwise.
    read_rows(s, rows_before_color);
    // The last run ended uncleanly while it was paused for being inactive.
    if (s.SafetyQuit.value_or(0) != 0 && s.SafetyPause.value_or(0) != 0) s.PauseInactive = 1;
    read_window_color(s);
    read_rows(s, rows_after_color);
    for (const row_t& row : battle_rows) read_row(s, row);
    s.Language = read_optional(u"Language");
    // A number outside 1 to 65535 is treated as if none were stored.
    if (s.Language && (*s.Language < 1 || *s.Language > 65535)) s.Language.reset();
    // Remembers whether a value was stored at all, since the member alone cannot tell a stored
    // default from a missing one.
    s.ConnectNetworkStored = read_dword(u"ConnectNetwork", s.ConnectNetwork);
    s.AutoUpdateStored = read_dword(u"AutoUpdate", s.AutoUpdate);
    // Needs the volumes and mutes read above.
    ComputeChannelLevels(s);
}

void ReadDisplaySettings(Settings& s, bool read_fullcolor, bool automatic_depth, std::uint32_t screen_width, std::uint32_t screen_height) {
    // The caller's size stands in for whatever is not stored. Width and height are read
    // separately, so one can come from the store and the other from the caller.
    s.ScreenWidth = screen_width;
    s.ScreenHeight = screen_height;
    for (const auto& row : display_rows) {
        // A skipped row leaves its member as it was, even when a value is stored.
        if (row.name == u"Fullcolor" && !read_fullcolor) continue;
        if (row.name == u"DepthFormat" && !automatic_depth) continue;
        read_row(s, row);
    }
}

void ReadTextureFilterSettings(Settings& s, std::uint32_t max_filter_level) {
    // This default depends on the level passed in, which is why the setting has no row in the
    // tables.
    s.TextureFilterMin = max_filter_level;
    s.TextureFilterMag = 1;
    read_dword(u"TextureFilterMin", s.TextureFilterMin);
    read_dword(u"TextureFilterMag", s.TextureFilterMag);
}

void ReadWindowRect(Settings& s) {
    rect_t rect;
    std::uint32_t size = 0;
    // Only a complete rectangle counts; a missing or shorter one clears what the object held
    // before.
    if (RegReadValue(section_main, u"WindowRect", rect, &size) && size == sizeof rect) s.WindowRect = rect;
    else s.WindowRect.reset();
}

void ReadVoiceSettings(Settings& s, std::span<const voice_character_t> characters) {
    // Both switches are read first because each character's word below depends on one of them.
    RegReadValue(section_voice, u"male", s.male);
    RegReadValue(section_voice, u"female", s.female);
    // Reading again replaces the list instead of adding to it.
    s.voices.clear();
    for (const auto& c : characters) {
        voice_setting_t v;
        v.value_name = std::u16string(c.value_name);
        v.missing = !RegReadValue(section_voice, c.value_name, v.word);
        if (v.missing) v.word = voice_default_word;  // a failed read may have touched it
        const std::uint32_t gender_switch = c.female ? s.female : s.male;
        // The bit follows the switch on each read, whatever the stored word held; the word's other
        // bits are kept.
        if (gender_switch == 0) v.word |= voice_gender_off;
        else v.word &= ~voice_gender_off;
        s.voices.push_back(std::move(v));
    }
}

void ClampCursorImage(Settings& s, std::uint32_t cursor_count) {
    // With 3 cursors, a 7 becomes 2. A count of 0 changes nothing, as 0 - 1 would wrap to a huge
    // index.
    if (cursor_count > 0 && s.CursorImage >= cursor_count) s.CursorImage = cursor_count - 1;
}

void ComputeChannelLevels(Settings& s) {
    auto level = [&](std::uint32_t volume, std::uint32_t mute) {
        if (s.MasterMute || mute) return 0.0;
        // The cast makes the whole product a double, so large stored numbers cannot overflow. Two
        // volumes of 50 give 0.25; a MasterVolume above 100 can pass 1 and is cut on the next
        // line.
        const double x = static_cast<double>(volume) * s.MasterVolume * 100 / 1000000;
        return x < 0 ? 0.0 : x > 1 ? 1.0 : x;
    };
    // Music stays on a linear scale, the other channels go through LinearToVolume: at level 0.5
    // music gets 5000 and sound 9001.
    const double music = std::trunc(level(s.MusicVolume, s.MusicMute) * 10000);
    s.music_level = music <= 0 ? 0 : music >= 10000 ? 10000 : static_cast<std::int32_t>(music);
    s.sound_level = LinearToVolume(level(s.SoundVolume, s.SoundMute));
    // Each run also sets the current voice level back to the full channel level.
    s.voice_level = s.current_voice_level = LinearToVolume(level(s.VoiceVolume, s.VoiceMute));
    s.back_level = LinearToVolume(level(s.BackVolume, s.BackMute));
}

// The pointer leads into s and lasts as long as that object. Null for an unknown name.
std::uint32_t* FindSetting(Settings& s, std::u16string_view name) {
    if (name == u"TextureFilterMin") return &s.TextureFilterMin;
    const row_t* row = find_row(name);
    return row ? &(s.*row->field) : nullptr;
}

std::optional<std::uint32_t> SettingDefault(std::u16string_view name) {
    const row_t* row = find_row(name);
    if (!row) return std::nullopt;
    return row->default_value;
}

int WriteSetting(std::u16string_view name, std::uint32_t value) {
    const auto default_value = SettingDefault(name);
    // A name outside the tables, TextureFilterMin among them, has no default and gives 0 with
    // nothing written, the same answer as a failed write.
    if (!default_value) return 0;
    return RegWriteDwordUnlessDefault(section_main, name, value, *default_value);
}

// Level 0 is point, 1 linear, and 2 to 5 stand for an anisotropy of 2, 4, 8 and 16. A maximum of 8
// passes n = 4 (1 << 3) but not n = 5, so the level is 4.
std::uint32_t MaxTextureFilterLevel(std::uint32_t texture_filter_caps, std::uint32_t max_anisotropy) {
    namespace filter = platform::gpu::ptfiltercaps;
    std::uint32_t level = 0;
    if (texture_filter_caps & filter::minfpoint) level = 0;
    if (texture_filter_caps & filter::minflinear) level = 1;
    for (std::uint32_t n = 2; n <= 5; ++n)
        if ((texture_filter_caps & filter::minfanisotropic) && max_anisotropy >= (1u << (n - 1))) level = n;
    return level;
}

std::uint32_t GetMaxTextureFilterLevel() {
    shell::D3DApplication* owner = shell::GetD3DApplication();
    // The capabilities are read with the device; before it they are empty.
    if (!owner || !owner->direct3d || !owner->caps_read) return 1;
    // Worked out once and kept in the application object. The early answer of 1 above is not
    // stored, so a call after the device exists still gets the real level.
    if (!owner->max_texture_filter_level)
        owner->max_texture_filter_level =
            MaxTextureFilterLevel(owner->caps.texture_filter_caps, owner->caps.max_anisotropy);
    return *owner->max_texture_filter_level;
}

namespace {

// The member pointer picks the vertex or pixel version, and least must be of the same kind. Either
// switch at 0 or a missing Direct3D object means no.
bool shader2_usable(std::uint32_t platform::gpu::caps_t::*version, std::uint32_t least) {
    if (ProcessSettings().ShaderEnable == 0 || ::ShaderSwitch == 0) return false;
    const shell::D3DApplication* owner = shell::GetD3DApplication();
    return owner && owner->direct3d && owner->caps.*version >= least;
}

}  // namespace

bool IsVertexShader2Usable() {
    return shader2_usable(&platform::gpu::caps_t::vertex_shader_version, platform::gpu::shader_version::vs(2, 0));
}

bool IsPixelShader2Usable() {
    return shader2_usable(&platform::gpu::caps_t::pixel_shader_version, platform::gpu::shader_version::ps(2, 0));
}
