#include "platform/clock.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <thread>

namespace platform::clock {

namespace {

constexpr std::uint64_t ns_per_second = 1'000'000'000u;
constexpr std::uint64_t ns_per_ms = 1'000'000u;

std::uint64_t monotonic_ns() {
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * ns_per_second + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t elapsed_ns() {
    static const std::uint64_t start = monotonic_ns();
    return monotonic_ns() - start;
}

void sleep_ns(std::uint64_t ns) {
    timespec left {static_cast<time_t>(ns / ns_per_second), static_cast<long>(ns % ns_per_second)};
    // A signal cuts the sleep short; sleep the rest.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

double seconds() { return static_cast<double>(elapsed_ns()) / static_cast<double>(ns_per_second); }

std::uint64_t milliseconds() { return elapsed_ns() / ns_per_ms; }

// Like the system tick counts the game was written against, this one counts
// from boot, so it is large from the start and wraps after 49.7 days of
// uptime; callers compare ticks by unsigned difference.
std::uint32_t tick32() { return static_cast<std::uint32_t>(monotonic_ns() / ns_per_ms); }

std::uint64_t counter() { return monotonic_ns(); }

std::uint64_t counter_frequency() { return ns_per_second; }

void sleep_ms(std::uint32_t ms) {
    if (ms == 0) {
        // Gives up the rest of the time slice, as a zero sleep does there.
        std::this_thread::yield();
        return;
    }
    sleep_ns(static_cast<std::uint64_t>(ms) * ns_per_ms);
}

void sleep_seconds(double s) {
    if (!(s > 0)) {  // also NaN
        std::this_thread::yield();
        return;
    }
    // Past about 584 years the nanoseconds no longer fit; nobody waits that long.
    constexpr double longest = 1.8e10;
    sleep_ns(static_cast<std::uint64_t>(std::ceil(std::fmin(s, longest) * static_cast<double>(ns_per_second))));
}

}  // namespace platform::clock
