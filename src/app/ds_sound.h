// Sound output: the process's one sound device and every sound buffer played
// through it. Sound files (WAV, Ogg Vorbis, MPEG audio) become PCM, each
// playing sound gets its own buffer, a master volume caps them all, volumes
// fade by timer steps, and a sound can delete or release itself once it has
// stopped.
//
// Volumes are in hundredths of a decibel, -10000 (silent) to 0 (full). A
// buffer always plays at the least of the sound's own volume, its cap and
// the master volume.
//
// Threads: the main thread makes nearly every call; the music stream thread
// creates, plays, queries, locks and releases its own buffer. The sound lock
// (re-entrant) guards the registry, every sound's volumes and fade, and
// every destruction. Timer procedures run on the main thread from the
// message loop.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "olib/shell_services.h"
#include "platform/audio.h"

namespace shell {

using sound_result_t = platform::hr::result_t;
using platform::audio::wave_format_t;

// The name of a sound result for the "%s: %s" log lines.
const char* SoundResultName(sound_result_t code);

// The sound lock.
std::recursive_mutex& SoundLock();

// Timers of one owner that call their procedure with the timer's id every
// interval, from the message loop; setting an id again replaces its timer.
// An interval of 0 runs at the smallest period (10 ms).
class sound_timers_t {
public:
    using procedure_t = void (*)(std::uint32_t id);

    sound_timers_t() = default;
    ~sound_timers_t();
    sound_timers_t(const sound_timers_t&) = delete;
    sound_timers_t& operator=(const sound_timers_t&) = delete;

    void set(std::uint32_t id, std::uint32_t interval_ms, procedure_t procedure);
    // The same, due one period after now (seconds of GetTimeSeconds).
    void set(std::uint32_t id, std::uint32_t interval_ms, procedure_t procedure, double now);
    bool kill(std::uint32_t id);
    void kill_all();
    bool active(std::uint32_t id) const;
    std::uint32_t interval(std::uint32_t id) const;  // 0 when not set
    // Runs every timer that is due at now (seconds of GetTimeSeconds).
    void dispatch(double now);

private:
    struct entry_t {
        std::uint32_t interval_ms = 0;
        procedure_t procedure = nullptr;
        double due = 0.0;
    };
    static void on_tick(std::uint32_t, void* self);
    void update_callback();

    mutable std::mutex lock_;
    std::map<std::uint32_t, entry_t> timers_;
    std::uint32_t callback_ = 0;
};

class DirectSound;

// One sound buffer. Made by DirectSound::CreateBuffer with one reference
// for its creator; it ends when Release reaches 0, by a stop watch, or when
// the device is released. The reference count is plain: a sound is
// referenced and released only under the sound lock or by its one owner.
class DSSound {
public:
    static constexpr std::int32_t timer_id_base = 9000;

    DSSound(const DSSound&) = delete;
    DSSound& operator=(const DSSound&) = delete;

    // Plays from the current position; flags 1 loops.
    sound_result_t Play(std::uint32_t flags);
    // Stops and keeps the position.
    sound_result_t Stop();
    // Bit 0 playing, bit 2 looping.
    std::uint32_t GetStatus();
    // Stores the volume and sets the buffer to the least of it, the cap and
    // the master volume; an unchanged volume makes no call.
    sound_result_t SetVolume(std::int32_t volume);
    // 100 timer steps of (target - volume) / 100 every duration / 100 ms;
    // the last one lands on the target. Replaces a stop watch.
    void StartFade(std::int32_t target, std::uint32_t duration_ms);
    // Plays once; the sound is deleted (whatever its count) once it stopped.
    sound_result_t PlayAndDelete();
    // Plays once; one reference is released once it stopped.
    sound_result_t PlayAndRelease();
    // The buffer's bytes over the format's byte rate; 0 on any failure.
    sound_result_t GetDuration(double& seconds);
    // The time left to play: the whole length while stopped, infinity while
    // looping.
    sound_result_t GetCurrentPosition(double& seconds);
    // The play cursor's byte offset; left unwritten when it cannot be read.
    sound_result_t GetPlayCursor(std::uint32_t* bytes);
    // An owned copy of the name; null leaves no name (E_OUTOFMEMORY).
    sound_result_t SetName(const char16_t* name);
    std::int32_t AddRef();
    // The new count; the sound is destroyed at 0.
    std::int32_t Release();
    // Stops, unregisters and frees the sound.
    void Destroy();

    std::uint32_t timer_id() const { return static_cast<std::uint32_t>(id + timer_id_base); }
    const std::optional<std::u16string>& name() const { return name_; }

    // The fade timer's tick, and the two stop watches (timer ids).
    static void TimerProc(std::uint32_t timer_id);
    static void DeleteWatchProc(std::uint32_t timer_id);
    static void ReleaseWatchProc(std::uint32_t timer_id);

