// The backlog view's rows and scrolling: bottom-aligned rows of a short
// backlog, every scroll key as one table over absolute queue indices (the
// oldest entry is not index 0 once old pages were dropped), and the key
// repeat that drives held keys and buttons; the frame's input of the view
// (keys, wheel, pad, buttons, the scroll-bar drag, the row hover and the
// voice replay) as the script process runs it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "backlog_fixture.h"
#include "adv/adv_runtime.h"
#include "adv/backlog.h"
#include "adv/backlog_view.h"
#include "adv/links.h"
#include "adv/message_pages.h"
#include "adv/message_windows.h"
#include "adv/scenario_joins.h"
#include "adv/script_process.h"
#include "adv/voices.h"
#include "app/neighbour_services.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/sound_front.h"
#include "app/sound_fixture.h"
#include "common/service_fakes.h"
#include "graphics/d3d_plane.h"
#include "olib/process.h"
#include "olib/shell_services.h"
#include "platform/input.h"
#include "platform/window.h"

namespace {

using adv::BacklogCursor;
using adv::BacklogQueueSpan;

// Old pages were dropped: the oldest entry has absolute index 7.
constexpr std::int32_t oldest = 7;

// Sets the row after the rows are filled, so a case starts on exactly the row it names. The row is
// not checked: a caller may name an empty one. With ten entries and top_offset 3, top is 10 and
// the rows hold 10 to 13.
BacklogCursor CursorAt(const BacklogQueueSpan& queue, std::int32_t top_offset, std::int32_t row) {
    BacklogCursor cursor;
    cursor.top = queue.oldest + top_offset;
    adv::FillBacklogRows(queue, cursor);
    cursor.selected_row = row;
    return cursor;
}

// Index -1 marks a row without an entry. Two entries at 7 and 8 leave rows 0 and 1 empty, so the
// first filled row is 2, while the result is 3 for a short and a full page alike and -1 for an
// empty queue.
TEST(BacklogViewRows, ShortBacklogFillsTheBottomRows) {
    const BacklogQueueSpan queue{oldest, 2};
    BacklogCursor cursor;
    cursor.top = oldest;
    EXPECT_EQ(adv::FillBacklogRows(queue, cursor), 3);
    EXPECT_EQ(cursor.rows, (std::array<std::int32_t, 4>{-1, -1, oldest, oldest + 1}));
    EXPECT_EQ(adv::FirstFilledBacklogRow(cursor), 2);

    // Nine entries are indices 7 to 15, so the newest full page starts at offset 9 - 4 = 5, index
    // 12.
    const BacklogQueueSpan full{oldest, 9};
    cursor.top = oldest + 5;
    EXPECT_EQ(adv::FillBacklogRows(full, cursor), 3);
    EXPECT_EQ(cursor.rows, (std::array<std::int32_t, 4>{12, 13, 14, 15}));

    // The cursor still holds 12 to 15 from the step before, so the -1 from FirstFilledBacklogRow
    // also shows that filling from an empty queue clears old rows.
    const BacklogQueueSpan empty{oldest, 0};
    EXPECT_EQ(adv::FillBacklogRows(empty, cursor), -1);
    EXPECT_EQ(adv::FirstFilledBacklogRow(cursor), -1);
}

// The target is an offset from the oldest entry, not an absolute index, and ends at entries minus
// the four rows. Ten entries give positions 0 to 6, so 99 lands on 6 and the last row shows index
// 16. The result is true only when the top moved, which is why asking for 6 again gives false.
TEST(BacklogViewRows, ScrollToClampsToTheQueue) {
    const BacklogQueueSpan queue{oldest, 10};
    BacklogCursor cursor = CursorAt(queue, 0, 3);
    EXPECT_TRUE(adv::ScrollBacklogCursorTo(queue, cursor, 99));
    EXPECT_EQ(cursor.top, oldest + 6);
    EXPECT_EQ(cursor.rows[3], oldest + 9);
    EXPECT_FALSE(adv::ScrollBacklogCursorTo(queue, cursor, 6));
    EXPECT_TRUE(adv::ScrollBacklogCursorTo(queue, cursor, -4));
    EXPECT_EQ(cursor.top, oldest);
    // Fewer entries than rows: the only position is 0.
    const BacklogQueueSpan few{oldest, 3};
    // Three entries give 3 - 4 = -1, held at 0. The request for 2 ends where the cursor already is
    // and counts as no move.
    BacklogCursor short_cursor = CursorAt(few, 0, 3);
    EXPECT_FALSE(adv::ScrollBacklogCursorTo(few, short_cursor, 2));
}

// The wheel has its own values because it passes another mode than the Up and Down keys: it moves
// the list first and the selection only when the list cannot move.
enum class Key { up, down, page_up, page_down, home, end, wheel_up, wheel_down };

// The cases fill this by position, so the field order is part of the table. entries is the queue
// length; want_shown is the opposite of the step's close flag.
struct ScrollCase {
    const char* name;
    std::int32_t entries, top, row;
    Key key;
    std::int32_t want_top, want_row;
    bool want_shown, want_sound, want_result;
};

// The last argument is the scroll mode: 0 steps the selection, 1 steps the list, 2 goes by three
// entries, 3 goes to the end of the queue in that direction.
adv::BacklogScrollStep Press(const BacklogQueueSpan& queue, BacklogCursor& cursor, Key key) {
    switch (key) {
    case Key::up: return adv::ScrollBacklogCursorUp(queue, cursor, 0);
    case Key::wheel_up: return adv::ScrollBacklogCursorUp(queue, cursor, 1);
    case Key::page_up: return adv::ScrollBacklogCursorUp(queue, cursor, 2);
    case Key::home: return adv::ScrollBacklogCursorUp(queue, cursor, 3);
    case Key::down: return adv::ScrollBacklogCursorDown(queue, cursor, 0);
    case Key::wheel_down: return adv::ScrollBacklogCursorDown(queue, cursor, 1);
    case Key::page_down: return adv::ScrollBacklogCursorDown(queue, cursor, 2);
    case Key::end: return adv::ScrollBacklogCursorDown(queue, cursor, 3);
    }
    // Each enumerator returns above; this line only gives the function a result for a value
    // outside the enum.
    return {};
}

// Ten entries make offset 6 the newest page. A page step is three entries, so one of the four rows
// stays in sight: from 1 it goes to 4. Where the list cannot move, the step goes to the selection:
// row 3 - 3 = 0 counts as a move, while from row 2 it is cut off at 0 and reports neither sound
// nor result. Position, sound and result are therefore checked apart.
TEST(BacklogViewScroll, KeysMoveTopSelectionAndClose) {
    // top is the offset from the oldest entry; shown false means the step closes the view.
    const std::vector<ScrollCase> cases = {
        // keyboard Up moves the selection and scrolls only at row 0
        {"up moves selection", 10, 3, 2, Key::up, 3, 1, true, true, true},
        {"up at row 0 scrolls", 10, 3, 0, Key::up, 2, 0, true, false, true},
        {"up at the oldest row", 10, 0, 0, Key::up, 0, 0, true, false, false},
        // the empty rows of a short backlog cannot be selected
        {"up into empty rows", 2, 0, 2, Key::up, 0, 2, true, true, true},
        // Up with the mouse flag moves the list and keeps the row
        {"wheel up scrolls list", 10, 3, 2, Key::wheel_up, 2, 2, true, false, true},
        {"wheel up at oldest moves selection", 10, 0, 2, Key::wheel_up, 0, 1, true, true, true},
        {"page up three entries", 10, 5, 3, Key::page_up, 2, 3, true, false, true},
        {"page up clamps at oldest", 10, 1, 3, Key::page_up, 0, 3, true, false, true},
        {"page up at oldest moves selection", 10, 0, 3, Key::page_up, 0, 0, true, true, true},
        {"page up at oldest reaching row 0", 10, 0, 2, Key::page_up, 0, 0, true, false, false},
        {"home", 10, 4, 3, Key::home, 0, 0, true, true, true},
        {"home on a short backlog", 2, 0, 3, Key::home, 0, 2, true, true, true},
        // Down closes only at the last row of the newest page
        {"down moves selection", 10, 6, 1, Key::down, 6, 2, true, true, true},
        {"down at row 3 scrolls", 10, 2, 3, Key::down, 3, 3, true, false, true},
        {"down at the newest row closes", 10, 6, 3, Key::down, 6, 3, false, false, false},
        {"down on a short backlog closes", 2, 0, 3, Key::down, 0, 3, false, false, false},
        {"wheel down scrolls list", 10, 2, 1, Key::wheel_down, 3, 1, true, false, true},
        {"wheel down at newest moves selection", 10, 6, 1, Key::wheel_down, 6, 2, true, true, true},
        {"page down three entries", 10, 1, 0, Key::page_down, 4, 0, true, false, true},
        {"page down on newest moves selection", 10, 6, 0, Key::page_down, 6, 3, true, true, true},
        {"page down on newest from row 2", 10, 6, 2, Key::page_down, 6, 3, true, false, false},
        {"page down on newest last row closes", 10, 6, 3, Key::page_down, 6, 3, false, false, false},
        {"end goes to newest", 10, 1, 0, Key::end, 6, 3, true, true, true},
        {"end selects the last row", 10, 6, 1, Key::end, 6, 3, true, true, true},
        {"end at the newest row closes", 10, 6, 3, Key::end, 6, 3, false, false, false},
    };
    // Each case builds its own queue and cursor, so the order of the table does not matter, and
    // the trace names the case that failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BacklogQueueSpan queue{oldest, c.entries};
        BacklogCursor cursor = CursorAt(queue, c.top, c.row);
        const auto step = Press(queue, cursor, c.key);
        EXPECT_EQ(cursor.top - oldest, c.want_top);
        EXPECT_EQ(cursor.selected_row, c.want_row);
        EXPECT_EQ(!step.close, c.want_shown);
        EXPECT_EQ(step.sound, c.want_sound);
        EXPECT_EQ(step.result, c.want_result);
        // The rows always follow the top.
        BacklogCursor refilled = cursor;
        // Refills a copy from the same top and compares. A step that changed top but left the old
        // rows in place would pass the checks above and fail here.
        adv::FillBacklogRows(queue, refilled);
        EXPECT_EQ(cursor.rows, refilled.rows);
    }
}

