/*
 * Drives chains of runners by hand and compares what they did, in order, with an expected journal.
 * One-shot runners run and expire inside start(), which then starts their successors. Interval
 * runners get a driver in the advancer container, which ticks them on each step until they
 * complete or are cancelled; timers, next-frame waits and blocks are stepped the same way. The
 * fixture publishes that container before each test and walks it itself, so no scene is needed.
 */
#include "olib/runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "olib/log_capture.h"
#include "olib/update_v2.h"

namespace {

using namespace orvik;
using namespace orvik::Runner;
using ::testing::ElementsAre;

using journal_t = std::vector<std::string>;

// A one-shot runner that notes its run and its end.
class probe_t : public Once::node_t {
public:
    // pre_shared::make_shared puts the owner pointer in front of the caller's arguments, so
    // callers pass just the journal and the name. The journal is borrowed and has to outlive the
    // runner.
    probe_t(const std::shared_ptr<probe_t>& owner, journal_t* journal, std::string name)
        : Once::node_t(owner), journal(journal), name(std::move(name)) {}

    void run_once() override {
        journal->push_back(name + ".run");
        // The run is noted before the throw, so a failing run still shows in the journal. 1 throws
        // a std::exception and 2 a plain int, because the two are logged with different messages.
        if (throw_in_run == 1) throw std::runtime_error("run failed");
        if (throw_in_run == 2) throw 7;
    }
    void on_expired(bool cancelled) override {
        journal->push_back(name + (cancelled ? ".cancelled" : ".expired"));
        if (throw_in_expire == 1) throw std::runtime_error("expire failed");
        if (throw_in_expire == 2) throw 7;
    }

    journal_t* journal;
    std::string name;
    int throw_in_run = 0;
    int throw_in_expire = 0;
};

// An interval runner that completes after a number of ticks.
class ticker_t : public Interval::node_t {
public:
    ticker_t(const std::shared_ptr<ticker_t>& owner, journal_t* journal, int ticks)
        : Interval::node_t(owner), journal(journal), left(ticks) {}

    void on_begin() override { journal->push_back("begin"); }
    void tick(const inputter::state_t&) override {
        journal->push_back("tick");
        // Completes on reaching exactly 0, so a ticker has to be made with at least 1 tick.
        if (--left == 0) complete();
    }
    void on_end(bool cancelled) override { journal->push_back(cancelled ? "end(cancelled)" : "end"); }

    journal_t* journal;
    int left;
};

// A bare scene: current advancer and suicider containers that the test steps.
class RunnerTest : public ::testing::Test {
protected:
    // Has to come before a runner is started, since a new driver attaches to the published
    // container.
    void SetUp() override { UpdateV2::publish_advancer_container(advancers); }
    void TearDown() override {
        // Clears out whatever a test left running while the advancer container is still published.
        suiciders->drain();
        UpdateV2::publish_advancer_container(nullptr);
    }

    std::shared_ptr<probe_t> probe(const std::string& name) {
        return pre_shared::make_shared<probe_t>(&journal, name);
    }
    std::shared_ptr<Callback::callback_t> note(const std::string& text) {
        return make_callback([this, text] { journal.push_back(text); });
    }

    // One step of dt seconds; running steps advance and count input time.
    void step(double dt, bool running = true) {
        inputter::state_t s;
        s.running = running;
        s.advancing = running;
        s.elapsed = dt;
        // elapsed is dt even when not running, while input_elapsed is then 0. This difference
        // separates an ordinary timer, which stands still, from a count-always timer.
        s.input_elapsed = running ? dt : 0.0;
        advancers->walk_sorted(s);
    }

