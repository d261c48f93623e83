// Voices on the null sound output: the volume rule, the voices of a page,
// the skip mode, the background-voice players and the script's voice
// functions. Voice files are silent WAVs of known length in the test's own
// voice folder.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "adv/adv_runtime.h"
#include "adv/adv_start.h"
#include "adv/advance_modes.h"
#include "adv/message_pages.h"
#include "adv/scenario_joins.h"
#include "adv/voices.h"
#include "app/registry_settings.h"
#include "app/sound_fixture.h"
#include "app/sound_front.h"
#include "olib/scenario_services.h"
#include "script/script_fixture.h"
#include "script/script_host.h"
#include "script/script_vars.h"

namespace {

constexpr int wav_rate = 8000;
constexpr int wav_bytes_per_second = wav_rate * 2;  // mono, 16 bits

// The voices, scenario joins, system flags and save points live behind free functions rather than
// in the fixture, so they outlast a test. The fixture resets them on both sides of each test to
// keep one test's voices or skip flag out of the next.
class VoicesTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        open_sound();
        reset_voices();
        // The channel levels are computed from the settings here because the expected volumes
        // below are derived from current_voice_level and back_level.
        ComputeChannelLevels(ProcessSettings());
    }
    void TearDown() override {
        // The adv state is reset before the base class takes down its own set-up, the reverse of
        // the order in SetUp.
        reset_voices();
        SoundTest::TearDown();
    }
    static void reset_voices() {
        adv::ClearBackVoices();
        adv::StopAllVoices();
        adv::ResetScenarioJoins();
        adv::ResetSystemFlags();
        adv::SavePoints() = {};
    }

    // A silent voice file of that length in the voice folder.
    void voice(const std::string& name, double seconds) {
        // The length becomes a byte count at 16000 bytes a second, so 2 seconds give 32000 bytes.
        // The cast drops any fraction, and an odd count would split a 16-bit sample, so whole
        // seconds are the simple choice.
        const auto bytes = static_cast<std::size_t>(seconds * wav_bytes_per_second);
        write("voice/" + name + ".wav", flat_wav(1, wav_rate, bytes, 0));
    }
    static bool plays(const shell::sound_handle_t& sound) {
        // An empty handle counts as not playing, so callers can pass a player's current voice
        // without checking it first.
        return sound && (sound->GetStatus() & platform::audio::status_playing) != 0;
    }
    static std::uint32_t stored(std::u16string_view key) {
        // The preset value matches no expectation, so a failed read also shows up in the caller's
        // comparison. EXPECT is used because ASSERT cannot stand in a function that returns a
        // value.
        std::uint32_t value = 0xDEAD;
        EXPECT_TRUE(RegReadValue(section_voice, key, value)) << "no value";
        return value;
    }
};

