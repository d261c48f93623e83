#include <gtest/gtest.h>

#include <future>
#include <limits>

#include "app/mouse_cursor.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "common/service_fakes.h"
#include "graphics/graphics_fixture.h"
#include "platform/input.h"
#include "ui/menu/widgets.h"
#include "widget_probe.h"

using menu2::CWidgets;
using menu2::InputEvent;
using menus_test::lock_is_free;
using menus_test::make_probe;
using menus_test::probe_t;
namespace vk = platform::input::vk;
namespace ef = menu2::event_flag;
namespace ir = menu2::input_result;

namespace {

CWidgets* top() { return CWidgets::GetTopLevel(); }

// A fresh input state, an active main window with the pointer at (100, 50)
// and a recorded cursor mode.
class MenuInput : public ::testing::Test {
protected:
    void SetUp() override {
        DIApplication = CDIApplication{};
        DIApplication.created = true;
        DIApplication.repeat_delay = 0.5;
        DIApplication.repeat_interval = 0.04;
        MainWindowHandle = &window_;
        auto& shell = test_services::fake<test_services::fake_shell_t>(ShellService);
        shell.active = [this] { return active_ ? MainWindowHandle : nullptr; };
        shell.cursor = [this](std::int32_t& x, std::int32_t& y) { return x = px_, y = py_, true; };
        test_services::fake<test_services::fake_cursor_t>(CursorService).mode = [this](std::int32_t m) {
            modes_.push_back(m);
        };
        ProcessSettings().BalloonEnable = 1;
        ProcessSettings().BalloonTime = 500;
        WheelEnable = true;
        top()->reset_pending = true;
        top()->ResetInput();
        top()->settle_frames = 0;
    }
    void TearDown() override {
        top()->DropBalloon();
        top()->pointer_owner.reset();
        test_services::uninstall_all_services();
        DIApplication = CDIApplication{};
        MainWindowHandle = nullptr;
    }

    // One frame at the clock time; the widgets count as drawn in the
    // previous frame.
    void frame(double now, std::initializer_list<probe_t*> drawn) {
        DIApplication.clock = now;
        for (probe_t* w : drawn) w->drawn_frame = top()->previous_frame_number;
        top()->Update(1.0 / 60);
    }
    static void hold(std::uint8_t key, bool down) { DIApplication.keys[key] = down ? 0x80 : 0; }
    // Events other than pointer moves.
    static std::vector<std::pair<std::int32_t, std::uint32_t>> keys_of(probe_t& w) {
        std::vector<std::pair<std::int32_t, std::uint32_t>> out;
        for (const auto& e : w.events)
            if (e.id != menu2::INPUT_POINTER_MOVE) out.emplace_back(e.id, e.flags & ef::phase);
        w.events.clear();
        return out;
    }

    int window_ = 0;
    bool active_ = true;
    std::int32_t px_ = 100, py_ = 50;
    std::vector<std::int32_t> modes_;
};

using Keys = std::vector<std::pair<std::int32_t, std::uint32_t>>;

}  // namespace

TEST_F(MenuInput, CancellingPairsPressesAndReleases) {
    auto w = make_probe("w");
    frame(0.0, {w.get()});  // every input seen up once
    keys_of(*w);
    hold(vk::left, true);
    hold(vk::right, true);
    frame(0.1, {w.get()});
    EXPECT_EQ(keys_of(*w), Keys{});
    hold(vk::left, false);
    frame(0.2, {w.get()});
    EXPECT_EQ(keys_of(*w), (Keys{{menu2::INPUT_RIGHT, ef::press}}));
    hold(vk::right, false);
    frame(0.3, {w.get()});
    EXPECT_EQ(keys_of(*w), (Keys{{menu2::INPUT_RIGHT, 0}}));

    // Sources with modifiers.
    struct row_t {
        std::uint8_t key;
        bool shift;
        menu2::Input_ID id;
    };
    const row_t rows[] = {
        {vk::prior, false, menu2::INPUT_PAGE_UP}, {vk::prior, true, menu2::INPUT_SHIFT_PAGE_UP},
        {vk::home, true, menu2::INPUT_SHIFT_HOME}, {vk::tab, true, menu2::INPUT_PREVIOUS},
        {vk::tab, false, menu2::INPUT_NEXT},       {vk::space, false, menu2::INPUT_CANCEL},
        {vk::numpad0 + 8, false, menu2::INPUT_UP}, {vk::numpad_enter, false, menu2::INPUT_DECIDE},
    };
    double t = 1.0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key);
        hold(vk::lshift, r.shift);
        frame(t += 0.01, {w.get()});
        keys_of(*w);
        hold(r.key, true);
        frame(t += 0.01, {w.get()});
        ASSERT_EQ(w->events.size(), 1u);
        EXPECT_EQ(w->events[0].id, r.id);
        EXPECT_EQ(w->events[0].flags, (r.shift ? ef::shift : 0u) | ef::press);
        EXPECT_EQ(w->events[0].x, 100);
        hold(r.key, false);
        frame(t += 0.01, {w.get()});
        keys_of(*w);
    }
}

