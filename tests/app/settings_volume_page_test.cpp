// The settings' volume page driven as a person would: sliders dragged,
// numbers typed, boxes clicked, through the dialog model's driver.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/ds_sound.h"
#include "app/modal_dialog.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/settings_pages.h"
#include "app/sound_front.h"
#include "app/volume_rows.h"
#include "files/ui_resources.h"
#include "platform/dialog_model.h"
#include "sound_fixture.h"

namespace {

namespace input = platform::dialog_input;

// The rows' controls: slider, edit box, mute check box, "%" label.
struct row_ids_t {
    std::int32_t slider, edit, mute, percent;
};
// The values follow the struct's order and not the numeric one: the master's mute box, 1231, comes
// third although it is one below the slider.
constexpr row_ids_t master{1232, 1233, 1231, 1234}, music{1236, 1237, 1235, 1238}, sound{1240, 1241, 1239, 1242},
                    voice{1244, 1245, 1243, 1246}, back{1252, 1254, 1250, 1256};
constexpr row_ids_t all_rows[] = {master, music, sound, voice, back};
constexpr std::int32_t id_voice_power = 1247, id_reset = 1248;

// Drives the page against the real process settings and registry values. A test changes a control,
// then checks the setting, the level computed from it and, where a device is open, the sounds on
// it.
class VolumePageTest : public SoundTest {
protected:
    // The boost factor is a global that a test may change, so it is put back to 2 before each one.
    // The levels are then computed once, so they match the settings before a page is opened.
    void SetUp() override {
        SoundTest::SetUp();
        VoiceBoostFactor = 2.0f;
        ComputeChannelLevels(ProcessSettings());
    }
    void TearDown() override {
        // A page still open is closed properly, while the sound and settings state it writes to
        // still exists. A test that has closed its page leaves nothing to do here.
        if (page_) close();
        SoundTest::TearDown();
    }

    // The page as the settings dialog makes it.
    platform::dialog_t& open() {
        const platform::dialog_template_t* t = ui_resources::FindDialogTemplate(143);
        EXPECT_NE(t, nullptr);
        // Each call builds a fresh dialog from the template, so a second opening shows only what
        // the settings and the registry have kept.
        page_ = platform::build_dialog(*t);
        page_->set_procedure(shell::VolumePageProc);
        page_->send(platform::dm::initdialog);
        return *page_;
    }
    void close() {
        // Destroying the dialog is what makes the page write its values, so it has to come before
        // the pointer is dropped.
        page_->destroy();
        page_.reset();
    }
    // The back-voice archive, so the page shows the whole table.
    void with_back_voices() { write("backvoice.pak", {0}); }

    std::u16string text(std::int32_t id) const { return page_->item_text(id); }
    bool enabled(std::int32_t id) const { return page_->item(id)->enabled(); }
    // Looks in the main section only, and tells a missing value from a stored 0.
    static std::optional<std::uint32_t> stored(std::u16string_view name) {
        std::uint32_t v = 0;
        if (!RegReadValue(section_main, name, v)) return std::nullopt;
        return v;
    }
    // The sounds of a category on the device.
    static std::vector<shell::DSSound*> sounds_of(std::int32_t category) {
        // In these tests category 1 is the sound sample and 2 the voices. The list is copied under
        // the lock, but the pointers are not owned: each is good only while its sound is still on
        // the device. Without a device the list is empty.
        std::vector<shell::DSSound*> out;
        std::lock_guard guard(shell::SoundLock());
        if (shell::DirectSound* d = shell::GetDirectSound())
            for (shell::DSSound* s : d->sounds)
                if (s->category == category) out.push_back(s);
        return out;
    }