// Each row sets up the registry and the mute switch from nothing, asks for the volume, then plays
// the voice and checks the sound against that volume. A volume of 0 still makes PlayVoice return
// true, but no sound enters the playing list.
TEST_F(VoicesTest, TheVolumeRuleDecidesWhetherAndHowLoudAVoicePlays) {
    for (const char* name : {"_x", "*x", "Zz01", "Me01", "Ml01", "Tv01", "La01"}) voice(name, 10);
    struct row_t {
        const char* why;
        std::u16string name;
        std::uint32_t male, female;
        std::u16string key;  // a stored value of that row, when given
        // The stored word holds the volume in its low part and an off switch at 0x10000. The
        // TOVANE row stores 0x10000 | 80 and so expects 0, although its volume part is 80.
        std::uint32_t word;
        bool voice_muted;
        std::int32_t volume;
    } rows[] = {
        {"a leading _ plays at full volume", u"_x", 0, 0, u"", 0, false, 100},
        {"... even on a silent voice channel", u"_x", 1, 1, u"", 0, true, 100},
        {"a leading * never plays", u"*x", 1, 1, u"", 0, false, 0},
        {"a name of no row plays at 100", u"Zz01", 1, 1, u"", 0, false, 100},
        {"... unless the male voices are off", u"Zz01", 0, 1, u"", 0, false, 0},
        {"a female row follows the female switch", u"ml01", 1, 0, u"", 0, false, 0},
        {"its stored volume", u"Me01", 1, 1, u"MENS", 40, false, 40},
        {"its own switch off", u"Tv01", 1, 1, u"TOVANE", 0x10000 | 80, false, 0},
        {"its group switched off after it was stored", u"La01", 1, 0, u"LADIES", 80, false, 0},
        {"a silent voice channel", u"Me01", 1, 1, u"MENS", 100, true, 0},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_TRUE(RegWriteDword(section_voice, u"male", row.male));
        ASSERT_TRUE(RegWriteDword(section_voice, u"female", row.female));
        // Values left by an earlier row would decide this one too, so all of them go first. The
        // result is ignored because most rows never stored anything under most keys.
        for (const auto& c : DefaultVoiceCharacters()) (void)RegDeleteSettingValue(section_voice, c.value_name);
        if (!row.key.empty()) {
            ASSERT_TRUE(RegWriteDword(section_voice, row.key, row.word));
        }
        ProcessSettings().VoiceMute = row.voice_muted;
        // The levels are computed only after the mute switch is set, and the voice settings are
        // read only after the registry holds the row's values. Either call made earlier would work
        // on the previous row's state.
        ComputeChannelLevels(ProcessSettings());
        ReadVoiceSettings(ProcessSettings());

        EXPECT_EQ(adv::GetCharacterVoiceVolume(row.name, false), row.volume);
        EXPECT_TRUE(adv::PlayVoice(row.name)) << "a silent character still counts as played";
        ASSERT_EQ(adv::Voices().playing.size(), row.volume > 0 ? 1u : 0u);
        if (row.volume > 0) {
            const auto& sound = *adv::Voices().playing.front();
            EXPECT_TRUE(plays(adv::Voices().playing.front()));
            EXPECT_EQ(sound.category, orvik::sound::kind_voice);
            EXPECT_EQ(sound.name(), std::u16string(row.name));
            // The percentage is derived from the volume through the level scale: 40 gives 100 * 40
            // - 10000 = -6000 as the argument, and 100 gives 0.
            EXPECT_EQ(sound.percentage, static_cast<std::int32_t>(VolumeToLinear(100 * row.volume - 10000) * 100));
            // Levels count up from 0 while a sound's volume counts up to 0, hence the shift by
            // 10000 here and back again for current_level below.
            const std::int32_t base = ProcessSettings().current_voice_level - 10000;
            // A volume of 100 leaves the channel's own volume untouched. Below that the volume is
            // scaled by the fraction, so 40 passes 0.4.
            const std::int32_t expected = row.volume < 100 ? orvik::sound::scale_volume(base, row.volume / 100.0) : base;
            EXPECT_EQ(sound.volume, expected);
            EXPECT_EQ(adv::Voices().current_level, expected + 10000);
        }
        // The next row expects exactly one or no playing sound, so this row's voice must be gone
        // by then.
        adv::StopAllVoices();
    }
}

