// The scenario's music and sound commands on the real sound device (OpenAL
// Soft's null output) and the real music window, with sound files written
// for each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include <lua.hpp>

#include "adv/adv_entry.h"
#include "adv/adv_runtime.h"
#include "adv/adv_start.h"
#include "adv/message_pages.h"
#include "adv/scenario_joins.h"
#include "adv/sound_commands.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/sound_fixture.h"
#include "script/script_call.h"
#include "script/script_host.h"
#include "script/script_vars.h"

namespace {

using namespace std::chrono_literals;
using shell::Music;

constexpr std::int32_t full = 10000;

class SoundCommandsTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        open_sound();
        ASSERT_TRUE(shell::CreateMusicWindow(nullptr));
        shell::Shell().music_kind = 1;
        ProcessSettings().sound_level = full;
        ProcessSettings().music_level = full;
        adv::ResetSystemFlags();
        adv::ResetScenarioJoins();
        reset_commands();
        write("sound/rain.wav", flat_wav(1, 22050, 44100, 0));
        write("sound/bell.wav", flat_wav(1, 22050, 44100, 0));
    }
    void TearDown() override {
        reset_commands();
        adv::ResetSystemFlags();
        SoundTest::TearDown();
    }
    static void reset_commands() {
        adv::StopAllSounds();
        adv::ResetSoundCommands();
        adv::LoadReplay() = adv::load_replay_t{};
        ClearScriptLocalVars();
    }

    void music_file(int number) {
        char name[32];
        std::snprintf(name, sizeof name, "music/bgm%02da.wav", number);
        write(name, flat_wav(2, 44100, 400000, 0));
    }
    static std::int32_t music_sound_id() {
        std::lock_guard guard(shell::SoundLock());
        return Music().music_sound ? Music().music_sound->id : -1;
    }
    // The id of the music sound once a track runs; -1 when none starts.
    static std::int32_t wait_music() {
        if (!wait_until([] { return Music().running.load() && music_sound_id() >= 0; }, 3s)) return -1;
        return music_sound_id();
    }
    static std::u16string music_path() {
        std::lock_guard guard(Music().lock);
        return Music().current_path;
    }
    static std::int32_t music_number() { return GetScriptVar(adv::music_number_variable); }
    static std::size_t sound_count() {
        std::lock_guard guard(shell::SoundLock());
        return shell::GetDirectSound()->sounds.size();
    }
    // The sounds the scenario made (the music's stream is a sound too).
    static std::size_t scenario_sound_count() {
        std::lock_guard guard(shell::SoundLock());
        const auto& sounds = shell::GetDirectSound()->sounds;
        return static_cast<std::size_t>(
            std::count_if(sounds.begin(), sounds.end(), [](const shell::DSSound* s) { return s->category == 1; }));
    }
    static shell::DSSound* channel(const char16_t* name) { return shell::FindSoundByName(name); }
};

// The same number twice keeps its track; a load's request restarts it once.
TEST_F(SoundCommandsTest, TheSameMusicKeepsPlayingAndALoadRestartsItOnce) {
    music_file(3);
    adv::AdvPlayMusic(3, shell::music_loop, 100);
    const std::int32_t first = wait_music();
    ASSERT_GE(first, 0);
    EXPECT_EQ(music_number(), 3);
    EXPECT_NE(music_path().find(u"bgm03a.wav"), std::u16string::npos);

    adv::AdvPlayMusic(3, shell::music_loop, 100);
    EXPECT_EQ(music_sound_id(), first);

    adv::RestoreAfterLoad();  // stops the music and asks for the restart
    EXPECT_TRUE(adv::MusicRestartRequested());
    adv::AdvPlayMusic(3, shell::music_loop, 100);
    EXPECT_FALSE(adv::MusicRestartRequested());
    const std::int32_t restarted = wait_music();
    ASSERT_GE(restarted, 0);
    EXPECT_NE(restarted, first);

    adv::AdvPlayMusic(3, shell::music_loop, 100);
    EXPECT_EQ(music_sound_id(), restarted);
}

TEST_F(SoundCommandsTest, MusicVolumeIsAShareOfTheMusicChannelAndNumberZeroStops) {
    ProcessSettings().music_level = 8000;
    music_file(4);
    adv::AdvPlayMusic(4, shell::music_play_once, 50);
    ASSERT_GE(wait_music(), 0);
    EXPECT_EQ(Music().current_volume, 4000);
    EXPECT_FALSE(Music().paused);

    adv::AdvPlayMusic(0, 0, 100);
    EXPECT_FALSE(Music().running);
    EXPECT_EQ(music_number(), 0);

    adv::AdvPlayMusic(4, shell::music_play_once, 100);
    ASSERT_GE(wait_music(), 0);
    adv::AdvStopMusic();
    EXPECT_FALSE(Music().running);
    EXPECT_EQ(music_number(), 0);
}

