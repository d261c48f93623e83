#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "effect_sound_fixture.h"
#include "effects/engine/effect.h"
#include "effects/engine/sound_cues.h"

namespace {

namespace hr = platform::hr;

// An effect that runs a function at each update and then ends or goes on.
class scripted_effect_t final : public CEffect {
public:
    scripted_effect_t(std::int32_t update_mask, std::function<void()> step, bool ends)
        : CEffect(effect_kind_logic, update_mask, 1, 0, register_reuse_slot), step_(std::move(step)), ends_(ends) {}
    bool Update(double) override {
        step_();
        return !ends_;
    }

private:
    std::function<void()> step_;
    bool ends_;
};

// The effect engine with the cue's sound, and what the sound layer was asked.
class EffectCueTest : public EffectSoundTest {
protected:
    // The sounds started so far: each one's volume (the attenuation asked for).
    static std::vector<std::int32_t> played() {
        std::vector<std::int32_t> out;
        for (const shell::DSSound* s : shell::GetDirectSound()->sounds) out.push_back(s->volume);
        return out;
    }
    static std::size_t played_count() { return shell::GetDirectSound()->sounds.size(); }

    // One frame in slow motion: real-time effects by the whole dt, the rest
    // by dt times the factor, as the battle step does it.
    static void slow_frame(double dt, double factor) {
        EffectUpdateMask = effect_group_real_time;
        UpdateEffects(dt);
        EffectUpdateMask = ~effect_group_real_time;
        UpdateEffects(dt * factor);
        EffectUpdateMask = -1;
    }
};

TEST_F(EffectCueTest, SameCueTwiceInOneFramePlaysOnce) {
    const std::int32_t handed = EffectSoundPlayCount(u"ef064");
    new scripted_effect_t(1, [] { (void)PlayEffectSound(u"ef064", 100, 0); }, true);
    new scripted_effect_t(1, [] { (void)PlayEffectSound(u"ef064", 100, 0); }, true);
    UpdateEffects(1.0 / 60);
    EXPECT_EQ(played(), std::vector<std::int32_t>{0});
    EXPECT_EQ(EffectSoundPlayCount(u"ef064"), handed + 1);

    // The sound's result comes back; a blocked name answers 1 and plays nothing.
    ClearEffectSounds();
    EXPECT_EQ(PlayEffectSound(u"ef064", 100, 0), hr::s_ok);
    EXPECT_EQ(shell::GetDirectSound()->sounds.back()->creation_flags, 0xC0u);
    EXPECT_EQ(PlayEffectSound(u"ef064", 100, 0), 1);
    EXPECT_EQ(played_count(), 2u);

    // No name: nothing to play, nothing blocked.
    EXPECT_EQ(PlayEffectSound(nullptr, 100, 0), 1);
    EXPECT_EQ(PlayEffectSound(nullptr, 100, 0.5), 1);
    EXPECT_FALSE(ReserveEffectSound(nullptr));
    EXPECT_EQ(played_count(), 2u);
    EXPECT_EQ(Effects().kind_counts[effect_kind_logic], 0);
}

TEST_F(EffectCueTest, BlockedNameExpiresWithEffectTime) {
    struct case_t {
        std::vector<double> steps;  // UpdateEffects calls between the two cues
        bool second_plays;
    };
    const case_t cases[] = {
        {{0.03}, false},
        {{0.06}, true},
        {{0.025, 0.025}, true},              // reaching 0 exactly frees it
        {std::vector<double>(100, 0.0), false},  // dt 0: nothing expires
        {{0.0, 0.06}, true},
    };
    for (const case_t& c : cases) {
        ClearEffectSounds();
        const std::size_t before = played_count();
        (void)PlayEffectSound(u"ef064", 100, 0);
        for (double dt : c.steps) UpdateEffects(dt);
        (void)PlayEffectSound(u"ef064", 100, 0);
        EXPECT_EQ(played_count() - before, c.second_plays ? 2u : 1u) << c.steps.size() << " steps, first " << c.steps[0];
    }
    // Another name is not blocked by this one.
    ClearEffectSounds();
    EXPECT_TRUE(ReserveEffectSound(u"ef064"));
    EXPECT_FALSE(ReserveEffectSound(u"ef064"));
    EXPECT_TRUE(ReserveEffectSound(u"ef065"));
    CountDownEffectSounds(0.05);
    EXPECT_TRUE(ReserveEffectSound(u"ef064"));
}

TEST_F(EffectCueTest, MutedCueStillBlocksItsName) {
    struct case_t {
        std::int32_t level, percent;
    };
    for (const case_t c : {case_t{0, 100}, case_t{10000, 0}}) {
        ClearEffectSounds();
        const std::size_t before = played_count();
        ProcessSettings().sound_level = c.level;
        EffectVolumePercent = c.percent;
        EXPECT_EQ(PlayEffectSound(u"ef064", 100, 0), 1);
        EXPECT_EQ(played_count(), before);
        ProcessSettings().sound_level = 10000;
        EffectVolumePercent = 100;
        EXPECT_EQ(PlayEffectSound(u"ef064", 100, 0), 1) << "blocked although nothing sounded";
        EXPECT_EQ(played_count(), before);
        UpdateEffects(0.06);
        EXPECT_EQ(PlayEffectSound(u"ef064", 100, 0), hr::s_ok);
        EXPECT_EQ(played_count(), before + 1);
    }
}

TEST_F(EffectCueTest, LevelScalesBySettingPercentAndEffectVolume) {
    struct case_t {
        std::int32_t level, percent, effect_percent, attenuation;
    };
    const case_t cases[] = {
        {8000, 150, 100, 0},           // 12000 clamps to the recorded volume
        {10000, 100, 100, 0},
        {8000, 100, 100, -2000},
        {10000, 50, 50, -7500},        // 50 * 50 / 100 = 25 percent
        {9999, 33, 100, -6701},        // 9999 * 33 / 100 = 3299.67, truncated
        {10000, 3, 33, -10000},        // 3 * 33 / 100 = 0
        {10000, 2000000000, 100, 0},   // no overflow: clamps
        {10000, -50, 100, -10000},     // clamps at silence
    };
    for (const case_t& c : cases) {
        ClearEffectSounds();
        ProcessSettings().sound_level = c.level;
        EffectVolumePercent = c.effect_percent;
        EXPECT_EQ(PlayEffectSound(u"ef064", c.percent, 0), hr::s_ok);
        EXPECT_EQ(shell::GetDirectSound()->sounds.back()->volume, c.attenuation)
            << c.level << " " << c.percent << " " << c.effect_percent;
    }
    EffectVolumePercent = 100;
}

TEST_F(EffectCueTest, OggIsPreferredAndMissingCueReportsTheSoundsFailure) {
    write("sound/ef070.ogg", audio_fixtures::make_ogg(1, 8000, 8000));
    write("sound/ef070.wav", audio_fixtures::silent_wav(3));
    EXPECT_EQ(PlayEffectSound(u"ef070", 100, 0), hr::s_ok);
    double seconds = 0;
    ASSERT_FALSE(hr::failed(shell::GetDirectSound()->sounds.back()->GetDuration(seconds)));
    EXPECT_NEAR(seconds, 1.0, 0.01) << "the Ogg file, not the three-second WAV";

    const std::int32_t missing = PlayEffectSound(u"ef999", 100, 0);
    EXPECT_TRUE(hr::failed(missing)) << missing;
    EXPECT_EQ(EffectSoundPlayCount(u"ef999"), 1) << "counted as handed to the sound layer";
    EXPECT_EQ(played_count(), 1u);
}

// A delayed cue waits by its update groups' time and carries the effect
// volume of the effect that issued it. Frames of 0.125 s in slow motion 0.5,
// counted from the issuing frame as 1: a group-1 cue issued in the frame's
// real-time pass (the issuer's first update runs there with dt 0) waits
// 0.0625 s of its time per frame from that same frame, so it sounds in
// frame 8, after 1 s of real time; a group-2 cue (issued by a group-2
// effect) waits the whole 0.125 s per frame from the next frame on and
// sounds in frame 5.
TEST_F(EffectCueTest, DelayedCueWaitsByItsGroupsTime) {
    struct case_t {
        std::int32_t issuer_mask;
        int sounding_frame;  // the issuing frame is 1
    };
    for (const case_t c : {case_t{1, 8}, case_t{2, 5}}) {
        ClearEffects();
        shell::DirectSound::Release();
        open_sound();
        EffectVolumePercent = 50;
        bool issued = false;
        new scripted_effect_t(
            c.issuer_mask,
            [&issued] {
                if (issued) return;
                EXPECT_EQ(PlayEffectSound(u"ef064", 100, 0.5), 1);
                issued = true;
            },
            false);
        EffectVolumePercent = 100;

        slow_frame(0.125, 0.5);
        ASSERT_TRUE(issued);
        EXPECT_EQ(Effects().kind_counts[effect_kind_logic], 2) << "the cue waits in the table";
        EXPECT_EQ(played_count(), 0u);
        for (int frame = 2; frame < c.sounding_frame; ++frame) {
            slow_frame(0.125, 0.5);
            EXPECT_EQ(played_count(), 0u) << "mask " << c.issuer_mask << " frame " << frame;
        }
        slow_frame(0.125, 0.5);
        EXPECT_EQ(played(), std::vector<std::int32_t>{-5000}) << "mask " << c.issuer_mask;
        EXPECT_EQ(Effects().kind_counts[effect_kind_logic], 1) << "the cue ended after it played";
    }
}

TEST_F(EffectCueTest, DelayedCueOfABlockedNameIsDropped) {
    EXPECT_EQ(PlayEffectSound(u"ef064", 100, 0.01), 1);
    EXPECT_EQ(played_count(), 0u);
    UpdateEffects(0.005);
    (void)PlayEffectSound(u"ef064", 100, 0);
    UpdateEffects(0.01);  // the delay ends: its first update (dt 0) finds the name blocked
    UpdateEffects(0.01);
    EXPECT_EQ(played_count(), 1u);
    EXPECT_EQ(Effects().kind_counts[effect_kind_logic], 0) << "dropped cues end too";
}

TEST_F(EffectCueTest, ClearEffectsSilencesPendingCuesAndFreesNames) {
    (void)PlayEffectSound(u"ef064", 100, 0);
    (void)PlayEffectSound(u"ef064", 100, 0.2);
    EXPECT_EQ(Effects().kind_counts[effect_kind_logic], 1);
    ClearEffects();
    EXPECT_EQ(Effects().kind_counts[effect_kind_logic], 0);
    EXPECT_EQ(PlayEffectSound(u"ef064", 100, 0), hr::s_ok) << "the name is free again";
    for (int i = 0; i < 10; ++i) UpdateEffects(0.1);
    EXPECT_EQ(played_count(), 2u) << "the pending cue never sounds";
}

}  // namespace
