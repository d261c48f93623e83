/*
 * Plays the characters' voices on two paths that share OpenVoice and the per-character volume
 * settings. Foreground voices go through PlayVoice into the list in Voices(), and stopping them
 * also resets the page-end mark and the voice_started flag that the message code shares.
 * Background voices belong to one BackVoicePlayer per channel: PlayBackVoices fills its entries,
 * and StepBackgroundVoices then has to run regularly to fade, check and start them. A background
 * player gives way when its character speaks in the foreground. The last voice name of each
 * character is kept in memory and reaches the registry only through WriteLastVoiceNames.
 */
#include "adv/voices.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "adv/adv_runtime.h"
#include "adv/advance_modes.h"
#include "adv/message_pages.h"
#include "adv/scenario_joins.h"
#include "app/random_id.h"
#include "app/registry_settings.h"
#include "app/sound_front.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "platform/audio.h"

namespace adv {

namespace {

// The voice folder's entry of the data-file table (".ogg", then ".wav").
constexpr std::int32_t voice_file_id = 10;
// A voice buffer's creation flags: volume control.
constexpr std::uint32_t voice_buffer_flags = 0x80;
constexpr std::int32_t silent_attenuation = -10000;
// Levels run from 0 to this value and attenuations are the level minus it, so level 10000 becomes
// attenuation 0 and level 0 becomes -10000.
constexpr std::int32_t full_level = 10000;
// The last heard voice names are read into a buffer of this many bytes.
constexpr std::size_t last_name_bytes = 2048;
// "S_" + the row's key names the last heard voice in section "voice".
constexpr std::u16string_view last_name_prefix = u"S_";
// The names of voices replayed from the backlog begin with it.
constexpr std::u16string_view backlog_replay_mark = u"@@";

// Folds only a to z; other letters must match exactly.
char16_t voices_fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool starts_with_nocase(std::u16string_view text, std::u16string_view prefix) {
    if (prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (voices_fold(text[i]) != voices_fold(prefix[i])) return false;
    return true;
}

bool plays(const shell::sound_handle_t& sound) {
    return sound && (sound->GetStatus() & platform::audio::status_playing) != 0;
}

// A group switch of section "voice" ("male" or "female"), on when missing.
bool group_switched_off(bool female) {
    std::uint32_t on = 1;
    RegReadValue(section_voice, female ? u"female" : u"male", on);
    return on == 0;
}

std::int32_t voice_channel_level() { return ApplySoundDucking(ProcessSettings().current_voice_level); }
std::int32_t back_channel_level() { return ApplySoundDucking(ProcessSettings().back_level); }

// The attenuation of a sound at `percent` of a channel level, and the
// level that amounts to.
struct attenuation_t {
    std::int32_t volume;
    std::int32_t level;
};
// A channel level of 8000 gives the base -2000. From voice_full_volume upwards the base is used as
// it is, so a large percentage never lifts a sound above its channel.
attenuation_t channel_attenuation(std::int32_t channel_level, std::int32_t percent) {
    const std::int32_t base = channel_level - full_level;
    if (percent < voice_full_volume) {
        const std::int32_t volume = orvik::sound::scale_volume(base, percent / 100.0);
        return {volume, volume + full_level};
    }
    return {base, channel_level};
}

// Stores and applies a changed attenuation; the sound bounds it by its own
// cap and the master volume.
void apply_attenuation(shell::DSSound& sound, std::int32_t volume) {
    if (volume != sound.volume) (void)sound.SetVolume(volume);
}

std::u16string_view row_prefix(std::int32_t row) { return DefaultVoiceCharacters()[row].prefix; }

// The flag tells "not read yet" from "read, but no names stored", so the registry is read at most
// once.
struct last_names_t {
    bool read = false;
    std::map<std::int32_t, std::u16string> names;
};
last_names_t& last_names() {
    static last_names_t state;
    return state;
}

// The current voice of a player fades out and is forgotten.
void fade_out_current(BackVoicePlayer& player) {
    if (!player.current) return;
    player.fading.push_back({std::move(player.current), 1.0});
    player.current.reset();
}

// The draw pile: every entry twice in entry order, shuffled.
void refill_pile(BackVoicePlayer& player) {
    player.order.clear();
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < player.entries.size(); ++i) player.order.push_back(i);
    // A Fisher-Yates shuffle. Three entries give 0 1 2 0 1 2 before it; each step swaps the last
    // place of a growing front part with a random place in that part, or leaves it alone.
    for (std::size_t k = 2; k <= player.order.size(); ++k) {
        const std::size_t j = player.below(static_cast<std::uint32_t>(k));
        if (j != k - 1) std::swap(player.order[k - 1], player.order[j]);
    }
}

// Tries the entries; true when one started.
bool start_next_back_voice(BackVoicePlayer& player) {
    // Bounds the draws so that a list with nothing playable ends. As the pile holds every entry
    // twice, the same one can come up again within these attempts, and false does not prove that
    // each entry was tried.
    const std::size_t attempts = player.entries.size();
    for (std::size_t attempt = 0; attempt < attempts; ++attempt) {
        std::size_t index = 0;
        if (player.entries.size() > 1) {
            if (player.order.empty()) refill_pile(player);
            index = player.order.back();
            player.order.pop_back();
        }
        const BackVoicePlayer::entry_t entry = player.entries[index];
        shell::sound_handle_t sound;
        std::int32_t character = 0;
        // A muted character, a skipped page and a file that cannot be opened all count as a failed
        // attempt, and the next draw follows.
        if (OpenVoice(entry.file, sound, character) != open_voice_t::opened) continue;
        sound->category = orvik::sound::kind_voice;
        (void)sound->SetName(entry.file.c_str());
        // The entry's volume is a script number: any value stays a percent.
        sound->percentage = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(std::int64_t{entry.volume} * character / 100, 0, voice_full_volume));
        // An entry volume of 80 with a character volume of 50 gives 40 percent of the background
        // channel. The percentage stays on the sound because the fade scales from it later.
        apply_attenuation(*sound, channel_attenuation(back_channel_level(), sound->percentage).volume);
        (void)sound->Play(0);
        player.current = std::move(sound);
        player.current_file = entry.file;
        return true;
    }
    return false;
}

}  // namespace