// The music window plays files only: a numbered-track source gets no play
// request (whose path argument a number would stand in for).
TEST_F(SoundCommandsTest, ATrackSourceGetsNoPlayRequest) {
    music_file(3);
    shell::Shell().music_kind = 2;
    adv::AdvPlayMusic(3, shell::music_loop, 100);
    EXPECT_EQ(music_number(), 3);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(Music().running);
}

// While skipping the fade reaches its target at its first 50 ms step.
TEST_F(SoundCommandsTest, VolumeWhileSkippingArrivesInOneStep) {
    music_file(2);
    adv::AdvPlayMusic(2, shell::music_loop, 100);
    ASSERT_GE(wait_music(), 0);
    struct case_t {
        bool skipping;
        std::int32_t percentage;
        std::int32_t after_one_step;
    };
    const case_t cases[] = {{true, 25, 2500}, {false, 0, 9833}};  // 60 steps of -166.67, truncated
    for (const case_t& c : cases) {
        Music().current_volume = full;
        adv::StoreSystemFlag(adv::system_flag::msg_skip_flag, c.skipping);
        adv::AdvSetMusicVolume(c.percentage, 3.0);
        shell::SendMusicMessage(shell::music_message::timer, shell::music_fade_timer_id);
        EXPECT_EQ(Music().current_volume, c.after_one_step) << c.skipping;
        EXPECT_EQ(Music().timers.active(shell::music_fade_timer_id), !c.skipping);
    }
}

// A load replay only records the music; its end plays what was recorded.
TEST_F(SoundCommandsTest, AReplayRecordsTheMusicAndItsEndPlaysIt) {
    music_file(5);
    adv::load_replay_t& replay = adv::LoadReplay();
    replay.running = true;
    adv::RequestMusicRestart();
    adv::AdvPlayMusic(5, shell::music_loop, 70);
    adv::AdvSetMusicVolume(40, 1.0);
    EXPECT_FALSE(Music().running);
    EXPECT_EQ(music_number(), 5);
    EXPECT_EQ(replay.music_number, 5);
    EXPECT_EQ(replay.music_mode, shell::music_loop);
    EXPECT_EQ(replay.music_volume, 40);
    EXPECT_TRUE(adv::MusicRestartRequested());  // kept for the replay's end

    replay.running = false;
    adv::RestoreReplayMusic();
    ASSERT_GE(wait_music(), 0);
    EXPECT_EQ(Music().current_volume, 4000);
    EXPECT_EQ(music_number(), 5);

    // A stop during the next replay stops the music at its end.
    replay = adv::load_replay_t{};
    replay.running = true;
    adv::AdvStopMusic();
    EXPECT_TRUE(Music().running);
    EXPECT_EQ(replay.music_number, 0);
    replay.running = false;
    adv::RestoreReplayMusic();
    EXPECT_FALSE(Music().running);
    EXPECT_EQ(music_number(), 0);
}

// A fast-forward that met no music command keeps the track; one that asked
// for another number plays it, though "MusicNo" already holds it.
TEST_F(SoundCommandsTest, AFastForwardKeepsOrChangesTheMusic) {
    music_file(3);
    music_file(6);
    adv::AdvPlayMusic(3, shell::music_loop, 100);
    const std::int32_t first = wait_music();
    ASSERT_GE(first, 0);

    adv::load_replay_t& replay = adv::LoadReplay();
    replay = adv::load_replay_t{};
    replay.fast_forward = true;
    adv::RestoreReplayMusic();
    EXPECT_EQ(music_sound_id(), first);
    EXPECT_EQ(music_number(), 3);

    replay.running = true;
    adv::AdvPlayMusic(6, shell::music_loop, 100);
    replay.running = false;
    adv::RestoreReplayMusic();
    ASSERT_GE(wait_music(), 0);
    EXPECT_NE(music_path().find(u"bgm06a.wav"), std::u16string::npos);
}

// The runtime reset forgets the track it stopped: after a restart, a
// fast-forward that asks for the same number plays it.
TEST_F(SoundCommandsTest, AfterARestartAFastForwardPlaysTheSameNumber) {
    music_file(3);
    adv::AdvPlayMusic(3, shell::music_loop, 100);
    const std::int32_t first = wait_music();
    ASSERT_GE(first, 0);

    const auto& steps = adv::ResetAdvRuntimeSteps();
    const auto sounds = std::find_if(steps.begin(), steps.end(), [](const adv::reset_step_t& step) {
        return std::string_view(step.name) == "sounds, script state, replay";
    });
    ASSERT_NE(sounds, steps.end());
    sounds->run();
    EXPECT_FALSE(Music().running);

    adv::load_replay_t& replay = adv::LoadReplay();
    replay.fast_forward = true;
    replay.running = true;
    adv::AdvPlayMusic(3, shell::music_loop, 100);
    replay.running = false;
    adv::RestoreReplayMusic();
    const std::int32_t again = wait_music();
    ASSERT_GE(again, 0);
    EXPECT_NE(again, first);
    EXPECT_EQ(music_number(), 3);
}

