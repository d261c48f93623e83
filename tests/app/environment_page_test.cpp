// The environment page of the start-up dialog: the display controls and
// what each display button stores, the pads, the network switches with the
// update check, and the reset.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/d3d_application.h"
#include "app/display_settings.h"
#include "app/environment_page.h"
#include "app/registry_settings.h"
#include "app/settings_system_page.h"
#include "app/shell_fixture.h"
#include "files/ui_resources.h"
#include "platform/gpu.h"

namespace {

using namespace shell::environment_page;
namespace input = platform::dialog_input;
namespace xinput = platform::input::xinput;
using shell::display_mode_t;

// Shared by all the modes in these tests, so that lists and choices differ by size, refresh rate
// and adapter alone.
constexpr std::uint32_t x8 = platform::gpu::fmt::x8r8g8b8;
constexpr std::int32_t startup_dialog = 144;

// Counts the update checks and returns a prepared answer. The comma expression raises the count
// first and then yields the answer, where 1 stands for a check that has started an installer.
struct fake_online_t : shell::null_online_service_t {
    int checks = 0;
    int answer = 0;
    int run_update(platform::window::window_t*) override { return ++checks, answer; }
};

// Records what the page asks of its font scaler and of the dialog support.
struct recording_support_t : shell::null_dialog_support_service_t {
    // Writes into the call list of the support object that made it, so scaler calls and fit calls
    // end up in one list in the order they happened. The pointer is borrowed: the support object
    // has to outlive the scaler.
    struct scaler_t : shell::dialog_font_scaler_t {
        std::vector<std::string>* calls = nullptr;
        void attach(platform::dialog_t& dialog, const UiText::font_desc_t&, bool, bool children) override {
            calls->push_back("attach " + std::to_string(dialog.resource()) + (children ? " with children" : ""));
        }
        bool on_dpi_changed(platform::wparam_t wparam, bool redraw, bool force) override {
            // The DPI travels in the high word of wparam. The two flags are written out as words,
            // so a test can compare a whole notice as one string.
            calls->push_back("dpi " + std::to_string(platform::high_word(wparam)) + (redraw ? " redraw" : "") +
                             (force ? " forced" : ""));
            return true;
        }
        void detach() override { calls->push_back("detach"); }
    };
    std::vector<std::string> calls;
    std::unique_ptr<shell::dialog_font_scaler_t> make_font_scaler() override {
        auto scaler = std::make_unique<scaler_t>();
        scaler->calls = &calls;
        return scaler;
    }
    bool fit_control_to_text(platform::control_t& control) override {
        calls.push_back("fit " + std::to_string(control.id()));
        return true;
    }
};

class EnvironmentPageTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Present parameters and display lists are process-wide, so leftovers from an earlier test
        // are cleared before the displays are set up.
        shell::PresentParameters() = {};
        shell::DisplayLists() = {};
        // The third mode is as large as the desktop. In window mode the resolution box leaves it
        // out, which is why tests with this setup see two lines and not three.
        use_displays(1, {{1280, 720, 60, x8, 0}, {1600, 900, 60, x8, 0}, {1920, 1080, 60, x8, 0}});
        // No pads unless a test attaches some.
        SetPadSource({[](std::int32_t) { return xinput::device_not_connected; },
                      [] { return std::vector<pad_device_t>{}; }});
        online_ = &test_services::install_fake<fake_online_t>(shell::OnlineService);
        // Default facts stand for a system that offers none of the optional switches. Tests that
        // need them replace the facts before they open the page.
        SetSystemFacts(system_facts_t{});
        // Comes last, when the displays, pads and services are in place. A fatal failure in SetUp
        // keeps the test body from running.
        ASSERT_TRUE(shell::D3DApplication::CreateD3D(false));
    }
    void TearDown() override {
        // The dialog goes first, while the sources and services its page works with are still
        // installed. The overrides are dropped next and the base fixture is torn down at the end.
        dialog_.reset();
        SetPadSource({});
        SetSystemFacts(std::nullopt);
        shell::SetDisplayModeSource({});
        ShellTest::TearDown();
    }

    // Displays with these modes; the desktop is 1920 by 1080.
    static void use_displays(std::uint32_t adapters, std::vector<display_mode_t> modes) {
        shell::display_mode_source_t s;
        // Both lambdas that use the arguments capture them by value, because the source is handed
        // to the shell and is called long after this function has returned.
        s.adapter_count = [adapters] { return adapters; };
        // Gives back just the modes of the adapter asked for, in the order they were passed in. An
        // adapter with no modes gets an empty list.
        s.modes = [modes](std::uint32_t a) {
            std::vector<display_mode_t> out;
            for (const display_mode_t& m : modes)
                if (m.adapter == a) out.push_back(m);
            return out;
        };
        s.desktop_mode = [](std::uint32_t a) { return display_mode_t{1920, 1080, 60, x8, a}; };
        s.monitor_rect = [](std::uint32_t) { return platform::window::rect_t{0, 0, 1920, 1080}; };
        shell::SetDisplayModeSource(s);
    }

    // The start-up dialog with the page as its only page, as the start-up
    // makes it.
    platform::dialog_t& open() {
        // The fixture owns the dialog and the dialog owns the page, so the returned reference is
        // valid only until dialog_ is reset or replaced by another call.
        dialog_ = ui_resources::CreateDialogResource(startup_dialog);
        EXPECT_TRUE(dialog_);
        return dialog_->add_page(ui_resources::CreateDialogResource(resource), shell::EnvironmentPageProc, 0);
    }

    // Keeps a missing value apart from a stored 0. Many checks depend on this, because the page
    // often leaves a default unstored or deletes a value where it could have written one.
    static std::optional<std::uint32_t> stored(std::u16string_view name) {
        std::uint32_t v = 0;
        if (!RegReadValue(section_main, name, v)) return std::nullopt;
        return v;
    }
    // Returns the box's lines from top to bottom. A control that does not exist gives an empty
    // list, the same as a box without lines.
    static std::vector<std::u16string> lines(const platform::dialog_t& page, std::int32_t id) {
        std::vector<std::u16string> out;
        const platform::combo_box_t* box = page.combo_box(id);
        for (std::int32_t i = 0; box && i < box->count(); ++i) out.emplace_back(box->line_text(i));
        return out;
    }
    static std::u16string selected_line(const platform::dialog_t& page, std::int32_t id) {
        const platform::combo_box_t* box = page.combo_box(id);
        return box ? std::u16string(box->line_text(box->cur_sel())) : std::u16string();
    }
    // Chooses the pad mode box's line of that item data.
    static void choose_pad_mode(platform::dialog_t& page, std::intptr_t mode) {
        // Looks the line up by its item data, so tests name the mode itself (0 for Automatic, 1
        // for Choose) and do not depend on the order of the lines.
        const platform::combo_box_t* box = page.combo_box(id_pad_mode);
        ASSERT_TRUE(box);
        for (std::int32_t i = 0; i < box->count(); ++i) {
            if (box->item_data(i) == mode) {
                ASSERT_TRUE(input::choose_item(page, id_pad_mode, i));
            }
        }
    }

    std::unique_ptr<platform::dialog_t> dialog_;
    // Not owned: it points at the fake that SetUp installs, and lets tests set the answer and read
    // the count.
    fake_online_t* online_ = nullptr;
};

