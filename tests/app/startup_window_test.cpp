#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog_presenter.h"
#include "app/main_window.h"
#include "app/modal_dialog.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/startup_fixture.h"
#include "app/startup_window.h"
#include "platform/dialog_model.h"
#include "platform/imgui_overlay.h"
#include "platform/input.h"
#include "platform/window.h"

namespace {

namespace win = platform::window;
using shell::startup_answer_t;

constexpr std::int32_t notice_dialog = 134, startup_dialog = 144;
// A small placed dialog.
constexpr std::int32_t text_input_dialog = 136;

// What a dialog saw of the world while it ran.
struct sighting_t {
    std::int32_t resource = 0;
    bool own_window = false;   // owned by an open start-up window
    bool main_window = false;  // a main window existed
};

// Must be called while the dialog is up, since it reads the live window state. An owner counts
// only if it is non-null, has the start-up class and is not yet destroyed. A main window counts if
// either the shell points to one or one of its class can be found, so one that the shell does not
// hold yet is noticed too.
sighting_t sight(std::int32_t resource, const win::window_t* owner) {
    return sighting_t{resource,
                      owner && owner->class_name() == shell::startup_window_class && !owner->destroyed(),
                      shell::Shell().main_window != nullptr || win::find_window(shell::main_window_class, {})};
}

// A procedure that keeps what it is told and ends on every command with
// the command's id, as the dialogs before the main window do.
platform::dialog_proc_t recorder(std::vector<std::string>& events) {
    // The vector is captured by reference, so it has to outlive every dialog run with this
    // procedure.
    return [&events](platform::dialog_t& d, std::uint32_t m, platform::wparam_t w,
                     platform::lparam_t) -> std::intptr_t {
        switch (m) {
            // The entry is built from the windows that exist at this moment. With only the
            // start-up window open it reads "init in its own window"; a main window would add its
            // suffix and fail the exact comparisons in the tests.
            case platform::dm::initdialog:
                // Where it runs: the start-up window is open, the main one is not.
                events.push_back(std::string("init") +
                                 (win::find_window(shell::startup_window_class, {}) ? " in its own window" : "") +
                                 (win::find_window(shell::main_window_class, {}) ? " beside the main window" : ""));
                return 1;
            case platform::dm::command:
                events.push_back("command " + std::to_string(platform::low_word(w)));
                // The id becomes the dialog's result: Escape arrives as command 2, so the run
                // returns 2, which is dlgid::cancel.
                d.end(static_cast<std::intptr_t>(platform::low_word(w)));
                return 1;
            case platform::dm::destroy: events.push_back("destroy"); return 1;
            default: return 0;
        }
    };
}

class StartupWindow : public ProgramStartupTest {
protected:
    // The hooks capture locals of the test body, which are gone by now, and the recorders refer to
    // events_, so both are cleared before the base tears down. A test that sets a procedure for
    // another resource must add that resource to this list.
    void TearDown() override {
        shell::SetModalFrameHook({});
        for (const std::int32_t resource : {notice_dialog, startup_dialog, text_input_dialog})
            shell::SetDialogProcedure(resource, {});
        ProgramStartupTest::TearDown();
    }
    std::vector<std::string> events_;
};

TEST_F(StartupWindow, APersonAnswersInTheWindowsOwnOverlayWhichGoesWithTheDialog) {
    shell::SetDialogProcedure(notice_dialog, recorder(events_));
    std::string error;
    std::unique_ptr<shell::startup_window_t> window = shell::startup_window_t::open(error);
    ASSERT_TRUE(window) << error;
    win::window_t* own = &window->window();
    // Opening only creates the window; it stays hidden until run() has a dialog to show.
    EXPECT_FALSE(own->is_visible());

    // The person presses Escape once the dialog is up; a fault ends the
    // loop after the cap instead of hanging the test.
    constexpr int frame_cap = 60;
    int frames = 0;
    std::optional<win::rect_t> drawn;
    bool shown = false, over_own_window = false, titled = false;
    shell::SetModalFrameHook([&] {
        ++frames;
        const platform::dialog_t* d = shell::PresentedDialog();
        // Sampled inside the loop because the presenters and the overlay are gone once run()
        // returns. If no dialog is presented by the first frame, the flags stay false and the
        // expectations below fail.
        if (frames == 1 && d) {
            shown = own->is_visible();
            titled = own->title() == d->text() || d->text().empty();
            over_own_window = platform::imgui_overlay::current_window() == own;
            // Stops at the first control that yields a rectangle; it is compared with the client
            // area below to show that the window is big enough for it.
            for (std::size_t i = 0; i < d->control_count() && !drawn; ++i)
                drawn = shell::DialogControlRect(*d->control_at(i));
        }
        // Posted on the second frame, so the first has already been sampled with the dialog still
        // up.
        if (frames == 2) win::post_message(own, win::wm::keydown, platform::input::vk::escape, 0);
        if (frames > frame_cap) own->destroy();
    });
    EXPECT_EQ(window->run(notice_dialog, 0, startup_answer_t::person), platform::dlgid::cancel);
    // Tells a dialog ended by Escape from one ended by the destroy() at the cap.
    EXPECT_LT(frames, frame_cap);
    EXPECT_EQ(events_, (std::vector<std::string>{"init in its own window", "command 2", "destroy"}));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(over_own_window);
    EXPECT_TRUE(titled);
    ASSERT_TRUE(drawn);
    EXPECT_LE(drawn->right, own->client_rect().right);
    EXPECT_LE(drawn->bottom, own->client_rect().bottom);
    // The presenters and the overlay were the dialog's only.
    EXPECT_FALSE(own->is_visible());
    EXPECT_FALSE(shell::HasDialogPresenter());
    EXPECT_FALSE(shell::HasMessageBoxPresenter());
    EXPECT_FALSE(shell::DialogPresenterInstalled());
    EXPECT_FALSE(platform::imgui_overlay::running());

    // Closing the window is the person's cancel.
    events_.clear();
    // The same window runs a second dialog, so the count restarts for the new hook, which acts on
    // frame 2 again.
    frames = 0;
    shell::SetModalFrameHook([&] {
        if (++frames == 2) win::post_message(own, win::wm::close, 0, 0);
        if (frames > frame_cap) own->destroy();
    });
    EXPECT_EQ(window->run(notice_dialog, 0, startup_answer_t::person), platform::dlgid::cancel);
    // No command entry here, unlike with Escape: closing the window gives the cancel result
    // without sending the procedure a command.
    EXPECT_EQ(events_, (std::vector<std::string>{"init in its own window", "destroy"}));
    window.reset();
    EXPECT_FALSE(win::find_window(shell::startup_window_class, {}));
}

TEST_F(StartupWindow, ADialogOpenedFromTheShownOneComesInTheSameWindowGrownThenTheOuterGetsItsMeasureBack) {
    // A small placed dialog first, then one that takes the default size.
    std::vector<std::string> inner_events;
    shell::SetDialogProcedure(text_input_dialog, recorder(events_));
    shell::SetDialogProcedure(notice_dialog, recorder(inner_events));
    std::string error;
    std::unique_ptr<shell::startup_window_t> window = shell::startup_window_t::open(error);
    ASSERT_TRUE(window) << error;
    win::window_t* own = &window->window();

    constexpr int frame_cap = 120;
    int frames = 0;
    bool opened = false, inner_escaped = false;
    win::rect_t outer{}, during{}, after{};
    std::intptr_t inner_result = 0;
    const auto escape = [own] { win::post_message(own, win::wm::keydown, platform::input::vk::escape, 0); };
    // The hook is re-entered: RunModalDialog below runs its own loop, which calls this same hook
    // for the inner dialog. Both dialogs therefore share one frame count and one cap.
    shell::SetModalFrameHook([&] {
        if (++frames > frame_cap) return own->destroy();
        const platform::dialog_t* d = shell::PresentedDialog();
        if (!d) return;
        if (d->resource() == text_input_dialog && !opened) {
            // Set before the nested call, since a frame inside it that still presents the outer
            // dialog would otherwise open the inner one again.
            opened = true;
            outer = own->client_rect();
            inner_result = shell::RunModalDialog(notice_dialog, own, 0);
            after = own->client_rect();
            // The outer dialog is dismissed only after the inner one has returned and the restored
            // size has been read.
            escape();
        } else if (d->resource() == notice_dialog && !inner_escaped) {
            inner_escaped = true;
            during = own->client_rect();
            escape();
        }
    });
    EXPECT_EQ(window->run(text_input_dialog, 0, startup_answer_t::person), platform::dlgid::cancel);
    EXPECT_LT(frames, frame_cap);
    EXPECT_EQ(inner_result, platform::dlgid::cancel);
    EXPECT_EQ(inner_events, (std::vector<std::string>{"init in its own window", "command 2", "destroy"}));
    const win::point_t flowing = shell::default_startup_window_size;
    // Growth can be seen only if the outer dialog is smaller than the default in at least one
    // direction.
    EXPECT_TRUE(outer.width() < flowing.x || outer.height() < flowing.y);
    // Each side is at least the larger of the two, so an outer dialog wider than the default would
    // keep its width while the inner one is up.
    EXPECT_GE(during.width(), std::max(outer.width(), flowing.x));
    EXPECT_GE(during.height(), std::max(outer.height(), flowing.y));
    EXPECT_EQ(after, outer);
}

TEST_F(StartupWindow, UnattendedOrWithAPresenterOfItsOwnTheDialogIsOwnedByTheWindowAndNothingIsInstalled) {
    shell::SetDialogProcedure(startup_dialog, recorder(events_));
    ::setenv("HALVORINE_DIALOG_ANSWERS", "144=2", 1);
    // The variable pairs a resource with an answer: 144 is startup_dialog, and 2 reaches its
    // procedure as a command, so the recorder ends the dialog with 2.
    EXPECT_EQ(shell::RunStartupDialog(startup_dialog, 0, startup_answer_t::unattended), 2);
    EXPECT_EQ(events_, (std::vector<std::string>{"init in its own window", "command 2", "destroy"}));
    EXPECT_FALSE(shell::HasDialogPresenter());
    EXPECT_FALSE(win::find_window(shell::startup_window_class, {}));
    ::unsetenv("HALVORINE_DIALOG_ANSWERS");

    // A presenter brought before is asked, even where a person answers, and
    // stays.
    std::vector<sighting_t> seen;
    shell::SetDialogPresenter([&](const shell::dialog_request_t& r) {
        seen.push_back(sight(r.resource, r.owner));
        return shell::dialog_result::cancel;
    });
    events_.clear();
    EXPECT_EQ(shell::RunStartupDialog(startup_dialog, 0, startup_answer_t::person), shell::dialog_result::cancel);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].own_window);
    EXPECT_FALSE(seen[0].main_window);
    // The presenter's return value is the result, so the procedure sees no command between init
    // and destroy.
    EXPECT_EQ(events_, (std::vector<std::string>{"init in its own window", "destroy"}));
    EXPECT_TRUE(shell::HasDialogPresenter());
    EXPECT_FALSE(platform::imgui_overlay::running());
}