// Down on an empty queue must not ask to close, unlike Down at the newest row of a filled one. All
// four modes are run, since each takes its own way to the end of the queue.
TEST(BacklogViewScroll, EmptyQueueNeverMoves) {
    const BacklogQueueSpan queue{oldest, 0};
    BacklogCursor cursor;
    for (std::int32_t mode = 0; mode <= 3; ++mode) {
        EXPECT_FALSE(adv::ScrollBacklogCursorUp(queue, cursor, mode).result);
        const auto down = adv::ScrollBacklogCursorDown(queue, cursor, mode);
        EXPECT_FALSE(down.result);
        EXPECT_FALSE(down.close);
    }
}

// The view over the program's backlog, after old pages were dropped.
class BacklogViewOpen : public ::testing::Test {
protected:
    // The backlog and the system flags are program-wide and outlive a test, so they are put back
    // both before and after it.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Also called between the rows of the input table, where each row needs a new backlog and no
    // view left from the row before.
    static void reset() {
        backlog_fixture::forget_backlog();
        adv::StoreSystemFlag(adv::system_flag::disable_record, false);
    }
    // first_index is set before the pages are added, so the first gets index 7 and six pages run
    // from 7 to 12. Call it once on an empty backlog: a second call would set first_index again
    // under the pages already there.
    static void add_pages(int count) {
        auto& b = adv::GetBacklog();
        b.first_index = oldest;
        for (int i = 0; i < count; ++i) adv::AddBacklogText(u"page", {}, {}, {});
    }
};