// ------------------------------------------------------------ settings

std::int32_t VoiceCharacterCount() { return static_cast<std::int32_t>(DefaultVoiceCharacters().size()); }

// The first fitting row wins, so the table's order matters where one prefix begins another. No
// match gives the row count, which callers test for and VoiceSetting maps to its spare entry.
std::int32_t FindVoiceCharacter(std::u16string_view name) {
    const auto rows = DefaultVoiceCharacters();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (starts_with_nocase(name, rows[i].prefix)) return static_cast<std::int32_t>(i);
    return VoiceCharacterCount();
}

// Returns a reference into the process settings, so a change made through it lasts. Any row
// outside the table gets the shared spare entry.
voice_setting_t& VoiceSetting(std::int32_t row) {
    // The spare entry has no key: it is never stored, and follows the male
    // switch as it stands whenever it is used.
    static voice_setting_t spare{u"", voice_full_volume, true};
    const auto rows = DefaultVoiceCharacters();
    if (row < 0 || row >= VoiceCharacterCount()) return spare;
    auto& list = ProcessSettings().voices;
    // Settings that were never read: unread entries at full volume.
    for (std::size_t i = list.size(); i < rows.size(); ++i)
        list.push_back({std::u16string(rows[i].value_name), voice_full_volume, true});
    return list[static_cast<std::size_t>(row)];
}

std::int32_t GetCharacterVoiceVolume(std::u16string_view name, bool record) {
    if (name.empty()) return 0;
    // Such a name bypasses everything below: it is not recorded, and neither the channel level nor
    // the character and group switches silence it.
    if (name.front() == u'_') return voice_full_volume;
    const std::int32_t row = FindVoiceCharacter(name);
    const bool spare = row >= VoiceCharacterCount();
    // Recorded before the mute checks, so a silenced voice also becomes the character's last one.
    // A name without a character lands under the row count, which WriteLastVoiceNames leaves out.
    if (record) ReadVoiceSetting()[row] = std::u16string(name);
    voice_setting_t& entry = VoiceSetting(row);
    if (entry.missing || spare) {
        entry.missing = false;
        const bool female = !spare && DefaultVoiceCharacters()[row].female;
        // One word holds both the volume and the switch bits. A table row is built and stored
        // once, when its entry is missing; the spare one is rebuilt on each use.
        entry.word = voice_full_volume | (group_switched_off(female) ? voice_group_off : 0u);
        if (!spare) (void)RegWriteDword(section_voice, DefaultVoiceCharacters()[row].value_name, entry.word);
    }
    if (voice_channel_level() == 0 || name.front() == u'*') return 0;
    if ((entry.word & (voice_character_off | voice_group_off)) != 0) return 0;
    return static_cast<std::int16_t>(entry.word & voice_volume_mask);
}

