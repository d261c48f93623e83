// The sound, registry, random, lottery, branch, curtain, movie, existence
// and screen functions of the script API.
#include "adv/host_scenario.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <string>

#include "adv/adv_runtime.h"
#include "adv/advance_modes.h"
#include "adv/scene_objects.h"
#include "adv/sound_commands.h"
#include "app/ds_sound.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/sound_front.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "files/version_block.h"
#include "graphics/d3d_texture.h"
#include "olib/log_stream.h"
#include "olib/random.h"
#include "olib/shell_services.h"
#include "platform/path.h"
#include "script/script_api.h"
#include "script/script_call.h"
#include "script/script_host.h"

namespace script_api {

namespace {

// The scripts' own registry section.
constexpr std::u16string_view script_registry_section = u"Main";
constexpr std::int32_t script_file_id = 6;
constexpr std::int32_t branch_count = 16;
constexpr double default_curtain_seconds = 0.5;
// The version when the program's cannot be read: 1.0.
constexpr int unknown_version = 256;
// Volumes are attenuations in hundredths of a decibel, so the range runs from -100 dB to 0.
constexpr std::int32_t silent_volume = -10000, full_volume = 0;
// A `_fadesound` level is a percentage; one point is one decibel.
constexpr std::int64_t percent = 100, level_step = 100;

namespace exist_category {
inline constexpr int file = 1, texture = 2, layer = 3, sprite = 4;
}

// Returns an owned, terminated string, which the callers that pass c_str() on need.
std::u16string host_sound_wide(const char* text) { return std::u16string(ScriptArgWide(text)); }

// The negated test sends NaN to 0 along with zero and negative times. The cap comes before the
// cast because converting a double beyond the 32-bit range is undefined. Fractions are dropped:
// 1.5 gives 1500, 0.0004 gives 0.
std::uint32_t milliseconds(double seconds) {
    const double ms = seconds * 1000.0;
    if (!(ms > 0.0)) return 0;
    return ms >= 4294967295.0 ? 4294967295u : std::uint32_t(ms);
}

// A data file below the program folder: a name that would leave it (an
// absolute path, a drive, "..") is refused rather than looked up.
bool data_file_exists(std::u16string_view name) {
    if (name.empty() || !platform::path::is_contained(name)) return false;
    const std::u16string path(name);
    return FileExists(path.c_str());
}

}  // namespace

void playmusic(int number, int mode, int volume) { adv::AdvPlayMusic(number, mode, volume); }
void stopmusic() { adv::AdvStopMusic(); }
// AdvPlaySound takes the file before the channel and the volume before the loop value, the reverse
// of the script's order.
void playsound(const char* channel, const char* file, int loop, int volume) {
    adv::AdvPlaySound(host_sound_wide(file), host_sound_wide(channel), volume, loop);
}
void stopsound(const char* channel) { adv::AdvStopSound(host_sound_wide(channel)); }

// Works out two values from the level: the stored percentage, from the level alone, and the fade's
// target, which also takes in the user's sound level. An unknown channel does nothing.
void fadesound(const char* channel, int level, double seconds) {
    const std::u16string name = host_sound_wide(channel);
    // Held from the lookup to StartFade, so the sound is found and changed under one lock.
    std::lock_guard lock(shell::SoundLock());
    shell::DSSound* sound = shell::FindSoundByName(name.c_str());
    if (!sound) return;
    // Level 70 gives 100 * 70 - 10000 = -3000, that is -30 dB. The sum is done in 64 bits, so a
    // huge script level is clamped instead of overflowing.
    const std::int64_t attenuation = std::clamp<std::int64_t>(level_step * level + silent_volume, silent_volume, full_volume);
    sound->percentage = static_cast<std::int32_t>(VolumeToLinear(std::int32_t(attenuation)) * double(percent));
    // Scales the ducked sound level by the percentage before moving it to the attenuation range:
    // level 50 with a ducked level of 8000 gives 4000 - 10000 = -6000.
    const std::int64_t target = std::int64_t(level) * ApplySoundDucking(ProcessSettings().sound_level) / percent + silent_volume;
    sound->StartFade(std::int32_t(std::clamp<std::int64_t>(target, silent_volume, full_volume)), milliseconds(seconds));
}

void volume(int percent_of_music, double seconds) { adv::AdvSetMusicVolume(percent_of_music, seconds); }

// A value that cannot be read gives 0, which a script cannot tell from a stored 0. Negative
// numbers survive the trip through the unsigned type: -1 is written as 0xFFFFFFFF and comes back
// as -1.
int getregistry(const char* name) {
    std::uint32_t value = 0;
    if (!RegReadValue(script_registry_section, ScriptArgWide(name), value)) return 0;
    return static_cast<int>(value);
}
void setregistry(const char* name, int value) {
    (void)RegWriteDword(script_registry_section, ScriptArgWide(name), static_cast<std::uint32_t>(value));
}

int random_number(int a, int b) { return adv::RandomFromDraw(a, b, adv::RandomIntRange()); }
// Equal bounds do not return the bound itself but a random share of it: frandom(3, 3) lies between
// 0 and 3, and frandom(0, 0) is 0.
double frandom(double a, double b) {
    // [0, 1): the largest float below 1 as the top.
    if (a == b) return random_float({0.0f, std::nextafter(1.0f, 0.0f)}) * a;
    // The bounds may come in either order. They are narrowed to float below, so the result has
    // only float precision.
    const double low = std::min(a, b), high = std::max(a, b);
    return random_float({static_cast<float>(low), static_cast<float>(high)});
}

void clearlot() { adv::Lottery().clear(); }
void setlot(int value, int weight) { adv::Lottery().push_back({value, weight}); }
int totallot() { return adv::LotteryTotal(); }
int getlot() { return adv::LotteryPick(adv::RandomIntRange()); }

void branch(int index, const char* label1, const char* label2, const char* label3, const char* label4,
            const char* label5, const char* label6, const char* label7, const char* label8, const char* label9,
            const char* label10, const char* label11, const char* label12, const char* label13, const char* label14,
            const char* label15, const char* label16) {
    // The index counts from 0, so branch(2, ...) jumps to label3. The range is checked before the
    // cast, which would turn a negative index into a huge one.
    if (index < 0 || index >= branch_count) {
        DebugPrintf("Branch(%d): error no. (%d)", branch_count, index);
        return;
    }
    const std::array<const char*, branch_count> labels = {label1,  label2,  label3,  label4, label5,  label6,
                                                          label7,  label8,  label9,  label10, label11, label12,
                                                          label13, label14, label15, label16};
    const char* label = labels[static_cast<std::size_t>(index)];
    // A nil or empty label is a valid choice that means no jump.
    if (!label || !*label) return;
    (void)JumpScript(GetScriptHost(), label);
}

void curtain(bool close, double seconds) {
    const game_viewport_t& visible = GameViewportRect;
    // The curtain is set only when the viewport starts away from the window's left or top edge.
    // The steps after this block run in either case.
    if (visible.left > 0 || visible.top > 0) {
        adv::scene_backdrop_t& backdrop = adv::SceneBackdrop();
        backdrop.curtain_closing = close;
        // A negative time, or NaN, falls back to half a second; 0 is kept as given.
        backdrop.curtain_time = static_cast<float>(seconds >= 0.0 ? seconds : default_curtain_seconds);
    }
    adv::SetModeIconVisible(true);
    // Opening and closing alike end message skipping, unless this flag is set. Both skip flags are
    // cleared together.
    if (!adv::GetSystemFlag(adv::system_flag::msg_skip_low_cancel)) {
        adv::StoreSystemFlag(adv::system_flag::msg_skip_mode, false);
        adv::StoreSystemFlag(adv::system_flag::msg_skip_flag, false);
    }
}

bool waitmovie() { return false; }
void stopmovie() {}

// Without a file name, or with one starting with "*", the null path leaves the choice of script to
// IsScriptLabel. Otherwise the name is resolved to a path first, and an unresolved one gives
// false. A nil label becomes an empty string, since std::string cannot be built from null.
bool is_exist_label(const char* label, const char* file) {
    ScriptHost* host = GetScriptHost();
    if (!host) return false;
    const std::string name = label ? label : "";
    if (!file || !*file || *file == '*') return IsScriptLabel(host, nullptr, name);
    const std::u16string script = host_sound_wide(file);
    const char16_t* path = CreateFileName(DataFileNames, script_file_id, script.c_str());
    if (!path || !*path) return false;
    const std::u16string script_path(path);
    return IsScriptLabel(host, &script_path, name);
}

// The category decides where the name is looked up: 1 among the data files, 2 among the cached
// textures, 3 among the layers, 4 among the sprites. Others give false.
bool is_exist(const char* name, int category) {
    const std::u16string object = host_sound_wide(name);
    switch (category) {
        case exist_category::file: return data_file_exists(object);
        case exist_category::texture: return graphics::FindCachedTexture(object.c_str(), 0, 0) != nullptr;
        case exist_category::layer: return adv::FindLayer(object) != nullptr;
        case exist_category::sprite: return adv::FindSprite(object) != nullptr;
        default: return false;
    }
}

// Measures the main window's current client area, and falls back to ClientDrawRect while there is
// no window. ClientHeight follows the same rule, so the two agree on their source.
int ClientWidth() {
    if (const platform::window::window_t* w = shell::Shell().main_window) {
        const platform::window::rect_t r = w->client_rect();
        return r.right - r.left;
    }
    return ClientDrawRect.right - ClientDrawRect.left;
}
int ClientHeight() {
    if (const platform::window::window_t* w = shell::Shell().main_window) {
        const platform::window::rect_t r = w->client_rect();
        return r.bottom - r.top;
    }
    return ClientDrawRect.bottom - ClientDrawRect.top;
}
// The fixed design size, which does not change with the window.
int ClientWidthBase() { return shell::design_width; }
int ClientHeightBase() { return shell::design_height; }
int VisualWidth() { return GameViewportRect.right - GameViewportRect.left; }
int VisualHeight() { return GameViewportRect.bottom - GameViewportRect.top; }

int GetVersion() {
    const UiText::fixed_file_info_t* version = GetFileVersion();
    if (!version) return unknown_version;
    constexpr unsigned half = 16;
    constexpr std::uint32_t low_half = 0xFFFF;
    // Each version word packs two 16-bit numbers. With ms 0x00020003 and ls 0x00050007 the call
    // gets 2, 3 and 5; the lowest number, 7, is dropped.
    return adv::ScriptVersionNumber(version->product_version_ms >> half, version->product_version_ms & low_half,
                                    version->product_version_ls >> half);
}

}  // namespace script_api