TEST_F(EnvironmentPageTest, OpeningFillsTheDisplayControlsAndStoresNothing) {
    platform::dialog_t& page = open();
    // With one adapter a line holds just the size, its height padded to four characters. The
    // desktop-sized 1920 by 1080 mode is missing because the page opens in window mode.
    EXPECT_EQ(lines(page, id_resolution), (std::vector<std::u16string>{u"1280 x  720", u"1600 x  900"}));
    EXPECT_EQ(selected_line(page, id_resolution), u"1280 x  720");
    EXPECT_FALSE(page.item(id_fullscreen)->checked());
    EXPECT_TRUE(page.item(id_fullscreen)->enabled());
    EXPECT_TRUE(page.item(id_vsync)->checked());
    EXPECT_TRUE(page.item(id_shader)->checked());
    // Switches the system cannot offer, and the movie switches, are not seen.
    for (const std::int32_t id : {id_fullcolor, id_dwm_off, id_d3d9on12, id_movie_skip, id_movie_new_way})
        EXPECT_FALSE(page.item(id)->visible()) << id;
    EXPECT_EQ(lines(page, id_pad_mode), (std::vector<std::u16string>{u"Automatic", u"Choose"}));
    EXPECT_EQ(selected_line(page, id_pad_mode), u"Automatic");
    EXPECT_FALSE(page.item(id_pad_device)->enabled());
    EXPECT_TRUE(page.item(id_connect_network)->checked());
    EXPECT_TRUE(page.item(id_auto_update)->enabled());
    // Reads the whole section and not single names, so a value written by accident while the page
    // opens would show, whatever it is called.
    EXPECT_TRUE(platform::registry::enum_values(SettingsKeyPath(section_main)).empty());
}

