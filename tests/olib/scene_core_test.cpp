/*
 * Runs the scene core against faked input, shell and device services and checks what a recorder
 * node and the fakes were handed. A frame turns elapsed time into one or more input dispatches,
 * decides whether the scene is in the foreground, running, advancing and accepting input, and lets
 * advancers run once per update tick. Drawing, the letterbox, timed entries, deferred calls and
 * the clean-up on destruction come after that. Focus, menus, ticks and the process stack are
 * global state, so the tests set them before the frame they matter to.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "common/service_fakes.h"
#include "olib/draw_state.h"
#include "olib/pre_shared.h"
#include "olib/runner.h"
#include "olib/scene_core.h"
#include "scene_fixture.h"

using namespace orvik;
using olib_test::input_recorder_t;
using olib_test::test_core_t;

namespace {

// The length of the extra dispatches in a sub-stepped frame: greater than zero, yet too small to
// change a sum of ordinary steps.
constexpr double tiny = std::numeric_limits<double>::min();

class SceneCoreTest : public olib_test::scene_test_t {
protected:
    // A core on top of the stack with a recorder; the first frame (elapsed 0
    // by the fresh maker) is already taken.
    void make_scene(bool sub_steps) {
        core = pre_shared::make_shared<test_core_t>();
        recorder = pre_shared::make_shared<input_recorder_t>();
        if (sub_steps) core->set_sub_step_holder(holder);
        // The 0.016 is not seen as elapsed time, because a new maker reports 0 for its first
        // frame. Taking that frame here lets a test's own first frame count in full.
        core->frame(&process, false, 0.016);
        // Moves the poll counter. Without a new poll the next frame would refuse input.
        DIApplication.Poll(CDIApplication::poll_all);
        recorder->seen.clear();
    }

    std::vector<double> elapsed_seen() const {
        std::vector<double> out;
        for (const auto& s : recorder->seen) out.push_back(s.elapsed);
        return out;
    }

    void TearDown() override {
        // The reverse of the order in make_scene, and both before the base fixture's own
        // tear-down.
        recorder.reset();
        core.reset();
        olib_test::scene_test_t::TearDown();
    }

    CProcess process {"Battle"};
    // The value is not used. Giving this object to the core is what turns sub-steps on.
    std::shared_ptr<int> holder = std::make_shared<int>(0);
    std::shared_ptr<test_core_t> core;
    std::shared_ptr<input_recorder_t> recorder;
};

struct frame_case_t {
    const char* name;
    bool vsync;
    bool sub_steps;
    double elapsed;
    std::vector<double> steps;  // elapsed of every input dispatch of the frame
};

TEST_F(SceneCoreTest, FrameDividesElapsedIntoStepsOfTheFixedLength) {
    const double s60 = 1.0 / 60;
    // The fifth case counts 0.1 s as 5.9 steps, which is 59 a second. By that measure 0.05 s is
    // 2.95 steps, rounded up to 3, and 1/60 s is 0.98, rounded up to 1. Vsync cuts that last one
    // into two halves, while immediate mode keeps it whole and adds a tiny step as the second.
    // With a holder, one more tiny dispatch closes the frame.
    const std::vector<frame_case_t> cases = {
        {"vsync, 1/60 s: raised to the minimum of two", true, true, s60, {s60 / 2, s60 / 2, tiny}},
        {"immediate, 1/60 s: one step, then one tiny step", false, true, s60, {s60, tiny, tiny}},
        {"vsync, 0.05 s: three steps", true, true, 0.05, {0.05 / 3, 0.05 / 3, 0.05 / 3, tiny}},
        {"immediate, 0.05 s: three steps", false, true, 0.05, {0.05 / 3, 0.05 / 3, 0.05 / 3, tiny}},
        {"vsync, 0.1 s: ceil(5.9) steps", true, true, 0.1, {0.1 / 6, 0.1 / 6, 0.1 / 6, 0.1 / 6, 0.1 / 6, 0.1 / 6, tiny}},
        {"no holder: one step of everything", true, false, 0.05, {0.05}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vsync = c.vsync ? 1 : 0;
        // Comes after Vsync is set and before the core is made, so that no choice from the case
        // before carries over.
        core::core_t::forget_process_wide_choices_for_testing();
        make_scene(c.sub_steps);
        const std::vector<double>& expected = c.steps;
        core->frame(&process, false, c.elapsed);
        const std::vector<double> seen = elapsed_seen();
        // An assert, because the loop below indexes expected by the size of seen.
        ASSERT_EQ(seen.size(), expected.size());
        for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_DOUBLE_EQ(seen[i], expected[i]) << "step " << i;
        core.reset();
        recorder.reset();
    }
}

TEST_F(SceneCoreTest, ExtraStepsPollTheDevicesAndAdvancersRunOncePerTick) {
    struct counter_t : advancer::node_t {
        // As a virtual base, UpdateV2::node_t has to be initialised here, in the most derived
        // class. Attaching waits for the body, when the bases are built.
        explicit counter_t(const std::shared_ptr<counter_t>& o) : UpdateV2::node_t(o), advancer::node_t(o) {
            UpdateV2::attach_to_advancer(*this);
        }
        void advance(const inputter::state_t&) override { ++calls; }
        int calls = 0;
    };
    make_scene(true);
    auto counter = pre_shared::make_shared<counter_t>();
    int posted = 0;
    test_services::shell().post = [&](window_handle_t, std::uint32_t message, std::uintptr_t wparam, std::intptr_t) {
        // Adds 1 when both comparisons hold and 0 otherwise, so other posted messages are let
        // through uncounted.
        posted += message == shell_message::command && wparam == shell_message::system_menu_command;
        return true;
    };
    // Pad button 10 goes down during the frame's polls: posted once.
    test_services::input().on_poll = [](CDIApplication& in, std::uint32_t) {
        in.BeginStep();
        // Index 9 is button 10, as the array starts at 0. The button stays down through the later
        // polls of the frame, so a count of 1 shows that the press is posted and the holding is
        // not.
        in.pad.joy.buttons[9] = 0x80;
    };

    const std::int32_t polls = DIApplication.poll_counter;
    // Begins a new tick, which lets the advancers run in the next frame. The second frame below
    // leaves the counter alone and so gets no advance.
    ++FrameTick.update_counter;
    core->frame(&process, false, 0.05);
    EXPECT_EQ(counter->calls, 1) << "three steps, one tick";
    // Two further steps and the closing system-menu poll.
    EXPECT_EQ(DIApplication.poll_counter - polls, 3);
    EXPECT_EQ(posted, 1);

    core->frame(&process, false, 0.05);
    EXPECT_EQ(counter->calls, 1) << "no new tick, no advance";
}

TEST_F(SceneCoreTest, FirstFrameOfANewMakerHasElapsedZero) {
    core = pre_shared::make_shared<test_core_t>();
    recorder = pre_shared::make_shared<input_recorder_t>();
    // The half second is dropped: time that ran up before the scene's first frame must not reach
    // its nodes.
    core->frame(&process, false, 0.5);
    ASSERT_EQ(recorder->seen.size(), 1u);
    EXPECT_EQ(recorder->seen[0].elapsed, 0.0);
    EXPECT_EQ(recorder->seen[0].input_elapsed, 0.0);
    core->frame(&process, false, 0.02);
    EXPECT_DOUBLE_EQ(recorder->seen.back().elapsed, 0.02) << "only the first frame";
}

TEST_F(SceneCoreTest, FastForwardMultipliesOnlyWhenAllowedAndOnTop) {
    make_scene(false);
    // 0x80 marks a key as held. The factor is 5, so a frame of 0.01 s is seen as 0.05 s.
    DIApplication.keys[0xA3] = 0x80;  // right Control
    core->frame(&process, false, 0.01);
    EXPECT_DOUBLE_EQ(recorder->seen.back().elapsed, 0.05);
    EXPECT_TRUE(core->fast_forward());
    EXPECT_EQ(core->fast_forward_calls, std::vector<bool>({true}));

    // A camp that forbids skipping pushes a false flag.
    auto forbid = std::make_shared<bool>(false);
    // The maker does not own the flag, so dropping forbid below is enough to lift the ban.
    core->state_maker().push_skip_allowed(forbid);
    core->frame(&process, false, 0.01);
    EXPECT_DOUBLE_EQ(recorder->seen.back().elapsed, 0.01);
    EXPECT_EQ(core->fast_forward_calls, std::vector<bool>({true, false}));
    forbid.reset();
    core->frame(&process, false, 0.01);
    EXPECT_DOUBLE_EQ(recorder->seen.back().elapsed, 0.05) << "a dead flag no longer forbids";

    {
        // A process made later lies on top of the earlier ones, and its destructor takes it off
        // again at the closing brace.
        CProcess above("Script");
        core->frame(&process, false, 0.01);
        EXPECT_DOUBLE_EQ(recorder->seen.back().elapsed, 0.01) << "not on top";
    }
    core->factor = 1.0;
    core->frame(&process, false, 0.01);
    EXPECT_DOUBLE_EQ(recorder->seen.back().elapsed, 0.01) << "a factor of 1 is no fast-forward";

    // Released first, so that the 0.05 below can come from the pad button alone.
    DIApplication.keys[0xA3] = 0;
    DIApplication.pad.joy.buttons[1] = 0x80;  // pad button 2 without an XInput pad
    core->factor = 5.0;
    core->frame(&process, false, 0.01);
    EXPECT_DOUBLE_EQ(recorder->seen.back().elapsed, 0.05);

    DIApplication.pad.joy.buttons[1] = 0;
    // With the button released only the speed is left to act: 0.01 * 0.5 = 0.005.
    core->state_maker().speed = 0.5;
    core->frame(&process, false, 0.01);
    EXPECT_DOUBLE_EQ(recorder->seen.back().elapsed, 0.005) << "game speed";
}

TEST_F(SceneCoreTest, FocusPauseAndMenusDecideRunningAndAdvancing) {
    make_scene(false);
    // The values do not matter; two different addresses serve as two window handles.
    int window = 0, other = 0;
    MainWindowHandle = &window;
    test_services::shell().active = [&] { return static_cast<window_handle_t>(&other); };

    PauseInactive = 1;
    core->frame(&process, false, 0.02);
    // A copy, because the next frame appends to seen and may move its elements.
    auto s = recorder->seen.back();
    EXPECT_FALSE(s.foreground);
    EXPECT_FALSE(s.running);
    EXPECT_FALSE(s.advancing);
    EXPECT_EQ(s.input_elapsed, 0.0);

    PauseInactive = 0;
    core->frame(&process, false, 0.02);
    s = recorder->seen.back();
    EXPECT_TRUE(s.running);
    EXPECT_TRUE(s.advancing) << "keeps advancing in the background";
    EXPECT_FALSE(s.accepted) << "but takes no input";

    test_services::shell().active = [&] { return static_cast<window_handle_t>(&window); };
    // A pause passed to frame() leaves running set, but stops advancing and counts no input time.
    // The menu layer, the process flag and the blocker below clear running itself.
    core->frame(&process, true, 0.02);
    s = recorder->seen.back();
    EXPECT_TRUE(s.running);
    EXPECT_FALSE(s.advancing);
    EXPECT_EQ(s.input_elapsed, 0.0);
    EXPECT_FALSE(s.accepted);

    OpenMenuLayerCount = 1;
    core->frame(&process, false, 0.02);
    EXPECT_FALSE(recorder->seen.back().running);
    // Put back before the next check, as process.updates is further down, so that each refusal has
    // a single cause.
    OpenMenuLayerCount = 0;

    process.updates = false;
    core->frame(&process, false, 0.02);
    EXPECT_FALSE(recorder->seen.back().running);
    process.updates = true;

    auto blocker = std::make_shared<int>(0);
    core->state_maker().input_blocker = blocker;
    core->frame(&process, false, 0.02);
    EXPECT_FALSE(recorder->seen.back().running) << "a live input blocker stops the scene";
}

// Game time goes on beneath another process: a covered scene still runs
// (its effects and models play under the scenario), it only stops advancing
// and taking input. A pause stops game time.
TEST_F(SceneCoreTest, ACoveredSceneKeepsCountingGameTimeButAPauseDoesNot) {
    make_scene(false);
    auto timer = Runner::make_timer(0.05);
    timer->start();
    {
        CProcess above("Script");
        for (int frame = 0; frame < 2; ++frame) {
            // Advancers run once per tick, so without a new tick the timer's driver would not be
            // called and no time would be counted.
            next_tick();
            core->frame(&process, false, 0.02);
        }
        const auto s = recorder->seen.back();
        EXPECT_TRUE(s.running);
        EXPECT_FALSE(s.advancing);
        EXPECT_FALSE(s.accepted);
        EXPECT_DOUBLE_EQ(s.input_elapsed, 0.02);
        EXPECT_FALSE(timer->is_expired()) << "0.04 of 0.05 s";
        // If these paused frames were counted they would add 0.06 s, far more than the 0.01 s the
        // timer has left.
        for (int frame = 0; frame < 3; ++frame) {
            next_tick();
            core->frame(&process, true, 0.02);
        }
        EXPECT_EQ(recorder->seen.back().input_elapsed, 0.0);
        EXPECT_FALSE(timer->is_expired()) << "paused";
        next_tick();
        // Brings the counted time to 0.06 s, past the 0.05 s of the timer, although the scene is
        // still covered.
        core->frame(&process, false, 0.02);
        EXPECT_TRUE(timer->is_expired());
    }
}

TEST_F(SceneCoreTest, InputIsRefusedWithoutANewPollAndDuringTheBlock) {
    make_scene(false);
    // make_scene polled after its own frame, so this frame finds the counter moved. The next one
    // finds it where it was.
    core->frame(&process, false, 0.02);
    EXPECT_TRUE(recorder->seen.back().accepted);
    core->frame(&process, false, 0.02);
    EXPECT_FALSE(recorder->seen.back().accepted) << "the poll counter did not move";

    // The menu layer's episode hook: an episode's end blocks input for
    // 0.25 s, its beginning hides the foreground once.
    NotifyMessageHooks(false, false);
    // Each frame polls first, so a refusal can come from the block alone. The 0.25 s go down to
    // 0.15, 0.05 and then below 0: the third frame still begins inside the block, the fourth does
    // not.
    for (int frame = 0; frame < 3; ++frame) {
        DIApplication.Poll(CDIApplication::poll_all);
        core->frame(&process, false, 0.1);
        EXPECT_FALSE(recorder->seen.back().accepted) << "frame " << frame;
    }
    DIApplication.Poll(CDIApplication::poll_all);
    core->frame(&process, false, 0.1);
    EXPECT_TRUE(recorder->seen.back().accepted);

    NotifyMessageHooks(true, false);
    DIApplication.Poll(CDIApplication::poll_all);
    core->frame(&process, false, 0.1);
    EXPECT_FALSE(recorder->seen.back().foreground);
    DIApplication.Poll(CDIApplication::poll_all);
    core->frame(&process, false, 0.1);
    EXPECT_TRUE(recorder->seen.back().foreground) << "only once";
}

TEST_F(SceneCoreTest, EnterLetGoElsewhereIsReadAgainButATapIsKept) {
    make_scene(false);
    test_services::shell().key_down = [](std::uint8_t) { return false; };  // the system: Enter is up
    constexpr std::uint8_t enter = 0x0D;
    struct case_t {
        const char* name;
        bool down_before;  // at the poll before
        std::int32_t resyncs;
    };
    for (const case_t c : {case_t{"pressed and let go within the step", false, 0},
                           case_t{"held since the step before, its release gone elsewhere", true, 1}}) {
        SCOPED_TRACE(c.name);
        DIApplication.Poll(CDIApplication::poll_all);
        // Written after the poll: the device table says that Enter is down while the system says
        // it is up. The previous table settles it. Down there too means a stale hold, and the core
        // polls again; up there means a fresh tap, which a new poll would lose.
        DIApplication.keys[enter] = 0x80;
        DIApplication.previous_keys[enter] = c.down_before ? 0x80 : 0;
        const std::int32_t polls = DIApplication.poll_counter;
        core->frame(&process, false, 0.02);
        // This frame, without sub-steps, makes no other polls, so the difference counts the
        // repeated reads alone.
        EXPECT_EQ(DIApplication.poll_counter - polls, c.resyncs);
    }
}

TEST_F(SceneCoreTest, TimedEntriesExpireTheFrameAfterTheirTimeRunsOut) {
    make_scene(false);
    std::weak_ptr<int> watched;
    {
        auto object = std::make_shared<int>(1);
        watched = object;
        // Once the block ends the list has the only strong reference, so watched shows how long
        // the entry lasts.
        core->keep_for(0.1, object);
    }
    core->frame(&process, false, 0.2);
    ASSERT_EQ(core->timed_list().size(), 1u);
    // NaN marks an entry whose time has run out. It keeps its object through this frame and is
    // removed in the next one. NaN compares unequal even to itself, so the mark has to be tested
    // with isnan.
    EXPECT_TRUE(std::isnan(core->timed_list()[0].remaining));
    EXPECT_FALSE(watched.expired());
    core->frame(&process, false, 0.2);
    EXPECT_TRUE(core->timed_list().empty());
    EXPECT_TRUE(watched.expired());
}

TEST_F(SceneCoreTest, DeferredCallsRunWhileTheirTokenLives) {
    make_scene(false);
    std::vector<int> calls;
    // The token is what keeps the call registered: running the calls does not use it up, and
    // dropping it ends the call.
    auto first = core->add_deferred_call([&] { calls.push_back(1); });
    // Sits between the two real calls, so running the list has to pass over an empty function and
    // still reach the second.
    auto empty = core->add_deferred_call(nullptr);
    EXPECT_NE(empty, nullptr) << "an empty function still gets a token";
    auto second = core->add_deferred_call([&] { calls.push_back(2); });
    core->run_deferred_calls();
    core->run_deferred_calls();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1, 2}));
    first.reset();
    calls.clear();
    core->run_deferred_calls();
    EXPECT_EQ(calls, (std::vector<int>{2}));
}

TEST_F(SceneCoreTest, DestructionDrainsSuicidersMadeWhileDraining) {
    struct spawner_t : suicider::node_t, suicider::has_on_suicide {
        spawner_t(const std::shared_ptr<spawner_t>& o, int left, std::vector<int>* log)
            : UpdateV2::node_t(o), suicider::node_t(o), left_(left), log_(log) {
            UpdateV2::attach_to_suicider(*this);
        }
        void on_suicide(bool drained) override {
            // -1 would show a node that was let go in some other way than by draining.
            log_->push_back(drained ? left_ : -1);
            // The returned pointer is dropped at once, so the container that the constructor
            // attached to has to keep the new node until it is drained. Counting down to 0 ends
            // the spawning.
            if (left_ > 0) pre_shared::make_shared<spawner_t>(left_ - 1, log_);
        }
        int left_;
        std::vector<int>* log_;
    };
    std::vector<int> log;
    core = pre_shared::make_shared<test_core_t>();
    pre_shared::make_shared<spawner_t>(3, &log);
    bool captured_seen = false;
    core->set_captured(true);
    // Destroyed here and not in TearDown, because the nodes write to a log that is local to this
    // test.
    core.reset();
    captured_seen = CapturedFlag != 0;
    EXPECT_EQ(log, (std::vector<int>{3, 2, 1, 0})) << "nodes made while draining are drained too";
    EXPECT_TRUE(captured_seen) << "a captured core sets the captured flag when it goes";
}

TEST_F(SceneCoreTest, DrawClearsDrawsNodesAndReportsTheLiveScene) {
    struct clear_t {
        std::uint32_t count, flags, color;
        float z;
        std::vector<rect32_t> rects;
    };
    std::vector<clear_t> clears;
    // The restore node puts the identity world back (into the device owner's
    // copy too, even without a device).
    graphic::DeviceCache().world = graphic::matrix_t {};
    test_services::device().on_clear = [&](std::uint32_t count, const rect32_t* rects, std::uint32_t flags,
                                     std::uint32_t color, float z, std::uint32_t) {
        // Copies the rectangles, as the array belongs to the caller. With a count of 0 the range
        // is empty and rects is not read.
        clears.push_back({count, flags, color, z, std::vector<rect32_t>(rects, rects + count)});
        return graphic::result_ok;
    };
    // A pillarboxed viewport.
    GameViewportRect = game_viewport_t {160, 0, 1120, 720, 1280, 720};
    // The picture runs from 160 to 1120 in a window 1280 wide, which leaves a bar of 160 on each
    // side. It is 960 wide, and 960 / 1280 is the scale of 0.75 expected below; the offset is the
    // left edge.
    core = pre_shared::make_shared<test_core_t>();
    struct probe_t : draw::node_t {
        explicit probe_t(const std::shared_ptr<probe_t>& o) : UpdateV2::node_t(o), draw::node_t(o, 5) {
            UpdateV2::attach_to_draw(*this);
        }
        void draw_sorted(const draw::state_t& s) override {
            scale = s.transform->m[0][0];
            offset = s.transform->m[3][0];
            filter = s.filter;
        }
        float scale = 0, offset = 0;
        std::int32_t filter = 0;
    };
    auto probe = pre_shared::make_shared<probe_t>();

    auto alive = std::make_shared<int>(0);
    // draw() returns true as long as something pushed here is alive. Only the weak side stays with
    // the core, so the reset at the end turns the result to false.
    core->apothanasia().push(alive);
    next_tick();
    EXPECT_TRUE(core->draw(&process));
    ASSERT_EQ(clears.size(), 2u);
    EXPECT_EQ(clears[0].count, 0u);
    // Target 1, depth 2 and stencil 4 make 7, and a count of 0 clears the whole surface.
    EXPECT_EQ(clears[0].flags, 7u);
    EXPECT_EQ(clears[0].color, 0xFF000000u);
    EXPECT_EQ(clears[0].z, 1.0f);
    EXPECT_EQ(clears[1].flags, 3u) << "the letterbox clears target and depth";
    EXPECT_EQ(clears[1].z, 0.0f);
    ASSERT_EQ(clears[1].rects.size(), 2u);
    EXPECT_EQ(clears[1].rects[0].right, 160);
    EXPECT_EQ(clears[1].rects[0].bottom, 720);
    EXPECT_EQ(clears[1].rects[1].left, 1120);
    EXPECT_EQ(clears[1].rects[1].right, 1280);
    EXPECT_EQ(graphic::DeviceCache().world, graphic::matrix_t::identity()) << "the restore node";
    EXPECT_FLOAT_EQ(probe->scale, 0.75f);
    EXPECT_FLOAT_EQ(probe->offset, 160.0f);
    EXPECT_EQ(probe->filter, 1) << "point sampling at display scale 1";

    clears.clear();
    EXPECT_TRUE(core->draw(&process));
    EXPECT_TRUE(clears.empty()) << "the same draw tick is not drawn twice while on top";

    alive.reset();
    // Needed for the last check, since a repeated draw on the same tick returned true without
    // drawing.
    next_tick();
    EXPECT_FALSE(core->draw(&process)) << "nothing alive any more";
}

TEST_F(SceneCoreTest, LetterboxFollowsTheViewport) {
    struct case_t {
        game_viewport_t viewport;
        bool made;
        rect32_t first, second;
    };
    // In the second case a picture from 60 to 780 in a window 840 high leaves 60 above and 60
    // below. In the third the viewport reaches one pixel past each edge, so there are no bars and
    // no clear call is made for them.
    const std::vector<case_t> cases = {
        {{0, 0, 1280, 720, 1280, 720}, true, {}, {}},  // exact fit: made, but empty
        {{0, 60, 1280, 780, 1280, 840}, true, {0, 0, 1280, 60}, {0, 780, 1280, 840}},
        {{-1, -1, 1281, 721, 1280, 720}, false, {}, {}},
    };
    for (const auto& c : cases) {
        GameViewportRect = c.viewport;
        std::vector<std::vector<rect32_t>> cleared;
        test_services::device().on_clear = [&](std::uint32_t count, const rect32_t* rects, std::uint32_t, std::uint32_t,
                                         float, std::uint32_t) {
            // The clear of the whole surface comes with a count of 0, so this keeps the letterbox
            // call alone.
            if (count == 2) cleared.emplace_back(rects, rects + 2);
            return graphic::result_ok;
        };
        auto scene = pre_shared::make_shared<test_core_t>();
        next_tick();
        scene->draw(&process);
        // An assert, because cleared[0] is read below when a letterbox is expected.
        ASSERT_EQ(cleared.size(), c.made ? 1u : 0u);
        if (c.made) {
            const auto same = [](const rect32_t& a, const rect32_t& b) {
                return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
            };
            EXPECT_TRUE(same(cleared[0][0], c.first));
            EXPECT_TRUE(same(cleared[0][1], c.second));
        }
    }
}

TEST_F(SceneCoreTest, SeeThroughDrawsTheProcessBeneathWithItsOwnFlagOff) {
    struct beneath_t : CProcess {
        beneath_t() : CProcess("Script") {}
        std::int32_t Draw() override {
            ++draws_seen;
            // Reads the flag of the process above while the call is going on. above_drawing starts
            // as true, so the false expected later can come only from here.
            above_drawing = watched->draws;
            return 1;
        }
        int draws_seen = 0;
        bool above_drawing = true;
        CProcess* watched = nullptr;
    };
    // Made before camp, so it lies below it on the process stack.
    beneath_t beneath;
    CProcess camp("Camp");
    beneath.watched = &camp;
    std::vector<std::uint32_t> flags;
    test_services::device().on_clear = [&](std::uint32_t count, const rect32_t*, std::uint32_t f, std::uint32_t, float,
                                     std::uint32_t) {
        if (count == 0) flags.push_back(f);
        return graphic::result_ok;
    };
    core = pre_shared::make_shared<test_core_t>();
    core->set_see_through(true);
    next_tick();
    core->draw(&camp);
    EXPECT_EQ(beneath.draws_seen, 1);
    EXPECT_FALSE(beneath.above_drawing);
    EXPECT_TRUE(camp.draws) << "restored after the call";
    // 6 leaves out the target bit, so the picture just drawn by the process beneath is not wiped.
    EXPECT_EQ(flags, std::vector<std::uint32_t>({6u})) << "depth and stencil only";

    // The process beneath is still drawn in this state, as the second call shows, but the core's
    // own clears are left out.
    core->set_captured_hold(true);
    flags.clear();
    next_tick();
    core->draw(&camp);
    EXPECT_EQ(beneath.draws_seen, 2);
    EXPECT_TRUE(flags.empty()) << "a captured hold draws nothing of its own";
    // Dropped while flags and the two processes still exist; the fixture's TearDown runs only
    // after they are gone.
    core.reset();
}

}  // namespace