TEST_F(VoicesTest, ACharactersFirstVoiceStoresItsValueAndBecomesItsLastHeard) {
    voice("Ml01", 1);
    voice("Me01", 1);
    ASSERT_TRUE(RegWriteDword(section_voice, u"female", 0));
    ReadVoiceSettings(ProcessSettings());
    // Row 1 is the character of the Ml names. Nothing is stored for it yet, which is what makes
    // its first voice write a value.
    ASSERT_TRUE(adv::VoiceSetting(1).missing);

    EXPECT_EQ(adv::GetCharacterVoiceVolume(u"Ml01", true), 0) << "female voices are off";
    // The stored word keeps the volume of 100 beside the group's off bit, although the effective
    // volume just returned is 0.
    EXPECT_EQ(stored(u"MIREL"), 100u | adv::voice_group_off);
    EXPECT_FALSE(adv::VoiceSetting(1).missing);
    EXPECT_TRUE(adv::PlayVoice(u"Me01"));
    EXPECT_EQ(stored(u"MENS"), 100u);
    EXPECT_FALSE(RegValueExists(section_voice, u"TOVANE")) << "a character never heard stores nothing";

    // A name of no row is kept apart from the characters and stored nowhere.
    EXPECT_EQ(adv::GetCharacterVoiceVolume(u"Zz01", true), 100);
    // The request for Zz01 came last, yet rows 0 and 1 still name their own voices, so a name of
    // no row overwrites neither.
    EXPECT_EQ(adv::ReadVoiceSetting().at(1), u"Ml01");
    EXPECT_EQ(adv::ReadVoiceSetting().at(0), u"Me01");
    adv::WriteLastVoiceNames();
    // The buffer starts as zeros and the name is shorter than 16 characters, so the text read into
    // it stays terminated.
    std::array<char16_t, 16> text{};
    ASSERT_TRUE(RegReadValue(section_voice, u"S_MIREL", std::as_writable_bytes(std::span(text))));
    EXPECT_EQ(std::u16string(text.data()), u"Ml01");
    // S_ followed by an empty key is where a name of no row would land if it were written like a
    // character's.
    EXPECT_FALSE(RegValueExists(section_voice, u"S_"));
}

TEST_F(VoicesTest, TwoVoicesOfAPageBothPlayAndTheNextPagesFirstVoiceStopsThem) {
    for (const char* name : {"Me01", "Ml01", "Tv01"}) voice(name, 10);
    auto& modes = adv::AdvanceModes();
    // These three values stand for a countdown and a timed wait already under way, so that the
    // checks below can see the voice cancel them.
    modes.auto_countdown = 700;
    modes.timed_wait_state = 1;
    modes.timed_wait_deadline = 3.0;
    ASSERT_TRUE(adv::PlayVoice(u"Me01"));
    adv::PlayAnimationVoice(u"Ml01");  // an animation's voice cue
    // This copies the list of handles, so both sounds can still be examined after the next page
    // has removed them from the playing list.
    const auto first_page = adv::Voices().playing;
    ASSERT_EQ(first_page.size(), 2u);
    EXPECT_TRUE(plays(first_page[0]) && plays(first_page[1]));
    EXPECT_TRUE(adv::FirstVoicePlaying());
    // A voice cuts the automatic countdown and a timed wait.
    EXPECT_EQ(modes.auto_countdown, 0);
    EXPECT_EQ(modes.timed_wait_state, -1);
    EXPECT_EQ(modes.timed_wait_deadline, 0.0);

    // Ending the page stops nothing by itself. It only makes the next voice the first of a new
    // page, and that voice then stops the old ones.
    adv::EndMessagePage(1, false, 0.0);
    EXPECT_TRUE(plays(first_page[0])) << "the page's voices go on after its end";
    // The earlier voices left this flag set, so it is cleared by hand to show that the next
    // PlayVoice sets it again.
    modes.voice_started = false;
    ASSERT_TRUE(adv::PlayVoice(u"Tv01"));
    EXPECT_FALSE(plays(first_page[0]) || plays(first_page[1]));
    ASSERT_EQ(adv::Voices().playing.size(), 1u);
    EXPECT_EQ(adv::Voices().playing.front()->name(), u"Tv01");
    EXPECT_TRUE(modes.voice_started) << "this message has a voice";

    // A missing file fails, yet counts as a voice request.
    modes.voice_started = false;
    EXPECT_FALSE(adv::PlayVoice(u"Tv99"));
    EXPECT_TRUE(modes.voice_started);
    adv::StopAllVoices();
    EXPECT_FALSE(modes.voice_started);
    EXPECT_TRUE(adv::Voices().playing.empty());
}