// Despite its name this gives the live map of last voice names by row, filled from the registry on
// the first call; GetCharacterVoiceVolume writes into the same map.
std::map<std::int32_t, std::u16string>& ReadVoiceSetting() {
    last_names_t& state = last_names();
    if (state.read) return state.names;
    state.read = true;
    const auto rows = DefaultVoiceCharacters();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::array<char16_t, last_name_bytes / sizeof(char16_t)> buffer{};
        const std::u16string value_name = std::u16string(last_name_prefix) + std::u16string(rows[i].value_name);
        if (!RegReadValue(section_voice, value_name, std::as_writable_bytes(std::span(buffer)))) continue;
        // The stored text may fill the buffer without a terminator. Ending it here keeps the
        // string construction inside the 1024 units and cuts a full one to 1023.
        buffer.back() = u'\0';
        std::u16string text(buffer.data());
        if (!text.empty()) state.names[static_cast<std::int32_t>(i)] = std::move(text);
    }
    return state.names;
}

void WriteLastVoiceNames() {
    const last_names_t& state = last_names();
    // Names are recorded through ReadVoiceSetting, so a map that was never read holds nothing to
    // save.
    if (!state.read) return;
    const auto rows = DefaultVoiceCharacters();
    for (const auto& [row, name] : state.names) {
        if (row < 0 || row >= VoiceCharacterCount()) continue;
        const std::u16string value_name =
            std::u16string(last_name_prefix) + std::u16string(rows[static_cast<std::size_t>(row)].value_name);
        // The extra unit is the terminator, which belongs to a registry string's data.
        const auto bytes = std::as_bytes(std::span(name.c_str(), name.size() + 1));
        (void)RegWriteValue(section_voice, value_name, platform::registry::value_type_t::sz, bytes);
    }
}

// ------------------------------------------------------------ voices

voices_t& Voices() {
    static voices_t state;
    return state;
}

// The handle is filled only for "opened"; with any other answer it is empty. The name is recorded
// as the character's last voice whatever the outcome, even when the caller only wants the length.
open_voice_t OpenVoice(std::u16string_view name, shell::sound_handle_t& out, std::int32_t& volume) {
    out.reset();
    volume = GetCharacterVoiceVolume(name, true);
    if (volume < 1) return open_voice_t::silent;
    const std::u16string path(CreateFileName(DataFileNames, voice_file_id, name));
    // A skipped page's voice would only be cut off at once.
    if (SkipInEffect() && !path.empty() && FileExists(path.c_str())) return open_voice_t::silent;
    const float gain = ProcessSettings().VoicePower != 0 ? VoiceBoostFactor : 1.0f;
    shell::DirectSound* sound_device = shell::GetDirectSound();
    if (!sound_device) return open_voice_t::no_device;
    if (path.empty()) return open_voice_t::failed;
    shell::DSSound* sound = nullptr;
    const auto result = sound_device->CreateWaveBuffer(path.c_str(), sound, voice_buffer_flags, 0, gain);
    if (platform::hr::failed(result) || !sound) return open_voice_t::failed;
    // From here the handle owns the buffer.
    out = shell::MakeSoundHandle(sound);
    return open_voice_t::opened;
}

bool PlayVoice(std::u16string_view name) {
    auto& modes = AdvanceModes();
    auto& voices = Voices();
    // Raised before the opening, so a voice that is silent or fails still counts as started for
    // this message.
    modes.voice_started = true;
    shell::sound_handle_t sound;
    std::int32_t character = 0;
    const open_voice_t opened = OpenVoice(name, sound, character);
    if (opened == open_voice_t::no_device || opened == open_voice_t::failed) return false;
    // Silence is a success without a sound: the caller gets true, but nothing joins the playing
    // list and older voices are left running.
    if (!sound) return true;
    // The first audible voice after a page end cuts the previous page's voices. StopAllVoices
    // clears the mark, so further voices of the same page play together with this one. The new
    // sound is already open here, so a failed opening cuts nothing.
    if (SavePoints().page_end_mark != 0) {
        StopAllVoices();
        // The stop clears the flag, yet this message does have a voice: without raising it again the
        // automatic advance would not wait for the first voice of any page.
        modes.voice_started = true;
    }

    sound->category = orvik::sound::kind_voice;
    // With the mark in front, the prefix comparisons in StopCharacterVoices and UpdateBackVoices
    // meet "@@" first instead of the character's prefix.
    const std::u16string sound_name =
        voices.backlog_replay ? std::u16string(backlog_replay_mark) + std::u16string(name) : std::u16string(name);
    (void)sound->SetName(sound_name.c_str());
    // A character volume of 100 passes 0 to the conversion and 50 passes -5000. The attenuation
    // below is worked out from the character volume itself, not from this percentage.
    sound->percentage =
        static_cast<std::int32_t>(VolumeToLinear(100 * character - full_level) * 100);
    const attenuation_t attenuation = channel_attenuation(voice_channel_level(), character);
    voices.current_level = attenuation.level;
    apply_attenuation(*sound, attenuation.volume);
    (void)sound->Play(0);

    modes.auto_countdown = 0;
    if (modes.timed_wait_state != 0) {
        modes.timed_wait_state = -1;
        modes.timed_wait_deadline = 0.0;
    }
    voices.playing.push_back(std::move(sound));
    return true;
}

