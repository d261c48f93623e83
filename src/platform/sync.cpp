#include "platform/sync.h"

#include <chrono>
#include <stdexcept>

namespace platform {

// Every event shares one mutex and one condition variable; the flags live in
// the events. Waiting for all of several events is then one predicate under
// one lock, with no ordering between per-event locks to get wrong, and an
// auto-reset event set once is taken by exactly one waiter: whoever sees the
// flag under the lock first clears it. A set wakes every waiter, which is
// cheap at the handful of waiters the game has.
struct event_wait_access {
    static std::mutex& mutex() {
        // Never destroyed: events in other globals may still be set while
        // the program exits.
        static std::mutex* m = new std::mutex;
        return *m;
    }
    static std::condition_variable& changed() {
        static std::condition_variable* cv = new std::condition_variable;
        return *cv;
    }
    static bool& flag(event_t& e) { return e.set_; }
    static bool flag(const event_t& e) { return e.set_; }
    static bool manual(const event_t& e) { return e.manual_; }

    // Waits under lock until ready() holds or the timeout passes; the last
    // answer of ready() is returned.
    template <typename Ready>
    static bool wait_until(std::unique_lock<std::mutex>& lock, std::uint32_t timeout_ms, Ready ready) {
        if (timeout_ms == infinite) {
            changed().wait(lock, ready);
            return true;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        return changed().wait_until(lock, deadline, ready);
    }

    static void take(event_t& e) {
        if (!manual(e)) flag(e) = false;
    }
};

namespace {

using access = event_wait_access;

void check_events(std::span<event_t* const> events) {
    for (const event_t* e : events)
        if (!e) throw std::invalid_argument("platform::wait: null event");
}

}  // namespace

event_t::event_t(bool manual_reset, bool initially_set) : manual_(manual_reset), set_(initially_set) {}

void event_t::set() {
    {
        std::lock_guard lock(access::mutex());
        set_ = true;
    }
    access::changed().notify_all();
}

void event_t::reset() {
    std::lock_guard lock(access::mutex());
    set_ = false;
}

bool event_t::is_set() const {
    std::lock_guard lock(access::mutex());
    return set_;
}

bool event_t::wait(std::uint32_t timeout_ms) {
    std::unique_lock lock(access::mutex());
    if (!access::wait_until(lock, timeout_ms, [this] { return set_; })) return false;
    access::take(*this);
    return true;
}

bool wait_all(std::span<event_t* const> events, std::uint32_t timeout_ms) {
    check_events(events);
    std::unique_lock lock(access::mutex());
    const auto all_set = [events] {
        for (const event_t* e : events)
            if (!access::flag(*e)) return false;
        return true;
    };
    if (!access::wait_until(lock, timeout_ms, all_set)) return false;
    for (event_t* e : events) access::take(*e);
    return true;
}

std::size_t wait_any(std::span<event_t* const> events, std::uint32_t timeout_ms) {
    check_events(events);
    // Nothing in the list can ever be set: waiting would never end.
    if (events.empty()) return wait_timeout;
    std::unique_lock lock(access::mutex());
    std::size_t index = wait_timeout;
    const auto any_set = [events, &index] {
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (access::flag(*events[i])) {
                index = i;
                return true;
            }
        }
        return false;
    };
    if (!access::wait_until(lock, timeout_ms, any_set)) return wait_timeout;
    access::take(*events[index]);
    return index;
}

}  // namespace platform
