// Menus that play the system sounds: "se001" to "se003" written as silence
// one, two and three seconds long, so that a played sound is told by its
// length, and the sound device open at full level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/sound_fixture.h"
#include "common/audio_fixtures.h"

class MenuSoundTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        open_device();
        for (std::uint32_t n = 1; n <= 3; ++n)
            write("sound/se00" + std::to_string(n) + ".wav", audio_fixtures::silent_wav(n));
        open_sound();
        ProcessSettings().sound_level = 10000;
    }

    // The system sounds played since the mark, by name.
    static std::vector<std::u16string> sounds_since(std::size_t mark) {
        std::vector<std::u16string> out;
        std::size_t i = 0;
        for (shell::DSSound* sound : shell::GetDirectSound()->sounds) {
            if (i++ < mark) continue;
            double seconds = 0;
            EXPECT_FALSE(platform::hr::failed(sound->GetDuration(seconds)));
            out.push_back(u"se00" + std::u16string(1, char16_t(u'0' + int(seconds + 0.5))));
        }
        return out;
    }
    static std::size_t sound_mark() { return shell::GetDirectSound()->sounds.size(); }
};
