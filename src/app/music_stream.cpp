#include "app/music_stream.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/neighbour_services.h"
#include "app/sound_front.h"
#include "files/file_lookup.h"
#include "olib/log_stream.h"
#include "olib/shell_services.h"
#include "platform/path.h"

namespace shell {

namespace audio = platform::audio;
namespace hr = platform::hr;
namespace win = platform::window;
using win::lparam_t;
using win::lresult_t;
using win::wparam_t;

namespace {

constexpr auto stream_period = std::chrono::milliseconds(100);
constexpr int play_waits = 10, stop_waits = 40, destroy_waits = 10;

bool equal_ignoring_case(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The loop part's name: the character before the last "." raised by one.
void raise_before_extension(std::u16string& path) {
    const std::size_t dot = path.rfind(u'.');
    if (dot == std::u16string::npos || dot == 0) return;
    ++path[dot - 1];
}

// A WAV file of the disk opened for streaming, or null.
std::unique_ptr<audio::pcm_reader_t> open_music_file(const std::u16string& path) {
    const FilePath resolved_name = ResolveLocalizedPath(path.c_str());
    FileInfo info;
    if (LocateFile(resolved_name.path(), &info) != 1) return nullptr;
    const platform::path::resolved_t resolved = platform::path::resolve_absolute(info.name);
    if (!resolved.found()) return nullptr;
    audio::decode_status_t status;
    return audio::open_wav_file(resolved.path, status);
}

// Reads n bytes of the current file, zeros where it has none.
void read_music(music_state_t& m, std::uint8_t* out, std::uint32_t n) {
    std::size_t got = 0;
    if (m.current_file) {
        while (got < n) {
            const std::size_t r = m.current_file->read(out + got, n - got);
            if (r == 0) break;
            got += r;
        }
    }
    std::memset(out + got, 0, n - got);
}

// Fills n bytes from the track: at its end a track played once goes on in
// silence, a looping one starts again (the loop file after an
// introduction), as often as the part needs.
void fill_part(music_state_t& m, std::uint8_t* out, std::uint32_t n) {
    while (n > 0) {
        const std::uint32_t total = m.current_total;
        if (m.track_ended || total == 0) {
            std::memset(out, 0, n);
            return;
        }
        const std::uint32_t remain = total - std::min(m.read_position, total);
        if (remain >= n) {
            read_music(m, out, n);
            m.read_position += n;
            return;
        }
        read_music(m, out, remain);
        out += remain;
        n -= remain;
        m.read_position = 0;
        if (m.play_mode == music_play_once) {
            m.track_ended = true;
            continue;
        }
        if (m.play_mode == music_intro_then_loop && m.loop_file) {
            m.current_file = std::move(m.loop_file);
            m.current_total = m.loop_total;
        }
        if (m.current_file) m.current_file->rewind();
    }
}

void close_files(music_state_t& m) {
    m.current_file.reset();
    m.loop_file.reset();
}

// Under the sound lock: whether the music sound is still the device's.
bool music_sound_alive(music_state_t& m) {
    DirectSound* device = GetDirectSound();
    return m.music_sound && device && device->IsRegistered(m.music_sound);
}

// Stops the music sound and drops the music's reference to it.
void release_music_sound(music_state_t& m) {
    std::lock_guard guard(SoundLock());
    if (music_sound_alive(m)) {
        m.music_sound->Stop();
        m.music_sound->Release();
    }
    m.music_sound = nullptr;
}

void sleep_while_running(music_state_t& m) {
    std::unique_lock lock(m.lock);
    m.wake.wait_for(lock, stream_period, [&] { return !m.running.load(); });
}

void stream(std::u16string path) {
    music_state_t& m = Music();
    close_files(m);
    release_music_sound(m);
    m.read_position = 0;
    m.last_write_cursor = 0;
    m.track_ended = false;

    const std::uint32_t length = LoadWaveData(path.c_str(), nullptr, nullptr, 0, 1.0f);
    const std::int32_t mode = m.play_mode;
    bool started = false;
    if (length != 0) {
        const std::uint32_t ring = mode == music_intro_then_loop ? music_ring_bytes : std::min(length, music_ring_bytes);
        std::unique_lock sound(SoundLock());
        DirectSound* device = GetDirectSound();
        DSSound* created = nullptr;
        if (device && !hr::failed(device->CreateWaveBuffer(path.c_str(), created, audio::caps_ctrl_volume, ring, 1.0f))) {
            m.music_sound = created;
            m.looping_play = mode != music_play_once || ring != length;
            m.read_position = std::min(ring, length);
            m.last_write_cursor = m.read_position < music_ring_bytes ? m.read_position : 0;
            m.current_total = length;
            created->SetVolume(LinearToDirectSoundVolume(m.current_volume / 10000.0));
            started = true;
        }
    }
    if (started) {
        m.current_file = open_music_file(path);
        if (m.current_file) {
            std::vector<std::uint8_t> skip(m.read_position);
            read_music(m, skip.data(), m.read_position);
        }
        if (mode == music_intro_then_loop) {
            raise_before_extension(path);
            if (FileExists(path.c_str())) {
                m.loop_total = LoadWaveData(path.c_str(), nullptr, nullptr, 0, 1.0f);
                m.loop_file = open_music_file(path);
            }
        }
        {
            // Against the pause message: either it sees the track running
            // or the track sees its flag.
            std::lock_guard lock(m.lock);
            if (!m.paused) {
                std::lock_guard sound(SoundLock());
                if (music_sound_alive(m)) m.music_sound->Play(m.looping_play ? audio::play_looping : 0);
                m.start_time = MusicTimeMs();
            }
            m.current_path = path;
            m.running = true;
        }
    }

    std::vector<std::uint8_t> scratch;
    while (started && m.running) {
        std::uint32_t cursor = 0, free_bytes = 0;
        {
            std::lock_guard sound(SoundLock());
            if (!music_sound_alive(m)) {
                // The device went and took the sound with it.
                m.music_sound = nullptr;
                break;
            }
            const bool playing = m.music_sound->GetStatus() & audio::status_playing;
            if (playing) m.music_sound->GetPlayCursor(&cursor);
            if (playing && (length >= music_ring_bytes || mode == music_intro_then_loop))
                free_bytes = (cursor - m.last_write_cursor) & (music_ring_bytes - 1);
        }
        if (free_bytes >= music_refill_bytes) {
            // The file is read outside the sound lock, then copied in.
            scratch.resize(free_bytes);
            fill_part(m, scratch.data(), free_bytes);
            std::lock_guard sound(SoundLock());
            if (!music_sound_alive(m)) {
                m.music_sound = nullptr;
                break;
            }
            audio::lock_t parts;
            if (hr::failed(m.music_sound->buffer->lock(m.last_write_cursor, free_bytes, parts))) break;
            std::memcpy(parts.part1, scratch.data(), parts.bytes1);
            if (parts.part2) std::memcpy(parts.part2, scratch.data() + parts.bytes1, parts.bytes2);
            m.music_sound->buffer->unlock(parts);
            m.last_write_cursor = cursor;
        }
        sleep_while_running(m);
    }

    close_files(m);
    release_music_sound(m);
    m.running = false;
    m.thread_done = true;
}

// Asks the thread to stop and waits for it at most that many periods;
// true when no thread is left (the one there was has ended and was joined).
// A thread left behind earlier still counts until it has ended by itself.
bool end_thread(music_state_t& m, int waits) {
    if (m.thread_done && !m.thread.joinable()) return true;
    m.running = false;
    m.wake.notify_all();
    for (int i = 0; i < waits && !m.thread_done; ++i) std::this_thread::sleep_for(stream_period);
    if (!m.thread_done) return false;
    if (m.thread.joinable()) m.thread.join();
    return true;
}

// A thread that does not stop in time is logged and left to end by itself:
// it cannot be killed without risking the locks and files it holds, and the
// main thread must not hang on it. It has been asked to stop, so it leaves
// at its next look at the running flag; until it has, no new track starts
// (end_thread still waits for it). The stop message also takes the music
// sound from it, but only when the sound lock is free: the thread may be
// the one holding it.
void end_or_leave_thread(music_state_t& m, int waits, bool take_sound) {
    if (end_thread(m, waits)) return;
    DebugPrintf("MusicWndProc: the stream thread did not stop within %d ms; left to end by itself",
                waits * static_cast<int>(stream_period.count()));
    if (take_sound) {
        std::unique_lock sound(SoundLock(), std::try_to_lock);
        if (sound.owns_lock()) release_music_sound(m);
    }
    if (m.thread.joinable()) m.thread.detach();
}

void on_play(std::int32_t mode, const char16_t* path) {
    music_state_t& m = Music();
    if (!m.ready || !path) return;
    {
        std::lock_guard lock(m.lock);
        if (m.running && equal_ignoring_case(path, m.current_path)) return;
    }
    // A thread that will not end keeps its track; the request is dropped.
    if (!end_thread(m, play_waits)) return;
    m.play_mode = mode;
    m.thread_done = false;
    m.thread = std::thread(stream, std::u16string(path));
}

void on_pause(bool pause) {
    music_state_t& m = Music();
    std::lock_guard lock(m.lock);
    if (m.running && pause != m.paused) {
        std::lock_guard sound(SoundLock());
        if (music_sound_alive(m)) {
            if (pause) m.music_sound->Stop();
            else m.music_sound->Play(m.looping_play ? audio::play_looping : 0);
        }
    }
    m.paused = pause;
    if (m.start_time == 0) m.start_time = MusicTimeMs();
}

void on_fade_tick() {
    music_state_t& m = Music();
    m.fade_value += m.fade_step;
    const std::int32_t target = m.target_volume;
    std::int32_t volume = static_cast<std::int32_t>(std::trunc(m.fade_value));
    volume = m.fade_step >= 0.0f ? std::min(volume, target) : std::max(volume, target);
    m.current_volume = volume;
    SendMusicMessage(music_message::volume, static_cast<wparam_t>(volume), 0);
    if (m.current_volume == target) {
        m.fade_step = 0.0f;
        m.timers.kill(music_fade_timer_id);
    }
}

void fade_timer(std::uint32_t) { SendMusicMessage(music_message::timer, music_fade_timer_id, 0); }

}  // namespace

music_state_t& Music() {
    static music_state_t state;
    return state;
}

std::uint32_t MusicTimeMs() {
    const auto ms = static_cast<std::uint64_t>(GetTimeSeconds() * 1000.0);
    // Never 0, which means "stopped".
    return static_cast<std::uint32_t>(ms) ? static_cast<std::uint32_t>(ms) : 1u;
}

lresult_t MusicWndProc(std::uint32_t message, wparam_t wparam, lparam_t lparam) {
    music_state_t& m = Music();
    switch (message) {
        case music_message::create: {
            std::lock_guard sound(SoundLock());
            if (!GetDirectSound()) return -1;
            m.ready = true;
            m.running = false;
            m.target_volume = 10000;
            m.current_volume = 10000;
            return 0;
        }
        case music_message::play:
            on_play(static_cast<std::int32_t>(wparam), reinterpret_cast<const char16_t*>(lparam));
            return 0;
        case music_message::stop:
            end_or_leave_thread(m, stop_waits, true);
            m.running = false;
            m.paused = false;
            m.start_time = 0;
            return 0;
        case music_message::pause:
            on_pause(wparam != 0);
            return 0;
        case music_message::volume: {
            m.current_volume = static_cast<std::int32_t>(wparam);
            const std::int32_t applied = std::min<std::int32_t>(static_cast<std::int32_t>(wparam), m.volume_cap);
            std::lock_guard sound(SoundLock());
            if (music_sound_alive(m)) m.music_sound->SetVolume(LinearToDirectSoundVolume(applied / 10000.0));
            return 0;
        }
        case music_message::elapsed:
            if (!m.running || m.paused) return 0;
            return static_cast<lresult_t>(MusicTimeMs() - m.start_time);
        case music_message::timer:
            if (wparam == music_fade_timer_id) on_fade_tick();
            return 0;
        case music_message::destroy:
            end_or_leave_thread(m, destroy_waits, false);
            m.running = false;
            return 0;
        default:
            return 0;
    }
}

bool CreateMusicWindow(win::window_t*) {
    music_state_t& m = Music();
    if (m.window) {
        StopMusic();
        DestroyMusicWindow();
    }
    if (MusicWndProc(music_message::create, 0, 0) == -1) return false;
    m.window = true;
    return true;
}

void DestroyMusicWindow() {
    music_state_t& m = Music();
    if (!m.window) return;
    m.timers.kill_all();
    MusicWndProc(music_message::destroy, 0, 0);
    m.window = false;
    m.ready = false;
}

lresult_t SendMusicMessage(std::uint32_t message, wparam_t wparam, lparam_t lparam) {
    if (!Music().window) return 0;
    return MusicWndProc(message, wparam, lparam);
}

void StopMusic() {
    music_state_t& m = Music();
    if (!m.window) return;
    m.fade_step = 0.0f;
    m.timers.kill(music_fade_timer_id);
    SendMusicMessage(music_message::stop);
    SendMusicMessage(music_message::volume, static_cast<wparam_t>(m.target_volume.load()));
}

int FadeMusicTo(std::uint32_t duration_ms, std::int32_t target) {
    music_state_t& m = Music();
    if (!m.window || !m.ready) return 0;
    m.target_volume = target;
    const std::uint32_t steps = duration_ms / music_fade_tick_ms;
    m.fade_step = static_cast<float>(target - m.current_volume) / static_cast<float>(steps > 0 ? steps : 1);
    m.fade_value = static_cast<float>(m.current_volume);
    m.timers.set(music_fade_timer_id, music_fade_tick_ms, &fade_timer);
    return static_cast<int>(music_fade_timer_id);
}

void SetMusicPaused(bool paused) { SendMusicMessage(music_message::pause, paused ? 1 : 0); }

namespace {

// The sound output, the music window and the sound-effect cache as the
// shell and the engine core reach them.
class sound_output_service_t final : public sound_service_t {
public:
    bool initialize() override { return !hr::failed(DirectSound::Initialize()); }
    void release() override {
        DestroyMusicWindow();
        DirectSound::Release();
    }
    bool create_music_window(win::window_t& owner) override { return CreateMusicWindow(&owner); }
    void set_music_paused(bool paused) override { SetMusicPaused(paused); }
    void play_effect(std::u16string_view name) override { orvik::sound::play_se(name, 1.0f, 0.0f); }
    std::size_t effect_cache_size() override { return SoundCacheSize(); }
    void clear_effect_cache() override { ClearSoundCache(); }
};

}  // namespace

void InstallSoundServices() { SoundService.install(std::make_shared<sound_output_service_t>()); }

}  // namespace shell
