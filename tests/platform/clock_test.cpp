/*
 * Exercises the clock functions against themselves and against std::chrono::steady_clock. Readings
 * are taken from four threads to show that time does not step back, then the second, millisecond
 * and counter units are compared over one sleep. The sleep tests bound the wait from below only,
 * because a scheduler may always add delay.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace clk = platform::clock;

// Read from several threads at once: no reading may be below the one before
// it on the same thread.
TEST(Clock, NeverGoesBack) {
    auto reader = [] {
        double last_s = clk::seconds();
        std::uint64_t last_ms = clk::milliseconds();
        std::uint64_t last_counter = clk::counter();
        std::uint32_t last_tick = clk::tick32();
        int backwards = 0;
        for (int i = 0; i < 200000; ++i) {
            const double s = clk::seconds();
            const std::uint64_t ms = clk::milliseconds();
            const std::uint64_t c = clk::counter();
            const std::uint32_t tick = clk::tick32();
            // Ticks wrap: compare by unsigned difference, as callers do.
            if (s < last_s || ms < last_ms || c < last_counter || static_cast<std::int32_t>(tick - last_tick) < 0)
                ++backwards;
            last_s = s;
            last_ms = ms;
            last_counter = c;
            last_tick = tick;
        }
        // Returns a count so that the checks run on the main thread after the joins.
        return backwards;
    };
    std::vector<int> results(4);
    std::vector<std::thread> threads;
    // Each thread writes its own element of results, which was sized beforehand, so the references
    // stay valid and need no lock.
    for (int& r : results) threads.emplace_back([&r, reader] { r = reader(); });
    for (std::thread& t : threads) t.join();
    for (int r : results) EXPECT_EQ(r, 0);
    EXPECT_EQ(clk::counter_frequency(), 1'000'000'000u);
}

TEST(Clock, UnitsAgree) {
    const std::uint64_t c0 = clk::counter();
    const double s0 = clk::seconds();
    const std::uint64_t ms0 = clk::milliseconds();
    clk::sleep_ms(30);
    const double counted = static_cast<double>(clk::counter() - c0) / static_cast<double>(clk::counter_frequency());
    EXPECT_GE(counted, 0.030);
    EXPECT_GE(clk::seconds() - s0, 0.030);
    EXPECT_GE(clk::milliseconds() - ms0, 29u);  // both ends truncate to whole milliseconds
}

TEST(Clock, SleepsAtLeastAsLongAsAsked) {
    using std::chrono::steady_clock;
    auto t0 = steady_clock::now();
    clk::sleep_ms(20);
    EXPECT_GE(steady_clock::now() - t0, std::chrono::milliseconds(20));

    t0 = steady_clock::now();
    clk::sleep_seconds(0.025);
    EXPECT_GE(steady_clock::now() - t0, std::chrono::milliseconds(25));

    // Nothing to wait for: these return.
    clk::sleep_ms(0);
    clk::sleep_seconds(-1.0);
    clk::sleep_seconds(std::numeric_limits<double>::quiet_NaN());
}

// A signal cuts nanosleep short; the sleep must go on for the rest.
TEST(Clock, SleepOutlastsSignals) {
    struct sigaction action {};
    struct sigaction old {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the sleep sees EINTR
    // The handler must be in place before the first signal: the default action of SIGUSR1 ends the
    // process.
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);

    using std::chrono::steady_clock;
    std::atomic<bool> done {false};
    steady_clock::duration slept {};
    std::thread sleeper([&] {
        const auto t0 = steady_clock::now();
        clk::sleep_ms(120);
        // slept is a plain variable; it is read only after join(), which orders this write before
        // the read.
        slept = steady_clock::now() - t0;
        done = true;
    });
    const pthread_t handle = sleeper.native_handle();
    int signals = 0;
    while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Asked again because the sleep may have ended during the 10 ms wait. The thread is joined
        // only after this loop, so its handle is still valid.
        if (!done) {
            ::pthread_kill(handle, SIGUSR1);
            ++signals;
        }
    }
    sleeper.join();
    ::sigaction(SIGUSR1, &old, nullptr);
    // At 10 ms apart, a 120 ms sleep takes about eleven signals; at least two show that it resumed
    // more than once.
    EXPECT_GT(signals, 1);
    EXPECT_GE(slept, std::chrono::milliseconds(120));
}