    std::shared_ptr<advancer::container_t> advancers = std::make_shared<advancer::container_t>();
    // Drivers join this same container, so its being empty shows that no driver is left over.
    std::shared_ptr<suicider::container_t> suiciders = suicider::container_registry_get(0x5EED);
    journal_t journal;
};

TEST_F(RunnerTest, StartsOnceAndExpiresOnce) {
    int calls = 0;
    auto callback = make_callback([&] { ++calls; });
    EXPECT_EQ(callback->state(), node_t::idle);
    callback->start();
    callback->start();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(callback->is_expired());

    auto p = probe("p");
    p->expire(false);
    // The first expire decides the outcome. The second one, the start and the cancel all find the
    // runner expired and leave nothing in the journal.
    p->expire(true);
    p->start();
    p->cancel();
    EXPECT_THAT(journal, ElementsAre("p.expired")) << "an expired runner never runs";
}

TEST_F(RunnerTest, CallbackReleasesWhatItCapturedRightAfterTheCall) {
    auto captured = std::make_shared<int>(5);
    std::weak_ptr<int> seen = captured;
    auto callback = make_callback([captured] {});
    // Leaves the copy inside the callback as the last owner of the int.
    captured.reset();
    EXPECT_FALSE(seen.expired());
    callback->start();
    // The callback itself is still held here, so the int went with the emptied function and not
    // with the runner.
    EXPECT_TRUE(seen.expired());
}

TEST_F(RunnerTest, AChainOfOneShotsRunsThroughAtOnce) {
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> held_seen = held;
    node_ref_t chain(note("a"));
    // then_node returns the handle of the longer chain, so the result has to be assigned back
    // before the next node is added.
    chain = then_node(chain, make_discard_one(std::move(held)));
    chain = then_node(chain, note("c"));
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(held_seen.expired());

    chain.start();
    EXPECT_THAT(journal, ElementsAre("a", "c"));
    EXPECT_TRUE(held_seen.expired());
    EXPECT_TRUE(chain.last->is_expired());
}

TEST_F(RunnerTest, SuccessorsStartInTheOrderTheyWereAdded) {
    auto a = probe("a");
    then(a, probe("b"));
    then(a, probe("c"));
    then(a, probe("d"));
    // Each successor has run and expired before the next one starts, so b is completely done when
    // c begins.
    a->start();
    EXPECT_THAT(journal, ElementsAre("a.run", "a.expired", "b.run", "b.expired", "c.run", "c.expired", "d.run",
                                     "d.expired"));
}

TEST_F(RunnerTest, ChainingAfterNothingOrAnExpiredRunnerStartsAtOnce) {
    auto first = probe("first");
    // With no predecessor there is nothing that could start the node later, so then() starts it
    // itself.
    node_ref_t alone = then(nullptr, first);
    EXPECT_EQ(alone.first, first.get());
    EXPECT_EQ(alone.head, first);
    EXPECT_THAT(journal, ElementsAre("first.run", "first.expired"));

    auto late = probe("late");
    // first has already expired and will not go through its successors again, so late is started
    // here and the handle begins with it.
    node_ref_t after = then(first, late);
    EXPECT_EQ(after.first, late.get());
    EXPECT_EQ(journal.back(), "late.expired");

    // Chained after an idle runner: the handle names the predecessor first.
    auto idle = probe("idle");
    auto next = probe("next");
    node_ref_t chained = then(idle, next);
    // first is a raw pointer and head a shared one to the same runner, so head is what keeps the
    // beginning of the chain alive.
    EXPECT_EQ(chained.first, idle.get());
    EXPECT_EQ(chained.last, next);
    EXPECT_EQ(chained.head, idle);
    EXPECT_EQ(next->state(), node_t::idle);

    // An empty node leaves the handle as it was.
    node_ref_t same = then_node(chained, nullptr);
    EXPECT_EQ(same.first, chained.first);
    EXPECT_EQ(same.last, chained.last);
    EXPECT_EQ(same.head, chained.head);

    // From an empty handle the node starts at once and becomes first.
    node_ref_t from_empty = then_node(node_ref_t(), probe("solo"));
    EXPECT_EQ(journal.back(), "solo.expired");
    EXPECT_NE(from_empty.first, nullptr);
    // Differs from then(nullptr, first) above, where head holds the new node.
    EXPECT_EQ(from_empty.head, nullptr);
}

TEST_F(RunnerTest, DroppingAnUnstartedChainCancelsAllOfIt) {
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> held_seen = held;
    {
        // chain is the sole owner of the probes, so the closing brace destroys a, and the
        // cancellation passes on to its successors. b and c are still complete objects when they
        // are told, so their overrides reach the journal.
        node_ref_t chain(probe("a"));
        chain = then_node(chain, probe("b"));
        chain = then_node(chain, make_discard_one(std::move(held)));
        chain = then_node(chain, probe("c"));
    }
    EXPECT_THAT(journal, ElementsAre("b.cancelled", "c.cancelled"))
        << "a is told in its destructor, where only the base reacts";
    EXPECT_TRUE(held_seen.expired()) << "released with the discard runner itself";
}

TEST_F(RunnerTest, ExceptionsAreLoggedAndTheStateStaysChanged) {
    olib_test::log_capture_t log;
    auto a = probe("a");
    a->throw_in_run = 1;
    auto b = probe("b");
    then(a, b);
    a->start();
    // The state changes before run_once is called, so the throw leaves a started. It does not go
    // on to expire, and a runner that has not expired starts no successors.
    EXPECT_EQ(a->state(), node_t::started);
    EXPECT_EQ(b->state(), node_t::idle) << "a never completed";

    auto c = probe("c");
    c->throw_in_run = 2;
    c->start();
    auto d = probe("d");
    d->throw_in_expire = 1;
    d->expire(false);
    // Here too the state is set before the hook runs, so a throwing on_expired can't leave the
    // runner alive.
    EXPECT_TRUE(d->is_expired());
    auto e = probe("e");
    e->throw_in_expire = 2;
    e->cancel();

    // The order follows the calls: the failing runs of a and c, then the failing hooks of d and e.
    EXPECT_EQ(log.debug_text(),
              u"olib\\odlRunner(165): error: run failed\r\n"
              u"olib\\odlRunner(167): error: Unknown exception.\r\n"
              u"olib\\odlRunner(93): error: expire failed\r\n"
              u"olib\\odlRunner(95): error: Unknown exception.\r\n");
}

TEST_F(RunnerTest, AnIntervalRunnerIsSteppedByADriverUntilItCompletes) {
    std::weak_ptr<ticker_t> seen;
    {
        auto ticker = pre_shared::make_shared<ticker_t>(&journal, 2);
        seen = ticker;
        then(ticker, note("after"));
        ticker->start();
        auto driver = ticker->driver();
        ASSERT_TRUE(driver);
        // As a signed number this is -2147483647, one above the lowest there is. It puts drivers
        // ahead of ordinary advancers, as the last test of this group shows.
        EXPECT_EQ(driver->advancer::node_t::priority(), static_cast<std::int32_t>(0x80000001u));
        EXPECT_TRUE(driver->advancer::node_t::attached());
        EXPECT_EQ(driver->container(), suiciders.get());
        // 1 means begun and still running; a runner that ended cancelled has -1.
        EXPECT_EQ(ticker->phase(), 1);
        // Starting again neither begins again nor makes a second driver.
        ticker->start();
        EXPECT_EQ(ticker->driver(), driver);
    }
    // The chain's owner is gone; the driver keeps the running runner.
    ASSERT_FALSE(seen.expired());
    EXPECT_THAT(journal, ElementsAre("begin"));

    step(0.01);
    EXPECT_THAT(journal, ElementsAre("begin", "tick"));
    // left goes from 1 to 0, so complete() is called from inside this tick. The end and the start
    // of the successor follow within the same step.
    step(0.01);
    EXPECT_THAT(journal, ElementsAre("begin", "tick", "tick", "end", "after"));
    EXPECT_TRUE(seen.expired()) << "the driver let go when the runner completed";
    EXPECT_TRUE(suiciders->empty());
    step(0.01);
    EXPECT_EQ(journal.size(), 5u);
}

TEST_F(RunnerTest, CancellingARunningIntervalEndsItCancelled) {
    auto ticker = pre_shared::make_shared<ticker_t>(&journal, 10);
    then(ticker, note("never"));
    ticker->start();
    step(0.01);
    // Takes effect at once, without waiting for a step. The driver is gone straight after, and the
    // successor is not started.
    ticker->cancel();
    EXPECT_THAT(journal, ElementsAre("begin", "tick", "end(cancelled)"));
    EXPECT_EQ(ticker->phase(), -1);
    EXPECT_FALSE(ticker->driver());
    EXPECT_TRUE(suiciders->empty());
    step(0.01);
    EXPECT_EQ(journal.size(), 3u);
}

TEST_F(RunnerTest, TimersCountGameTime) {
    struct row_t {
        const char* what;
        double seconds;
        std::vector<std::pair<double, bool>> steps;  // (dt, running)
        std::size_t completes_at;                    // 1-based step, 0 never
    };
    // A timer completes when its remaining time is zero or less. 0.05 goes to 0.03, 0.01 and
    // -0.01, so the third step ends it; 0.04 goes to 0.02 and exactly 0, so the second does.
    const row_t rows[] = {
        {"0.05 s in steps of 0.02", 0.05, {{0.02, true}, {0.02, true}, {0.02, true}}, 3},
        {"exactly used up", 0.04, {{0.02, true}, {0.02, true}}, 2},
        {"no countdown while not running", 0.01, {{0.02, false}, {0.02, false}, {0.02, true}}, 3},
        {"zero completes at the first running step", 0.0, {{0.0, false}, {0.0, true}}, 2},
        {"negative likewise", -1.0, {{0.0, true}}, 1},
    };
    for (const auto& row : rows) {
        journal.clear();
        auto timer = make_timer(row.seconds);
        then(timer, note("done"));
        timer->start();
        // From here on the timer is kept alive by its driver alone.
        timer.reset();
        std::size_t completed = 0;
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            step(row.steps[i].first, row.steps[i].second);
            // Keeps the first step at which the note was seen; later steps must not overwrite it.
            if (!completed && !journal.empty()) completed = i + 1;
        }
        EXPECT_EQ(completed, row.completes_at) << row.what;
    }
}