// Six pages allow tops at offsets 0 to 2, so the newest page starts at offset 2. The steps build
// on each other, from the open view through its closing to the view that replaces it.
TEST_F(BacklogViewOpen, OpensOnTheNewestOrOldestPageAndClosesPastTheNewest) {
    add_pages(6);
    adv::OpenBacklogView(false);
    adv::BacklogView* view = adv::CurrentBacklogView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(adv::IsBacklogShown());
    EXPECT_EQ(view->top, oldest + 2);
    EXPECT_EQ(view->selected_row, 3);
    EXPECT_TRUE(adv::HasBacklogRow(0));
    EXPECT_FALSE(adv::HasBacklogRow(4));
    // A shown view stays as it is.
    adv::OpenBacklogView(true);
    EXPECT_EQ(adv::CurrentBacklogView(), view);

    // A page up of three entries from offset 2 stops at 0 and still counts as a move.
    EXPECT_TRUE(adv::ScrollBacklogUp(2));
    EXPECT_EQ(view->top, oldest);
    EXPECT_TRUE(adv::ScrollBacklogTo(1));
    EXPECT_EQ(view->rows[0], oldest + 1);
    // Mode 3 also selects the last row. The close below depends on that, because Down closes only
    // from row 3 of the newest page.
    EXPECT_TRUE(adv::ScrollBacklogDown(3));
    EXPECT_EQ(view->top, oldest + 2);
    // Down at the newest row closes; the object stays for its fade.
    EXPECT_FALSE(adv::ScrollBacklogDown(0));
    EXPECT_FALSE(adv::IsBacklogShown());
    EXPECT_EQ(adv::CurrentBacklogView(), view);
    // A view that is closing is still reachable through CurrentBacklogView, but it no longer takes
    // a scroll.
    EXPECT_FALSE(adv::ScrollBacklogDown(0));

    // Opening while it fades out replaces it; at-oldest selects the oldest page.
    adv::OpenBacklogView(true);
    // The pointer is fetched again because the view it pointed to has been replaced and must not
    // be read any more.
    view = adv::CurrentBacklogView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->shown);
    EXPECT_EQ(view->top, oldest);
    EXPECT_EQ(view->selected_row, 0);
}

// Opening at the oldest page selects the first filled row, not row 0: two pages sit in rows 2 and
// 3, so the selection starts at 2.
TEST_F(BacklogViewOpen, AShortBacklogSelectsOnlyItsRows) {
    add_pages(2);
    adv::OpenBacklogView(true);
    ASSERT_NE(adv::CurrentBacklogView(), nullptr);
    EXPECT_EQ(adv::CurrentBacklogView()->selected_row, 2);
    EXPECT_FALSE(adv::HasBacklogRow(1));
    EXPECT_TRUE(adv::HasBacklogRow(2));
    EXPECT_TRUE(adv::HasBacklogRow(3));
}

class BacklogKeyRepeat : public ::testing::Test {
protected:
    // The repeat timing belongs to the shared input device, so the old values are kept for
    // TearDown.
    void SetUp() override {
        saved_delay_ = DIApplication.repeat_delay;
        saved_interval_ = DIApplication.repeat_interval;
        // Both 0.5 and 0.125 are exact in binary, as are the steps that add up to them in the
        // test, so a repeat falls on the expected step without rounding error.
        DIApplication.repeat_delay = 0.5;
        DIApplication.repeat_interval = 0.125;
    }
    void TearDown() override {
        DIApplication.repeat_delay = saved_delay_;
        DIApplication.repeat_interval = saved_interval_;
    }
    double saved_delay_ = 0, saved_interval_ = 0;
};