TEST_F(EnvironmentPageTest, TheFontFollowsTheDpiNoticeAndIsLetGoWithThePage) {
    // Has to be installed before the page opens, since attaching, the first DPI notice and the
    // fitting happen during opening and are the first calls expected.
    auto& support = test_services::install_fake<recording_support_t>(shell::DialogSupportService);
    platform::dialog_t& page = open();
    EXPECT_EQ(support.calls, (std::vector<std::string>{"attach 146 with children", "dpi 0", "fit 1287"}));
    // The resolution box has the console font of its own.
    const platform::control_t& box = *page.item(id_resolution);
    EXPECT_EQ(box.font(), shell::system_page::LogViewFont(1.0f));
    support.calls.clear();
    // 144 is a DPI here, carried in the high word: 144 / 96 = 1.5, the scale of the font expected
    // below. The last argument of 1 arrives at the scaler as forced.
    page.send(rescale_message, platform::make_wparam(0, 144), 1);
    EXPECT_EQ(support.calls, (std::vector<std::string>{"dpi 144 forced", "fit 1287"}));
    EXPECT_EQ(box.font(), shell::system_page::LogViewFont(1.5f));
    // The page lets its fonts go when it is told it goes (the control goes
    // with the page, so it is looked at before the page is freed).
    support.calls.clear();
    page.send(platform::dm::destroy, 0, 0);
    EXPECT_EQ(support.calls, (std::vector<std::string>{"detach"}));
    EXPECT_FALSE(box.font());
}

TEST_F(EnvironmentPageTest, AResolutionLineStoresItsModeAndOneBeyondTheListIsIgnored) {
    platform::dialog_t& page = open();
    ASSERT_TRUE(input::choose_item(page, id_resolution, 1));
    EXPECT_EQ(stored(u"ScreenWidth"), 1600u);
    EXPECT_EQ(stored(u"ScreenHeight"), 900u);
    EXPECT_EQ(stored(u"RefreshRate"), 60u);
    EXPECT_EQ(stored(u"DisplayAdapter"), 0u);
    EXPECT_EQ(shell::Shell().screen_width, 1600);
    EXPECT_EQ(selected_line(page, id_resolution), u"1600 x  900");

    // No mode at all and no usable adapter: the box says so, and its one
    // line chooses nothing.
    dialog_.reset();
    // The old page and its reference are gone by now. The application is released and the stored
    // mode deleted, so the second opening starts with no remembered size and the last check can
    // prove that nothing was written.
    shell::D3DApplication::Release();
    for (const char16_t* name : {u"ScreenWidth", u"ScreenHeight", u"RefreshRate", u"DisplayAdapter"})
        (void)RegDeleteSettingValue(section_main, name);
    use_displays(1, {});
    platform::dialog_t& empty = open();
    EXPECT_EQ(lines(empty, id_resolution), (std::vector<std::u16string>{u"No compatible resolution available."}));
    // The message is an ordinary line, so choosing it works as an input. It has no mode behind it,
    // so the stored width must stay missing.
    ASSERT_TRUE(input::choose_item(empty, id_resolution, 0));
    EXPECT_FALSE(stored(u"ScreenWidth"));
}

