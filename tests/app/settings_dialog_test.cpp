#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_service_fakes.h"
#include "app/main_window.h"
#include "app/mouse_cursor.h"
#include "app/settings_dialog.h"
#include "app/shell_fixture.h"
#include "common/service_fakes.h"
#include "files/hresult_name.h"
#include "files/ui_resources.h"

namespace win = platform::window;
using shell::Shell;

namespace {

// Measures every character 6 pixels wide, with base units of 6 by 12.
struct fake_dialog_support_t : shell::null_dialog_support_service_t {
    std::optional<std::int32_t> text_width(const platform::dialog_t&, std::u16string_view text) override {
        return static_cast<std::int32_t>(text.size()) * 6;
    }
    std::optional<shell::dialog_base_units_t> base_units(const platform::dialog_t&) override {
        return shell::dialog_base_units_t{6, 12};
    }
};

class SettingsDialogTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        shell::ResetDialogBoxMode();
        shell::InstallSettingsDialogService();
    }
    void TearDown() override {
        shell::ResetDialogBoxMode();
        ShellTest::TearDown();
    }

    // What the presenter saw of the dialog when it was shown.
    struct shown_t {
        std::int32_t tab = -1;
        std::int32_t page = 0;  // the page's resource
        std::int32_t tabs = 0;
        bool paused = false;
    };
    // A presenter that notes what is shown, then does what `act` does.
    std::vector<shown_t>& present(std::function<void(platform::dialog_t&)> act) {
        shell::SetDialogPresenter([this, act](const shell::dialog_request_t& request) -> std::intptr_t {
            platform::dialog_t& d = *request.dialog;
            shown_t s;
            const platform::tab_control_t* tab = d.tab_control(shell::settings_tab_control);
            s.tab = tab ? tab->cur_sel() : -1;
            s.tabs = tab ? tab->count() : 0;
            s.page = d.page_count() == 1 ? d.page_at(0)->resource() : 0;
            s.paused = Shell().pause != 0;
            shown_.push_back(s);
            act(d);
            return -1;
        });
        return shown_;
    }
    // The settings-changed messages waiting for the main window.
    std::size_t settings_changed_messages() {
        std::size_t n = 0;
        win::message_t m;
        while (win::peek_message(m, true))
            if (m.message == shell::settings_changed_message) ++n;
        return n;
    }

    std::vector<shown_t> shown_;
};

}  // namespace

TEST_F(SettingsDialogTest, TheCommandChoosesTheFirstTab) {
    struct case_t {
        std::uint32_t command;
        std::int32_t tab, page;
    };
    const case_t cases[] = {
        {41012, 0, 143}, {41013, 1, 137}, {41015, 2, 148}, {41014, 3, 133}, {41011, 4, 135},
        {shell::command::settings, 0, 143},  // "Settings..." passes its own id
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.command);
        shown_.clear();
        present([](platform::dialog_t& d) { platform::dialog_input::press_escape(d); });
        shell::ShowSettingsDialog(c.command);
        ASSERT_EQ(shown_.size(), 1u);
        EXPECT_EQ(shown_[0].tabs, 5);
        EXPECT_EQ(shown_[0].tab, c.tab);
        EXPECT_EQ(shown_[0].page, c.page);
        EXPECT_TRUE(shown_[0].paused);
    }
    EXPECT_EQ(Shell().pause, 0);
    EXPECT_EQ(shell::DialogBoxNesting(), 0);
}

TEST_F(SettingsDialogTest, ChoosingATabReplacesThePage) {
    std::vector<std::int32_t> pages;
    present([&](platform::dialog_t& d) {
        for (std::int32_t tab : {3, 1, 4}) {
            ASSERT_TRUE(platform::dialog_input::choose_tab(d, shell::settings_tab_control, tab));
            ASSERT_EQ(d.page_count(), 1u);
            pages.push_back(d.page_at(0)->resource());
        }
        platform::dialog_input::press_enter(d);
    });
    shell::ShowSettingsDialog(41012);
    EXPECT_EQ(pages, (std::vector<std::int32_t>{133, 137, 135}));
}

// A DPI change rescales the dialog's font and asks the page to rescale its
// own, with the new DPI and whether the dialog's font changed.
TEST_F(SettingsDialogTest, ADpiChangeReachesThePage) {
    struct scaler_t : shell::null_dialog_font_scaler_t {
        bool on_dpi_changed(platform::wparam_t, bool, bool) override { return true; }
    };
    struct support_t : shell::null_dialog_support_service_t {
        std::unique_ptr<shell::dialog_font_scaler_t> make_font_scaler() override {
            return std::make_unique<scaler_t>();
        }
    };
    test_services::install_fake<support_t>(shell::DialogSupportService);
    std::vector<std::pair<platform::wparam_t, platform::lparam_t>> asked;
    present([&](platform::dialog_t& d) {
        d.page_at(0)->set_procedure([&](platform::dialog_t&, std::uint32_t m, platform::wparam_t w,
                                        platform::lparam_t l) -> std::intptr_t {
            if (m == shell::settings_page_rescale) asked.emplace_back(w, l);
            return 0;
        });
        d.send(platform::dm::dpichanged, platform::make_wparam(144, 144), 0);
        platform::dialog_input::press_escape(d);
    });
    shell::ShowSettingsDialog(41013);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(platform::high_word(asked[0].first), 144u);
    EXPECT_EQ(asked[0].second, 1);
}

