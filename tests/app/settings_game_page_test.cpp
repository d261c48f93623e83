// The Game page: its filter levels, labels and sliders, what opening and
// closing it stores, the reset, and the battle options through their
// service.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/modal_dialog.h"
#include "app/mouse_cursor.h"
#include "app/registry_settings.h"
#include "app/settings_game_page.h"
#include "app/settings_pages.h"
#include "app/shell_fixture.h"
#include "files/ui_resources.h"
#include "olib/graphics_services.h"
#include "platform/gpu.h"

namespace {

using namespace shell::game_page;
namespace filter = platform::gpu::ptfiltercaps;
namespace input = platform::dialog_input;

// Each mask carries the three filter bits of one list only, so a table row can offer a full set to
// one list and nothing to the other.
constexpr std::uint32_t all_min = filter::minfpoint | filter::minflinear | filter::minfanisotropic;
constexpr std::uint32_t all_mag = filter::magfpoint | filter::magflinear | filter::magfanisotropic;

// The expected lists show the rule for a level. Level 0 needs the point bit and level 1 the linear
// bit. Levels from 2 up need the anisotropic bit and an anisotropy of at least 2, 4, 8 and 16 in
// turn. An anisotropy of 4 therefore ends at level 3 and 16 ends at level 5, while 1 adds nothing
// beyond linear.
TEST(GamePageFilters, LevelsFollowTheListsBitsAndTheGreatestAnisotropy) {
    struct row_t {
        std::uint32_t caps, max_anisotropy;
        filter_list_t list;
        std::vector<std::uint32_t> levels;
    };
    const row_t rows[] = {
        {all_min | all_mag, 4, filter_list_t::minification, {0, 1, 2, 3}},
        {all_min | all_mag, 16, filter_list_t::minification, {0, 1, 2, 3, 4, 5}},
        {all_min | all_mag, 8, filter_list_t::magnification, {0, 1, 2, 3, 4}},
        {all_min | all_mag, 1, filter_list_t::minification, {0, 1}},
        // No anisotropic bit: point and linear only, whatever the anisotropy.
        {filter::minfpoint | filter::minflinear, 16, filter_list_t::minification, {0, 1}},
        // The magnification list reads only the MAGF bits.
        {all_min, 16, filter_list_t::magnification, {}},
        {filter::magflinear | filter::magfanisotropic, 2, filter_list_t::magnification, {1, 2}},
    };
    // The rows share one assertion, so the streamed caps and anisotropy are what tell a failing
    // row from the others.
    for (const row_t& r : rows)
        EXPECT_EQ(OfferedTextureFilterLevels(r.caps, r.max_anisotropy, r.list), r.levels)
            << "caps " << r.caps << " anisotropy " << r.max_anisotropy;
}

// Counts the requests to empty the image cache, so a test can tell one clearing from none or from
// two.
struct fake_image_cache_t : shell::null_device_objects_service_t {
    int cleared = 0;
    void clear_image_cache() override { ++cleared; }
};

// Stands in for the battle options: it fills the page's boxes and list from the settings as they
// are when the page asks, and counts the writes. A test must set those settings before it opens
// the page.
struct fake_battle_options_t : shell::null_battle_options_service_t {
    int written = 0;
    void init_battle_option_controls(platform::dialog_t& page) override {
        const Settings& s = ProcessSettings();
        (void)page.check_button(id_vertical_lines, s.BtlVerticalLine ? platform::bst::checked : 0);
        (void)page.check_button(id_auto_correct, s.BtlAutoCorrect ? platform::bst::checked : 0);
        std::vector<shell::battle_list_entry_t> modes = {{u"a", 0}, {u"b", 1}, {u"c", 2}};
        fill_combo_from_list(page, id_battle_skip, modes, static_cast<std::int32_t>(s.BtlSkipMode));
    }
    void write_battle_options() override { ++written; }
    // Builds a single character from the mode, which gives a digit for 0 to 9 only.
    std::u16string skip_mode_text(std::int32_t mode) override { return u"mode " + std::u16string(1, static_cast<char16_t>(u'0' + mode)); }
    void fill_combo_from_list(platform::dialog_t& dialog, std::int32_t id,
                              std::span<const shell::battle_list_entry_t> list, std::int32_t current) override {
        // A page without this control is left alone, because there is no list to fill.
        platform::combo_box_t* c = dialog.combo_box(id);
        if (!c) return;
        c->reset_content();
        for (const auto& e : list) {
            // The text goes in first because the item data and the selection are both set by the
            // line number that add_string returns. The data is the control's id plus the value, so
            // mode 2 is held as id_battle_skip + 2 and not as a bare 2.
            const std::int32_t line = c->add_string(e.text);
            (void)c->set_item_data(line, id + e.value);
            // The match is on the entry's value and not on its position. If no entry carries the
            // current value, the loop selects nothing.
            if (e.value == current) (void)c->set_cur_sel(line);
        }
    }
};

class GamePageTest : public ShellTest {
protected:
    // The base fixture is set up first and the fake is installed over it. The image cache setting
    // then starts at whatever ImageCacheDefault() answers on the machine running the test, so the
    // tests compare with that call instead of a fixed 0 or 1.
    void SetUp() override {
        ShellTest::SetUp();
        cache_ = &test_services::install_fake<fake_image_cache_t>(shell::DeviceObjectsService);
        ProcessSettings().EnableImageCache = ImageCacheDefault();
        // The cursor's default is the picture the settings name at its load.
        shell::MouseCursor().LoadCursorTable();
    }
    // The page is released before the base fixture is torn down, so its destruction still finds
    // the shell and the services in place.
    void TearDown() override {
        page_.reset();
        ShellTest::TearDown();
    }

