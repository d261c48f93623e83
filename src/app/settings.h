// The settings read at start-up, each with its default and range check, the
// values derived from them (channel levels, window colour), and the writes
// of the settings pages (only when a value differs from its default or is
// stored already).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::u16string_view section_main = u"main";
inline constexpr std::u16string_view section_voice = u"voice";
inline constexpr std::u16string_view section_custom = u"custom";

// The message window colour as the settings page edits it.
struct wnd_color_hsv_t {
    std::int32_t hue = 0;          // 0..359
    std::int32_t saturation = 0;   // 0..255
    std::int32_t value = 255;      // 0..255
    std::int32_t alpha = 153;      // 0..255
};
static_assert(sizeof(wnd_color_hsv_t) == 16);

// 0xAARRGGBB from hue, saturation, value and alpha, in integer arithmetic.
std::uint32_t HsvToArgb(std::int32_t hue, std::int32_t saturation, std::int32_t value, std::int32_t alpha);
// The components of a colour's red, green and blue bytes, and its alpha.
wnd_color_hsv_t ArgbToHsv(std::uint32_t argb);

// A linear factor 0..1 as a channel volume 0..10000 on the logarithmic
// scale (33.2 dB per decade): 0 for 0 or less, 10000 for 1 or more.
std::int32_t LinearToVolume(double x);

struct rect_t {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// One row of the voiced characters' table.
struct voice_character_t {
    std::int32_t control_id = 0;       // its check box on the settings' voice page; 0 ends the table
    bool once_played_check = false;    // `_is_onceplayvoice` asks whether its value is stored
    bool female = false;               // its voices follow the "female" switch, else "male"
    std::u16string_view prefix;        // its voice files begin with it (case ignored)
    std::u16string_view value_name;    // its value in section "voice"
    const char16_t* default_sample = nullptr;  // the voice page's sample before one was heard; "*" none
};
// The voiced characters (MENS, MIREL, TOVANE, LADIES), then the end row of
// control id 0. The one table of the program: the settings read it and the
// scenario's voices find a file's character in it.
std::span<const voice_character_t> VoiceCharacterTable();
// The rows before the end row.
std::span<const voice_character_t> DefaultVoiceCharacters();

// A character whose value was never stored speaks at full volume.
inline constexpr std::uint32_t voice_default_word = 100;

struct voice_setting_t {
    std::u16string value_name;
    std::uint32_t word = voice_default_word;  // bits 0-15 volume, 16 off, 17 the gender's voices are off
    bool missing = true;
};

inline constexpr std::uint32_t voice_gender_off = 0x20000;

// The defaults of the seven battle options.
namespace battle_option_default {
inline constexpr std::uint32_t skip_mode = 0;      // 0 don't skip, 1 ask, 2 skip
inline constexpr std::uint32_t grid_line = 1;      // the holder kind whose grid lines show (0 to 4)
inline constexpr std::uint32_t vertical_line = 1;  // the whole-field lines mark the steps on walls
inline constexpr std::uint32_t eye_v_reverse = 0;
inline constexpr std::uint32_t eye_h_reverse = 0;
inline constexpr std::uint32_t eye_diagonal = 0;
inline constexpr std::uint32_t auto_correct = 1;   // area skills snap to their targets
}  // namespace battle_option_default

struct Settings {
    // Unclean-exit markers: not stored unless a run left them.
    std::optional<std::uint32_t> SafetyQuit, SafetyPause;
    std::uint32_t D3D9On12 = 0;
    std::uint32_t MsgSkipUnseen = 0, MsgSkipLowCancel = 0, TextSpeed = 8, MsgAutoInterval = 1000, MsgAutoUnit = 60;
    std::uint32_t MsgAutoNoVoiceToSkip = 0, MsgUseRuby = 1, MsgAlreadyColor = 0, MsgBtnAutoHide = 0, VoiceSkip = 0;
    std::uint32_t MasterVolume = 100, SoundVolume = 95, MusicVolume = 35, VoiceVolume = 100, BackVolume = 100;
    std::uint32_t MasterMute = 0, SoundMute = 0, MusicMute = 0, VoiceMute = 0, BackMute = 0, VoicePower = 0;
    std::uint32_t AdvEffectEnable = 1, EnableImageCache = 0, LimitDifferenceCG = 0, PauseInactive = 0, MipMap = 1;
    std::uint32_t DwmComposition = 1, MovieSkip = 0, EvrMode2 = 0, HSceneSkip = 1, ShadowEnable = 1, GlareEnable = 1;
    std::uint32_t BumpEnable = 1, ReflectLevel = 1;
    wnd_color_hsv_t WndColorHSV;
    std::uint32_t WndColor = 0x99FFFFFF;
    std::uint32_t BalloonEnable = 1, BalloonTime = 500, CursorAutoMove = 1, CursorSpeed = 4, CursorImage = 2;
    std::uint32_t WindowDisguiseType = 2, FullScreenDisguiseType = 2, CaptureFormat = 3;
    // The battle options; their names, defaults and order are battle_option_rows.
    std::uint32_t BtlSkipMode = battle_option_default::skip_mode, BtlGridLine = battle_option_default::grid_line;
    std::uint32_t BtlVerticalLine = battle_option_default::vertical_line;
    std::uint32_t BtlEyeVReverse = battle_option_default::eye_v_reverse;
    std::uint32_t BtlEyeHReverse = battle_option_default::eye_h_reverse;
    std::uint32_t BtlEyeDiagonal = battle_option_default::eye_diagonal;
    std::uint32_t BtlAutoCorrect = battle_option_default::auto_correct;
    std::optional<std::uint32_t> Language;  // a language identifier when 1..65535
    std::uint32_t ConnectNetwork = 1;
    bool ConnectNetworkStored = false;  // when not, the user is asked
    std::uint32_t AutoUpdate = 1;
    bool AutoUpdateStored = false;  // when not, it takes ConnectNetwork's value

