// Voices: the characters' spoken lines, one sound file per line, played on
// the voice channel while the message text is shown, and the background
// voices that loop random lines of characters behind the scene.
//
// The voiced characters are the rows of VoiceCharacterTable (src/app/
// settings.h); a voice file belongs to the first row whose file prefix
// begins its name (case ignored), a name of no row to a spare setting
// entry. Each entry holds the character's volume and switches (the
// settings' voice entries, registry section "voice"); the last voice heard
// of each character is kept as "S_" + the row's key and written back at
// program exit.
//
// Main thread only. Fades started on a voice run on the sound timers of the
// main window (the same thread).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ds_sound.h"
#include "app/settings.h"

namespace adv {

// ------------------------------------------------------------ settings

// The voice entry bits: the volume 0..100 in the low 16 bits (read as a
// signed 16-bit number), the character's own switch off, its gender
// group's voices off.
inline constexpr std::uint32_t voice_volume_mask = 0xFFFF;
inline constexpr std::uint32_t voice_character_off = 0x10000;
inline constexpr std::uint32_t voice_group_off = voice_gender_off;
inline constexpr std::int32_t voice_full_volume = 100;

// The number of voiced characters (the rows before the end row): 4.
std::int32_t VoiceCharacterCount();
// The row of a voice file name: the first row whose prefix begins it (case
// ignored), else VoiceCharacterCount() (the spare entry).
std::int32_t FindVoiceCharacter(std::u16string_view name);
// The setting entry of a row, or the spare entry for VoiceCharacterCount()
// and above. The rows are the settings' voice entries (filled with unread
// entries at 100 when the settings were not read); the spare lives here.
voice_setting_t& VoiceSetting(std::int32_t row);

// The volume 0..100 a voice file plays at. Empty: 0. A name beginning with
// "_" plays at 100 and touches nothing. Otherwise the row's last heard
// voice becomes the name when `record` is set; an unread entry is set to
// 100 with the group switch read now from section "voice" and stored as
// the row's value there (the spare entry has no key and is only set in
// memory); the answer is 0 when the voice channel is silent, the name
// begins with "*", or the character or its group is switched off, else the
// entry's volume.
std::int32_t GetCharacterVoiceVolume(std::u16string_view name, bool record);

// The last voice heard of each row (row index to file name), read from the
// "S_" + key values of section "voice" on first use.
std::map<std::int32_t, std::u16string>& ReadVoiceSetting();
// Writes every row's last heard voice back as "S_" + key (program exit).
// Nothing is written when the names were never read.
void WriteLastVoiceNames();

// ------------------------------------------------------------ voices

// The voices the scenario started, in start order, and beside them what a
// page needs. The voice-requested flag is AdvanceModes().voice_started; the
// new-page flag is the page-end mark of SavePoints() (the end of a page sets
// it; the next PlayVoice then first stops every voice).
struct voices_t {
    std::vector<shell::sound_handle_t> playing;  // stay listed after they end
    bool backlog_replay = false;    // voices are replayed from the backlog: names get "@@"
    std::int32_t current_level = 0;  // 0..10000, the level the last PlayVoice applied
};
voices_t& Voices();

enum class open_voice_t {
    opened,     // the voice is in the buffer
    silent,     // nothing to play: the character is silent, or the skip mode is in force and the file exists
    no_device,  // no sound device
    failed,     // the file is missing or cannot be read
};
// Loads a voice file into a new sound (voice folder, the "VoicePower" gain)
// with the character's volume (recorded as the last heard). `out` is set
// only with `opened`.
[[nodiscard]] open_voice_t OpenVoice(std::u16string_view name, shell::sound_handle_t& out, std::int32_t& volume);

// Starts a voice: false when the file could not be opened (or no device),
// true when it plays and when the character is silent. Sets the
// voice-requested flag in every case; after the end of a page the voices of
// that page stop first. Playing cuts the automatic countdown and a timed
// wait.
bool PlayVoice(std::u16string_view name);

// With a name: the voice file's length in seconds (0 when the character is
// silent or the file cannot be opened). Without one: the greatest play
// position of the voices that play, 0 when none does.
double GetVoiceLength(std::u16string_view name = {});

// Stops and releases every voice; clears the voice-requested and new-page
// flags.
void StopAllVoices();
// Stops the voices of the character the file name belongs to (nothing for
// a name of no row); the others stay in order.
void StopCharacterVoices(std::u16string_view file);
// Stops every voice when "VoiceSkip" is on and a voice plays.
void StopVoicesOnSkip();
// Some voice of the list plays / the first one does.
bool AnyVoicePlaying();
bool FirstVoicePlaying();

// ------------------------------------------------------------ background voices

// One background-voice channel: random lines of its entries, each entry
// twice per shuffled pile, paused while the same character speaks in the
// foreground.
struct BackVoicePlayer {
    struct entry_t {
        std::u16string file;
        std::int32_t volume = 0;  // percent
    };
    struct fading_t {
        shell::sound_handle_t sound;
        double level = 1.0;
    };

    BackVoicePlayer();  // seeded from the process's random identifiers
    // xorshift128 (shifts 11, 8, 19).
    std::uint32_t next();
    // Uniform in 0..n-1 (n at least 1), by rejection.
    std::uint32_t below(std::uint32_t n);

    std::vector<entry_t> entries;
    std::vector<std::size_t> order;  // the draw pile: indices of entries, taken from the back
    std::uint32_t state[4] = {};
    shell::sound_handle_t current;
    std::deque<fading_t> fading;
    std::u16string current_file;
    bool enabled = false;
    double timer = 0.0;  // seconds until the next check
};
// The players by channel.
std::map<std::int32_t, BackVoicePlayer>& BackVoicePlayers();

// The seconds a fading background voice takes to go silent.
inline constexpr double back_voice_fade_seconds = 0.5;
// The pause between checks, and after an attempt that started nothing.
inline constexpr double back_voice_check_seconds = 0.5;
inline constexpr double back_voice_retry_seconds = 5.0;

// An empty file is ignored.
void AddBackVoice(BackVoicePlayer& player, std::u16string_view file, std::int32_t volume);
// The current voice fades out; the entries and the pile are emptied and
// the player disabled. Fading voices keep fading.
void StopBackVoices(BackVoicePlayer& player);
// Everything stops at once and the player is emptied and disabled.
void ResetBackVoicePlayer(BackVoicePlayer& player);
// One frame of dt seconds: the fades, then (every 0.5 s) the conflict with
// the foreground voices, the current voice, and the next draw (5 s later
// again when nothing could start).
void UpdateBackVoices(BackVoicePlayer& player, double dt);
// Every player, once a frame.
void StepBackgroundVoices(double dt);
// Every player checks again at its next update.
void RecheckBackVoices();

// `_backvoice`: channel 0 does nothing; otherwise the channel's player
// (made on first use) stops, takes the ten pairs in order (empty files are
// ignored) and, outside a load replay, is enabled when it has entries.
void PlayBackVoices(std::int32_t channel, const std::array<std::pair<std::u16string, std::int32_t>, 10>& pairs);
// After a load replay: the players with entries are enabled.
void ActivateBackVoices();
// The runtime reset: every player stops at once and the table is emptied.
void ClearBackVoices();

}  // namespace adv