// After the press the held time goes 0.25, 0.375, 0.5, and the repeat fires on reaching the delay.
// From then on two steps of 0.0625 make one interval of 0.125.
TEST_F(BacklogKeyRepeat, FiresAtOnceAfterTheDelayAndAtEachInterval) {
    adv::KeyRepeat repeat;
    constexpr std::uint16_t up = adv::backlog_key::up, down = adv::backlog_key::down;
    EXPECT_EQ(repeat.Step(0.1, up), up);
    EXPECT_EQ(repeat.Step(0.25, up), 0);
    EXPECT_EQ(repeat.Step(0.125, up), 0);
    EXPECT_EQ(repeat.Step(0.125, up), up);  // 0.5 s held
    EXPECT_EQ(repeat.Step(0.0625, up), 0);
    EXPECT_EQ(repeat.Step(0.0625, up), up);  // then every interval
    // Another key fires at once and waits the full delay again.
    EXPECT_EQ(repeat.Step(0.0625, down), down);
    // A quarter second is two intervals but only half the delay, so silence here shows that the
    // new key did not inherit the repeating state of the old one.
    EXPECT_EQ(repeat.Step(0.25, down), 0);
    // Releasing and pressing again fires at once.
    EXPECT_EQ(repeat.Step(0.01, 0), 0);
    EXPECT_EQ(repeat.Step(0.01, down), down);
    repeat.Reset();
    // Reset makes a key that is still held count as a new press, even in a step that takes no
    // time.
    EXPECT_EQ(repeat.Step(0.0, down), down);
}

namespace vk = platform::input::vk;

// The frame's input of the view over a page that waits in a shown window,
// with the Script process on top and a 1280 × 720 scene (rows 180 high).
class BacklogInputTest : public BacklogViewOpen {
protected:
    // Builds the state in which Up can open the view. The base fixture runs first so the backlog
    // is empty, and the global states are cleared before the window, process and fakes are put on
    // top of them.
    void SetUp() override {
        BacklogViewOpen::SetUp();
        GameViewportRect = {};
        ClientDrawRect = {0, 0, 1280, 720};
        adv::ResetMessageWindows(false);
        adv::ResetScenarioJoins();
        adv::ResetSystemFlags();
        adv::ClearLinks();
        adv::Links().active = false;
        // A full copy is taken before the first change, so TearDown can undo whatever a test does
        // to the settings, such as the voice level.
        saved_settings_ = ProcessSettings();
        ProcessSettings().AdvEffectEnable = 0;
        // Window 0 is shown, has a target and one line of text, and page_waits is set: together
        // they are the waiting page over which the view may open.
        auto& w = adv::MessageWindows().windows[0];
        w.fade_state = adv::MessageWindowRecord::shown;
        w.render_target.reset(new graphics::D3DTexture());
        w.page_lines = 1;
        adv::MessageWindows().page_waits = true;
        script_ = new CProcess("Script");
        auto& sound = test_services::install_fake<test_services::fake_sound_t>(SoundService);
        sound.play = [this](std::u16string_view name) { sounds_.emplace_back(name); };
        auto& sh = test_services::install_fake<test_services::fake_shell_t>(ShellService);
        // Reports the same point that frame() passes in, so code that asks the shell for the
        // cursor agrees with the argument. The comma expression assigns both coordinates and
        // returns true.
        sh.cursor = [this](std::int32_t& x, std::int32_t& y) { return x = cursor_x_, y = cursor_y_, true; };
        sh.active = [] { return MainWindowHandle; };
        // Keeps only the message number and delivers nothing, so a test can check what was posted
        // without a window acting on it.
        sh.post = [this](window_handle_t, std::uint32_t message, std::uintptr_t, std::intptr_t) {
            posted_.push_back(message);
            return true;
        };
        auto& cursor = test_services::install_fake<test_services::fake_cursor_t>(CursorService);
        cursor.mode = [](std::int32_t) {};
        SetCursorMode(1);
        saved_delay_ = DIApplication.repeat_delay;
        saved_interval_ = DIApplication.repeat_interval;
        DIApplication.repeat_delay = 0.5;
        DIApplication.repeat_interval = 0.125;
        DIApplication.Update(true);
        adv::ScriptRuntime() = {};
    }
    void TearDown() override {
        // Keys are released before the last frame, and that frame runs while the Script process
        // and the fakes still exist.
        release();
        frame(0.0);  // the view's key repeat forgets this test's keys
        delete script_;
        adv::ClearLinks();
        adv::Links().active = false;
        adv::ResetMessageWindows(false);
        adv::ResetScenarioJoins();
        adv::ResetSystemFlags();
        adv::ScriptRuntime() = {};
        DIApplication.repeat_delay = saved_delay_;
        DIApplication.repeat_interval = saved_interval_;
        ProcessSettings() = saved_settings_;
        // The fakes hold lambdas that capture this fixture, so they must be gone before it is
        // destroyed.
        test_services::uninstall_all_services();
        DIApplication.Update(true);
        BacklogViewOpen::TearDown();
    }
    // Ten pages; the view opened on the newest, its last row selected.
    void open(int pages = 10) {
        // Ten pages put the newest page at offset 6, the number the input tests count from.
        add_pages(pages);
        adv::OpenBacklogView(false);
        // A failed ASSERT returns only from this helper, not from the test that called it.
        ASSERT_TRUE(adv::IsBacklogShown());
        // Drops whatever opening played, so a test compares only the sounds of its own input.
        sounds_.clear();
    }
    // Sets one key in the current and the previous device state. Without held_before it reads as a
    // fresh press, with it as a key held on. frame() does not advance these states, so a key stays
    // down until it is set again or released.
    static void key(std::uint8_t code, bool held_before = false) {
        DIApplication.keys[code] = 0x80;
        DIApplication.previous_keys[code] = held_before ? 0x80 : 0;
    }
    // The pair gives the button's edge: true, false is a click, true, true a held button, false,
    // true the release.
    static void mouse(bool now, bool before) {
        DIApplication.mouse.buttons[0] = now ? 0x80 : 0;
        DIApplication.previous_mouse.buttons[0] = before ? 0x80 : 0;
    }
    // Clears both states, so that the next press is a new one. The wheel accumulator is cleared
    // too, but not wheel_cooldown, which the input table resets itself.
    static void release() {
        for (auto& k : DIApplication.keys) k = 0;
        for (auto& k : DIApplication.previous_keys) k = 0;
        mouse(false, false);
        DIApplication.pad = {};
        DIApplication.previous_pad = {};
        adv::ScriptRuntime().wheel = 0;
    }
    // One frame of the view's input at the cursor; the frame time after it.
    double frame(double dt = 0.016) {
        // The flag is cleared first so it speaks for this frame alone. dt is a local copy that
        // BacklogInput can change, and the changed value is what comes back.
        handled_ = false;
        adv::BacklogInput(cursor_x_, cursor_y_, dt, handled_);
        return dt;
    }
    // Dereferences without a check, so call it only once a view exists. A view that has just
    // closed still counts, because its object stays for the fade.
    adv::BacklogView& view() { return *adv::CurrentBacklogView(); }