    std::int32_t reference_count = 1;
    std::int32_t volume = 0;
    std::int32_t cap = 0;
    std::int32_t category = 0;    // the caller's tag (the scenario's effects are 1)
    std::int32_t percentage = 0;  // the caller's own level in percent of its channel
    std::int32_t id = 0;
    std::uint32_t creation_flags = 0;
    DirectSound* owner = nullptr;
    std::shared_ptr<platform::audio::buffer_t> buffer;
    std::int32_t fade_steps_left = 0;
    std::int32_t fade_step = 0;
    std::int32_t fade_target = 0;

    // Sets the buffer to the effective volume (under the sound lock).
    void apply_volume();

private:
    friend class DirectSound;
    DSSound() = default;
    ~DSSound() = default;
    // Plays once and arms the stop watch; a sound that cannot play ends at
    // once, as the watch would end it.
    sound_result_t play_watched(const char* operation, bool delete_at_end);

    std::optional<std::u16string> name_;
};

// The sound device. One exists while sound is available (GetDirectSound);
// without one every call that needs it fails with E_FAIL or does nothing.
class DirectSound {
public:
    // Releases a device that exists, then opens the output (16-bit stereo
    // at 44,100 Hz) and logs its driver. Failure is logged and leaves no
    // device: the program runs without sound.
    static sound_result_t Initialize();
    // Destroys every sound, closes the output, deletes the record and
    // clears the pointer.
    static void Release();

    // A registered sound whose buffer holds bytes bytes of the format,
    // filled from data when given.
    sound_result_t CreateBuffer(DSSound*& out, std::uint32_t flags, const wave_format_t& format,
                                const std::uint8_t* data, std::uint32_t bytes);
    // A sound of a file: max(byte limit, the file's PCM bytes), the rest
    // silence.
    sound_result_t CreateWaveBuffer(const char16_t* path, DSSound*& out, std::uint32_t flags, std::uint32_t byte_limit,
                                    float gain);

    // Whether the sound is in the registry. Under the sound lock.
    bool IsRegistered(const DSSound* sound) const;

    std::shared_ptr<platform::audio::device_t> device;
    window_handle_t window = nullptr;  // the main window
    std::list<DSSound*> sounds;        // in creation order
    std::int32_t next_id = 0;
    std::int32_t master_volume = 0;
    platform::audio::device_description_t description;
    sound_timers_t timers;

private:
    DirectSound() = default;
    ~DirectSound() = default;
    friend class DSSound;
};

// The device, or null. Read off the main thread only under the sound lock.
DirectSound* GetDirectSound();

// E_FAIL without a device; else a sound of the file at that volume, played
// once and deleted when it ends. The creation's result.
sound_result_t PlaySoundFile(std::int32_t volume, const char16_t* path, std::uint32_t flags, float gain);
// With a device: the master volume, and every sound's cap and buffer
// follow; without one the value waits for the next device's caller.
void SetMasterSoundVolume(std::int32_t volume);
std::int32_t GetMasterSoundVolume();
// The first registered sound of that name (exact), or null.
DSSound* FindSoundByName(const char16_t* name);

// The PCM of a sound file: its number of bytes, 0 on failure. With data,
// the bytes go there; without it only the format and length are found.
// A byte limit of 0 means the whole sound; a limit past a WAV's data is
// filled with silence. A gain other than 1 scales every PCM sample
// (truncated, clamped). Only the first limit + 44 bytes of a WAV file are
// read when the caller asks for a part or for the length only.
std::uint32_t LoadWaveData(const char16_t* path, wave_format_t* format, std::vector<std::uint8_t>* data,
                           std::uint32_t byte_limit, float gain);
inline std::uint32_t LoadWaveData(const char16_t* path, wave_format_t* format, std::vector<std::uint8_t>* data,
                                  float gain) {
    return LoadWaveData(path, format, data, 0, gain);
}

// Scales PCM samples by the gain, truncated toward zero: 16-bit samples
// clamp to -32768..32767, unsigned 8-bit ones to 0..255 around 128; other
// widths stay.
void ApplyGain(std::uint8_t* data, std::size_t bytes, std::uint16_t bits_per_sample, float gain);

}  // namespace shell

namespace smart_ptr {

// Releases a shared handle's sound once, when the last handle goes. A
// sound the device already destroyed is left alone.
template <typename T>
struct t_releaser_t {
    void operator()(T* p) const;
};

template <>
void t_releaser_t<shell::DSSound>::operator()(shell::DSSound* p) const;

}  // namespace smart_ptr

namespace shell {
using sound_handle_t = std::shared_ptr<DSSound>;
// Takes over the caller's reference.
inline sound_handle_t MakeSoundHandle(DSSound* sound) {
    return sound_handle_t(sound, smart_ptr::t_releaser_t<DSSound>());
}
}  // namespace shell
