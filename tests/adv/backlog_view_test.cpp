// The backlog view's rows and scrolling: bottom-aligned rows of a short
// backlog, every scroll key as one table over absolute queue indices (the
// oldest entry is not index 0 once old pages were dropped), and the key
// repeat that drives held keys and buttons.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "adv/adv_runtime.h"
#include "adv/backlog.h"
#include "adv/backlog_view.h"
#include "olib/shell_services.h"

namespace {

using adv::BacklogCursor;
using adv::BacklogQueueSpan;

// Old pages were dropped: the oldest entry has absolute index 7.
constexpr std::int32_t oldest = 7;

BacklogCursor CursorAt(const BacklogQueueSpan& queue, std::int32_t top_offset, std::int32_t row) {
    BacklogCursor cursor;
    cursor.top = queue.oldest + top_offset;
    adv::FillBacklogRows(queue, cursor);
    cursor.selected_row = row;
    return cursor;
}

TEST(BacklogViewRows, ShortBacklogFillsTheBottomRows) {
    const BacklogQueueSpan queue{oldest, 2};
    BacklogCursor cursor;
    cursor.top = oldest;
    EXPECT_EQ(adv::FillBacklogRows(queue, cursor), 3);
    EXPECT_EQ(cursor.rows, (std::array<std::int32_t, 4>{-1, -1, oldest, oldest + 1}));
    EXPECT_EQ(adv::FirstFilledBacklogRow(cursor), 2);

    const BacklogQueueSpan full{oldest, 9};
    cursor.top = oldest + 5;
    EXPECT_EQ(adv::FillBacklogRows(full, cursor), 3);
    EXPECT_EQ(cursor.rows, (std::array<std::int32_t, 4>{12, 13, 14, 15}));

    const BacklogQueueSpan empty{oldest, 0};
    EXPECT_EQ(adv::FillBacklogRows(empty, cursor), -1);
    EXPECT_EQ(adv::FirstFilledBacklogRow(cursor), -1);
}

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
    BacklogCursor short_cursor = CursorAt(few, 0, 3);
    EXPECT_FALSE(adv::ScrollBacklogCursorTo(few, short_cursor, 2));
}

enum class Key { up, down, page_up, page_down, home, end, wheel_up, wheel_down };

struct ScrollCase {
    const char* name;
    std::int32_t entries, top, row;
    Key key;
    std::int32_t want_top, want_row;
    bool want_shown, want_sound, want_result;
};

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
    return {};
}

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
        adv::FillBacklogRows(queue, refilled);
        EXPECT_EQ(cursor.rows, refilled.rows);
    }
}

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
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        auto& b = adv::GetBacklog();
        b.view.reset();
        b.entries.clear();
        b.first_index = 0;
        adv::ClearBacklogEntry(b.open_entry);
        adv::StoreSystemFlag(adv::system_flag::disable_record, false);
    }
    static void add_pages(int count) {
        auto& b = adv::GetBacklog();
        b.first_index = oldest;
        for (int i = 0; i < count; ++i) adv::AddBacklogText(u"page", {}, {}, {});
    }
};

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

    EXPECT_TRUE(adv::ScrollBacklogUp(2));
    EXPECT_EQ(view->top, oldest);
    EXPECT_TRUE(adv::ScrollBacklogTo(1));
    EXPECT_EQ(view->rows[0], oldest + 1);
    EXPECT_TRUE(adv::ScrollBacklogDown(3));
    EXPECT_EQ(view->top, oldest + 2);
    // Down at the newest row closes; the object stays for its fade.
    EXPECT_FALSE(adv::ScrollBacklogDown(0));
    EXPECT_FALSE(adv::IsBacklogShown());
    EXPECT_EQ(adv::CurrentBacklogView(), view);
    EXPECT_FALSE(adv::ScrollBacklogDown(0));

    // Opening while it fades out replaces it; at-oldest selects the oldest page.
    adv::OpenBacklogView(true);
    view = adv::CurrentBacklogView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->shown);
    EXPECT_EQ(view->top, oldest);
    EXPECT_EQ(view->selected_row, 0);
}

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
    void SetUp() override {
        saved_delay_ = DIApplication.repeat_delay;
        saved_interval_ = DIApplication.repeat_interval;
        DIApplication.repeat_delay = 0.5;
        DIApplication.repeat_interval = 0.125;
    }
    void TearDown() override {
        DIApplication.repeat_delay = saved_delay_;
        DIApplication.repeat_interval = saved_interval_;
    }
    double saved_delay_ = 0, saved_interval_ = 0;
};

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
    EXPECT_EQ(repeat.Step(0.25, down), 0);
    // Releasing and pressing again fires at once.
    EXPECT_EQ(repeat.Step(0.01, 0), 0);
    EXPECT_EQ(repeat.Step(0.01, down), down);
    repeat.Reset();
    EXPECT_EQ(repeat.Step(0.0, down), down);
}

}  // namespace