TEST(StartupWindowSize, FitsTheDialogWithItsFrameAndStaysOnTheDisplay) {
    const platform::dialog_font_t font{u"", 9.0f, 400, 0};
    const platform::dialog_t small(1, platform::ws::popup | platform::ws::caption, u"small", font, {0, 0, 100, 50});
    const platform::dialog_t large(2, platform::ws::popup | platform::ws::caption, u"large", font, {0, 0, 300, 200});
    const platform::dialog_t bare(3, platform::ws::popup, u"bare", font, {0, 0, 100, 50});
    // Has no rectangle, unlike the three above, and so takes the default size.
    const platform::dialog_t flowing(4, platform::ws::popup | platform::ws::caption, u"flow", font);
    // A zero display size stands for no limit.
    const win::point_t unbounded{0, 0};

    const shell::dialog_base_units_t units = shell::DialogFontBaseUnits(font, 1.0f);
    const win::rect_t px = shell::DialogUnitsToPixels(small.rect(), units);
    const win::point_t s = shell::StartupWindowSize(small, 1.0f, unbounded);
    // The dialog's own pixels fit inside, with room for its frame.
    EXPECT_GT(s.x, px.width());
    EXPECT_GT(s.y, px.height());
    const win::point_t l = shell::StartupWindowSize(large, 1.0f, unbounded);
    EXPECT_GT(l.x, s.x);
    EXPECT_GT(l.y, s.y);
    // A caption needs room of its own; larger at a larger DPI.
    EXPECT_GT(s.y, shell::StartupWindowSize(bare, 1.0f, unbounded).y);
    // The caption adds height only, so the width matches that of the same 100 by 50 dialog without
    // one.
    EXPECT_EQ(s.x, shell::StartupWindowSize(bare, 1.0f, unbounded).x);
    const win::point_t scaled = shell::StartupWindowSize(small, 2.0f, unbounded);
    EXPECT_GT(scaled.x, s.x);
    EXPECT_GT(scaled.y, s.y);
    // Controls that flow take the default; the display bounds it.
    const win::point_t f = shell::StartupWindowSize(flowing, 1.0f, unbounded);
    EXPECT_EQ(f.x, shell::default_startup_window_size.x);
    EXPECT_EQ(f.y, shell::default_startup_window_size.y);
    // The large dialog needs more than 200 by 100 pixels both ways, so both sides come back cut to
    // exactly the display.
    const win::point_t bounded = shell::StartupWindowSize(large, 1.0f, win::point_t{200, 100});
    EXPECT_EQ(bounded.x, 200);
    EXPECT_EQ(bounded.y, 100);
}

