// The start-up dialog: its one tab with the settings page, the start button
// that waits for the archives and warns without a usable display mode, the
// language button and its restart, leaving, and the page's rescale.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "app/d3d_application.h"
#include "app/dialog_presenter.h"
#include "app/language_dialog.h"
#include "app/modal_dialog.h"
#include "app/shell_fixture.h"
#include "common/program_folder.h"
#include "files/product_identity.h"
#include "online/info_page.h"
#include "online/startup_dialog.h"
#include "platform/gpu.h"
#include "platform/imgui_overlay.h"
#include "platform/window.h"

namespace {

namespace input = platform::dialog_input;
using namespace online::startup_dialog;

// Takes the place of the dialog service, so that a restart is counted instead of starting a
// process. The count goes up even when starts is false, which lets a test tell a failed attempt
// from none.
struct fake_restart_t : shell::null_dialog_service_t {
    bool starts = true;
    int restarts = 0;
    bool restart_program() override { return ++restarts, starts; }
};

// Feeds the dialog from the fixture's members instead of the real program. The environment's
// functions read those members at each call, so a test can change an answer while the dialog is
// open, as the archive test does. Boxes and dialogs are answered at once by presenters, and what
// they were asked is recorded for later checks.
class StartupDialogTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The fake is owned by the service slot. The fixture keeps only a pointer, to set its
        // answer and to read its count.
        restart_ = &test_services::install_fake<fake_restart_t>(shell::DialogService);
        // Stands in for the settings page's procedure. It notes the opening argument and the
        // rescale messages and answers 1 to everything, so no test here depends on what the real
        // page does.
        environment_.settings_page = [this](platform::dialog_t& page, std::uint32_t message, platform::wparam_t wparam,
                                            platform::lparam_t lparam) -> std::intptr_t {
            if (message == platform::dm::initdialog) page_arguments_.push_back(lparam);
            if (message == page_rescale_message) rescales_.push_back({wparam, lparam});
            return 1;
        };
        environment_.language_count = [this] { return languages_; };
        environment_.japanese = [this] { return japanese_; };
        environment_.load_display_settings = [this] { ++display_loads_; };
        environment_.archives_ready = [this] { return archives_ready_; };
        environment_.usable_display_modes = [this] { return display_modes_; };
        // Answers without showing anything. Tests that run the dialog more than once clear boxes_
        // between the runs.
        shell::SetMessageBoxPresenter([this](const shell::message_box_request_t& box) -> std::intptr_t {
            boxes_.push_back(box);
            return box_answer_;
        });
    }

    // Runs dialog 144; the presenter answers dialog 235 with
    // language_answer_ and acts on 144 as the person does.
    std::intptr_t run(std::function<void(platform::dialog_t&)> act) {
        // One presenter serves both dialogs, because the language dialog opens from inside the
        // start-up dialog's own click handling, while act is still running.
        shell::SetDialogPresenter([this, act](const shell::dialog_request_t& request) -> std::intptr_t {
            if (request.resource == shell::language_dialog_resource) {
                language_arguments_.push_back(request.argument);
                return language_answer_;
            }
            EXPECT_EQ(request.resource, online::startup_dialog_resource);
            if (act) act(*request.dialog);
            // This 0 is not what the tests compare. The value that run returns has to come from
            // the way the dialog itself ended, so act must end it.
            return 0;
        });
        return shell::RunModalDialog(online::startup_dialog_resource, nullptr, 0,
                                     online::MakeStartupDialogProc(environment_));
    }

    online::startup_environment_t environment_;
    fake_restart_t* restart_ = nullptr;
    // The defaults let a start go through: more than one language, some display modes and the
    // archives ready. Each test changes only what it is about.
    std::size_t languages_ = 2, display_modes_ = 3;
    bool japanese_ = false, archives_ready_ = true;
    int display_loads_ = 0;
    // The 2 stands for a language dialog that changed nothing, so no restart follows unless a test
    // sets another answer.
    std::intptr_t box_answer_ = shell::dialog_result::yes, language_answer_ = 2;
    std::vector<platform::lparam_t> page_arguments_;
    std::vector<std::pair<platform::wparam_t, platform::lparam_t>> rescales_;
    std::vector<shell::message_box_request_t> boxes_;
    std::vector<std::intptr_t> language_arguments_;
};