// Pad range -1000..1000, y pointing down; sectors need half the range.
TEST_F(MenuInput, StickSectorsAndPadButtons) {
    auto w = make_probe("w");
    struct row_t {
        std::int32_t x, y, button;
        menu2::Input_ID id;  // INPUT_NONE: nothing
    };
    const row_t rows[] = {
        {0, -600, -1, menu2::INPUT_UP},     {0, 600, -1, menu2::INPUT_DOWN},
        {-600, 0, -1, menu2::INPUT_LEFT},   {600, 0, -1, menu2::INPUT_RIGHT},
        {400, -400, -1, menu2::INPUT_RIGHT},  // 315 degrees starts the right sector
        {-400, -400, -1, menu2::INPUT_UP},  // 225 degrees starts the up sector
        {300, 300, -1, menu2::INPUT_NONE},  // under half the range
        {0, 0, 0, menu2::INPUT_DECIDE},     {0, 0, 2, menu2::INPUT_CANCEL},
        {0, 0, 4, menu2::INPUT_PAGE_UP},    {0, 0, 7, menu2::INPUT_NEXT},
    };
    double t = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " button " << r.button);
        DIApplication.pad = {};
        frame(t += 0.1, {w.get()});
        keys_of(*w);
        DIApplication.pad.stick_x = r.x;
        DIApplication.pad.stick_y = r.y;
        if (r.button >= 0) DIApplication.pad.joy.buttons[r.button] = 0x80;
        frame(t += 0.1, {w.get()});
        const Keys expected = r.id == menu2::INPUT_NONE ? Keys{} : Keys{{r.id, ef::press}};
        EXPECT_EQ(keys_of(*w), expected);
    }
}

TEST_F(MenuInput, ALateRepeatSchedulesTheNextHalfItsLatenessSooner) {
    auto w = make_probe("w");
    frame(0.0, {w.get()});
    hold(vk::down, true);
    frame(0.0, {w.get()});
    EXPECT_DOUBLE_EQ(top()->next_repeat[menu2::INPUT_DOWN - 1], 0.5);
    frame(0.49, {w.get()});
    keys_of(*w);
    frame(0.6, {w.get()});
    EXPECT_EQ(keys_of(*w), (Keys{{menu2::INPUT_DOWN, ef::repeated}}));
    EXPECT_NEAR(top()->next_repeat[menu2::INPUT_DOWN - 1], 0.59, 1e-12);
}

TEST_F(MenuInput, AnInputHeldAcrossAResetPressesOnlyAfterRelease) {
    hold(vk::return_, true);
    {
        auto w = make_probe("w");
        frame(0.0, {w.get()});
        frame(0.1, {w.get()});
        EXPECT_EQ(keys_of(*w), Keys{});  // down since before the reset
    }
    frame(0.2, {});  // empty: the reset
    auto w = make_probe("w");
    frame(0.3, {w.get()});
    EXPECT_EQ(keys_of(*w), Keys{});
    hold(vk::return_, false);
    frame(0.4, {w.get()});
    hold(vk::return_, true);
    frame(0.5, {w.get()});
    EXPECT_EQ(keys_of(*w), (Keys{{menu2::INPUT_DECIDE, ef::press}}));
}