// The file is looked up even while skipping: an existing voice returns true without a sound, a
// missing one returns false. The length is reported as 0 although the file lasts 10 seconds.
TEST_F(VoicesTest, WhileTheSkipModeIsInForceAnExistingVoiceIsNotPlayed) {
    voice("Me01", 10);
    adv::StoreSystemFlag(adv::system_flag::msg_skip_flag, true);
    EXPECT_TRUE(adv::PlayVoice(u"Me01"));
    EXPECT_TRUE(adv::Voices().playing.empty());
    EXPECT_FALSE(adv::PlayVoice(u"Me99")) << "a missing file still fails";
    EXPECT_EQ(adv::GetVoiceLength(u"Me01"), 0.0);
}

TEST_F(VoicesTest, VoiceLengthsAndTheStopOfOneCharacter) {
    voice("Me01", 2);
    for (const char* name : {"Me02", "Ml01", "mE03"}) voice(name, 10);
    EXPECT_NEAR(adv::GetVoiceLength(u"Me01"), 2.0, 1e-9);
    EXPECT_EQ(adv::GetVoiceLength(u"*Me01"), 0.0);
    EXPECT_EQ(adv::GetVoiceLength(u"Me98"), 0.0);
    // Without a name the function reports the time left of the voices now playing, not the length
    // of a file.
    EXPECT_EQ(adv::GetVoiceLength(), 0.0) << "nothing plays";

    for (const char16_t* name : {u"Me02", u"Ml01", u"mE03"}) ASSERT_TRUE(adv::PlayVoice(name));
    const double left = adv::GetVoiceLength();
    // The output runs on while the test does, so the time left is checked as a range just under
    // the files' 10 seconds.
    EXPECT_GT(left, 9.0);
    EXPECT_LE(left, 10.0);

    // Zz01 belongs to no character row, so this call must leave all three voices alone.
    adv::StopCharacterVoices(u"Zz01");
    EXPECT_EQ(adv::Voices().playing.size(), 3u);
    const auto before = adv::Voices().playing;
    // The name only selects a character: no ME77 file exists, and case does not matter. Me02 and
    // mE03 stop, and Ml01 of the other character goes on.
    adv::StopCharacterVoices(u"ME77");
    ASSERT_EQ(adv::Voices().playing.size(), 1u);
    EXPECT_EQ(adv::Voices().playing.front()->name(), u"Ml01");
    EXPECT_FALSE(plays(before[0]) || plays(before[2]));
}

// ------------------------------------------------------------ background voices

class BackVoicesTest : public VoicesTest {
protected:
    // The player's current voice ends; the next check draws again.
    static std::u16string draw(adv::BackVoicePlayer& player) {
        // A voice that still plays would keep its place, so it is stopped first. Passing a whole
        // check interval then makes the next check due in this one call.
        if (player.current) (void)player.current->Stop();
        adv::UpdateBackVoices(player, adv::back_voice_check_seconds);
        // A failed draw gets a name of its own, so it appears as an extra key in the counts
        // instead of passing unseen.
        return player.current ? player.current_file : u"(none)";
    }
};

