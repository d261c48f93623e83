// The scenario's music and sound-effect commands. Music runs through the
// music window of the sound front end, sound effects through sound objects
// named after their channel. Each command remembers what a save point must
// bring back: the music number lives in the script variable "MusicNo", the
// looping sounds in a list; during a load replay the commands only record
// their request, and the replay's end restores the final state once.
// Volumes are percentages of their channel; attenuations are hundredths of
// a decibel (-10000 silent). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shell {
class DSSound;
}

namespace adv {

// The script variable of the music playing (0: none).
inline constexpr char music_number_variable[] = "MusicNo";

// One looping sound, recorded when it starts so that a replay can play it
// again. The sound may have ended since (a stop, the device's release):
// `sound` is only compared, never used, unless the device still holds a
// sound of that pointer and id.
struct looping_sound_t {
    std::int32_t percentage = 100;  // of the sound-effect channel
    std::uint8_t flag = 1;
    std::u16string channel;
    std::u16string file;
    shell::DSSound* sound = nullptr;
    std::int32_t sound_id = -1;
};
// In the order the sounds started.
std::vector<looping_sound_t>& LoopingSounds();

// A load asks that the next music command restart the music even when its
// number equals "MusicNo" (the load stopped it).
void RequestMusicRestart();
bool MusicRestartRequested();

// Plays music `number` (0 stops it) with the music window's play mode at
// `percentage` of the music volume. Nothing when the number is the one
// playing and no restart was asked for. During a load replay only the
// request is recorded (and "MusicNo" set). A music file kind the music
// window cannot play gets no play message (said in the log once).
void AdvPlayMusic(std::int32_t number, std::int32_t mode, std::int32_t percentage);
// Stops the music and sets "MusicNo" to 0; during a load replay only the
// request becomes "none".
void AdvStopMusic();
// Fades the music to `percentage` of the music volume over `seconds`; at
// once (the first fade step) while the runtime skips. During a load replay
// the percentage is recorded for the replay's end, which applies it at once
// to a track it keeps.
void AdvSetMusicVolume(std::int32_t percentage, double seconds);

// Plays sound `file` (sound folder, ".ogg" then ".wav") on `channel` at
// `percentage` of the sound-effect volume. A sound already playing on that
// channel is stopped first. Loop mode 1 loops and records the sound in the
// looping-sound list; 0 plays once (not at all when the sound-effect volume
// is 0); a negative mode loops on a named channel, else plays once. During
// a load replay only looping sounds start. A file that cannot be loaded is
// skipped silently.
void AdvPlaySound(std::u16string_view file, std::u16string_view channel, std::int32_t percentage,
                  std::int32_t loop_mode);
// Destroys the sound of that channel and forgets its looping records; an
// empty channel stops every sound of the runtime (StopAllSounds).
void AdvStopSound(std::u16string_view channel);
// Every sound the scenario started, stopped and released; the looping-sound
// list ends empty.
void StopAllSounds();

// The replay's end: the music of the replay request (stopped when none),
// then every looping sound played again on its channel at its volume.
void RestoreReplayMusic();
void RestoreLoopingSounds();

// The shell's pause: the looping sounds stop where they are, or play on.
void SetLoopingSoundsPlaying(bool playing);

// The music command's own state (restart request, the number the music
// window plays, the replay's record) back to its start, for a runtime reset
// that has stopped the music; the sounds are left to StopAllSounds.
void ResetMusicCommands();
// ResetMusicCommands and the lottery emptied (tests: the lottery outlives a
// runtime reset).
void ResetSoundCommands();

// ------------------------------------------------------------ script rules
// The small rules of the sound group's host functions, kept apart from the
// random draws so that they can be checked.

// A uniform integer in 0..2147483647 from the effect generator.
std::uint32_t RandomIntRange();
// `_random` of a draw r (0..2147483647): a = b gives r mod a (0 for a = 0),
// else min + r mod (max - min + 1), min when that range wraps to 0.
std::int32_t RandomFromDraw(std::int32_t a, std::int32_t b, std::uint32_t r);

// The lottery of `_setlot` (never saved).
struct lottery_entry_t {
    std::int32_t value = 0, weight = 0;
};
std::vector<lottery_entry_t>& Lottery();
// The sum of the weights (wrapping as the 32-bit sum does).
std::int32_t LotteryTotal();
// `_getlot` of a draw r: -1 with no entry or a sum of at most 0; else the
// value of the first entry (weight 0 skipped) whose running total exceeds
// r mod the sum; -1 when none does (negative weights).
std::int32_t LotteryPick(std::uint32_t r);

// `_GetVersion` of a product version: min(major, 255) * 256 +
// min(minor * 10 + third, 255).
std::int32_t ScriptVersionNumber(std::uint32_t major, std::uint32_t minor, std::uint32_t third);

}  // namespace adv