    std::unique_ptr<platform::dialog_t> page_;
};

TEST_F(VolumePageTest, LevelsFollowTheRowsAndTheMaster) {
    with_back_voices();
    open_sound();
    // The music window has to exist before the first change, since its current volume is checked
    // along with the computed level.
    ASSERT_TRUE(shell::CreateMusicWindow(nullptr));
    platform::dialog_t& page = open();
    ASSERT_TRUE(input::type_text(page, master.edit, u"50"));
    EXPECT_EQ(ProcessSettings().MasterVolume, 50u);
    EXPECT_EQ(ProcessSettings().music_level, 1750);  // 50% of 35%
    EXPECT_EQ(shell::Music().current_volume, 1750);  // the music window has it at once
    // The default sound volume of 95 % times the master's 50 % is 0.475. Sound and back voices go
    // through LinearToVolume, whereas the music level is a plain share of 10000.
    EXPECT_EQ(ProcessSettings().sound_level, LinearToVolume(0.475));
    EXPECT_EQ(ProcessSettings().back_level, LinearToVolume(0.5));

    ASSERT_TRUE(input::click(page, music.mute));
    EXPECT_EQ(ProcessSettings().MusicMute, 1u);
    // Muting takes the level to 0 but leaves the row's volume alone, which is why the second click
    // brings back exactly 1750.
    EXPECT_EQ(ProcessSettings().music_level, 0);
    ASSERT_TRUE(input::click(page, music.mute));
    EXPECT_EQ(ProcessSettings().music_level, 1750);

    // A slider moves the value and the edit box with it.
    ASSERT_TRUE(input::slide(page, music.slider, 20));
    EXPECT_EQ(ProcessSettings().MusicVolume, 20u);
    EXPECT_EQ(text(music.edit), u"20");
    // The master is still at 50, so 20 % of it is 0.1 and the level is 1000.
    EXPECT_EQ(ProcessSettings().music_level, 1000);

    // The master's mute silences every channel at once, including the level of the voice that is
    // current.
    ASSERT_TRUE(input::click(page, master.mute));
    EXPECT_EQ(ProcessSettings().music_level, 0);
    EXPECT_EQ(ProcessSettings().sound_level, 0);
    EXPECT_EQ(ProcessSettings().voice_level, 0);
    EXPECT_EQ(ProcessSettings().current_voice_level, 0);
    EXPECT_EQ(ProcessSettings().back_level, 0);
}

TEST_F(VolumePageTest, TypedNumbersAreBoundedAndOthersPutBack) {
    with_back_voices();
    platform::dialog_t& page = open();
    // Typed keys go through the number box; pasted text reaches the page
    // whatever it holds.
    struct case_t {
        // What is entered and how, then the setting and the text expected afterwards. A refused
        // entry expects the last good number in both.
        std::u16string text;
        bool pasted;
        std::uint32_t stored;
        std::u16string shown;
    } cases[] = {
        {u"150", false, 100, u"100"},  {u"42", false, 42, u"42"},          {u"", false, 42, u"42"},
        {u"abc", true, 42, u"42"},     {u"-5", true, 42, u"42"},           {u"7", false, 7, u"7"},
        {u"99999", false, 100, u"100"}, {u"99999999999", true, 100, u"100"}, {u"0", false, 0, u"0"},
    };
    // The cases share one page and run in order: the empty, "abc" and "-5" entries come after 42
    // and must leave 42 in place. A negative number is refused here, not raised to 0.
    for (const case_t& c : cases) {
        SCOPED_TRACE(platform::text::utf16_to_utf8(c.text));
        if (c.pasted) {
            // Setting the text directly gets round both the number filter and the length limit, so
            // the update notice has to be sent by hand. The eleven nines also go beyond 32 bits
            // and must still end at 100.
            page.set_item_text(sound.edit, c.text);
            page.send_command(sound.edit, platform::en::update);
        } else {
            ASSERT_TRUE(input::type_text(page, sound.edit, c.text));
        }
        EXPECT_EQ(ProcessSettings().SoundVolume, c.stored);
        EXPECT_EQ(text(sound.edit), c.shown);
        // The slider follows the number that was accepted, not the text that was entered.
        EXPECT_EQ(page.trackbar(sound.slider)->pos(), static_cast<std::int32_t>(c.stored));
    }
    EXPECT_EQ(page.edit(sound.edit)->limit(), 5u);
}

TEST_F(VolumePageTest, MasterMuteDisablesEveryRowButItsCheckBoxes) {
    with_back_voices();
    open_sound();
    platform::dialog_t& page = open();
    // The voice row is muted first, so that lifting the master's mute later must leave this one
    // row disabled.
    input::click(page, voice.mute);
    input::click(page, master.mute);
    // The master's own slider, edit box and label are disabled too. The mute boxes stay usable, or
    // the mute could not be lifted.
    for (const row_ids_t& row : all_rows) {
        EXPECT_FALSE(enabled(row.slider)) << row.slider;
        EXPECT_FALSE(enabled(row.edit)) << row.edit;
        EXPECT_FALSE(enabled(row.percent)) << row.percent;
        EXPECT_TRUE(enabled(row.mute)) << row.mute;
    }
    input::click(page, master.mute);
    for (const row_ids_t& row : all_rows) {
        // Each row returns to what its own mute box says, so only the voice row stays off.
        const bool own_mute = row.mute == voice.mute;
        EXPECT_EQ(enabled(row.slider), !own_mute) << row.slider;
        EXPECT_EQ(enabled(row.edit), !own_mute) << row.edit;
        EXPECT_EQ(enabled(row.percent), !own_mute) << row.percent;
    }
    // The page shows what it is given on the next opening.
    close();
    platform::dialog_t& again = open();
    // The new page gets the check mark and the disabled slider from the settings, since the old
    // dialog is gone.
    EXPECT_EQ(again.button_state(voice.mute), platform::bst::checked);
    EXPECT_FALSE(enabled(voice.slider));
}

TEST_F(VolumePageTest, ClosingWritesOnlyWhatDiffersOrIsStored) {
    with_back_voices();
    platform::dialog_t& page = open();
    close();
    // None of these values was stored and none was changed, so opening and closing the page must
    // leave the registry as it was.
    for (std::u16string_view name : {u"MasterVolume", u"SoundVolume", u"MusicVolume", u"VoiceVolume",
                                     u"BackVolume", u"MasterMute", u"SoundMute", u"MusicMute", u"VoiceMute",
                                     u"BackMute", u"VoicePower"})
        EXPECT_FALSE(RegValueExists(section_main, name)) << platform::text::utf16_to_utf8(name);

    // A stored default is written again; a changed value is written.
    ASSERT_TRUE(RegWriteDword(section_main, u"MusicVolume", 35));
    platform::dialog_t& again = open();
    (void)page;
    // Of the three values expected below, two differ from their defaults, while the music volume
    // stays at its default of 35 and is kept because it is already stored.
    input::type_text(again, back.edit, u"60");
    input::click(again, sound.mute);
    close();
    EXPECT_EQ(stored(u"BackVolume"), 60u);
    EXPECT_EQ(stored(u"SoundMute"), 1u);
    EXPECT_EQ(stored(u"MusicVolume"), 35u);
    // Neither changed nor stored before, so the master volume is still not written, even though
    // other rows were.
    EXPECT_FALSE(RegValueExists(section_main, u"MasterVolume"));
}

TEST_F(VolumePageTest, ResetAsksAndPutsEveryDefaultBack) {
    with_back_voices();
    std::intptr_t answer = shell::dialog_result::no;
    int asked = 0;
    // Holds the answer by reference, so the test can change it from no to yes between the clicks
    // without a new presenter.
    shell::SetMessageBoxPresenter([&](const shell::message_box_request_t& r) {
        ++asked;
        // The second button, No, is the default, so that Enter pressed by mistake does not reset
        // anything.
        EXPECT_EQ(r.type, shell::mb::yesno | shell::mb::iconquestion | shell::mb::defbutton2);
        return answer;
    });
    ASSERT_TRUE(RegWriteDword(section_main, u"MasterVolume", 80));
    ASSERT_TRUE(RegWriteDword(section_main, u"VoicePower", 1));
    // The settings are given the same values as the registry, so the page opens on 80 and not on
    // the default.
    ProcessSettings().MasterVolume = 80;
    ProcessSettings().VoicePower = 1;
    VoiceBoostFactor = 3.0f;
    platform::dialog_t& page = open();
    input::type_text(page, music.edit, u"10");
    input::click(page, back.mute);

    input::click(page, id_reset);  // No: nothing changes
    EXPECT_EQ(asked, 1);
    // The refused reset keeps both the number typed on the page and the values stored in the
    // registry.
    EXPECT_EQ(ProcessSettings().MusicVolume, 10u);
    EXPECT_TRUE(RegValueExists(section_main, u"MasterVolume"));

    answer = shell::dialog_result::yes;
    input::click(page, id_reset);
    EXPECT_EQ(asked, 2);
    const Settings& s = ProcessSettings();
    EXPECT_EQ(s.MasterVolume, 100u);
    EXPECT_EQ(s.MusicVolume, 35u);
    EXPECT_EQ(s.BackMute, 0u);
    EXPECT_EQ(s.VoicePower, 0u);
    // The reset also covers the boost factor, which is a global outside the settings and was set
    // to 3 above.
    EXPECT_EQ(VoiceBoostFactor, 2.0f);
    // The levels are computed again as part of the reset: 35 % of a full master gives 3500.
    EXPECT_EQ(s.music_level, 3500);
    EXPECT_EQ(text(music.edit), u"35");
    EXPECT_EQ(page.button_state(back.mute), platform::bst::unchecked);
    EXPECT_TRUE(enabled(back.slider));
    EXPECT_EQ(page.button_state(id_voice_power), platform::bst::unchecked);
    // The stored values are removed and not overwritten with the defaults, so a later reader finds
    // nothing there.
    EXPECT_FALSE(RegValueExists(section_main, u"MasterVolume"));
    EXPECT_FALSE(RegValueExists(section_main, u"VoicePower"));
}

TEST_F(VolumePageTest, WithoutBackVoicesTheRowIsHiddenAndTheOthersMoveDown) {
    const platform::dialog_template_t* t = ui_resources::FindDialogTemplate(143);
    // A second dialog from the same template, without the page's procedure and never initialised,
    // keeps the original positions to measure against.
    auto original = platform::build_dialog(*t);
    platform::dialog_t& page = open();
    // 1382 is hidden together with the slider, edit box, mute box and label of the back-voice row.
    for (std::int32_t id : {1382, back.mute, back.slider, back.edit, back.percent})
        EXPECT_FALSE(page.item(id)->visible()) << id;
    // Each row below the master moves further than the one above it.
    auto moved = [&](std::int32_t id) { return page.item(id)->rect().y - original->item(id)->rect().y; };
    EXPECT_EQ(moved(master.slider), 0);
    EXPECT_GT(moved(1386), 0);
    // The space of the hidden row is spread over the gaps between the others, so the shift grows
    // from row to row while the master stays where it was.
    EXPECT_GT(moved(music.slider), moved(1386));
    EXPECT_GT(moved(sound.slider), moved(music.slider));
    EXPECT_GT(moved(voice.slider), moved(sound.slider));
    // This control moves exactly as far as the voice row, so the two keep their distance.
    EXPECT_EQ(moved(1383), moved(voice.slider));
}

TEST_F(VolumePageTest, DraggingPlaysTheSampleAtTheLevelAndReleasingStopsIt) {
    with_back_voices();
    write("sound/se076.wav", flat_wav(1, 22050, 4000, 0));
    open_sound();
    platform::dialog_t& page = open();
    // The thumb is still held after this call, so the sample keeps playing until release_slider.
    ASSERT_TRUE(input::drag_slider(page, sound.slider, 40));
    auto samples = sounds_of(1);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_NE(samples[0]->GetStatus() & 1u, 0u);          // playing
    EXPECT_NE(samples[0]->GetStatus() & 4u, 0u);          // looping
    // The level runs from 0 to 10000 and the buffer's volume from -10000 to 0, so the two differ
    // by 10000.
    EXPECT_EQ(samples[0]->volume, ProcessSettings().sound_level - 10000);
    EXPECT_EQ(ProcessSettings().sound_level, LinearToVolume(0.4));
    ASSERT_TRUE(input::drag_slider(page, sound.slider, 10));
    // A second drag only changes the volume of the running sample; it neither starts another one
    // nor restarts this one.
    ASSERT_EQ(sounds_of(1).size(), 1u);  // the same sample goes on
    EXPECT_EQ(sounds_of(1)[0]->volume, LinearToVolume(0.1) - 10000);
    ASSERT_TRUE(input::release_slider(page, sound.slider));
    EXPECT_TRUE(sounds_of(1).empty());
}

// The boost is baked into the voice sample: switching it during a drag
// makes the sample again, and only then.
TEST_F(VolumePageTest, TheVoiceSampleIsMadeAgainOnlyWhenTheBoostChanges) {
    with_back_voices();
    write("voice/Ml00052.wav", flat_wav(1, 22050, 4000, 0));
    open_sound();
    platform::dialog_t& page = open();
    // Tells one sample from the next by its id, since a new object could be given the address of
    // the freed one. It returns -1 if nothing is playing.
    auto sample_id = [&] {
        const auto samples = sounds_of(2);
        EXPECT_EQ(samples.size(), 1u);
        return samples.empty() ? -1 : samples[0]->id;
    };
    ASSERT_TRUE(input::drag_slider(page, voice.slider, 40));
    const std::int32_t plain = sample_id();
    ASSERT_TRUE(input::drag_slider(page, voice.slider, 45));
    EXPECT_EQ(sample_id(), plain);  // same boost: the same sample goes on

    // The box is clicked while the thumb is still held, so the next drag finds a running sample
    // made with the old boost and has to replace it.
    ASSERT_TRUE(input::click(page, id_voice_power));
    ASSERT_TRUE(input::drag_slider(page, voice.slider, 50));
    const std::int32_t boosted = sample_id();
    EXPECT_NE(boosted, plain);
    EXPECT_NE(sounds_of(2)[0]->GetStatus() & 1u, 0u);
    // The boost does not show in the volume, which is the same as for a plain sample at 50 %.
    EXPECT_EQ(sounds_of(2)[0]->volume, LinearToVolume(0.5) - 10000);
    ASSERT_TRUE(input::drag_slider(page, voice.slider, 55));
    EXPECT_EQ(sample_id(), boosted);

    ASSERT_TRUE(input::release_slider(page, voice.slider));
    EXPECT_TRUE(sounds_of(2).empty());
}

TEST_F(VolumePageTest, TheBackVoiceSliderPlaysNothingButSetsEveryVoice) {
    with_back_voices();
    write("voice/line.wav", flat_wav(1, 22050, 4000, 0));
    open_sound();
    shell::DSSound* line = nullptr;
    {
        // The lock covers only the making of the buffer and is let go before the page opens, since
        // sounds_of takes it again.
        std::lock_guard guard(shell::SoundLock());
        shell::GetDirectSound()->CreateWaveBuffer(game_path(program_ / "voice/line.wav").c_str(), line, 0x80, 0, 1.0f);
    }
    ASSERT_NE(line, nullptr);
    // Makes the buffer count as a voice line at half volume, the kind of sound that the back-voice
    // slider must adjust while it is playing.
    line->category = 2;
    line->percentage = 50;
    platform::dialog_t& page = open();
    ASSERT_TRUE(input::drag_slider(page, back.slider, 30));
    // The one sound is the line made above, so the slider has started no sample of its own.
    EXPECT_EQ(sounds_of(2).size(), 1u);
    // The new back level of 30 % is shifted into DirectSound's range and then scaled by the line's
    // own 50 %.
    EXPECT_EQ(line->volume, orvik::sound::scale_volume(LinearToVolume(0.3) - 10000, 0.5));
    input::release_slider(page, back.slider);
    // The test made this buffer, so it lets go of it itself; the page only changed its volume.
    line->Release();
}

TEST_F(VolumePageTest, WithoutASoundDeviceTheVoiceSlidersAreOff) {
    with_back_voices();
    platform::dialog_t& page = open();
    // open_sound was never called, so there is no device. The voice and back sliders are then
    // disabled, while the sound slider stays usable.
    EXPECT_FALSE(enabled(voice.slider));
    EXPECT_FALSE(enabled(back.slider));
    EXPECT_TRUE(enabled(sound.slider));
    // The rows still work and the boost switch still stores.
    EXPECT_TRUE(input::drag_slider(page, sound.slider, 30));
    EXPECT_EQ(ProcessSettings().SoundVolume, 30u);
    input::click(page, id_voice_power);
    EXPECT_EQ(ProcessSettings().VoicePower, 1u);
}

TEST_F(VolumePageTest, TheBoostSwitchStoresAndPlaysItsLineAtTheVoiceLevel) {
    with_back_voices();
    write("voice/Tv00030.wav", flat_wav(1, 22050, 4000, 0));
    open_sound();
    ProcessSettings().VoiceVolume = 50;
    // The volume was set directly and not through the page, so the levels have to be brought up to
    // date by hand.
    ComputeChannelLevels(ProcessSettings());
    platform::dialog_t& page = open();
    // Every control of the table has its tooltip.
    for (std::int32_t id : {master.slider, back.edit, voice.mute, id_voice_power, id_reset})
        EXPECT_TRUE(page.item(id)->has_tooltip()) << id;

    ASSERT_TRUE(input::click(page, id_voice_power));
    EXPECT_EQ(ProcessSettings().VoicePower, 1u);
    // Held to the end of the test, because the list of sounds and the buffer in it are read
    // directly.
    std::lock_guard guard(shell::SoundLock());
    const auto& sounds = shell::GetDirectSound()->sounds;
    ASSERT_EQ(sounds.size(), 1u);
    // Voice at 50 under a full master gives 0.5. The line is played at the voice level even though
    // the boost has just been switched on.
    EXPECT_EQ(sounds.front()->volume, LinearToVolume(0.5) - 10000);
    EXPECT_NE(sounds.front()->GetStatus() & 1u, 0u);
}

}  // namespace
