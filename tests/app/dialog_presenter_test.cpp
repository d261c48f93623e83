/*
 * Runs dialogs and message boxes through the presenter that draws them over the game's window, and
 * checks both its pure helpers and its live loop. In the live tests a hook set with
 * SetModalFrameHook is called once a frame; it posts mouse and key messages to the window and
 * reads where controls were drawn, while the dialog's procedure records what reaches it. Input
 * posted in one frame shows its effect in a later one, so steps are spread over numbered frames,
 * and a frame cap posts a quit so that a stuck dialog cannot hang the run. The last group reads
 * pixels and draw data back.
 */
#include "app/dialog_presenter.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/settings_voice_page.h"
#include "app/shell_fixture.h"
#include "app/d3d_application.h"
#include "app/frame_tick.h"
#include "app/modal_dialog.h"
#include "platform/gpu_chrome.h"
#include "platform/gpu_format.h"
#include "platform/image.h"
#include "platform/imgui_overlay.h"
#include "platform/input.h"

namespace {

namespace win = platform::window;
namespace vk = platform::input::vk;

// ------------------------------------------------------------ pure parts

TEST(DialogPresenterUnits, DialogUnitsBecomePixelsByTheFontsBaseUnits) {
    struct case_t {
        platform::dialog_rect_t rect;
        shell::dialog_base_units_t units;
        win::rect_t expected;
    };
    // Across, a unit is a quarter of the base width, and down, an eighth of the base height.
    // Position and size are rounded separately and then added: in the second case the top is 33
    // and the height 23, so the bottom is 56, where rounding 34 × 13 / 8 = 55.25 in one go would
    // give 55. The third case keeps negative positions: -4 × 7 / 4 = -7, and a width of 14 ends at
    // 7.
    const case_t cases[] = {
        {{0, 0, 4, 8}, {6, 13}, {0, 0, 6, 13}},
        // 20 × 13 / 8 = 32.5 rounds up; 14 × 13 / 8 = 22.75.
        {{10, 20, 40, 14}, {6, 13}, {15, 33, 75, 56}},
        {{-4, -8, 8, 16}, {7, 16}, {-7, -16, 7, 16}},
    };
    for (const case_t& c : cases) {
        const win::rect_t r = shell::DialogUnitsToPixels(c.rect, c.units);
        EXPECT_EQ(r, c.expected) << c.rect.x << "," << c.rect.y;
    }
}

// A point is 1/72 inch, so at 96 dots per inch 9 points are 9 × 96 / 72 = 12 pixels, and the
// window's scale multiplies that: 12 × 1.5 = 18.
TEST(DialogPresenterUnits, NinePointsAreTwelvePixelsAtNinetySixDpi) {
    EXPECT_FLOAT_EQ(shell::DialogFontPixels({u"", 9.0f}, 1.0f), 12.0f);
    EXPECT_FLOAT_EQ(shell::DialogFontPixels({u"", 9.0f}, 1.5f), 18.0f);
    // A font of no size is the dialog's default of nine points.
    EXPECT_FLOAT_EQ(shell::DialogFontPixels({u"", 0.0f}, 1.0f), 12.0f);
}

TEST(DialogPresenterPlacement, ARequestedPositionStaysInsideTheWindow) {
    using position_t = platform::dialog_t::position_t;
    struct case_t {
        // The flag in a request tells how its point is meant: false puts the window's top-left
        // corner there, true puts the middle of the client area there.
        position_t request;
        shell::pixel_size_t window, client;
        win::point_t expected;
    };
    const shell::pixel_size_t display{1280, 720};
    // The result is held so that the whole window fits. In the third case the far limits are 1280
    // - 200 = 1080 and 720 - 100 = 620. In the fourth 20 - 92 and 10 - 31 are negative and become
    // 0. When the window is larger than the display no place fits, and the near edge wins over the
    // far one.
    const case_t cases[] = {
        {{{100, 50}, false}, {200, 100}, {184, 62}, {100, 50}},
        // Half the client area back from the point: 184 / 2, 62 / 2.
        {{{640, 360}, true}, {200, 100}, {184, 62}, {548, 329}},
        {{{1200, 700}, false}, {200, 100}, {184, 62}, {1080, 620}},
        {{{20, 10}, true}, {200, 100}, {184, 62}, {0, 0}},
        // Larger than the window: its top-left corner.
        {{{300, 300}, false}, {2000, 900}, {1984, 862}, {0, 0}},
    };
    for (const case_t& c : cases) {
        const win::point_t at = shell::PlaceDialog(c.request, c.window, c.client, display);
        EXPECT_EQ(at.x, c.expected.x) << c.request.point.x << "," << c.request.point.y;
        EXPECT_EQ(at.y, c.expected.y) << c.request.point.x << "," << c.request.point.y;
    }
    // The caption is the font's pixel height with the frame's padding.
    EXPECT_EQ(shell::DialogCaptionHeight({u"", 9.0f}, 1.0f), 18);
    // The frame's padding does not grow with the scale: 12 + 6 = 18 at scale 1 and 18 + 6 = 24 at
    // 1.5.
    EXPECT_EQ(shell::DialogCaptionHeight({u"", 9.0f}, 1.5f), 24);
}

TEST(DialogPresenterBalloons, ABalloonWaitsForTheLowWordOfBalloonTimeAndNeverWhileOff) {
    struct case_t {
        double rested;
        std::uint32_t enable, time;
        bool due;
    };
    // Rested time is in seconds and the balloon time in milliseconds, so 1.5 meets 1500 exactly
    // and is already due. The far end is exclusive: 32.766 seconds after coming due the balloon
    // still shows, and at 32.767 it is gone. The third case rests long enough and fails on the
    // enable value alone.
    const case_t cases[] = {
        {1.499, 1, 1500, false},
        {1.5, 1, 1500, true},
        {10.0, 0, 1500, false},
        // Only the low 16 bits count.
        {0.5, 1, 0x10000u | 500u, true},
        {0.0, 1, 0, true},
        // The automatic pop delay of 32767 ms takes it away again.
        {1.5 + 32.766, 1, 1500, true},
        {1.5 + 32.767, 1, 1500, false},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(shell::BalloonDue(c.rested, c.enable, c.time), c.due) << c.rested << " " << c.time;
}

TEST(DialogPresenterStyles, ThePatternLeavesOutTheStylesItFindsAnywhere) {
    const shell::style_filter_t filter(u"italic|Italic|ITALIC|oblique|Oblique|OBLIQUE");
    ASSERT_TRUE(filter.usable());
    std::vector<platform::font::style_entry_t> styles = {
        {u"Regular", 400, false}, {u"Bold Italic", 700, true}, {u"Bold", 700, false}, {u"Oblique", 400, true}};
    // The match may lie anywhere in the name, so "Bold Italic" goes because of its second word.
    // The styles that stay keep their order, which the checks by index rely on.
    const auto kept = filter.filter(styles);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].style, u"Regular");
    EXPECT_EQ(kept[1].style, u"Bold");
}

class DialogPresenterStyleLog : public ShellTest {};

