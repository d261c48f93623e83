// The sound front end: sound effects by name and voice lines by voice key,
// through a cache of decoded sounds; the volume scales the whole program
// uses; the choice of a voice line among a voice record's alternatives.
//
// Volume scales: a channel volume is 0..10000 (10000 full); a DirectSound
// volume is -10000..0 hundredths of a decibel, and channel volume v maps to
// v - 10000; a linear factor relates to a volume by 33.2 dB per decade.
//
// Requests come from the main thread; the cache has its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/fld_table.h"
#include "olib/shared_string.h"
#include "platform/audio_decode.h"

// 0.0 at -10000 and below, 1.0 at 0 and above, else 10^(v / 100 / 33.2).
double VolumeToLinear(std::int32_t volume);
// -10000 at 0 and below, 0 at 1 and above, else log10(x) × 3320 truncated.
std::int32_t LinearToDirectSoundVolume(double x);
// The music channel volume (linear, 0..10000).
std::int32_t GetMusicVolume();
// The effective volume of a sound-effect or voice channel.
std::int32_t ApplySoundDucking(std::int32_t volume);
// A pan -1 (left) .. 1 (right) as the other side's attenuation in
// hundredths of a decibel.
std::int32_t PanToDirectSoundPan(float pan);

// The voice volume in percent of the character a voice file belongs to
// (the scenario's service); without a scenario every voice is at 100.
std::int32_t GetCharacterVoiceVolume(std::u16string_view name, std::uint8_t voice_flag);

// The gain voices are decoded with while VoicePower is on.
extern float VoiceBoostFactor;

namespace orvik::sound {

std::int32_t scale_volume(std::int32_t volume, double factor);

inline constexpr std::int32_t kind_sound_effect = 1;
inline constexpr std::int32_t kind_voice = 2;

// One decoded sound, shared between the cache and the callers that played it.
struct buffer_t {
    shared_wstring_t name;  // the cache key: the requested name in upper case
    std::uint8_t voice_flag = 0;
    std::int32_t kind = kind_sound_effect;
    std::vector<std::uint8_t> data;
    std::uint32_t byte_count = 0;
    platform::audio::wave_format_t format;
    double duration = 0.0;
    float gain = std::numeric_limits<float>::quiet_NaN();  // for gain_factor, once computed
    float gain_factor = 1.0f;
};

// One row of the voice table "btVoice" (84 bytes). The battle data looks
// voices up in this same table: its 64-bit voice id is the key, whose high
// half is the character index (group) over a number within the character
// (key word 1).
struct voiceinf_t {
    std::uint32_t key0;  // 0 marks a group record
    std::uint16_t key1;
    std::uint16_t group;
    std::int16_t group_priority;
    std::uint8_t flags;  // bit 0: the voice flag
    std::uint8_t unused;
    char16_t file1[11];
    std::int16_t volume;  // percent
    char16_t file2[12];
    char16_t file3[12];

    // key word 0 | key word 1 << 32 | group << 48.
    static std::uint64_t get_key(const voiceinf_t& record);
    std::uint8_t voice_flag() const { return flags & 1; }
};
static_assert(sizeof(voiceinf_t) == 84);
static_assert(offsetof(voiceinf_t, key1) == 4 && offsetof(voiceinf_t, group) == 6);
static_assert(offsetof(voiceinf_t, group_priority) == 8 && offsetof(voiceinf_t, flags) == 10);
static_assert(offsetof(voiceinf_t, file1) == 12 && offsetof(voiceinf_t, volume) == 34);
static_assert(offsetof(voiceinf_t, file2) == 36 && offsetof(voiceinf_t, file3) == 60);

using voice_table_t = hash_fld_t<voiceinf_t, std::uint64_t, &voiceinf_t::get_key>;
voice_table_t& voice_table();

struct voice_key_t {
    std::uint32_t key0 = 0;
    std::uint32_t key1 = 0;
    std::uint32_t group = 0;
};

// What played for a voice request: the buffer (empty when nothing played)
// and the key of the voice.
struct voice_t {
    std::shared_ptr<buffer_t> buffer;
    std::int32_t key0 = 0, key1 = 0, group = 0;
};

// The voice choices' generator: 32-bit xorshift (13, 17, 5) giving the
// state shifted right by one.
class voice_random_t {
public:
    using result_type = std::uint32_t;
    explicit voice_random_t(std::uint32_t seed = 1) : state_(seed) {}
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0x7FFFFFFF; }
    result_type operator()();
    void seed(std::uint32_t seed) { state_ = seed; }
    // Uniform in 0..n-1 (n at least 1): a draw in the last, incomplete
    // block of n is drawn again.
    std::uint32_t below(std::uint32_t n);

private:
    std::uint32_t state_;
};
// Seeded once from the process's random identifiers.
voice_random_t& voice_random();

// Plays a sound effect (a leading "*" names a voice file) with the effect
// channel's volume, a factor and a pan; the buffer that played, or empty.
std::shared_ptr<buffer_t> play_se(std::u16string_view name, float factor, float pan);
std::shared_ptr<buffer_t> play_se(std::u16string_view name, float factor = 1.0f);
// One voice record by its key.
voice_t play_voice_file(std::uint32_t key0, std::uint32_t key1, std::uint32_t group, float factor, float pan);
// One of several voice records: shuffled, then tried by group priority.
voice_t play_voice(const std::vector<voice_key_t>& keys, float factor, float pan);

// The gain a buffer plays with at a factor (cached for the last factor).
float buffer_gain(buffer_t& buffer, float factor);
// Plays a buffer (two sounds at half the gain above gain 1); true when one
// started.
bool play_buffer(buffer_t& buffer, std::int32_t channel_volume, float factor, float pan);

}  // namespace orvik::sound

// The cached sound of a name ("*" already removed): kind 1 from the sound
// folder, kind 2 from the voice folder. Empty when it cannot be loaded
// (nothing is logged; the next request tries again).
std::shared_ptr<orvik::sound::buffer_t> LoadSoundBuffer(std::int32_t kind, std::u16string_view name,
                                                        std::uint8_t voice_flag);
void ClearSoundCache();
std::size_t SoundCacheSize();
inline constexpr std::size_t sound_cache_limit = 128;
