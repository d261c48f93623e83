/*
 * Checks how settings travel between a registry store and a Settings object. The registry tests
 * work on a store of their own: they put values in by name, run one of the read functions and
 * compare the members, with defaults standing in for what is missing. Writing is checked the other
 * way round, by looking at what reached the store. The conversions for volume and window colour
 * are plain functions and are tested from tables without a store. Reading again into the same
 * Settings matters, because members can keep what an earlier read left there.
 */
#include <optional>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/registry_settings.h"
#include "app/settings.h"
#include "olib/log_stream.h"
#include "platform/gpu.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/registry.h"
#include "platform/registry_test_support.h"

namespace fs = std::filesystem;
namespace reg = platform::registry;

namespace {

// Gives each test its own registry store. The helpers return nothing because a fatal gtest
// assertion needs a void function; it ends only the helper, and the test goes on.
class SettingsTest : public ::testing::Test {
protected:
    static void store(std::u16string_view name, std::uint32_t v) { ASSERT_TRUE(RegWriteDword(section_main, name, v)); }
    // Stores the memory as it lies, so numbers and structs keep the machine's own byte order and
    // layout.
    static void store_bytes(std::u16string_view section, std::u16string_view name, const void* p, std::size_t n) {
        ASSERT_TRUE(RegWriteValue(section, name, reg::value_type_t::binary, {static_cast<const std::byte*>(p), n}));
    }
    scoped_registry_t registry_{"settings"};
    // Bound to a folder owned by registry_, so it must stay declared after it.
    const fs::path& dir_ = registry_.dir();
};

// Every DWORD of the start-up table with its default.
const struct {
    const char16_t* name;
    std::uint32_t default_value;
} startup_defaults[] = {
    {u"MsgSkipUnseen", 0}, {u"MsgSkipLowCancel", 0}, {u"TextSpeed", 8}, {u"MsgAutoInterval", 1000}, {u"MsgAutoUnit", 60},
    {u"MsgAutoNoVoiceToSkip", 0}, {u"MsgUseRuby", 1}, {u"MsgAlreadyColor", 0}, {u"MsgBtnAutoHide", 0}, {u"VoiceSkip", 0},
    {u"MasterVolume", 100}, {u"SoundVolume", 95}, {u"MusicVolume", 35}, {u"VoiceVolume", 100}, {u"BackVolume", 100},
    {u"MasterMute", 0}, {u"SoundMute", 0}, {u"MusicMute", 0}, {u"VoiceMute", 0}, {u"BackMute", 0}, {u"VoicePower", 0},
    {u"AdvEffectEnable", 1}, {u"EnableImageCache", 0}, {u"LimitDifferenceCG", 0}, {u"PauseInactive", 0}, {u"MipMap", 1},
    {u"DwmComposition", 1}, {u"MovieSkip", 0}, {u"EvrMode2", 0}, {u"HSceneSkip", 1}, {u"ShadowEnable", 1}, {u"GlareEnable", 1},
    {u"BumpEnable", 1}, {u"ReflectLevel", 1}, {u"WndColor", 0x99FFFFFF}, {u"BalloonEnable", 1}, {u"BalloonTime", 500},
    {u"CursorAutoMove", 1}, {u"CursorSpeed", 4}, {u"CursorImage", 2}, {u"WindowDisguiseType", 2}, {u"FullScreenDisguiseType", 2},
    {u"CaptureFormat", 3}, {u"BtlSkipMode", 0}, {u"BtlGridLine", 1}, {u"BtlVerticalLine", 1}, {u"BtlEyeVReverse", 0},
    {u"BtlEyeHReverse", 0}, {u"BtlEyeDiagonal", 0}, {u"BtlAutoCorrect", 1}, {u"ConnectNetwork", 1}, {u"AutoUpdate", 1},
    {u"D3D9On12", 0},
};

// Kept apart from the start-up table because another function reads these, and SettingDefault is
// checked only for the start-up names.
const struct {
    const char16_t* name;
    std::uint32_t default_value;
} display_defaults[] = {
    {u"DevType", 1}, {u"Fullscreen", 0}, {u"Vsync", 1}, {u"HWCursor", 1}, {u"ShaderEnable", 1}, {u"WheelEnable", 1},
    {u"Fullcolor", 1}, {u"DepthFormat", 0}, {u"DrawMode", 0}, {u"RefreshRate", 0}, {u"DisplayAdapter", 0},
    {u"FieldReduce", 0}, {u"CharReduce", 0},
};

}  // namespace