    // Builds the page from its template and initialises it. The procedure has to be set before
    // initdialog is sent, or GamePageProc would not receive that message. The returned reference
    // is good until the next open() or TearDown(), which replace or release the page.
    platform::dialog_t& open() {
        page_ = ui_resources::CreateDialogResource(133);
        EXPECT_TRUE(page_);
        page_->set_procedure(shell::GamePageProc);
        page_->send(platform::dm::initdialog);
        return *page_;
    }
    // Destroys the dialog but keeps the object in page_. Closing is the step after which the tests
    // look for stored values.
    void close() { page_->destroy(); }

    // Gives the names in the order in which the registry lists them. Comparing the whole list also
    // catches a value that should not have been written.
    static std::vector<std::u16string> stored_main_values() {
        std::vector<std::u16string> names;
        for (const auto& v : platform::registry::enum_values(SettingsKeyPath(section_main))) names.push_back(v.name);
        return names;
    }
    // Returns nullopt when the value can't be read, which keeps a missing value apart from a
    // stored 0.
    static std::optional<std::uint32_t> stored(std::u16string_view name) {
        std::uint32_t v = 0;
        if (!RegReadValue(section_main, name, v)) return std::nullopt;
        return v;
    }

    std::unique_ptr<platform::dialog_t> page_;
    // A plain pointer to the installed fake, used only to read its counter.
    fake_image_cache_t* cache_ = nullptr;
};

TEST_F(GamePageTest, LabelsAndSlidersShowTheSettings) {
    // One step of the balloon slider is 500 of the setting, so 1500 stands at 3 and reads as 1.5
    // seconds. The cursor slider stands at 5 minus the speed: speed 2 gives position 3, and
    // position 4 gives speed 1.
    ProcessSettings().BalloonTime = 1500;
    ProcessSettings().CursorSpeed = 2;
    platform::dialog_t& page = open();
    EXPECT_EQ(page.trackbar(id_balloon_time)->pos(), 3);
    EXPECT_EQ(page.item_text(id_balloon_time_label), u"1.5 Seconds Until Display");
    EXPECT_EQ(page.trackbar(id_cursor_speed)->pos(), 3);
    EXPECT_EQ(page.item_text(id_cursor_speed_label), u"Speed(Fast)");

    // Sliders apply at once; the cursor speed runs against its slider.
    ASSERT_TRUE(input::slide(page, id_cursor_speed, 4));
    EXPECT_EQ(ProcessSettings().CursorSpeed, 1u);
    EXPECT_EQ(page.item_text(id_cursor_speed_label), u"Speed(Instant)");
    ASSERT_TRUE(input::slide(page, id_balloon_time, 0));
    EXPECT_EQ(ProcessSettings().BalloonTime, 0u);
    EXPECT_EQ(page.item_text(id_balloon_time_label), u"0.0 Seconds Until Display");

    // Switching a feature off greys its slider and label.
    ASSERT_TRUE(input::click(page, id_balloon_enable));
    EXPECT_EQ(ProcessSettings().BalloonEnable, 0u);
    EXPECT_FALSE(page.item(id_balloon_time)->enabled());
    EXPECT_FALSE(page.item(id_balloon_time_label)->enabled());
    // The cursor slider belongs to another switch, so it must stay enabled when the balloon is
    // turned off.
    EXPECT_TRUE(page.item(id_cursor_speed)->enabled());
}

TEST_F(GamePageTest, OpeningAndClosingStoresNothingAndKeepsTheCache) {
    // A value only the page's template lacks a box for stays as stored.
    ASSERT_TRUE(RegWriteDword(section_main, u"LimitDifferenceCG", 1));
    ProcessSettings().LimitDifferenceCG = 1;
    // The answer is taken before the setting is overwritten with 0, and it is what the page must
    // put back on opening, as no cache value is stored.
    const std::uint32_t cache = ImageCacheDefault();
    // A page opened before the start-up set the cache's memory rule.
    ProcessSettings().EnableImageCache = 0;

    platform::dialog_t& page = open();
    EXPECT_EQ(page.button_state(id_image_cache), cache ? platform::bst::checked : platform::bst::unchecked);
    close();

    EXPECT_EQ(ProcessSettings().EnableImageCache, cache);
    // Nobody clicks here, yet closing with the cache off empties it once. With the cache on it
    // must not be touched.
    EXPECT_EQ(cache_->cleared, cache ? 0 : 1);
    EXPECT_EQ(ProcessSettings().LimitDifferenceCG, 1u);
    // The one value written above is still the only one, so a page that was merely opened and
    // closed adds no defaults to the registry.
    EXPECT_EQ(stored_main_values(), std::vector<std::u16string>{u"LimitDifferenceCG"});
    EXPECT_EQ(stored(u"LimitDifferenceCG"), 1u);
    // Without the battle options the boxes they would fill are not read back.
    EXPECT_EQ(ProcessSettings().BtlVerticalLine, 1u);
    EXPECT_EQ(ProcessSettings().BtlAutoCorrect, 1u);
}

TEST_F(GamePageTest, SwitchingTheCacheOffStoresItAndEmptiesTheCache) {
    ProcessSettings().EnableImageCache = 1;
    platform::dialog_t& page = open();
    (void)page.check_button(id_image_cache, platform::bst::checked);
    // The line above forces the box to checked, because opening may have set it by the memory
    // rule. The click therefore turns the cache off on every machine.
    ASSERT_TRUE(input::click(page, id_image_cache));
    close();
    EXPECT_EQ(ProcessSettings().EnableImageCache, 0u);
    EXPECT_EQ(cache_->cleared, 1);
    // Stored when the memory rule would turn it on; equal to it otherwise.
    EXPECT_EQ(stored(u"EnableImageCache").has_value(), ImageCacheDefault() == 1);
}

TEST_F(GamePageTest, FullScreenShowsPauseCheckedAndLeavesItAlone) {
    // The mode must be set before the page opens, as the box's look is decided then. The box shows
    // checked while the setting is 0, so reading it back on closing would wrongly store 1.
    shell::Shell().window_mode = false;
    platform::dialog_t& page = open();
    EXPECT_EQ(page.button_state(id_pause_inactive), platform::bst::checked);
    EXPECT_FALSE(page.item(id_pause_inactive)->enabled());
    close();
    EXPECT_EQ(ProcessSettings().PauseInactive, 0u);
    EXPECT_FALSE(stored(u"PauseInactive"));
}

TEST_F(GamePageTest, WindowModeStoresPauseWhenInactive) {
    platform::dialog_t& page = open();
    EXPECT_TRUE(page.item(id_pause_inactive)->enabled());
    ASSERT_TRUE(input::click(page, id_pause_inactive));
    close();
    EXPECT_EQ(ProcessSettings().PauseInactive, 1u);
    // The unqualified PauseInactive is a separate variable from the settings field, and both have
    // to take the new value.
    EXPECT_EQ(PauseInactive, 1u);
    EXPECT_EQ(stored(u"PauseInactive"), 1u);
}

TEST_F(GamePageTest, AFilterIsStoredWhenChosen) {
    // Without a device the lists offer point and linear, and the greatest
    // level is linear.
    platform::dialog_t& page = open();
    platform::combo_box_t& min = *page.combo_box(id_filter_min);
    ASSERT_EQ(min.count(), 2);
    EXPECT_EQ(min.line_text(0), u"None");
    // The item data here is the bare level, so the selected line carries 1 for linear.
    EXPECT_EQ(min.item_data(min.cur_sel()), 1);

    ASSERT_TRUE(input::choose_item(page, id_filter_min, 0));
    EXPECT_EQ(ProcessSettings().TextureFilterMin, 0u);
    // The drawing's own level follows at once.
    EXPECT_EQ(::TextureFilterMin, 0u);
    // Level 0 differs from the default of 1, so it is written. Choosing level 1 for the other list
    // below equals the default with nothing stored, so no value appears.
    EXPECT_EQ(stored(u"TextureFilterMin"), 0u);
    ASSERT_TRUE(input::choose_item(page, id_filter_mag, 1));
    EXPECT_EQ(::TextureFilterMag, 1u);
    EXPECT_FALSE(stored(u"TextureFilterMag"));
    ASSERT_TRUE(input::choose_item(page, id_filter_mag, 0));
    EXPECT_EQ(::TextureFilterMag, 0u);
}

TEST_F(GamePageTest, OpeningTakesTheStoredFiltersAndTheResetPutsThemBack) {
    // The settings and the drawing's own variables both start at 1, so the stored 0 is the only
    // possible source of a 0 after opening.
    ProcessSettings().TextureFilterMin = ::TextureFilterMin = 1;
    ProcessSettings().TextureFilterMag = ::TextureFilterMag = 1;
    ASSERT_TRUE(RegWriteDword(section_main, u"TextureFilterMin", 0));
    platform::dialog_t& page = open();
    EXPECT_EQ(::TextureFilterMin, 0u);
    EXPECT_EQ(::TextureFilterMag, 1u);  // nothing stored: the level in use stays
    EXPECT_EQ(page.combo_box(id_filter_min)->cur_sel(), 0);

    // Answers yes to the question at once, so the click on the reset button runs through to the
    // end.
    shell::SetMessageBoxPresenter([](const shell::message_box_request_t&) { return shell::dialog_result::yes; });
    ASSERT_TRUE(input::click(page, id_reset));
    EXPECT_EQ(::TextureFilterMin, 1u);
    EXPECT_EQ(page.combo_box(id_filter_min)->cur_sel(), 1);
    // Stored already, so rewritten at its default.
    EXPECT_EQ(stored(u"TextureFilterMin"), 1u);
}

TEST_F(GamePageTest, ResetAsksThenRestoresAndDeletes) {
    std::vector<std::uint32_t> asked;
    // The answer depends on how often it was asked: the size is 1 after the first push_back and
    // gives no, and every later call gives yes.
    shell::SetMessageBoxPresenter([&](const shell::message_box_request_t& r) {
        asked.push_back(r.type);
        return asked.size() == 1 ? shell::dialog_result::no : shell::dialog_result::yes;
    });
    Settings& s = ProcessSettings();
    s.BalloonTime = 1500;
    s.WindowDisguiseType = 0;
    s.BtlSkipMode = 2;
    // The stored zeros differ from the values in memory. BalloonTime still reads 1500 after the
    // page opens, so opening does not reload it from the registry.
    for (const char16_t* name : {u"BalloonTime", u"WindowDisguiseType", u"BtlSkipMode", u"HSceneSkip"})
        ASSERT_TRUE(RegWriteDword(section_main, name, 0));
    platform::dialog_t& page = open();

    ASSERT_TRUE(input::click(page, id_reset));  // No: nothing changes
    EXPECT_EQ(s.BalloonTime, 1500u);
    EXPECT_EQ(stored_main_values().size(), 4u);

    ASSERT_TRUE(input::click(page, id_reset));
    ASSERT_EQ(asked.size(), 2u);
    // The second button is the default one, so pressing Enter by mistake answers No and keeps the
    // settings.
    EXPECT_EQ(asked[1], shell::mb::yesno | shell::mb::iconquestion | shell::mb::defbutton2);
    EXPECT_EQ(s.BalloonTime, 500u);
    EXPECT_EQ(page.trackbar(id_balloon_time)->pos(), 1);
    EXPECT_EQ(s.WindowDisguiseType, 2u);
    EXPECT_EQ(page.combo_box(id_window_cover)->cur_sel(), 2);
    EXPECT_EQ(s.BtlSkipMode, 0u);
    EXPECT_TRUE(stored_main_values().empty());
    close();
    // Closing must not bring the deleted values back, as each setting is at its default again and
    // nothing is stored.
    EXPECT_TRUE(stored_main_values().empty());
}

TEST_F(GamePageTest, BattleOptionsGoThroughTheirService) {
    // The fake has to be installed before the page opens, because it fills the battle controls
    // during initialisation.
    auto& battle = test_services::install_fake<fake_battle_options_t>(shell::BattleOptionsService);
    ProcessSettings().BtlSkipMode = 1;
    platform::dialog_t& page = open();
    EXPECT_EQ(page.combo_box(id_battle_skip)->cur_sel(), 1);
    EXPECT_EQ(page.button_state(id_vertical_lines), platform::bst::checked);

    ASSERT_TRUE(input::choose_item(page, id_battle_skip, 2));
    EXPECT_EQ(ProcessSettings().BtlSkipMode, 2u);
    // The box starts checked because the fake filled it from a setting of 1, so one click unchecks
    // it.
    ASSERT_TRUE(input::click(page, id_vertical_lines));
    close();
    EXPECT_EQ(ProcessSettings().BtlVerticalLine, 0u);
    // A mode change, a click and the closing together lead to exactly one write.
    EXPECT_EQ(battle.written, 1);
}

}  // namespace