TEST_F(StartupDialogTest, OpensOnTheSettingsPageWithTheStartButtonWaiting) {
    // Where a fixed value is expected, the initial value is a wrong one (a start button enabled,
    // no tabs, selection -1), so a field that was never filled in fails its check.
    struct seen_t {
        std::u16string caption, start_text;
        bool start_enabled = true, link_visible = true, language_visible = false, language_enabled = false;
        bool tooltips = false, readiness_timer = false;
        int tabs = 0, selected = -1, pages = 0, page_resource = 0;
    };
    // With one language there is nothing to choose and the button is hidden and disabled. With two
    // it is shown and enabled.
    for (const std::size_t languages : {std::size_t{1}, std::size_t{2}}) {
        languages_ = languages;
        seen_t seen;
        EXPECT_EQ(run([&seen](platform::dialog_t& d) {
                      seen.caption = d.text();
                      seen.start_text = d.item_text(id_start);
                      // The archives are ready already, yet the button is still disabled: their
                      // state is taken up at a tick of the readiness timer, and this run advances
                      // no timer.
                      seen.start_enabled = d.item(id_start)->enabled();
                      seen.link_visible = d.item(id_guide_link)->visible();
                      seen.language_visible = d.item(id_change_language)->visible();
                      seen.language_enabled = d.item(id_change_language)->enabled();
                      seen.tooltips = d.item(id_start)->has_tooltip() && d.item(id_guide_link)->has_tooltip() &&
                                      d.item(id_change_language)->has_tooltip();
                      seen.readiness_timer = d.has_timer(readiness_timer);
                      const platform::tab_control_t* tab = d.tab_control(id_tab);
                      seen.tabs = tab->count();
                      seen.selected = tab->cur_sel();
                      seen.pages = static_cast<int>(d.page_count());
                      seen.page_resource = d.page_count() ? d.page_at(0)->resource() : 0;
                      // Ends the dialog so that run can return. The values were copied out before,
                      // while the controls were there to be asked.
                      input::press_escape(d);
                  }),
                  result_exit);
        EXPECT_EQ(seen.caption, UiText::product_info());
        EXPECT_EQ(seen.start_text, shell::UiTextOrEmpty(text_start_waiting));
        EXPECT_FALSE(seen.start_enabled);
        EXPECT_FALSE(seen.link_visible);
        EXPECT_EQ(seen.language_visible, languages > 1) << languages << " languages";
        EXPECT_EQ(seen.language_enabled, languages > 1) << languages << " languages";
        EXPECT_TRUE(seen.tooltips);
        EXPECT_TRUE(seen.readiness_timer);
        EXPECT_EQ(seen.tabs, 1);
        EXPECT_EQ(seen.selected, 0);
        EXPECT_EQ(seen.pages, 1);
        EXPECT_EQ(seen.page_resource, 146);
    }
    // Two passes of the loop, so one load of the display settings for each opening.
    EXPECT_EQ(display_loads_, 2);
    // Each opening makes its page as a first opening.
    EXPECT_EQ(page_arguments_, (std::vector<platform::lparam_t>{0, 0}));
}

