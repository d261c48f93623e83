/*
 * Opens message boxes through menus::OpenMessageBox and checks which answer number each one gives
 * to keys, letters, clicks, decisions and cancels, and when it gives none. Input takes one of two
 * ways: straight into the box's widget, or through the "SystemMenu" host process, whose frame
 * update and window procedure pass it to the menus. The answer comes back through the box's
 * completion, which appends it to the fixture's `results`. Open boxes stack up, and the stack, the
 * key table and the shell state are shared, so an unanswered box has to be closed before the next
 * table row. Later tests cover the shell's own box while it closes, closing without an answer,
 * message hooks and the decline sound.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/modal_dialog.h"
#include "app/neighbour_services.h"
#include "app/shell_fixture.h"
#include "app/shell_state.h"
#include "app/sound_fixture.h"
#include "common/audio_fixtures.h"
#include "menus/message_box.h"
#include "menus/toplevel.h"
#include "olib/menu_services.h"
#include "olib/process.h"
#include "olib/shell_services.h"
#include "platform/input.h"
#include "ui/menu/menu2.h"

using menu2::CMenu2;
using menu2::Grid;
using menus::messagebox_t;
namespace vk = platform::input::vk;
namespace mb = shell::mb;

namespace {

// Button sets given as bare values. No box knows 0x7: it shows a single OK, and a cancel leaves
// that box open.
constexpr std::uint32_t abortretryignore = 0x2, retrycancel = 0x5, canceltrycontinue = 0x6, unknown_set = 0x7;
// A fourth default, tried on a box of two buttons, where the cursor has to stop at the last one.
constexpr std::uint32_t defbutton4 = 0x300;

// Records the dialog-box mode the shell is switched to.
struct dialog_mode_t : shell::null_dialog_service_t {
    // Kept in order, so {true, false} shows that the mode was switched on first and then off
    // again.
    std::vector<bool> calls;
    std::int32_t enable_dialog_box(bool enable) override {
        calls.push_back(enable);
        return 0;
    }
};

// Stands on the sound fixture for the sake of the decline sound test, the only one here that calls
// open_sound(). The other tests need just the device.
class MessageBox : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        open_device();
    }
    // Boxes opened by open() hold a completion that captures this fixture, so none may outlive it.
    // They are closed before the base tears down, and closing gives no answer.
    void TearDown() override {
        menus::CloseAllToplevelMenus();
        SoundTest::TearDown();
    }

    // Opens a box whose answers land in `results`.
    std::shared_ptr<messagebox_t> open(const char16_t* text, std::uint32_t flags, bool member = false,
                                       bool quit = false) {
        // The null caption matters only when the shell's own box asks. `member` marks the boxes
        // that CloseToplevelMenus(false) closes, and `quit` makes the box an end_messagebox_t.
        return menus::OpenMessageBox(
            member, text, nullptr, flags, [this](std::int32_t r) { results.push_back(r); }, quit);
    }
    // One frame of the host: the frame update reaches the menus' hooks.
    // Non-zero when no menu consumed it.
    static std::int32_t frame() {
        // The expectation doesn't stop the helper, so the check is repeated before the host is
        // used. The -1 differs from both real outcomes: 0 for a consumed frame and 1 for one that
        // passed.
        CProcess* host = CProcess::Top();
        EXPECT_TRUE(host && host->IsNamed("SystemMenu"));
        if (!host || !host->IsNamed("SystemMenu")) return -1;
        return host->Update(1.0 / 60);
    }
    // A message through the host's window procedure: 0 when a menu
    // consumed it.
    std::int32_t send(std::uint32_t message) {
        // Calls the procedure directly, without the message queue, and with both parameters 0. As
        // in frame(), -1 means that no menu host was on top.
        CProcess* host = CProcess::Top();
        EXPECT_TRUE(host && host->IsNamed("SystemMenu"));
        if (!host || !host->IsNamed("SystemMenu")) return -1;
        return host->WndProc(window_.get(), message, 0, 0);
    }
    // Only changes the stored key state. A box notices nothing until the next frame(), so two
    // changes without a frame between them count as one.
    static void key(std::uint8_t code, bool down) { DIApplication.keys[code] = down ? platform::input::key_down : 0; }
    // A press of the key over two frames: one up, one down, then let go.
    static void tap(std::uint8_t code) {
        // The frame with the key up comes first because a box ignores a key until it has seen it
        // released. The last line only stores the release: a key that answers on release, such as
        // Space, needs one more frame() from the caller.
        key(code, false);
        frame();
        key(code, true);
        frame();
        key(code, false);
    }
    // A click of the first pointer button on the middle of the cell.
    static void click(messagebox_t& box, Grid cell) {
        // Nothing has drawn the box yet, so its layout is prepared before the cell's place is
        // asked for. The pointer then moves onto the cell, presses and releases, all at the same
        // point and without a frame.
        CMenu2& menu = *box.widget();
        menu.PrepareLayout();
        const auto r = menu.GetCellRect(cell);
        const int x = int((r.left + r.right) / 2), y = int((r.top + r.bottom) / 2);
        (void)menu.OnInput(menu2::InputEvent{menu2::INPUT_POINTER_MOVE, 0, x, y}, 0);
        (void)menu.OnInput(menu2::InputEvent{menu2::INPUT_POINTER_1, menu2::event_flag::press, x, y}, 0);
        (void)menu.OnInput(menu2::InputEvent{menu2::INPUT_POINTER_1, 0, x, y}, 0);
    }
    // Goes straight to the widget, as decide() does, so neither the key table nor the host takes
    // part.
    static void cancel(messagebox_t& box) { box.widget()->ExecuteInput(menu2::INPUT_CANCEL, false, false); }
    static void decide(messagebox_t& box) { box.widget()->ExecuteInput(menu2::INPUT_DECIDE, false, false); }
    // The text lines and the buttons share column 0, text first: a yes/no box asking "Question?"
    // gives {"Question?", "Yes", "No"}.
    static std::vector<std::u16string> texts(messagebox_t& box) {
        std::vector<std::u16string> out;
        for (const auto& item : box.widget()->columns.at(0).cells) out.push_back(item.text);
        return out;
    }

    // Answers of all boxes opened through open(), in the order they came. It stays empty as long
    // as no box has answered, which is how the tests check that an input was ignored.
    std::vector<std::int32_t> results;
};

}  // namespace

// A cancel doesn't simply mean the Cancel button: a yes/no/cancel box answers it with 7, its No,
// and a yes/no box does the same without having a Cancel at all. Abort/retry/ignore has no answer
// for it and stays open.
TEST_F(MessageBox, EachButtonSetListsItsButtonsAndAnswersACancelItsWay) {
    struct row_t {
        const char* name;
        std::uint32_t flags;
        std::vector<std::u16string> buttons;
        // Empty when a cancel must leave the box open and unanswered.
        std::optional<std::int32_t> cancel;
    };
    const row_t rows[] = {
        {"notice", mb::ok, {}, 1},
        {"ok cancel", mb::okcancel, {u"OK", u"Cancel"}, 2},
        {"abort retry ignore", abortretryignore, {u"Abort", u"Retry", u"Ignore"}, std::nullopt},
        {"yes no cancel answers No", mb::yesnocancel, {u"Yes", u"No", u"Cancel"}, 7},
        {"yes no", mb::yesno, {u"Yes", u"No"}, 7},
        {"retry cancel", retrycancel, {u"Retry", u"Cancel"}, 2},
        {"cancel try continue", canceltrycontinue, {u"Cancel", u"Try Again", u"Continue"}, 2},
        {"a set no box knows shows OK", unknown_set, {u"OK"}, std::nullopt},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        results.clear();
        auto box = open(u"Question?", r.flags);
        std::vector<std::u16string> expected{u"Question?"};
        expected.insert(expected.end(), r.buttons.begin(), r.buttons.end());
        EXPECT_EQ(texts(*box), expected);
        cancel(*box);
        if (r.cancel) {
            EXPECT_EQ(results, std::vector<std::int32_t>{*r.cancel});
            EXPECT_FALSE(menus::IsMessageBoxOpen());
        } else {
            EXPECT_TRUE(results.empty());
            EXPECT_TRUE(menus::IsMessageBoxOpen());
        }
        // Rows without a cancel answer still have their box open here, and the next row's check
        // that no box is open would see it.
        menus::CloseAllToplevelMenus();
    }
}

// One line of text takes row 0, so the buttons start at row 1. With yes/no/cancel and the second
// default the cursor stands on row 2, which is No, and a decision answers 7. Without a default
// flag it starts on the last button, so plain yes/no also starts on No.
TEST_F(MessageBox, TheCursorStartsOnTheDefaultButtonElseTheLastAndADecisionAnswersIt) {
    struct row_t {
        const char* name;
        std::uint32_t flags;
        std::int32_t row;  // counted from the text line
        std::int32_t decided;
    };
    const row_t rows[] = {
        {"yes no: No", mb::yesno, 2, 7},
        {"ok cancel: Cancel", mb::okcancel, 2, 2},
        {"second of two", mb::yesno | mb::defbutton2, 2, 7},
        {"second of three: No", mb::yesnocancel | mb::defbutton2, 2, 7},
        {"second of three: Retry", abortretryignore | mb::defbutton2, 2, 4},
        {"second of three: Try Again", canceltrycontinue | mb::defbutton2, 2, 10},
        {"third of three", mb::yesnocancel | mb::defbutton3, 3, 2},
        {"a default beyond the last stops at the last", mb::yesno | defbutton4, 2, 7},
        {"the third default of two", mb::okcancel | mb::defbutton3, 2, 2},
        {"abort retry ignore: Ignore", abortretryignore, 3, 5},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        results.clear();
        auto box = open(u"Question?", r.flags);
        EXPECT_EQ(box->widget()->GetSelectedCell(), (Grid{0, r.row}));
        decide(*box);
        EXPECT_EQ(results, std::vector<std::int32_t>{r.decided});
    }
}

// The two lines take rows 0 and 1, Yes is row 2 and No is row 3. Going up from row 2 passes both
// lines and comes round to row 3, since the cursor never rests on text.
TEST_F(MessageBox, AWrappingCursorSkipsTheTextLinesAndTheFirstButtonIsReachable) {
    auto box = open(u"Line one\nLine two", mb::yesno);
    CMenu2& menu = *box->widget();
    EXPECT_TRUE(menu.wrap_vertical);
    EXPECT_EQ(menu.GetSelectedCell(), (Grid{0, 3}));
    menu.ExecuteInput(menu2::INPUT_UP, false, false);
    EXPECT_EQ(menu.GetSelectedCell(), (Grid{0, 2}));
    menu.ExecuteInput(menu2::INPUT_UP, false,
                      false);  // over the lines, round to the bottom
    EXPECT_EQ(menu.GetSelectedCell(), (Grid{0, 3}));
    // From row 3 up to row 2 again, so the decision answers Yes, 6.
    menu.ExecuteInput(menu2::INPUT_UP, false, false);
    decide(*box);
    EXPECT_EQ(results, std::vector<std::int32_t>{6});
}

// A letter counts only if the box has a button for it: Y does nothing on OK/Cancel. In the
// cancel/try/continue set, C answers 11 for Continue and not 2 for Cancel.
TEST_F(MessageBox, LettersAnswerTheButtonsTheBoxHas) {
    struct row_t {
        const char* name;
        std::uint32_t flags;
        std::uint8_t key;
        std::optional<std::int32_t> result;
    };
    const row_t rows[] = {
        {"Y", mb::yesno, 'Y', 6},
        {"N", mb::yesnocancel, 'N', 7},
        {"A", abortretryignore, 'A', 3},
        {"R", abortretryignore, 'R', 4},
        {"I", abortretryignore, 'I', 5},
        {"T", canceltrycontinue, 'T', 10},
        {"C is Continue, not Cancel", canceltrycontinue, 'C', 11},
        {"Y without a Yes button", mb::okcancel, 'Y', std::nullopt},
        {"H never ends a box", abortretryignore, 'H', std::nullopt},
        {"a notice has no buttons", mb::ok, 'Y', std::nullopt},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        results.clear();
        open(u"Question?", r.flags);
        tap(r.key);
        if (r.result)
            EXPECT_EQ(results, std::vector<std::int32_t>{*r.result});
        else
            EXPECT_TRUE(results.empty());
        // A letter that answers nothing leaves its box open, and it would lie beneath the next
        // row's box.
        menus::CloseAllToplevelMenus();
    }
}

TEST_F(MessageBox, AKeyHeldWhileTheBoxOpensCountsOnlyAfterItsRelease) {
    // An earlier box saw the keys up: without a fresh start a key down now
    // would read as a new press.
    open(u"Earlier?", mb::yesno);
    // One frame with both keys up gives the earlier box a record of released keys, which the next
    // box must not inherit.
    key('Y', false);
    key(vk::space, false);
    frame();
    menus::CloseAllToplevelMenus();
    ASSERT_TRUE(results.empty());

    // Both keys go down before the box opens, so its very first frame finds them held.
    key('Y', true);
    key(vk::space, true);
    // The second default puts the cursor on No. An answer of 7 would therefore come from Space on
    // the cursor's row, and 6 from the letter Y.
    open(u"Question?", mb::yesno | mb::defbutton2);
    frame();
    frame();
    key(vk::space, false);
    frame();  // Space let go: it was never pressed on this box
    EXPECT_TRUE(results.empty());
    // Letting go of Y answers nothing by itself. It only makes the key count again, so the tap
    // that follows is the first real press.
    key('Y', false);
    frame();
    EXPECT_TRUE(results.empty());
    tap('Y');
    EXPECT_EQ(results, std::vector<std::int32_t>{6});
}

// Space acts in two steps: the press picks the row under the cursor, and the release answers only
// if the cursor is still there.
TEST_F(MessageBox, SpaceAnswersTheRowItWasPressedAndReleasedOn) {
    {
        auto box = open(u"Question?", mb::yesno | mb::defbutton2);
        // Lets the box see Space up once, or the press that follows would count as a key held
        // since before it opened.
        frame();
        key(vk::space, true);
        frame();
        // A second frame with the key still down: holding it neither answers nor repeats.
        frame();
        EXPECT_TRUE(results.empty());
        key(vk::space, false);
        frame();
        EXPECT_EQ(results, std::vector<std::int32_t>{7});
    }
    results.clear();
    {
        auto box = open(u"Question?", mb::yesno | mb::defbutton2);
        frame();
        key(vk::space, true);
        frame();
        // Moves the cursor from No on row 2 to Yes on row 1 while Space is down, so press and
        // release fall on different rows.
        box->widget()->ExecuteInput(menu2::INPUT_UP, false, false);
        key(vk::space, false);
        frame();
        EXPECT_TRUE(results.empty()) << "released on another row";
        // The next press starts afresh.
        tap(vk::space);
        // tap() leaves the release unseen. This frame shows it to the box, which answers the row
        // the cursor now stands on: Yes, 6.
        frame();
        EXPECT_EQ(results, std::vector<std::int32_t>{6});
    }
}

// A notice has no button row, so its text line itself takes the click or the decision, and all
// three ways out answer 1.
TEST_F(MessageBox, ANoticeEndsWithOkOnAClickADecisionOrACancel) {
    for (const std::string how : {"click", "decision", "cancel"}) {
        SCOPED_TRACE(how);
        results.clear();
        auto box = open(u"Game data has been saved.", mb::ok);
        CMenu2& menu = *box->widget();
        // A notice's line differs from a question's text line, which has flags 0x41A and its own
        // colours, and which a click does not answer.
        EXPECT_EQ(menu.columns.at(0).cells.at(0).flags, 0x402u);
        EXPECT_EQ(menu.columns.at(0).cells.at(0).colors[0], 0xFFFFFFFFu);
        if (how == "click")
            click(*box, Grid{0, 0});
        else if (how == "decision")
            decide(*box);
        else
            cancel(*box);
        EXPECT_EQ(results, std::vector<std::int32_t>{1});
        EXPECT_FALSE(menus::IsMessageBoxOpen());
    }
}

TEST_F(MessageBox, TextLinesBeyondTheRowsAndSpaceOnANoticeAnswerNothing) {
    auto question = open(u"Overwrite?", mb::yesno);
    click(*question, Grid{0, 0});
    EXPECT_TRUE(results.empty()) << "a click on the text line";
    // Calls the handler directly with cases that a click on a cell can't produce, first with no
    // cell at all.
    question->OnDecide(*question->widget(), true, nullptr, true);
    // One text line and two buttons fill rows 0 to 2, so row 3 is the first one past the end.
    const Grid beyond{0, 3};
    question->OnDecide(*question->widget(), true, &beyond, false);
    EXPECT_TRUE(results.empty()) << "no cell, or a row beyond the last";
    EXPECT_TRUE(menus::IsMessageBoxOpen());
    menus::CloseAllToplevelMenus();

    open(u"Game data has been saved.", mb::ok);
    tap(vk::space);
    // Shows the box the release that tap() only stored. Without this frame the test would pass
    // merely because Space had not been let go yet.
    frame();
    EXPECT_TRUE(results.empty()) << "Space on a notice's line";
    EXPECT_TRUE(menus::IsMessageBoxOpen());
}

TEST_F(MessageBox, AFinishingKeyConsumesTheFrameAndDropsTheQueuedInput) {
    // The older box is still open when the test ends and its completion refers to this local. That
    // works because TearDown closes the box without calling the completion.
    std::vector<std::int32_t> older_results;
    menus::OpenMessageBox(false, u"Keep going?", nullptr, mb::yesno,
                          [&](std::int32_t r) { older_results.push_back(r); });
    open(u"Overwrite?", mb::yesno);
    key('Y', false);
    EXPECT_EQ(frame(), 1) << "a frame that finishes nothing passes";
    // Posted after the passing frame, so both messages are still waiting when the finishing frame
    // runs. N would be an answer to the older box if it got through.
    ASSERT_TRUE(platform::window::post_message(window_.get(), platform::window::wm::keydown, 'N', 0));
    ASSERT_TRUE(platform::window::post_message(window_.get(), platform::window::wm::lbuttondown, 0, 0));
    key('Y', true);
    EXPECT_EQ(frame(), 0) << "the finishing frame is consumed";
    key('Y', false);
    EXPECT_EQ(results, std::vector<std::int32_t>{6});
    EXPECT_TRUE(older_results.empty());
    // The older box keeps the host alive: only the finish dropped them.
    ASSERT_TRUE(menus::IsMessageBoxOpen());
    EXPECT_FALSE(platform::window::message_waiting(window_.get(), platform::window::wm::keydown));
    EXPECT_FALSE(platform::window::message_waiting(window_.get(), platform::window::wm::lbuttondown));
}

// Only the newest box takes the message. If it passed further down, one message would finish both
// boxes.
TEST_F(MessageBox, TheReturnedMessageFinishesTheNewestBoxOnlyAndIsConsumed) {
    std::vector<std::int32_t> older_results;
    menus::OpenMessageBox(false, u"Keep going?", nullptr, mb::yesno,
                          [&](std::int32_t r) { older_results.push_back(r); });
    open(u"Overwrite?", mb::yesno);
    EXPECT_EQ(send(platform::window::wm::user + 200), 1) << "other messages pass";
    // No shell box was shown, so there is no stored answer to hand over and the completion gets 0.
    EXPECT_EQ(send(menus::message_box_returned), 0);
    EXPECT_EQ(results, std::vector<std::int32_t>{0}) << "a box that never asked the shell";
    EXPECT_TRUE(older_results.empty()) << "the older box never saw it";
    EXPECT_TRUE(menus::IsMessageBoxOpen());
}

// A carriage return and a line feed each end a line, and the empty pieces between them are
// dropped. A leading plus is taken off and centres its line, so "+a" becomes a centred "a", while
// a line of nothing but pluses leaves no text and vanishes.
TEST_F(MessageBox, TextLinesSplitAtLineEndsDropEmptyLinesAndCentreOnPlus) {
    struct row_t {
        const char* name;
        const char16_t* text;
        std::vector<std::u16string> lines;
        std::vector<bool> centred;
    };
    const row_t rows[] = {
        {"two centred lines, the empty one gone", u"+a\r\n\r\n+b", {u"a", u"b"}, {true, true}},
        {"a line of only plus adds nothing", u"a\n++\rb", {u"a", u"b"}, {false, false}},
        {"null is one blank line", nullptr, {u" "}, {false}},
        {"plus inside a line stays", u"1+1", {u"1+1"}, {false}},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        auto box = open(r.text, mb::yesno);
        const auto& cells = box->widget()->columns.at(0).cells;
        // The two extra cells are Yes and No. The count is asserted because the loop and the
        // button checks below index into the cells.
        ASSERT_EQ(cells.size(), r.lines.size() + 2);
        for (std::size_t i = 0; i < r.lines.size(); ++i) {
            EXPECT_EQ(cells[i].text, r.lines[i]);
            const std::uint32_t centre = r.centred[i] ? menu2::item_text_flag::align_center : 0u;
            EXPECT_EQ(cells[i].flags, 0x41Au | centre);
            EXPECT_EQ(cells[i].colors[0], 0xFF7FF4FFu);
            // Half of the line's first colour in each channel, rounded down: 7F, F4 and FF become
            // 3F, 7A and 7F, with the alpha kept at FF.
            EXPECT_EQ(cells[i].colors[2], 0xFF3F7A7Fu);
            EXPECT_TRUE(cells[i].user_data.empty());
        }
        // The index just past the text lines is the first button, Yes. Buttons are centred whether
        // or not the text is.
        EXPECT_EQ(cells[r.lines.size()].flags, menu2::item_text_flag::align_center);
        EXPECT_EQ(cells[r.lines.size()].colors[2], 0xFF7F7F7Fu);
        menus::CloseAllToplevelMenus();
    }
}

TEST_F(MessageBox, TheBoxIsCentredOnTheScreen) {
    auto box = open(u"Question?", mb::yesno);
    CMenu2& menu = *box->widget();
    menu.PrepareLayout();  // as its drawing does
    EXPECT_GT(menu.size[0], 0);
    EXPECT_GT(menu.size[1], 0);
    // The left edge plus half the width must meet the middle of the screen: a box 200 wide on a
    // screen of 1280 starts at 540. One unit of tolerance leaves room for rounding.
    EXPECT_NEAR(menu.construction_value.x + menu.size[0] / 2, shell::Shell().screen_width / 2.0, 1.0);
    EXPECT_NEAR(menu.construction_value.y + menu.size[1] / 2, shell::Shell().screen_height / 2.0, 1.0);
}

// While the shell is closing, the box doesn't ask through its menu. Opening it calls the presenter
// at once, and the answer is kept until the message_box_returned message is delivered, so the
// completion doesn't run inside the open call.
TEST_F(MessageBox, WhileTheShellClosesTheShellsBoxAsksAndTheAnswerComesWithItsMessage) {
    dialog_mode_t& mode = test_services::install_fake<dialog_mode_t>(shell::DialogService);
    std::vector<shell::message_box_request_t> asked;
    std::vector<bool> mode_while_asked;
    shell::SetMessageBoxPresenter([&](const shell::message_box_request_t& request) -> std::intptr_t {
        asked.push_back(request);
        // True only if the mode has been switched on and not yet off at the moment the presenter
        // runs.
        mode_while_asked.push_back(mode.calls == std::vector<bool>{true});
        return shell::dialog_result::yes;
    });
    // Has to be set before the box opens, because the choice between menu and shell box is made
    // during that call.
    shell::Shell().closing = 1;

    auto box = open(u"Are you sure you want to exit?", mb::yesno | mb::iconquestion);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].owner, window_.get());
    EXPECT_EQ(asked[0].text, u"Are you sure you want to exit?");
    // The caption used when the caller passes null.
    EXPECT_EQ(asked[0].caption, u"Information");
    EXPECT_EQ(asked[0].type, mb::yesno | mb::iconquestion);
    EXPECT_EQ(mode_while_asked, std::vector<bool>{true});
    EXPECT_EQ(mode.calls, (std::vector<bool>{true, false}));
    EXPECT_TRUE(box->system_box());
    EXPECT_FALSE(box->widget()->visible);
    EXPECT_FALSE(box->widget()->active);
    EXPECT_EQ(box->widget()->GetRowCount(), 0u);

    // Keys and a decision do not answer it; only the returned message does.
    decide(*box);
    tap('N');
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(platform::window::message_waiting(window_.get(), menus::message_box_returned));
    // Gives up the test's own hold first, so the box has to be kept by the menus until the queued
    // message arrives in drain().
    box.reset();
    drain();
    EXPECT_EQ(results, std::vector<std::int32_t>{shell::dialog_result::yes});
    EXPECT_FALSE(menus::IsMessageBoxOpen());

    // A given caption and a null text.
    menus::OpenMessageBox(false, nullptr, u"Halvorine", mb::ok, {});
    ASSERT_EQ(asked.size(), 2u);
    // A null text reaches the shell's box as an empty string, whereas a menu box shows it as one
    // blank line.
    EXPECT_EQ(asked[1].text, u"");
    EXPECT_EQ(asked[1].caption, u"Halvorine");
    drain();
    EXPECT_FALSE(menus::IsMessageBoxOpen()) << "an empty completion just closes";
}

// The exception reaches the caller of OpenMessageBox, but the dialog mode has been switched back
// by then and no half-opened box stays on the stack.
TEST_F(MessageBox, TheDialogBoxModeIsSwitchedOffWhenTheShellsBoxThrows) {
    dialog_mode_t& mode = test_services::install_fake<dialog_mode_t>(shell::DialogService);
    shell::SetMessageBoxPresenter([](const shell::message_box_request_t&) -> std::intptr_t {
        throw std::runtime_error("no box");
    });
    shell::Shell().closing = 1;
    EXPECT_THROW(open(u"Are you sure you want to exit?", mb::yesno), std::runtime_error);
    EXPECT_EQ(mode.calls, (std::vector<bool>{true, false}));
    EXPECT_FALSE(menus::IsMessageBoxOpen());
    EXPECT_TRUE(results.empty());
}

// An answer comes only from a box that is still open. Closing one from outside drops its
// completion for good, even if someone still holds the box and finishes it later.
TEST_F(MessageBox, ABoxClosedByOthersNeverAnswers) {
    auto outsider = open(u"Keep going?", mb::yesno, false);
    auto member = open(u"Overwrite?", mb::yesno, true);
    EXPECT_TRUE(menus::CloseToplevelMenus(false));
    // Asserted, since front() below needs an entry.
    ASSERT_EQ(menus::ToplevelMenus().size(), 1u);
    EXPECT_EQ(menus::ToplevelMenus().front(), outsider) << "the box without the member flag stays";
    // Still held here, the closed box finishes nothing and leaves the keys
    // to the open one.
    member->MessageBoxFinish(shell::dialog_result::yes);
    EXPECT_TRUE(results.empty());
    tap('Y');
    EXPECT_EQ(results, std::vector<std::int32_t>{shell::dialog_result::yes});

    auto closed = open(u"Saved.", mb::ok);
    menus::CloseAllToplevelMenus();
    closed->MessageBoxFinish(1);
    // Still the one answer from the Y tap: neither closing the notice nor finishing it afterwards
    // added another.
    EXPECT_EQ(results.size(), 1u);
    EXPECT_FALSE(menus::IsMessageBoxOpen());
}

namespace {
struct episode_call_t {
    bool opening, flag;
};
// Kept outside the fixture because the hook is a plain function and ignores the pointer it is
// given. It lasts beyond a test, so the test that uses it clears it first.
std::vector<episode_call_t> episode_calls;
void record_episode(bool opening, bool flag, void*, int) {
    episode_calls.push_back({opening, flag});
}
}  // namespace

// An episode runs from the first box opening to the last one closing. A box opened from within an
// answer has to continue it, so the hook hears one opening and one closing for the two boxes.
TEST_F(MessageBox, ANoticeOpenedByTheAnswerJoinsTheSameEpisode) {
    episode_calls.clear();
    // The same function and pointer are passed to UnregisterMessageHook at the end.
    ASSERT_TRUE(RegisterMessageHook(record_episode, this));
    // Both are weak so that the test keeps neither box alive. With a shared pointer, the check
    // that the question has gone could not succeed.
    std::weak_ptr<messagebox_t> notice;
    // The completion refers to `question` while it is still being initialised. That is sound
    // because it runs only later, when the box is finished.
    std::weak_ptr<messagebox_t> question =
        menus::OpenMessageBox(false, u"Overwrite?", nullptr, mb::yesno, [&](std::int32_t r) {
            results.push_back(r);
            EXPECT_TRUE(question.expired()) << "the question has gone with its host";
            notice = open(u"Game data has been saved.", mb::ok);
        });
    ASSERT_EQ(episode_calls.size(), 1u);
    // Finished with nobody else holding it: closing ends the box itself.
    messagebox_t* const held_by_the_stack_only = question.lock().get();
    held_by_the_stack_only->MessageBoxFinish(shell::dialog_result::yes);
    EXPECT_EQ(results, std::vector<std::int32_t>{6});
    ASSERT_FALSE(notice.expired());
    EXPECT_EQ(episode_calls.size(), 1u) << "no close and no second open between the boxes";
    EXPECT_NE(menus::CurrentToplevelHost(), nullptr);

    // Here the temporary from lock() keeps the notice alive until decide() has returned.
    decide(*notice.lock());
    EXPECT_EQ(results, (std::vector<std::int32_t>{6, 1}));
    ASSERT_EQ(episode_calls.size(), 2u);
    EXPECT_TRUE(episode_calls[0].opening);
    EXPECT_FALSE(episode_calls[1].opening);
    EXPECT_FALSE(episode_calls[1].flag);
    EXPECT_EQ(menus::CurrentToplevelHost(), nullptr);
    EXPECT_TRUE(UnregisterMessageHook(record_episode, this));
}

TEST_F(MessageBox, TheQueriesTellAQuitBoxFromOtherBoxes) {
    EXPECT_FALSE(menus::IsMessageBoxOpen());
    EXPECT_FALSE(menus::IsQuitBoxOpen());
    auto box = open(u"Overwrite?", mb::yesno);
    EXPECT_TRUE(menus::IsMessageBoxOpen());
    EXPECT_FALSE(menus::IsQuitBoxOpen());
    // A quit box also counts as a message box, so both queries answer true while it is open.
    auto quit = open(u"Are you sure you want to exit?", mb::yesno, false, true);
    EXPECT_NE(dynamic_cast<menus::end_messagebox_t*>(quit.get()), nullptr);
    EXPECT_TRUE(menus::IsQuitBoxOpen());
    // The newest box takes the N and goes. The older one stays, so only the quit query turns
    // false.
    tap('N');
    EXPECT_EQ(results, std::vector<std::int32_t>{7}) << "the newest box answers";
    EXPECT_FALSE(menus::IsQuitBoxOpen());
    EXPECT_TRUE(menus::IsMessageBoxOpen());
}

// What counts is the answer and not the way it was given: No and Cancel sound alike by letter or
// by cancel, while Yes and a notice's OK make no sound. The silent flag mutes the sound but leaves
// the answer as it is.
TEST_F(MessageBox, CancelAndNoSoundTheDeclineUnlessTheBoxIsSilent) {
    // Two seconds: the sound still plays when the sounds are counted, and
    // its length tells it from its neighbours.
    constexpr std::uint32_t decline_seconds = 2, other_seconds = 3;
    write("sound/se002.wav", audio_fixtures::silent_wav(decline_seconds, 8000));
    write("sound/se001.wav", audio_fixtures::silent_wav(other_seconds, 8000));
    write("sound/se003.wav", audio_fixtures::silent_wav(other_seconds, 8000));
    open_sound();
    ProcessSettings().sound_level = 10000;
    struct row_t {
        const char* name;
        std::uint32_t flags;
        std::uint8_t key;  // 0: a cancel
        std::int32_t result;
        bool sounded;
    };
    const row_t rows[] = {
        {"No", mb::yesno, 'N', 7, true},
        {"a cancel answering No", mb::yesnocancel, 0, 7, true},
        {"a cancel answering Cancel", mb::okcancel, 0, 2, true},
        {"Yes", mb::yesno, 'Y', 6, false},
        {"a notice", mb::ok, 0, 1, false},
        {"No, silent", mb::yesno | menus::mb_flag::silent, 'N', 7, false},
        {"Cancel, silent", mb::okcancel | menus::mb_flag::silent, 0, 2, false},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        results.clear();
        // Sounds from earlier rows may still be in the list, so each row checks how much it grows
        // and not its total.
        const std::size_t before = shell::GetDirectSound()->sounds.size();
        auto box = open(u"Question?", r.flags);
        if (r.key)
            tap(r.key);
        else
            cancel(*box);
        EXPECT_EQ(results, std::vector<std::int32_t>{r.result});
        // Asserted so that back() below is sure to be the sound this row added.
        ASSERT_EQ(shell::GetDirectSound()->sounds.size(), before + (r.sounded ? 1 : 0));
        if (r.sounded) {
            double seconds = 0;
            ASSERT_FALSE(platform::hr::failed(shell::GetDirectSound()->sounds.back()->GetDuration(seconds)));
            EXPECT_DOUBLE_EQ(seconds, decline_seconds) << "se002 played";
        }
    }
}
