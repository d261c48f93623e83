// The menus' interface sounds: the sound file of the name, at the
// sound-effect volume.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/ds_sound.h"
#include "app/settings.h"
#include "app/sound_fixture.h"
#include "common/audio_fixtures.h"
#include "menus/system_sound.h"

namespace {

using SystemSound = SoundTest;

// A mono 16-bit PCM WAV of `bytes` bytes of silence at 8000 Hz.
std::vector<std::uint8_t> silent_wav(std::uint32_t bytes) {
    return audio_fixtures::make_wav(1, 8000, 16, std::vector<std::uint8_t>(bytes, 0));
}

TEST_F(SystemSound, PlaysTheNamedSoundOnceAtTheSoundEffectVolume) {
    open_sound();
    (void)write("sound/se001.wav", silent_wav(4000));
    ProcessSettings().sound_level = 8000;
    shell::DirectSound* sound = shell::GetDirectSound();
    const std::size_t before = sound->sounds.size();

    menus::PlaySystemSound(u"se001");
    ASSERT_EQ(sound->sounds.size(), before + 1);
    const shell::DSSound* played = sound->sounds.back();
    EXPECT_EQ(played->volume, 8000 - 10000);
    EXPECT_EQ(played->creation_flags, 0x80u);
    EXPECT_TRUE(sound->timers.active(played->timer_id())) << "deleted when it ends";

    // A name without a file plays nothing.
    menus::PlaySystemSound(u"se009");
    EXPECT_EQ(sound->sounds.size(), before + 1);
}

}  // namespace