TEST_F(StartupDialogTest, TheStartButtonWaitsForEveryArchive) {
    archives_ready_ = false;
    EXPECT_EQ(run([this](platform::dialog_t& d) {
                  // Two periods without the archives: the timer has to go on after a tick that
                  // found them missing, or the later change would not be noticed.
                  d.advance_timers(readiness_period_ms);
                  d.advance_timers(readiness_period_ms);
                  EXPECT_FALSE(d.item(id_start)->enabled());
                  // A click on a disabled button is not delivered, so false here also means that
                  // the dialog did not end.
                  EXPECT_FALSE(input::click(d, id_start));
                  archives_ready_ = true;
                  // A single tick after the change enables the button, gives it its other text and
                  // ends the timer, as there is nothing left to wait for.
                  d.advance_timers(readiness_period_ms);
                  EXPECT_TRUE(d.item(id_start)->enabled());
                  EXPECT_EQ(d.item_text(id_start), shell::UiTextOrEmpty(text_start_ready));
                  EXPECT_FALSE(d.has_timer(readiness_timer));
                  EXPECT_TRUE(input::click(d, id_start));
              }),
              result_start);
    // display_modes_ is still 3 here, so the start asks no question.
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(StartupDialogTest, WithoutAUsableDisplayModeTheStartAsksFirst) {
    display_modes_ = 0;
    struct row_t {
        std::intptr_t answer;
        bool ends;
    };
    // No keeps the dialog open and Yes starts in spite of the warning.
    for (const row_t r : {row_t{shell::dialog_result::no, false}, row_t{shell::dialog_result::yes, true}}) {
        boxes_.clear();
        box_answer_ = r.answer;
        bool ended = false;
        (void)run([&ended](platform::dialog_t& d) {
            // The start button needs one readiness tick before it takes a click, even with the
            // archives ready from the beginning.
            d.advance_timers(readiness_period_ms);
            ASSERT_TRUE(input::click(d, id_start));
            // Read before the close box is used, since that would end the dialog too and hide the
            // difference between the two answers.
            ended = d.ended();
            if (!ended) input::close_box(d);
        });
        EXPECT_EQ(ended, r.ends) << "answer " << r.answer;
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, shell::UiTextOrEmpty(text_no_display_mode));
        EXPECT_EQ(boxes_[0].caption, shell::UiTextOrEmpty(text_no_display_mode_caption));
        // The second button of a yes/no box is No. As the default it keeps a hasty Enter from
        // starting without a display mode.
        EXPECT_EQ(boxes_[0].type, shell::mb::yesno | shell::mb::iconexclamation | shell::mb::defbutton2);
    }
}

TEST_F(StartupDialogTest, LeavingEndsWithTwo) {
    // Both ways give the same result, so the caller need not know how the person left.
    const std::function<void(platform::dialog_t&)> ways[] = {
        [](platform::dialog_t& d) { input::press_escape(d); },
        [](platform::dialog_t& d) { input::close_box(d); },
    };
    for (const auto& way : ways) EXPECT_EQ(run(way), result_exit);
}

// Only a stored new language leads to a restart, and only a restart that began ends the dialog. A
// failed one leaves it open after a message, so the person can still start or leave.
TEST_F(StartupDialogTest, ChangingTheLanguageRestartsOrSaysWhyNot) {
    struct row_t {
        std::intptr_t language_answer;
        bool restart_starts;
        int restarts;
        bool ends;
        std::size_t boxes;
    };
    const row_t rows[] = {
        {2, true, 0, false, 0},                       // the same language, or Exit
        {shell::language_dialog::result_failed, true, 0, false, 0},
        {shell::language_dialog::result_stored, true, 1, true, 0},   // the new process takes over
        {shell::language_dialog::result_stored, false, 1, false, 1},  // UI text 245, and the dialog stays
    };
    for (const row_t& r : rows) {
        language_answer_ = r.language_answer;
        restart_->starts = r.restart_starts;
        // Fake and fixture live through all rows, so the count and the lists start anew for each
        // one.
        restart_->restarts = 0;
        boxes_.clear();
        language_arguments_.clear();
        bool ended = false;
        const std::intptr_t result = run([&ended](platform::dialog_t& d) {
            ASSERT_TRUE(input::click(d, id_change_language));
            // Taken before Escape. Afterwards the dialog has ended in every row, and the row where
            // the restart did it could not be told apart.
            ended = d.ended();
            if (!ended) input::press_escape(d);
        });
        // The same result in each row: after a restart the old program leaves just as if the
        // person had left, and in the other rows Escape does it.
        EXPECT_EQ(result, result_exit);
        EXPECT_EQ(ended, r.ends) << "answer " << r.language_answer;
        EXPECT_EQ(restart_->restarts, r.restarts) << "answer " << r.language_answer;
        // The language dialog opens as a later opening.
        EXPECT_EQ(language_arguments_, std::vector<std::intptr_t>{0});
        // Stops here on a wrong count, because the lines below read the first box.
        ASSERT_EQ(boxes_.size(), r.boxes);
        if (r.boxes) {
            EXPECT_EQ(boxes_[0].text, shell::UiTextOrEmpty(text_restart_failed));
            EXPECT_EQ(boxes_[0].caption, UiText::product_info());
            EXPECT_EQ(boxes_[0].type, shell::mb::ok | shell::mb::iconexclamation);
        }
    }
}