TEST_F(MenuInput, WheelNotchesAndTheirSetting) {
    auto w = make_probe("w");
    struct row_t {
        std::int32_t delta;
        bool enabled;
        Keys events;
        std::int32_t accumulator;
    };
    const row_t rows[] = {
        {-30, true, {}, 59 - 30},  // from the reset value
        {120, true, {{menu2::INPUT_WHEEL_FORWARD, ef::press}, {menu2::INPUT_WHEEL_FORWARD, 0}}, -59},
        // One notch back from there crosses again.
        {-120, true, {{menu2::INPUT_WHEEL_BACK, ef::press}, {menu2::INPUT_WHEEL_BACK, 0}}, 59},
        {-120, false, {}, 59},
    };
    double t = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.delta);
        WheelEnable = r.enabled;
        DIApplication.mouse.wheel = r.delta;
        frame(t += 0.1, {w.get()});
        EXPECT_EQ(keys_of(*w), r.events);
        EXPECT_EQ(top()->wheel_accumulator, r.accumulator);
    }
}

TEST_F(MenuInput, DispatchReachesTheDrawnActiveTopGroupUntilConsumed) {
    auto low = make_probe("low");
    auto a = make_probe("a");
    top()->Add(a.get());
    auto b = make_probe("b");  // a's group, in front of it
    auto idle = make_probe("idle");
    idle->active = false;
    auto hidden = make_probe("hidden");  // not drawn in the last frame
    frame(0.0, {low.get(), a.get(), b.get(), idle.get()});
    std::uint32_t b_saw = 0xFF, a_saw = 0xFF;
    b->on_input = [&](const InputEvent&, std::uint32_t f) { return b_saw = f, f | ir::held; };
    a->on_input = [&](const InputEvent&, std::uint32_t f) { return a_saw = f, f; };
    hold(vk::escape, true);
    frame(0.1, {low.get(), a.get(), b.get(), idle.get()});
    EXPECT_EQ(b_saw, 0u);
    EXPECT_EQ(a_saw, ir::held | ir::received);
    EXPECT_TRUE(low->events.empty());
    EXPECT_TRUE(idle->events.empty());
    EXPECT_TRUE(hidden->events.empty());
    b->on_input = [&](const InputEvent&, std::uint32_t f) { return f | ir::consumed; };
    a->events.clear();
    hold(vk::escape, false);
    frame(0.2, {low.get(), a.get(), b.get(), idle.get()});
    EXPECT_TRUE(a->events.empty());

    // A handler that raises another group keeps this frame's events in the
    // group the dispatch started with.
    b->on_input = [&](const InputEvent& e, std::uint32_t f) {
        if (e.id == menu2::INPUT_DECIDE) top()->RaiseGroup(low.get());
        return f;
    };
    low->events.clear();
    b->events.clear();
    hold(vk::return_, true);
    DIApplication.mouse.buttons[0] = 0x80;  // its event comes after the decide
    frame(0.3, {low.get(), a.get(), b.get(), idle.get()});
    EXPECT_EQ(keys_of(*b), (Keys{{menu2::INPUT_DECIDE, ef::press}, {menu2::INPUT_POINTER_1, ef::press}}));
    EXPECT_TRUE(low->events.empty());
    EXPECT_TRUE(low->IsTop());
}

TEST_F(MenuInput, AShowingWidgetJoinedToTheBottomGroupLeavesTheKeysToTheMenuInFront) {
    auto menu = make_probe("menu");
    top()->Add(menu.get());
    // A panel that only shows, made while the menu is open: added, its new
    // group would stand in front and no active widget there takes the keys.
    auto panel = make_probe("panel");
    panel->active = false;
    top()->Add(panel.get());
    top()->JoinBottomGroup(panel.get());
    EXPECT_EQ(panel->group, menu->group);
    frame(0.0, {menu.get(), panel.get()});
    hold(vk::down, true);
    frame(0.1, {menu.get(), panel.get()});
    EXPECT_EQ(keys_of(*menu), (Keys{{menu2::INPUT_DOWN, ef::press}}));
    EXPECT_TRUE(panel->events.empty());
    hold(vk::down, false);

    // Alone, the widget keeps its group.
    menu.reset();
    const std::uint32_t alone = panel->group;
    top()->JoinBottomGroup(panel.get());
    EXPECT_EQ(panel->group, alone);
}