// The whole start-up, headless, with a presenter that records where each
// dialog came.
class StartupWindowRun : public StartupWindow {
protected:
    // The answers are copied into the presenter, but seen_ is reached through this, so the
    // presenter must not be asked after the fixture is gone. A resource missing from the map is
    // answered ok, so an empty map accepts every dialog.
    void record(std::map<std::int32_t, std::intptr_t> answers) {
        shell::SetDialogPresenter([this, answers](const shell::dialog_request_t& r) {
            seen_.push_back(sight(r.resource, r.owner));
            const auto it = answers.find(r.resource);
            return it == answers.end() ? shell::dialog_result::ok : it->second;
        });
        // Boxes of the start-up (the network question) answered yes.
        shell::SetMessageBoxPresenter([](const shell::message_box_request_t&) { return shell::dialog_result::yes; });
    }
    // The frame count lets the run end by itself, as nothing in these tests closes the main
    // window.
    static shell::shell_options_t run_for(std::int64_t frames) {
        shell::shell_options_t options;
        options.frames = frames;
        return options;
    }
    // Keeps a value that was never written (nullopt) apart from a stored 0; the tests below rely
    // on the difference.
    static std::optional<std::uint32_t> stored(std::u16string_view name) {
        std::uint32_t v = 0;
        if (!RegReadValue(section_main, name, v)) return std::nullopt;
        return v;
    }
    std::vector<sighting_t> seen_;
};

