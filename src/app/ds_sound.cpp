/*
 * Decodes sound files to PCM, puts each sound in its own device buffer and ends sounds from
 * timers. CreateWaveBuffer takes the bytes from LoadWaveData and hands them to CreateBuffer, which
 * enters the sound in the device's registry and gives it the id its timer uses. Timer procedures
 * receive only that id, so they find the sound again through the registry, and a sound destroyed
 * in the meantime is simply not found. The sound lock is taken before the timer set's own lock,
 * and dispatch runs procedures with the timer lock free to keep that order.
 */
#include "app/ds_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/platform_utilities.h"
#include "files/debug_print.h"
#include "files/file_lookup.h"
#include "files/hresult_name.h"
#include "olib/log_stream.h"

namespace shell {

namespace audio = platform::audio;
namespace hr = platform::hr;

namespace {

// Changed only under the sound lock, by Initialize and Release.
DirectSound* g_device = nullptr;
// Holds the volume set while no device exists, for GetMasterSoundVolume to return. A new device
// starts at 0 until its caller sets a volume.
std::int32_t g_pending_master_volume = 0;

// The stop watches poll at this period, so a finished sound can keep its buffer for about a second
// before it is ended.
constexpr std::uint32_t stop_watch_ms = 1000;
constexpr std::uint32_t fade_steps = 100;
constexpr double smallest_timer_period = 0.010;

// Stored volumes are not limited; the limit is applied here, just before a value goes to a buffer.
std::int32_t clamp_volume(std::int32_t v) { return std::clamp(v, audio::volume_min, audio::volume_max); }

void ds_sound_log_failure(const char* operation, sound_result_t code) {
    DebugPrintf("%s: %s", operation, SoundResultName(code));
}

// The first registered sound with that timer id; a timer whose sound is
// gone stops.
DSSound* sound_of_timer(std::uint32_t timer_id) {
    // The caller must hold the sound lock, because the registry is walked here and the returned
    // pointer is used afterwards.
    DirectSound* device = g_device;
    if (!device) return nullptr;
    for (DSSound* s : device->sounds)
        if (s->timer_id() == timer_id) return s;
    device->timers.kill(timer_id);
    return nullptr;
}

// Returns null for any other code, so that log_decode_failure keeps the general text from
// audio::describe.
const char* vorbis_error_text(int code) {
    switch (code) {
        case -134: return "Vorbis version mismatch.";
        case -133: return "Invalid Vorbis bitstream header.";
        case -132: return "Bitstream does not contain any Vorbis data.";
        case -129: return "Internal logic fault; indicates a bug or heap/stack corruption.";
        case -128: return "A read from media returned an error.";
        default: return nullptr;
    }
}

// A refused sound file: "dslib:<kind> Error(path): text".
void log_decode_failure(const char16_t* path, audio::container_t container, audio::decode_status_t status) {
    const char* text = audio::describe(status);
    // A container outside these three cases logs nothing.
    switch (container) {
        case audio::container_t::ogg_vorbis:
            if (status.error == audio::decode_error_t::vorbis_open)
                if (const char* known = vorbis_error_text(status.library_code)) text = known;
            DebugPrintW(u"%S:Ogg/Vorbis Error(%s): %S", "dslib", path, text);
            break;
        case audio::container_t::mpeg:
            DebugPrintW(u"%S:ACM Error(%s): %S", "dslib", path, text);
            break;
        case audio::container_t::wav:
            DebugPrintW(u"%S:WAV Error(%s): %S", "dslib", path, text);
            break;
    }
}

// A view into the file's memory, valid only until the file is reassigned or freed. The check comes
// first because size - from would wrap around for an offset past the end.
std::span<const std::uint8_t> bytes_of(const file_data_t& file, std::size_t from = 0) {
    if (from >= file.size) return {};
    return {file.data.get() + from, file.size - from};
}

}  // namespace

// The audio layer's own names win; HResultName is asked only for codes it does not know.
const char* SoundResultName(sound_result_t code) {
    if (const char* name = audio::result_name(code)) return name;
    return HResultName(code);
}

// Re-entrant because locked methods call each other: DeleteWatchProc holds the lock while Destroy
// takes it again. As a function static it is built on first use, whichever thread comes first.
std::recursive_mutex& SoundLock() {
    static std::recursive_mutex lock;
    return lock;
}

// ------------------------------------------------------------------ timers

sound_timers_t::~sound_timers_t() {
    // The callback carries this object's address, so it must be ended before the memory goes.
    if (callback_) KillCallbackTimer(callback_);
}

void sound_timers_t::set(std::uint32_t id, std::uint32_t interval_ms, procedure_t procedure) {
    set(id, interval_ms, procedure, GetTimeSeconds());
}

void sound_timers_t::set(std::uint32_t id, std::uint32_t interval_ms, procedure_t procedure, double now) {
    std::lock_guard guard(lock_);
    // An interval of 5 ms gives max(0.005, 0.010), a period of 10 ms, while interval() still
    // reports the 5 that was asked for.
    const double period = std::max(interval_ms / 1000.0, smallest_timer_period);
    timers_[id] = {interval_ms, procedure, now + period};
    update_callback();
}

// Returns whether the timer was set; killing an unknown id does no harm.
bool sound_timers_t::kill(std::uint32_t id) {
    std::lock_guard guard(lock_);
    const bool found = timers_.erase(id) != 0;
    update_callback();
    return found;
}

void sound_timers_t::kill_all() {
    std::lock_guard guard(lock_);
    timers_.clear();
    update_callback();
}

bool sound_timers_t::active(std::uint32_t id) const {
    std::lock_guard guard(lock_);
    return timers_.count(id) != 0;
}

std::uint32_t sound_timers_t::interval(std::uint32_t id) const {
    std::lock_guard guard(lock_);
    const auto it = timers_.find(id);
    return it == timers_.end() ? 0 : it->second.interval_ms;
}

// Works in two passes. The first collects the due timers and sets their next time under the lock;
// the second calls them without it. Procedures call set and kill, which take this same
// non-recursive lock, so calling them while holding it would deadlock.
void sound_timers_t::dispatch(double now) {
    std::vector<std::pair<std::uint32_t, procedure_t>> due;
    {
        std::lock_guard guard(lock_);
        for (auto& [id, timer] : timers_) {
            if (timer.due > now) continue;
            due.emplace_back(id, timer.procedure);
            // Late ticks are not caught up, as with the system's timers.
            timer.due = now + std::max(timer.interval_ms / 1000.0, smallest_timer_period);
        }
    }
    for (const auto& [id, procedure] : due) {
        // An earlier procedure of this round may have killed or replaced it.
        {
            // The lock is held for the check alone and is free again before the procedure runs.
            std::lock_guard guard(lock_);
            const auto it = timers_.find(id);
            if (it == timers_.end() || it->second.procedure != procedure) continue;
        }
        procedure(id);
    }
}

void sound_timers_t::on_tick(std::uint32_t, void* self) { static_cast<sound_timers_t*>(self)->dispatch(GetTimeSeconds()); }

// Keeps one message loop callback alive exactly while the map has timers. The caller must hold the
// timer lock and call this after each change to the map.
void sound_timers_t::update_callback() {
    if (timers_.empty() && callback_) {
        KillCallbackTimer(callback_);
        callback_ = 0;
    } else if (!timers_.empty() && !callback_) {
        callback_ = SetCallbackTimer(&sound_timers_t::on_tick, this);
    }
}

// ------------------------------------------------------------------ sounds

void DSSound::apply_volume() {
    if (!buffer) return;
    const std::int32_t master = owner ? owner->master_volume : 0;
    buffer->set_volume(clamp_volume(std::min({volume, cap, master})));
}

// Only the looping bit reaches the buffer; other flag bits are dropped.
sound_result_t DSSound::Play(std::uint32_t flags) {
    if (!buffer) return audio::dserr_invalidcall;
    return buffer->play(flags & audio::play_looping);
}

sound_result_t DSSound::Stop() {
    if (!buffer) return audio::dserr_invalidcall;
    return buffer->stop();
}

// A sound without a buffer reads as stopped, so a stop watch would end it at its next tick.
std::uint32_t DSSound::GetStatus() { return buffer ? buffer->status() : 0; }

// A running fade is not cancelled: its next ticks add their step to the new volume, and its last
// one still sets the fade's target.
sound_result_t DSSound::SetVolume(std::int32_t v) {
    std::lock_guard guard(SoundLock());
    if (v == volume) return hr::s_ok;
    volume = v;
    apply_volume();
    return hr::s_ok;
}

void DSSound::StartFade(std::int32_t target, std::uint32_t duration_ms) {
    std::lock_guard guard(SoundLock());
    fade_steps_left = fade_steps;
    fade_target = target;
    // The division drops the remainder, which the last tick makes up. From 0 to -1050 the step is
    // -10: 99 ticks reach -990 and the hundredth sets -1050. A distance under 100 gives a step of
    // 0, so the volume changes only at the last tick.
    fade_step = (target - volume) / static_cast<std::int32_t>(fade_steps);
    // The fade uses the sound's single timer id, so it and a stop watch cannot run together.
    // Durations under 1000 ms give steps below the 10 ms smallest period, so a fade takes about a
    // second at least.
    if (owner) owner->timers.set(timer_id(), duration_ms / fade_steps, &DSSound::TimerProc);
}

void DSSound::TimerProc(std::uint32_t timer_id) {
    std::lock_guard guard(SoundLock());
    DSSound* s = sound_of_timer(timer_id);
    if (!s) return;
    if (--s->fade_steps_left <= 0) {
        if (s->volume != s->fade_target) {
            s->volume = s->fade_target;
            s->apply_volume();
        }
        // The owner needs no null check: the sound was found in the registry, and CreateBuffer
        // sets the owner of each sound it registers.
        s->owner->timers.kill(timer_id);
    } else if (s->fade_step != 0) {
        s->volume += s->fade_step;
        s->apply_volume();
    }
}

// After a failed start the sound may already be deleted, so the caller must not touch it again
// unless it holds another reference.
sound_result_t DSSound::play_watched(const char* operation, bool delete_at_end) {
    std::lock_guard guard(SoundLock());
    const sound_result_t result = Play(0);
    if (hr::failed(result)) {
        ds_sound_log_failure(operation, result);
        if (delete_at_end) Destroy();
        else Release();
        return result;
    }
    if (owner)
        owner->timers.set(timer_id(), stop_watch_ms, delete_at_end ? &DSSound::DeleteWatchProc : &DSSound::ReleaseWatchProc);
    return result;
}

sound_result_t DSSound::PlayAndDelete() { return play_watched("DSSound::PlayAndDelete", true); }

sound_result_t DSSound::PlayAndRelease() { return play_watched("DSSound::PlayAndRelease", false); }

// Needs no kill of its own, since Destroy removes the sound's timer. While the sound still plays,
// the timer stays and asks again a period later.
void DSSound::DeleteWatchProc(std::uint32_t timer_id) {
    std::lock_guard guard(SoundLock());
    if (DSSound* s = sound_of_timer(timer_id); s && !(s->GetStatus() & audio::status_playing)) s->Destroy();
}

void DSSound::ReleaseWatchProc(std::uint32_t timer_id) {
    std::lock_guard guard(SoundLock());
    if (DSSound* s = sound_of_timer(timer_id); s && !(s->GetStatus() & audio::status_playing)) {
        // The timer goes before the release because other holders may keep the sound alive; left
        // running, it would take away another reference at each tick.
        s->owner->timers.kill(timer_id);
        s->Release();
    }
}

sound_result_t DSSound::GetDuration(double& seconds) {
    seconds = 0.0;
    if (!buffer) return audio::dserr_invalidcall;
    const wave_format_t& format = buffer->format();
    // Only PCM has a fixed byte rate to divide by, and a rate of 0 would divide by zero. For
    // 16-bit stereo at 44,100 Hz the rate is 176,400, so 352,800 bytes last 2 seconds.
    if (format.format_tag != audio::wave_format_pcm || format.avg_bytes_per_sec == 0) return audio::dserr_badformat;
    seconds = static_cast<double>(buffer->bytes()) / format.avg_bytes_per_sec;
    return hr::s_ok;
}

// With 352,800 bytes at 176,400 per second and the cursor at 88,200, 264,600 bytes remain, which
// is 1.5 seconds.
sound_result_t DSSound::GetCurrentPosition(double& seconds) {
    seconds = 0.0;
    if (!buffer) return audio::dserr_invalidcall;
    const std::uint32_t status = GetStatus();
    if (!(status & audio::status_playing)) return GetDuration(seconds);
    if (status & audio::status_looping) {
        seconds = std::numeric_limits<double>::infinity();
        return hr::s_ok;
    }
    std::uint32_t cursor = 0;
    if (const sound_result_t r = buffer->get_current_position(&cursor, nullptr); hr::failed(r)) {
        ds_sound_log_failure("DSSound::GetCurrentPosition", r);
        // An unreadable cursor counts as the start, so the whole length is reported as left.
        cursor = 0;
    }
    const wave_format_t& format = buffer->format();
    if (format.format_tag != audio::wave_format_pcm || format.avg_bytes_per_sec == 0) return audio::dserr_badformat;
    const double left = (static_cast<double>(buffer->bytes()) - cursor) / format.avg_bytes_per_sec;
    // A cursor past the buffer's end would give a negative time; it becomes 0.
    seconds = std::max(left, 0.0);
    return hr::s_ok;
}

// Returns success even when nothing was read, so the caller should preset the value to be able to
// tell.
sound_result_t DSSound::GetPlayCursor(std::uint32_t* bytes) {
    if (!buffer) return hr::s_ok;
    std::uint32_t cursor = 0;
    if (const sound_result_t r = buffer->get_current_position(&cursor, nullptr); hr::failed(r)) {
        ds_sound_log_failure("DSSound::GetPlayCursor", r);
        return hr::s_ok;
    }
    if (bytes) *bytes = cursor;
    return hr::s_ok;
}

sound_result_t DSSound::SetName(const char16_t* text) {
    // The old name goes first, so a failed call leaves the sound without a name.
    name_.reset();
    if (!text) return hr::e_outofmemory;
    try {
        name_ = std::u16string(text);
    } catch (const std::bad_alloc&) {
        return hr::e_outofmemory;
    }
    return hr::s_ok;
}

std::int32_t DSSound::AddRef() {
    std::lock_guard guard(SoundLock());
    return ++reference_count;
}

std::int32_t DSSound::Release() {
    std::lock_guard guard(SoundLock());
    // The count is copied to a local because Destroy deletes this object, and the member can no
    // longer be read for the return.
    const std::int32_t count = --reference_count;
    if (count == 0) Destroy();
    return count;
}

// Ends the sound whatever its count, so pointers still held elsewhere dangle afterwards. The lock
// is a static object outside the sound, so its guard can still unlock after the delete.
void DSSound::Destroy() {
    std::lock_guard guard(SoundLock());
    if (buffer) {
        buffer->stop();
        buffer.reset();
    }
    name_.reset();
    // A sound that CreateBuffer could not finish has no owner yet and was never registered, so
    // there is nothing to undo.
    if (owner) {
        owner->timers.kill(timer_id());
        owner->sounds.remove(this);
    }
    delete this;
}

// ------------------------------------------------------------------ device

DirectSound* GetDirectSound() { return g_device; }

sound_result_t DirectSound::Initialize() {
    std::lock_guard guard(SoundLock());
    Release();
    auto* record = new DirectSound();
    // Stored before the output is opened so that Release can find and delete the record when
    // opening fails.
    g_device = record;
    const sound_result_t result = audio::device_t::open(record->device);
    if (hr::failed(result)) {
        DebugPrintf("%s: %s", "DirectSound::Initialize", SoundResultName(result));
        Release();
        return result;
    }
    record->description = record->device->description();
    record->window = MainWindowHandle;
    const audio::device_description_t& d = record->description;
    DebugPrintW(u"Sound Driver Name: %S", d.name);
    if (!d.hardware_id.empty()) DebugPrintW(u"Hardware ID: %S", d.hardware_id);
    DebugPrintf("Driver Version: %d.%02d.%02d.%04d", d.version[0], d.version[1], d.version[2], d.version[3]);
    return hr::s_ok;
}

// Each Destroy takes its sound out of the list, which ends the loop, and it uses the owner's
// timers and registry. The record must therefore outlive all its sounds and is deleted last.
void DirectSound::Release() {
    std::lock_guard guard(SoundLock());
    DirectSound* record = g_device;
    if (!record) return;
    while (!record->sounds.empty()) record->sounds.front()->Destroy();
    record->timers.kill_all();
    record->device.reset();
    g_device = nullptr;
    delete record;
}

// Compares addresses only and never reads the sound, so it may be asked about a pointer whose
// sound is already deleted.
bool DirectSound::IsRegistered(const DSSound* sound) const {
    std::lock_guard guard(SoundLock());
    return std::find(sounds.begin(), sounds.end(), sound) != sounds.end();
}

sound_result_t DirectSound::CreateBuffer(DSSound*& out, std::uint32_t flags, const wave_format_t& format,
                                         const std::uint8_t* data, std::uint32_t bytes) {
    std::lock_guard guard(SoundLock());
    out = nullptr;
    auto* sound = new DSSound();
    if (!device) {
        sound->Destroy();
        return hr::e_fail;
    }
    audio::buffer_desc_t desc;
    // Volume control is always requested because the volume, cap and fades are all applied through
    // set_volume. creation_flags keeps the caller's flags without these additions.
    desc.flags = flags | audio::caps_ctrl_volume | audio::caps_global_focus;
    desc.bytes = bytes;
    desc.format = format;
    const std::span<const std::uint8_t> source = data ? std::span<const std::uint8_t>(data, bytes) : std::span<const std::uint8_t>();
    sound_result_t result = device->create_buffer(desc, source, sound->buffer);
    if (hr::failed(result)) {
        // Tried once more without the global focus, as the system's devices may refuse it.
        desc.flags &= ~audio::caps_global_focus;
        result = device->create_buffer(desc, source, sound->buffer);
    }
    if (hr::failed(result)) {
        ds_sound_log_failure("DirectSound::CreateBuffer", result);
        sound->Destroy();
        return result;
    }
    sounds.push_back(sound);
    // Ids count up and are not handed out again by the same device, so a late tick cannot hit a
    // newer sound. The first sound has id 0 and timer id 9000.
    sound->id = next_id++;
    sound->owner = this;
    // The new sound starts with one reference, registration makes it two, and the Release below
    // brings it back to one.
    ++sound->reference_count;
    sound->creation_flags = flags;
    sound->buffer->set_volume(clamp_volume(master_volume));
    // The creation's own reference goes: the caller holds exactly one.
    sound->Release();
    out = sound;
    return hr::s_ok;
}

// The buffer is at least byte_limit long, even when a compressed file decodes to less. On failure
// out stays null and the path is logged.
sound_result_t DirectSound::CreateWaveBuffer(const char16_t* path, DSSound*& out, std::uint32_t flags,
                                             std::uint32_t byte_limit, float gain) {
    out = nullptr;
    wave_format_t format;
    std::vector<std::uint8_t> data;
    const std::uint32_t n = LoadWaveData(path, &format, &data, byte_limit, gain);
    sound_result_t result = hr::e_fail;
    if (n != 0) {
        const std::uint32_t bytes = std::max(byte_limit, n);
        // The added tail is silence: unsigned 8-bit samples rest at 0x80, wider ones at 0.
        data.resize(bytes, format.bits_per_sample == 8 ? 0x80 : 0);
        result = CreateBuffer(out, flags, format, data.data(), bytes);
    }
    if (hr::failed(result))
        DebugPrintW(u"%S: %S \"%s\"", "DirectSound::CreateWaveBuffer", SoundResultName(result), path ? path : u"");
    return result;
}

// The flags are for creating the buffer; playback itself never loops, since PlayAndDelete plays
// with 0.
sound_result_t PlaySoundFile(std::int32_t volume, const char16_t* path, std::uint32_t flags, float gain) {
    std::lock_guard guard(SoundLock());
    DirectSound* device = g_device;
    if (!device) return hr::e_fail;
    DSSound* sound = nullptr;
    const sound_result_t result = device->CreateWaveBuffer(path, sound, flags, 0, gain);
    if (!sound) return result;
    if (volume != sound->volume) sound->SetVolume(volume);
    // The sound may be gone when this returns, and no pointer to it is kept. A failure to play is
    // logged there and does not change the result returned here.
    sound->PlayAndDelete();
    return result;
}

void SetMasterSoundVolume(std::int32_t volume) {
    std::lock_guard guard(SoundLock());
    DirectSound* device = g_device;
    if (!device) {
        g_pending_master_volume = volume;
        return;
    }
    device->master_volume = volume;
    for (DSSound* s : device->sounds) {
        if (s->cap == volume) continue;
        s->cap = volume;
        s->apply_volume();
    }
}

std::int32_t GetMasterSoundVolume() {
    std::lock_guard guard(SoundLock());
    return g_device ? g_device->master_volume : g_pending_master_volume;
}

// Among sounds of the same name the oldest wins, as the registry is in creation order. No
// reference is added, so the caller must make sure the sound stays alive while using it.
DSSound* FindSoundByName(const char16_t* name) {
    std::lock_guard guard(SoundLock());
    DirectSound* device = g_device;
    if (!device || !name) return nullptr;
    for (DSSound* s : device->sounds)
        if (s->name() && *s->name() == name) return s;
    return nullptr;
}

// ------------------------------------------------------------------ files

void ApplyGain(std::uint8_t* data, std::size_t bytes, std::uint16_t bits_per_sample, float gain) {
    if (bits_per_sample == 16) {
        // Samples are read and written low byte first. The i + 1 bound leaves an odd last byte
        // untouched.
        for (std::size_t i = 0; i + 1 < bytes; i += 2) {
            const auto sample = static_cast<std::int16_t>(data[i] | data[i + 1] << 8);
            // Clamping before the cast keeps loud samples from wrapping: 20000 at gain 2 is 40000
            // and becomes 32767. Truncation goes toward zero, so -3 at gain 0.5 is -1.5 and
            // becomes -1.
            const float scaled = std::trunc(sample * gain);
            const auto v = static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
            data[i] = static_cast<std::uint8_t>(v & 0xFF);
            data[i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        }
    } else if (bits_per_sample == 8) {
        for (std::size_t i = 0; i < bytes; ++i) {
            // The gain acts on the distance from the midpoint 128: 200 at gain 2 is 72 * 2 + 128 =
            // 272, clamped to 255, and 100 at gain 0.5 is 114.
            const float scaled = std::trunc((static_cast<int>(data[i]) - 128) * gain) + 128.0f;
            data[i] = static_cast<std::uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
        }
    }
}

std::uint32_t LoadWaveData(const char16_t* name, wave_format_t* format, std::vector<std::uint8_t>* data,
                           std::uint32_t byte_limit, float gain) {
    if (!name) return 0;
    const FilePath resolved = ResolveLocalizedPath(name);
    const char16_t* path = resolved.path();
    // The length only, or the first part: the header and as much as asked.
    const bool whole = data && byte_limit == 0;
    // A limit of 1000 reads 1044 bytes, and a length-only call without a limit reads 44. The sum
    // is made in 64 bits, and one too large for 32 bits becomes 0, which reads the whole file.
    const std::uint64_t wanted = whole ? 0 : std::uint64_t {byte_limit} + audio::wav_header_bytes;
    file_data_t file = LoadFileData(path, wanted > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(wanted));
    if (!file) return 0;
    // The whole size, against which a WAV's length field is checked.
    FileInfo info;
    info.size = file.size;
    // After a partial read file.size is only the part's size, so the real size is looked up.
    if (!whole && LocateFile(path, &info) == 0) return 0;
    audio::probe_t probe = audio::probe(bytes_of(file));
    // Compressed sound tells its length only when decoded from its start.
    if (probe.container != audio::container_t::wav && file.size < info.size) {
        file = LoadFileData(path, 0);
        if (!file) return 0;
        probe = audio::probe(bytes_of(file));
    }

    wave_format_t pcm_format;
    std::uint32_t length = 0;
    if (probe.container == audio::container_t::wav) {
        audio::wav_header_t header;
        const audio::decode_status_t status =
            audio::parse_wav_header(bytes_of(file, probe.offset), info.size - std::min<std::uint64_t>(info.size, probe.offset), header);
        if (!status.ok()) {
            log_decode_failure(path, probe.container, status);
            return 0;
        }
        pcm_format = header.format;
        // A limit sets the length even past the WAV's data: with 600 data bytes and a limit of
        // 1000, 600 bytes are copied, 400 stay silent and 1000 is returned.
        length = byte_limit ? byte_limit : header.data_bytes;
        if (data && length) {
            data->assign(length, header.format.bits_per_sample == 8 ? 0x80 : 0);
            const std::size_t start = probe.offset + audio::wav_header_bytes;
            const std::size_t available = file.size > start ? file.size - start : 0;
            // The copy must fit the target, stay within the WAV's data and not read past the bytes
            // loaded, since the file may be cut short or only partly read.
            const std::size_t n = std::min<std::size_t>({length, header.data_bytes, available});
            if (n) std::memcpy(data->data(), file.data.get() + start, n);
        }
    } else {
        audio::decode_status_t status;
        std::vector<std::uint8_t> bytes(file.data.get(), file.data.get() + file.size);
        // The reader gets its own copy, so the raw file is freed before decoding. Views into it
        // are invalid from here on.
        file = {};
        std::unique_ptr<audio::pcm_reader_t> reader = audio::open_reader(std::move(bytes), status);
        if (!reader) {
            log_decode_failure(path, probe.container, status);
            return 0;
        }
        pcm_format = reader->format();
        const std::uint64_t total = reader->total_bytes();
        // A length-only call is answered without decoding when the reader knows its total. A total
        // of 0 leads to the loop below, which finds the length by counting decoded bytes.
        if (!data && total != 0) {
            length = static_cast<std::uint32_t>(std::min<std::uint64_t>(byte_limit ? byte_limit : total, 0xFFFFFFFFu));
        } else {
            // Decoded up to the limit, or to the end when there is none.
            std::vector<std::uint8_t> pcm;
            // Decodes about one second at a time, with a floor of 4096 so that a tiny or zero byte
            // rate still makes progress.
            const std::size_t chunk = std::max<std::size_t>(pcm_format.avg_bytes_per_sec, 4096);
            for (;;) {
                std::size_t want = chunk;
                if (byte_limit) {
                    if (pcm.size() >= byte_limit) break;
                    want = std::min<std::size_t>(want, byte_limit - pcm.size());
                }
                const std::size_t at = pcm.size();
                pcm.resize(at + want);
                const std::size_t got = reader->read(pcm.data() + at, want);
                // Shrinks to what was really decoded, so a short read leaves no filler bytes
                // between chunks.
                pcm.resize(at + got);
                if (got == 0) break;
            }
            // An error after some sound was decoded keeps that part; only an error with nothing
            // decoded fails the call.
            if (pcm.empty() && !reader->status().ok()) {
                log_decode_failure(path, probe.container, reader->status());
                return 0;
            }
            length = static_cast<std::uint32_t>(std::min<std::size_t>(pcm.size(), 0xFFFFFFFFu));
            if (data) *data = std::move(pcm);
        }
    }
    // Silence added above is unchanged by the gain, since 0 and the 8-bit midpoint 0x80 both scale
    // to themselves.
    if (data && gain != 1.0f && pcm_format.format_tag == audio::wave_format_pcm)
        ApplyGain(data->data(), data->size(), pcm_format.bits_per_sample, gain);
    // Written only on this path; the early returns of 0 leave the caller's format as it was.
    if (format) *format = pcm_format;
    return length;
}

}  // namespace shell

namespace smart_ptr {

// The registry is checked first because DirectSound::Release or Destroy may have deleted the sound
// while handles remained, and p must not be read then. The lock spans the check and the release,
// so the sound cannot be destroyed by another thread in between.
template <>
void t_releaser_t<shell::DSSound>::operator()(shell::DSSound* p) const {
    if (!p) return;
    std::lock_guard guard(shell::SoundLock());
    shell::DirectSound* device = shell::GetDirectSound();
    if (!device || !device->IsRegistered(p)) return;
    p->Release();
}

}  // namespace smart_ptr
