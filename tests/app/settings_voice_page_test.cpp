// The Voice page: the characters' switches and groups with what they store,
// the volume buttons through the sample dialog, the reset, and the sample
// dialog's typed numbers and samples.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/modal_dialog.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/settings_pages.h"
#include "app/settings_voice_page.h"
#include "app/shell_fixture.h"
#include "app/sound_fixture.h"
#include "files/ui_resources.h"

namespace {

using namespace shell::voice_page;
namespace input = platform::dialog_input;

// The rows: MENS (male), MIREL, TOVANE, LADIES (female).
constexpr std::int32_t id_mens = 1191, id_mirel = 1016, id_tovane = 1025, id_ladies = 1192;
// Both bits mean off when set and sit above the volume in a voice word. A volume of 70 with its
// group switched off is 0x46 | 0x20000 = 0x20046, while a plain 70 is a voice that is heard.
constexpr std::uint32_t off_bit = 0x10000, group_bit = 0x20000;

// The scenario's side of the voice words, as its voices keep them.
struct fake_scenario_settings_t : shell::null_scenario_settings_service_t {
    // Stored sample names by row number. A test fills this before it opens the dialog that looks
    // for them; a row without an entry has no stored name.
    std::map<std::int32_t, std::u16string> names;
    int writes = 0;
    std::map<std::int32_t, std::u16string> read_voice_setting() override { return names; }
    // The row is found by its check box id, and its word in the process settings is rebuilt from
    // scratch. An id that matches no row still counts as a write but changes no word.
    void write_voice_setting(std::int32_t control_id, std::int32_t volume, bool on) override {
        ++writes;
        const auto rows = DefaultVoiceCharacters();
        for (std::size_t row = 0; row < rows.size(); ++row) {
            if (rows[row].control_id != control_id) continue;
            // Starts at 1 so that a group switch that was never stored counts as on, which is why
            // the result of the read can be ignored.
            std::uint32_t group = 1;
            (void)RegReadValue(section_voice, rows[row].female ? u"female" : u"male", group);
            // The switches are turned round here: a bit is set for off. Volume 100 with the
            // character off and its group on gives 0x64 | 0x10000 = 0x10064.
            ProcessSettings().voices[row].word =
                std::uint32_t(volume) | (on ? 0 : off_bit) | (group ? 0 : group_bit);
        }
    }
};

// Keeps one page per test and the fake service behind it. Tests compare three places: the controls
// of the page, the words in the process settings, and the values in the registry.
class VoicePageTest : public ShellTest {
protected:
    // The order matters: the base fixture first, then the fake service, then the voice words,
    // which the tests look up by row. A test that stores a voice word later reads them again or
    // relies on the page's opening.
    void SetUp() override {
        ShellTest::SetUp();
        scenario_ = &test_services::install_fake<fake_scenario_settings_t>(shell::ScenarioSettingsService);
        ReadVoiceSettings(ProcessSettings());
    }
    // The page goes first, so no dialog outlives the shell state it was opened on.
    void TearDown() override {
        page_.reset();
        ShellTest::TearDown();
    }

    // Makes the page without initialising it, so that a test can still move its controls before
    // the page lays out its buttons.
    platform::dialog_t& build() {
        page_ = ui_resources::CreateDialogResource(148);
        EXPECT_TRUE(page_);
        page_->set_procedure(shell::VoicePageProc);
        return *page_;
    }
    // Uses a page that build() has already made, or makes one, and then initialises it. Registry
    // values and settings that the page should start from must be in place before this call.
    platform::dialog_t& open() {
        if (!page_) build();
        page_->send(platform::dm::initdialog);
        return *page_;
    }

    // An empty result means the value does not exist, which differs from a stored 0. The tests of
    // what is left unwritten depend on that difference.
    static std::optional<std::uint32_t> stored(std::u16string_view section, std::u16string_view name) {
        std::uint32_t v = 0;
        if (!RegReadValue(section, name, v)) return std::nullopt;
        return v;
    }
    static std::uint32_t word(std::size_t row) { return ProcessSettings().voices.at(row).word; }
    // The volume buttons have consecutive ids in row order, so row 2 has the first id plus 2.
    static std::int32_t button(std::size_t row) { return id_first_volume_button + static_cast<std::int32_t>(row); }

