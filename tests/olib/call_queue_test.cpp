/*
 * Exercises the queue that turns a scene's waiting requests into scenario script calls. Faked
 * services record the path and label of each call and answer from a list of results set by the
 * test. A test pushes requests, then drives the core: frame() tries them, and draw() takes or
 * drops the busy token. A recorder notes for each frame whether the scene advanced and whether
 * input was accepted.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/service_fakes.h"
#include "olib/call_queue.h"
#include "olib/pre_shared.h"
#include "scene_fixture.h"

using namespace orvik;
using olib_test::input_recorder_t;

namespace {

// A core that owns its queue. The script path given to the queue is the one used when a request
// names no script.
class queued_core_t : public core::core_t {
public:
    // SetUp passes no owner, so pre_shared::make_shared supplies this argument.
    explicit queued_core_t(const std::shared_ptr<queued_core_t>& owner)
        : core::core_t(owner, 0), queue(*this, shared_wstring_t(u"script\\battle.lua")) {
        // Done in the body because the queue is a member and does not exist yet while the core_t
        // base is being constructed.
        set_call_queue(&queue);
    }
    core::core_t::call_queue_t queue;
};

class CallQueueTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        olib_test::scene_test_t::SetUp();
        // Only the data-file table's script entry names a script.
        test_services::data_files().name = [](std::int32_t table, std::u16string_view name, std::u16string& path) {
            // Lookups in other tables find nothing. For table 6, the name ev01 becomes
            // script\ev01.lua.
            if (table != 6) return false;
            path = u"script\\" + std::u16string(name) + u".lua";
            return true;
        };
        test_services::scenario().call = [this](std::u16string_view path, std::u16string_view label,
                                                std::optional<std::u16string_view> argument) {
            // The queue's calls carry no argument text.
            EXPECT_FALSE(argument.has_value());
            calls.emplace_back(path, label);
            // Each call uses up the first entry of results. With the list empty the call reports
            // 0, so a test that sets no results has every call refused.
            const bool started = !results.empty() && results.front();
            if (!results.empty()) results.erase(results.begin());
            return started ? 1 : 0;
        };
        // Only counts and leaves the auto_advance flag set, which is why two calls in one frame
        // give two toggles.
        test_services::scenario().auto_mode = [this] { ++toggles; };
        core = pre_shared::make_shared<queued_core_t>();
        recorder = pre_shared::make_shared<input_recorder_t>();
        frame(0.016);  // the new maker's first frame
    }
    void TearDown() override {
        recorder.reset();
        core.reset();
        olib_test::scene_test_t::TearDown();
    }

    // The false is the paused flag; a test that needs a paused frame calls core->frame itself.
    void frame(double elapsed) {
        DIApplication.Poll(CDIApplication::poll_all);
        core->frame(&process, false, elapsed);
    }

    void push(const char16_t* script, const char16_t* label, std::function<void()> then = {}) {
        // The third member runs when a request is taken, whether or not its call then starts.
        core->queue.push({shared_wstring_t(script), shared_wstring_t(label), [this] { ++taken; }, std::move(then)});
    }

    CProcess process {"Battle"};
    std::shared_ptr<queued_core_t> core;
    std::shared_ptr<input_recorder_t> recorder;
    std::vector<std::pair<std::u16string, std::u16string>> calls;
    std::vector<bool> results;
    int toggles = 0, taken = 0;
};

using call_list_t = std::vector<std::pair<std::u16string, std::u16string>>;

TEST_F(CallQueueTest, RequestsAreTriedInOrderUntilACallStarts) {
    ScenarioModeFlags.skip = 1;
    ScenarioModeFlags.auto_advance = 1;
    push(nullptr, u"opening");  // default script; does not start
    push(u"ev01", nullptr);     // empty label; starts
    push(u"ev02", u"later");
    // The first request is refused, so the second is tried in the same frame. That one starts,
    // which leaves ev02 waiting.
    results = {false, true};
    frame(0.02);
    EXPECT_EQ(calls, (call_list_t {{u"script\\battle.lua", u"opening"}, {u"script\\ev01.lua", u""}}));
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(toggles, 2) << "the automatic advance is switched off before each call";
    EXPECT_EQ(ScenarioModeFlags.skip, 0);
    EXPECT_TRUE(core->queue.scenario_running());
    EXPECT_FALSE(recorder->seen.back().advancing) << "the scenario runs now, not the battle";
    EXPECT_TRUE(core->queue.pending());
    EXPECT_TRUE(core->queue.busy());
}

TEST_F(CallQueueTest, WhenNoCallStartsTheSceneKeepsAdvancing) {
    push(u"ev01", u"a");
    push(u"ev02", u"b");
    frame(0.02);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_FALSE(core->queue.pending()) << "every request was destroyed";
    EXPECT_TRUE(recorder->seen.back().advancing);
}

TEST_F(CallQueueTest, NothingRunsWhileTheSceneIsNotOnTop) {
    push(u"ev01", u"a");
    {
        // The newer process takes the top place until this block ends.
        CProcess script("Script");
        frame(0.02);
        EXPECT_TRUE(calls.empty());
        // busy() tells whether the token is held, not whether requests wait: it is still false
        // here and becomes true through the draw below.
        EXPECT_FALSE(core->queue.busy());
        next_tick();
        EXPECT_TRUE(core->draw(&process)) << "the busy token keeps the scene alive";
        EXPECT_TRUE(core->queue.busy());
        core->draw(&process);
        EXPECT_TRUE(core->queue.busy()) << "requests still wait: the token stays";
    }
    results = {true};
    frame(0.02);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(CallQueueTest, InputIsRefusedBrieflyAfterTheLastCallReturns) {
    push(u"ev01", u"a");
    results = {true};
    frame(0.02);
    ASSERT_EQ(calls.size(), 1u);
    next_tick();
    // The call has returned: no request waits, the token goes and the scene
    // with it, unless something else lives.
    EXPECT_FALSE(core->draw(&process));
    EXPECT_FALSE(core->queue.busy());
    EXPECT_EQ(core->state_maker().input_block, 0.25);

    // The block of 0.25 s runs down by frame time. The third frame begins with about 0.05 s left
    // and is still refused; the fourth is the first to begin with none.
    for (int i = 0; i < 3; ++i) {
        frame(0.1);
        EXPECT_FALSE(recorder->seen.back().accepted) << "after " << (i + 1) * 0.1 << " s";
    }
    frame(0.1);
    EXPECT_TRUE(recorder->seen.back().accepted) << "0.3 s later";
}

TEST_F(CallQueueTest, TheRequestsFollowUpRunsInTheNextAdvancingFrame) {
    int follow_ups = 0;
    push(u"ev01", u"a", [&] { ++follow_ups; });
    results = {true};
    frame(0.02);
    // The frame that starts the call does not run the follow-up itself.
    EXPECT_EQ(follow_ups, 0);
    core->frame(&process, true, 0.02);  // paused: not advancing
    EXPECT_EQ(follow_ups, 0);
    frame(0.02);
    EXPECT_EQ(follow_ups, 1);
    frame(0.02);
    EXPECT_EQ(follow_ups, 1) << "once";
}

}  // namespace