TEST_F(EnvironmentPageTest, WindowModeAtTheDesktopSizeGoesBackToTheDesktopScreenSize) {
    (void)RegWriteDword(section_main, u"Fullscreen", 1);
    (void)RegWriteDword(section_main, u"ScreenWidth", 1920);
    (void)RegWriteDword(section_main, u"ScreenHeight", 1080);
    (void)RegWriteDword(section_main, u"DisplayAdapter", 0);
    platform::dialog_t& page = open();
    ASSERT_TRUE(page.item(id_fullscreen)->checked());
    EXPECT_EQ(shell::Shell().screen_width, 1920);

    // A window as large as the desktop is not on offer, so leaving full screen cannot keep 1920 by
    // 1080. The page deletes the stored size and adapter and falls back to 1280 by 720, in the
    // shell and in the box.
    ASSERT_TRUE(input::click(page, id_fullscreen));
    EXPECT_EQ(stored(u"Fullscreen"), 0u);
    for (const char16_t* name : {u"ScreenWidth", u"ScreenHeight", u"DisplayAdapter"}) EXPECT_FALSE(stored(name));
    EXPECT_EQ(shell::Shell().screen_width, 1280);
    EXPECT_EQ(shell::Shell().screen_height, 720);
    EXPECT_FALSE(page.item(id_fullscreen)->checked());
    EXPECT_EQ(selected_line(page, id_resolution), u"1280 x  720");
}

TEST_F(EnvironmentPageTest, AGroupBoxWritesTheWholeGroupThenTheFullScreenChoice) {
    platform::dialog_t& page = open();
    // The box starts checked, so this click turns it off. The change has to arrive in three
    // places: the registry, the settings of the running process and the present parameters.
    ASSERT_TRUE(input::click(page, id_vsync));
    EXPECT_EQ(stored(u"Vsync"), 0u);
    EXPECT_EQ(ProcessSettings().Vsync, 0u);
    EXPECT_EQ(shell::PresentParameters().presentation_interval, platform::gpu::present_interval::immediate);
    // Unchanged defaults stay unstored; the always-written ones are there.
    for (const char16_t* name : {u"HWCursor", u"ShaderEnable", u"WheelEnable", u"MipMap", u"MovieSkip", u"Fullscreen"})
        EXPECT_FALSE(stored(name)) << platform::text::utf16_to_utf8(name);
    // Written although nobody touched the colour box: a click on one box of the group stores the
    // group as a whole, and this value is not skipped for being at its default.
    EXPECT_EQ(stored(u"Fullcolor"), 1u);
    EXPECT_EQ(stored(u"EvrMode2"), 0xFFFFFFFFu) << "the old way of playing movies is stored as -1";
    EXPECT_FALSE(page.item(id_vsync)->checked());
}

TEST_F(EnvironmentPageTest, WhereCompositionCanBeSwitchedItsBoxIsShownAndStored) {
    // Replaces the bare facts from SetUp, and has to do so before the page opens, because
    // visibility and defaults are settled then.
    SetSystemFacts(system_facts_t{true, true, true});
    platform::dialog_t& page = open();
    EXPECT_TRUE(page.item(id_dwm_off)->visible());
    EXPECT_FALSE(page.item(id_dwm_off)->checked());
    EXPECT_TRUE(page.item(id_d3d9on12)->visible());
    EXPECT_FALSE(page.item(id_fullcolor)->visible());
    EXPECT_TRUE(page.item(id_fullcolor)->checked());
    EXPECT_TRUE(page.item(id_movie_new_way)->checked()) << "the new way is the default from Vista on";

    // The box means the opposite of the value it stores: checking it switches composition off, so
    // DwmComposition becomes 0.
    ASSERT_TRUE(input::click(page, id_dwm_off));
    EXPECT_EQ(stored(u"DwmComposition"), 0u);
    EXPECT_EQ(ProcessSettings().DwmComposition, 0u);
    EXPECT_TRUE(page.item(id_dwm_off)->checked());
    EXPECT_FALSE(stored(u"Fullcolor")) << "from Vista on the colour depth is not stored";
    EXPECT_EQ(stored(u"EvrMode2"), 1u);
    ASSERT_TRUE(input::click(page, id_d3d9on12));
    EXPECT_EQ(stored(u"D3D9On12"), 1u);
}