// A volume a fast-forward met reaches the track it keeps: alone, or after
// plays that came back to the track already playing.
TEST_F(SoundCommandsTest, AFastForwardAppliesTheVolumeItMet) {
    ProcessSettings().music_level = 8000;
    music_file(3);
    music_file(6);
    adv::AdvPlayMusic(3, shell::music_loop, 100);
    const std::int32_t first = wait_music();
    ASSERT_GE(first, 0);
    ASSERT_EQ(Music().current_volume, 8000);

    adv::load_replay_t& replay = adv::LoadReplay();
    struct case_t {
        bool plays_first;
        std::int32_t percentage;
        std::int32_t volume;
    };
    const case_t cases[] = {{false, 50, 4000}, {true, 25, 2000}};
    for (const case_t& c : cases) {
        replay = adv::load_replay_t{};
        replay.fast_forward = true;
        replay.running = true;
        if (c.plays_first) {
            adv::AdvPlayMusic(6, shell::music_loop, 100);
            adv::AdvPlayMusic(3, shell::music_loop, 100);
        }
        adv::AdvSetMusicVolume(c.percentage, 2.0);
        replay.running = false;
        adv::RestoreReplayMusic();
        shell::SendMusicMessage(shell::music_message::timer, shell::music_fade_timer_id);
        EXPECT_EQ(music_sound_id(), first) << c.plays_first;
        EXPECT_EQ(Music().current_volume, c.volume) << c.plays_first;
        EXPECT_EQ(music_number(), 3) << c.plays_first;
    }
}

TEST_F(SoundCommandsTest, ASoundTakesItsShareOfTheEffectVolume) {
    ProcessSettings().sound_level = 8000;
    adv::AdvPlaySound(u"bell", u"door", 50, 0);
    shell::DSSound* sound = channel(u"door");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->volume, 4000 - 10000);
    EXPECT_EQ(sound->percentage, 50);
    EXPECT_EQ(sound->GetStatus() & platform::audio::status_looping, 0u);
    EXPECT_TRUE(adv::LoopingSounds().empty());

    // A file that is not there is skipped.
    adv::AdvPlaySound(u"missing", u"none", 100, 1);
    EXPECT_EQ(channel(u"none"), nullptr);
    EXPECT_TRUE(adv::LoopingSounds().empty());
}

// A named sound over its looping namesake replaces it: one sound, one record.
TEST_F(SoundCommandsTest, ANamedSoundReplacesItsLoopingNamesake) {
    adv::AdvPlaySound(u"rain", u"weather", 100, -1);  // named: loops
    ASSERT_EQ(adv::LoopingSounds().size(), 1u);
    adv::AdvPlaySound(u"rain", u"weather", 60, 1);
    ASSERT_EQ(adv::LoopingSounds().size(), 1u);
    EXPECT_EQ(adv::LoopingSounds()[0].percentage, 60);
    EXPECT_EQ(adv::LoopingSounds()[0].channel, u"weather");
    EXPECT_EQ(adv::LoopingSounds()[0].file, u"rain");
    EXPECT_EQ(sound_count(), 1u);
    shell::DSSound* sound = channel(u"weather");
    ASSERT_NE(sound, nullptr);
    EXPECT_NE(sound->GetStatus() & platform::audio::status_looping, 0u);
}

// With the effect volume at 0 a one-shot is not made; a looping sound is.
TEST_F(SoundCommandsTest, SilentEffectsStillRecordLoopingSounds) {
    ProcessSettings().sound_level = 0;
    adv::AdvPlaySound(u"bell", u"", 100, 0);
    EXPECT_EQ(sound_count(), 0u);
    adv::AdvPlaySound(u"rain", u"weather", 100, 1);
    ASSERT_EQ(adv::LoopingSounds().size(), 1u);
    ASSERT_NE(channel(u"weather"), nullptr);
    EXPECT_EQ(channel(u"weather")->volume, -10000);
}