TEST_F(StartupDialogTest, ADpiChangeReachesThePage) {
    (void)run([](platform::dialog_t& d) {
        // Both halves of the word pair carry the new DPI, one for each axis; 144 is one and a half
        // times the usual 96.
        d.send(platform::dm::dpichanged, platform::make_wparam(144, 144), 0);
        input::press_escape(d);
    });
    // One page is open, so one message arrives, with the pair handed on unchanged.
    ASSERT_EQ(rescales_.size(), 1u);
    EXPECT_EQ(rescales_[0].first, platform::make_wparam(144, 144));
}

// A launcher that records what it is asked to open.
struct recording_browser_t : online::browser_launcher_t {
    std::vector<std::string> opened;
    // The address comes as a view and is copied into the list, since it may not outlive the call.
    // Answering true reports it as opened.
    bool open(std::string_view url) override { return opened.emplace_back(url), true; }
};

// The Japanese interface: the tabs wait for the view environment, then the
// information tab comes first with the local page (network access off).
class JapaneseStartupTest : public StartupDialogTest {
protected:
    void SetUp() override {
        StartupDialogTest::SetUp();
        // The environment reads this when the dialog asks, so setting it before run is early
        // enough.
        japanese_ = true;
        program_ = home_ / "program";
        std::filesystem::create_directories(program_ / "doc");
        // Points the program folder at the test's own directory, so that doc/index.html is looked
        // for there. No page exists until write_index is called.
        UseProgramFolder(program_);
        browser_ = std::make_shared<recording_browser_t>();
        online::SetBrowserLauncher(browser_);
    }
    void TearDown() override {
        // Launcher, view environment and program folder are shared beyond this fixture. They are
        // put back before the base class clears up, or a view settled in one test would greet the
        // next.
        online::SetBrowserLauncher(nullptr);
        online::ResetWebViewEnvironment();
        RestoreProgramFolder();
        StartupDialogTest::TearDown();
    }
    // The stream is a temporary and closes at the end of the statement, so the page is complete on
    // disk before a dialog loads it.
    void write_index(const std::string& html) { std::ofstream(program_ / "doc" / "index.html") << html; }

    std::filesystem::path program_;
    std::shared_ptr<recording_browser_t> browser_;
};

TEST_F(JapaneseStartupTest, TheInformationTabComesFirstOnceTheViewIsSettled) {
    write_index("<html><body><p>Welcome</p><a href=\"https://x.example/\" target=\"_blank\">news</a></body></html>");
    struct seen_t {
        int tabs_before = -1, tabs = 0, selected = -1, page = 0;
        std::u16string first_tab;
        bool loaded = false, pending = true;
        std::optional<std::uint32_t> background;
        std::vector<std::string> texts;
    } seen;
    EXPECT_EQ(run([&seen](platform::dialog_t& d) {
                  // While the view environment is not settled there is no tab at all, not even the
                  // settings one.
                  seen.tabs_before = d.tab_control(id_tab)->count();
                  // The first step settles the environment and brings both tabs. The page is asked
                  // for its content only after the second step below.
                  d.advance_timers(online::info_page_step_ms);
                  const platform::tab_control_t* tab = d.tab_control(id_tab);
                  seen.tabs = tab->count();
                  seen.selected = tab->cur_sel();
                  seen.first_tab = tab->count() ? tab->item_text(0) : u"";
                  seen.page = d.page_count() ? d.page_at(0)->resource() : 0;
                  d.advance_timers(online::info_page_step_ms);
                  // Without a controller the fields keep their initial values and the checks after
                  // the run fail, instead of a null pointer being read here.
                  if (online::web_view_controller_t* c = online::CurrentWebViewController()) {
                      seen.loaded = c->view.loaded();
                      seen.background = c->view.body_background();
                      for (const auto& t : c->view.paint().texts) seen.texts.push_back(t.utf8);
                  }
                  if (online::WebViewHost* host = online::CurrentWebViewHost()) seen.pending = host->pending() != 0;
                  // Escape goes to the page and not to the dialog, and it still has to end the
                  // dialog with the exit result.
                  input::press_escape(*d.page_at(0));
              }),
              result_exit);
    EXPECT_EQ(seen.tabs_before, 0);
    EXPECT_EQ(seen.tabs, 2);
    EXPECT_EQ(seen.selected, 0);
    EXPECT_EQ(seen.first_tab, shell::UiTextOrEmpty(text_info_tab));
    EXPECT_EQ(seen.page, online::info_view_page_resource);
    EXPECT_TRUE(seen.loaded);
    EXPECT_FALSE(seen.pending);
    // Opaque black, although the page names no background of its own: the view supplies it after a
    // successful load.
    EXPECT_EQ(seen.background, 0xFF000000u);
    EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), "Welcome"), seen.texts.end());
    // The absence of this text means something only while the log really uses this spelling. The
    // next test shows that it does by finding it.
    EXPECT_EQ(log_utf8().find("[Infomation Navigate error]"), std::string::npos);
    // The dialog's end takes the environment back to none.
    EXPECT_EQ(online::WebViewEnvironment().state, online::web_view_state_t::none);
}