    CProcess* script_ = nullptr;
    std::vector<std::u16string> sounds_;
    std::vector<std::uint32_t> posted_;
    std::int32_t cursor_x_ = 1279, cursor_y_ = 0;  // over the scroll bar's column, no row
    bool handled_ = false;
    double saved_delay_ = 0, saved_interval_ = 0;
    Settings saved_settings_;
};

// One value for each way of input, over keyboard, wheel and pad, so the table can show that
// different devices lead to the same step.
enum class Input { up, down, page_down, home, end, escape, back, wheel_up, wheel_down, stick_up, pad_cancel };

// Writes only the current state and relies on release() having cleared the previous one, which
// makes each input a fresh press. The wheel values lie one past the threshold in either direction,
// and pushing the stick up is negative.
void Give(Input input) {
    switch (input) {
    case Input::up: DIApplication.keys[vk::up] = 0x80; break;
    case Input::down: DIApplication.keys[vk::numpad0 + 2] = 0x80; break;
    case Input::page_down: DIApplication.keys[vk::next] = 0x80; break;
    case Input::home: DIApplication.keys[vk::home] = 0x80; break;
    case Input::end: DIApplication.keys[vk::end] = 0x80; break;
    case Input::escape: DIApplication.keys[vk::escape] = 0x80; break;
    case Input::back: DIApplication.keys[vk::back] = 0x80; break;
    case Input::wheel_up: adv::ScriptRuntime().wheel = DIApplication.wheel_threshold + 1; break;
    case Input::wheel_down: adv::ScriptRuntime().wheel = -DIApplication.wheel_threshold - 1; break;
    case Input::stick_up: DIApplication.pad.stick_y = -DIApplication.axis_max; break;
    case Input::pad_cancel: DIApplication.pad.joy.buttons[1] = 0x80; break;
    }
}

// In this table se004 goes with a moved selection and se002 with closing, while scrolling the list
// is silent. Page down from row 1 is silent as well: 1 + 3 passes the last row, so the selection
// is cut off at 3.
TEST_F(BacklogInputTest, EachInputScrollsOrClosesWithItsSound) {
    // want_sounds is the full list in order, so an extra sound fails a row just as a missing one
    // does.
    struct row_t {
        const char* name;
        std::int32_t top, row;  // top as the offset from the oldest page
        Input input;
        std::int32_t want_top, want_row;
        bool want_shown;
        std::vector<std::u16string> want_sounds;
    };
    const std::vector<row_t> rows = {
        {"up moves the selection", 6, 3, Input::up, 6, 2, true, {u"se004"}},
        {"the stick moves it too", 6, 3, Input::stick_up, 6, 2, true, {u"se004"}},
        {"wheel up scrolls the list and keeps the row", 6, 3, Input::wheel_up, 5, 3, true, {}},
        {"wheel down scrolls the list", 2, 1, Input::wheel_down, 3, 1, true, {}},
        {"home goes to the oldest page", 6, 3, Input::home, 0, 0, true, {u"se004"}},
        {"end goes to the newest page", 1, 0, Input::end, 6, 3, true, {u"se004"}},
        {"page down on the newest page moves down", 6, 1, Input::page_down, 6, 3, true, {}},
        {"down at the newest row closes", 6, 3, Input::down, 6, 3, false, {u"se002"}},
        {"page down at the newest row closes", 6, 3, Input::page_down, 6, 3, false, {u"se002"}},
        {"end at the newest row closes", 6, 3, Input::end, 6, 3, false, {u"se002"}},
        {"escape closes", 2, 1, Input::escape, 2, 1, false, {u"se002"}},
        {"backspace closes", 2, 1, Input::back, 2, 1, false, {u"se002"}},
        {"pad button 1 closes", 2, 1, Input::pad_cancel, 2, 1, false, {u"se002"}},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        // The view may have been closed by the row before; it is dropped with the backlog and a
        // new one opened.
        reset();
        open();
        release();
        // An empty frame lets the key repeat see everything released. Without it, the stick after
        // the Up key could count as one long hold and not fire.
        frame(0.0);
        (void)adv::ScrollBacklogTo(r.top);
        ASSERT_EQ(view().top - oldest, r.top);
        // Set after the scroll, which must not have the last word on the starting row.
        view().selected_row = r.row;
        sounds_.clear();
        // A closing row leaves 0.5 here, which would spoil the check of the next row that stays
        // open.
        adv::ScriptRuntime().wheel_cooldown = 0.0;
        Give(r.input);
        frame();
        EXPECT_EQ(view().top - oldest, r.want_top);
        EXPECT_EQ(view().selected_row, r.want_row);
        EXPECT_EQ(adv::IsBacklogShown(), r.want_shown);
        EXPECT_EQ(sounds_, r.want_sounds);
        // Closing takes the frame's input and keeps the wheel from advancing.
        EXPECT_EQ(handled_, !r.want_shown);
        EXPECT_EQ(adv::ScriptRuntime().wheel_cooldown, r.want_shown ? 0.0 : 0.5);
        release();
    }
}

