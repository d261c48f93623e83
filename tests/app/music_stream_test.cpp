/*
 * Tests background music from the message that requests it to the bytes in the sound buffer.
 * SendMusicMessage starts, stops and fades a track, while a thread streams long files into a ring.
 * Every test file repeats a single byte value, so counting that value in the buffer tells which
 * file fills it. The stream runs in real time, so the tests poll with a time limit. The sound's
 * own fields are read under SoundLock, which the stream thread also needs to release its buffer.
 */
#include <algorithm>
#include <future>
#include <thread>

#include "sound_fixture.h"

namespace {

using namespace shell;
namespace audio = platform::audio;
using namespace std::chrono_literals;

// Stereo 16-bit at 192 kHz: 768,000 bytes a second, so the 256 KB ring
// goes round in a third of a second on the null output.
constexpr int rate = 192000;

class MusicTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        // The device has to be open first, since CreateMusicWindow fails without one.
        open_sound();
        ASSERT_TRUE(CreateMusicWindow(nullptr));
    }

    // The size counts the sample data alone, the same number that current_total reports while the
    // file is streamed.
    std::u16string music(const std::string& name, std::size_t bytes, std::uint8_t value) {
        return game_path(write("bgm/" + name, flat_wav(2, rate, bytes, value)));
    }
    // The message carries the mode and a bare pointer to the path. Callers pass temporaries, so
    // that pointer is good only until this call returns.
    void play(std::int32_t mode, const std::u16string& path) {
        SendMusicMessage(music_message::play, static_cast<platform::window::wparam_t>(mode),
                         reinterpret_cast<platform::window::lparam_t>(path.c_str()));
    }
    bool wait_running() {
        return wait_until([] { return Music().running.load(); }, 3s);
    }

    // The ring's bytes equal to the value, and its size.
    std::pair<std::size_t, std::size_t> count_in_ring(std::uint8_t value) {
        // Holding the lock keeps the stream thread from releasing the buffer during the count.
        std::lock_guard guard(SoundLock());
        DSSound* sound = Music().music_sound;
        // Without a sound both numbers are 0, which never equals the ring's size, so a wait on a
        // full ring simply goes on polling.
        if (!sound) return {0, 0};
        audio::lock_t parts;
        // The whole buffer is locked from offset 0, so it comes back in the first part alone and
        // bytes1 is its full size.
        if (platform::hr::failed(sound->buffer->lock(0, 0, parts, audio::lock_entire_buffer))) return {0, 0};
        const std::size_t n = static_cast<std::size_t>(std::count(parts.part1, parts.part1 + parts.bytes1, value));
        sound->buffer->unlock(parts);
        return {n, parts.bytes1};
    }
    // The music sound's id: every new sound takes the next one.
    std::int32_t sound_id() {
        std::lock_guard guard(SoundLock());
        return Music().music_sound ? Music().music_sound->id : -1;
    }
    std::uint32_t status() {
        std::lock_guard guard(SoundLock());
        return Music().music_sound ? Music().music_sound->GetStatus() : 0;
    }
};

TEST_F(MusicTest, FadeStepsAndTheirLastTick) {
    struct case_t {
        std::int32_t from, to;
        std::uint32_t duration_ms;
        int ticks;
        float step;
    };
    // The fade timer runs every 50 ms: 1000 ms make 20 steps of -500, and 300 ms make 6 steps of
    // -6667 / 6.
    const case_t cases[] = {
        {10000, 0, 1000, 20, -500.0f},
        {0, 10000, 30, 1, 10000.0f},  // below one tick: a single step
        {10000, 3333, 300, 6, -6667.0f / 6},
    };
    for (const case_t& c : cases) {
        Music().current_volume = c.from;
        ASSERT_NE(FadeMusicTo(c.duration_ms, c.to), 0);
        EXPECT_FLOAT_EQ(Music().fade_step, c.step);
        EXPECT_EQ(Music().timers.interval(music_fade_timer_id), 50u);
        // Stops one tick short, because the last tick sets the target exactly and ends the timer.
        for (int tick = 1; tick < c.ticks; ++tick) {
            SendMusicMessage(music_message::timer, music_fade_timer_id);
            // The fraction is carried from tick to tick and cut off only in current_volume. In the
            // third case tick 1 is 8888.83, shown as 8888, and tick 2 is 7777.67, shown as 7777;
            // cutting at every tick would give 7776.
            EXPECT_EQ(Music().current_volume, static_cast<std::int32_t>(c.from + c.step * tick)) << c.to << " tick " << tick;
        }
        EXPECT_TRUE(Music().timers.active(music_fade_timer_id));
        SendMusicMessage(music_message::timer, music_fade_timer_id);
        EXPECT_EQ(Music().current_volume, c.to) << "the last tick lands on the target";
        EXPECT_FALSE(Music().timers.active(music_fade_timer_id));
        EXPECT_EQ(Music().fade_step, 0.0f);
    }
    DestroyMusicWindow();
    EXPECT_EQ(FadeMusicTo(1000, 0), 0) << "no window";
}

