/*
 * Plays sound effects and character voices from a shared cache of loaded wave data. A request is
 * checked against its channel's level, its name or record is resolved to a file, LoadSoundBuffer
 * fetches the data, and play_buffer works out the gain and starts the device buffers. Voice
 * requests go through the voice table first, where a record may offer several files and a list of
 * keys is tried by group priority. A request that can't be played gives an empty result, not an
 * error. The cache has its own lock, and device work runs under SoundLock.
 */
#include "app/sound_front.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <float.h>
#include <mutex>
#include <unordered_map>

#include "app/ds_sound.h"
#include "app/settings.h"
#include "files/file_names.h"
#include "olib/log_stream.h"
#include "olib/random_id.h"
#include "olib/scenario_services.h"
#include "olib/shell_services.h"

namespace audio = platform::audio;
namespace hr = platform::hr;

// Volumes are hundredths of a decibel, and the 33.2 makes 10 dB a halving: -1000 gives
// 10^(-10/33.2), about 0.5. Both ends are cut off exactly, so -10000 is true silence.
double VolumeToLinear(std::int32_t volume) {
    if (volume <= -10000) return 0.0;
    if (volume >= 0) return 1.0;
    const double x = std::pow(10.0, volume / 100.0 / 33.2);
    return std::clamp(x, 0.0, 1.0);
}

// LinearToVolume's scale moved down by the full channel volume.
std::int32_t LinearToDirectSoundVolume(double x) { return LinearToVolume(x) - 10000; }

std::int32_t GetMusicVolume() { return ProcessSettings().music_level; }

std::int32_t ApplySoundDucking(std::int32_t volume) { return volume; }

// The same curve as VolumeToLinear, applied to the side that gets quieter: -0.5 gives 3320 *
// log10(0.5), truncated to -999. The full ends return early because log10(0) is minus infinity,
// which can't be converted to an integer.
std::int32_t PanToDirectSoundPan(float pan) {
    if (pan <= -1.0f) return -10000;
    if (pan >= 1.0f) return 10000;
    if (pan < 0.0f) return std::clamp(static_cast<std::int32_t>(std::trunc(3320.0 * std::log10(pan + 1.0))), -10000, 0);
    if (pan > 0.0f) return std::clamp(static_cast<std::int32_t>(std::trunc(-3320.0 * std::log10(1.0 - pan))), 0, 10000);
    return 0;
}


std::int32_t GetCharacterVoiceVolume(std::u16string_view name, std::uint8_t voice_flag) {
    return ScenarioService->character_voice_volume(name, voice_flag);
}

// Handed to the loader when a voice is read with VoicePower on, so a cached voice keeps the factor
// it was loaded with.
float VoiceBoostFactor = 2.0f;

namespace {

std::int32_t sound_channel() { return ApplySoundDucking(ProcessSettings().sound_level); }
std::int32_t voice_channel() { return ApplySoundDucking(ProcessSettings().current_voice_level); }

// Upper case in the C locale: only ASCII letters change.
std::u16string upper_case(std::u16string_view name) {
    // Cache keys are folded this way so that spellings differing only in ASCII case share one
    // entry.
    std::u16string key(name);
    for (char16_t& c : key)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return key;
}

struct cache_entry_t {
    double last_use = 0.0;
    std::shared_ptr<orvik::sound::buffer_t> buffer;
};

struct sound_cache_t {
    std::mutex lock;
    std::unordered_map<std::u16string, cache_entry_t> entries;
};

sound_cache_t& sound_cache() {
    static sound_cache_t cache;
    return cache;
}

// A name's kind and the name without its "*".
struct named_t {
    std::int32_t kind;
    std::u16string_view name;
};
// The caller says what the star means, because it is opposite in the two uses: play_se takes a
// starred name as a voice, a voice record takes it as a sound effect.
named_t split_star(std::u16string_view name, std::int32_t plain, std::int32_t starred) {
    if (!name.empty() && name.front() == u'*') return {starred, name.substr(1)};
    return {plain, name};
}

// A zero-terminated name of a fixed field.
std::u16string_view field_name(const char16_t* field, std::size_t capacity) {
    std::size_t n = 0;
    while (n < capacity && field[n]) ++n;
    return {field, n};
}

}  // namespace