// From offset 6 two notches in two frames reach 5 and then 4. The frames are 0.016 s apart, far
// below the 0.5 s repeat delay, so a wheel that went through the key repeat would stop at 5.
TEST_F(BacklogInputTest, AWheelStepFiresEveryFrameAndResetsTheAccumulator) {
    open();
    Give(Input::wheel_up);
    frame();
    EXPECT_EQ(view().top, oldest + 5);
    // After an upward step the accumulator is left at minus the offset, not at zero.
    EXPECT_EQ(adv::ScriptRuntime().wheel, -DIApplication.wheel_offset);
    // The next notch does not wait for the key repeat.
    adv::ScriptRuntime().wheel = DIApplication.wheel_threshold + 1;
    frame();
    EXPECT_EQ(view().top, oldest + 4);
}

// The selection goes 3, 2 on the press, stays at 2 after 0.3 s, reaches 1 at 0.5 s and 0 one
// interval later.
TEST_F(BacklogInputTest, HeldKeysRepeatWithTheDevicesTiming) {
    open();
    view().selected_row = 3;
    ASSERT_TRUE(adv::ScrollBacklogTo(0));
    key(vk::up);
    frame(0.1);
    EXPECT_EQ(view().selected_row, 2);
    // From here the key is marked as held in both states, so only the repeat can move the
    // selection.
    key(vk::up, true);
    frame(0.3);
    EXPECT_EQ(view().selected_row, 2);
    frame(0.2);  // 0.5 s held: the first repeat
    EXPECT_EQ(view().selected_row, 1);
    frame(0.125);
    EXPECT_EQ(view().selected_row, 0);
}

// The press that opens the view does not also move in it: the selection is still on row 3, the
// newest page. Three pages fill rows 1 to 3.
TEST_F(BacklogInputTest, UpWhileAPageWaitsOpensTheView) {
    add_pages(3);
    key(vk::up);
    frame();
    ASSERT_TRUE(adv::IsBacklogShown());
    EXPECT_EQ(sounds_, std::vector<std::u16string>{u"se001"});
    EXPECT_EQ(view().selected_row, 3);
    adv::CloseBacklogView();
}

TEST_F(BacklogInputTest, NothingOpensWhileLinksExistOrInputIsDisabled) {
    add_pages(3);
    adv::Links().links.push_back({});
    key(vk::up);
    frame();
    EXPECT_FALSE(adv::IsBacklogShown());
    // The links go before the flag is set, so the second half does not rest on them.
    adv::ClearLinks();
    adv::StoreSystemFlag(adv::system_flag::disable_input, true);
    frame();
    EXPECT_FALSE(adv::IsBacklogShown());
    EXPECT_TRUE(sounds_.empty());
}

// A save or load menu over the page keeps the view shut, as the system menu does.
TEST_F(BacklogInputTest, NothingOpensWhileASaveOrLoadMenuIsOpen) {
    // The system menu always reports closed, which leaves the save and load answer as the one
    // thing that changes between the two attempts.
    struct menus_t : shell::null_system_menu_service_t {
        bool save_load_open = true;
        bool save_load_menu_open() override { return save_load_open; }
        bool system_menu_open() override { return false; }
    };
    // The test keeps its own shared pointer so it can change the answer after the service is
    // installed.
    const auto menus = std::make_shared<menus_t>();
    shell::SystemMenuService.install(menus);
    add_pages(3);
    // With no view shown, scrolling up is a request to open one. It returns false whether or not
    // the view opens, so only IsBacklogShown tells the two outcomes apart.
    EXPECT_FALSE(adv::ScrollBacklogUp(0));
    EXPECT_FALSE(adv::IsBacklogShown());
    menus->save_load_open = false;
    EXPECT_FALSE(adv::ScrollBacklogUp(0));
    EXPECT_TRUE(adv::IsBacklogShown());
    adv::CloseBacklogView();
}

