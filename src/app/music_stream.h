// Background music: WAV files streamed through one sound buffer of at most
// 256 KB, refilled from the file by a worker thread while it plays, so long
// tracks never sit whole in memory. A track plays once, loops as a whole, or
// plays an introduction once and then loops a second file (the name with
// the letter before its extension raised by one: "...a.wav", "...b.wav").
//
// The hidden window "MUSIC" is the only interface: callers send it messages
// to start, stop, pause, set the volume and ask for the elapsed time; fades
// run on its timer. It is a message target of its own, not a window on
// screen: its procedure runs on the caller's thread (the main thread), its
// timer from the message loop.
//
// The stream thread stops cooperatively: it is asked through the running
// flag, which it polls every 100 ms, and is joined; it takes the sound lock
// only around its own buffer. Stopping and destroying wait for it a bounded
// time (4 s and 1 s); a thread that does not stop by then is logged and
// left to end by itself, and the caller goes on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/ds_sound.h"
#include "platform/audio_decode.h"
#include "platform/window.h"

namespace shell {

inline constexpr char music_window_name[] = "MUSIC";

// The music window's messages (wParam, lParam → result).
namespace music_message {
inline constexpr std::uint32_t create = platform::window::wm::create;    // -1 without a sound device
inline constexpr std::uint32_t destroy = platform::window::wm::destroy;  // ends the stream thread
inline constexpr std::uint32_t timer = platform::window::wm::timer;      // a fade step
inline constexpr std::uint32_t play = platform::window::wm::user;        // play mode, const char16_t* path
inline constexpr std::uint32_t stop = play + 1;
inline constexpr std::uint32_t pause = play + 2;    // 1 pause, 0 resume
inline constexpr std::uint32_t volume = play + 3;   // 0..10000
inline constexpr std::uint32_t elapsed = play + 4;  // → milliseconds played, 0 while paused or stopped
}  // namespace music_message

enum music_mode_t : std::int32_t { music_play_once = 0, music_loop = 1, music_intro_then_loop = 2 };

inline constexpr std::uint32_t music_ring_bytes = 0x40000;
inline constexpr std::uint32_t music_refill_bytes = 0x8000;
inline constexpr std::uint32_t music_fade_timer_id = 2;
inline constexpr std::uint32_t music_fade_tick_ms = 50;

// The music state: one track at a time.
struct music_state_t {
    bool window = false;  // the "MUSIC" window exists
    std::atomic<bool> ready {false};
    std::atomic<bool> running {false};
    std::atomic<std::int32_t> play_mode {music_play_once};
    std::u16string current_path;  // under lock
    std::thread thread;
    std::atomic<bool> thread_done {true};
    DSSound* music_sound = nullptr;  // under the sound lock
    std::atomic<bool> looping_play {false};
    // The stream thread's own.
    std::unique_ptr<platform::audio::pcm_reader_t> current_file, loop_file;
    std::atomic<std::uint32_t> current_total {0};  // read by others to follow the stream
    std::uint32_t loop_total = 0;
    std::uint32_t read_position = 0;
    std::uint32_t last_write_cursor = 0;
    bool track_ended = false;
    // Set by the pause message; the scenario also sets it before a play
    // request so that the track starts only with the next resume.
    std::atomic<bool> paused {false};
    std::atomic<std::uint32_t> start_time {0};  // milliseconds; 0 when stopped
    std::atomic<std::int32_t> target_volume {10000};
    std::atomic<std::int32_t> current_volume {10000};
    std::atomic<std::int32_t> volume_cap {10000};
    float fade_step = 0.0f, fade_value = 0.0f;

    std::mutex lock;  // current_path, and starting against pausing
    std::condition_variable wake;
    sound_timers_t timers;
};
music_state_t& Music();

// The music clock: milliseconds, wrapping like the system's.
std::uint32_t MusicTimeMs();

platform::window::lresult_t MusicWndProc(std::uint32_t message, platform::window::wparam_t wparam,
                                         platform::window::lparam_t lparam);
// Makes the window (after the sound device), first stopping and removing a
// window that exists; false when there is no sound device.
bool CreateMusicWindow(platform::window::window_t* owner);
// WM_DESTROY: the stream thread ends; the window is gone.
void DestroyMusicWindow();
// The procedure with the message; 0 without the window.
platform::window::lresult_t SendMusicMessage(std::uint32_t message, platform::window::wparam_t wparam = 0,
                                             platform::window::lparam_t lparam = 0);

// Stops the fade and the track, then puts the volume back to the target.
void StopMusic();
// Fades to the target over the duration in 50 ms steps; 0 without the
// window or before it is ready.
int FadeMusicTo(std::uint32_t duration_ms, std::int32_t target);
void SetMusicPaused(bool paused);

// The sound device, the music window and the effect cache behind the
// start-up's, the window procedure's and the engine core's hooks.
void InstallSoundServices();

}  // namespace shell