TEST_F(EnvironmentPageTest, HighestResolutionAndTheAdapterMenu) {
    // The modes of adapter 1 are given with 1600 by 900 before 1280 by 720, so the test can tell
    // the shell's own list order from the order of this source.
    use_displays(2, {{1280, 720, 60, x8, 0}, {1920, 1080, 60, x8, 0}, {1600, 900, 60, x8, 1}, {1280, 720, 75, x8, 1}});
    platform::dialog_t& page = open();
    // The button's main part works on adapter 0 and takes its 1920 by 1080 mode. Full screen is
    // switched on along with it.
    ASSERT_TRUE(input::click(page, id_highest_resolution));
    EXPECT_EQ(stored(u"Fullscreen"), 1u);
    EXPECT_EQ(stored(u"ScreenWidth"), 1920u);
    EXPECT_EQ(stored(u"DisplayAdapter"), 0u);
    EXPECT_EQ(stored(u"Fullcolor"), 1u);
    EXPECT_TRUE(page.item(id_fullscreen)->checked());

    std::vector<std::u16string> items;
    // Takes the place of a person at the menu: it notes the texts and returns the command of item
    // 1. Items count from 0, so that is the monitor labelled #2, stored as DisplayAdapter 1.
    shell::SetPopupPresenter([&](const platform::menu_t& menu, platform::window::window_t*, platform::window::point_t) {
        for (std::size_t i = 0; i < menu.size(); ++i) items.push_back(menu.item(i)->text);
        return menu.item(1)->command;
    });
    // The button's arrow part, as a person clicks it.
    ASSERT_TRUE(input::drop_down(page, id_highest_resolution));
    EXPECT_EQ(items, (std::vector<std::u16string>{u"#1 Display Monitor — Set to highest resolution",
                                                   u"#2 Display Monitor — Set to highest resolution"}));
    EXPECT_EQ(stored(u"DisplayAdapter"), 1u);
    // In the order given, the last mode would be 1280 by 720 at 75 Hz. Getting 1600 by 900 at 60
    // Hz shows that the lists sort the larger size to the end.
    EXPECT_EQ(stored(u"ScreenWidth"), 1600u) << "the last mode of adapter 1 in the lists' order";
    EXPECT_EQ(stored(u"RefreshRate"), 60u);
    // With more than one adapter, a line also carries the monitor number and the refresh rate,
    // unlike the bare sizes seen with one adapter.
    EXPECT_EQ(selected_line(page, id_resolution), u"#2  1600 x  900 60Hz");
}

TEST_F(EnvironmentPageTest, StandardSettingsAndRestoreGoBackToTheDesktopSize) {
    (void)RegWriteDword(section_main, u"ScreenWidth", 1600);
    (void)RegWriteDword(section_main, u"ScreenHeight", 900);
    (void)RegWriteDword(section_main, u"RefreshRate", 60);
    platform::dialog_t& page = open();
    // Writes the default size outright, with 0 for the refresh rate and the adapter, and does not
    // delete the values. The restore button further down does the deleting.
    ASSERT_TRUE(input::click(page, id_standard_settings));
    EXPECT_FALSE(stored(u"Fullscreen")) << "window mode is the default, written only over a stored value";
    EXPECT_EQ(stored(u"ScreenWidth"), 1280u);
    EXPECT_EQ(stored(u"ScreenHeight"), 720u);
    EXPECT_EQ(stored(u"RefreshRate"), 0u);
    EXPECT_EQ(stored(u"DisplayAdapter"), 0u);
    EXPECT_EQ(stored(u"Fullcolor"), 1u);

    // Moves away from the default size first, so that the restore has a stored 1600 by 900 to
    // remove and a different line to select.
    ASSERT_TRUE(input::choose_item(page, id_resolution, 1));
    ASSERT_TRUE(input::click(page, id_restore_resolution));
    for (const char16_t* name : {u"ScreenWidth", u"ScreenHeight", u"RefreshRate", u"DisplayAdapter"})
        EXPECT_FALSE(stored(name));
    EXPECT_EQ(selected_line(page, id_resolution), u"1280 x  720");
}

