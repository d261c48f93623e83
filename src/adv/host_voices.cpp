// The voice functions of the script API: voices, their volumes and fades,
// and the background voices.
#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "adv/adv_runtime.h"
#include "adv/backlog.h"
#include "adv/host_scenario.h"
#include "adv/scenario_joins.h"
#include "adv/voices.h"
#include "app/ds_sound.h"
#include "app/registry_settings.h"
#include "app/sound_front.h"
#include "script/script_api.h"

namespace script_api {

namespace {

// `_getvoicetime` of "*" asks for the playing voices, as nil does.
constexpr std::u16string_view playing_voices_name = u"*";
constexpr std::int32_t full_level = 10000;

std::u16string host_voices_wide(const char* text) {
    const std::u16string_view view = ScriptArgWide(text);
    return view.data() ? std::u16string(view) : std::u16string();
}

}  // namespace

bool playvoice(const char* file, bool force) {
    const std::u16string name = host_voices_wide(file);
    if (!adv::GetSystemFlag(adv::system_flag::disable_record)) adv::AddBacklogVoice(name);
    // The replay restores the scene, not what was said on the way.
    if (adv::LoadReplayRunning()) return true;
    adv::RecheckBackVoices();
    // A forced voice plays even while the skip mode is in force.
    const bool lift_skip = force && adv::SkipInEffect();
    if (lift_skip) adv::StoreSystemFlag(adv::system_flag::msg_skip_flag, false);
    const bool played = adv::PlayVoice(name);
    if (lift_skip) adv::StoreSystemFlag(adv::system_flag::msg_skip_flag, true);
    return played;
}

void stopvoice() {
    adv::StopAllVoices();
    adv::RecheckBackVoices();
}

double getvoicetime(const char* file) {
    const std::u16string name = host_voices_wide(file);
    if (name.empty() || name == playing_voices_name) return adv::GetVoiceLength();
    return adv::GetVoiceLength(name);
}

bool is_onceplayvoice(const char* file) {
    const auto rows = VoiceCharacterTable();
    const auto& row = rows[static_cast<std::size_t>(adv::FindVoiceCharacter(host_voices_wide(file)))];
    if (!row.once_played_check) return true;
    return RegValueExists(section_voice, row.value_name);
}

int getvoicevolume(const char* file) { return adv::GetCharacterVoiceVolume(host_voices_wide(file), true); }

void fadevoice(int level, double seconds) {
    // A negative time fades at the smallest step period rather than never.
    const auto duration = static_cast<std::uint32_t>(std::max(0, adv::SaturateToInt32(seconds * 1000.0)));
    // A script level far outside 0..100 must not overflow: both volumes are kept in the attenuation range.
    const auto attenuation = [](std::int64_t volume) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(volume - full_level, -full_level, 0));
    };
    const std::int32_t percentage =
        static_cast<std::int32_t>(VolumeToLinear(attenuation(std::int64_t{100} * level)) * 100);
    const std::int32_t target = attenuation(std::int64_t{level} * adv::Voices().current_level / 100);
    std::lock_guard guard(shell::SoundLock());
    for (const auto& sound : adv::Voices().playing) {
        if (!sound) continue;
        sound->percentage = percentage;
        sound->StartFade(target, duration);
    }
}

void backvoice(int channel, bool, bool, const char* file1, int volume1, const char* file2, int volume2,
               const char* file3, int volume3, const char* file4, int volume4, const char* file5, int volume5,
               const char* file6, int volume6, const char* file7, int volume7, const char* file8, int volume8,
               const char* file9, int volume9, const char* file10, int volume10) {
    const std::array<std::pair<std::u16string, std::int32_t>, 10> pairs = {{
        {host_voices_wide(file1), volume1},
        {host_voices_wide(file2), volume2},
        {host_voices_wide(file3), volume3},
        {host_voices_wide(file4), volume4},
        {host_voices_wide(file5), volume5},
        {host_voices_wide(file6), volume6},
        {host_voices_wide(file7), volume7},
        {host_voices_wide(file8), volume8},
        {host_voices_wide(file9), volume9},
        {host_voices_wide(file10), volume10},
    }};
    adv::PlayBackVoices(channel, pairs);
}

void stopbackvoice(int channel) {
    auto& players = adv::BackVoicePlayers();
    if (channel == 0) {
        for (auto& [number, player] : players) adv::StopBackVoices(player);
        return;
    }
    if (const auto found = players.find(channel); found != players.end()) adv::StopBackVoices(found->second);
}

}  // namespace script_api