TEST_F(MenuInput, PointerMovesAndTheInactiveWindow) {
    auto w = make_probe("w");
    frame(0.0, {w.get()});
    w->events.clear();
    frame(0.1, {w.get()});
    EXPECT_TRUE(w->events.empty());  // no movement, nothing forced
    top()->force_move_event = true;
    frame(0.2, {w.get()});
    ASSERT_EQ(w->events.size(), 1u);
    EXPECT_EQ(w->events[0].flags & ef::unmoved, ef::unmoved);
    w->events.clear();
    active_ = false;
    frame(0.3, {w.get()});
    ASSERT_EQ(w->events.size(), 1u);
    EXPECT_EQ(w->events[0].id, menu2::INPUT_POINTER_MOVE);
    EXPECT_EQ(w->events[0].x, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(w->events[0].y, std::numeric_limits<std::int32_t>::min());
}

TEST_F(MenuInput, PointerOwnershipFollowsTheClaimingWidget) {
    std::vector<std::string> calls;
    auto a = make_probe("a");
    auto b = make_probe("b");  // in front
    a->cursor_function = [&](bool on) { return calls.push_back(std::string("a") + (on ? "+" : "-")), on; };
    b->cursor_function = [&](bool on) { return calls.push_back(std::string("b") + (on ? "+" : "-")), false; };
    a->on_input = [](const InputEvent&, std::uint32_t f) { return menu2::PointerFlags(f, true); };
    frame(0.0, {a.get(), b.get()});
    EXPECT_EQ(calls, (std::vector<std::string>{"a+"}));
    EXPECT_TRUE(modes_.empty());  // a set the look itself
    // b claims: a hears it lost the pointer; b does not set a look, so the
    // widget mode is asked for.
    a->on_input = nullptr;
    b->on_input = [](const InputEvent&, std::uint32_t f) { return menu2::PointerFlags(f, true); };
    px_ = 101;
    frame(0.1, {a.get(), b.get()});
    EXPECT_EQ(calls, (std::vector<std::string>{"a+", "a-", "b+"}));
    EXPECT_EQ(modes_, (std::vector<std::int32_t>{2}));
    // Moving over nothing releases b.
    b->on_input = nullptr;
    px_ = 102;
    frame(0.2, {a.get(), b.get()});
    EXPECT_EQ(calls.back(), "b-");
    EXPECT_EQ(modes_.back(), 1);
}

TEST_F(MenuInput, SettlePassAsksTheDrawnFrontGroupUntilOneAnswers) {
    std::vector<std::string> journal;  // outlives the widgets, which note into it
    auto low = make_probe("low");
    auto a = make_probe("a");
    top()->Add(a.get());
    auto b = make_probe("b");
    b->settle_state = 2;
    b->settle_flag = true;
    for (auto* w : {low.get(), a.get(), b.get()}) w->journal = &journal;
    bool saw2 = false, saw_flag = false;
    b->on_settle = [&](bool is2, bool flag) { return saw2 = is2, saw_flag = flag, true; };
    frame(0.0, {low.get(), a.get(), b.get()});
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "b:settle"), 1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "a:settle"), 0);  // b stopped the pass
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "low:settle"), 0);
    EXPECT_TRUE(saw2 && saw_flag);
    EXPECT_EQ(top()->settle_frames, 0);
    EXPECT_EQ(a->settle_state, 0);
    EXPECT_EQ(b->settle_state, 0);
}

// A throwing handler or a widget nobody owns ends the update, but leaves
// the menu lock free and the next frame working.
TEST_F(MenuInput, AFailingDispatchLeavesTheLockFreeAndTheNextFrameWorking) {
    auto w = make_probe("w");
    frame(0.0, {w.get()});
    int throws = 1;
    w->on_input = [&throws](const InputEvent& e, std::uint32_t f) -> std::uint32_t {
        if (e.id == menu2::INPUT_DECIDE && throws-- > 0) throw std::runtime_error("handler");
        return f;
    };
    hold(vk::return_, true);
    EXPECT_THROW(frame(0.1, {w.get()}), std::runtime_error);
    EXPECT_TRUE(lock_is_free());
    w->events.clear();
    hold(vk::return_, false);
    frame(0.2, {w.get()});
    EXPECT_EQ(keys_of(*w), (Keys{{menu2::INPUT_DECIDE, 0}}));

    {
        probe_t unowned("unowned");
        unowned.drawn_frame = top()->previous_frame_number;
        hold(vk::return_, true);
        EXPECT_THROW(frame(0.3, {w.get()}), std::bad_weak_ptr);
        EXPECT_TRUE(lock_is_free());
    }
    hold(vk::return_, false);
    frame(0.4, {w.get()});
    // The press that failed is gone; the release arrives.
    EXPECT_EQ(keys_of(*w), (Keys{{menu2::INPUT_DECIDE, 0}}));
}

