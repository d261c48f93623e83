#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "app/shell_state.h"
#include "common/service_fakes.h"
#include "menus/title_process.h"
#include "olib/shell_services.h"
#include "platform/input.h"
#include "platform/window.h"

namespace win = platform::window;
namespace wm = win::wm;
namespace vk = platform::input::vk;
using menus::CCursor;
using menus::TitleItem;

namespace {

constexpr std::uint8_t down = platform::input::key_down;

using xy_t = std::pair<std::int32_t, std::int32_t>;
xy_t xy(win::point_t p) { return {p.x, p.y}; }

struct posted_t {
    std::uint32_t message;
    win::wparam_t wparam;
    xy_t at;
    bool operator==(const posted_t&) const = default;
};
void PrintTo(const posted_t& p, std::ostream* out) {
    *out << "{message 0x" << std::hex << p.message << std::dec << ", wparam " << p.wparam << ", at " << p.at.first
         << "," << p.at.second << "}";
}

// A pointer the test places, posted messages read back from the queue
// (the main window is null: they arrive as thread messages), the system's
// Ctrl key as the test holds it, and a fresh input record.
class TitleNavigation : public ::testing::Test {
protected:
    void SetUp() override {
        drain();
        DIApplication = CDIApplication{};
        DIApplication.repeat_delay = 0.5;
        DIApplication.repeat_interval = 0.125;
        shell::Shell().main_window = nullptr;
        auto& shell = test_services::fake<test_services::fake_shell_t>(ShellService);
        shell.cursor = [this](std::int32_t& x, std::int32_t& y) { return x = pointer_.x, y = pointer_.y, true; };
        shell.set_cursor = [this](std::int32_t x, std::int32_t y) { return pointer_ = {x, y}, true; };
        shell.key_down = [this](std::uint8_t key) { return key == vk::control && ctrl_; };
        WheelEnable = true;
        menus::TitleInputGuard() = false;
        settle();
    }
    void TearDown() override {
        DIApplication = CDIApplication{};
        settle();
        menus::CurrentTitleState().reset();
        menus::TitleInputGuard() = false;
        ShellService.uninstall();
        CursorAutoMove = cursor_auto_move_t{};
        drain();
    }

    // The pad translation's state is the run's: frames without input bring
    // it back to rest.
    static void settle() {
        const CDIApplication kept = DIApplication;
        DIApplication = CDIApplication{};
        for (int i = 0; i < 3; ++i) (void)menus::TranslatePadInput(10.0);
        DIApplication = kept;
        drain();
    }
    static void drain() {
        win::message_t m;
        while (win::peek_message(m, true)) {}
    }
    static std::vector<posted_t> take() {
        std::vector<posted_t> out;
        win::message_t m;
        while (win::peek_message(m, true))
            out.push_back({m.message, m.wparam, {win::point_x(m.lparam), win::point_y(m.lparam)}});
        return out;
    }
    // The next input frame: this frame's states become the previous ones.
    static void next_frame() {
        CDIApplication& in = DIApplication;
        std::copy(std::begin(in.keys), std::end(in.keys), std::begin(in.previous_keys));
        in.previous_mouse = in.mouse;
        in.mouse.wheel = 0;
        in.previous_pad = in.pad;
    }
    static void pad_button(int button, bool held) { DIApplication.pad.joy.buttons[button] = held ? down : 0; }

    static std::unique_ptr<TitleItem> item(win::rect_t rect, std::int32_t left) {
        auto made = std::make_unique<TitleItem>();
        made->rect = rect;
        made->leftResult = left;
        return made;
    }
    // A 2 x 2 grid (A B / C D), an item that is not clickable right of B,
    // and F off the grid's rows and columns, lower right.
    static std::vector<std::unique_ptr<TitleItem>> grid() {
        std::vector<std::unique_ptr<TitleItem>> items;
        items.push_back(item({100, 100, 200, 150}, 1));   // A, entry 0
        items.push_back(item({300, 100, 400, 150}, 2));   // B, entry 1
        items.push_back(item({500, 100, 600, 150}, -1));  // not clickable
        items.push_back(item({100, 300, 200, 350}, 3));   // C, entry 2
        items.push_back(item({300, 300, 400, 350}, 4));   // D, entry 3
        items.push_back(item({600, 500, 700, 550}, 5));   // F, entry 4
        return items;
    }