TEST_F(DialogPresenterStyleLog, ABadPatternIsLoggedOnceAndFiltersNothing) {
    // The group is never closed, so the pattern cannot compile. Such a filter still has to work as
    // one that hides nothing, because callers use its answer without asking usable() first.
    const shell::style_filter_t filter(u"(italic");
    EXPECT_FALSE(filter.usable());
    const std::vector<platform::font::style_entry_t> styles = {{u"Italic", 400, true}, {u"Regular", 400, false}};
    EXPECT_EQ(filter.filter(styles).size(), 2u);
    EXPECT_FALSE(filter.hides(u"Italic"));
    // The log is read after both filter() and hides() have run, so the single line also shows that
    // using the broken filter does not log again.
    const std::string log = log_utf8();
    const std::string line = "the style pattern does not compile";
    const auto first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "logged more than once";
    // An empty pattern hides nothing and says nothing.
    EXPECT_FALSE(shell::style_filter_t(u"").hides(u"Italic"));
}

TEST(DialogPresenterStyles, TheLanguagesPatternIsCompiledOnceForTheProcess) {
    const shell::style_filter_t& a = shell::MessageFontStyleFilter();
    // Comparing addresses shows that both calls hand out the same object rather than an equal one
    // compiled again.
    EXPECT_EQ(&a, &shell::MessageFontStyleFilter());
    EXPECT_TRUE(a.hides(u"Bold Oblique"));
    EXPECT_FALSE(a.hides(u"Bold"));
}

// ------------------------------------------------------------ the loop

constexpr std::int32_t check_id = 100, edit_id = 101, ok_id = 1;

// A dialog of the game's shape: a check box, a number box that takes at
// most 255, and the default button.
const platform::control_template_t test_controls[] = {
    {check_id,
     platform::window_class::button,
     u"Check",
     platform::bs::autocheckbox | platform::ws::visible | platform::ws::tabstop,
     {7, 7, 80, 10}},
    {edit_id,
     platform::window_class::edit,
     u"",
     platform::es::number | platform::ws::visible | platform::ws::tabstop,
     {7, 24, 40, 12}},
    {ok_id,
     platform::window_class::button,
     u"OK",
     platform::bs::defpushbutton | platform::ws::visible,
     {100, 60, 50, 14}},
};
// The ids and styles are the same as in the template without rectangles below, so one test can run
// the same steps over both and differ only in who places the controls.
const platform::dialog_template_t test_template{
    900,          platform::ws::popup | platform::ws::caption | platform::ws::visible,
    u"Test",      u"",
    9.0f,         {0, 0, 160, 80},
    test_controls};
// The same without a single rectangle, as most of the game's templates
// are: the presenter lays the controls out itself.
const platform::control_template_t unplaced_controls[] = {
    {check_id, platform::window_class::button, u"Check",
     platform::bs::autocheckbox | platform::ws::visible | platform::ws::tabstop},
    {edit_id, platform::window_class::edit, u"", platform::es::number | platform::ws::visible | platform::ws::tabstop},
    {ok_id, platform::window_class::button, u"OK", platform::bs::defpushbutton | platform::ws::visible},
};
const platform::dialog_template_t unplaced_template{901,
                                                    platform::ws::popup | platform::ws::caption | platform::ws::visible,
                                                    u"Test",
                                                    u"",
                                                    9.0f,
                                                    {},
                                                    unplaced_controls};