std::shared_ptr<orvik::sound::buffer_t> LoadSoundBuffer(std::int32_t kind, std::u16string_view name,
                                                        std::uint8_t voice_flag) {
    using orvik::sound::buffer_t;
    if (name.empty()) return {};
    const std::u16string key = upper_case(name);
    sound_cache_t& cache = sound_cache();
    // Held through the file read as well, so two threads asking for the same name don't both load
    // it; the second waits and finds the entry filled.
    std::lock_guard guard(cache.lock);
    // This creates the entry before anything is loaded. If the load fails, the entry stays without
    // a buffer and the next call for the name tries the file again.
    cache_entry_t& entry = cache.entries[key];
    if (entry.buffer) {
        entry.last_use = GetTimeSeconds();
        return entry.buffer;
    }

    auto buffer = std::make_shared<buffer_t>();
    const std::int32_t log_switch = orvik::LOG::thread_log_switch();
    // Silences this thread's log during the load. The old switch is put back before the failure
    // return, so both ways out restore it.
    orvik::LOG::set_thread_log_switch(0);
    const float gain =
        kind == orvik::sound::kind_voice && ProcessSettings().VoicePower != 0 ? VoiceBoostFactor : 1.0f;
    const std::u16string path(
        CreateFileName(DataFileNames, kind == orvik::sound::kind_voice ? 10 : 8, std::u16string_view(name)));
    audio::wave_format_t format;
    std::vector<std::uint8_t> data;
    const std::uint32_t bytes = shell::LoadWaveData(path.c_str(), &format, &data, gain);
    orvik::LOG::set_thread_log_switch(log_switch);
    if (bytes == 0) return {};

    buffer->name = orvik::shared_wstring_t(std::u16string_view(key));
    buffer->kind = kind;
    buffer->voice_flag = voice_flag;
    buffer->data = std::move(data);
    buffer->byte_count = bytes;
    buffer->format = format;
    // A format without a byte rate gets the smallest normal positive duration, which avoids a
    // division by zero and keeps the value above zero.
    buffer->duration = format.avg_bytes_per_sec ? static_cast<double>(bytes) / format.avg_bytes_per_sec : DBL_MIN;
    entry.last_use = GetTimeSeconds();
    entry.buffer = buffer;

    // Drops the entry unused for longest. Callers share ownership of the buffer, so one that is
    // still held outlives its entry.
    if (cache.entries.size() > sound_cache_limit) {
        auto oldest = cache.entries.begin();
        for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it)
            if (it->second.last_use < oldest->second.last_use) oldest = it;
        cache.entries.erase(oldest);
    }
    return buffer;
}

void ClearSoundCache() {
    sound_cache_t& cache = sound_cache();
    std::lock_guard guard(cache.lock);
    cache.entries.clear();
}

std::size_t SoundCacheSize() {
    sound_cache_t& cache = sound_cache();
    std::lock_guard guard(cache.lock);
    return cache.entries.size();
}

namespace orvik::sound {

std::int32_t scale_volume(std::int32_t volume, double factor) {
    return LinearToDirectSoundVolume(VolumeToLinear(volume) * factor);
}

std::uint64_t voiceinf_t::get_key(const voiceinf_t& record) {
    // The key0 field fills the low 32 bits, key1 starts at bit 32 and group at bit 48: 5, 2 and 1
    // give 0x0001000200000005.
    return std::uint64_t {record.key0} | std::uint64_t {record.key1} << 32 | std::uint64_t {record.group} << 48;
}

voice_table_t& voice_table() {
    static voice_table_t table(u"btVoice");
    return table;
}

// One xorshift step with the lowest bit dropped from the result. A state of zero would stay zero
// for good.
voice_random_t::result_type voice_random_t::operator()() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_ >> 1;
}

std::uint32_t voice_random_t::below(std::uint32_t n) {
    if (n <= 1) return 0;
    const std::uint32_t span = max() + 1u;
    // Draws from the incomplete last run of n are thrown away, so each remainder is equally
    // likely. With a span of 8 and n = 3, `complete` is 6, and 6 and 7 are drawn again.
    const std::uint32_t complete = span - span % n;
    std::uint32_t v = 0;
    do {
        v = (*this)();
    } while (v >= complete);
    return v % n;
}

voice_random_t& voice_random() {
    static voice_random_t engine(MakeRandomId128().words[0]);
    return engine;
}