TEST_F(MusicTest, IntroductionPlaysOnceThenTheSecondFileLoops) {
    const std::u16string intro = music("themea.wav", 400000, 0x11);
    // This path is not passed on: the player finds themeb.wav from the name themea.wav in the same
    // folder.
    music("themeb.wav", 120000, 0x22);
    play(music_intro_then_loop, intro);
    ASSERT_TRUE(wait_running());
    {
        // The path has a lock of its own, apart from the SoundLock that covers the sound.
        std::lock_guard guard(Music().lock);
        EXPECT_EQ(Music().current_path.substr(Music().current_path.size() - 10), u"themeb.wav")
            << "the current path names the loop part";
    }
    EXPECT_EQ(status(), audio::status_playing | audio::status_looping);

    // The introduction's 400,000 bytes are streamed, then the loop part's.
    ASSERT_TRUE(wait_until([] { return Music().current_total == 120000; }, 3s));
    // After the switch the ring still holds bytes of the introduction, so wait until the loop part
    // has overwritten them all.
    ASSERT_TRUE(wait_until([&] { return count_in_ring(0x22).first == music_ring_bytes; }, 3s));
    // The looks span 450 ms, more than the third of a second the ring takes to go round, so a gap
    // or an old byte at the loop's seam would show.
    for (int look = 0; look < 4; ++look) {
        const auto [loop, size] = count_in_ring(0x22);
        EXPECT_EQ(size, music_ring_bytes);
        EXPECT_EQ(loop, size) << "only the loop part from here on, look " << look;
        std::this_thread::sleep_for(150ms);
    }
    EXPECT_GT(SendMusicMessage(music_message::elapsed), 0);

    // The same request again starts the track anew: its path is the introduction's.
    const std::int32_t first = sound_id();
    play(music_intro_then_loop, intro);
    ASSERT_TRUE(wait_running());
    EXPECT_NE(sound_id(), first);
    EXPECT_EQ(Music().current_total, 400000u);
    // The introduction is longer than the ring's 262,144 bytes, so the first fill holds nothing
    // else.
    EXPECT_EQ(count_in_ring(0x11).first, music_ring_bytes);
}

TEST_F(MusicTest, IntroductionWithoutASecondFileLoopsItself) {
    const std::u16string intro = music("solo_a.wav", 300000, 0x11);
    play(music_intro_then_loop, intro);
    ASSERT_TRUE(wait_running());
    EXPECT_FALSE(Music().loop_file);
    // The file lasts about 0.39 s at 768,000 bytes a second, so this wait covers two full passes.
    std::this_thread::sleep_for(900ms);
    EXPECT_EQ(count_in_ring(0x11).first, music_ring_bytes) << "never silence: the introduction goes round";
    EXPECT_EQ(Music().current_total, 300000u);
}

TEST_F(MusicTest, LongTrackOncePlaysSilenceAfterItsEnd) {
    const std::u16string once = music("long.wav", 500000, 0x33);
    play(music_play_once, once);
    ASSERT_TRUE(wait_running());
    EXPECT_TRUE(Music().looping_play) << "the ring loops while it streams";
    // Zeros follow the last byte of the track, and a ring full of them means that none of it is
    // left. The track itself takes about 0.65 s.
    ASSERT_TRUE(wait_until([&] { return count_in_ring(0).first == music_ring_bytes; }, 4s));
    EXPECT_TRUE(status() & audio::status_playing) << "silence plays on until stopped";

    // The stop is complete when the call returns, so the checks below need no waiting.
    SendMusicMessage(music_message::stop);
    EXPECT_FALSE(Music().running);
    EXPECT_EQ(Music().music_sound, nullptr);
    EXPECT_EQ(Music().start_time, 0u);
    EXPECT_TRUE(GetDirectSound()->sounds.empty());
    EXPECT_EQ(SendMusicMessage(music_message::elapsed), 0);
}

