/*
 * Checks the sound layer: how a sound's own volume combines with the master volume, how timers
 * drive fades and stop watches, how names and handles behave, and how WAV, Ogg and MP3 files load.
 * Tests that need a device call open_sound first and then reach it through GetDirectSound, whose
 * list of sounds and whose timers are shared state that the checks read directly. Timer procedures
 * are called by hand with a sound's timer id, so fades and watches advance by counted ticks and
 * not by elapsed time. The gain and decoding tests work on plain byte vectors and do not call
 * open_sound.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include "sound_fixture.h"

namespace {

using namespace shell;
namespace audio = platform::audio;
namespace hr = platform::hr;

class DSSoundTest : public SoundTest {
protected:
    // A sound of silence: mono 16-bit at 8,000 Hz.
    DSSound* make_sound(double seconds, std::uint32_t flags = audio::caps_ctrl_volume) {
        DSSound* sound = nullptr;
        // One second is 8,000 samples of 2 bytes, hence the factor 16000: 0.1 s gives 1,600 zero
        // bytes and 0.5 s gives 8,000. Tests that check durations or cursors rely on this size.
        const std::vector<std::uint8_t> data(static_cast<std::size_t>(seconds * 16000), 0);
        EXPECT_EQ(GetDirectSound()->CreateBuffer(sound, flags, audio::pcm_format(1, 8000, 16), data.data(),
                                                 static_cast<std::uint32_t>(data.size())),
                  hr::s_ok);
        return sound;
    }
    // Reads the i-th 16-bit sample, low byte first. The cast restores the sign: bytes 0x18 and
    // 0xFC join to 0xFC18, which becomes -1000.
    static std::int16_t sample16(const std::vector<std::uint8_t>& data, std::size_t i) {
        return static_cast<std::int16_t>(data[2 * i] | data[2 * i + 1] << 8);
    }
};

TEST_F(DSSoundTest, EffectiveVolumeIsTheLeastOfVolumeCapAndMaster) {
    // Set before open_sound on purpose: the value is remembered without a device, but opening one
    // puts the master volume back to 0, so a caller has to set it again afterwards.
    SetMasterSoundVolume(-700);
    EXPECT_EQ(GetMasterSoundVolume(), -700) << "kept while there is no device";
    open_sound();
    EXPECT_EQ(GetMasterSoundVolume(), 0) << "a new device starts at full";

    DSSound* sound = make_sound(0.1);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->reference_count, 1);
    EXPECT_EQ(sound->creation_flags, audio::caps_ctrl_volume);
    sound->SetVolume(-500);
    EXPECT_EQ(sound->buffer->volume(), -500);

    // The buffer gets the lower of the sound's own volume and the cap. With -500 and a cap of
    // -1000 it plays at -1000, and raising the cap to 0 brings back -500, because the sound's own
    // volume was kept apart.
    SetMasterSoundVolume(-1000);
    EXPECT_EQ(sound->cap, -1000);
    EXPECT_EQ(sound->buffer->volume(), -1000);
    SetMasterSoundVolume(0);
    EXPECT_EQ(sound->cap, 0);
    EXPECT_EQ(sound->buffer->volume(), -500);

    // One sound exists before the master volume changes and one is made after it, so both paths
    // are covered: the change reaches existing buffers, and creation applies the current master
    // volume.
    DSSound* quiet = make_sound(0.1);
    SetMasterSoundVolume(-300);
    DSSound* later = make_sound(0.1);
    EXPECT_EQ(later->buffer->volume(), -300) << "a new buffer starts at the master volume";
    EXPECT_EQ(quiet->buffer->volume(), -300);
    EXPECT_EQ(later->id, quiet->id + 1);
}

// A fade is 100 ticks: the interval is the duration divided by 100, and the step is the distance
// divided by 100 in integers. The last tick sets the target itself, which makes up for whatever
// the division dropped.
TEST_F(DSSoundTest, FadeStepsAndTheirLastTick) {
    open_sound();
    struct case_t {
        std::int32_t start, target;
        std::uint32_t duration_ms, interval_ms;
        std::int32_t step, after_99;
    };
    // First row: 2000 / 100 is a tick each 20 ms, -1000 / 100 is a step of -10, and 99 steps reach
    // -990. Third row: (-1000 + 3000) / 100 is 20, and -3000 + 99 * 20 is -1020.
    const case_t cases[] = {
        {0, -1000, 2000, 20, -10, -990},
        {0, -50, 1000, 10, 0, 0},        // integer steps of 0: only the last tick moves
        {-3000, -1000, 500, 5, 20, -1020},
    };
    for (const case_t& c : cases) {
        DSSound* sound = make_sound(0.1);
        sound->SetVolume(c.start);
        sound->StartFade(c.target, c.duration_ms);
        EXPECT_EQ(sound->fade_step, c.step);
        EXPECT_EQ(GetDirectSound()->timers.interval(sound->timer_id()), c.interval_ms);
        // Stops one tick short of the end, so the stepped value and the still active timer can be
        // seen before the final tick sets the target and ends the timer.
        for (int tick = 0; tick < 99; ++tick) DSSound::TimerProc(sound->timer_id());
        EXPECT_EQ(sound->volume, c.after_99) << c.target;
        EXPECT_EQ(sound->buffer->volume(), c.after_99);
        EXPECT_TRUE(GetDirectSound()->timers.active(sound->timer_id()));
        DSSound::TimerProc(sound->timer_id());
        EXPECT_EQ(sound->volume, c.target) << "the last tick lands on the target";
        EXPECT_EQ(sound->buffer->volume(), c.target);
        EXPECT_FALSE(GetDirectSound()->timers.active(sound->timer_id()));
        sound->Release();
    }
}

TEST_F(DSSoundTest, TimersRunWhenDueAndNeverCatchUp) {
    // Static because the timer callbacks below capture nothing and still have to reach it. It
    // outlives one run of the test, so it is cleared before use.
    static std::vector<std::uint32_t> calls;
    calls.clear();
    sound_timers_t timers;
    // An hour ahead: the timers' own clock tick, which dispatches at the
    // real time, never finds them due, however slowly this test runs.
    const double now = GetTimeSeconds() + 3600.0;
    // Timer 7 waits 20 ms and timer 8 asks for 0. At 15 ms only 8 has run; at 1 s both are overdue
    // and run once each, giving 3 calls in all; 1 ms later neither is due again.
    timers.set(7, 20, [](std::uint32_t id) { calls.push_back(id); }, now);
    timers.set(8, 0, [](std::uint32_t id) { calls.push_back(id); }, now);
    timers.dispatch(now);
    EXPECT_TRUE(calls.empty());
    timers.dispatch(now + 0.015);
    EXPECT_EQ(calls, std::vector<std::uint32_t>({8})) << "an interval of 0 runs at the smallest period";
    timers.dispatch(now + 1.0);
    timers.dispatch(now + 1.001);
    EXPECT_EQ(calls.size(), 3u) << "a late timer ticks once, then waits its interval again";
    timers.kill(7);
    timers.kill(8);
    timers.dispatch(now + 5.0);
    EXPECT_EQ(calls.size(), 3u);
}

// A watch is a 1000 ms timer that looks whether its sound has stopped. While the sound plays, a
// tick changes nothing; after that, one kind of watch deletes the sound and the other gives up one
// reference and ends its timer.
TEST_F(DSSoundTest, StopWatchesDeleteOrReleaseOnceStopped) {
    open_sound();
    DirectSound* device = GetDirectSound();
    DSSound* deleted = make_sound(0.05);
    ASSERT_EQ(deleted->PlayAndDelete(), hr::s_ok);
    const std::uint32_t delete_timer = deleted->timer_id();
    EXPECT_EQ(device->timers.interval(delete_timer), 1000u);
    DSSound::DeleteWatchProc(delete_timer);
    EXPECT_TRUE(device->IsRegistered(deleted)) << "still playing";

    DSSound* released = make_sound(0.05);
    // The second reference keeps the sound alive through ReleaseWatchProc: the count goes from 2
    // to 1, so the object can still be inspected and used for the fade below.
    released->AddRef();
    ASSERT_EQ(released->PlayAndRelease(), hr::s_ok);
    const std::uint32_t release_timer = released->timer_id();

    ASSERT_TRUE(wait_until([&] { return !(released->GetStatus() & audio::status_playing); }, std::chrono::seconds(3)));
    ASSERT_TRUE(wait_until([&] { return !(deleted->GetStatus() & audio::status_playing); }, std::chrono::seconds(3)));
    DSSound::DeleteWatchProc(delete_timer);
    // The sound is gone by now, so the pointer serves only as a value to look up and must not be
    // dereferenced.
    EXPECT_FALSE(device->IsRegistered(deleted));
    DSSound::ReleaseWatchProc(release_timer);
    ASSERT_TRUE(device->IsRegistered(released));
    EXPECT_EQ(released->reference_count, 1) << "one reference went";
    EXPECT_FALSE(device->timers.active(release_timer));

    // A fade takes the watch's timer over.
    released->PlayAndRelease();
    // The fade replaces the watch's 1000 ms interval with 100 / 100 = 1 ms on the sound's timer
    // id. The tick that follows is a fade step, so no reference is given up.
    released->StartFade(-100, 100);
    DSSound::TimerProc(released->timer_id());
    EXPECT_TRUE(device->IsRegistered(released));
    EXPECT_EQ(device->timers.interval(released->timer_id()), 1u);
}

TEST_F(DSSoundTest, PositionDurationAndNames) {
    open_sound();
    DSSound* sound = make_sound(0.5);
    // Starts at a value that no duration can have, so a call that left it unwritten would show.
    double seconds = -1.0;
    EXPECT_EQ(sound->GetDuration(seconds), hr::s_ok);
    EXPECT_DOUBLE_EQ(seconds, 0.5);
    EXPECT_EQ(sound->GetCurrentPosition(seconds), hr::s_ok);
    EXPECT_DOUBLE_EQ(seconds, 0.5) << "stopped: the whole length";
    // The reported position behaves like the time still to play: the whole length when stopped,
    // infinity when looping, and something above 0 and up to 0.5 s when playing once.
    sound->Play(audio::play_looping);
    EXPECT_EQ(sound->GetCurrentPosition(seconds), hr::s_ok);
    EXPECT_EQ(seconds, std::numeric_limits<double>::infinity());
    sound->Play(0);
    EXPECT_EQ(sound->GetCurrentPosition(seconds), hr::s_ok);
    EXPECT_GT(seconds, 0.0);
    EXPECT_LE(seconds, 0.5);
    // 12345 lies outside the 8,000-byte buffer, so the check below also shows that the cursor was
    // really written.
    std::uint32_t cursor = 12345;
    EXPECT_EQ(sound->GetPlayCursor(&cursor), hr::s_ok);
    EXPECT_LT(cursor, 8000u);

    EXPECT_EQ(sound->SetName(u"bgm"), hr::s_ok);
    DSSound* other = make_sound(0.1);
    other->SetName(u"bgm");
    EXPECT_EQ(FindSoundByName(u"bgm"), sound) << "the first in creation order";
    EXPECT_EQ(FindSoundByName(u"BGM"), nullptr) << "names compare exactly";
    // A null name returns an error code and still clears the old name, which is why the search
    // then moves on to the second sound called bgm.
    EXPECT_EQ(sound->SetName(nullptr), hr::e_outofmemory);
    EXPECT_FALSE(sound->name());
    EXPECT_EQ(FindSoundByName(u"bgm"), other);
}

TEST_F(DSSoundTest, SecondInitializeDestroysTheFirstDevicesSounds) {
    open_sound();
    DSSound* sound = make_sound(0.1);
    sound->SetName(u"old");
    // The handle outlives its sound here: opening the device again empties the list of sounds, and
    // the later reset has to cope with that.
    sound_handle_t handle = MakeSoundHandle(sound);
    open_sound();
    EXPECT_TRUE(GetDirectSound()->sounds.empty());
    EXPECT_EQ(FindSoundByName(u"old"), nullptr);
    handle.reset();  // its sound is gone already: nothing to release

    DSSound* kept = make_sound(0.1);
    kept->AddRef();
    {
        // The handle takes over a reference and adds none: the count is 2 after AddRef, and
        // leaving the block brings it to 1.
        sound_handle_t h = MakeSoundHandle(kept);
    }
    EXPECT_EQ(kept->reference_count, 1) << "the last handle released once";
    DirectSound::Release();
    EXPECT_EQ(GetDirectSound(), nullptr);
    EXPECT_EQ(PlaySoundFile(0, u"x.wav", 0x80, 1.0f), hr::e_fail);
    EXPECT_EQ(FindSoundByName(u"old"), nullptr);
}

TEST_F(DSSoundTest, GainTruncatesAndSaturates) {
    struct case_t {
        std::int16_t in;
        float gain;
        std::int16_t out;
    };
    // Products are cut toward zero, so 3 * 0.5 = 1.5 gives 1 and -3 * 0.5 gives -1. Values beyond
    // the 16-bit range stop at its ends: 20000 * 2 becomes 32767.
    const case_t cases16[] = {{20000, 2.0f, 32767}, {-20000, 2.0f, -32768}, {1000, 2.0f, 2000},
                              {3, 0.5f, 1},         {-3, 0.5f, -1},         {-32768, 1.5f, -32768}};
    for (const case_t& c : cases16) {
        std::vector<std::uint8_t> data {static_cast<std::uint8_t>(c.in & 0xFF), static_cast<std::uint8_t>((c.in >> 8) & 0xFF)};
        ApplyGain(data.data(), data.size(), 16, c.gain);
        EXPECT_EQ(sample16(data, 0), c.out) << c.in << " x " << c.gain;
    }
    struct case8_t {
        std::uint8_t in;
        float gain;
        std::uint8_t out;
    };
    // 8-bit samples are unsigned with silence at 128, so the gain acts on the distance from 128:
    // 200 is 72 above, doubled 144, and 272 is held at 255. For 125 the distance -3 becomes -1,
    // which gives 127.
    const case8_t cases8[] = {{200, 2.0f, 255}, {10, 2.0f, 0}, {128, 3.0f, 128}, {131, 0.5f, 129}, {125, 0.5f, 127}};
    for (const case8_t& c : cases8) {
        std::uint8_t v = c.in;
        ApplyGain(&v, 1, 8, c.gain);
        EXPECT_EQ(v, c.out) << int(c.in) << " x " << c.gain;
    }
}

TEST_F(DSSoundTest, LoadWaveDataDecodesEachKindToItsSampleCount) {
    // 11,025 frames of 2 bytes make 22,050 bytes in mono and 44,100 in stereo. The count is no
    // multiple of the 1,152 samples of an MP3 frame, so an exact match means the padding was
    // dropped.
    const int frames = 11025;
    struct case_t {
        const char* file;
        std::vector<std::uint8_t> bytes;
        int channels;
    };
    const case_t cases[] = {
        {"a.wav", audio_fixtures::make_wav(2, 22050, 16, audio_fixtures::ramp16(2, frames)), 2},
        {"b.ogg", audio_fixtures::make_ogg(1, 44100, frames), 1},
        {"c.mp3", audio_fixtures::make_mp3(2, 44100, frames), 2},
    };
    for (const case_t& c : cases) {
        const std::u16string path = game_path(write(std::string("sound/") + c.file, c.bytes));
        audio::wave_format_t format;
        std::vector<std::uint8_t> data;
        const std::uint32_t n = LoadWaveData(path.c_str(), &format, &data, 1.0f);
        EXPECT_EQ(n, static_cast<std::uint32_t>(frames * c.channels * 2)) << c.file;
        EXPECT_EQ(data.size(), n) << c.file;
        EXPECT_EQ(format.format_tag, audio::wave_format_pcm);
        EXPECT_EQ(format.channels, c.channels);
        EXPECT_EQ(format.bits_per_sample, 16);
        EXPECT_EQ(format.avg_bytes_per_sec, format.samples_per_sec * format.block_align);
        // The length alone, and a first part.
        EXPECT_EQ(LoadWaveData(path.c_str(), &format, nullptr, 1.0f), n) << c.file;
        EXPECT_EQ(LoadWaveData(path.c_str(), nullptr, &data, 4000, 1.0f), 4000u) << c.file;
        EXPECT_EQ(data.size(), 4000u);
    }

    // The gain reaches the decoded samples.
    const std::u16string wav = game_path(program_ / "sound" / "a.wav");
    std::vector<std::uint8_t> plain, loud;
    LoadWaveData(wav.c_str(), nullptr, &plain, 1.0f);
    LoadWaveData(wav.c_str(), nullptr, &loud, 2.0f);
    ASSERT_EQ(plain.size(), loud.size());
    for (std::size_t i = 0; i < 50; ++i) {
        const int doubled = std::clamp(2 * sample16(plain, i), -32768, 32767);
        EXPECT_EQ(sample16(loud, i), doubled) << i;
    }
}

TEST_F(DSSoundTest, BadFilesAreRefusedWithALogLine) {
    open_sound();
    const auto pcm = audio_fixtures::ramp16(1, 100);
    // The header claims 1,000,000 bytes of samples while the 100 samples take just 200, so the
    // stated length runs past the end of the file.
    const std::u16string past_end =
        game_path(write("sound/long.wav", audio_fixtures::make_wav(1, 8000, 16, pcm, 1000000)));
    auto mp3 = audio_fixtures::make_mp3(1, 44100, 2000);
    mp3[2] |= 0x0C;  // the reserved sampling index
    const std::u16string reserved = game_path(write("sound/rate.mp3", mp3));
    const std::u16string empty = game_path(write("sound/empty.wav", audio_fixtures::make_wav(1, 8000, 16, {})));

    std::vector<std::uint8_t> data;
    EXPECT_EQ(LoadWaveData(past_end.c_str(), nullptr, &data, 1.0f), 0u);
    EXPECT_EQ(LoadWaveData(past_end.c_str(), nullptr, nullptr, 1.0f), 0u) << "a header read checks the length too";
    EXPECT_EQ(LoadWaveData(reserved.c_str(), nullptr, &data, 1.0f), 0u);
    EXPECT_EQ(LoadWaveData(u"/nonexistent/none.wav", nullptr, &data, 1.0f), 0u);
    // An empty but well-formed WAV has nothing to put in a buffer. The call must fail, leave the
    // pointer null and leave no half-made sound in the device's list.
    DSSound* sound = nullptr;
    EXPECT_EQ(GetDirectSound()->CreateWaveBuffer(empty.c_str(), sound, 0x80, 0, 1.0f), hr::e_fail);
    EXPECT_EQ(sound, nullptr);
    EXPECT_TRUE(GetDirectSound()->sounds.empty());

    const std::string log = log_utf8();
    EXPECT_NE(log.find("dslib:WAV Error(" + platform::text::utf16_to_utf8(past_end) + ")"), std::string::npos) << log;
    EXPECT_NE(log.find("dslib:ACM Error(" + platform::text::utf16_to_utf8(reserved) + "): "), std::string::npos) << log;
    EXPECT_NE(log.find("DirectSound::CreateWaveBuffer: "), std::string::npos) << log;
    EXPECT_NE(log.find(platform::text::utf16_to_utf8(empty)), std::string::npos);
}

TEST_F(DSSoundTest, ByteLimitPastTheDataLeavesSilence) {
    open_sound();
    const std::u16string path = game_path(write("sound/short.wav", flat_wav(1, 8000, 1000, 0x11)));
    DSSound* sound = nullptr;
    // The limit of 4000 sets the buffer size even though the file holds 1000 bytes. The remaining
    // 3000 must read as zero, which is silence in 16-bit samples.
    ASSERT_EQ(GetDirectSound()->CreateWaveBuffer(path.c_str(), sound, 0x80, 4000, 1.0f), hr::s_ok);
    ASSERT_EQ(sound->buffer->bytes(), 4000u);
    audio::lock_t parts;
    ASSERT_EQ(sound->buffer->lock(0, 4000, parts), hr::s_ok);
    EXPECT_EQ(std::count(parts.part1, parts.part1 + 1000, 0x11), 1000);
    EXPECT_EQ(std::count(parts.part1 + 1000, parts.part1 + 4000, 0), 3000);
    sound->buffer->unlock(parts);

    // PlaySoundFile plays once at the volume asked for and deletes the sound when it ends.
    ASSERT_EQ(PlaySoundFile(-800, path.c_str(), 0x80, 1.0f), hr::s_ok);
    // Sounds are listed in creation order, so the last entry is the one PlaySoundFile has just
    // made. Its active timer is the watch that deletes it later.
    DSSound* played = GetDirectSound()->sounds.back();
    EXPECT_EQ(played->volume, -800);
    EXPECT_TRUE(GetDirectSound()->timers.active(played->timer_id()));
}

}  // namespace