TEST_F(BackVoicesTest, EachEntryPlaysTwiceInEveryCycleOfTheShuffledPile) {
    for (const char* name : {"Me01", "Ml01", "Tv01"}) voice(name, 10);
    adv::BackVoicePlayer player;
    // The empty name adds no entry, which leaves three. Each goes into the pile twice, so one
    // cycle takes six draws.
    for (const char16_t* name : {u"Me01", u"", u"Ml01", u"Tv01"}) adv::AddBackVoice(player, name, 100);
    ASSERT_EQ(player.entries.size(), 3u);
    player.enabled = true;
    for (int cycle = 0; cycle < 4; ++cycle) {
        std::map<std::u16string, int> counts;
        for (int i = 0; i < 6; ++i) ++counts[draw(player)];
        EXPECT_EQ(counts, (std::map<std::u16string, int>{{u"Me01", 2}, {u"Ml01", 2}, {u"Tv01", 2}}))
            << "cycle " << cycle;
        // The pile must be used up exactly at the end of a cycle. A leftover would shift the next
        // six draws and upset their counts.
        EXPECT_TRUE(player.order.empty());
    }

    adv::BackVoicePlayer single;
    adv::AddBackVoice(single, u"Ml01", 50);
    single.enabled = true;
    // With one entry the same voice follows itself, so a repeat is allowed when there is no other
    // choice.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(draw(single), u"Ml01");
    EXPECT_EQ(single.current->percentage, 50);
}

// The steps follow the player's clock: a check at 0.5 s moves the voice to the fading list, two
// steps of 0.25 s finish the fade, and a new voice starts only at the first check after the
// foreground voice has stopped.
TEST_F(BackVoicesTest, AForegroundVoiceOfTheCharacterFadesItsBackgroundVoiceOutAndHoldsTheNext) {
    voice("Ml01", 10);
    voice("Ml02", 10);
    adv::BackVoicePlayer player;
    adv::AddBackVoice(player, u"Ml01", 100);
    player.enabled = true;
    // A new player's first check is due at once, so even a step of 0 seconds starts a voice.
    adv::UpdateBackVoices(player, 0.0);
    ASSERT_TRUE(plays(player.current));
    const shell::sound_handle_t background = player.current;
    const std::int32_t full = background->volume;

    ASSERT_TRUE(adv::PlayVoice(u"Ml02"));
    adv::UpdateBackVoices(player, 0.5);  // the next check
    EXPECT_FALSE(player.current);
    ASSERT_EQ(player.fading.size(), 1u);
    // The file name outlives the handle, because the player still needs to know whose voice it
    // gave up while that character speaks.
    EXPECT_EQ(player.current_file, u"Ml01") << "the conflict holds while the character speaks";
    adv::UpdateBackVoices(player, 0.25);
    // The fade takes 0.5 s, so 0.25 s leaves a factor of 0.5. It is applied to the ducked
    // background level, not to the volume the sound had before.
    EXPECT_EQ(background->volume,
              orvik::sound::scale_volume(ApplySoundDucking(ProcessSettings().back_level) - 10000, 0.5))
        << "half way down the background channel after a quarter second";
    EXPECT_LT(background->volume, full);
    EXPECT_TRUE(plays(background));
    adv::UpdateBackVoices(player, 0.25);  // 0.5 s of fading, and the next check
    EXPECT_TRUE(player.fading.empty());
    EXPECT_FALSE(plays(background));
    EXPECT_FALSE(player.current) << "nothing new while the foreground speaks";

    adv::StopAllVoices();
    // The last check came at the end of the fade, so 0.4 s is too early and the further 0.1 s
    // completes the interval.
    adv::UpdateBackVoices(player, 0.4);
    EXPECT_FALSE(player.current);
    adv::UpdateBackVoices(player, 0.1);
    EXPECT_TRUE(plays(player.current)) << "the next attempt comes 0.5 s after the last check";
}