// No write_index here, so the doc folder is empty and the navigation must fail. The error shows in
// the log and in the body, which stays opaque white where a loaded page has black.
TEST_F(JapaneseStartupTest, WithoutTheLocalPageTheNavigationErrorIsLoggedOnWhite) {
    std::optional<std::uint32_t> background;
    (void)run([&background](platform::dialog_t& d) {
        d.advance_timers(online::info_page_step_ms);
        d.advance_timers(online::info_page_step_ms);
        if (online::web_view_controller_t* c = online::CurrentWebViewController()) background = c->view.body_background();
        input::press_escape(d);
    });
    EXPECT_EQ(background, 0xFFFFFFFFu);
    const std::string log = log_utf8();
    EXPECT_NE(log.find("[Infomation Navigate error]"), std::string::npos);
    EXPECT_NE(log.find("URL   : file:///"), std::string::npos);
    // The local file is addressed with a query behind it. The product comes first, and the title
    // is checked further down as a later parameter.
    EXPECT_NE(log.find("/doc/index.html?product=halvorine_1&"), std::string::npos);
    EXPECT_NE(log.find("&title="), std::string::npos);
    EXPECT_NE(log.find("Status: Unknown."), std::string::npos);
}

// The fallback page takes over when no view can be made: its browser area is hidden and the
// address itself becomes the thing to click.
TEST_F(JapaneseStartupTest, WithoutAViewTheTabShowsTheAddressThatAClickOpens) {
    // A set-up that failed: settled without an environment.
    online::OnWebViewEnvironmentCreated(false, nullptr);
    int page = 0;
    bool host_hidden = false;
    std::u16string address;
    (void)run([&](platform::dialog_t& d) {
        // No timer was advanced. The environment was settled before the opening, so the tab is
        // there at once.
        page = d.page_count() ? d.page_at(0)->resource() : 0;
        // Without a page the number stays 0 and the check after the run fails, so the reads below
        // can rely on page_at(0).
        if (page) {
            host_hidden = !d.page_at(0)->item(online::info_browser_host_control)->visible();
            address = d.page_at(0)->item_text(online::info_address_control);
            EXPECT_TRUE(input::click(*d.page_at(0), online::info_address_control));
        }
        input::press_escape(d);
    });
    EXPECT_EQ(page, online::info_address_page_resource);
    EXPECT_TRUE(host_hidden);
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix.
    EXPECT_EQ(address.rfind(u"file:///", 0), 0u);
    ASSERT_EQ(browser_->opened.size(), 1u);
    // The browser must get the address that was shown, changed only from UTF-16 to UTF-8.
    EXPECT_EQ(browser_->opened[0], platform::text::utf16_to_utf8(address));
}

TEST_F(JapaneseStartupTest, StartWithoutADisplayModeShowsTheSettingsTabBeforeTheWarning) {
    display_modes_ = 0;
    box_answer_ = shell::dialog_result::no;
    int page_at_warning = 0, tab_at_warning = -1;
    // The box request does not name the dialog. The run below stores its address here, so the box
    // presenter can look at the dialog's tabs at the moment of the warning.
    platform::dialog_t* dialog = nullptr;
    // Replaces the fixture's presenter for this test, so it has to record the box and answer it as
    // that one does.
    shell::SetMessageBoxPresenter([&](const shell::message_box_request_t& box) -> std::intptr_t {
        boxes_.push_back(box);
        page_at_warning = dialog && dialog->page_count() ? dialog->page_at(dialog->page_count() - 1)->resource() : 0;
        tab_at_warning = dialog ? dialog->tab_control(id_tab)->cur_sel() : -1;
        return box_answer_;
    });
    (void)run([&](platform::dialog_t& d) {
        dialog = &d;
        // The order matters: this step creates the two tabs with the information tab selected, and
        // the next one enables the start button. Only then can the click show that the tab
        // changes.
        d.advance_timers(online::info_page_step_ms);
        d.advance_timers(readiness_period_ms);
        ASSERT_TRUE(input::click(d, id_start));
        input::press_escape(d);
    });
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, shell::UiTextOrEmpty(text_no_display_mode));
    EXPECT_EQ(page_at_warning, 146);
    // Tab 0 is the information tab and tab 1 the settings. The person thus sees the display
    // settings behind the question about them.
    EXPECT_EQ(tab_at_warning, 1);
}