// With a name, opens the voice without playing it and gives its duration, or 0 when it is muted,
// skipped or cannot be opened. Without one, gives the largest current position among the voices
// now playing.
double GetVoiceLength(std::u16string_view name) {
    if (!name.empty()) {
        shell::sound_handle_t sound;
        std::int32_t volume = 0;
        if (OpenVoice(name, sound, volume) != open_voice_t::opened) return 0.0;
        double seconds = 0.0;
        (void)sound->GetDuration(seconds);
        return seconds;
    }
    double longest = 0.0;
    for (const auto& sound : Voices().playing) {
        if (!plays(sound)) continue;
        double seconds = 0.0;
        // An infinite position would win the maximum, so only finite ones take part.
        if (platform::hr::failed(sound->GetCurrentPosition(seconds)) || !std::isfinite(seconds)) continue;
        longest = std::max(longest, seconds);
    }
    return longest;
}

// Resets the page-end mark and voice_started even when nothing was playing, so a caller that is
// starting a voice must raise the flag again afterwards.
void StopAllVoices() {
    auto& voices = Voices();
    for (auto& sound : voices.playing)
        if (sound) (void)sound->Stop();
    voices.playing.clear();
    SavePoints().page_end_mark = 0;
    AdvanceModes().voice_started = false;
}

// Matches by the character's prefix, not by the whole file name, so one file stops all listed
// voices of that character. A file that fits no character stops nothing.
void StopCharacterVoices(std::u16string_view file) {
    const std::int32_t row = FindVoiceCharacter(file);
    if (row >= VoiceCharacterCount()) return;
    const std::u16string_view prefix = row_prefix(row);
    auto& list = Voices().playing;
    std::erase_if(list, [&](const shell::sound_handle_t& sound) {
        if (!sound || !sound->name() || !starts_with_nocase(*sound->name(), prefix)) return false;
        (void)sound->Stop();
        return true;
    });
}

void StopVoicesOnSkip() {
    // The playing check matters beyond saving work: StopAllVoices would otherwise clear the
    // page-end mark and voice_started with no voice to cut.
    if (ProcessSettings().VoiceSkip != 0 && AnyVoicePlaying()) StopAllVoices();
}

bool AnyVoicePlaying() { return std::ranges::any_of(Voices().playing, plays); }

bool FirstVoicePlaying() { return !Voices().playing.empty() && plays(Voices().playing.front()); }

// ------------------------------------------------------------ background voices

BackVoicePlayer::BackVoicePlayer() {
    const random_id128_t seed = MakeRandomId128();
    std::copy(std::begin(seed.words), std::end(seed.words), std::begin(state));
}

// One step of a 128-bit xorshift generator. The state must not be all zero, as it would then yield
// zero forever.
std::uint32_t BackVoicePlayer::next() {
    const std::uint32_t t = state[0] ^ (state[0] << 11);
    state[0] = state[1];
    state[1] = state[2];
    state[2] = state[3];
    state[3] = state[3] ^ (state[3] >> 19) ^ t ^ (t >> 8);
    return state[3];
}

std::uint32_t BackVoicePlayer::below(std::uint32_t n) {
    if (n <= 1) return 0;
    // Draws in the last, incomplete block of n would favour the low values.
    constexpr std::uint64_t range = std::uint64_t{1} << 32;
    // For n = 3 the range 4294967296 leaves a remainder of 1, so only the draw 4294967295 is
    // thrown away and repeated. The rejected part is always under half the range, so the loop ends
    // quickly.
    const std::uint64_t limit = range - range % n;
    for (;;) {
        const std::uint32_t r = next();
        if (r < limit) return r % n;
    }
}

std::map<std::int32_t, BackVoicePlayer>& BackVoicePlayers() {
    static std::map<std::int32_t, BackVoicePlayer> players;
    return players;
}

// Ignoring empty names lets PlayBackVoices pass all ten pairs, used or not.
void AddBackVoice(BackVoicePlayer& player, std::u16string_view file, std::int32_t volume) {
    if (file.empty()) return;
    player.entries.push_back({std::u16string(file), volume});
}