// Holds the presenter up around each test and supplies the tools for feeding it input. A test
// builds a dialog, passes it to run() with a step, and the step calls post(), click_at() and
// release_at() while the loop is going.
class DialogPresenterLoop : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        open_device();
        ASSERT_TRUE(shell::InstallDialogPresenter(*window_));
    }
    void TearDown() override {
        // The hook goes first, because it holds references to locals of the test body that no
        // longer exist by now. The modeless dialogs follow while the presenter is still installed,
        // and the window is left to the base class at the end.
        shell::SetModalFrameHook({});
        shell::DestroyModelessDialogs();
        shell::RemoveDialogPresenter();
        ShellTest::TearDown();
    }

    // Runs the dialog through the presenter; each frame's step gets the
    // frame number and may post input. Frames are capped so that a fault
    // ends the test instead of hanging it.
    std::intptr_t run(platform::dialog_t& dialog, std::function<void(int frame)> step) {
        // The hook refers to this counter and to the step, both of which live as long as
        // PresentDialog runs. The hook stays set afterwards, so nothing may pump another modal
        // loop until a new hook is set or TearDown clears it.
        int frame = 0;
        shell::SetModalFrameHook([&] {
            ++frame;
            if (frame > frame_cap) {
                // Past the cap the step is no longer called and a quit is posted instead, which
                // makes the loop return cancel. The test then fails on its result.
                win::post_quit_message(0);
                return;
            }
            step(frame);
        });
        return shell::PresentDialog({dialog.resource(), window_.get(), 0, &dialog});
    }

    // Puts the message in the window's queue and returns; the presenter's loop picks it up
    // afterwards, so a step cannot see the effect of its own input.
    void post(std::uint32_t message, win::wparam_t wparam, win::lparam_t lparam = 0) {
        win::post_message(window_.get(), message, wparam, lparam);
    }
    // Moves the pointer to the middle of the rectangle and presses there, without letting go. The
    // move comes first so that the press finds the pointer already over the control. A full click
    // needs release_at() too, in the same frame or a later one.
    void click_at(const win::rect_t& r) {
        const win::lparam_t at = win::make_point_lparam((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        post(win::wm::mousemove, 0, at);
        post(win::wm::lbuttondown, win::mk::lbutton, at);
    }
    void release_at(const win::rect_t& r) {
        post(win::wm::lbuttonup, 0, win::make_point_lparam((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }

    static constexpr int frame_cap = 60;
    // Pairs of control id and notification code in the order the procedure received them. The
    // procedures hold this list by reference, and as a member it outlives the dialogs that are
    // local to a test.
    std::vector<std::pair<std::int32_t, std::uint32_t>> commands_;
};

// Builds a dialog whose procedure logs each command and ends it with 7 for OK and 3 for cancel.
// These numbers differ from the ids of the two buttons, so a test that gets one back knows the
// answer went through the procedure. The caller's list has to outlive the dialog.
std::unique_ptr<platform::dialog_t> make_dialog(std::vector<std::pair<std::int32_t, std::uint32_t>>& commands,
                                                const platform::dialog_template_t& t = test_template) {
    auto dialog = platform::build_dialog(t);
    dialog->set_procedure([&commands](platform::dialog_t& d, std::uint32_t message, platform::wparam_t wparam,
                                      platform::lparam_t) -> std::intptr_t {
        if (message != platform::dm::command) return 0;
        // A command packs the control's id into the low word and the notification code into the
        // high word.
        const auto id = static_cast<std::int32_t>(platform::low_word(wparam));
        const std::uint32_t code = platform::high_word(wparam);
        // The command is logged before it is acted on. Putting 255 back into the number box cannot
        // go round in circles, since 255 is not above 255, and a box whose number cannot be read
        // is left alone.
        commands.emplace_back(id, code);
        // A number past the range is put back into it, as the pages do.
        if (id == edit_id && code == platform::en::update)
            if (const auto n = d.item_int(edit_id, 0, 99999999999LL); n && *n > 255) d.set_item_int(edit_id, 255);
        if (id == platform::dlgid::ok) d.end(7);
        if (id == platform::dlgid::cancel) d.end(3);
        return 1;
    });
    return dialog;
}

TEST_F(DialogPresenterLoop, EnterAndEscapeAnswerThroughTheProcedure) {
    struct case_t {
        std::uint8_t key;
        std::intptr_t result;
    };
    for (const case_t c : {case_t{vk::return_, 7}, case_t{vk::escape, 3}}) {
        commands_.clear();
        auto dialog = make_dialog(commands_);
        const std::intptr_t result = run(*dialog, [&](int frame) {
            // The key is posted in frame 2, when the dialog has been through a whole frame. Enter
            // reaches the default button and so the OK branch with 7; Escape comes as the cancel
            // command and gives 3.
            if (frame == 2) post(win::wm::keydown, c.key);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(dialog->ended());
    }
}

// The dialogs' timers run on the frame clock: with a clock that moves a
// tenth of a second a frame, however long the frames really take, a timer
// of 250 ms fires after the third frame's step and two steps later.
TEST_F(DialogPresenterLoop, TimersRunOnTheFrameClock) {
    // The timer starts at 1.0 and is due at 1.25. The steps move the clock to 1.1, 1.2 and 1.3, so
    // it fires after step 3. The next due time counts from 1.25 and not from 1.3: it is 1.5,
    // reached at step 5, where 1.55 would have meant step 6. Escape at step 7, at 1.7, comes
    // before the third due time of 1.75.
    double now = 1;
    // Set before the dialog and its timer are made, so that the timer's start is taken from the
    // same clock as the later frames.
    shell::SetFrameClock({[&] { return now; }, [](std::uint32_t) {}});
    auto dialog = make_dialog(commands_);
    std::vector<int> fired;
    int frame_now = 0;
    (void)dialog->set_timer(5, 250, [&](platform::dialog_t&, std::uintptr_t) { fired.push_back(frame_now); });
    (void)run(*dialog, [&](int frame) {
        now += 0.1;
        frame_now = frame;
        if (frame == 7) post(win::wm::keydown, vk::escape);
    });
    // The clock refers to a local of this test, so the default one has to be back before the test
    // returns.
    shell::SetFrameClock({});
    EXPECT_EQ(fired, (std::vector<int>{3, 5}));
}

TEST_F(DialogPresenterLoop, AClickTogglesTheCheckBoxAndTypedNumbersStayInTheirRange) {
    for (const platform::dialog_template_t* t : {&test_template, &unplaced_template}) {
        SCOPED_TRACE(t->resource);
        commands_.clear();
        auto dialog = make_dialog(commands_, *t);
        platform::control_t* check = dialog->item(check_id);
        platform::control_t* edit = dialog->item(edit_id);
        const std::intptr_t result = run(*dialog, [&](int frame) {
            // Where a control lies is known from its drawing, so the rectangles are asked for in
            // the step and not before the run. A failed ASSERT leaves this one call of the step,
            // not the test; no input is posted then and the frame cap ends the run.
            const auto check_rect = shell::DialogControlRect(*check);
            const auto edit_rect = shell::DialogControlRect(*edit);
            ASSERT_TRUE(check_rect && edit_rect);
            // Press and release fall in separate frames here. The click on the number box gives it
            // the keyboard before the digits arrive in frame 6, and frame 7 is left free so that
            // the text has been taken and corrected before Enter ends the dialog.
            switch (frame) {
                case 2: click_at(*check_rect); break;
                case 3: release_at(*check_rect); break;
                case 4: click_at(*edit_rect); break;
                case 5: release_at(*edit_rect); break;
                case 6:
                    for (const char16_t c : std::u16string_view(u"300")) post(win::wm::char_, c);
                    break;
                case 8: post(win::wm::keydown, vk::return_); break;
            }
        });
        // Enter is pressed while the number box has the keyboard and still answers with the
        // default button.
        EXPECT_EQ(result, 7);
        EXPECT_TRUE(check->checked());
        // 300 is more than the box takes: it shows and holds 255.
        EXPECT_EQ(edit->text(), u"255");
        // The box must not only change its look: the click has to reach the procedure as a command
        // as well.
        EXPECT_NE(std::find(commands_.begin(), commands_.end(), std::pair{check_id, platform::bn::clicked}),
                  commands_.end());
    }
}

TEST_F(DialogPresenterLoop, AClickWhoseReleaseComesInTheSameFrameStillClicks) {
    // A touchpad's tap: the button goes down and up before the next frame.
    commands_.clear();
    auto dialog = make_dialog(commands_);
    platform::control_t* check = dialog->item(check_id);
    platform::control_t* ok = dialog->item(platform::dlgid::ok);
    ASSERT_TRUE(check && ok);
    const std::intptr_t result = run(*dialog, [&](int frame) {
        const auto check_rect = shell::DialogControlRect(*check);
        const auto ok_rect = shell::DialogControlRect(*ok);
        ASSERT_TRUE(check_rect && ok_rect);
        // Both messages wait in the queue when the next frame begins. Looking at the button's
        // state once a frame would find it up again, so the press has to be remembered for the
        // click to count.
        if (frame == 2) {
            click_at(*check_rect);
            release_at(*check_rect);
        }
        // Two frames later the same is tried on the OK button, whose click has to end the dialog
        // by itself, with no key posted.
        if (frame == 4) {
            click_at(*ok_rect);
            release_at(*ok_rect);
        }
    });
    EXPECT_TRUE(check->checked());
    EXPECT_EQ(result, 7) << "the OK button ends the dialog";
}

// A quit seen by a dialog's loop belongs to the program's main loop. The dialog's loop stops and
// leaves the quit in the queue with its exit code, here 5, for the outer loop to find.
TEST_F(DialogPresenterLoop, AQuitEndsTheLoopWithCancelAndWaitsForTheGamesLoop) {
    auto dialog = make_dialog(commands_);
    const std::intptr_t result = run(*dialog, [&](int frame) {
        if (frame == 2) win::post_quit_message(5);
    });
    EXPECT_EQ(result, shell::dialog_result::cancel);
    // The dialog was not ended, so the cancel above is the loop's own answer and not the
    // procedure's, which would have been 3.
    EXPECT_FALSE(dialog->ended());
    win::message_t m;
    ASSERT_TRUE(win::peek_message(m, true));
    EXPECT_EQ(m.message, win::wm::quit);
    EXPECT_EQ(m.wparam, 5u);
}

TEST_F(DialogPresenterLoop, MessageBoxesAnswerEnterAndEscapeAsTheSystemsDo) {
    struct case_t {
        std::uint32_t type;
        std::uint8_t key;
        std::intptr_t result;
    };
    // Escape answers cancel where there is such a button, and OK in a box that has nothing else.
    // Enter takes the default button: the first one unless the type names another, so yes in the
    // third case and no in the second.
    const case_t cases[] = {
        {shell::mb::okcancel, vk::escape, shell::dialog_result::cancel},
        {shell::mb::yesno | shell::mb::defbutton2, vk::return_, shell::dialog_result::no},
        {shell::mb::yesnocancel, vk::return_, shell::dialog_result::yes},
        {shell::mb::ok, vk::escape, shell::dialog_result::ok},
    };
    for (const case_t& c : cases) {
        int frame = 0;
        // ShowMessageBox makes its own dialog, so run() cannot be used and the hook brings its own
        // counter and frame cap.
        shell::SetModalFrameHook([&] {
            if (++frame == 2) post(win::wm::keydown, c.key);
            if (frame > frame_cap) win::post_quit_message(0);
        });
        EXPECT_EQ(shell::ShowMessageBox(window_.get(), u"Question?", u"Caption", c.type), c.result) << c.type;
    }
}

TEST_F(DialogPresenterLoop, EscapeDoesNotAnswerAYesNoBox) {
    int frame = 0;
    // Escape in frame 2 must do nothing, since there is no button it could stand for. Enter two
    // frames later takes the default yes. The count checked at the end shows that the box was
    // still up at frame 4.
    shell::SetModalFrameHook([&] {
        ++frame;
        if (frame == 2) post(win::wm::keydown, vk::escape);
        if (frame == 4) post(win::wm::keydown, vk::return_);
        if (frame > frame_cap) win::post_quit_message(0);
    });
    EXPECT_EQ(shell::ShowMessageBox(window_.get(), u"Really?", u"Caption", shell::mb::yesno),
              shell::dialog_result::yes);
    EXPECT_GE(frame, 4);
}

TEST_F(DialogPresenterLoop, ADialogLiesWhereItAskedKeptInsideTheWindow) {
    const int width = window_->drawable_width(), height = window_->drawable_height();
    // The first place lies inside the window and is kept. The second lies far beyond both edges,
    // so the dialog has to be pushed back.
    for (const win::point_t asked : {win::point_t{300, 200}, win::point_t{5000, 5000}}) {
        commands_.clear();
        auto dialog = make_dialog(commands_);
        dialog->move_to({asked, false});
        std::optional<win::rect_t> check, ok;
        run(*dialog, [&](int frame) {
            // The rectangles are copied out while the dialog is up, in the same frame that posts
            // the Escape which closes it.
            if (frame != 3) return;
            check = shell::DialogControlRect(*dialog->item(check_id));
            ok = shell::DialogControlRect(*dialog->item(ok_id));
            post(win::wm::keydown, vk::escape);
        });
        ASSERT_TRUE(check && ok);
        if (asked.x < width) {
            // The check box lies 7 units in, under the caption.
            EXPECT_GE(check->left, asked.x);
            EXPECT_LT(check->left, asked.x + 40);
            EXPECT_GE(check->top, asked.y);
            EXPECT_LT(check->top, asked.y + 60);
        } else {
            // OK is the control furthest right and lowest in the template, so if its corner is
            // inside the window the others are too. The check on the left edge shows that the
            // dialog was pushed to the far side and not sent back to the top-left corner.
            EXPECT_LE(ok->right, width);
            EXPECT_LE(ok->bottom, height);
            EXPECT_GT(check->left, width / 2);
        }
    }
}

TEST_F(DialogPresenterLoop, TheCloseBoxSendsCloseThenCancel) {
    // The test dialog again with the system menu style added, which is what gives the caption its
    // close box.
    const platform::dialog_template_t with_menu{902,
                                                test_template.style | platform::ws::sysmenu,
                                                test_template.caption,
                                                test_template.font_face,
                                                test_template.font_points,
                                                test_template.rect,
                                                test_template.controls};
    // Declared before the dialog: its destroy still reaches the procedure.
    std::vector<std::uint32_t> messages;
    auto dialog = platform::build_dialog(with_menu);
    dialog->set_procedure([&](platform::dialog_t& d, std::uint32_t m, platform::wparam_t w,
                              platform::lparam_t) -> std::intptr_t {
        messages.push_back(m);
        // The close message is answered with 0, meaning not handled, and the cancel command then
        // follows from the dialog's default handling. That command ends the dialog with 3.
        if (m != platform::dm::command) return 0;
        commands_.emplace_back(static_cast<std::int32_t>(platform::low_word(w)), platform::high_word(w));
        if (platform::low_word(w) == platform::dlgid::cancel) d.end(3);
        return 1;
    });
    // Put where the close box can be found: at the right end of the
    // caption, a square of the font's height inside the frame's padding.
    const win::point_t corner{100, 100};
    dialog->move_to({corner, false});
    const float scale = shell::WindowDpiScale(window_.get());
    const win::rect_t client = shell::DialogUnitsToPixels(dialog->rect(), shell::DialogFontBaseUnits(dialog->font(), scale));
    const float font = shell::DialogFontPixels(dialog->font(), scale);
    constexpr float padding = 8, frame_x = 4, frame_y = 3;
    // Aims at the middle of the close box. The window is the client width plus padding on both
    // sides, and the box sits half a font height in from the inner edge of the frame. With a
    // client width of 240 and a font of 12 pixels that is 100 + 240 + 16 - 4 - 6 = 346 across and
    // 100 + 3 + 6 = 109 down.
    const win::lparam_t at =
        win::make_point_lparam(static_cast<int>(corner.x + client.width() + 2 * padding - frame_x - font / 2),
                               static_cast<int>(corner.y + frame_y + font / 2));
    const std::intptr_t result = run(*dialog, [&](int frame) {
        if (frame == 2) {
            post(win::wm::mousemove, 0, at);
            post(win::wm::lbuttondown, win::mk::lbutton, at);
        }
        if (frame == 3) post(win::wm::lbuttonup, 0, at);
    });
    EXPECT_EQ(result, 3);
    const auto close = std::find(messages.begin(), messages.end(), platform::dm::close);
    ASSERT_NE(close, messages.end());
    // The order is implied: the procedure ends the dialog on the cancel command alone, so a result
    // of 3 means close led to cancel.
    EXPECT_NE(std::find(commands_.begin(), commands_.end(), std::pair{platform::dlgid::cancel, platform::bn::clicked}),
              commands_.end());
}

// A message box asked from a dialog's button: the dialog stays drawn under
// it and takes no clicks, and its timers keep running.
TEST_F(DialogPresenterLoop, AMessageBoxOverADialogLeavesItDrawnInertAndTicking) {
    auto dialog = platform::build_dialog(test_template);
    // The procedure and the frame hook share these. in_box is true exactly while the message box's
    // own loop runs inside the procedure, and tells the hook which of the two loops called it.
    bool in_box = false, drawn_under_box = true;
    int ticks_in_box = 0, box_frames = 0, clicks = 0;
    std::optional<std::intptr_t> box_answer;
    dialog->set_procedure([&](platform::dialog_t& d, std::uint32_t m, platform::wparam_t w,
                              platform::lparam_t) -> std::intptr_t {
        // The timer is set without a function of its own, so its ticks come here as messages.
        // Those that arrive while the box is up show that the inner loop serves the outer dialog's
        // timers as well.
        if (m == platform::dm::timer) {
            if (in_box) ++ticks_in_box;
            return 1;
        }
        if (m != platform::dm::command) return 0;
        const auto id = static_cast<std::int32_t>(platform::low_word(w));
        // The box is asked from inside the handling of the click, so this call does not return
        // until the box is answered, and a second modal loop runs within the first.
        if (id == check_id) {
            ++clicks;
            in_box = true;
            box_answer = shell::ShowMessageBox(window_.get(), u"Sure?", u"Box", shell::mb::okcancel);
            in_box = false;
        }
        if (id == platform::dlgid::cancel) d.end(3);
        return 1;
    });
    (void)dialog->set_timer(5, 10);
    const platform::control_t* check = dialog->item(check_id);
    // The left end of the check box, away from the box in the middle.
    const auto check_point = [&] {
        const win::rect_t r = *shell::DialogControlRect(*check);
        // Two pixels in from the left edge is still on the check box, but clear of the message
        // box, so a click there would reach the dialog if it were not held inert.
        return win::make_point_lparam(r.left + 2, (r.top + r.bottom) / 2);
    };
    bool escaped = false;
    const std::intptr_t result = run(*dialog, [&](int frame) {
        // One counter runs through the frames of both loops. By the time the box is closed it is
        // well past 3, so the opening click is not posted a second time.
        if (!in_box) {
            if (frame == 2) {
                post(win::wm::mousemove, 0, check_point());
                post(win::wm::lbuttondown, win::mk::lbutton, check_point());
            }
            if (frame == 3) post(win::wm::lbuttonup, 0, check_point());
            // Once the box has its answer, a single Escape closes the dialog beneath. The flag
            // keeps later frames from posting it again.
            if (box_answer && !escaped) post(win::wm::keydown, vk::escape), escaped = true;
            return;
        }
        ++box_frames;
        if (!shell::DialogControlRect(*check)) drawn_under_box = false;
        // The same press and release that opened the box, now with the box above. They must not
        // reach the check box.
        if (box_frames == 2) {
            post(win::wm::mousemove, 0, check_point());
            post(win::wm::lbuttondown, win::mk::lbutton, check_point());
        }
        if (box_frames == 3) post(win::wm::lbuttonup, 0, check_point());
        // The timer runs on real time and frames may be shorter than its 10 ms, so Enter waits for
        // a first tick. After 40 frames it is sent regardless, which closes the box before the
        // frame cap of 60 and lets the tick check report the fault.
        if (box_frames >= 5 && (ticks_in_box > 0 || box_frames > 40)) post(win::wm::keydown, vk::return_);
    });
    EXPECT_EQ(result, 3);
    EXPECT_EQ(box_answer, shell::dialog_result::ok);
    EXPECT_GE(box_frames, 5);
    EXPECT_TRUE(drawn_under_box);
    EXPECT_GT(ticks_in_box, 0);
    // The click that opened the box, none through it.
    EXPECT_EQ(clicks, 1);
    // A second click let through would have cleared the box again.
    EXPECT_TRUE(check->checked());
}

// The voice volume dialog opens with its client area centred under the
// pointer, a caption higher.
TEST_F(DialogPresenterLoop, TheVoiceVolumeDialogOpensUnderThePointer) {
    const win::point_t pointer{500, 400};
    // The pointer is placed before the dialog is opened, because the dialog takes its position
    // from where the pointer is then.
    window_->set_cursor_pos(pointer);
    // The dialog receives the address of this record as its parameter, so it must stay in place
    // until RunModalDialog returns.
    shell::voice_page::sample_dialog_record_t record{nullptr, 1, true, 30};
    std::optional<platform::dialog_t::position_t> asked;
    std::optional<win::rect_t> area;
    platform::dialog_font_t font;
    int frame = 0;
    shell::SetModalFrameHook([&] {
        ++frame;
        // The dialog is made inside RunModalDialog, so the hook is the place to get hold of it.
        // What the checks need is copied out, since the dialog is gone after the call.
        const platform::dialog_t* d = shell::PresentedDialog();
        if (!d) return;
        asked = d->requested_position();
        font = d->font();
        if (frame == 4) {
            // What the controls cover: the client area, less its margins.
            for (std::size_t i = 0; i < d->control_count(); ++i) {
                const auto r = shell::DialogControlRect(*d->control_at(i));
                if (!r) continue;
                // The area starts from the first control that was drawn. Starting from an empty
                // rectangle at 0,0 would stretch it to the window's corner.
                if (!area) area = *r;
                area->left = std::min(area->left, r->left), area->top = std::min(area->top, r->top);
                area->right = std::max(area->right, r->right), area->bottom = std::max(area->bottom, r->bottom);
            }
            post(win::wm::keydown, vk::escape);
        }
        if (frame > frame_cap) win::post_quit_message(0);
    });
    EXPECT_EQ(shell::RunModalDialog(shell::voice_page::sample_dialog_resource, window_.get(),
                                    reinterpret_cast<std::intptr_t>(&record), shell::voice_page::SampleDialogProc),
              0);
    ASSERT_TRUE(asked && area);
    // The request puts its point at the middle of the client area, counted from the top of the
    // window. The client area starts a caption lower, so the point is moved up by the caption's
    // height: with a pointer at 400 and a caption of 18 the request is 382, and the middle ends up
    // at 400 again.
    EXPECT_TRUE(asked->less_half_client);
    EXPECT_EQ(asked->point.x, pointer.x);
    EXPECT_EQ(asked->point.y,
              pointer.y - shell::DialogCaptionHeight(font, shell::WindowDpiScale(window_.get())));
    const int centre_x = (area->left + area->right) / 2, centre_y = (area->top + area->bottom) / 2;
    // The controls need not fill the client area evenly, so their common middle is allowed to lie
    // up to 24 pixels off.
    EXPECT_NEAR(centre_x, pointer.x, 24);
    EXPECT_NEAR(centre_y, pointer.y, 24);
}

TEST_F(DialogPresenterLoop, TheFontChooserOffersUprightStylesAndAnswersTheChoice) {
    // The tests' fonts: DejaVu Sans in Book and Bold.
    const auto styles = shell::MessageFontStyleFilter().filter(platform::font::family_styles(u"DejaVu Sans"));
    // The count comes first because the two checks after it index the list. It also shows that no
    // slanted style got past the filter.
    ASSERT_EQ(styles.size(), 2u);
    EXPECT_EQ(styles[0].weight, platform::font::FW_NORMAL);
    EXPECT_EQ(styles[1].weight, platform::font::FW_BOLD);
    EXPECT_TRUE(platform::font::family_styles(u"No Such Family").empty());

    struct case_t {
        std::uint8_t key;
        std::optional<std::int32_t> weight;  // nothing: cancelled
    };
    // 600 lies nearer Bold than Book: the chooser starts on Bold.
    for (const case_t c : {case_t{vk::return_, platform::font::FW_BOLD}, case_t{vk::escape, std::nullopt}}) {
        // Each case needs a fresh counter, as the chooser is opened anew and its key is due in the
        // second frame.
        int frame = 0;
        shell::SetModalFrameHook([&] {
            if (++frame == 2) post(win::wm::keydown, c.key);
            if (frame > frame_cap) win::post_quit_message(0);
        });
        const auto answer = shell::ChooseFont({window_.get(), u"DejaVu Sans", 600});
        // Escape must give no answer at all rather than the starting choice. There is nothing
        // further to compare in that case.
        ASSERT_EQ(answer.has_value(), c.weight.has_value());
        if (!answer) continue;
        EXPECT_EQ(answer->face, u"DejaVu Sans");
        EXPECT_EQ(answer->weight, *c.weight);
    }
}

}  // namespace

// ------------------------------------------------------------ looks

constexpr std::int32_t picture_id = 1201, log_id = 1230, label_id = 1231, split_id = 1276;
// The tests below repeat these channel values as plain numbers, 200 for the vertices of the
// letters and 30 for the pixels of the background, so a change here has to be made there as well.
constexpr platform::color_ref_t log_ink = platform::rgb(200, 200, 200), log_paper = platform::rgb(30, 30, 30);

// An owner-drawn static beside a read-only log box and a label, both in
// colours of their own.
const platform::control_template_t looks_controls[] = {
    {picture_id, platform::window_class::static_text, u"", platform::ss::ownerdraw | platform::ws::visible,
     {7, 7, 40, 40}},
    {log_id, platform::window_class::edit, u"Log",
     platform::es::multiline | platform::es::readonly | platform::ws::visible, {60, 7, 80, 40}},
    {label_id, platform::window_class::static_text, u"", platform::ws::visible, {7, 55, 60, 12}},
};
const platform::dialog_template_t looks_template{
    902, platform::ws::popup | platform::ws::caption | platform::ws::visible, u"Looks", u"", 9.0f, {0, 0, 160, 80},
    looks_controls};

// A picture of one colour, stored as pictures decode (blue, green, red,
// alpha in memory).
std::shared_ptr<const platform::image::picture_t> solid_picture(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto p = std::make_shared<platform::image::picture_t>(
        platform::image::picture_t::make(4, 4, platform::gpu::fmt::a8r8g8b8));
    // Four bytes make a pixel in this format. Red, given as 255, 0, 0, is stored as 0, 0, 255,
    // 255, the last byte making it opaque.
    for (std::size_t i = 0; i < p->pixels.size(); i += 4) {
        p->pixels[i] = b;
        p->pixels[i + 1] = g;
        p->pixels[i + 2] = r;
        p->pixels[i + 3] = 0xFF;
    }
    return p;
}

using rgb_t = std::array<std::uint8_t, 3>;

// Adds two ways of looking at the last drawn frame: pixel_at() for areas of colour and
// drew_color() for text, whose letters are too thin to be hit reliably by one pixel. Both describe
// the frame before the step's own changes.
class DialogPresenterLooks : public DialogPresenterLoop {
protected:
    // The last frame drawn again over black into the window, read at the
    // middle of the control (client pixels, rows down).
    rgb_t pixel_at(const platform::control_t& control) {
        const std::optional<win::rect_t> r = shell::DialogControlRect(control);
        // A control that was not drawn gives black, which none of the colours expected below
        // equals.
        if (!r) return {};
        window_->make_current();
        // The read must come from the window itself, whichever framebuffer the device had bound
        // before.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        window_->clear(0, 0, 0, 1);
        platform::imgui_overlay::draw();
        std::uint8_t px[4] = {};
        const int x = (r->left + r->right) / 2, y = (r->top + r->bottom) / 2;
        // OpenGL counts rows from the bottom while control rectangles count from the top, so the
        // row is turned over: in a window 720 high, row 100 is read at 619.
        glReadPixels(x, window_->drawable_height() - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        // The calls above changed OpenGL's state behind the device's back. It has to drop what it
        // remembers, or later drawing would rely on settings that no longer hold.
        shell::GetD3DDevice()->forget_gl_state();
        return {px[0], px[1], px[2]};
    }
    // Whether the last frame drew a vertex of the colour (the letters of a
    // text carry its colour).
    static bool drew_color(ImU32 color) {
        const ImDrawData* data = ImGui::GetDrawData();
        // Before the first finished frame there is no draw data to search, and the answer is then
        // no.
        if (!data || !data->Valid) return false;
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                if (v.col == color) return true;
        return false;
    }
};

TEST_F(DialogPresenterLooks, AnOwnerDrawnPictureAndAControlsOwnColoursAreDrawn) {
    auto dialog = platform::build_dialog(looks_template);
    dialog->set_procedure([](platform::dialog_t& d, std::uint32_t m, platform::wparam_t w, platform::lparam_t) {
        if (m == platform::dm::command && platform::low_word(w) == platform::dlgid::cancel) d.end(2);
        return std::intptr_t{1};
    });
    platform::control_t* picture = dialog->item(picture_id);
    platform::control_t* log = dialog->item(log_id);
    platform::control_t* tag = dialog->item(label_id);
    picture->set_picture(solid_picture(255, 0, 0));
    log->set_colors(platform::control_colors_t{log_ink, log_paper});
    tag->set_colors(platform::control_colors_t{log_ink, platform::rgb(0, 0, 200)});
    std::vector<rgb_t> pictures, logs, tags;
    bool log_letters = false;
    const std::intptr_t result = run(*dialog, [&](int frame) {
        // The step sees the frame that was drawn before it ran. Changes made here are therefore
        // read two frames later, and each reading is taken before the next change.
        if (frame == 2) {
            pictures.push_back(pixel_at(*picture));
            logs.push_back(pixel_at(*log));
            tags.push_back(pixel_at(*tag));
            log_letters = drew_color(IM_COL32(200, 200, 200, 255));
            // Another picture replaces the first; none leaves the box empty.
            picture->set_picture(solid_picture(0, 255, 0));
            // Giving no colours takes the control back to those of the dialog.
            log->set_colors(std::nullopt);
        }
        if (frame == 4) {
            pictures.push_back(pixel_at(*picture));
            logs.push_back(pixel_at(*log));
            picture->set_picture(nullptr);
        }
        if (frame == 6) {
            pictures.push_back(pixel_at(*picture));
            post(win::wm::keydown, vk::escape);
        }
    });
    EXPECT_EQ(result, 2);
    // The last entry is compared with itself, so this fixes the first two colours and the count of
    // three. What an empty box shows depends on the dialog's look; it must merely no longer be the
    // green picture.
    EXPECT_EQ(pictures, (std::vector<rgb_t>{{255, 0, 0}, {0, 255, 0}, pictures.back()}));
    EXPECT_NE(pictures.back(), (rgb_t{0, 255, 0}));
    ASSERT_EQ(logs.size(), 2u);
    // The text is a single short line in a tall box, so the middle of the control shows its
    // background.
    EXPECT_EQ(logs[0], (rgb_t{30, 30, 30}));
    EXPECT_NE(logs[1], (rgb_t{30, 30, 30})) << "the dialog's own colours again";
    // The label has no text, so nothing but its own background can be read there.
    EXPECT_EQ(tags, (std::vector<rgb_t>{{0, 0, 200}}));
    EXPECT_TRUE(log_letters);
}

// A picture that tells where it is clicked (ss::notify) hears a press and
// release over it as nm::click at the point of its own pixels, however
// large the control draws it; a plain picture and a press that began
// beside the picture hear nothing.
TEST_F(DialogPresenterLooks, APictureThatNotifiesHearsWhereAClickFellInItsOwnPixels) {
    constexpr std::int32_t plain_id = 1202;
    const platform::control_template_t controls[] = {
        {picture_id, platform::window_class::static_text, u"",
         platform::ss::ownerdraw | platform::ss::notify | platform::ws::visible, {7, 7, 80, 40}},
        {plain_id, platform::window_class::static_text, u"", platform::ss::ownerdraw | platform::ws::visible,
         {100, 7, 40, 40}},
    };
    const platform::dialog_template_t t{903, platform::ws::popup | platform::ws::caption | platform::ws::visible,
                                        u"Clicks", u"", 9.0f, {0, 0, 160, 80}, controls};
    auto dialog = platform::build_dialog(t);
    std::vector<std::pair<std::int32_t, win::point_t>> clicks;
    dialog->set_procedure([&clicks](platform::dialog_t& d, std::uint32_t m, platform::wparam_t w, platform::lparam_t l) {
        // The header's code is tested before the parameter is read as a click record, since other
        // notices come through the same message with the same kind of header.
        if (m == platform::dm::notify && platform::notify_header(l)->code == platform::nm::click)
            clicks.emplace_back(platform::notify_header(l)->id_from, platform::click_notify(l)->point);
        if (m == platform::dm::command && platform::low_word(w) == platform::dlgid::cancel) d.end(2);
        return std::intptr_t{1};
    });
    // A picture of 16 by 8 pixels, the plain one of 4 by 4.
    auto wide = std::make_shared<platform::image::picture_t>(
        platform::image::picture_t::make(16, 8, platform::gpu::fmt::a8r8g8b8));
    dialog->item(picture_id)->set_picture(wide);
    dialog->item(plain_id)->set_picture(solid_picture(0, 0, 255));
    // Points as fractions of the drawn control, and where the release
    // falls in the picture's pixels.
    const struct {
        std::int32_t id;
        float fx, fy;
        bool from_beside;
    } presses[] = {{picture_id, 0.10f, 0.30f, false},
                   {picture_id, 0.90f, 0.80f, false},
                   {plain_id, 0.5f, 0.5f, false},
                   {picture_id, 0.5f, 0.5f, true}};
    // Turns a fraction of the drawn control into a point in the window, so the test does not
    // depend on the size at which the dialog was laid out.
    const auto at = [&](std::int32_t id, float fx, float fy) {
        const auto r = shell::DialogControlRect(*dialog->item(id));
        return r ? win::make_point_lparam(r->left + static_cast<std::int32_t>(fx * static_cast<float>(r->width())),
                                          r->top + static_cast<std::int32_t>(fy * static_cast<float>(r->height())))
                 : win::lparam_t{0};
    };
    const std::intptr_t result = run(*dialog, [&](int frame) {
        // Three frames serve each press: frame 3 presses for the first entry, frame 4 releases and
        // frame 5 is left free. Frames 1 and 2 give step -1 and do nothing. With four entries the
        // step reaches 4 in frame 15, where Escape closes the dialog.
        const int step = frame / 3 - 1, phase = frame % 3;
        if (step >= 0 && step < static_cast<int>(std::size(presses))) {
            const auto& p = presses[step];
            const win::lparam_t point = at(p.id, p.fx, p.fy);
            if (phase == 0) {
                // A press beside the picture, dragged onto it.
                const win::lparam_t down = p.from_beside ? at(p.id, 0.5f, 1.5f) : point;
                // A height of 1.5 lies half the picture's height below it: 7 + 1.5 × 40 = 67 of
                // the dialog's 80 units, so the press is beside the picture but still inside the
                // dialog. The release afterwards falls on the picture and must not count as a
                // click.
                post(win::wm::mousemove, 0, down);
                post(win::wm::lbuttondown, win::mk::lbutton, down);
            } else if (phase == 1) {
                post(win::wm::mousemove, win::mk::lbutton, point);
                post(win::wm::lbuttonup, 0, point);
            }
        }
        if (step == static_cast<int>(std::size(presses))) post(win::wm::keydown, vk::escape);
    });
    EXPECT_EQ(result, 2);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].first, picture_id);
    // The point is the fraction times the picture's own size, cut to whole pixels: 0.10 × 16 = 1.6
    // and 0.30 × 8 = 2.4 give 1,2, and 0.90 × 16 = 14.4 and 0.80 × 8 = 6.4 give 14,6.
    EXPECT_EQ(std::pair(clicks[0].second.x, clicks[0].second.y), std::pair(1, 2));
    EXPECT_EQ(std::pair(clicks[1].second.x, clicks[1].second.y), std::pair(14, 6));
}

// A modeless dialog (the variable viewer's resource) lies over the game at
// its presents, with its report list legible, and takes the pointer only
// where its box lies: its close box reaches its procedure, which ends it.
TEST_F(DialogPresenterLooks, AModelessDialogIsDrawnAtTheGamesPresentsAndTakesItsCloseBox) {
    // The procedure writes here until the dialog is destroyed, which happens in
    // SettleModelessDialogs at the end of the test, while the list still exists.
    std::vector<std::uint32_t> messages;
    platform::dialog_t* dialog = shell::CreateModelessDialog(
        129, window_.get(), 0,
        [&](platform::dialog_t& d, std::uint32_t m, platform::wparam_t, platform::lparam_t) -> std::intptr_t {
            messages.push_back(m);
            // The list is filled and the dialog moved while it is being set up, so the first
            // present already shows it with its contents and in its place.
            if (m == platform::dm::initdialog) {
                platform::list_view_t* view = d.list_view(1202);
                view->insert_column(0, {u"Name", 120});
                view->insert_column(1, {u"Hex", 80});
                view->insert_item(0, u"Result");
                view->set_item_text(0, 1, u"ffffffff");
                d.set_text(u"Values");
                d.move_to({{60, 40}, false});
            }
            if (m == platform::dm::close) d.end(0);
            return 1;
        });
    ASSERT_NE(dialog, nullptr);
    // Draws and presents one frame as the game does. There is no modal loop here: the dialog
    // appears and reacts through these presents and the messages handed over between them.
    const auto present = [] { shell::DrawFrameNow(false); };
    present();
    const platform::control_t& list = *dialog->item(1202);
    const std::optional<win::rect_t> drawn = shell::DialogControlRect(list);
    ASSERT_TRUE(drawn) << "the list was not drawn at the present";
    EXPECT_GE(drawn->left, 60);
    EXPECT_GE(drawn->top, 40);
    EXPECT_TRUE(drew_color(ImGui::GetColorU32(ImGuiCol_Text))) << "no letters in the list";

    // Beside the box the game keeps the pointer; the close box is taken.
    const auto message = [&](std::uint32_t m, int x, int y) {
        return win::message_t{window_.get(), m, m == win::wm::lbuttondown ? win::mk::lbutton : 0u,
                              win::make_point_lparam(x, y), {}};
    };
    // The return value tells whether the dialog took the message. False leaves it to the game,
    // which must happen for both halves of a click beside the box.
    EXPECT_FALSE(shell::ModelessDialogMessage(message(win::wm::lbuttondown, 5, 5)));
    EXPECT_FALSE(shell::ModelessDialogMessage(message(win::wm::lbuttonup, 5, 5)));
    const float font = shell::DialogFontPixels(dialog->font(), shell::WindowDpiScale(window_.get()));
    constexpr float padding = 8, frame_x = 4, frame_y = 3;
    // The window's edges are worked back from the list, which fills the content. With a font of 12
    // pixels the middle of the close box is 8 - 4 - 6 = -2, so two pixels left of the list's right
    // edge. Its height is the list's top less 8 for padding and 18 for the caption, plus 3 + 6: 17
    // pixels above it.
    const int close_x = static_cast<int>(drawn->right + padding - frame_x - font / 2);
    const int close_y = static_cast<int>(
        drawn->top - padding - shell::DialogCaptionHeight(dialog->font(), shell::WindowDpiScale(window_.get())) +
        frame_y + font / 2);
    // A move is left to the game even over the dialog. The present after it lets the dialog find
    // out what lies under the pointer, and from then on the press and the release are taken.
    EXPECT_FALSE(shell::ModelessDialogMessage(message(win::wm::mousemove, close_x, close_y)));
    present();
    EXPECT_TRUE(shell::ModelessDialogMessage(message(win::wm::lbuttondown, close_x, close_y)));
    present();
    EXPECT_TRUE(shell::ModelessDialogMessage(message(win::wm::lbuttonup, close_x, close_y)));
    present();
    EXPECT_NE(std::find(messages.begin(), messages.end(), platform::dm::close), messages.end());
    // The ended dialog leaves the list of open ones at once, but it is not destroyed yet. A
    // present is still drawing with it when its procedure ends it, so the destruction waits for a
    // call made outside.
    EXPECT_TRUE(shell::ModelessDialogs().empty());
    present();
    EXPECT_NE(messages.back(), platform::dm::destroy) << "destroyed inside the present";
    shell::SettleModelessDialogs();  // the ended dialog goes, and the overlay with it
    EXPECT_EQ(messages.back(), platform::dm::destroy);
    // With its last dialog gone the overlay is taken off the device, and the same press that was
    // taken before is now the game's again.
    EXPECT_FALSE(platform::gpu::has_present_overlay(*shell::GetD3DDevice()));
    EXPECT_FALSE(shell::ModelessDialogMessage(message(win::wm::lbuttondown, close_x, close_y)));
}

// A split button: its body clicks, its arrow part drops its menu down.
TEST_F(DialogPresenterLooks, ASplitButtonsArrowPartSendsTheDropDownNotice) {
    static const platform::control_template_t controls[] = {
        {split_id, platform::window_class::button, u"Highest", platform::bs::splitbutton | platform::ws::visible,
         {7, 7, 100, 14}},
    };
    auto dialog = platform::build_dialog({903, platform::ws::popup | platform::ws::caption | platform::ws::visible,
                                          u"Split", u"", 9.0f, {0, 0, 160, 40}, controls});
    std::vector<std::string> heard;
    dialog->set_procedure([&](platform::dialog_t& d, std::uint32_t m, platform::wparam_t w, platform::lparam_t l) {
        if (m == platform::dm::notify) heard.push_back("notify " + std::to_string(platform::notify_header(l)->code));
        if (m == platform::dm::command) {
            heard.push_back("command " + std::to_string(platform::low_word(w)));
            if (platform::low_word(w) == platform::dlgid::cancel) d.end(2);
        }
        return std::intptr_t{1};
    });
    const platform::control_t* split = dialog->item(split_id);
    // Three pixels in from the right edge lies on the arrow, and three in from the left on the
    // body.
    const auto point = [&](bool arrow) {
        const win::rect_t r = *shell::DialogControlRect(*split);
        return win::make_point_lparam(arrow ? r.right - 3 : r.left + 3, (r.top + r.bottom) / 2);
    };
    run(*dialog, [&](int frame) {
        // Frames 2 and 3 press and release the arrow, frames 5 and 6 the body. The comparison
        // passed to point() is true for the arrow's frames, and both halves of a click must choose
        // the same side.
        if (frame == 2 || frame == 5) {
            post(win::wm::mousemove, 0, point(frame == 2));
            post(win::wm::lbuttondown, win::mk::lbutton, point(frame == 2));
        }
        if (frame == 3 || frame == 6) post(win::wm::lbuttonup, 0, point(frame == 3));
        if (frame == 8) post(win::wm::keydown, vk::escape);
    });
    // The arrow gives its notice and no command; the body gives its command and no notice. The
    // last entry is the cancel command that Escape sends, with id 2.
    EXPECT_EQ(heard, (std::vector<std::string>{"notify " + std::to_string(platform::bcn::dropdown),
                                               "command " + std::to_string(split_id), "command 2"}));
}

// A control with a font of its own (a log in the console font) is drawn
// in it: measured by the room its text takes.
TEST_F(DialogPresenterLooks, AControlsOwnFontDrawsItsText) {
    constexpr std::int32_t narrow_id = 10, wide_id = 11, plain_id = 12;
    // No rectangles are given, so the flow layout gives each control the room its text takes, and
    // that makes the font measurable from outside.
    static const platform::control_template_t controls[] = {
        {narrow_id, platform::window_class::static_text, u"iiii", platform::ws::visible},
        {wide_id, platform::window_class::static_text, u"MMMM", platform::ws::visible},
        {plain_id, platform::window_class::static_text, u"iiii", platform::ws::visible},
    };
    auto dialog = platform::build_dialog(
        {904, platform::ws::popup | platform::ws::caption | platform::ws::visible, u"Fonts", u"", 9.0f, {}, controls});
    dialog->set_procedure([](platform::dialog_t& d, std::uint32_t m, platform::wparam_t w, platform::lparam_t) {
        if (m == platform::dm::command && platform::low_word(w) == platform::dlgid::cancel) d.end(2);
        return std::intptr_t{1};
    });
    // The test set-up's monospaced face, at twice the dialog's size.
    const platform::dialog_font_t mono{u"DejaVu Sans Mono", 18.0f};
    for (const std::int32_t id : {narrow_id, wide_id}) dialog->item(id)->set_font(mono);
    std::map<std::int32_t, win::rect_t> drawn;
    run(*dialog, [&](int frame) {
        if (frame != 2) return;
        // A control that was not drawn is left out of the map. The size check below catches that
        // before the lookups, which would otherwise add empty entries.
        for (const std::int32_t id : {narrow_id, wide_id, plain_id})
            if (const auto r = shell::DialogControlRect(*dialog->item(id))) drawn[id] = *r;
        post(win::wm::keydown, vk::escape);
    });
    ASSERT_EQ(drawn.size(), 3u);
    const float scale = shell::WindowDpiScale(window_.get());
    // One line of text is as high as its font: at scale 1, 18 points are 24 pixels and the
    // dialog's own 9 points are 12.
    EXPECT_EQ(drawn[narrow_id].height(), std::lround(shell::DialogFontPixels(mono, scale)));
    EXPECT_EQ(drawn[plain_id].height(), std::lround(shell::DialogFontPixels(platform::dialog_font_t{}, scale)));
    // Every letter of a monospaced face is as wide as the others.
    EXPECT_EQ(drawn[narrow_id].width(), drawn[wide_id].width());
    // Twice the size alone would make the text twice as wide in the same face. An i is narrower
    // than the other letters in the dialog's face but not in the monospaced one, so the width must
    // more than double.
    EXPECT_GT(drawn[narrow_id].width(), 2 * drawn[plain_id].width());
}

// A template that gives the dialog its size but its controls none (the
// start-up dialog): the controls flow inside that size, the page under its
// tab control and the push buttons after it.
TEST_F(DialogPresenterLoop, ADialogSizedAloneLaysItsControlsOutByFlow) {
    constexpr std::int32_t tabs_id = 20, text_id = 30;
    // The push button stands first in the template on purpose, so that a layout that merely
    // follows the template's order fails the last check.
    static const platform::control_template_t controls[] = {
        {ok_id, platform::window_class::button, u"OK", platform::bs::defpushbutton | platform::ws::visible},
        {tabs_id, platform::window_class::tab_control, u"", platform::ws::visible},
    };
    static const platform::control_template_t page_controls[] = {
        {text_id, platform::window_class::static_text, u"On the page", platform::ws::visible},
    };
    auto dialog = platform::build_dialog({905, platform::ws::popup | platform::ws::caption | platform::ws::visible,
                                          u"Sized", u"", 9.0f, {0, 0, 200, 120}, controls});
    dialog->set_procedure([](platform::dialog_t& d, std::uint32_t m, platform::wparam_t w, platform::lparam_t) {
        if (m == platform::dm::command && platform::low_word(w) == platform::dlgid::cancel) d.end(2);
        return std::intptr_t{1};
    });
    dialog->tab_control(tabs_id)->insert_item(0, u"Page");
    // The page is a dialog of its own with child style and no size. Its text is looked up through
    // the page and not through the outer dialog, and the page's procedure leaves all messages
    // unhandled.
    platform::dialog_t& page = dialog->add_page(
        platform::build_dialog({906, platform::ws::child, u"", u"", 9.0f, {}, page_controls}),
        [](platform::dialog_t&, std::uint32_t, platform::wparam_t, platform::lparam_t) { return std::intptr_t{0}; },
        0);
    std::optional<win::rect_t> ok, tabs, text;
    run(*dialog, [&](int frame) {
        if (frame != 2) return;
        ok = shell::DialogControlRect(*dialog->item(ok_id));
        tabs = shell::DialogControlRect(*dialog->item(tabs_id));
        text = shell::DialogControlRect(*page.item(text_id));
        post(win::wm::keydown, vk::escape);
    });
    // Each rectangle must have been drawn in frame 2, the text on the page included, before the
    // order from top to bottom can be compared: tab control, page text, push button.
    ASSERT_TRUE(ok && tabs && text);
    EXPECT_GT(text->top, tabs->top);
    EXPECT_GT(ok->top, text->top) << "the push buttons come last";
}