TEST_F(JapaneseStartupTest, NewWindowLinksToWebAddressesOpenInTheUsersBrowser) {
    // The host is built directly on a controller, without a dialog, as this decision depends on
    // the address alone.
    online::web_view_controller_t controller(nullptr);
    online::WebViewHost host(controller);
    // What counts is a beginning of "http:" or "https:" in small letters. "http:b" therefore
    // passes without slashes, while capitals or a leading blank do not.
    const struct {
        const char* uri;
        bool handled;
    } cases[] = {{"https://x.example/a", true}, {"http:b", true}, {"mailto:a@b.example", false},
                 {"HTTPS://x.example/", false}, {" https://x", false}, {"file:///etc", false}};
    for (const auto& c : cases) EXPECT_EQ(host.OnNewWindowRequested(c.uri), c.handled) << c.uri;
    // The whole list is compared, so it also proves that none of the refused addresses was opened.
    EXPECT_EQ(browser_->opened, (std::vector<std::string>{"https://x.example/a", "http:b"}));
}

// The start-up dialog drawn by the dialog presenter, as a person sees it:
// the local page on its black body with its heading and link boxes at
// their places, and clicks inside the drawn page that reach its links.
class DrawnInfoPageTest : public JapaneseStartupTest {
protected:
    void SetUp() override {
        JapaneseStartupTest::SetUp();
        // The device and its window must exist before the presenter, which is installed on that
        // window. Should the installation fail, the fatal check in SetUp keeps the test body from
        // running.
        open_device();
        ASSERT_TRUE(shell::InstallDialogPresenter(*window_));
    }
    void TearDown() override {
        // The hook goes first. It refers to local variables of the test body, which are gone by
        // now, so no further frame may call it.
        shell::SetModalFrameHook({});
        shell::RemoveDialogPresenter();
        JapaneseStartupTest::TearDown();
    }

    // The window as the presenter's last frame drew it, over black.
    platform::image::picture_t shot() {
        // Draws the last frame again into the window's own framebuffer and reads it back. The
        // clear to black comes first, so what the overlay leaves open reads as 0.
        window_->make_current();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        window_->clear(0, 0, 0, 1);
        platform::imgui_overlay::draw();
        platform::image::picture_t picture;
        EXPECT_TRUE(platform::imgui_overlay::read_window(window_->drawable_width(), window_->drawable_height(), picture));
        // The calls above changed the GL state without the device's knowledge. It has to drop what
        // it remembers, or its next drawing could rely on settings that no longer hold.
        shell::GetD3DDevice()->forget_gl_state();
        return picture;
    }
    static std::uint32_t pixel(const platform::image::picture_t& p, std::int32_t x, std::int32_t y) {
        // A point outside the picture reads as 0, the same value as black.
        if (x < 0 || y < 0 || x >= static_cast<std::int32_t>(p.width) || y >= static_cast<std::int32_t>(p.height))
            return 0;
        // Rows lie pitch bytes apart, which may be more than the width needs. The mask drops the
        // alpha byte, so the result compares directly with an RGB colour.
        return reinterpret_cast<const std::uint32_t*>(p.pixels.data() + std::size_t(y) * p.pitch)[x] & 0xFFFFFF;
    }
    void post(std::uint32_t message, platform::wparam_t wparam, platform::lparam_t lparam) {
        // Posted and not sent: the message waits in the window's queue until the dialog's loop
        // fetches it, after the frame hook has returned.
        platform::window::post_message(window_.get(), message, wparam, lparam);
    }
};