// Enter, Escape, the close box and the Close button all end the dialog with
// 0, and the main window hears once that settings changed; so does a run
// that nobody answers.
TEST_F(SettingsDialogTest, EveryWayOutEndsWithZeroAndTellsTheWindowOnce) {
    open_device();
    drain();
    using act_t = std::function<void(platform::dialog_t&)>;
    const act_t ways[] = {
        [](platform::dialog_t& d) { platform::dialog_input::press_enter(d); },
        [](platform::dialog_t& d) { platform::dialog_input::press_escape(d); },
        [](platform::dialog_t& d) { platform::dialog_input::close_box(d); },
        [](platform::dialog_t& d) { platform::dialog_input::click(d, shell::settings_close_button); },
    };
    for (std::size_t i = 0; i < std::size(ways); ++i) {
        SCOPED_TRACE(i);
        std::optional<std::intptr_t> result;
        present([&](platform::dialog_t& d) {
            ways[i](d);
            if (d.ended()) result = d.result();
        });
        shell::ShowSettingsDialog(41015);
        EXPECT_EQ(result, std::optional<std::intptr_t>(0));
        EXPECT_EQ(settings_changed_messages(), 1u);
    }

    shell::SetDialogPresenter({});
    shell::ShowSettingsDialog(41015);
    EXPECT_EQ(settings_changed_messages(), 1u);
    EXPECT_NE(log_utf8().find("RunModalDialog(131): answered without a user: 1"), std::string::npos);
}

// The window menu's page commands reach the dialog through the installed
// service; 41051 is 41011 under another id. Only "Settings..." drops the
// keys typed before it.
TEST_F(SettingsDialogTest, ThePageCommandOpensItsTabFromTheWindow) {
    open_device();
    drain();
    struct case_t {
        std::uint32_t command;
        std::int32_t tab, page;
        bool keys_kept;
    };
    const case_t cases[] = {
        {41015, 2, 148, true},
        {41011, 4, 135, true},
        {shell::command::settings_first_page, 4, 135, true},
        {shell::command::settings, 0, 143, false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.command);
        shown_.clear();
        present([](platform::dialog_t& d) { platform::dialog_input::press_escape(d); });
        ASSERT_TRUE(win::post_message(window_.get(), win::wm::keydown, 0x41, 0));
        window_->send(win::wm::command, win::make_wparam(c.command, 0), 0);
        ASSERT_EQ(shown_.size(), 1u);
        EXPECT_EQ(shown_[0].tab, c.tab);
        EXPECT_EQ(shown_[0].page, c.page);
        std::size_t keys = 0, changed = 0;
        win::message_t m;
        while (win::peek_message(m, true)) {
            if (m.message == win::wm::keydown) ++keys;
            if (m.message == shell::settings_changed_message) ++changed;
        }
        EXPECT_EQ(keys, c.keys_kept ? 1u : 0u);
        EXPECT_EQ(changed, 1u);
    }
}

// However the dialog goes, its housekeeping timer leaves the registry, which
// knows dialogs by address: a loop that gives up without a closing message
// must not leave a stale entry for the next dialog at that address.
TEST_F(SettingsDialogTest, TheHousekeepingTimerEndsWithTheDialog) {
    struct support_t : shell::null_dialog_support_service_t {
        std::set<platform::dialog_t*> running;
        std::uintptr_t start_dialog_timer(platform::dialog_t& d) override {
            running.insert(&d);
            return shell::dialog_housekeeping_timer;
        }
        void stop_dialog_timer(platform::dialog_t& d) override { running.erase(&d); }
    };
    auto& support = test_services::install_fake<support_t>(shell::DialogSupportService);
    using act_t = std::function<void(platform::dialog_t&)>;
    const act_t ways[] = {
        [](platform::dialog_t& d) { platform::dialog_input::press_escape(d); },
        [](platform::dialog_t&) {},  // the presenter gives up
    };
    for (const act_t& way : ways) {
        std::size_t started = 0;
        present([&](platform::dialog_t& d) {
            started = support.running.count(&d);
            way(d);
        });
        shell::ShowSettingsDialog(41012);
        EXPECT_EQ(started, 1u);
        EXPECT_TRUE(support.running.empty());
    }
}

