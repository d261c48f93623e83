/*
 * Runs the program's start-up dialog headless and checks that it sits in a window of its own and
 * that leaving it ends things there. One test goes through the whole of ShellMain, with a
 * presenter that inspects the dialog request and answers cancel. The other opens the start-up
 * window directly and works from the modal frame hook, which measures the controls and then posts
 * Escape. Both install the dialog procedure first, and the fixture takes it out again after each
 * test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog_presenter.h"
#include "app/environment_page.h"
#include "app/main_window.h"
#include "app/modal_dialog.h"
#include "app/startup.h"
#include "app/startup_fixture.h"
#include "app/startup_window.h"
#include "online/startup_dialog.h"
#include "platform/input.h"
#include "platform/window.h"

namespace {

// The program's own start-up dialog in the whole start-up, headless, with a
// presenter that looks at it where it comes.
class StartupWindowProgram : public ProgramStartupTest {
protected:
    void TearDown() override {
        // The procedure is registered by resource id outside the fixture object, so an empty one
        // is put in its place before the base class tears down.
        shell::SetDialogProcedure(online::startup_dialog_resource, {});
        ProgramStartupTest::TearDown();
    }
};

TEST_F(StartupWindowProgram, TheStartupDialogComesInItsOwnWindowWithTheResolutionBoxFilledAndLeavingEndsTheRun) {
    online::InstallStartupDialog();
    int shown = 0;
    // Both flags start at the value that fails the test, so a presenter that is never called
    // cannot pass the checks below.
    bool own_window = false, main_window = true;
    std::int32_t resolutions = 0;
    std::int32_t page = 0;
    shell::SetDialogPresenter([&](const shell::dialog_request_t& r) -> std::intptr_t {
        ++shown;
        own_window = r.owner && r.owner->class_name() == shell::startup_window_class;
        main_window = platform::window::find_window(shell::main_window_class, {});
        if (r.dialog)
            for (std::size_t i = 0; i < r.dialog->page_count(); ++i)
                if (const platform::dialog_t* p = r.dialog->page_at(i); p && !p->destroyed()) {
                    page = p->resource();
                    if (const platform::combo_box_t* box = p->combo_box(shell::environment_page::id_resolution))
                        resolutions = box->count();
                }
        // Cancel is what ends the run: ShellMain returns 0 and no main window is left or was there
        // while the dialog was up.
        return shell::dialog_result::cancel;
    });
    shell::SetMessageBoxPresenter([](const shell::message_box_request_t&) { return shell::dialog_result::yes; });
    shell::shell_options_t options;
    options.frames = 2;
    EXPECT_EQ(shell::ShellMain(options), 0);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(own_window);
    EXPECT_FALSE(main_window);
    EXPECT_EQ(page, 146);
    EXPECT_GT(resolutions, 0);
    EXPECT_EQ(MainWindowHandle, nullptr);
}

}  // namespace

namespace {

TEST_F(StartupWindowProgram, APersonSeesTheStartupDialogInItsOwnWindowAndEscapeLeaves) {
    online::InstallStartupDialog();
    std::string error;
    std::unique_ptr<shell::startup_window_t> window = shell::startup_window_t::open(error);
    ASSERT_TRUE(window) << error;
    platform::window::window_t* own = &window->window();
    int frames = 0, drawn = 0, right = 0, bottom = 0;
    std::int32_t page = 0;
    // run() below holds the thread until the dialog ends, so everything the test does meanwhile
    // happens here. Frame 3 measures the controls, and frame 4 posts Escape, after the measuring
    // because the dialog may be gone afterwards. Past frame 100 the window is destroyed, so a
    // dialog that ignores Escape fails the test instead of hanging it.
    shell::SetModalFrameHook([&] {
        ++frames;
        if (const platform::dialog_t* d = shell::PresentedDialog(); d && frames == 3) {
            for (std::size_t i = 0; i < d->control_count(); ++i)
                if (const auto r = shell::DialogControlRect(*d->control_at(i)))
                    ++drawn, right = std::max(right, r->right), bottom = std::max(bottom, r->bottom);
            for (std::size_t i = 0; i < d->page_count(); ++i)
                if (const platform::dialog_t* p = d->page_at(i); p && !p->destroyed()) {
                    page = p->resource();
                    for (std::size_t j = 0; j < p->control_count(); ++j)
                        if (const auto r = shell::DialogControlRect(*p->control_at(j)))
                            ++drawn, right = std::max(right, r->right), bottom = std::max(bottom, r->bottom);
                }
        }
        if (frames == 4) platform::window::post_message(own, platform::window::wm::keydown, platform::input::vk::escape, 0);
        if (frames > 100) own->destroy();
    });
    EXPECT_EQ(window->run(online::startup_dialog_resource, 0, shell::startup_answer_t::person), 2);
    // The hook holds references to this test's locals and must go before they do.
    shell::SetModalFrameHook({});
    EXPECT_LT(frames, 100);
    EXPECT_EQ(page, 146);
    EXPECT_GT(drawn, 5);
    const platform::window::rect_t client = own->client_rect();
    // Every control drawn lies inside the window.
    EXPECT_LE(right, client.right);
    EXPECT_LE(bottom, client.bottom);
}

}  // namespace
