// The cue "ef064" as a short WAV in the program folder, the sound device on
// the null output at full sound-effect level, and the effect engine
// installed over an empty table.
#pragma once

#include <gtest/gtest.h>

#include "app/settings.h"
#include "app/sound_fixture.h"
#include "effects/engine/effect.h"

class EffectSoundTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        ClearSoundCache();
        write("sound/ef064.wav", flat_wav(1, 8000, 1600, 0x10));
        open_sound();
        ProcessSettings().sound_level = 10000;
        InstallEffectEngine();
        ClearEffects();
    }
    void TearDown() override {
        ClearEffects();
        EffectUpdateMask = -1;
        SoundTest::TearDown();
    }
};
