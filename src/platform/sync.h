// Synchronisation the game relies on: a recursive critical section, events
// that can be waited on with a timeout and all or any of several at once,
// and thread-local slots made at run time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <atomic>

namespace platform {

inline constexpr std::uint32_t infinite = 0xFFFFFFFFu;

// Recursive: the owning thread may enter again. Meets Lockable, so
// std::lock_guard and std::unique_lock work with it.
class critical_section_t {
public:
    void lock() { m_.lock(); }
    bool try_lock() { return m_.try_lock(); }
    void unlock() { m_.unlock(); }
    // Aliases in the game's words.
    void enter() { lock(); }
    void leave() { unlock(); }

private:
    std::recursive_mutex m_;
};

// A manual-reset event stays set until reset; an auto-reset event lets one
// waiter through and resets itself: one set is taken by exactly one waiter.
// All events share one process-wide lock, so any call is safe from any thread.
class event_t {
public:
    explicit event_t(bool manual_reset = true, bool initially_set = false);
    event_t(const event_t&) = delete;
    event_t& operator=(const event_t&) = delete;

    void set();
    void reset();
    bool is_set() const;
    // True when the event was set within timeout_ms (infinite waits forever).
    bool wait(std::uint32_t timeout_ms = infinite);

private:
    friend struct event_wait_access;
    bool manual_;
    bool set_;
};

inline constexpr std::size_t wait_timeout = static_cast<std::size_t>(-1);

// Waits until every event is set; true unless the timeout passed first.
// Auto-reset events are reset together once all are set; a wait that times
// out takes none. Any number of events (there is no limit of 64); an empty
// list is all set at once. A null event throws std::invalid_argument.
bool wait_all(std::span<event_t* const> events, std::uint32_t timeout_ms = infinite);
// Waits until one is set; its index (the lowest set one), or wait_timeout.
// Only that event is taken. An empty list gives wait_timeout at once.
std::size_t wait_any(std::span<event_t* const> events, std::uint32_t timeout_ms = infinite);

// A thread-local slot made at run time; each thread sees its own value,
// starting at the value given when the slot was made.
template <typename T>
class thread_slot_t {
public:
    explicit thread_slot_t(T initial = T{}) : initial_(initial), id_(next_id()) {}
    T get() const {
        auto& m = map();
        auto it = m.find(id_);
        return it == m.end() ? initial_ : it->second;
    }
    void set(T v) { map()[id_] = v; }

private:
    static std::uint64_t next_id() {
        static std::atomic<std::uint64_t> next{1};
        return next.fetch_add(1);
    }
    static std::unordered_map<std::uint64_t, T>& map() {
        thread_local std::unordered_map<std::uint64_t, T> m;
        return m;
    }
    T initial_;
    std::uint64_t id_;
};

}  // namespace platform