TEST_F(DrawnInfoPageTest, TheDrawnPageShowsItsContentAndAClickOnALinkReachesIt) {
    // The three links differ in colour so that their boxes can be found again in the paint list,
    // and they have fixed sizes so that their centres are sure targets.
    write_index(
        "<html><body style=\"margin:0\"><h1 style=\"margin:0;font-size:48px;color:#ffffff\">Welcome</h1>"
        "<a href=\"https://x.example/news\" target=\"_blank\" "
        "style=\"display:block;margin-top:40px;width:240px;height:60px;background-color:#ff0000\">news</a>"
        "<a href=\"mailto:a@b.example\" target=\"_blank\" "
        "style=\"display:block;margin-top:20px;width:240px;height:60px;background-color:#0000ff\">mail</a>"
        "<a href=\"./second.html?x=1\" "
        "style=\"display:block;margin-top:20px;width:240px;height:60px;background-color:#00ff00\">next</a>"
        "</body></html>");
    // The target of the third link. The link carries a query, which must not keep the file from
    // being found.
    std::ofstream(program_ / "doc" / "second.html") << "<html><body><p>Second page</p></body></html>";
    namespace wm = platform::window::wm;
    using box_t = platform::html_view::box_t;
    // Page pixels to the window's: the picture fills its control.
    struct drawn_t {
        platform::window::rect_t rect;
        std::uint32_t width = 1, height = 1;
        // Takes the middle of a page pixel and scales it to the control. With a picture 300 wide
        // in a control 600 wide, x = 10 gives 10.5 * 600 / 300 = 21 from the left edge.
        platform::lparam_t at(std::int32_t x, std::int32_t y) const {
            return platform::window::make_point_lparam(
                rect.left + static_cast<std::int32_t>((x + 0.5) * rect.width() / width),
                rect.top + static_cast<std::int32_t>((y + 0.5) * rect.height() / height));
        }
    };
    std::optional<drawn_t> drawn;
    std::optional<platform::image::picture_t> picture;
    platform::html_view::paint_t painted;
    std::vector<std::string> after;
    std::vector<box_t> links;
    // ready stays 0 until the page has been drawn and then holds the frame number at which the
    // steps begin.
    int frame = 0, ready = 0;
    // Drives the test from inside the modal loop, a little in each frame: wait for the page, take
    // the picture, click the links one after another, read the new page and leave. The checks
    // follow once the loop has ended.
    shell::SetModalFrameHook([&] {
        ++frame;
        // The way out if the page never appears: the loop is told to quit, and the test fails on
        // the missing picture instead of running forever.
        if (frame > 200) return platform::window::post_quit_message(0);
        online::web_view_controller_t* c = online::CurrentWebViewController();
        const platform::dialog_t* d = shell::PresentedDialog();
        const platform::dialog_t* page = d && d->page_count() ? d->page_at(0) : nullptr;
        const platform::control_t* view = page ? page->item(2361) : nullptr;
        if (!ready) {
            // Once the page is loaded and drawn.
            if (!c || !c->view.loaded() || !view || !view->picture() || !shell::DialogControlRect(*view)) return;
            // The steps start one frame later. If the page is found ready in frame 7, ready
            // becomes 8 and frame 8 is step 0.
            ready = frame + 1;
            return;
        }
        const int step = frame - ready;
        if (step == 0) {
            // Everything about the first page is taken before any click, since the third link
            // replaces its content.
            drawn = drawn_t{*shell::DialogControlRect(*view), view->picture()->width, view->picture()->height};
            picture = shot();
            painted = c->view.paint();
            for (const box_t& b : painted.boxes)
                if (b.argb == 0xFFFF0000 || b.argb == 0xFF0000FF || b.argb == 0xFF00FF00) links.push_back(b);
        }
        // Each link pressed and released in turn: the new-window one, the
        // mail one, then the one that leads on.
        const int link = step / 3, phase = step % 3;
        // Three frames for each link: press, release, rest. Steps 0 and 1 serve the first link, 3
        // and 4 the second, 6 and 7 the third.
        if (link < static_cast<int>(links.size()) && phase < 2) {
            const box_t& b = links[static_cast<std::size_t>(link)];
            const platform::lparam_t at = drawn->at(b.x + b.width / 2, b.y + b.height / 2);
            // The pointer is moved to the spot before the button changes, so that press and
            // release fall on the same link. The button flag is set only while the button is down.
            post(wm::mousemove, 0, at);
            post(phase == 0 ? wm::lbuttondown : wm::lbuttonup, phase == 0 ? platform::window::mk::lbutton : 0, at);
        }
        // With three links this is step 9, after a frame of rest for the last click. If no box was
        // found it is step 0 already: the dialog closes and the count check below reports it.
        if (link == static_cast<int>(links.size()) && phase == 0) {
            for (const auto& t : c->view.paint().texts) after.push_back(t.utf8);
            post(wm::keydown, platform::input::vk::escape, 0);
        }
    });
    // Called directly and not through run, which would put its scripted presenter in the place of
    // the one that draws.
    EXPECT_EQ(shell::RunModalDialog(online::startup_dialog_resource, nullptr, 0,
                                    online::MakeStartupDialogProc(environment_)),
              result_exit);
    ASSERT_TRUE(drawn && picture) << "the page was not drawn within " << frame << " frames";
    // The body is black where the page paints nothing: below the links.
    const std::int32_t below = drawn->rect.bottom - 4;
    EXPECT_EQ(pixel(*picture, (drawn->rect.left + drawn->rect.right) / 2, below), 0u);
    // Each link's box in its colour at its place.
    ASSERT_EQ(links.size(), 3u);
    for (const box_t& b : links) {
        const platform::lparam_t at = drawn->at(b.x + b.width / 2, b.y + b.height / 2);
        // The centre goes through the same mapping as the clicks did, so a right colour here also
        // shows that the clicks met their boxes.
        EXPECT_EQ(pixel(*picture, platform::window::point_x(at), platform::window::point_y(at)), b.argb & 0xFFFFFF)
            << "the box of colour " << std::hex << b.argb;
    }
    // The heading's letters in white over the black body where its run lies.
    const auto heading = std::find_if(painted.texts.begin(), painted.texts.end(),
                                      [](const auto& t) { return t.utf8 == "Welcome"; });
    // The search result is dereferenced below, so a missing heading must stop the test here.
    ASSERT_NE(heading, painted.texts.end());
    int light = 0, dark = 0;
    // Scans page pixels from the run's corner, as high as the letters and four times as wide: for
    // 48 pixels an area of 192 by 48.
    for (std::int32_t y = heading->y; y < heading->y + heading->pixels; ++y)
        for (std::int32_t x = heading->x; x < heading->x + 4 * heading->pixels; ++x) {
            const platform::lparam_t at = drawn->at(x, y);
            const std::uint32_t p = pixel(*picture, platform::window::point_x(at), platform::window::point_y(at));
            // Light needs all three channels above 200 and dark needs exact black, so the grey
            // edges of smoothed letters count as neither.
            light += (p & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p >> 16) > 200;
            dark += p == 0;
        }
    EXPECT_GT(light, 20) << "no heading's letters";
    // Letters cover less than half of their area, so black must outweigh white. A white body with
    // any text on it would fail here.
    EXPECT_GT(dark, light) << "no black body around the letters";
    // The new-window link went to the browser, the mail link nowhere, the
    // last one took the page to its neighbour.
    EXPECT_EQ(browser_->opened, (std::vector<std::string>{"https://x.example/news"}));
    // The paint list holds the text in single words, so "Second page" is found by its first word.
    EXPECT_NE(std::find(after.begin(), after.end(), "Second"), after.end()) << "the page did not go on";
}

// The primary language is the low ten bits: 0x411 and 0x811 both give 0x11, while 0x412 gives
// 0x12. The values 0x400 and 0x800 name no language but stand for the user's and the system's
// default.
TEST(StartupDialogLanguage, JapaneseIsThePrimaryLanguage0x11) {
    struct row_t {
        std::uint16_t langid, user, system;
        bool japanese;
    };
    // The other two values count only for those defaults. 0x409 stays false with Japanese in both,
    // 0x400 follows the user's and ignores the system's, and 0x800 does the reverse.
    const row_t rows[] = {
        {0x411, 0x409, 0x409, true},  {0x409, 0x411, 0x411, false}, {0x400, 0x411, 0x409, true},
        {0x400, 0x409, 0x411, false}, {0x800, 0x409, 0x411, true},  {0x800, 0x411, 0x409, false},
        {0x811, 0x409, 0x409, true},  // another sublanguage of Japanese
        {0x412, 0x409, 0x409, false},
    };
    for (const row_t& r : rows)
        EXPECT_EQ(online::IsJapaneseInterface(r.langid, r.user, r.system), r.japanese) << std::hex << r.langid;
}

}  // namespace
