/*
 * Drives the frame loop on a fake clock and checks the time step, the order of updates and
 * drawing, the handling of a lost device, and the pacing of presents. The pacing tests call the
 * step and present functions directly, while the frame tests open a device and run whole ticks.
 * Processes, reset hooks and fake services append to one trace, so comparing its lines checks both
 * what ran and in which order. Each tick leaves the clock 16 ms further on, ready for the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_service_fakes.h"
#include "app/shell_fixture.h"
#include "olib/process.h"

using shell::Shell;

namespace {

// A clock that only moves when told to, or by the sleeps it is asked for.
struct fake_clock_t {
    double now = 10.0;
    double sleep_advance = 0.001;  // what one requested millisecond moves it by
    std::vector<std::uint32_t> sleeps;
    // The two functions keep a pointer to this object, so it must stay in place while the shell
    // may call them; both fixtures hold it as a member.
    void install() {
        shell::SetFrameClock({[this] { return now; },
                              [this](std::uint32_t ms) {
                                  sleeps.push_back(ms);
                                  // With the default advance a request for 1 ms moves the clock by
                                  // exactly 1 ms; a smaller advance plays a sleep that returns
                                  // early.
                                  now += sleep_advance * ms;
                              }});
    }
};

class FramePacing : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        clock_.install();
        // An inactive shell measures no time, so without this the pacing tests would see only the
        // smallest step.
        Shell().active = 1;
    }
    fake_clock_t clock_;
};

}  // namespace

TEST_F(FramePacing, TheFirstFrameMeasuresNothing) {
    // DBL_MIN is the smallest positive normal double, so a paced frame with nothing to measure
    // still gets a step above zero.
    EXPECT_EQ(shell::ComputeFrameStep(true), DBL_MIN);
    // It slept once, as every frame that finds less than the shortest step does.
    EXPECT_EQ(clock_.sleeps, std::vector<std::uint32_t>{1});
    // The frame time is taken after the sleep, so the slept millisecond is not counted again in
    // the next step.
    EXPECT_EQ(Shell().last_frame_time, clock_.now);

    Shell().last_frame_time = 0;
    EXPECT_EQ(shell::ComputeFrameStep(false), 0.0);
}

TEST_F(FramePacing, StepsAreClampedAndSleepOnlyWhenTooShort) {
    struct case_t {
        const char* what;
        double elapsed;        // since the last frame
        double sleep_advance;  // what the 1 ms sleep moves the clock by
        double want;
        std::size_t sleeps;
    };
    // The last two rows follow the single 1 ms sleep: 0.0005 + 0.001 gives 0.0015, which is long
    // enough, while 0.0002 + 0.0001 gives 0.0003, which is still short and is raised to the
    // shortest step without a second sleep.
    const case_t cases[] = {
        {"an ordinary frame", 0.016, 0.001, 0.016, 0},
        {"a 1-second stall", 1.0, 0.001, shell::max_frame_step, 0},
        {"just at the longest step", shell::max_frame_step, 0.001, shell::max_frame_step, 0},
        {"too short, long enough after the sleep", 0.0005, 0.001, 0.0015, 1},
        {"too short even after the sleep", 0.0002, 0.0001, shell::min_frame_step, 1},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        clock_.sleeps.clear();
        clock_.sleep_advance = c.sleep_advance;
        // Each case starts from the present clock, so the time of the case before does not count.
        Shell().last_frame_time = clock_.now;
        clock_.now += c.elapsed;
        EXPECT_NEAR(shell::ComputeFrameStep(true), c.want, 1e-9);
        EXPECT_EQ(clock_.sleeps.size(), c.sleeps);
        // The real time is stored even when the step was clamped, so what a stall took beyond the
        // longest step is dropped and not caught up later.
        EXPECT_EQ(Shell().last_frame_time, clock_.now);
    }
}

TEST_F(FramePacing, PausedFramesStandStillAndSpaceAdvancesOneStep) {
    Shell().last_frame_time = clock_.now;
    Shell().pause = 1;
    for (int i = 0; i < 3; ++i) {
        // Half a second passes before each paused frame, yet the step stays exactly zero and not
        // the smallest positive one.
        clock_.now += 0.5;
        EXPECT_EQ(shell::ComputeFrameStep(true), 0.0);
    }
    // Space while paused: one frame of exactly 1/30 s, then paused again.
    Shell().space_resumed = 1;
    Shell().pause = 0;
    // The 20 ms that really passed do not matter here: the single step has a fixed length.
    clock_.now += 0.02;
    EXPECT_EQ(shell::ComputeFrameStep(true), shell::frame_advance_step);
    EXPECT_EQ(Shell().pause, 1);
    Shell().space_resumed = 0;
    clock_.now += 0.02;
    EXPECT_EQ(shell::ComputeFrameStep(true), 0.0);
}

TEST_F(FramePacing, DialogsUnpacedFramesAndInactivityGiveNoTime) {
    Shell().last_frame_time = clock_.now;
    clock_.now += 0.02;
    Shell().dialog_box_mode = true;
    EXPECT_EQ(shell::ComputeFrameStep(true), 0.0);
    Shell().dialog_box_mode = false;
    clock_.now += 0.02;
    EXPECT_EQ(shell::ComputeFrameStep(false), 0.0);
    // Inactive: nothing is measured, so the paced frame gets the smallest step.
    Shell().active = 0;
    clock_.now += 0.5;
    EXPECT_EQ(shell::ComputeFrameStep(true), DBL_MIN);
    Shell().active = 1;
    clock_.now += 0.02;
    // Only the 20 ms since the last frame count. The half second spent inactive must not show up
    // in the first active step.
    EXPECT_NEAR(shell::ComputeFrameStep(true), 0.02, 1e-9);
}

namespace {

// Processes that write what happens to them into one trace.
struct trace_t {
    std::vector<std::string> lines;
    void add(const std::string& s) { lines.push_back(s); }
};

// Constructing one makes it the top process, which is why the tests never push it by hand. The
// trace notes only whether the step was zero.
class test_process_t : public CProcess {
public:
    test_process_t(const char* name, trace_t& trace) : CProcess(name), trace_(trace) {}
    std::int32_t Update(double step) override {
        trace_.add(name + ".update(" + (step == 0 ? "0" : "dt") + ")");
        // Runs after the line is written, so a process created here appears in the trace after the
        // update that created it.
        if (on_update) on_update();
        return update_result;
    }
    std::int32_t Draw() override {
        trace_.add(name + ".draw");
        return 1;
    }
    std::function<void()> on_update;
    // What Update answers; for a process named SystemMenu it decides whether the process beneath
    // is updated in the same frame.
    std::int32_t update_result = 1;

private:
    trace_t& trace_;
};

class FrameTickTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        open_device();
        clock_.install();
        Shell().active = 1;
        // Together with the next line this gives the first tick an ordinary 16 ms step.
        Shell().last_frame_time = clock_.now;
        clock_.now += 0.016;
        // With script frames the top process draws (without them the frame is cleared black).
        test_services::script_host().frames = [] { return true; };
    }
    void TearDown() override {
        // Processes made during a test have to go before the base class takes the shell down; left
        // to the member destructors they would outlive it.
        created_.clear();
        ShellTest::TearDown();
    }
    void tick() {
        shell::FrameTick(true);
        clock_.now += 0.016;
    }
    fake_clock_t clock_;
    trace_t trace_;
    std::vector<std::unique_ptr<test_process_t>> created_;
};

}  // namespace

TEST_F(FrameTickTest, ANewTopDuringTheUpdateIsUpdatedAtOnceWithNoTime) {
    test_process_t game("Script", trace_);
    // The check for an empty list limits this to one new process, however often the update runs.
    game.on_update = [&] {
        if (created_.empty()) created_.push_back(std::make_unique<test_process_t>("Title", trace_));
    };
    const auto updates_before = FrameTick.update_counter;
    tick();
    const std::vector<std::string> want{"Script.update(dt)", "Title.update(0)", "Title.draw"};
    EXPECT_EQ(trace_.lines, want);
    // Counts update passes, the extra one without time included, so one frame adds two.
    EXPECT_EQ(FrameTick.update_counter - updates_before, 2);
    EXPECT_EQ(FrameTick.draw_counter, 1);
}

TEST_F(FrameTickTest, ATopReplacedBeforeTheUpdatesGetsItsPassWithNoTimeToo) {
    // The sprites run before the update passes; the top they push is the
    // one updated, and then once more with no time because the top is no
    // longer the one the frame started with.
    test_process_t game("Script", trace_);
    test_services::sprites().on_advance = [&](double) {
        if (created_.empty()) created_.push_back(std::make_unique<test_process_t>("Title", trace_));
    };
    const auto updates_before = FrameTick.update_counter;
    tick();
    const std::vector<std::string> want{"Title.update(dt)", "Title.update(0)", "Title.draw"};
    EXPECT_EQ(trace_.lines, want);
    EXPECT_EQ(FrameTick.update_counter - updates_before, 2);
}

// The menu is updated first. Its answer of 1 lets the process beneath run in the same frame, and 0
// holds it still; in either case only the menu, as the top, is drawn.
TEST_F(FrameTickTest, TheSystemMenuHostDecidesWhetherTheProcessBeneathRuns) {
    test_process_t game("Battle", trace_);
    test_process_t menu("SystemMenu", trace_);
    menu.update_result = 1;
    tick();
    EXPECT_EQ(trace_.lines, (std::vector<std::string>{"SystemMenu.update(dt)", "Battle.update(dt)", "SystemMenu.draw"}));

    trace_.lines.clear();
    menu.update_result = 0;
    tick();
    EXPECT_EQ(trace_.lines, (std::vector<std::string>{"SystemMenu.update(dt)", "SystemMenu.draw"}));

    // A process whose updates are off stays still even when allowed.
    trace_.lines.clear();
    menu.update_result = 1;
    game.updates = false;
    tick();
    EXPECT_EQ(trace_.lines, (std::vector<std::string>{"SystemMenu.update(dt)", "SystemMenu.draw"}));
}

TEST_F(FrameTickTest, ASkippedDrawingUpdatesButNeitherDrawsNorPresents) {
    test_process_t game("Script", trace_);
    // The request covers one frame: the tick clears it, and the following tick draws again.
    Shell().skip_drawing_request = 1;
    tick();
    EXPECT_EQ(trace_.lines, std::vector<std::string>{"Script.update(dt)"});
    EXPECT_EQ(FrameTick.draw_counter, 0);
    EXPECT_EQ(Shell().skip_drawing_request, 0);
    tick();
    EXPECT_EQ(FrameTick.draw_counter, 1);
}

namespace {

// The hooks are plain functions registered with a null argument, so they reach the trace through
// this pointer. It has to be set before a device reset can call them.
trace_t* hook_trace = nullptr;
void reset_hook_a(std::int32_t phase, std::int32_t restored, void*) {
    hook_trace->add("a(" + std::to_string(phase) + "," + std::to_string(restored) + ")");
}
void reset_hook_b(std::int32_t phase, std::int32_t restored, void*) {
    hook_trace->add("b(" + std::to_string(phase) + "," + std::to_string(restored) + ")");
}

}  // namespace

TEST_F(FrameTickTest, ALostDeviceDrawsNothingUntilItCanBeResetThenDrawingResumes) {
    test_process_t game("Script", trace_);
    hook_trace = &trace_;
    shell::AddDeviceResetHook(reset_hook_a, nullptr);
    shell::AddDeviceResetHook(reset_hook_b, nullptr);
    test_services::device_objects().trace = [&](const char* what) { trace_.add(what); };
    test_services::meshes().trace = [&](const char* what) { trace_.add(what); };
    shell::D3DSurface* target = shell::D3DSurface::Create(u"target");
    target->lockable = 0;
    target->description = {platform::gpu::fmt::a8r8g8b8, 1, platform::gpu::usage::rendertarget,
                           platform::gpu::pool::default_, 0, 0, 32, 16};
    ASSERT_FALSE(platform::gpu::failed(shell::GetD3DDevice()->create_render_target(32, 16, platform::gpu::fmt::a8r8g8b8,
                                                                                  0, 0, false, target->surface)));
    // Holding the old surface keeps it alive, so the new one cannot land at the same address and
    // the comparison below proves that it was replaced.
    const auto old_surface = target->surface;

    // While the device is lost, a tick does not even update the processes, so the trace stays
    // empty.
    shell::GetD3DDevice()->simulate_loss(platform::gpu::device_t::loss_t::lost);
    tick();
    tick();
    EXPECT_TRUE(trace_.lines.empty());
    EXPECT_EQ(FrameTick.draw_counter, 0);

    shell::GetD3DDevice()->simulate_loss(platform::gpu::device_t::loss_t::ready_for_reset);
    tick();
    // The hooks hear phase 0 before anything is released and phase 1 after all is restored, both
    // times in the order they were added. The update and the drawing follow within the same tick.
    const std::vector<std::string> want{"a(0,0)",          "b(0,0)",        "effects lost",      "planes released",
                                        "textures backed up", "effects reset", "textures restored", "planes restored",
                                        "a(1,1)",          "b(1,1)",        "Script.update(dt)", "Script.draw"};
    EXPECT_EQ(trace_.lines, want);
    EXPECT_EQ(FrameTick.draw_counter, 1);
    EXPECT_TRUE(target->surface);
    EXPECT_NE(target->surface, old_surface);
    EXPECT_EQ(target->surface->desc().width, 32u);

    // The hooks write through a pointer into this fixture, so they must be gone before the next
    // test resets a device.
    EXPECT_TRUE(shell::RemoveDeviceResetHook(reset_hook_a, nullptr));
    EXPECT_TRUE(shell::RemoveDeviceResetHook(reset_hook_b, nullptr));
    target->Release();
}

TEST_F(FrameTickTest, AFailedRestoreTellsEveryHookNothingWasRestored) {
    hook_trace = &trace_;
    shell::AddDeviceResetHook(reset_hook_a, nullptr);
    // The same function is added twice on purpose: each registration is called on its own and
    // needs its own removal.
    shell::AddDeviceResetHook(reset_hook_a, nullptr);
    const std::vector<std::string>& seen = test_services::device_objects().seen;
    // Makes the texture restore fail, which ends the restore before the planes. The hooks still
    // get their second call, now with restored 0, so what they prepared in phase 0 does not stay
    // half done.
    test_services::device_objects().textures_result = platform::gpu::e_outofmemory;

    EXPECT_EQ(shell::GetD3DApplication()->Reset(nullptr), platform::gpu::e_outofmemory);
    EXPECT_EQ(trace_.lines, (std::vector<std::string>{"a(0,0)", "a(0,0)", "a(1,0)", "a(1,0)"}));
    EXPECT_EQ(std::find(seen.begin(), seen.end(), "planes restored"), seen.end());

    // Still lost: nothing is touched and no hook hears of it.
    trace_.lines.clear();
    shell::GetD3DDevice()->simulate_loss(platform::gpu::device_t::loss_t::lost);
    EXPECT_EQ(shell::GetD3DApplication()->Reset(nullptr), platform::gpu::device_lost);
    EXPECT_TRUE(trace_.lines.empty());
    shell::GetD3DDevice()->simulate_loss(platform::gpu::device_t::loss_t::none);

    EXPECT_TRUE(shell::RemoveDeviceResetHook(reset_hook_a, nullptr));
    // One removal takes away one registration, so one of the two is left.
    EXPECT_EQ(shell::DeviceResetHookCount(), 1u);
    EXPECT_TRUE(shell::RemoveDeviceResetHook(reset_hook_a, nullptr));
    EXPECT_FALSE(shell::RemoveDeviceResetHook(reset_hook_a, nullptr));
}

TEST_F(FrameTickTest, WithoutScriptFramesTheFrameIsClearedBlackAndTheTopNotDrawn) {
    test_process_t game("Script", trace_);
    test_services::script_host().frames = [] { return false; };
    tick();
    EXPECT_EQ(trace_.lines, std::vector<std::string>{"Script.update(dt)"});
    // The cleared frame still counts as drawn, although no process drew into it.
    EXPECT_EQ(FrameTick.draw_counter, 1);
}

TEST_F(FrameTickTest, RedrawRequestRunsASecondFrame) {
    test_process_t game("Script", trace_);
    Shell().redraw_request = 1;
    shell::DrawFrameNow(true);
    // One call draws twice, and the request is cleared, so no third frame follows.
    EXPECT_EQ(FrameTick.draw_counter, 2);
    EXPECT_EQ(Shell().redraw_request, 0);
}

TEST_F(FrameTickTest, AMinimisedFullscreenWindowLosesTheDeviceUntilItComesBack) {
    test_process_t game("Script", trace_);
    hook_trace = &trace_;
    shell::AddDeviceResetHook(reset_hook_a, nullptr);
    ASSERT_TRUE(shell::SetScreenMode(1));
    // Forgets whatever the hook wrote while the screen mode changed.
    trace_.lines.clear();
    window_->send(platform::window::wm::size, platform::window::size_kind::minimized, 0);
    EXPECT_EQ(shell::GetD3DDevice()->test_cooperative_level(), platform::gpu::device_lost);
    // Activity and pause are set by hand so that only the lost device can hold the frame back.
    Shell().pause = 0;
    Shell().active = 1;
    tick();
    EXPECT_TRUE(trace_.lines.empty());

    window_->send(platform::window::wm::size, platform::window::size_kind::restored, 0);
    // Coming back only makes the device ready for a reset; the reset itself happens in the next
    // tick.
    EXPECT_EQ(shell::GetD3DDevice()->test_cooperative_level(), platform::gpu::device_not_reset);
    tick();
    EXPECT_EQ(trace_.lines, (std::vector<std::string>{"a(0,0)", "a(1,1)", "Script.update(dt)", "Script.draw"}));
    EXPECT_EQ(shell::GetD3DDevice()->test_cooperative_level(), platform::gpu::ok);
    EXPECT_FALSE(Shell().window_mode);
    EXPECT_TRUE(shell::RemoveDeviceResetHook(reset_hook_a, nullptr));
}

TEST_F(FramePacing, PresentsKeepToTheRefreshIntervalByWaiting) {
    // A refresh rate of 0 falls back to 60 Hz, which avoids a division by zero.
    EXPECT_DOUBLE_EQ(shell::PresentInterval(0), 1.0 / 60);
    EXPECT_DOUBLE_EQ(shell::PresentInterval(144), 1.0 / 144);
    const double interval = shell::PresentInterval(60);
    struct case_t {
        const char* what;
        double work;  // seconds a frame takes besides the wait
    };
    for (const case_t& c : {case_t{"a fast frame waits out the interval", 0.002},
                            case_t{"a frame that takes its whole interval waits nothing", 0.02}}) {
        SCOPED_TRACE(c.what);
        // Starts each case without a deadline left over from the one before.
        Shell().next_present_time = 0;
        std::vector<double> presents;
        for (int frame = 0; frame < 120; ++frame) {
            clock_.now += c.work;
            shell::PacePresent(interval);
            presents.push_back(clock_.now);
        }
        // Never more than one present an interval (a sleep is whole
        // milliseconds, so a present may come under one early), and on
        // average exactly one.
        for (std::size_t i = 1; i < presents.size(); ++i)
            EXPECT_GT(presents[i] - presents[i - 1], std::max(interval, c.work) - 0.001) << i;
        // 120 presents enclose 119 intervals, hence the division by the size less one.
        const double mean = (presents.back() - presents.front()) / (presents.size() - 1);
        EXPECT_NEAR(mean, std::max(interval, c.work), 0.0005);
    }
    // After a stall the deadlines start afresh: no burst of unwaited presents.
    clock_.sleeps.clear();
    clock_.now += 1.0;
    shell::PacePresent(interval);
    clock_.now += 0.001;
    shell::PacePresent(interval);
    ASSERT_EQ(clock_.sleeps.size(), 1u);
    // The present after the stall does not wait and sets the next deadline 16.67 ms ahead. One
    // millisecond later 15.67 ms remain, which is cut to a sleep of 15 whole milliseconds.
    EXPECT_EQ(clock_.sleeps[0], 15u);
}