TEST_F(BackVoicesTest, OnlyAForegroundVoiceOfAnotherCharacterLeavesTheBackgroundVoicePlaying) {
    for (const char* name : {"Ml01", "Ml02", "Me01", "Zz01"}) voice(name, 10);
    // Ml02 shares the background voice's character and Me01 does not. Zz01 belongs to no row and
    // is treated as a conflict with the background voice.
    const struct {
        const char16_t* foreground;
        bool survives;
    } rows[] = {{u"Ml02", false}, {u"Me01", true}, {u"Zz01", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "foreground " << std::string(row.foreground, row.foreground + 4));
        // The foreground voice of the previous row would otherwise hold back this row's new
        // player.
        adv::StopAllVoices();
        adv::BackVoicePlayer player;
        adv::AddBackVoice(player, u"Ml01", 100);
        player.enabled = true;
        adv::UpdateBackVoices(player, 0.0);
        ASSERT_TRUE(plays(player.current));
        ASSERT_TRUE(adv::PlayVoice(row.foreground));
        adv::UpdateBackVoices(player, 0.5);
        EXPECT_EQ(player.current != nullptr, row.survives);
        adv::ClearBackVoices();
        // This player is a local and not one of BackVoicePlayers(), so its voice is stopped by
        // hand.
        if (player.current) (void)player.current->Stop();
    }
}

TEST_F(BackVoicesTest, TheBackgroundPercentIsTheEntryVolumeLimitedToAPercent) {
    voice("Ml01", 10);
    // Values are limited to 0 to 100, so 300 becomes 100 and -5 becomes 0. The two extremes of the
    // type show that the limit comes before any arithmetic that could overflow.
    const struct {
        std::int32_t entry, percent;
    } rows[] = {{80, 80}, {300, 100}, {-5, 0}, {std::numeric_limits<std::int32_t>::max(), 100},
                {std::numeric_limits<std::int32_t>::min(), 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "entry " << row.entry);
        adv::BackVoicePlayer player;
        adv::AddBackVoice(player, u"Ml01", row.entry);
        player.enabled = true;
        adv::UpdateBackVoices(player, 0.0);
        // An entry at 0 percent still gets a sound, unlike a foreground voice of volume 0, which
        // starts none.
        ASSERT_TRUE(player.current);
        EXPECT_EQ(player.current->percentage, row.percent);
        (void)player.current->Stop();
    }
}

TEST_F(BackVoicesTest, WithNoPlayableEntryThePlayerRetriesAfterFiveSeconds) {
    adv::BackVoicePlayer player;
    // The entry is accepted although its file does not exist yet. The missing file only matters
    // when the player tries to draw it.
    adv::AddBackVoice(player, u"Zz01", 100);
    player.enabled = true;
    adv::UpdateBackVoices(player, 0.0);
    EXPECT_FALSE(player.current);
    EXPECT_EQ(player.timer, adv::back_voice_retry_seconds);
    // The file appears during the wait, yet it is picked up only when the full 5 seconds (4.9 +
    // 0.1) have passed.
    voice("Zz01", 10);
    adv::UpdateBackVoices(player, 4.9);
    EXPECT_FALSE(player.current);
    adv::UpdateBackVoices(player, 0.1);
    EXPECT_TRUE(plays(player.current));

    // Muted background voices fade out and start no more.
    ProcessSettings().BackMute = 1;
    adv::UpdateBackVoices(player, 0.5);
    EXPECT_FALSE(player.current);
    EXPECT_EQ(player.fading.size(), 1u);
}

TEST_F(BackVoicesTest, TheChannelsOfTheScenarioStartStopAndReset) {
    voice("Me01", 10);
    // The scenario passes ten pairs, and those with an empty name are dropped. Pairs 0 and 3 name
    // the same file and still count as two entries.
    std::array<std::pair<std::u16string, std::int32_t>, 10> pairs{};
    pairs[0] = {u"Me01", 80};
    pairs[3] = {u"Me01", 20};
    adv::PlayBackVoices(0, pairs);
    EXPECT_TRUE(adv::BackVoicePlayers().empty()) << "channel 0 is none";

    adv::LoadReplay().running = true;
    adv::PlayBackVoices(2, pairs);
    auto& player = adv::BackVoicePlayers().at(2);
    EXPECT_EQ(player.entries.size(), 2u);
    EXPECT_FALSE(player.enabled) << "a load replay enables the players at its end";
    adv::LoadReplay().running = false;
    adv::ActivateBackVoices();
    EXPECT_TRUE(player.enabled);

    adv::StepBackgroundVoices(0.0);
    ASSERT_TRUE(plays(player.current));
    // The handle is copied because the voice moves to the fading list and its player is later
    // removed, while the last check still needs the sound.
    const shell::sound_handle_t playing = player.current;
    // Refilling a channel with no names keeps the same player, so the reference stays good, but
    // empties and disables it.
    adv::PlayBackVoices(2, {});
    EXPECT_TRUE(player.entries.empty());
    EXPECT_FALSE(player.enabled);
    EXPECT_EQ(player.fading.size(), 1u) << "the old voice fades out";

    // This removes the players themselves, so the reference taken above must not be used after
    // this line.
    adv::ClearBackVoices();
    EXPECT_TRUE(adv::BackVoicePlayers().empty());
    EXPECT_FALSE(plays(playing)) << "the reset stops the fading voices at once";
}