TEST_F(BacklogInputTest, TheFrameTimeStandsStillOnlyWhileTheViewIsShown) {
    add_pages(3);
    EXPECT_EQ(frame(0.016), 0.016);
    adv::OpenBacklogView(false);
    // The literal is the smallest positive normal double, the same value as numeric_limits::min()
    // below. Time nearly stops but stays above zero, while a frame of zero stays zero.
    EXPECT_EQ(frame(0.016), 2.2250738585072014e-308);
    EXPECT_EQ(frame(0.016), std::numeric_limits<double>::min());
    EXPECT_EQ(frame(0.0), 0.0);
    adv::CloseBacklogView();
    // A view that is closed but still fading no longer holds the time, so the frame gets its 0.016
    // back.
    EXPECT_EQ(frame(0.016), 0.016);
}

// Checks the way from BacklogInput to the rest of the process frame. The capture clock starts at
// zero and adds the frame time once, so it would read 0.016 if Update went on with the time it was
// given.
TEST_F(BacklogInputTest, TheScriptProcessFramePassesTheStillTimeOn) {
    add_pages(3);
    adv::OpenBacklogView(false);
    auto& r = adv::ScriptRuntime();
    r.input_block = 0.0;
    r.capture_interval = 1.0;  // its clock runs on the frame time the frame ends with
    auto* process = new adv::CScriptProcess(0);
    process->Update(0.016);
    delete process;
    EXPECT_EQ(r.capture_clock, 2.2250738585072014e-308);
}

// Rows are 180 high, so y 200 and y 210 both fall in row 1. Only the second selects it, because a
// cursor that has not moved since the view learned its place must not take the selection from the
// keyboard.
TEST_F(BacklogInputTest, HoverSelectsARowAndAClickOnTheSelectedRowReplaysWithoutSound) {
    open();
    // The first frame only learns where the cursor is.
    cursor_x_ = 640;
    cursor_y_ = 200;  // row 1
    frame();
    EXPECT_EQ(view().selected_row, 3);
    cursor_y_ = 210;
    frame();
    EXPECT_EQ(view().selected_row, 1);
    EXPECT_EQ(sounds_, std::vector<std::u16string>{u"se004"});
    // The scroll bar's column is no row.
    cursor_x_ = 1280 - 166;
    cursor_y_ = 600;
    // At y 600 the row would be 600 / 180 = 3, so a selection still at 1 shows that the column was
    // left out.
    frame();
    EXPECT_EQ(view().selected_row, 1);
    // A click on the selected row takes the input for the replay, silently.
    ProcessSettings().voice_level = 10000;
    sounds_.clear();
    cursor_x_ = 640;
    cursor_y_ = 210;
    // The cursor is back over row 1, already selected, so the move itself makes no sound. These
    // pages were added without a voice name: what is checked is that the click is taken, not that
    // something plays.
    mouse(true, false);
    frame();
    EXPECT_TRUE(handled_);
    EXPECT_TRUE(sounds_.empty());
    // Enter replays the selected row as well; a plain frame does not.
    mouse(false, false);
    frame();
    EXPECT_FALSE(handled_);
    key(vk::return_);
    frame();
    EXPECT_TRUE(handled_);
}

// A held button follows the same timing as a key: offset 3 goes to 2 on the click, stays there at
// 0.3 s and reaches 1 at 0.5 s.
TEST_F(BacklogInputTest, AHeldScrollButtonRepeatsAndSlidingOntoTheOtherDoesNothing) {
    open();
    ASSERT_TRUE(adv::ScrollBacklogTo(3));
    // Buttons as their pictures would place them.
    for (adv::BacklogScrollButton* b : {&view().up_button, &view().down_button}) {
        b->plane = std::make_shared<graphics::D3DPlane>();
        b->visible = true;
        b->left = 1240;
        b->right = 1280;
        b->top = b->is_up ? 0 : 700;
        b->bottom = b->is_up ? 20 : 720;
    }
    cursor_x_ = 1260;
    cursor_y_ = 10;
    mouse(true, false);
    frame(0.1);
    EXPECT_EQ(view().top, oldest + 2);
    mouse(true, true);
    frame(0.3);
    EXPECT_EQ(view().top, oldest + 2);
    frame(0.2);
    EXPECT_EQ(view().top, oldest + 1);
    cursor_y_ = 710;  // onto the down button, still held
    // Two frames of 0.5 s are more than enough for a repeat, so an unchanged top shows that the
    // hold belongs to the button it began on.
    frame(0.5);
    frame(0.5);
    EXPECT_EQ(view().top, oldest + 1);
    // A fresh click there scrolls down.
    mouse(true, false);
    frame(0.1);
    EXPECT_EQ(view().top, oldest + 2);
    // A click the view refuses is heard: up at the oldest page with the selection at row 0.
    ASSERT_TRUE(adv::ScrollBacklogTo(0));
    view().selected_row = 0;
    // Set again after the scroll, so the click does not depend on what reaching the oldest page
    // does to the button.
    view().up_button.visible = true;
    sounds_.clear();
    cursor_y_ = 10;
    // A frame with the button up comes first, so that the next one is a new click and not the old
    // hold.
    mouse(false, false);
    frame(0.1);
    mouse(true, false);
    frame(0.1);
    EXPECT_EQ(sounds_, std::vector<std::u16string>{u"se001"});
}