TEST_F(MenuInput, BalloonsWaitTheirDelayAndDieWithAnyChange) {
    auto w = make_probe("w");
    const float at[2] = {10.4f, 20.6f};
    // A made balloon without pictures or fonts.
    auto fake_factory = [](long x, long y) {
        menu2::balloon_ptr b(new ui::CBalloon());
        b->anchor_x = static_cast<std::int32_t>(x), b->anchor_y = static_cast<std::int32_t>(y);
        return b;
    };

    EXPECT_EQ(top()->ShowBalloon(nullptr, at, {}), 0u);
    EXPECT_EQ(top()->ShowBalloon(u"", at, {}), 0u);
    const std::uint32_t serial = top()->ShowBalloon(u"tip", at, {});
    ASSERT_NE(serial, 0u);
    EXPECT_DOUBLE_EQ(top()->balloon_request->remaining, 0.5);
    top()->balloon_request->factory = fake_factory;
    top()->balloon_request->remaining = 0.02;
    frame(0.0, {w.get()});
    ASSERT_TRUE(top()->balloon_request);  // 1/60 s left of the delay
    frame(0.1, {w.get()});
    ASSERT_TRUE(top()->balloon);
    EXPECT_EQ(top()->balloon_serial, serial);
    EXPECT_EQ(top()->balloon->flags & ui::BALLOON_OWNER_ONLY, ui::BALLOON_OWNER_ONLY);
    EXPECT_EQ(top()->balloon->anchor_x, 10);
    EXPECT_EQ(top()->balloon->anchor_y, 21);
    top()->DismissBalloon(serial + 1);
    EXPECT_TRUE(top()->balloon);
    top()->DismissBalloon(serial);
    EXPECT_FALSE(top()->balloon);

    // Dismissed while still waiting: only the request with that serial goes.
    const std::uint32_t waiting = top()->ShowBalloon(u"tip", at, {});
    top()->DismissBalloon(waiting + 1);
    ASSERT_TRUE(top()->balloon_request);
    top()->DismissBalloon(waiting);
    EXPECT_FALSE(top()->balloon_request);
    frame(0.12, {w.get()});
    EXPECT_FALSE(top()->balloon);

    // A widget made before the delay ends: never shown.
    ProcessSettings().BalloonTime = 500;
    top()->ShowBalloon(u"tip", at, {});
    auto other = make_probe("other");
    frame(0.2, {w.get()});
    EXPECT_FALSE(top()->balloon_request);
    EXPECT_FALSE(top()->balloon);

    // Switched off: the shown balloon goes at the next update.
    top()->ShowBalloon(u"tip", at, {});
    top()->balloon_request->factory = fake_factory;
    top()->balloon_request->remaining = 0;
    frame(0.3, {w.get()});
    ASSERT_TRUE(top()->balloon);
    ProcessSettings().BalloonEnable = 0;
    EXPECT_EQ(top()->ShowBalloon(u"tip", at, {}), 0u);
    top()->balloon = menu2::balloon_ptr(new ui::CBalloon());
    frame(0.4, {w.get()});
    EXPECT_FALSE(top()->balloon);
    EXPECT_EQ(top()->balloon_serial, 0u);
}