    std::unique_ptr<platform::dialog_t> page_;
    fake_scenario_settings_t* scenario_ = nullptr;
};

TEST_F(VoicePageTest, EveryCharacterHasItsVolumeButton) {
    // Stored after SetUp has read the voices, so the 40 % expected below also shows that opening
    // the page reads the stored words again.
    ASSERT_TRUE(RegWriteDword(section_voice, u"TOVANE", 40));
    // Must come before open(), because initialising the page divides this rectangle between the
    // check box and its button.
    build().item(id_mirel)->set_rect({10, 20, 120, 10});
    platform::dialog_t& page = open();
    // The button takes the check box's right end: 72 and 76 pixels in the
    // 9-point font's dialog units (7 pixels a base width, 4 units to it).
    EXPECT_EQ(page.item(id_mirel)->rect(), (platform::dialog_rect_t{10, 20, 77, 10}));
    // 72 * 4 / 7 is 41 units for the button and 76 * 4 / 7 is 43 taken from the check box. The box
    // shrinks from 120 to 77 and ends at 87; the button starts at 10 + 120 - 41 = 89, which leaves
    // a gap of 2 and keeps the old right end of 130.
    EXPECT_EQ(page.item(button(1))->rect(), (platform::dialog_rect_t{89, 20, 41, 10}));
    for (std::size_t row = 0; row < 4; ++row) {
        const platform::control_t* b = page.item(button(row));
        ASSERT_TRUE(b) << row;
        EXPECT_TRUE(b->enabled());
        EXPECT_EQ(b->text(), row == 2 ? u"40 %" : u"100 %");
        EXPECT_TRUE(b->has_tooltip());
        // It follows its character's check box in the z-order, so it is drawn
        // on that row, not among the page's buttons.
        std::size_t at = 0;
        while (page.control_at(at) != b) ++at;
        // A button in first place would have no control before it, and the at - 1 below would wrap
        // round.
        ASSERT_GT(at, 0u);
        EXPECT_EQ(b->placed_after(), page.control_at(at - 1)) << row;
        EXPECT_EQ(page.control_at(at - 1)->text().empty(), false) << row;
    }
    EXPECT_EQ(page.item(button(1))->placed_after(), page.item(id_mirel));
    EXPECT_EQ(page.button_state(id_mirel), platform::bst::checked);
    EXPECT_EQ(page.button_state(id_male), platform::bst::checked);
}

TEST_F(VoicePageTest, FemaleOffMarksTheGroupAndStoresOnlyWhatIsStored) {
    ASSERT_TRUE(RegWriteDword(section_voice, u"MIREL", 70));
    // The value was stored after SetUp had read the voices, so the word in memory has to be
    // refreshed.
    ReadVoiceSettings(ProcessSettings());
    platform::dialog_t& page = open();

    ASSERT_TRUE(input::click(page, id_female));
    // Rows 1 to 3 are the female ones. The group switch disables the check box as well as the
    // volume button, unlike switching off a single character.
    for (std::size_t row : {1u, 2u, 3u}) {
        EXPECT_EQ(word(row) & group_bit, group_bit) << row;
        EXPECT_FALSE(page.item(DefaultVoiceCharacters()[row].control_id)->enabled()) << row;
        EXPECT_FALSE(page.item(button(row))->enabled()) << row;
    }
    EXPECT_EQ(word(0) & group_bit, 0u);
    EXPECT_TRUE(page.item(button(0))->enabled());
    // This word was in the registry before the click, so it is written again with the group bit,
    // as 0x20046. The two rows below carry the bit in memory only, since nothing was stored for
    // them.
    EXPECT_EQ(stored(section_voice, u"MIREL"), 70u | group_bit);
    EXPECT_FALSE(stored(section_voice, u"TOVANE"));
    EXPECT_FALSE(stored(section_voice, u"LADIES"));
    EXPECT_EQ(stored(section_voice, u"female"), 0u);
    // The male switch, on and never stored, is not written.
    EXPECT_FALSE(stored(section_voice, u"male"));

    ASSERT_TRUE(input::click(page, id_female));
    // Switching the group back on takes only the group bit away; the volume of 70 has survived.
    // The switch itself is now written as 1, although that is its default, because a value for it
    // already exists.
    EXPECT_EQ(stored(section_voice, u"MIREL"), 70u);
    EXPECT_EQ(stored(section_voice, u"female"), 1u);
    EXPECT_TRUE(page.item(button(1))->enabled());
}

TEST_F(VoicePageTest, UncheckingACharacterStoresItsWordEvenWhenNoneWasStored) {
    platform::dialog_t& page = open();
    ASSERT_TRUE(input::click(page, id_ladies));
    // The full volume stays in the word beside the off bit, 0x10064, so switching the character on
    // again can bring it back.
    EXPECT_EQ(stored(section_voice, u"LADIES"), 100u | off_bit);
    EXPECT_EQ(word(3), 100u | off_bit);
    // Stored now: the scenario's first voice keeps it.
    EXPECT_FALSE(ProcessSettings().voices[3].missing);
    // Only the volume button is disabled. The check box has to stay usable, or the character could
    // not be switched on again.
    EXPECT_FALSE(page.item(button(3))->enabled());
    EXPECT_TRUE(page.item(id_ladies)->enabled());
}

TEST_F(VoicePageTest, TheVolumeButtonSetsTheVolumeThroughTheSampleDialog) {
    std::vector<std::int32_t> shown;
    // Takes the place of the user at the modal dialog: it runs inside the click on the volume
    // button, gets the dialog already filled in, and must end it before it returns.
    shell::SetDialogPresenter([&](const shell::dialog_request_t& r) -> std::intptr_t {
        shown.push_back(r.resource);
        platform::dialog_t& d = *r.dialog;
        EXPECT_EQ(d.trackbar(id_sample_slider)->pos(), 100);
        // The caption is the check box's whole text; the tooltip names the
        // character trimmed.
        EXPECT_EQ(d.text(), page_->item(id_tovane)->text());
        EXPECT_EQ(d.item(id_sample_slider)->tooltip(), u"Adjust the volume of Tovane.");
        EXPECT_TRUE(input::type_text(d, id_sample_edit, u"40"));
        EXPECT_EQ(d.trackbar(id_sample_slider)->pos(), 40);
        input::press_enter(d);
        return 0;
    });
    platform::dialog_t& page = open();
    ASSERT_TRUE(input::click(page, button(2)));
    EXPECT_EQ(shown, std::vector<std::int32_t>{sample_dialog_resource});
    // The new volume reaches the voice word through one call of the scenario service, made after
    // the dialog is accepted.
    EXPECT_EQ(scenario_->writes, 1);
    EXPECT_EQ(stored(section_voice, u"TOVANE"), 40u);
    EXPECT_EQ(page.item_text(button(2)), u"40 %");

    // Cancelling keeps the old volume.
    shell::SetDialogPresenter([&](const shell::dialog_request_t& r) -> std::intptr_t {
        EXPECT_TRUE(input::type_text(*r.dialog, id_sample_edit, u"5"));
        input::press_escape(*r.dialog);
        return 0;
    });
    ASSERT_TRUE(input::click(page, button(2)));
    // The count is still 1: a cancelled dialog makes no call to the service, even though 5 had
    // been typed.
    EXPECT_EQ(scenario_->writes, 1);
    EXPECT_EQ(stored(section_voice, u"TOVANE"), 40u);
}

TEST_F(VoicePageTest, TheSampleDialogBoundsTypedNumbers) {
    // No check box, row 1 and a starting volume of 30. The dialog works on this record directly,
    // so the record must live until RunModalDialog returns.
    sample_dialog_record_t record{nullptr, 1, true, 30};
    shell::SetDialogPresenter([&](const shell::dialog_request_t& r) -> std::intptr_t {
        platform::dialog_t& d = *r.dialog;
        // Without the page's check box the tooltips speak of the voice.
        EXPECT_EQ(d.item(id_sample_slider)->tooltip(), u"Adjust the volume of the voice.");
        EXPECT_EQ(d.item(id_sample_edit)->tooltip(), u"Adjust the volume of the voice.");
        EXPECT_EQ(d.item_text(id_sample_edit), u"30");
        EXPECT_EQ(d.trackbar(id_sample_slider)->range_max(), 100);
        EXPECT_EQ(d.trackbar(id_sample_slider)->tick_frequency(), 10);
        // The limit of three characters holds for typed keys. The rows below set the text
        // directly, so longer and negative numbers reach the dialog's own bounds.
        EXPECT_EQ(d.edit(id_sample_edit)->limit(), 3u);
        struct row_t {
            std::u16string_view typed, shown;
            std::int32_t volume;
        };
        const row_t rows[] = {
            {u"99999999999", u"100", 100}, {u"150", u"100", 100}, {u"-3", u"0", 0}, {u"7", u"7", 7},
            // An emptied box stays empty for the next number.
            {u"", u"", 0},
        };
        // The rows run in order on one dialog, each starting from what the last one left. The
        // empty text therefore has to bring the volume from 7 down to 0 while the box stays blank.
        for (const row_t& row : rows) {
            (void)d.set_item_text(id_sample_edit, row.typed);
            // The text was set rather than typed, so the update notice is sent by hand to make the
            // dialog read it.
            d.send_command(id_sample_edit, platform::en::update);
            EXPECT_EQ(d.item_text(id_sample_edit), row.shown) << platform::text::utf16_to_utf8(row.typed);
            EXPECT_EQ(record.volume, row.volume);
            EXPECT_EQ(d.trackbar(id_sample_slider)->pos(), row.volume);
        }
        EXPECT_TRUE(input::slide(d, id_sample_slider, 65));
        EXPECT_EQ(d.item_text(id_sample_edit), u"65");
        input::close_box(d);
        return 0;
    });
    // Closing the box gives 0, yet the record holds the 65 from the slider. The dialog changes the
    // record as it goes, so a caller must look at the result before keeping the volume.
    EXPECT_EQ(shell::RunModalDialog(sample_dialog_resource, nullptr, reinterpret_cast<std::intptr_t>(&record),
                                    SampleDialogProc),
              0);
    EXPECT_EQ(record.volume, 65);
}

TEST_F(VoicePageTest, SamplesComeFromTheStoredNameThenTheRowsPattern) {
    // A stored name is returned as it is, even for row 0, which has no sample of its own. Only an
    // empty name makes the row's own entry count.
    EXPECT_EQ(SampleFileName(0, u"Me00007"), u"Me00007");
    EXPECT_EQ(SampleFileName(0, u""), u"");         // "*": no sample
    EXPECT_EQ(SampleFileName(3, u""), u"");
    EXPECT_EQ(SampleFileName(1, u""), u"Ml00052");  // no pattern
    EXPECT_EQ(SampleFileName(2, u"Tv00001"), u"Tv00001");
}

TEST_F(VoicePageTest, ResetTurnsEveryoneOnAtFullVolume) {
    // Answers yes to whatever is asked, so the reset below goes ahead.
    shell::SetMessageBoxPresenter([](const shell::message_box_request_t&) { return shell::dialog_result::yes; });
    ASSERT_TRUE(RegWriteDword(section_voice, u"male", 0));
    // Volume 30 with both bits set is 0x3001E, so the reset has to restore the volume and clear
    // both flags.
    ASSERT_TRUE(RegWriteDword(section_voice, u"MENS", 30 | off_bit | group_bit));
    ASSERT_TRUE(RegWriteDword(section_main, u"VoiceSkip", 1));
    // Set in memory as well as in the registry, so that the page opens with the two in agreement.
    ProcessSettings().VoiceSkip = 1;
    ReadVoiceSettings(ProcessSettings());
    platform::dialog_t& page = open();
    EXPECT_EQ(page.button_state(id_male), platform::bst::unchecked);
    EXPECT_FALSE(page.item(id_mens)->enabled());

    ASSERT_TRUE(input::click(page, id_reset));
    for (std::size_t row = 0; row < 4; ++row) {
        EXPECT_EQ(page.button_state(DefaultVoiceCharacters()[row].control_id), platform::bst::checked) << row;
        EXPECT_EQ(page.item_text(button(row)), u"100 %") << row;
        EXPECT_TRUE(page.item(button(row))->enabled()) << row;
    }
    // A character word that was stored is overwritten with the default of 100, and one that was
    // never stored stays absent. The group switches and VoiceSkip are removed from the registry
    // instead.
    EXPECT_EQ(stored(section_voice, u"MENS"), 100u);
    EXPECT_FALSE(stored(section_voice, u"MIREL"));
    EXPECT_FALSE(stored(section_voice, u"male"));
    EXPECT_FALSE(stored(section_voice, u"female"));
    EXPECT_FALSE(stored(section_main, u"VoiceSkip"));
    EXPECT_EQ(page.button_state(id_voice_skip), platform::bst::unchecked);
    // Closing the page must not bring back the value that the reset removed, so the registry is
    // checked once more afterwards.
    page_->destroy();
    EXPECT_FALSE(stored(section_main, u"VoiceSkip"));
}

// Runs the sample dialog on its own, without the Voice page, but with a sound device, so that
// tests can look at the sounds it starts.
class VoiceSampleTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        scenario_ = &test_services::install_fake<fake_scenario_settings_t>(shell::ScenarioSettingsService);
        // The expected volume of a sample is worked out from voice_level, so the levels must be
        // computed before a test drags the slider.
        ComputeChannelLevels(ProcessSettings());
        open_sound();
        // The first is the sample that row 1 falls back on; the second is played only when a test
        // stores its name.
        write("voice/Ml00052.wav", flat_wav(1, 22050, 4410, 0));
        write("voice/Me00009.wav", flat_wav(1, 22050, 4410, 0));
    }

    // Drags the sample dialog's slider of the row to the volume and tells
    // what played meanwhile; the thumb is then let go.
    struct heard_t {
        std::size_t sounds_while_dragged = 0, sounds_after = 0;
        bool looping = false;
        std::int32_t volume = 0;
    };
    // Every call runs a whole dialog of its own, so names stored between two calls are seen by the
    // second. If nothing plays, looping stays false and the heard volume stays 0.
    heard_t drag(std::size_t row, std::int32_t volume) {
        heard_t heard;
        sample_dialog_record_t record{nullptr, row, true, 100};
        shell::SetDialogPresenter([&](const shell::dialog_request_t& r) -> std::intptr_t {
            shell::DirectSound& device = *shell::GetDirectSound();
            EXPECT_TRUE(input::drag_slider(*r.dialog, id_sample_slider, volume));
            // Has to be read between the drag and the release, because letting go of the thumb
            // ends the sample.
            heard.sounds_while_dragged = device.sounds.size();
            if (!device.sounds.empty()) {
                // Bit 4 of a DirectSound buffer's status means that it is looping.
                heard.looping = (device.sounds.front()->GetStatus() & 4) != 0;
                heard.volume = device.sounds.front()->volume;
            }
            EXPECT_TRUE(input::release_slider(*r.dialog, id_sample_slider));
            heard.sounds_after = device.sounds.size();
            input::press_enter(*r.dialog);
            return 0;
        });
        // The presenter returns 0, so the 1 comes from the dialog itself, which Enter has
        // accepted.
        EXPECT_EQ(shell::RunModalDialog(sample_dialog_resource, nullptr, reinterpret_cast<std::intptr_t>(&record),
                                        SampleDialogProc),
                  1);
        EXPECT_EQ(record.volume, volume);
        return heard;
    }

    fake_scenario_settings_t* scenario_ = nullptr;
};

TEST_F(VoiceSampleTest, DraggingPlaysTheCharactersSampleInALoopUntilLetGo) {
    const heard_t heard = drag(1, 50);
    EXPECT_EQ(heard.sounds_while_dragged, 1u);
    EXPECT_TRUE(heard.looping);
    // voice_level counts up from 0, while DirectSound counts down from 0 to -10000, hence the
    // shift. The volume of 50 then scales the result by 0.5.
    EXPECT_EQ(heard.volume, orvik::sound::scale_volume(ProcessSettings().voice_level - 10000, 0.5));
    EXPECT_EQ(heard.sounds_after, 0u);
}

TEST_F(VoiceSampleTest, TheOtherVoicesPlayOnlyAStoredSample) {
    // Row 0 has no sample to fall back on, so the drag is silent until a name is stored for it.
    EXPECT_EQ(drag(0, 80).sounds_while_dragged, 0u);
    scenario_->names[0] = u"Me00009";
    EXPECT_EQ(drag(0, 80).sounds_while_dragged, 1u);
}

}  // namespace