// The position is the distance from the press times 6 / 600, rounded: 200 px give 2, 240 px give
// 2.4 and so 2, 250 px give 2.5 and so 3.
TEST_F(BacklogInputTest, DraggingTheThumbScrollsToThePositionUnderIt) {
    open();
    ASSERT_TRUE(adv::ScrollBacklogTo(0));
    auto& bar = view().scroll_bar;
    // A track from 100, 600 long, for positions 0 … 6; the thumb 20 high.
    bar.shown = true;
    bar.range = 6;
    bar.position = 0;
    bar.track_top = 100;
    bar.track_length = 600;
    // The shape is relative to the thumb's centre. At position 0 the centre is at 100 and the
    // thumb covers 90 to 110, which is why the track rectangle reaches 10 past either end of the
    // 600.
    bar.thumb_shape = {1240, -10, 1280, 10};
    bar.track = {1240, 90, 1280, 710};
    // Must follow the fields above, since the thumb is placed from them; the press at y 100 then
    // meets its middle.
    bar.PlaceThumb();
    cursor_x_ = 1260;
    cursor_y_ = 100;
    mouse(true, false);
    frame();
    ASSERT_TRUE(bar.dragging());
    EXPECT_EQ(bar.drag_origin, 100);
    // The aside cases count from the thumb's left edge at 1240: 426 px away returns to the start,
    // 425 px still follows. There 650 gives 550 * 6 / 600 = 5.5, rounded up to 6.
    struct step_t {
        std::int32_t x, y, want_position;
    } steps[] = {
        {1260, 300, 2},          // 200 px of 600 for 6 positions
        {1260, 340, 2},          // 2.4 rounds down
        {1260, 350, 3},          // 2.5 rounds up
        {1240 - 426, 350, 0},    // too far aside: back where it started
        {1240 - 425, 650, 6},
        {1260, 2000, 6},         // past the end: the last position
    };
    for (const step_t& s : steps) {
        cursor_x_ = s.x;
        cursor_y_ = s.y;
        mouse(true, true);
        frame();
        EXPECT_EQ(view().top - oldest, s.want_position) << s.y;
        // Going too far aside puts the list back but does not end the drag, so the next step can
        // pick it up again.
        EXPECT_TRUE(bar.dragging());
    }
    mouse(false, true);
    frame();
    EXPECT_FALSE(bar.dragging());
    // Letting go keeps the last position; only moving aside while held takes it back.
    EXPECT_EQ(view().top - oldest, 6);
}

// A direct OpenBacklogView works although a link exists; links keep only the input from opening
// the view.
TEST_F(BacklogInputTest, OpeningReleasesTheHighlightedLinkAndClosingPostsAMouseMove) {
    add_pages(3);
    auto& links = adv::Links();
    links.links.push_back({});
    links.active = true;
    links.current = 0;
    adv::OpenBacklogView(false);
    EXPECT_EQ(links.current, -1);
    // Cleared after opening, so the comparison asks for exactly one message, posted by the close.
    posted_.clear();
    adv::CloseBacklogView();
    EXPECT_EQ(posted_, std::vector<std::uint32_t>{platform::window::wm::mousemove});
}

// The voice replay on the sound output, with a voice file in the voice folder.
class BacklogReplayTest : public SoundTest {
protected:
    // The sound output is opened before the voices are touched, and the voice file is written
    // before the page that names it is replayed. The single page lies in row 3, which opening on
    // the newest page also selects.
    void SetUp() override {
        SoundTest::SetUp();
        open_sound();
        adv::StopAllVoices();
        adv::ResetScenarioJoins();
        adv::ResetSystemFlags();
        adv::SavePoints() = {};
        ComputeChannelLevels(ProcessSettings());
        write("voice/Me01.wav", flat_wav(1, 8000, 16000, 0));
        auto& b = adv::GetBacklog();
        // The view goes before the entries, so no view is left over rows whose entries are gone;
        // TearDown keeps the same order.
        b.view.reset();
        b.entries.clear();
        adv::AddBacklogText(u"page", u"", u"Me01", u"");
        adv::OpenBacklogView(false);
    }
    void TearDown() override {
        adv::GetBacklog().view.reset();
        adv::GetBacklog().entries.clear();
        adv::StopAllVoices();
        adv::SavePoints() = {};
        DIApplication.Update(true);
        SoundTest::TearDown();
    }
};

// Runs the path from the Enter key through the selected row to a playing voice. The voice plays as
// @@Me01, not Me01, so a replay can be told from the same voice played by the script.
TEST_F(BacklogReplayTest, EnterReplaysTheSelectedPagesVoiceUnderTheReplayName) {
    ASSERT_TRUE(adv::IsBacklogShown());
    ASSERT_TRUE(adv::BacklogRowHasVoice(3));
    DIApplication.keys[vk::return_] = 0x80;
    DIApplication.previous_keys[vk::return_] = 0;
    double dt = 0.016;
    bool handled = false;
    // The cursor lies outside the scene at -1, -1, so no hover can change the selected row before
    // Enter acts on it.
    adv::BacklogInput(-1, -1, dt, handled);
    EXPECT_TRUE(handled);
    ASSERT_EQ(adv::Voices().playing.size(), 1u);
    EXPECT_EQ(adv::Voices().playing.front()->name(), u"@@Me01");
    EXPECT_FALSE(adv::Voices().backlog_replay);
    // The next voice to start stops the replay first.
    EXPECT_EQ(adv::SavePoints().page_end_mark, 1);
}

}  // namespace