float buffer_gain(buffer_t& buffer, float factor) {
    // The last result is kept in the buffer and reused while the factor stays the same; a NaN gain
    // forces a new calculation.
    if (factor == buffer.gain_factor && !std::isnan(buffer.gain)) return buffer.gain;
    buffer.gain_factor = factor;
    const bool named = !buffer.name.empty();
    if (buffer.kind == kind_sound_effect) {
        buffer.gain = factor > 0.0f && sound_channel() > 0 && named ? factor : 0.0f;
    } else {
        // The character's volume is a percentage: factor 1.0 at 80 gives 0.8. A nameless buffer
        // has no character to look up and stays silent.
        const std::int32_t character = named ? GetCharacterVoiceVolume(buffer.name.view(), buffer.voice_flag) : 0;
        buffer.gain = factor > 0.0f && voice_channel() > 0 && named && character > 0
                          ? factor * static_cast<float>(character) / 100.0f
                          : 0.0f;
    }
    return buffer.gain;
}

bool play_buffer(buffer_t& buffer, std::int32_t channel_volume, float factor, float pan) {
    if (buffer.data.empty()) return false;
    const float gain = buffer_gain(buffer, factor);
    // Written as a negation so that a NaN gain is refused too.
    if (!(gain > 0.0f)) return false;
    // DirectSound accepts a pan only on a buffer created with pan control, so this condition must
    // match the one around set_pan.
    const std::uint32_t flags = pan != 0.0f ? audio::caps_ctrl_volume | audio::caps_ctrl_pan : audio::caps_ctrl_volume;
    // Above full gain two sounds at half the gain each add up.
    const int count = gain > 1.0f ? 2 : 1;
    // A gain of 1.5 becomes two buffers at 0.75 each, since a DirectSound buffer can't be
    // amplified above its full volume.
    const float each = gain > 1.0f ? gain / 2.0f : gain;
    bool started = false;
    for (int i = 0; i < count; ++i) {
        std::lock_guard guard(shell::SoundLock());
        shell::DirectSound* device = shell::GetDirectSound();
        // Without a device there is no point in trying the second copy, whereas a failed
        // CreateBuffer only skips its own. One started copy is enough for success.
        if (!device) break;
        shell::DSSound* sound = nullptr;
        if (hr::failed(device->CreateBuffer(sound, flags, buffer.format, buffer.data.data(), buffer.byte_count)))
            continue;
        if (pan != 0.0f) sound->buffer->set_pan(PanToDirectSoundPan(pan));
        // Channel levels count up from 0, DirectSound volumes from -10000 to 0.
        std::int32_t volume = channel_volume - 10000;
        if (each != 1.0f) volume = scale_volume(volume, each);
        sound->SetVolume(volume);
        started |= !hr::failed(sound->PlayAndRelease());
    }
    return started;
}

std::shared_ptr<buffer_t> play_se(std::u16string_view name, float factor, float pan) {
    const named_t n = split_star(name, kind_sound_effect, kind_voice);
    // The sound effect channel gates and sets the level even for a starred voice, which must also
    // pass the voice checks in buffer_gain.
    const std::int32_t channel = sound_channel();
    if (!(factor > 0.0f) || channel <= 0 || n.name.empty()) return {};
    std::shared_ptr<buffer_t> buffer = LoadSoundBuffer(n.kind, n.name, 0);
    if (!buffer || !play_buffer(*buffer, channel, factor, pan)) return {};
    return buffer;
}

std::shared_ptr<buffer_t> play_se(std::u16string_view name, float factor) { return play_se(name, factor, 0.0f); }