// A load replay starts looping sounds only; its end plays them again.
TEST_F(SoundCommandsTest, AReplayStartsOnlyLoopingSoundsAndItsEndPlaysThemAgain) {
    adv::LoadReplay().running = true;
    adv::AdvPlaySound(u"bell", u"", 100, 0);
    adv::AdvPlaySound(u"bell", u"door", 100, 2);
    EXPECT_EQ(sound_count(), 0u);
    adv::AdvPlaySound(u"rain", u"weather", 30, 1);
    ASSERT_EQ(sound_count(), 1u);
    const std::int32_t during = channel(u"weather")->id;
    adv::LoadReplay().running = false;

    adv::RestoreLoopingSounds();
    ASSERT_EQ(adv::LoopingSounds().size(), 1u);
    ASSERT_EQ(sound_count(), 1u);
    shell::DSSound* again = channel(u"weather");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->id, during);
    EXPECT_EQ(again->percentage, 30);
    EXPECT_NE(again->GetStatus() & platform::audio::status_playing, 0u);
}

TEST_F(SoundCommandsTest, StoppingOneChannelKeepsTheOthersInOrderAndEmptyStopsAll) {
    adv::AdvPlaySound(u"rain", u"a", 100, 1);
    adv::AdvPlaySound(u"rain", u"b", 100, 1);
    adv::AdvPlaySound(u"rain", u"c", 100, 1);
    adv::AdvPlaySound(u"bell", u"", 100, 0);
    ASSERT_EQ(sound_count(), 4u);

    adv::AdvStopSound(u"b");
    EXPECT_EQ(channel(u"b"), nullptr);
    ASSERT_EQ(adv::LoopingSounds().size(), 2u);
    EXPECT_EQ(adv::LoopingSounds()[0].channel, u"a");
    EXPECT_EQ(adv::LoopingSounds()[1].channel, u"c");
    adv::AdvStopSound(u"nobody");  // nothing of that name: nothing happens
    EXPECT_EQ(sound_count(), 3u);

    adv::AdvStopSound(u"");
    EXPECT_EQ(sound_count(), 0u);
    EXPECT_TRUE(adv::LoopingSounds().empty());
}

// The shell's pause stops the looping sounds where they are.
TEST_F(SoundCommandsTest, ThePauseStopsAndResumesLoopingSounds) {
    adv::AdvPlaySound(u"rain", u"weather", 100, 1);
    shell::DSSound* sound = channel(u"weather");
    ASSERT_NE(sound, nullptr);
    adv::SetLoopingSoundsPlaying(false);
    EXPECT_EQ(sound->GetStatus() & platform::audio::status_playing, 0u);
    adv::SetLoopingSoundsPlaying(true);
    EXPECT_NE(sound->GetStatus() & platform::audio::status_playing, 0u);
    EXPECT_NE(sound->GetStatus() & platform::audio::status_looping, 0u);
}

int end_page(lua_State*) {
    ++adv::SavePoints().page_counter;
    return 0;
}

// Each replayed step of the story starts its sounds and music and ends a
// page; the replay's end brings back the looping sound and the music with
// the master volume given back.
const char* const replay_story = R"(
function _story_jump_(label) end
function _story_loop_(label)
  _playsound("", "bell", 0, 100)
  _playsound("weather", "rain", 1, 40)
  _playmusic(3, 1, 100)
  end_page()
end
function _story_exist_(label) return label == "top" end
)";

TEST_F(SoundCommandsTest, ALoadReplayEndsWithItsMusicAndLoopingSounds) {
    music_file(3);
    const std::string story = replay_story;
    write("script/story.scb", std::vector<std::uint8_t>(story.begin(), story.end()));
    adv::InstallAdvServices();
    DestroyScriptHost();
    ASSERT_TRUE(CreateScriptHost());
    lua_register(GetScriptHost()->state, "end_page", &end_page);
    ASSERT_TRUE(ExecScript(GetScriptHost(), CreateFileName(DataFileNames, 6, u"story"), "top"));
    adv::SavePoints() = adv::save_points_t{};
    shell::SetMasterSoundVolume(-500);

    adv::RestoreAfterLoad();
    adv::SavePoints().page_counter = 2;
    ASSERT_TRUE(adv::ReplayToSavePoint());
    EXPECT_EQ(shell::GetMasterSoundVolume(), -500);
    // The one-shots were never made; the looping sound was made once per
    // step, replaced by its namesake, and played again at the end.
    EXPECT_EQ(scenario_sound_count(), 1u);
    ASSERT_EQ(adv::LoopingSounds().size(), 1u);
    ASSERT_NE(channel(u"weather"), nullptr);
    EXPECT_EQ(channel(u"weather")->percentage, 40);
    EXPECT_GE(wait_music(), 0);
    EXPECT_EQ(music_number(), 3);
    EXPECT_FALSE(adv::MusicRestartRequested());

    DestroyScriptHost();
    shell::SetMasterSoundVolume(0);
    adv::SavePoints() = adv::save_points_t{};
}

}  // namespace