TEST_F(SettingsTest, EmptyRegistryGivesEveryDefault) {
    Settings s;
    ReadStartupSettings(s, true);
    // The last two arguments are the screen size to use when none is stored, so they come back
    // below as ScreenWidth and ScreenHeight.
    ReadDisplaySettings(s, true, true, 1920, 1080);
    for (const auto& row : startup_defaults) {
        const std::uint32_t* v = FindSetting(s, row.name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(*v, row.default_value);
        EXPECT_EQ(SettingDefault(row.name), row.default_value);
    }
    for (const auto& row : display_defaults) {
        ASSERT_NE(FindSetting(s, row.name), nullptr);
        EXPECT_EQ(*FindSetting(s, row.name), row.default_value);
    }
    EXPECT_EQ(s.ScreenWidth, 1920u);
    EXPECT_EQ(s.ScreenHeight, 1080u);
    // These have no default value: an empty optional means that nothing was stored.
    EXPECT_FALSE(s.SafetyQuit);
    EXPECT_FALSE(s.Language);
    // ConnectNetwork and AutoUpdate are 1 by default, so their values alone cannot tell a stored 1
    // from a missing entry; these flags can.
    EXPECT_FALSE(s.ConnectNetworkStored);
    EXPECT_FALSE(s.AutoUpdateStored);
    // Derived from the default colour 0x99FFFFFF: white has no hue or saturation and the full
    // value 255, and the top byte is the alpha.
    EXPECT_EQ(s.WndColorHSV.hue, 0);
    EXPECT_EQ(s.WndColorHSV.saturation, 0);
    EXPECT_EQ(s.WndColorHSV.value, 255);
    EXPECT_EQ(s.WndColorHSV.alpha, 0x99);
    EXPECT_FALSE(fs::exists(dir_ / "settings.json")) << "reading writes nothing";
}

TEST_F(SettingsTest, StoredValuesAreReadByTheirNames) {
    // Counting up gives each setting a number of its own, so two names that are mixed up show as a
    // wrong value.
    std::uint32_t n = 7;
    for (const auto& row : startup_defaults) store(row.name, n++);
    for (const auto& row : display_defaults) store(row.name, n++);
    Settings s;
    ReadStartupSettings(s, true);
    ReadDisplaySettings(s, true, true, 1280, 720);
    n = 7;
    for (const auto& row : startup_defaults) {
        // The counter must move on before the skips below; otherwise each later row would be
        // compared with its neighbour's number.
        const std::uint32_t expected = n++;
        const std::u16string name = row.name;
        // The volumes have their own range check (above 100).
        if (name == u"SoundVolume" || name == u"MusicVolume" || name == u"VoiceVolume" || name == u"BackVolume") continue;
        if (name == u"WndColor") continue;  // derived from its own value below
        EXPECT_EQ(*FindSetting(s, row.name), expected);
    }
    for (const auto& row : display_defaults) EXPECT_EQ(*FindSetting(s, row.name), n++);
    EXPECT_TRUE(s.ConnectNetworkStored);
    EXPECT_TRUE(s.AutoUpdateStored);
}

// A volume above 100 falls back to its default and is not cut to 100: SoundVolume 150 reads as 95
// and MusicVolume 150 as 35. BackVolume tests the first bad value, 101, and the second read tests
// 100, the last good one.
TEST_F(SettingsTest, RangeChecks) {
    store(u"SoundVolume", 150);
    store(u"MusicVolume", 150);
    store(u"VoiceVolume", 150);
    store(u"BackVolume", 101);
    store(u"MasterVolume", 150);  // no check of its own
    store(u"D3D9On12", 1);
    store(u"Language", 70000);
    Settings s;
    // The flag says whether the D3D9On12 device is available. With false the stored 1 is read as
    // 0; the second read passes true and the same stored 1 counts.
    ReadStartupSettings(s, false);
    EXPECT_EQ(s.SoundVolume, 95u);
    EXPECT_EQ(s.MusicVolume, 35u);
    EXPECT_EQ(s.VoiceVolume, 100u);
    EXPECT_EQ(s.BackVolume, 100u);
    EXPECT_EQ(s.MasterVolume, 150u);
    EXPECT_EQ(s.D3D9On12, 0u) << "no such device here";
    EXPECT_FALSE(s.Language) << "out of range asks for the language";

    store(u"SoundVolume", 100);
    store(u"Language", 0x411);
    ReadStartupSettings(s, true);
    EXPECT_EQ(s.SoundVolume, 100u);
    EXPECT_EQ(s.D3D9On12, 1u);
    EXPECT_EQ(s.Language, 0x411u);

    store(u"CursorImage", 9);
    ReadStartupSettings(s, true);
    // The second argument is the number of images, so 9 becomes the last index, 3. The repeated
    // call shows that a value in range is left alone.
    ClampCursorImage(s, 4);
    EXPECT_EQ(s.CursorImage, 3u);
    ClampCursorImage(s, 4);
    EXPECT_EQ(s.CursorImage, 3u);
}

TEST_F(SettingsTest, ShortAndOversizedValues) {
    // A 2-byte value replaces only the low two bytes of the default.
    const std::uint8_t two[] = {0x34, 0x12};
    store_bytes(section_main, u"MsgAutoInterval", two, 2);
    // An oversized value fails the read and the default stays.
    const std::uint8_t eight[8] = {9, 0, 0, 0, 9, 0, 0, 0};
    store_bytes(section_main, u"TextSpeed", eight, 8);
    Settings s;
    // The member's own content acts as the default here. The stored bytes 34 12 replace CC DD, and
    // the upper half AABB stays, which gives 0xAABB1234.
    s.MsgAutoInterval = 0xAABBCCDD;
    ReadStartupSettings(s, true);
    EXPECT_EQ(s.MsgAutoInterval, 0xAABB1234u);
    EXPECT_EQ(s.TextSpeed, 8u);

    std::uint32_t dest = 5, size = 99;
    // A failed read leaves the destination untouched but sets the size to 0, so the size cannot
    // tell how long the stored value is.
    EXPECT_FALSE(RegReadValue(section_main, u"TextSpeed", dest, &size));
    EXPECT_EQ(dest, 5u);
    EXPECT_EQ(size, 0u);
    std::byte big[16] = {};
    EXPECT_TRUE(RegReadValue(section_main, u"TextSpeed", big, 0, &size)) << "cap 0: the destination bounds the read";
    EXPECT_EQ(size, 8u);
    // The cap counts even when the buffer is larger: 8 stored bytes exceed 4 although 16 would
    // fit.
    EXPECT_FALSE(RegReadValue(section_main, u"TextSpeed", big, 4, &size));
}

// Text settings (server addresses, keys) read the same whether they were
// stored as a registry string or as plain bytes.
TEST_F(SettingsTest, TextSettingsReadAsStringsOrBytes) {
    const std::u16string wide = u"https://example.org/\u00e9\0";
    ASSERT_TRUE(RegWriteValue(section_main, u"InfoServer", reg::value_type_t::sz,
                              std::as_bytes(std::span(wide.data(), wide.size()))));
    const std::string narrow = "https://example.org/b";
    ASSERT_TRUE(RegWriteValue(section_main, u"UpdateServer", reg::value_type_t::binary,
                              std::as_bytes(std::span(narrow.data(), narrow.size()))));
    // A lone high surrogate has no valid UTF-8 form, so the read has to fail instead of returning
    // part of the text.
    const char16_t unpaired[] = {u'a', char16_t(0xD800), u'\0'};
    ASSERT_TRUE(RegWriteValue(section_main, u"Broken", reg::value_type_t::sz, std::as_bytes(std::span(unpaired))));
    std::string out = "kept";
    EXPECT_TRUE(RegReadText(section_main, u"InfoServer", out));
    EXPECT_EQ(out, "https://example.org/\xc3\xa9");
    EXPECT_TRUE(RegReadText(section_main, u"UpdateServer", out));
    EXPECT_EQ(out, narrow);
    // Set again so that the check at the end covers the three failed reads together: none of them
    // may touch the output.
    out = "kept";
    EXPECT_FALSE(RegReadText(section_main, u"Broken", out));
    EXPECT_FALSE(RegReadText(section_main, u"Missing", out));
    // The stored address has 21 bytes, so the limit of 8 makes the read fail; the text is not cut
    // to fit.
    EXPECT_FALSE(RegReadText(section_main, u"UpdateServer", out, 8)) << "longer than allowed";
    EXPECT_EQ(out, "kept");
}

TEST_F(SettingsTest, ChannelLevels) {
    Settings s;
    ReadStartupSettings(s, true);
    // Defaults: master 100, music 35 → x 0.35.
    EXPECT_EQ(s.music_level, 3500);
    EXPECT_EQ(s.sound_level, LinearToVolume(0.95));
    EXPECT_EQ(s.voice_level, 10000);
    EXPECT_EQ(s.current_voice_level, 10000);
    EXPECT_EQ(s.back_level, 10000);

    store(u"MasterMute", 1);
    ReadStartupSettings(s, true);
    EXPECT_EQ(s.music_level, 0);
    EXPECT_EQ(s.sound_level, 0);
    EXPECT_EQ(s.voice_level, 0);
    EXPECT_EQ(s.back_level, 0);

    // Changes the object directly, without the store: ComputeChannelLevels works from the members
    // alone, so it has to be called after such a change. Voice is 100 under a master of 50, hence
    // 0.5, while the music mute silences only its own channel.
    s.MasterMute = 0;
    s.MasterVolume = 50;
    s.MusicMute = 1;
    ComputeChannelLevels(s);
    EXPECT_EQ(s.music_level, 0);
    EXPECT_EQ(s.voice_level, LinearToVolume(0.5));
}

// The result is 10000 + 3320 x log10(x), held between 0 and 10000. Zero and negative input, for
// which the logarithm is not defined, give 0, and input above 1 gives full volume.
TEST(VolumeScale, LinearToVolume) {
    EXPECT_EQ(LinearToVolume(0.0), 0);
    EXPECT_EQ(LinearToVolume(-1.0), 0);
    EXPECT_EQ(LinearToVolume(1.0), 10000);
    EXPECT_EQ(LinearToVolume(2.0), 10000);
    EXPECT_EQ(LinearToVolume(0.5), 10000 - 999);  // 3320 × log10(0.5) = -999.4, truncated
    EXPECT_EQ(LinearToVolume(0.1), 10000 - 3320);
    EXPECT_EQ(LinearToVolume(1e-4), 0) << "-13280 is below the scale";
}

// Hue is in degrees, the other parts run from 0 to 255, and divisions drop the fraction. For 300,
// 128, 200 the smallest channel is 200 x (255 - 128) / 255 = 99, or 0x63. At hue 359 the blue is
// one degree's share of 60, 255 / 60 = 4.
TEST(WindowColour, HsvToArgbTable) {
    const struct {
        std::int32_t h, s, v, a;
        std::uint32_t argb;
    } cases[] = {
        {0, 0, 255, 153, 0x99FFFFFFu},  // grey scale: value in every channel
        {0, 0, 0, 255, 0xFF000000u},
        {0, 255, 255, 255, 0xFFFF0000u},
        {120, 255, 255, 0, 0x0000FF00u},
        {240, 255, 255, 128, 0x800000FFu},
        {60, 255, 255, 255, 0xFFFFFF00u},
        {30, 255, 255, 255, 0xFFFF7F00u},  // t = (−30 × 255 + 15300) × 255 / 15300 = 127
        {300, 128, 200, 255, 0xFFC863C8u},
        {359, 255, 255, 255, 0xFFFF0004u},
    };
    for (const auto& c : cases) EXPECT_EQ(HsvToArgb(c.h, c.s, c.v, c.a), c.argb) << c.h << " " << c.s << " " << c.v;
}

// For 0x804020 the value is the largest channel, 128, the saturation (128 - 32) x 255 / 128 = 191
// and the hue 60 x (64 - 32) / 96 = 20. Greys have no spread between the channels, so hue and
// saturation are set to 0 instead of dividing by zero.
TEST(WindowColour, ArgbToHsvTable) {
    const struct {
        std::uint32_t argb;
        std::int32_t h, s, v, a;
    } cases[] = {
        {0x99FFFFFFu, 0, 0, 255, 0x99},
        {0xFF000000u, 0, 0, 0, 0xFF},
        {0x80FF0000u, 0, 255, 255, 0x80},
        {0x0000FF00u, 120, 255, 255, 0},
        {0x000000FFu, 240, 255, 255, 0},
        {0x00FF00FFu, 300, 255, 255, 0},  // red largest, green below blue: negative hue wraps
        {0x00804020u, 20, 191, 128, 0},
    };
    for (const auto& c : cases) {
        const auto hsv = ArgbToHsv(c.argb);
        EXPECT_EQ(hsv.hue, c.h) << std::hex << c.argb;
        EXPECT_EQ(hsv.saturation, c.s) << std::hex << c.argb;
        EXPECT_EQ(hsv.value, c.v) << std::hex << c.argb;
        EXPECT_EQ(hsv.alpha, c.a) << std::hex << c.argb;
    }
}

TEST_F(SettingsTest, WindowColourFromHsvOrFromArgb) {
    Settings s;
    // With no WndColorHSV stored, the HSV parts are worked out from this ARGB value.
    store(u"WndColor", 0x80FF0000u);
    ReadStartupSettings(s, true);
    EXPECT_EQ(s.WndColorHSV.saturation, 255);
    EXPECT_EQ(s.WndColorHSV.alpha, 0x80);

    // A 16-byte WndColorHSV wins; WndColor is computed from it.
    const wnd_color_hsv_t hsv{120, 255, 255, 64};
    // Four 32-bit numbers, 16 bytes: pure green with alpha 64 gives 0x4000FF00. Only the member
    // changes; the stored WndColor is still red, as the last read shows.
    store_bytes(section_main, u"WndColorHSV", &hsv, sizeof hsv);
    ReadStartupSettings(s, true);
    EXPECT_EQ(s.WndColor, 0x4000FF00u);
    EXPECT_EQ(s.WndColorHSV.hue, 120);

    // Any other length is ignored.
    const std::int32_t short_hsv[3] = {240, 255, 255};
    // Twelve bytes lack the alpha, so the colour comes from the stored WndColor again and the HSV
    // parts follow it.
    store_bytes(section_main, u"WndColorHSV", short_hsv, sizeof short_hsv);
    ReadStartupSettings(s, true);
    EXPECT_EQ(s.WndColor, 0x80FF0000u);
    EXPECT_EQ(s.WndColorHSV.hue, 0);
}

// PauseInactive itself is not stored; it becomes 1 because both safety values are 1. With
// SafetyQuit at 0 the SafetyPause that is still stored has no effect.
TEST_F(SettingsTest, UncleanExitWhilePausedPausesWhenInactive) {
    store(u"SafetyQuit", 1);
    store(u"SafetyPause", 1);
    Settings s;
    ReadStartupSettings(s, true);
    EXPECT_EQ(s.SafetyQuit, 1u);
    EXPECT_EQ(s.PauseInactive, 1u);
    store(u"SafetyQuit", 0);
    // A new object, so that the 1 from the first read cannot be carried into this check.
    Settings clean;
    ReadStartupSettings(clean, true);
    EXPECT_EQ(clean.PauseInactive, 0u);
}

// The gender bit comes from the male and female switches at each read and not from the stored
// word: row 0 loses an old bit, row 1 gains one because female is 0. The other stored bits stay,
// as 0x10050 shows. A missing value counts as 100 and is marked missing, and the gender bit still
// applies to it.
TEST_F(SettingsTest, VoiceSwitches) {
    // Each row stores only its own character's value, so the later rows' characters stay missing.
    const struct {
        std::size_t index;
        const char16_t* name;
        std::uint32_t male, female;
        std::optional<std::uint32_t> stored;
        std::uint32_t expected;
    } rows[] = {
        {0, u"MENS", 1, 1, 0x20000 | 80, 80},  // a stale gender bit is cleared
        {1, u"MIREL", 1, 0, 0x10050, 0x10050 | voice_gender_off},
        {2, u"TOVANE", 1, 0, std::nullopt, 100 | voice_gender_off},
        {3, u"LADIES", 0, 1, std::nullopt, 100},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row " << row.index);
        ASSERT_TRUE(RegWriteDword(section_voice, u"male", row.male));
        ASSERT_TRUE(RegWriteDword(section_voice, u"female", row.female));
        if (row.stored) {
            ASSERT_TRUE(RegWriteDword(section_voice, row.name, *row.stored));
        }
        Settings s;
        ReadVoiceSettings(s);
        // Must hold before the rows index into the list.
        ASSERT_EQ(s.voices.size(), 4u);
        EXPECT_EQ(s.voices[row.index].value_name, row.name);
        EXPECT_EQ(s.voices[row.index].word, row.expected);
        EXPECT_EQ(s.voices[row.index].missing, !row.stored.has_value());
    }
}

// WriteSetting returns 1 when it wrote, -1 when nothing was needed because the value is the
// default and none is stored, and 0 for an unknown name. The stored check matters: leaving out the
// 8 after a stored 5 would bring the 5 back at the next read.
TEST_F(SettingsTest, WritesOnlyWhenDifferentFromDefaultOrStored) {
    EXPECT_EQ(WriteSetting(u"TextSpeed", 8), -1);
    EXPECT_FALSE(RegValueExists(section_main, u"TextSpeed"));
    EXPECT_EQ(WriteSetting(u"TextSpeed", 5), 1);
    EXPECT_EQ(WriteSetting(u"TextSpeed", 8), 1) << "a stored value is rewritten, also back to its default";
    std::uint32_t v = 0;
    ASSERT_TRUE(RegReadValue(section_main, u"TextSpeed", v));
    EXPECT_EQ(v, 8u);
    EXPECT_EQ(WriteSetting(u"NoSuchSetting", 1), 0);

    EXPECT_TRUE(RegDeleteSettingValue(section_main, u"TextSpeed"));
    EXPECT_FALSE(RegValueExists(section_main, u"TextSpeed"));
    EXPECT_TRUE(RegDeleteSettingValue(section_main, u"TextSpeed")) << "not there counts as deleted";
    EXPECT_TRUE(RegDeleteSettingValue(u"nosuchsection", u"x"));
}

// Without linear filtering the level is 0, and without anisotropic filtering it is at most 1,
// however high the reported maximum. With all three the level is 1 plus the base-2 logarithm of
// the maximum, rounded down: 15 gives 1 + 3 = 4 and 16 gives 5.
TEST_F(SettingsTest, TextureFilterLevels) {
    namespace filter = platform::gpu::ptfiltercaps;
    const std::uint32_t point_linear = filter::minfpoint | filter::minflinear;
    const std::uint32_t all = point_linear | filter::minfanisotropic;
    struct {
        std::uint32_t caps, max_anisotropy, level;
    } const cases[] = {{0, 16, 0}, {filter::minfpoint, 16, 0}, {point_linear, 16, 1}, {all, 1, 1},
                       {all, 2, 2},  {all, 4, 3},                {all, 15, 4},         {all, 16, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(MaxTextureFilterLevel(c.caps, c.max_anisotropy), c.level) << c.caps << " " << c.max_anisotropy;
    EXPECT_EQ(GetMaxTextureFilterLevel(), 1u) << "no device";

    Settings s;
    store(u"TextureFilterMag", 0);
    // The level passed in is the default for a missing value, so Min becomes 4, while the stored 0
    // for Mag is kept and not taken as missing.
    ReadTextureFilterSettings(s, 4);
    EXPECT_EQ(s.TextureFilterMin, 4u);
    EXPECT_EQ(s.TextureFilterMag, 0u);
}

TEST_F(SettingsTest, WindowRect) {
    Settings s;
    ReadWindowRect(s);
    EXPECT_FALSE(s.WindowRect);
    // Left, top, right and bottom, a window of 1280 x 720, stored as the raw struct.
    const rect_t r{10, 20, 1290, 740};
    store_bytes(section_main, u"WindowRect", &r, sizeof r);
    ReadWindowRect(s);
    ASSERT_TRUE(s.WindowRect);
    EXPECT_EQ(s.WindowRect->right, 1290);
}

TEST_F(SettingsTest, ASettingThatCannotBeWrittenIsLoggedWithTheFileAndTheReason) {
    // The settings folder is taken by a file: the store cannot be written.
    fs::create_directories(dir_);
    std::ofstream(dir_ / "blocked") << "a file";
    // A path below a regular file cannot be created whatever rights the user has, so the write
    // fails on any account.
    reg::set_store_file(dir_ / "blocked" / "settings.json");
    std::u16string debug;
    orvik::LOG::set_debug_output([&](std::u16string_view text) { debug += text; });
    // An expectation and not an assertion, so that the next line still runs on failure; the sink
    // refers to the local debug string and must be removed before that goes out of scope.
    EXPECT_FALSE(RegWriteDword(section_main, u"ConnectNetwork", 0));
    orvik::LOG::set_debug_output({});
    // The message names the file in the form the game shows, so the expected text needs the same
    // conversion.
    const std::u16string file = platform::path::to_game(dir_ / "blocked" / "settings.json");
    EXPECT_NE(debug.find(u"RegSetValueEx(ConnectNetwork): error. 3 The system cannot find the path specified. \"" + file +
                         u"\""),
              std::u16string::npos)
        << platform::text::utf16_to_utf8(debug);
}
