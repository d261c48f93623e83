#include "adv/sound_commands.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "adv/adv_runtime.h"
#include "adv/scenario_joins.h"
#include "app/ds_sound.h"
#include "app/music_stream.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/sound_front.h"
#include "files/file_names.h"
#include "olib/random.h"
#include "olib/service.h"
#include "platform/audio.h"
#include "platform/error.h"
#include "script/script_vars.h"

namespace adv {

namespace {

constexpr std::int32_t music_file_id = 1;
constexpr std::int32_t sound_file_id = 8;
// The music window's source kinds: music files, numbered tracks.
constexpr std::int32_t music_kind_file = 1, music_kind_track = 2;
constexpr std::int32_t silent_volume = -10000, full_volume = 0;
constexpr std::int32_t percent = 100;
constexpr std::uint32_t loop_once = 0, loop_forever = 1;
constexpr std::int32_t scenario_sound_category = 1;
using platform::audio::play_looping;

struct music_command_state_t {
    bool restart_request = false;
    // The music number the music window was last told to play (0: none),
    // so that a replay's end can tell a changed request from a kept one.
    std::int32_t playing_number = 0;
    // A replay recorded a play or a stop.
    bool replay_recorded = false;
    // A replay recorded a music volume.
    bool replay_volume_recorded = false;
    // The path the music window was last given; kept while it plays.
    std::u16string path;
};
music_command_state_t& music_state() {
    static music_command_state_t state;
    return state;
}

// A sound the scenario started, known by pointer and id: the device may
// have deleted it (a one-shot that ended) and made another at that address.
struct channel_sound_t {
    shell::DSSound* sound = nullptr;
    std::int32_t id = -1;
};
std::vector<channel_sound_t>& channel_sounds() {
    static std::vector<channel_sound_t> sounds;
    return sounds;
}

// Under the sound lock.
bool alive(const shell::DSSound* sound, std::int32_t id) {
    const shell::DirectSound* device = shell::GetDirectSound();
    return sound && device && device->IsRegistered(sound) && sound->id == id;
}

void forget_ended_sounds() {
    std::lock_guard lock(shell::SoundLock());
    std::erase_if(channel_sounds(), [](const channel_sound_t& c) { return !alive(c.sound, c.id); });
}

std::int32_t sound_commands_scaled(std::int32_t volume, std::int32_t percentage) {
    const std::int64_t v = std::int64_t(volume) * percentage / percent;
    return std::int32_t(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

std::int32_t sound_effect_volume() { return ApplySoundDucking(ProcessSettings().sound_level); }

void refresh_viewer() {
    if (VariableViewer().open) RefreshVariableViewer();
}

void set_music_number(std::int32_t number) { SetScriptVar(music_number_variable, number); }

// Seconds to whole milliseconds; NaN and negatives are 0.
std::uint32_t milliseconds(double seconds) {
    const double ms = seconds * 1000.0;
    if (!(ms > 0.0)) return 0;
    return ms >= double(std::numeric_limits<std::uint32_t>::max()) ? std::numeric_limits<std::uint32_t>::max()
                                                                   : std::uint32_t(ms);
}

void send_play(std::int32_t mode) {
    music_command_state_t& s = music_state();
    switch (shell::Shell().music_kind) {
        case music_kind_file:
            shell::SendMusicMessage(shell::music_message::play, static_cast<platform::window::wparam_t>(mode),
                                    reinterpret_cast<platform::window::lparam_t>(s.path.c_str()));
            break;
        case music_kind_track:
            // The music window plays files only; its play message takes a
            // path, and a track number there would be read as one.
            orvik::service::report_null("music tracks", "AdvPlayMusic");
            break;
        default:
            break;
    }
}

}  // namespace

std::vector<looping_sound_t>& LoopingSounds() {
    static std::vector<looping_sound_t> sounds;
    return sounds;
}

void RequestMusicRestart() { music_state().restart_request = true; }
bool MusicRestartRequested() { return music_state().restart_request; }

void AdvPlayMusic(std::int32_t number, std::int32_t mode, std::int32_t percentage) {
    music_command_state_t& s = music_state();
    const bool restart = s.restart_request;
    load_replay_t& replay = LoadReplay();
    if (!replay.running) s.restart_request = false;
    if (number != 0 && number == GetScriptVar(music_number_variable) && !restart) return;
    if (replay.running) {
        replay.music_number = number;
        replay.music_mode = mode;
        replay.music_volume = percentage;
        s.replay_recorded = true;
        set_music_number(number);
        return;
    }
    if (number == 0) {
        shell::StopMusic();
        s.playing_number = 0;
        set_music_number(0);
        refresh_viewer();
        return;
    }
    set_music_number(number);
    shell::StopMusic();
    const char16_t* path = CreateFileName(DataFileNames, music_file_id, number);
    s.path = path ? path : u"";
    shell::music_state_t& music = shell::Music();
    if (music.window) {
        if (music.timers.active(shell::music_fade_timer_id)) shell::StopMusic();
        {
            // The track waits for the start below.
            std::lock_guard lock(music.lock);
            music.paused = true;
        }
        music.timers.kill(shell::music_fade_timer_id);
        send_play(mode);
        const std::int32_t volume = sound_commands_scaled(GetMusicVolume(), percentage);
        // A play ends any fade: its target must not come back with a stop.
        music.target_volume = volume;
        shell::SendMusicMessage(shell::music_message::volume, static_cast<platform::window::wparam_t>(volume));
        shell::SendMusicMessage(shell::music_message::pause, 0);
        s.playing_number = number;
    }
    refresh_viewer();
}

void AdvStopMusic() {
    load_replay_t& replay = LoadReplay();
    if (replay.running) {
        replay.music_number = 0;
        music_state().replay_recorded = true;
        set_music_number(0);
        return;
    }
    shell::StopMusic();
    music_state().playing_number = 0;
    set_music_number(0);
    refresh_viewer();
}

void AdvSetMusicVolume(std::int32_t percentage, double seconds) {
    load_replay_t& replay = LoadReplay();
    if (replay.running) {
        replay.music_volume = percentage;
        music_state().replay_volume_recorded = true;
        return;
    }
    // A skip reaches the target at the fade's first step.
    const std::uint32_t duration = SkipInEffect() ? 0 : milliseconds(seconds);
    (void)shell::FadeMusicTo(duration, sound_commands_scaled(GetMusicVolume(), percentage));
}

void AdvPlaySound(std::u16string_view file, std::u16string_view channel, std::int32_t percentage,
                  std::int32_t loop_mode) {
    const std::int32_t effect_volume = sound_effect_volume();
    if (loop_mode == 0 && effect_volume <= 0) return;
    const bool named = !channel.empty();
    const std::uint32_t mode = loop_mode >= 0 ? std::uint32_t(loop_mode) : named ? loop_forever : loop_once;
    const std::u16string channel_name(channel);
    if (named && shell::FindSoundByName(channel_name.c_str())) AdvStopSound(channel);
    if (LoadReplay().running && mode != loop_forever) return;

    shell::DirectSound* device = shell::GetDirectSound();
    if (!device) return;
    forget_ended_sounds();
    const std::u16string name(file);
    const char16_t* path = CreateFileName(DataFileNames, sound_file_id, name.c_str());
    if (!path || !*path) return;
    shell::DSSound* sound = nullptr;
    if (platform::hr::failed(device->CreateWaveBuffer(path, sound, 0, 0, 1.0f)) || !sound) return;
    if (named) (void)sound->SetName(channel_name.c_str());
    sound->category = scenario_sound_category;
    sound->percentage = percentage;
    const std::int64_t attenuation = std::int64_t(effect_volume) * percentage / percent + silent_volume;
    (void)sound->SetVolume(std::int32_t(std::clamp<std::int64_t>(attenuation, silent_volume, full_volume)));
    channel_sounds().push_back({sound, sound->id});
    if (mode == loop_forever) {
        (void)sound->Play(play_looping);
        LoopingSounds().push_back({percentage, 1, channel_name, name, sound, sound->id});
    } else {
        (void)sound->PlayAndDelete();
    }
}

void AdvStopSound(std::u16string_view channel) {
    if (channel.empty()) {
        StopAllSounds();
        return;
    }
    std::lock_guard lock(shell::SoundLock());
    const std::u16string name(channel);
    shell::DSSound* sound = shell::FindSoundByName(name.c_str());
    if (!sound) return;
    const std::int32_t id = sound->id;
    std::erase_if(LoopingSounds(), [&](const looping_sound_t& r) { return r.sound == sound && r.sound_id == id; });
    std::erase_if(channel_sounds(), [&](const channel_sound_t& c) { return c.sound == sound && c.id == id; });
    sound->Destroy();
}

void StopAllSounds() {
    {
        std::lock_guard lock(shell::SoundLock());
        // Destroy also ends the sound's fade timer.
        for (const channel_sound_t& c : channel_sounds())
            if (alive(c.sound, c.id)) c.sound->Destroy();
    }
    channel_sounds().clear();
    LoopingSounds().clear();
}

void RestoreReplayMusic() {
    music_command_state_t& s = music_state();
    const load_replay_t& replay = LoadReplay();
    const bool recorded = s.replay_recorded;
    const bool volume_recorded = s.replay_volume_recorded;
    s.replay_recorded = false;
    s.replay_volume_recorded = false;
    // A fast-forward that met no music command leaves the music playing,
    // though at a volume it met.
    if (replay.fast_forward && !recorded) {
        if (volume_recorded) AdvSetMusicVolume(replay.music_volume, 0.0);
        return;
    }
    if (replay.music_number == 0) {
        AdvStopMusic();
        return;
    }
    // "MusicNo" already holds the recorded number: a track other than the
    // one playing must start even without a load's restart request.
    if (replay.music_number != s.playing_number) s.restart_request = true;
    const bool starts = s.restart_request;
    AdvPlayMusic(replay.music_number, replay.music_mode, replay.music_volume);
    // A kept track does not take the play's volume.
    if (!starts && volume_recorded) AdvSetMusicVolume(replay.music_volume, 0.0);
}

void RestoreLoopingSounds() {
    const std::vector<looping_sound_t> sounds = LoopingSounds();
    StopAllSounds();
    for (const looping_sound_t& r : sounds) AdvPlaySound(r.file, r.channel, r.percentage, loop_forever);
}

void SetLoopingSoundsPlaying(bool playing) {
    std::lock_guard lock(shell::SoundLock());
    for (const looping_sound_t& r : LoopingSounds()) {
        if (!alive(r.sound, r.sound_id)) continue;
        if (playing) (void)r.sound->Play(play_looping);
        else (void)r.sound->Stop();
    }
}

void ResetMusicCommands() { music_state() = music_command_state_t{}; }

void ResetSoundCommands() {
    ResetMusicCommands();
    Lottery().clear();
}

// ------------------------------------------------------------ script rules

std::uint32_t RandomIntRange() {
    // The top 31 bits of one draw: 2^31 divides 2^32, so every value is
    // equally likely without a redraw.
    return xorshift128_next() >> 1;
}

std::int32_t RandomFromDraw(std::int32_t a, std::int32_t b, std::uint32_t r) {
    if (a == b) return a == 0 ? 0 : std::int32_t(std::int64_t(r) % a);
    const std::int64_t low = std::min(a, b), high = std::max(a, b);
    // The range wraps in 32 bits: max - min + 1 of 2^32 is 0.
    const auto range = std::uint32_t(high - low + 1);
    if (range == 0) return std::int32_t(low);
    return std::int32_t(low + std::int64_t(r % range));
}

std::vector<lottery_entry_t>& Lottery() {
    static std::vector<lottery_entry_t> entries;
    return entries;
}

std::int32_t LotteryTotal() {
    std::uint32_t sum = 0;
    for (const lottery_entry_t& e : Lottery()) sum += std::uint32_t(e.weight);
    return std::int32_t(sum);
}

std::int32_t LotteryPick(std::uint32_t r) {
    const std::int32_t total = LotteryTotal();
    if (Lottery().empty() || total <= 0) return -1;
    const std::int64_t draw = std::int64_t(r % std::uint32_t(total));
    std::int64_t running = 0;
    for (const lottery_entry_t& e : Lottery()) {
        if (e.weight == 0) continue;
        running += e.weight;
        if (running > draw) return e.value;
    }
    return -1;
}

std::int32_t ScriptVersionNumber(std::uint32_t major, std::uint32_t minor, std::uint32_t third) {
    constexpr std::uint32_t byte_max = 255, minor_weight = 10, major_weight = 256;
    const std::uint64_t low = std::uint64_t(minor) * minor_weight + third;
    return std::int32_t(std::min(major, byte_max) * major_weight + std::min<std::uint64_t>(low, byte_max));
}

}  // namespace adv