// ------------------------------------------------------------ the script's functions

class VoiceFunctionsTest : public BackVoicesTest {
protected:
    void SetUp() override {
        BackVoicesTest::SetUp();
        // The services are installed before the host is created, and any older host and its global
        // variables are removed, so the chunks run against a fresh script state.
        adv::InstallAdvServices();
        DestroyScriptHost();
        ClearGlobalScriptVars();
        ASSERT_TRUE(CreateScriptHost());
    }
    void TearDown() override {
        DestroyScriptHost();
        ClearGlobalScriptVars();
        BackVoicesTest::TearDown();
    }
    // The result is the error text of the chunk, so an empty string means that it ran without
    // error.
    static std::string run(const std::string& code) { return script_test::run_chunk(GetScriptHost()->state, code); }
    std::string value(const std::string& expression) {
        return script_test::expression_text(GetScriptHost()->state, expression);
    }
    // These are nine unused pairs. Together with the one a call writes itself they make up the ten
    // that _backvoice takes.
    static constexpr const char* no_pairs = "nil, 0, nil, 0, nil, 0, nil, 0, nil, 0, nil, 0, nil, 0, nil, 0, nil, 0";
};

TEST_F(VoiceFunctionsTest, VoicesPlayStopAndFadeFromTheScript) {
    voice("Me01", 2);
    voice("Ml01", 10);
    EXPECT_EQ(value("_getvoicetime('Me01')"), "2");
    EXPECT_EQ(value("_getvoicevolume('Ml01')"), "100");
    // Asking for the volume from the script also records the voice as the character's last heard,
    // though nothing was played.
    EXPECT_EQ(adv::ReadVoiceSetting().at(1), u"Ml01");
    EXPECT_EQ(value("_is_onceplayvoice('Zz01')"), "true");
    // The shell's sounds ask the scenario for a character's volume.
    EXPECT_EQ(GetCharacterVoiceVolume(u"*Ml01", 1), 0);
    EXPECT_EQ(GetCharacterVoiceVolume(u"Ml01", 1), 100);
    ScenarioService->write_voice_names();
    EXPECT_TRUE(RegValueExists(section_voice, u"S_MIREL"));

    // A forced voice plays through the skip mode, which stays in force.
    adv::StoreSystemFlag(adv::system_flag::msg_skip_flag, true);
    EXPECT_EQ(value("_playvoice('Ml01', false)"), "true");
    EXPECT_TRUE(adv::Voices().playing.empty());
    EXPECT_EQ(value("_playvoice('Ml01', true)"), "true");
    EXPECT_EQ(adv::Voices().playing.size(), 1u);
    EXPECT_TRUE(adv::SkipInEffect());
    adv::StoreSystemFlag(adv::system_flag::msg_skip_flag, false);
    EXPECT_EQ(value("_playvoice('Me01', false)"), "true");
    EXPECT_EQ(value("_playvoice('Me99', false)"), "false");
    // A voice of 2 s and one of 10 s are playing, so a result above 9 shows that the shorter one
    // does not decide it.
    const double left = std::stod(value("_getvoicetime('*')"));
    EXPECT_GT(left, 9.0);
    EXPECT_EQ(value("_getvoicetime(nil)"), value("_getvoicetime('*')"));

    // Both voices fade to the same target.
    const std::int32_t target = 50 * adv::Voices().current_level / 100 - 10000;
    EXPECT_EQ(run("_fadevoice(50, 1)"), "");
    for (const auto& sound : adv::Voices().playing) {
        EXPECT_EQ(sound->fade_target, target);
        // One second is split into 100 steps, which matches the timer period of 10 ms checked
        // below.
        EXPECT_EQ(sound->fade_steps_left, 100);
        EXPECT_EQ(sound->percentage, static_cast<std::int32_t>(VolumeToLinear(50 * 100 - 10000) * 100));
        EXPECT_EQ(shell::GetDirectSound()->timers.interval(sound->timer_id()), 10u);
    }

    // A negative time fades at the smallest period, not once in eleven hours.
    EXPECT_EQ(run("_fadevoice(20, -1)"), "");
    const auto& first = *adv::Voices().playing.front();
    EXPECT_TRUE(shell::GetDirectSound()->timers.active(first.timer_id()));
    EXPECT_EQ(shell::GetDirectSound()->timers.interval(first.timer_id()), 0u);

    // During a load replay nothing plays.
    adv::LoadReplay().running = true;
    const auto before = adv::Voices().playing.size();
    // The call reports success although it starts nothing, so only the unchanged count shows that
    // the replay suppressed the voice.
    EXPECT_EQ(value("_playvoice('Ml01', false)"), "true");
    EXPECT_EQ(adv::Voices().playing.size(), before);
    adv::LoadReplay().running = false;

    EXPECT_EQ(run("_stopvoice()"), "");
    EXPECT_TRUE(adv::Voices().playing.empty());
}