void StopBackVoices(BackVoicePlayer& player) {
    fade_out_current(player);
    // The pile holds indices into the entries, so the two must be emptied together; a leftover
    // index could point past a shorter new list.
    player.order.clear();
    player.enabled = false;
    player.entries.clear();
}

// Unlike StopBackVoices this cuts the sounds at once, those already fading included, and forgets
// the current file.
void ResetBackVoicePlayer(BackVoicePlayer& player) {
    if (player.current) (void)player.current->Stop();
    player.current.reset();
    for (auto& fading : player.fading)
        if (fading.sound) (void)fading.sound->Stop();
    player.fading.clear();
    player.order.clear();
    player.enabled = false;
    player.entries.clear();
    player.current_file.clear();
}

void UpdateBackVoices(BackVoicePlayer& player, double dt) {
    // 1. The fades.
    for (auto it = player.fading.begin(); it != player.fading.end();) {
        if (!plays(it->sound)) {
            it = player.fading.erase(it);
            continue;
        }
        // The level falls from 1 to 0 over the fade time. A sound at 40 percent that is half faded
        // gets the factor 40 * 0.5 / 100 = 0.2. Fades come before the timer check, so they also
        // finish in a player that is switched off.
        it->level -= dt / back_voice_fade_seconds;
        const double factor = it->sound->percentage * it->level / 100.0;
        if (factor <= 0.0) {
            (void)it->sound->Stop();
            it = player.fading.erase(it);
            continue;
        }
        apply_attenuation(*it->sound,
                          orvik::sound::scale_volume(back_channel_level() - full_level, factor));
        ++it;
    }
    // 2. and 3. The checks come every half second.
    if (player.timer >= 0.0) player.timer -= dt;
    // The timer rests once it is below zero, so a player left idle acts on the first update after
    // it is enabled.
    if (!(player.timer <= 0.0 && (player.current || player.enabled))) return;
    player.timer = back_voice_check_seconds;

    // 4. The character speaks in the foreground: its background voice yields.
    for (const auto& sound : Voices().playing) {
        if (!plays(sound)) continue;
        // A playing voice without a name, or one that fits no character, makes every background
        // player yield, as it cannot be told whose it is.
        bool conflict = true;
        if (sound->name()) {
            const std::int32_t row = FindVoiceCharacter(*sound->name());
            conflict = row >= VoiceCharacterCount() || starts_with_nocase(player.current_file, row_prefix(row));
        }
        if (conflict) {
            fade_out_current(player);
            return;
        }
    }
    // 5. The current voice plays on (unless muted) or is done.
    const bool muted = ProcessSettings().BackMute != 0;
    if (player.current) {
        if (plays(player.current)) {
            // Muting fades the voice but keeps the entries and the enabled flag, so the player
            // resumes by itself once the mute is lifted.
            if (muted) fade_out_current(player);
            return;
        }
        // A finished voice is cleared and the code goes on, so the next one can start in this same
        // pass.
        player.current.reset();
        player.current_file.clear();
    }
    // 6. and 7. The next line, or a pause when none would start.
    if (player.enabled && !muted && start_next_back_voice(player)) return;
    // Replaces the check interval set above; a successful start keeps that interval instead.
    player.timer = back_voice_retry_seconds;
}

void StepBackgroundVoices(double dt) {
    for (auto& [channel, player] : BackVoicePlayers()) UpdateBackVoices(player, dt);
}

void RecheckBackVoices() {
    // The smallest step below zero makes the check due at the next update, and a negative timer is
    // not counted down any further.
    for (auto& [channel, player] : BackVoicePlayers()) player.timer = -std::numeric_limits<double>::min();
}

void PlayBackVoices(std::int32_t channel, const std::array<std::pair<std::u16string, std::int32_t>, 10>& pairs) {
    if (channel == 0) return;
    BackVoicePlayer& player = BackVoicePlayers()[channel];
    // Replaces the channel's whole line-up. The old voice moves to the fade list, so it can still
    // be heard while the first new one starts.
    StopBackVoices(player);
    for (const auto& [file, volume] : pairs) AddBackVoice(player, file, volume);
    // A load replay enables the players once it ends (ActivateBackVoices).
    if (!LoadReplayRunning() && !player.entries.empty()) player.enabled = true;
}

void ActivateBackVoices() {
    for (auto& [channel, player] : BackVoicePlayers())
        if (!player.entries.empty()) player.enabled = true;
}

void ClearBackVoices() {
    // The sounds are stopped explicitly before the map lets go of the players.
    for (auto& [channel, player] : BackVoicePlayers()) ResetBackVoicePlayer(player);
    BackVoicePlayers().clear();
}

}  // namespace adv