TEST_F(StartupWindowRun, LeavingTheStartupDialogInItsOwnWindowEndsWithoutAMainWindow) {
    record({{startup_dialog, shell::dialog_result::cancel}});
    bool main_window_made = false;
    // Looks on every message, not just when the presenter is asked, so a main window that came and
    // went during the dialog is caught too. Returning 0 leaves each message unhandled.
    shell::SetDialogProcedure(startup_dialog, [&](platform::dialog_t&, std::uint32_t, platform::wparam_t,
                                                  platform::lparam_t) -> std::intptr_t {
        main_window_made = main_window_made || win::find_window(shell::main_window_class, {});
        return 0;
    });
    EXPECT_EQ(shell::ShellMain(run_for(2)), 0);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].resource, startup_dialog);
    EXPECT_TRUE(seen_[0].own_window);
    EXPECT_FALSE(seen_[0].main_window);
    EXPECT_FALSE(main_window_made);
    EXPECT_EQ(MainWindowHandle, nullptr);
    EXPECT_FALSE(win::find_window(shell::startup_window_class, {}));
    // Cancelling ends the run before the value is written at all, whereas a run that goes through
    // leaves 0.
    EXPECT_EQ(stored(u"SafetyQuit"), std::nullopt);
}

TEST_F(StartupWindowRun, AfterAKilledRunTheNoticeComesFirstEachInItsOwnWindowAndTheRunEndsByItself) {
    // A 1 left in the settings is what a killed run looks like to the next start, and it brings up
    // the notice (134) ahead of the start-up dialog (144).
    ASSERT_TRUE(RegWriteDword(section_main, u"SafetyQuit", 1));
    record({});
    EXPECT_EQ(shell::ShellMain(run_for(2)), 0);
    ASSERT_EQ(seen_.size(), 2u);
    EXPECT_EQ(seen_[0].resource, notice_dialog);
    EXPECT_EQ(seen_[1].resource, startup_dialog);
    for (const sighting_t& s : seen_) {
        EXPECT_TRUE(s.own_window) << s.resource;
        EXPECT_FALSE(s.main_window) << s.resource;
    }
    // The run ended normally, so the 1 written above is back to 0 and the next start would show no
    // notice.
    EXPECT_EQ(stored(u"SafetyQuit"), 0u);
}

TEST_F(StartupWindowRun, ACountedHeadlessRunAnswersTheStartupDialogInItsOwnWindowWithoutAUser) {
    // No presenter: the unattended answer, between the init and the destroy.
    shell::SetMessageBoxPresenter([](const shell::message_box_request_t&) { return shell::dialog_result::yes; });
    shell::SetDialogProcedure(startup_dialog, recorder(events_));
    EXPECT_EQ(shell::ShellMain(run_for(2)), 0);
    // With no answer set for 144 the unattended reply is command 1, the ok id, so the start-up
    // goes on instead of being cancelled.
    EXPECT_EQ(events_, (std::vector<std::string>{"init in its own window", "command 1", "destroy"}));
    EXPECT_EQ(stored(u"SafetyQuit"), 0u);
}

}  // namespace
