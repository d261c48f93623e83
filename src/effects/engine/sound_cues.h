// Effect sound cues: effects play their sounds by a short cue name ("ef064")
// through PlayEffectSound. A cue with a delay waits in the effect table as a
// CSoundEffect. The same name cannot start twice within 0.05 s, and every
// cue is scaled by the sound-effect volume setting, its own percent and the
// volume percent of the effect that issues it. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "effects/engine/effect.h"

// How long a started cue name blocks the same name.
inline constexpr double effect_sound_block_seconds = 0.05;

// Plays the cue now, or after `delay` seconds of its update groups' time.
std::int32_t PlayEffectSound(const char16_t* name, std::int32_t volume_percent, double delay);
// False when the name started less than 0.05 s of effect time ago;
// otherwise blocks it and returns true.
bool ReserveEffectSound(const char16_t* name);
// Counts the blocked names down by dt and frees those that reach 0 (the
// update pass, when dt is not 0).
void CountDownEffectSounds(double dt);
// Frees every blocked name (ClearEffects).
void ClearEffectSounds();
// How many times a cue of that name has been handed to the sound layer since
// the process started, whether or not the sound layer could play it (the
// development view reports it).
std::int32_t EffectSoundPlayCount(const char16_t* name);

// Sees every cue an effect asks for, in order, before the cue is blocked,
// delayed or played: the tests' cue log.
class effect_cue_observer_t {
public:
    virtual ~effect_cue_observer_t() = default;
    virtual void cue_requested(std::u16string_view name, std::int32_t volume_percent, double delay) = 0;
};
// The observer PlayEffectSound tells; null (the default) tells nobody. The
// setter keeps the pointer only: whoever installs one removes it again.
effect_cue_observer_t*& EffectCueObserver();

// A delayed cue.
class CSoundEffect : public CEffect {
public:
    CSoundEffect(const char16_t* name, std::int32_t volume_percent, double delay);
    ~CSoundEffect() override;
    bool Update(double dt) override;

    std::u16string name;
    std::int32_t percent;
};