TEST_F(RunnerTest, CountAlwaysTimerCountsEveryStep) {
    auto timer = pre_shared::make_shared<Timer::time_t>(0.03, true);
    then(timer, note("done"));
    timer->start();
    step(0.02, false);
    // 0.03 less 0.02, although the step was not running and its input_elapsed was 0.
    EXPECT_DOUBLE_EQ(timer->remaining(), 0.01);
    step(0.02, false);
    EXPECT_THAT(journal, ElementsAre("done"));
}

TEST_F(RunnerTest, NextFrameWaitsForTimeToPass) {
    auto next = make_next_frame();
    // The smallest positive normal double. A step of 0 takes nothing from it and a step that is
    // not running isn't counted, so the first running step of real length uses it up.
    EXPECT_EQ(next->remaining(), 2.2250738585072014e-308);
    then(next, note("next"));
    next->start();
    step(0.0);
    step(0.02, false);
    EXPECT_TRUE(journal.empty());
    step(0.001);
    EXPECT_THAT(journal, ElementsAre("next"));
}

TEST_F(RunnerTest, BlocksWaitForTheirObjectsToGo) {
    auto one = std::make_shared<int>(1);
    auto two = std::make_shared<int>(2);
    // The blocks hold no strong reference to what they wait for, or one and two could never go.
    auto block1 = make_block_one(one);
    auto block2 = make_block_multi({one, two});
    auto gone = make_block_one(std::weak_ptr<void>());
    auto none = make_block_multi({});
    then(block1, note("one gone"));
    then(block2, note("both gone"));
    then(gone, note("already gone"));
    then(none, note("nothing to wait for"));
    for (auto n : std::vector<std::shared_ptr<node_t>>{block1, block2, gone, none}) n->start();

    step(0.01);
    EXPECT_THAT(journal, ElementsAre("already gone", "nothing to wait for"));
    two.reset();
    step(0.01);
    // two is gone, but block2 waits for both of its objects and one is still alive.
    EXPECT_EQ(journal.size(), 2u);
    one.reset();
    step(0.01);
    EXPECT_THAT(journal, ElementsAre("already gone", "nothing to wait for", "one gone", "both gone"));
}

TEST_F(RunnerTest, DriversRunBeforeOrdinaryAdvancers) {
    struct ordinary_t : advancer::node_t {
        // UpdateV2::node_t is a virtual base, so the most derived class has to initialise it, even
        // though advancer::node_t is given the same owner.
        ordinary_t(const std::shared_ptr<ordinary_t>& owner, journal_t* journal)
            : UpdateV2::node_t(owner), advancer::node_t(owner), journal(journal) {
            UpdateV2::attach_to_advancer(*this);
        }
        void advance(const inputter::state_t&) override { journal->push_back("ordinary"); }
        journal_t* journal;
    };
    // Made and attached before the ticker starts, so the order of attachment would put it first;
    // the driver's priority has to win.
    auto ordinary = pre_shared::make_shared<ordinary_t>(&journal);
    auto ticker = pre_shared::make_shared<ticker_t>(&journal, 1);
    ticker->start();
    step(0.01);
    EXPECT_THAT(journal, ElementsAre("begin", "tick", "end", "ordinary"));
}

}  // namespace