TEST_F(EnvironmentPageTest, UseAGamepadWritesZeroAlwaysAndOneOnlyOverAStoredValue) {
    platform::dialog_t& page = open();
    ASSERT_TRUE(input::click(page, id_pad_enable));  // off, nothing stored
    // Pads are on by default, so off must be stored to be remembered, while on needs storing just
    // to replace an earlier 0.
    EXPECT_EQ(stored(u"PadEnable"), 0u);
    EXPECT_FALSE(page.item(id_pad_mode)->enabled());
    EXPECT_FALSE(page.item(id_pad_group)->enabled());
    ASSERT_TRUE(input::click(page, id_pad_enable));  // on over the stored 0
    EXPECT_EQ(stored(u"PadEnable"), 1u);
    EXPECT_TRUE(page.item(id_pad_mode)->enabled());

    (void)RegDeleteSettingValue(section_main, u"PadEnable");
    (void)page.check_button(id_pad_enable, platform::bst::unchecked);
    // The value was deleted and the box unchecked from code, which stores nothing. This click
    // therefore turns pads on with no stored value to replace, and the registry stays empty.
    ASSERT_TRUE(input::click(page, id_pad_enable));  // on, nothing stored
    EXPECT_FALSE(stored(u"PadEnable"));
    EXPECT_TRUE(page.item(id_pad_enable)->checked());
}

TEST_F(EnvironmentPageTest, ChoosingAPadWithNoneAttachedListsTheFourEmptySlots) {
    platform::dialog_t& page = open();
    // SetUp reports all slots as unconnected and no controllers. The four slots are listed all the
    // same, and a fifth line asks for a choice because no pad identity is stored.
    choose_pad_mode(page, 1);
    EXPECT_EQ(lines(page, id_pad_device),
              (std::vector<std::u16string>{u"XInput: Port 1  ", u"XInput: Port 2  ", u"XInput: Port 3  ",
                                           u"XInput: Port 4  ", u"Please Select"}));
    EXPECT_EQ(selected_line(page, id_pad_device), u"Please Select");
    EXPECT_TRUE(page.item(id_pad_device)->enabled());
    EXPECT_EQ(stored(u"PadState"), 1u);
    // The "not found" line names no device: choosing it stores nothing.
    ASSERT_TRUE(input::choose_item(page, id_pad_device, 4));
    EXPECT_FALSE(stored(u"PadIdentity"));

    // Going back to Automatic stores 0, empties the device box and disables it, so no stale choice
    // stays on view.
    choose_pad_mode(page, 0);
    EXPECT_EQ(stored(u"PadState"), 0u);
    EXPECT_FALSE(page.item(id_pad_device)->enabled());
    EXPECT_TRUE(lines(page, id_pad_device).empty());
}

