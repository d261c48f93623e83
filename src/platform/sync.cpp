#include "platform/sync.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace platform {

// Every event shares one mutex; the flags live in the events. Waiting for
// all of several events is then one predicate under one lock, with no
// ordering between per-event locks to get wrong, and an auto-reset event set
// once is taken by exactly one waiter: whoever sees the flag under the lock
// first clears it. Each wait enters itself, with the events it waits for and
// a condition variable of its own, in the list of waiters; a set wakes only
// the waits that name its event, and only when the event was not set
// already. (One shared condition variable would wake every waiting thread of
// the program at each set: a pool's workers would wake one another and the
// thread waiting for them dozens of times a frame.)
struct event_wait_access {
    struct waiter_t {
        std::span<event_t* const> events;
        bool all;  // waits for every event, not for any one
        std::condition_variable changed;
    };

    static std::mutex& mutex() {
        // Never destroyed: events in other globals may still be set while
        // the program exits.
        static std::mutex* m = new std::mutex;
        return *m;
    }
    // Guarded by the mutex.
    static std::vector<waiter_t*>& waiters() {
        static std::vector<waiter_t*>* list = new std::vector<waiter_t*>;
        return *list;
    }
    static bool& flag(event_t& e) { return e.set_; }
    static bool flag(const event_t& e) { return e.set_; }
    static bool manual(const event_t& e) { return e.manual_; }

    // Waits under lock until ready() holds or the timeout passes, woken by
    // the sets of the events; the last answer of ready() is returned.
    template <typename Ready>
    static bool wait_until(std::unique_lock<std::mutex>& lock, std::span<event_t* const> events, bool all,
                           std::uint32_t timeout_ms, Ready ready) {
        if (ready()) return true;
        if (timeout_ms == 0) return false;
        waiter_t self{events, all, {}};
        std::vector<waiter_t*>& list = waiters();
        list.push_back(&self);
        bool answer = true;
        if (timeout_ms == infinite) {
            self.changed.wait(lock, ready);
        } else {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
            answer = self.changed.wait_until(lock, deadline, ready);
        }
        std::erase(list, &self);
        return answer;
    }

    // Under the lock, the event just set: wakes the waits that name it, a
    // wait for all of its events only once they are all set.
    static void notify(const event_t& e) {
        for (waiter_t* w : waiters()) {
            const auto& events = w->events;
            if (std::find(events.begin(), events.end(), &e) == events.end()) continue;
            if (w->all && !std::all_of(events.begin(), events.end(), [](const event_t* x) { return flag(*x); }))
                continue;
            w->changed.notify_one();
        }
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
    std::lock_guard lock(access::mutex());
    // An event already set changes no wait's answer.
    if (set_) return;
    set_ = true;
    access::notify(*this);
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
    event_t* const self[1] = {this};
    if (!access::wait_until(lock, self, false, timeout_ms, [this] { return set_; })) return false;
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
    if (!access::wait_until(lock, events, true, timeout_ms, all_set)) return false;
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
    if (!access::wait_until(lock, events, false, timeout_ms, any_set)) return wait_timeout;
    access::take(*events[index]);
    return index;
}

}  // namespace platform