    win::point_t pointer_{0, 0};
    bool ctrl_ = false;
};

// Neighbours by direction: aligned first, else the nearest anywhere on that
// side, else the entry itself. The item without a left result has none.
TEST_F(TitleNavigation, RebuildLinksAlignedThenFreeNeighbours) {
    CCursor cursor;
    cursor.Rebuild(grid());
    ASSERT_EQ(cursor.entries.size(), 5u);
    EXPECT_EQ(cursor.entries[0].cx, 150);
    EXPECT_EQ(cursor.entries[0].cy, 125);
    using n = std::array<std::int32_t, 4>;  // left, up, right, down
    const n expected[] = {
        {0, 0, 1, 2},  // A: B is in its row; nothing left or above
        {0, 1, 4, 3},  // B: right of it only F, which shares no row: the free neighbour
        {2, 0, 3, 4},  // C: F is the only entry below
        {2, 1, 4, 4},  // D: F below and right, in neither its row nor its column
        {3, 3, 4, 4},  // F: D is the nearest to the left and above
    };
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(cursor.entries[i].neighbours, expected[i]) << "entry " << i;
}

TEST_F(TitleNavigation, DirectionsMoveThePointerToBottomCentreOnePixelInside) {
    CCursor cursor;
    cursor.Rebuild(grid());
    CursorAutoMove.target_x = CursorAutoMove.target_y = 50;
    CursorAutoMove.start_x = 3.0;

    struct case_t {
        win::point_t pointer;
        std::int32_t key;
        win::point_t landed;
    };
    const case_t cases[] = {
        {{150, 149}, vk::right, {350, 149}},  // on A: its neighbour B
        {{150, 149}, vk::left, {150, 149}},   // nothing left of A: stays on A
        {{250, 125}, vk::right, {350, 149}},  // between A and B: the nearest to the right
        {{250, 125}, vk::left, {150, 149}},
        {{250, 225}, vk::up, {150, 149}},     // A and B equally near: the lower index
        {{800, 600}, vk::right, {650, 549}},  // nothing to the right: the nearest of all
    };
    for (const case_t& c : cases) {
        pointer_ = {-1, -1};
        EXPECT_TRUE(cursor.Navigate(nullptr, c.pointer, c.key));
        EXPECT_EQ(xy(pointer_), xy(c.landed)) << c.pointer.x << "," << c.pointer.y << " key " << c.key;
        EXPECT_EQ(take(), (std::vector<posted_t>{{wm::mousemove, 0, xy(c.landed)}}));
    }
    // A glide the shell had pending would have pulled the pointer away.
    EXPECT_EQ(CursorAutoMove.target_x, -1);
    EXPECT_EQ(CursorAutoMove.target_y, -1);
    EXPECT_EQ(CursorAutoMove.start_x, -1.0);
}

TEST_F(TitleNavigation, SelectCancelAndPageKeysClick) {
    std::vector<std::unique_ptr<TitleItem>> items = grid();
    items.push_back(item({900, 600, 1000, 640}, menus::title_result_page_up));
    CCursor cursor;
    cursor.Rebuild(items);
    EXPECT_EQ(cursor.entries.back().pageKey, menus::title_key_page_up);

    EXPECT_TRUE(cursor.Navigate(nullptr, {160, 120}, vk::return_));
    EXPECT_EQ(take(), (std::vector<posted_t>{{wm::lbuttondown, win::mk::lbutton, {160, 120}},
                                             {wm::lbuttonup, 0, {160, 120}}}));
    EXPECT_TRUE(cursor.Navigate(nullptr, {160, 120}, vk::escape));
    EXPECT_EQ(take(), (std::vector<posted_t>{{wm::rbuttondown, win::mk::rbutton, {160, 120}},
                                             {wm::rbuttonup, 0, {160, 120}}}));

    // Page Up presses its button wherever the pointer is.
    EXPECT_TRUE(cursor.Navigate(nullptr, {10, 10}, menus::title_key_page_up));
    EXPECT_EQ(xy(pointer_), (xy_t{950, 639}));
    EXPECT_EQ(take(), (std::vector<posted_t>{{wm::mousemove, 0, {950, 639}},
                                             {wm::lbuttondown, win::mk::lbutton, {950, 639}},
                                             {wm::lbuttonup, 0, {950, 639}}}));
    // No item answers Page Down, and it is none of the cursor's keys.
    EXPECT_FALSE(cursor.Navigate(nullptr, {10, 10}, menus::title_key_page_down));
    EXPECT_FALSE(cursor.Navigate(nullptr, {10, 10}, 'A'));
    EXPECT_TRUE(take().empty());

    CCursor empty;
    empty.Rebuild({});
    EXPECT_FALSE(empty.Navigate(nullptr, {10, 10}, vk::right));
}

// Held right: one step at once, the next after the first delay, then one
// per repeat interval.
TEST_F(TitleNavigation, HeldStickRepeatsAfterTheFirstDelay) {
    DIApplication.pad_device = true;
    DIApplication.pad.stick_x = 950;
    std::vector<double> steps;
    const double frame = 1.0 / 16;
    for (int f = 0; f < 24; ++f) {
        if (menus::PadDirection(frame).x == 1) steps.push_back(f * frame);
    }
    EXPECT_EQ(steps, (std::vector<double>{0.0, 0.5, 0.625, 0.75, 0.875, 1.0, 1.125, 1.25, 1.375}));

    // Below nine tenths of the range nothing moves, and the next push waits
    // the first delay again.
    DIApplication.pad.stick_x = 899;
    for (int f = 0; f < 4; ++f) EXPECT_EQ(menus::PadDirection(frame).x, 0);
    DIApplication.pad.stick_x = -1000;
    EXPECT_EQ(menus::PadDirection(frame).x, -1);
    EXPECT_EQ(menus::PadDirection(0.4).x, 0);
    EXPECT_EQ(menus::PadDirection(frame).x, 0);
    EXPECT_EQ(menus::PadDirection(frame).x, -1);
}

TEST_F(TitleNavigation, WheelStepsEveryNotchAndTheStrongerAxisWins) {
    DIApplication.mouse.wheel = 120;
    EXPECT_EQ(xy(menus::PadDirection(0.01)), (xy_t{0, -1}));
    DIApplication.mouse.wheel = -120;
    EXPECT_EQ(xy(menus::PadDirection(0.01)), (xy_t{0, 1}));
    WheelEnable = false;
    EXPECT_EQ(xy(menus::PadDirection(0.01)), (xy_t{0, 0}));
    DIApplication.mouse.wheel = 0;

    DIApplication.pad_device = true;
    DIApplication.pad.stick_x = 920;
    DIApplication.pad.stick_y = -990;
    settle();
    EXPECT_EQ(xy(menus::PadDirection(0.01)), (xy_t{0, -1}));
}

// Ctrl makes the frame time ten times longer, and the repeats ten times
// sooner; directions post their keys, and the return to rest a key up.
TEST_F(TitleNavigation, PadTranslationPostsKeysAndFastForwards) {
    DIApplication.pad_device = true;
    DIApplication.pad.stick_x = 1000;
    DIApplication.repeat_interval = 0.25;
    ctrl_ = true;
    std::vector<int> right_frames;
    for (int f = 0; f < 9; ++f) {
        EXPECT_DOUBLE_EQ(menus::TranslatePadInput(1.0 / 64), 10.0 / 64);
        for (const posted_t& p : take())
            if (p.message == wm::keydown && p.wparam == vk::right) right_frames.push_back(f);
    }
    // Frames of 1/64 s: the first delay (0.5 s) passes after 4 frames, not
    // 32, the interval (0.25 s) every 2.
    EXPECT_EQ(right_frames, (std::vector<int>{0, 4, 6, 8}));
    ctrl_ = false;
    DIApplication.pad.stick_x = 0;
    EXPECT_DOUBLE_EQ(menus::TranslatePadInput(0.05), 0.05);
    EXPECT_EQ(take(), (std::vector<posted_t>{{wm::keyup, 0, {0, 0}}}));

    // A: Enter down on the press, a key up on the release; B: Escape.
    next_frame();
    pad_button(0, true);
    (void)menus::TranslatePadInput(0.01);
    next_frame();
    (void)menus::TranslatePadInput(0.01);  // held: nothing more
    pad_button(0, false);
    pad_button(1, true);
    (void)menus::TranslatePadInput(0.01);
    EXPECT_EQ(take(), (std::vector<posted_t>{{wm::keydown, vk::return_, {0, 0}},
                                             {wm::keyup, 0, {0, 0}},
                                             {wm::keydown, vk::escape, {0, 0}}}));
    // The shoulders page; mouse buttons pass as button messages.
    next_frame();
    pad_button(1, false);
    pad_button(5, true);
    DIApplication.mouse.buttons[0] = down;
    (void)menus::TranslatePadInput(0.01);
    EXPECT_EQ(take(), (std::vector<posted_t>{{wm::lbuttondown, 0, {0, 0}},
                                             {wm::keyup, 0, {0, 0}},
                                             {wm::keydown, menus::title_key_page_down, {0, 0}}}));
}

// After the title wakes, a button still held from the screen before does
// nothing until it is let go.
TEST_F(TitleNavigation, InputGuardHoldsUntilEverythingIsReleased) {
    menus::CurrentTitleState() = std::make_unique<menus::TitleScreen>();
    menus::TitleScreen& title = *menus::CurrentTitleState();
    menus::TitleInputGuard() = true;
    DIApplication.pad_device = true;
    pad_button(0, true);
    next_frame();  // A was down before the title woke
    title.leftHeld = title.rightHeld = 1;
    (void)menus::TranslatePadInput(0.01);
    EXPECT_TRUE(menus::TitleInputGuard());
    EXPECT_EQ(title.leftHeld, 0);
    EXPECT_EQ(title.rightHeld, 0);

    next_frame();
    pad_button(0, false);
    (void)menus::TranslatePadInput(0.01);
    EXPECT_FALSE(menus::TitleInputGuard());
    title.leftHeld = 1;
    (void)menus::TranslatePadInput(0.01);
    EXPECT_EQ(title.leftHeld, 1);  // once the guard is down, the flags are the title's again
}

}  // namespace