    // Display values.
    std::uint32_t DevType = 1, Fullscreen = 0, Vsync = 1, HWCursor = 1, ShaderEnable = 1, WheelEnable = 1;
    std::uint32_t Fullcolor = 1, DepthFormat = 0, DrawMode = 0, RefreshRate = 0, DisplayAdapter = 0;
    std::uint32_t ScreenWidth = 1280, ScreenHeight = 720, FieldReduce = 0, CharReduce = 0;
    std::uint32_t TextureFilterMin = 1, TextureFilterMag = 1;
    std::optional<rect_t> WindowRect;

    // Section "voice".
    std::uint32_t male = 1, female = 1;
    std::vector<voice_setting_t> voices;

    // Derived channel levels: music linear 0..10000, the others on the
    // logarithmic scale 0..10000.
    std::int32_t music_level = 0, sound_level = 0, voice_level = 0, current_voice_level = 0, back_level = 0;
};

// The process-wide settings.
Settings& ProcessSettings();

// One battle option: its value in section "main", its field and default.
struct battle_option_row_t {
    std::u16string_view name;
    std::uint32_t Settings::*field;
    std::uint32_t default_value;
};
// The seven battle options, in the order the start-up reads them and the
// battle writes them back: "BtlSkipMode", "BtlGridLine", "BtlVerticalLine",
// "BtlEyeVReverse", "BtlEyeHReverse", "BtlEyeDiagonal", "BtlAutoCorrect".
// A value is kept as stored, even outside its range: its readers check it.
inline constexpr battle_option_row_t battle_option_rows[] = {
    {u"BtlSkipMode", &Settings::BtlSkipMode, battle_option_default::skip_mode},
    {u"BtlGridLine", &Settings::BtlGridLine, battle_option_default::grid_line},
    {u"BtlVerticalLine", &Settings::BtlVerticalLine, battle_option_default::vertical_line},
    {u"BtlEyeVReverse", &Settings::BtlEyeVReverse, battle_option_default::eye_v_reverse},
    {u"BtlEyeHReverse", &Settings::BtlEyeHReverse, battle_option_default::eye_h_reverse},
    {u"BtlEyeDiagonal", &Settings::BtlEyeDiagonal, battle_option_default::eye_diagonal},
    {u"BtlAutoCorrect", &Settings::BtlAutoCorrect, battle_option_default::auto_correct},
};

// The start-up table of section "main" in its order, then the derived
// values. D3D9On12 is forced to 0 when the system has no such device.
void ReadStartupSettings(Settings& s, bool d3d9on12_available);
// The display values; Fullcolor only when asked (older systems), DepthFormat
// only with an automatic depth buffer. The screen size defaults are given.
void ReadDisplaySettings(Settings& s, bool read_fullcolor, bool automatic_depth, std::uint32_t screen_width, std::uint32_t screen_height);
// Read after the device exists, over the given defaults.
void ReadTextureFilterSettings(Settings& s, std::uint32_t max_filter_level);
// The window rectangle: a 16-byte binary value.
void ReadWindowRect(Settings& s);
// Section "voice".
void ReadVoiceSettings(Settings& s, std::span<const voice_character_t> characters = DefaultVoiceCharacters());
// After the cursor table is loaded: a CursorImage not below the count
// becomes the count less 1.
void ClampCursorImage(Settings& s, std::uint32_t cursor_count);
// The channel levels from the volumes and mutes.
void ComputeChannelLevels(Settings& s);

// The DWORD field of a "main" value of the start-up or display table, for
// the pages that edit values by name; null for another name.
std::uint32_t* FindSetting(Settings& s, std::u16string_view name);
// The default of such a value; nullopt for another name.
std::optional<std::uint32_t> SettingDefault(std::u16string_view name);
// A page's write: only when the value differs from its default or is
// stored already (see RegWriteDwordUnlessDefault).
int WriteSetting(std::u16string_view name, std::uint32_t value);

// The texture filter level that texture filter capabilities (the GPU
// layer's ptfiltercaps bits) and a maximum anisotropy allow: 0 point,
// 1 linear, 2..5 anisotropic with 2, 4, 8, 16 samples.
std::uint32_t MaxTextureFilterLevel(std::uint32_t texture_filter_caps, std::uint32_t max_anisotropy);
// The level of the device owner's capabilities, computed once per owner;
// 1, and not remembered, while there is no owner or no device has told its
// capabilities yet.
std::uint32_t GetMaxTextureFilterLevel();
// Shader model 2 is used only with ShaderEnable on, the graphic state's
// shader switch on, a Direct3D object and a device whose vertex (pixel)
// shader version is at least 2.0.
bool IsVertexShader2Usable();
bool IsPixelShader2Usable();