// A page keeps the place its template gave it in the tab control, now
// counted from the dialog's corner.
TEST_F(SettingsDialogTest, ThemingMovesThePageOutOfTheTabControlInPlace) {
    auto dialog = ui_resources::CreateDialogResource(shell::settings_dialog_resource);
    ASSERT_NE(dialog, nullptr);
    dialog->tab_control(shell::settings_tab_control)->set_rect({5, 6, 300, 200});
    auto made = std::make_unique<platform::dialog_t>(143, platform::ws::child, u"", platform::dialog_font_t{},
                                                     platform::dialog_rect_t{2, 14, 290, 180});
    platform::dialog_t& page = dialog->add_page(
        std::move(made),
        [](platform::dialog_t& d, std::uint32_t m, platform::wparam_t, platform::lparam_t) -> std::intptr_t {
            return m == platform::dm::initdialog ? (shell::ApplyDialogTheme(d), 1) : 0;
        },
        0);
    EXPECT_EQ(page.rect(), (platform::dialog_rect_t{7, 20, 290, 180}));
}

TEST_F(SettingsDialogTest, DialogBoxModeNests) {
    auto& cursor = test_services::install_fake<test_services::fake_cursor_t>(CursorService);
    std::vector<std::int32_t> modes;
    cursor.mode = [&](std::int32_t m) { modes.push_back(m); };

    EXPECT_EQ(shell::EnableDialogBox(true), platform::hr::s_false);
    EXPECT_EQ(Shell().pause, 1);
    EXPECT_TRUE(Shell().dialog_box_mode);
    EXPECT_EQ(modes, std::vector<std::int32_t>{shell::cursor_mode_rebuild});

    // A nested enable and its disable touch neither the pause, the mode nor
    // the cursor.
    Shell().pause = 7;
    EXPECT_EQ(shell::EnableDialogBox(true), platform::hr::s_false);
    EXPECT_EQ(shell::EnableDialogBox(false), platform::hr::s_false);
    EXPECT_EQ(Shell().pause, 7);
    EXPECT_TRUE(Shell().dialog_box_mode);
    EXPECT_EQ(modes.size(), 1u);
    EXPECT_EQ(shell::DialogBoxNesting(), 1);

    EXPECT_EQ(shell::EnableDialogBox(false), platform::hr::s_false);
    EXPECT_EQ(Shell().pause, 0);
    EXPECT_FALSE(Shell().dialog_box_mode);
    EXPECT_EQ(modes.size(), 2u);
    const std::string log = log_utf8();
    const std::string name = HResultName(platform::hr::s_false);
    EXPECT_NE(log.find("EnableDialogBox(true): warning: " + name), std::string::npos);
    EXPECT_NE(log.find("EnableDialogBox(false): warning: " + name), std::string::npos);
}

// The screen-mode change ends a dialog-box mode it may not have begun; the
// next dialog still pauses the game and its end lets it run.
TEST_F(SettingsDialogTest, ADisableWithoutAnEnableChangesNothing) {
    Shell().pause = 1;
    EXPECT_EQ(shell::EnableDialogBox(false), platform::hr::s_false);
    EXPECT_EQ(shell::DialogBoxNesting(), 0);
    EXPECT_EQ(Shell().pause, 1);
    Shell().pause = 0;
    (void)shell::EnableDialogBox(true);
    EXPECT_EQ(Shell().pause, 1);
    EXPECT_TRUE(Shell().dialog_box_mode);
    (void)shell::EnableDialogBox(false);
    EXPECT_EQ(Shell().pause, 0);
    EXPECT_FALSE(Shell().dialog_box_mode);
}

TEST_F(SettingsDialogTest, ABossKeyCoverKeepsTheGamePausedAfterTheLastDialog) {
    auto& covers = test_services::install_fake<test_services::fake_covers_t>(shell::CoverService);
    covers.is_active = [] { return true; };
    (void)shell::EnableDialogBox(true);
    (void)shell::EnableDialogBox(false);
    EXPECT_EQ(Shell().pause, 1);
    EXPECT_FALSE(Shell().dialog_box_mode);
}

TEST_F(SettingsDialogTest, ControlHelpers) {
    auto page = ui_resources::CreateDialogResource(133);
    ASSERT_NE(page, nullptr);
    test_services::install_fake<fake_dialog_support_t>(shell::DialogSupportService);

    // A control keeps its first tooltip.
    platform::control_t& box = *page->item(1203);
    shell::SubclassTooltipControl(box, u"first");
    shell::SubclassTooltipControl(box, u"second");
    EXPECT_EQ(box.tooltip(), u"first");

    // The drop-down list widens to its widest line and a scroll bar, never
    // narrows, and an empty list is left.
    platform::combo_box_t& list = *page->combo_box(1209);
    shell::FitComboDropWidth(list);
    EXPECT_EQ(list.dropped_width(), 0);
    list.add_string(u"Black");
    list.add_string(u"Text Editor");
    shell::FitComboDropWidth(list);
    EXPECT_EQ(list.dropped_width(), 11 * 6 + 17);
    list.set_dropped_width(200);
    shell::FitComboDropWidth(list);
    EXPECT_EQ(list.dropped_width(), 200);

    // Pixels down become dialog units (8 to the base height of 12).
    platform::control_t& label = *page->item(1204);
    label.set_rect({10, 20, 30, 8});
    shell::MoveDialogControl(*page, 1204, 48);
    EXPECT_EQ(label.rect(), (platform::dialog_rect_t{10, 52, 30, 8}));
    shell::MoveDialogControl(*page, 4242, 48);  // no such control: nothing
}
