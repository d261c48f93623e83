/*
 * Exercises the events, the waits over several events, the per-thread slots and the recursive lock
 * with real threads. Most event tests start waiters, set events and then check both who was
 * released and which events are still set, since an auto-reset event is consumed by a successful
 * wait and a manual-reset one is not. Short sleeps give threads time to block or to misbehave,
 * while joins make the final counts stable. Each blocked thread must be released before its
 * threads_t goes out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/sync.h"

using platform::event_t;
using namespace std::chrono_literals;

namespace {

// Runs until released by one of the events of the test; joins at the end so
// that a failing test does not leave a thread behind it.
struct threads_t {
    // Declare this after the events and counters its threads use: locals are destroyed in reverse
    // order, so the join happens while those still exist.
    std::vector<std::thread> list;
    template <typename F>
    void start(F f) { list.emplace_back(std::move(f)); }
    // Blocks until every thread has ended, so whatever they wait for must be set before the scope
    // closes.
    ~threads_t() {
        for (std::thread& t : list) t.join();
    }
};

// Polls for roughly two seconds at the least before giving up. It reports nothing, so the caller
// checks the value afterwards.
void wait_for(const std::atomic<int>& value, int want) {
    for (int i = 0; i < 2000 && value.load() < want; ++i) std::this_thread::sleep_for(1ms);
}

}  // namespace

TEST(Events, ManualResetReleasesEveryWaiterAndStaysSet) {
    // The first argument chooses manual reset, the second whether the event starts set.
    event_t e(true, false);
    std::atomic<int> released {0};
    {
        // Closing this scope joins the waiters, so the count read after it is final.
        threads_t threads;
        for (int i = 0; i < 3; ++i)
            threads.start([&] {
                if (e.wait()) ++released;
            });
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(released.load(), 0);
        e.set();
    }
    EXPECT_EQ(released.load(), 3);
    EXPECT_TRUE(e.is_set());
    EXPECT_TRUE(e.wait(0));
    e.reset();
    EXPECT_FALSE(e.is_set());
}

TEST(Events, AutoResetReleasesExactlyOneWaiter) {
    event_t e(false, false);
    std::atomic<int> released {0};
    threads_t threads;
    for (int i = 0; i < 2; ++i)
        threads.start([&] {
            if (e.wait()) ++released;
        });
    std::this_thread::sleep_for(20ms);
    e.set();
    wait_for(released, 1);
    // A second waiter let through by mistake gets this long to show up in the count.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(released.load(), 1);
    EXPECT_FALSE(e.is_set());  // taken by the one it let through
    // Also needed for the cleanup: without it the remaining thread would never end and the join
    // would hang.
    e.set();                   // now the other
    wait_for(released, 2);
    EXPECT_EQ(released.load(), 2);

    event_t initially(false, true);
    EXPECT_TRUE(initially.wait(0));
    // The wait before it consumed the initial set.
    EXPECT_FALSE(initially.wait(0));
}

TEST(Events, WaitTimesOut) {
    event_t e(true, false);
    EXPECT_FALSE(e.wait(0));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(e.wait(30));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 30ms);
}

TEST(Events, WaitAllReturnsOnlyOnceEveryEventIsSet) {
    constexpr int count = 3;
    std::vector<std::unique_ptr<event_t>> events;
    std::vector<event_t*> list;
    for (int i = 0; i < count; ++i) {
        events.push_back(std::make_unique<event_t>(i != 1, false));  // one auto-reset among them
        list.push_back(events.back().get());
    }
    std::atomic<int> set_so_far {0};
    threads_t threads;
    for (int i = 0; i < count; ++i)
        threads.start([&, i] {
            // The delays are 30, 20 and 10 ms for events 0, 1 and 2, so they tend to be set in the
            // reverse of list order.
            std::this_thread::sleep_for(std::chrono::milliseconds(10 * (count - i)));
            // Counted before the set. The other way round, the wait could return while the last
            // count was still missing.
            ++set_so_far;
            list[i]->set();
        });
    EXPECT_TRUE(platform::wait_all(list));
    EXPECT_EQ(set_so_far.load(), count);
    EXPECT_TRUE(list[0]->is_set());
    EXPECT_FALSE(list[1]->is_set());  // auto-reset: taken by the wait
    EXPECT_TRUE(list[2]->is_set());
}

// A timed-out wait for all must take nothing: the events already set stay set.
TEST(Events, WaitAllTimeoutLeavesTheSetEventsSet) {
    event_t a(false, true);
    event_t b(false, false);
    event_t* list[] = {&a, &b};
    EXPECT_FALSE(platform::wait_all(list, 20));
    EXPECT_TRUE(a.is_set());
    b.set();
    // With both set, the wait succeeds without blocking and takes the two together.
    EXPECT_TRUE(platform::wait_all(list, 0));
    EXPECT_FALSE(a.is_set());
    EXPECT_FALSE(b.is_set());
}

// Windows limits one such wait to 64 objects; 150 events go well past that.
TEST(Events, WaitAllOverMoreThanSixtyFourEvents) {
    constexpr int count = 150;
    std::vector<std::unique_ptr<event_t>> events;
    std::vector<event_t*> list;
    for (int i = 0; i < count; ++i) {
        events.push_back(std::make_unique<event_t>(false, false));
        list.push_back(events.back().get());
    }
    std::atomic<int> set_so_far {0};
    {
        threads_t threads;
        for (int t = 0; t < 5; ++t)
            threads.start([&, t] {
                // Thread t sets t, t + 5, t + 10 and so on, 30 events each, so the five threads
                // together set every index from 0 to 149 once.
                for (int i = t; i < count; i += 5) {
                    std::this_thread::sleep_for(100us);
                    ++set_so_far;
                    list[i]->set();
                }
            });
        EXPECT_TRUE(platform::wait_all(list));
        EXPECT_EQ(set_so_far.load(), count);
    }
    // All are auto-reset, so one successful wait must have consumed all 150.
    for (event_t* e : list) EXPECT_FALSE(e->is_set());
}

// A set wakes only the waits that name its event; a wait that timed out, or
// was answered, is no longer among them when its events are set later.
TEST(Events, SetsReachOnlyTheWaitsOfTheirEvent) {
    event_t a(false, false), b(false, false), late(false, false);
    EXPECT_FALSE(late.wait(1));
    event_t* both[] = {&a, &late};
    EXPECT_FALSE(platform::wait_all(both, 1));
    late.set();  // reaches no wait: both have ended
    EXPECT_TRUE(late.wait(0));
    // A plain bool is enough, because it is read only after the join.
    bool got_b = false;
    {
        threads_t threads;
        threads.start([&] { got_b = b.wait(); });
        // The order against the thread's start does not matter: b stays set until its wait takes
        // it.
        a.set();  // no one waits for it: b's wait goes on
        b.set();
    }
    EXPECT_TRUE(got_b);
    EXPECT_TRUE(a.is_set());
    EXPECT_FALSE(b.is_set());
}

TEST(Events, WaitAnyGivesTheLowestSetIndex) {
    event_t a(false, false), b(false, false), c(true, false);
    event_t* list[] = {&a, &b, &c};
    EXPECT_EQ(platform::wait_any(list, 10), platform::wait_timeout);

    c.set();
    b.set();
    // c was set first, yet index 1 wins over index 2: position in the list decides, not time.
    EXPECT_EQ(platform::wait_any(list, 0), 1u);
    EXPECT_FALSE(b.is_set());  // only the one reported is taken
    EXPECT_EQ(platform::wait_any(list, 0), 2u);
    EXPECT_TRUE(c.is_set());   // manual-reset stays

    // Left set, c would end the next wait at once with index 2.
    c.reset();
    std::size_t got = platform::wait_timeout;
    {
        threads_t threads;
        threads.start([&] { got = platform::wait_any(list); });
        std::this_thread::sleep_for(20ms);
        a.set();
    }
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(a.is_set());
}

TEST(Events, BadListsNeverHang) {
    // All of nothing is already true, so even an endless wait returns at once.
    EXPECT_TRUE(platform::wait_all({}, platform::infinite));
    // No event could ever end this wait, so it reports a timeout and does not block.
    EXPECT_EQ(platform::wait_any({}, platform::infinite), platform::wait_timeout);
    event_t a;
    event_t* with_null[] = {&a, nullptr};
    EXPECT_THROW(platform::wait_all(with_null, 0), std::invalid_argument);
    EXPECT_THROW(platform::wait_any(with_null, 0), std::invalid_argument);
}

TEST(ThreadSlots, EachThreadStartsAtTheInitialValue) {
    platform::thread_slot_t<int> slot(7);
    // A second slot of the same type shows that slots do not share their values.
    platform::thread_slot_t<int> other(1);
    slot.set(42);
    EXPECT_EQ(slot.get(), 42);
    EXPECT_EQ(other.get(), 1);
    int seen_first = 0, seen_after = 0;
    std::thread([&] {
        seen_first = slot.get();
        slot.set(9);
        seen_after = slot.get();
    }).join();
    EXPECT_EQ(seen_first, 7);
    EXPECT_EQ(seen_after, 9);
    // The other thread's 9 did not touch this thread's value.
    EXPECT_EQ(slot.get(), 42);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    platform::critical_section_t cs;
    cs.enter();
    {
        std::lock_guard again(cs);  // the owner enters again
        // Starts at the failing value, so the check passes only if the thread really ran. The try
        // has to come from another thread, since the owner could enter again.
        bool other_got_it = true;
        std::thread([&] { other_got_it = cs.try_lock(); }).join();
        EXPECT_FALSE(other_got_it);
    }
    bool still_held = true;
    std::thread([&] { still_held = !cs.try_lock(); }).join();
    EXPECT_TRUE(still_held);  // entered twice, left once
    cs.leave();
    bool free_now = false;
    std::thread([&] {
        free_now = cs.try_lock();
        // A lock belongs to the thread that took it, so it is released here before the thread
        // ends.
        if (free_now) cs.unlock();
    }).join();
    EXPECT_TRUE(free_now);
}
