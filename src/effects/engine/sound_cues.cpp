#include "effects/engine/sound_cues.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <string_view>

#include "app/ds_sound.h"
#include "app/settings.h"
#include "app/sound_front.h"
#include "files/file_names.h"

namespace {

// "sound\%s" with ".ogg", falling back to ".wav" by the table's own row.
constexpr std::int32_t sound_file_id = 8;
// Handed on to the sound layer unchanged.
constexpr std::uint32_t cue_buffer_flags = 0xC0;
constexpr float cue_factor = 1.0f;
constexpr std::int64_t full_level = 10000;

// Cue names started lately, with the effect time each still blocks its name.
std::map<std::u16string, double, std::less<>>& recent_cues() {
    static std::map<std::u16string, double, std::less<>> names;
    return names;
}

// How often each cue name reached the sound layer.
std::map<std::u16string, std::int32_t, std::less<>>& play_counts() {
    static std::map<std::u16string, std::int32_t, std::less<>> counts;
    return counts;
}

// The sound-effect channel after the current ducking, 0..10000.
std::int32_t sound_effect_level() { return ApplySoundDucking(ProcessSettings().sound_level); }

// The cue's level: S * (p * E / 100) / 100, each division truncating, in 64
// bits so that large percents cannot overflow, clamped to 0..10000.
std::int32_t cue_level(std::int32_t level, std::int32_t percent) {
    const std::int64_t scaled = std::int64_t(percent) * EffectVolumePercent / 100;
    return std::int32_t(std::clamp<std::int64_t>(std::int64_t(level) * scaled / 100, 0, full_level));
}

std::int32_t play_cue(const std::u16string& name, std::int32_t percent, std::int32_t level) {
    const std::u16string path = CreateFileName(DataFileNames, sound_file_id, name.c_str());
    const std::int32_t attenuation = cue_level(level, percent) - std::int32_t(full_level);
    ++play_counts()[name];
    return shell::PlaySoundFile(attenuation, path.c_str(), cue_buffer_flags, cue_factor);
}

}  // namespace

effect_cue_observer_t*& EffectCueObserver() {
    static effect_cue_observer_t* observer = nullptr;
    return observer;
}

std::int32_t PlayEffectSound(const char16_t* name, std::int32_t volume_percent, double delay) {
    if (!name) return 1;  // no cue to play
    if (effect_cue_observer_t* observer = EffectCueObserver()) observer->cue_requested(name, volume_percent, delay);
    if (delay > 0) {
        // The table owns it from here and deletes it after its one update.
        new CSoundEffect(name, volume_percent, delay);
        return 1;
    }
    // The name is blocked before the level is looked at: a muted cue still
    // keeps its name from starting again at once.
    if (!ReserveEffectSound(name)) return 1;
    const std::int32_t level = sound_effect_level();
    if (level == 0 || EffectVolumePercent == 0) return 1;
    return play_cue(name, volume_percent, level);
}

bool ReserveEffectSound(const char16_t* name) {
    if (!name) return false;
    return recent_cues().try_emplace(std::u16string(name), effect_sound_block_seconds).second;
}

void CountDownEffectSounds(double dt) {
    if (dt == 0) return;
    auto& names = recent_cues();
    for (auto it = names.begin(); it != names.end();) {
        it->second -= dt;
        it = it->second <= 0 ? names.erase(it) : std::next(it);
    }
}

void ClearEffectSounds() { recent_cues().clear(); }

std::int32_t EffectSoundPlayCount(const char16_t* name) {
    if (!name) return 0;
    const auto found = play_counts().find(std::u16string_view(name));
    return found == play_counts().end() ? 0 : found->second;
}

CSoundEffect::CSoundEffect(const char16_t* name, std::int32_t volume_percent, double delay)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, -delay, register_reuse_slot),
      name(name ? name : u""),
      percent(volume_percent) {}

CSoundEffect::~CSoundEffect() { Unregister(); }

bool CSoundEffect::Update(double) {
    // EffectVolumePercent is this effect's own while the table updates it.
    if (ReserveEffectSound(name.c_str())) {
        const std::int32_t level = sound_effect_level();
        if (level != 0) (void)play_cue(name, percent, level);
    }
    return false;
}