TEST_F(MusicTest, ShortTrackLoopsInItsOwnBufferAndPausesAndVolume) {
    const std::u16string path = music("short.wav", 100000, 0x44);
    play(music_loop, path);
    ASSERT_TRUE(wait_running());
    {
        std::lock_guard guard(SoundLock());
        // A track smaller than the ring gets a buffer of exactly its own size, which loops by
        // itself.
        EXPECT_EQ(Music().music_sound->buffer->bytes(), 100000u) << "no streaming";
    }
    EXPECT_EQ(status(), audio::status_playing | audio::status_looping);

    const std::int32_t first = sound_id();
    std::u16string upper = path;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; });
    play(music_loop, upper);
    EXPECT_EQ(sound_id(), first) << "the same track in another case changes nothing";

    SetMusicPaused(true);
    // A status of 0 means stopped, not just silent; the resume has to bring back the looping flag
    // as well.
    EXPECT_EQ(status(), 0u);
    EXPECT_EQ(SendMusicMessage(music_message::elapsed), 0) << "0 while paused";
    SetMusicPaused(false);
    EXPECT_EQ(status(), audio::status_playing | audio::status_looping);

    SendMusicMessage(music_message::volume, 5000);
    EXPECT_EQ(Music().current_volume, 5000);
    {
        std::lock_guard guard(SoundLock());
        // Volumes run from 0 to 10000, so 5000 is the linear 0.5.
        EXPECT_EQ(Music().music_sound->volume, LinearToDirectSoundVolume(0.5));
    }
    Music().volume_cap = 0;
    SendMusicMessage(music_message::volume, 5000);
    {
        std::lock_guard guard(SoundLock());
        // The lower of cap and volume counts. A cap of 0 gives -10000, DirectSound's lowest
        // volume, in hundredths of a decibel.
        EXPECT_EQ(Music().music_sound->volume, -10000) << "held down by the cap";
    }
    Music().volume_cap = 10000;
    // The current volume is 5000, so the 8000 seen after the stop can only come from the target.
    Music().target_volume = 8000;
    StopMusic();
    EXPECT_EQ(Music().current_volume, 8000) << "stopping puts the target volume back";
}

TEST_F(MusicTest, PausedBeforeTheRequestStartsOnlyWithTheResume) {
    const std::u16string path = music("later.wav", 100000, 0x55);
    // Set before any sound exists, so the request itself must respect it: running becomes true
    // while the buffer stays stopped.
    Music().paused = true;
    play(music_loop, path);
    ASSERT_TRUE(wait_running());
    EXPECT_EQ(status(), 0u);
    EXPECT_EQ(SendMusicMessage(music_message::elapsed), 0);
    SetMusicPaused(false);
    EXPECT_TRUE(status() & audio::status_playing);
    // Right after the resume the elapsed time may still be 0, hence the polling.
    EXPECT_TRUE(wait_until([] { return SendMusicMessage(music_message::elapsed) > 0; }, 1s));
}

TEST_F(MusicTest, ReleasedDeviceEndsTheStreamAndNoDeviceNoWindow) {
    // The track is larger than the ring, so a thread is streaming when the device goes away.
    play(music_play_once, music("gone.wav", 600000, 0x66));
    ASSERT_TRUE(wait_running());
    DirectSound::Release();
    ASSERT_TRUE(wait_until([] { return Music().thread_done.load(); }, 2s)) << "the thread leaves by itself";
    EXPECT_EQ(Music().music_sound, nullptr);
    DestroyMusicWindow();
    EXPECT_FALSE(CreateMusicWindow(nullptr)) << "no sound device, no music window";
    play(music_loop, music("none.wav", 1000, 0));
    // With no window the request starts no thread.
    EXPECT_FALSE(Music().thread.joinable());
}

TEST_F(MusicTest, AThreadThatWillNotStopIsLoggedAndTheCallerGoesOn) {
    play(music_loop, music("stuck.wav", 600000, 0x22));
    ASSERT_TRUE(wait_running());
    // Another thread holds the sound lock, so the stream thread cannot get
    // past its release of the buffer once asked to stop.
    std::promise<void> held, release;
    std::thread holder([&] {
        std::lock_guard guard(SoundLock());
        held.set_value();
        release.get_future().wait();
    });
    // The lock must be held before the window is destroyed, or the thread could stop in the normal
    // way and the test would prove nothing.
    held.get_future().wait();
    // Runs on a thread of its own so that the test can time it and still free the lock if it does
    // not return.
    auto destroyed = std::async(std::launch::async, [] { DestroyMusicWindow(); });
    const bool returned = destroyed.wait_for(5s) == std::future_status::ready;
    // The lock is freed and the holder joined before the ASSERT, since a failing ASSERT leaves the
    // test and destroying a std::thread that is still joinable ends the process.
    release.set_value();
    holder.join();
    ASSERT_TRUE(returned) << "the window's end waited on the thread without bound";
    EXPECT_NE(log_text().find(u"the stream thread did not stop"), std::u16string::npos);
    // The thread was let go instead of joined, so only thread_done tells when it has left.
    EXPECT_FALSE(Music().thread.joinable());
    // Freed, the thread leaves by itself, and a new window plays again.
    ASSERT_TRUE(wait_until([] { return Music().thread_done.load(); }, 2s));
    EXPECT_EQ(Music().music_sound, nullptr);
    ASSERT_TRUE(CreateMusicWindow(nullptr));
    play(music_loop, music("after.wav", 1000, 0x33));
    EXPECT_TRUE(wait_running());
}

}  // namespace