TEST_F(VoiceFunctionsTest, BackgroundVoiceChannelsFromTheScript) {
    voice("Me01", 10);
    // Of the ten pairs only the first and the last carry a name. The last therefore becomes
    // entries[1], and the volume 5 beside the empty name is dropped with it.
    ASSERT_EQ(run(std::string("_backvoice(2, true, false, 'Me01', 80, '', 5, ") +
                  "nil, 0, nil, 0, nil, 0, nil, 0, nil, 0, nil, 0, nil, 0, 'Me01', 20)"),
              "");
    ASSERT_EQ(run(std::string("_backvoice(3, false, false, 'Me01', 100, ") + no_pairs + ")"), "");
    auto& players = adv::BackVoicePlayers();
    ASSERT_EQ(players.size(), 2u);
    EXPECT_EQ(players.at(2).entries.size(), 2u);
    EXPECT_EQ(players.at(2).entries[1].volume, 20);
    EXPECT_TRUE(players.at(2).enabled);

    players.at(2).timer = 3.0;
    EXPECT_EQ(run("_stopvoice()"), "");
    // For a double, min() is the smallest positive normal number, so its negative lies just below
    // 0. The check is then due at the next step, however short, instead of after the 3 seconds set
    // above.
    EXPECT_EQ(players.at(2).timer, -std::numeric_limits<double>::min()) << "every player checks again";

    // A channel that was never started is accepted without an error.
    EXPECT_EQ(run("_stopbackvoice(7)"), "");
    EXPECT_EQ(run("_stopbackvoice(3)"), "");
    EXPECT_TRUE(players.at(3).entries.empty());
    EXPECT_TRUE(players.at(2).enabled);
    // Channel 0 stands for all channels here. The players stay in the map, disabled and without
    // entries.
    EXPECT_EQ(run("_stopbackvoice(0)"), "");
    EXPECT_FALSE(players.at(2).enabled);
    EXPECT_TRUE(players.at(2).entries.empty());
}

}  // namespace