TEST_F(EnvironmentPageTest, ThePlatformsPadsGiveFourSlotsWhateverIsAttached) {
    // An empty source brings back the platform's real pads. What is attached to the machine is
    // unknown, so the checks are limited to what holds anywhere.
    SetPadSource({});
    platform::dialog_t& page = open();
    choose_pad_mode(page, 1);
    const std::vector<std::u16string> listed = lines(page, id_pad_device);
    // Four slots plus at least one more line, either a controller or the request to select. The
    // loop below compares 15 characters, up to the space after the port number, and so ignores the
    // connection state.
    ASSERT_GE(listed.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(listed[i].substr(0, 15), u"XInput: Port " + std::u16string(1, char16_t(u'1' + i)) + u" ");
    EXPECT_EQ(stored(u"PadState"), 1u);
}

TEST_F(EnvironmentPageTest, PadsListSlotsThenControllersByJoystickIdAndStoreTheChoice) {
    const platform::input::guid_t first{1, 2, 3}, second{9, 9, 9};
    // Captured by reference in the device lambda, so setting it later makes the source that is
    // already installed start to throw.
    bool throw_devices = false;
    SetPadSource({[](std::int32_t user) {
                      // Slot 2 answers with an error of its own: it is left out.
                      return user == 1 ? xinput::success : user == 2 ? 5u : xinput::device_not_connected;
                  },
                  [&] {
                      if (throw_devices) throw std::runtime_error("driver fault");
                      // Given with joystick id 3 before id 1, so the expected list, Wheel before
                      // Stick, proves the sorting. The %s in the name has to come out unchanged,
                      // which shows that names are not used as format text.
                      return std::vector<pad_device_t>{{second, u"Stick 100%s", 3}, {first, u"Wheel", 1}};
                  }});
    (void)RegWriteDword(section_main, u"PadState", 1);
    // Slots are stored from 0 and shown from 1, so a stored 1 selects Port 2 when the page opens.
    const std::uint32_t stored_slot = 1;
    (void)RegWriteValue(section_main, u"PadIdentity", platform::registry::value_type_t::dword,
                        std::as_bytes(std::span<const std::uint32_t, 1>(&stored_slot, 1)));
    platform::dialog_t& page = open();
    EXPECT_EQ(lines(page, id_pad_device),
              (std::vector<std::u16string>{u"XInput: Port 1  ", u"XInput: Port 2  Connecting", u"XInput: Port 4  ",
                                           u"Wheel", u"Stick 100%s"}));
    EXPECT_EQ(selected_line(page, id_pad_device), u"XInput: Port 2  Connecting");

    // A DirectInput device is stored by its GUID, an XInput slot by its index.
    ASSERT_TRUE(input::choose_item(page, id_pad_device, 4));
    std::array<std::byte, 16> identity{};
    std::uint32_t size = 0;
    ASSERT_TRUE(RegReadValue(section_main, u"PadIdentity", std::span<std::byte>(identity), 16, &size));
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(std::memcmp(identity.data(), second.data(), 16), 0);
    ASSERT_TRUE(input::choose_item(page, id_pad_device, 2));
    std::uint32_t slot = 0;
    ASSERT_TRUE(RegReadValue(section_main, u"PadIdentity", slot, &size));
    // The size tells the two kinds of identity apart: 4 bytes for a slot index, 16 for a GUID.
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(slot, 3u);

    // A driver that throws leaves the slots; the stored GUID is then not found.
    (void)RegWriteValue(section_main, u"PadIdentity", platform::registry::value_type_t::binary,
                        std::as_bytes(std::span<const std::uint8_t>(second)));
    throw_devices = true;
    choose_pad_mode(page, 1);
    // Three slots and the request to select make four lines. Slot 2 is still left out, and both
    // controllers are missing because the listing threw.
    EXPECT_EQ(lines(page, id_pad_device).size(), 4u);
    EXPECT_EQ(selected_line(page, id_pad_device), u"Please Select");
    EXPECT_EQ(stored(u"PadState"), 1u);
}

TEST_F(EnvironmentPageTest, TheUpdateCheckRunsOnlyWithTheNetworkOnAndMayEndTheDialog) {
    platform::dialog_t& page = open();
    ASSERT_TRUE(input::click(page, id_connect_network));  // network off
    EXPECT_EQ(stored(u"ConnectNetwork"), 0u);
    EXPECT_FALSE(page.item(id_auto_update)->enabled());
    // The box is disabled for a person; the program may still switch it.
    (void)page.check_button(id_auto_update, platform::bst::unchecked);
    // The command is sent directly because the box is disabled for clicks. The box is handled once
    // unchecked and once checked, and even the second time the check must not run, since the
    // network is off.
    page.send_command(id_auto_update, platform::bn::clicked);
    (void)page.check_button(id_auto_update, platform::bst::checked);
    page.send_command(id_auto_update, platform::bn::clicked);
    EXPECT_EQ(stored(u"AutoUpdate"), 1u);
    EXPECT_EQ(online_->checks, 0);

    // Switching the network on runs no check of its own, although automatic updates are stored as
    // on at this point. The count is still 0 two lines further down.
    ASSERT_TRUE(input::click(page, id_connect_network));  // network on
    ASSERT_TRUE(input::click(page, id_auto_update));      // updates off
    EXPECT_EQ(online_->checks, 0);
    online_->answer = 1;
    ASSERT_TRUE(input::click(page, id_auto_update));  // on: the check runs and starts an installer
    EXPECT_EQ(online_->checks, 1);
    EXPECT_TRUE(dialog_->ended());
    // An answer of 1 ends the whole dialog, not just the page, with result 2. The earlier clicks
    // left it open.
    EXPECT_EQ(dialog_->result(), 2);
}

TEST_F(EnvironmentPageTest, ResetAsksThenStoresTheDefaultsItNames) {
    for (const char16_t* name : {u"Fullscreen", u"MipMap", u"PadEnable"}) (void)RegWriteDword(section_main, name, 0);
    (void)RegWriteDword(section_main, u"ConnectNetwork", 0);
    (void)RegWriteDword(section_main, u"ScreenWidth", 1600);
    std::vector<std::uint32_t> asked;
    // Answers No to the first question and Yes to the second, so one test covers both outcomes.
    // The noted types also show that the question was asked each time.
    shell::SetMessageBoxPresenter([&](const shell::message_box_request_t& r) {
        asked.push_back(r.type);
        return asked.size() == 1 ? shell::dialog_result::no : shell::dialog_result::yes;
    });
    platform::dialog_t& page = open();
    // Set by hand so that the later check on the running settings can tell a reset that updates
    // them from one that changes the registry alone.
    ProcessSettings().MipMap = 0;
    ASSERT_TRUE(input::click(page, id_reset));  // No: nothing changes
    EXPECT_EQ(stored(u"MipMap"), 0u);
    ASSERT_TRUE(input::click(page, id_reset));
    EXPECT_EQ(asked.size(), 2u);
    // The second button, No, is preselected, so pressing Enter by habit does not reset the
    // settings.
    EXPECT_EQ(asked[1], shell::mb::yesno | shell::mb::iconquestion | shell::mb::defbutton2);

    EXPECT_EQ(stored(u"ConnectNetwork"), 1u);
    EXPECT_EQ(stored(u"AutoUpdate"), 1u);
    // The reset treats values in two ways: these four are written out as 0, while those in the
    // next loop are deleted so that their defaults apply.
    for (const char16_t* name : {u"DrawMode", u"DepthFormat", u"FieldReduce", u"CharReduce"})
        EXPECT_EQ(stored(name), 0u) << platform::text::utf16_to_utf8(name);
    for (const char16_t* name : {u"Fullscreen", u"MipMap", u"PadEnable", u"ScreenWidth", u"HWCursor"})
        EXPECT_FALSE(stored(name)) << platform::text::utf16_to_utf8(name);
    EXPECT_EQ(ProcessSettings().MipMap, 1u);
    EXPECT_TRUE(page.item(id_mipmap)->checked());
    EXPECT_TRUE(page.item(id_pad_enable)->checked());
    EXPECT_TRUE(page.item(id_connect_network)->checked());
    // The reset turns both the network and automatic updates on, the same state in which a click
    // on the update box would run the check.
    EXPECT_EQ(online_->checks, 0) << "the reset runs no update check";
}

}  // namespace