// ResetInput gives the pointer back only while the shell shows the widgets'
// pointer (mode 2), whoever set the mode last.
TEST_F(MenuInput, ResetInputReleasesAClaimedPointerOnlyInTheWidgetMode) {
    shell::InstallCursorService();
    struct row_t {
        const char* name;
        bool owner_sets_look;     // else the registry asks for mode 2
        std::int32_t mode_after;  // set by other code after the claim
        bool released;
    };
    const row_t rows[] = {
        {"the registry's mode 2, then the scene's 0", false, 0, false},
        {"the owner's own look, then someone's 2", true, 2, true},
        {"the registry's mode 2 left alone", false, -1, true},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> calls;
        auto a = make_probe("a");
        a->cursor_function = [&](bool on) { return calls.push_back(on ? "+" : "-"), on && r.owner_sets_look; };
        a->on_input = [](const InputEvent&, std::uint32_t f) { return menu2::PointerFlags(f, true); };
        ::SetCursorMode(1);
        ++px_;
        frame(0.0, {a.get()});
        ASSERT_EQ(calls, (std::vector<std::string>{"+"}));
        ASSERT_EQ(shell::MouseCursor().requested_mode(), r.owner_sets_look ? 1 : 2);
        if (r.mode_after >= 0) ::SetCursorMode(r.mode_after);

        top()->reset_pending = true;
        top()->ResetInput();
        EXPECT_FALSE(top()->pointer_claimed);
        EXPECT_EQ(calls.size(), r.released ? 2u : 1u);
        EXPECT_EQ(top()->pointer_owner.expired(), r.released);
        if (r.released) {
            EXPECT_EQ(shell::MouseCursor().requested_mode(), 1);
        }
        top()->pointer_owner.reset();
    }
}

// The dispatch holds a widget while it handles an event, so a handler may
// drop the widget's last owner; the walk goes on to the widgets behind.
TEST_F(MenuInput, AWidgetThatEndsItselfInItsHandlerLeavesTheWalkWorking) {
    auto behind = make_probe("behind");
    auto gone = make_probe("gone");  // in front, same group
    std::weak_ptr<probe_t> watch = gone;
    gone->on_input = [&gone](const InputEvent& e, std::uint32_t f) {
        if (e.id == menu2::INPUT_DECIDE) gone.reset();
        return f;
    };
    frame(0.0, {behind.get(), gone.get()});
    behind->events.clear();
    hold(vk::return_, true);
    frame(0.1, {behind.get(), gone.get()});
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(menu2::CWidget::LiveCount(), 1u);
    EXPECT_EQ(keys_of(*behind), (Keys{{menu2::INPUT_DECIDE, ef::press}}));
    hold(vk::return_, false);
    frame(0.2, {behind.get()});
    EXPECT_EQ(keys_of(*behind), (Keys{{menu2::INPUT_DECIDE, 0}}));
    EXPECT_TRUE(lock_is_free());
}

// The registry's own balloon factory over a real device: it needs the
// balloon's frame picture, and takes the shell's base text height.
class MenuBalloonFactory : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        ProcessSettings().BalloonEnable = 1;
        ProcessSettings().BalloonTime = 0;
        saved_height_ = shell::Shell().base_text_height;
    }
    void TearDown() override {
        CWidgets::GetTopLevel()->DropBalloon();
        shell::Shell().base_text_height = saved_height_;
        GraphicsTest::TearDown();
    }
    // Asks for a balloon and lets its delay run out; the serial it got.
    static std::uint32_t show() {
        const float at[2] = {300, 200};
        const std::uint32_t serial = top()->ShowBalloon(u"tip", at, {});
        EXPECT_NE(serial, 0u);
        top()->Update(1.0 / 60);
        return serial;
    }
    std::int32_t saved_height_ = 25;
};

TEST_F(MenuBalloonFactory, MakesTheBalloonOnlyWithItsFramePictureAtTheShellsTextHeight) {
    ASSERT_TRUE(top()->empty());
    show();
    EXPECT_FALSE(top()->balloon) << "no frame picture yet";
    EXPECT_EQ(top()->balloon_serial, 0u);

    mount_demo_archive(home_);
    graphics::GDIPLUS::Initialize();
    // Not the height the back buffer's size would give (25 at 1280 by 720).
    shell::Shell().base_text_height = 31;
    const std::uint32_t serial = show();
    ASSERT_TRUE(top()->balloon);
    EXPECT_EQ(top()->balloon_serial, serial);
    ASSERT_TRUE(top()->balloon->font && top()->balloon->font->shared);
    EXPECT_EQ(std::abs(top()->balloon->font->shared->description.font.lfHeight), 31);
}