namespace {

voice_t with_key(std::shared_ptr<buffer_t> buffer, const voiceinf_t& record) {
    voice_t v;
    v.buffer = std::move(buffer);
    // The keys are filled in only for a voice that really started.
    if (v.buffer) {
        v.key0 = static_cast<std::int32_t>(record.key0);
        v.key1 = record.key1;
        v.group = record.group;
    }
    return v;
}

// One of a record's names ("*": a sound effect) at the record's level.
std::shared_ptr<buffer_t> play_name(const voiceinf_t& record, std::u16string_view name, float factor, float pan) {
    const named_t n = split_star(name, kind_voice, kind_sound_effect);
    std::shared_ptr<buffer_t> buffer = LoadSoundBuffer(n.kind, n.name, record.voice_flag());
    // Record volume 80 with factor 0.5 plays at 0.4.
    const float level = static_cast<float>(record.volume) * factor / 100.0f;
    if (!buffer || !play_buffer(*buffer, voice_channel(), level, pan)) return {};
    return buffer;
}

std::shared_ptr<buffer_t> play_record(const voiceinf_t& record, float factor, float pan) {
    const std::u16string_view first = field_name(record.file1, std::size(record.file1));
    const named_t n = split_star(first, kind_voice, kind_sound_effect);
    if (!(factor > 0.0f) || voice_channel() <= 0 || first.empty()) return {};
    // The first name's character decides for the whole record: when it is silent, the alternatives
    // aren't tried either.
    if (n.kind == kind_voice) {
        const std::int32_t character = GetCharacterVoiceVolume(n.name, record.voice_flag());
        if (character <= 0 || !(factor * static_cast<float>(character) / 100.0f > 0.0f)) return {};
    }
    // The third and the second name each win a draw over the slots counted
    // from the last name there is.
    const std::u16string_view alternatives[] = {field_name(record.file3, std::size(record.file3)),
                                                field_name(record.file2, std::size(record.file2))};
    std::uint32_t slots = 0;
    for (int i = 0; i < 2; ++i) {
        if (alternatives[i].empty()) continue;
        // Set once, by the last name present: 3 if there is a third, else 2. With all three names
        // playable, the third is played in 2 of 3 cases, the second in 2 of 9 and the first in 1
        // of 9. An alternative that fails to play falls through to the next name.
        if (slots == 0) slots = 3 - i;
        if (voice_random().below(slots) != 0)
            if (std::shared_ptr<buffer_t> played = play_name(record, alternatives[i], factor, pan)) return played;
    }
    return play_name(record, first, factor, pan);
}

const voiceinf_t* find_record(const voice_key_t& key) {
    voiceinf_t probe {};
    probe.key0 = key.key0;
    probe.key1 = static_cast<std::uint16_t>(key.key1);
    probe.group = static_cast<std::uint16_t>(key.group);
    return voice_table().find(voiceinf_t::get_key(probe));
}

std::vector<std::int32_t>& group_priorities() {
    static std::vector<std::int32_t> table;
    return table;
}

// A group's priority comes from its record with key0 zero; groups without one keep 0. The table is
// indexed by group, so it reaches one past the highest group number.
void build_group_priorities() {
    std::vector<std::int32_t>& table = group_priorities();
    voice_table_t& records = voice_table();
    std::size_t size = 0;
    for (const voiceinf_t* r = records.begin(); r != records.end(); ++r) size = std::max<std::size_t>(size, r->group + 1u);
    table.assign(size, 0);
    for (const voiceinf_t* r = records.begin(); r != records.end(); ++r)
        if (r->key0 == 0) table[r->group] = r->group_priority;
}

std::int32_t group_priority(const voiceinf_t& record) {
    const std::vector<std::int32_t>& table = group_priorities();
    return record.group < table.size() ? table[record.group] : 0;
}

}  // namespace

voice_t play_voice_file(std::uint32_t key0, std::uint32_t key1, std::uint32_t group, float factor, float pan) {
    // Key0 zero is refused because such a record carries its group's priority.
    if (key0 == 0 || group == 0 || !(factor > 0.0f) || voice_channel() <= 0) return {};
    const voiceinf_t* record = find_record({key0, key1, group});
    if (!record) return {};
    return with_key(play_record(*record, factor, pan), *record);
}

voice_t play_voice(const std::vector<voice_key_t>& keys, float factor, float pan) {
    if (keys.empty()) return {};
    if (keys.size() == 1) return play_voice_file(keys[0].key0, keys[0].key1, keys[0].group, factor, pan);
    if (!(factor > 0.0f) || voice_channel() < 1) return {};
    std::vector<const voiceinf_t*> records;
    for (const voice_key_t& key : keys)
        if (const voiceinf_t* r = find_record(key)) records.push_back(r);
    if (records.empty()) return {};
    if (records.size() == 1) return with_key(play_record(*records[0], factor, pan), *records[0]);

    // Built on the first request that finds several records, then kept.
    if (group_priorities().empty()) build_group_priorities();
    // Shuffling before the sort leaves records of equal priority in random order. With priorities
    // 0, 0 and 2, either of the first two may lead, and the third is tried only if both fail.
    for (std::size_t i = 1; i < records.size(); ++i) {
        const std::size_t j = voice_random().below(static_cast<std::uint32_t>(i + 1));
        if (i != j) std::swap(records[i], records[j]);
    }
    std::sort(records.begin(), records.end(),
              [](const voiceinf_t* a, const voiceinf_t* b) { return group_priority(*a) < group_priority(*b); });
    // Lower numbers come first, and the first record that starts ends the search, so one request
    // plays at most one of its records.
    for (const voiceinf_t* r : records)
        if (std::shared_ptr<buffer_t> played = play_record(*r, factor, pan)) return with_key(std::move(played), *r);
    return {};
}

}  // namespace orvik::sound
