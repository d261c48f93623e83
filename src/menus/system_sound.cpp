#include "menus/system_sound.h"

#include <string>

#include "app/ds_sound.h"
#include "app/settings.h"
#include "app/sound_front.h"
#include "files/file_names.h"
#include "olib/log_stream.h"
#include "platform/audio.h"

namespace menus {
namespace {

// The data file table's row of sound files ("sound\%s", ".ogg", then ".wav").
constexpr std::int32_t sound_file_row = 8;
// A channel volume of 10000 is full: minus this gives hundredths of a decibel.
constexpr std::int32_t full_channel_volume = 10000;
constexpr float normal_speed = 1.0f;

}  // namespace

void PlaySystemSound(std::u16string_view name) {
    const std::u16string path(CreateFileName(DataFileNames, sound_file_row, name));
    const std::int32_t volume = ApplySoundDucking(ProcessSettings().sound_level) - full_channel_volume;
    const shell::sound_result_t hr = shell::PlaySoundFile(volume, path.c_str(), platform::audio::caps_ctrl_volume, normal_speed);
    if (platform::hr::failed(hr)) DebugPrintf("%s: %s", "PlaySystemSound", shell::SoundResultName(hr));
}

}  // namespace menus
