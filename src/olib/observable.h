// Observable values. A subject forwards every value its owner publishes to
// its observers, in publication order; a value published while the
// observers are being called (an observer publishing from inside its
// callback) waits until the current value has reached every observer. A
// subject completes once with a final bool, after which it forwards
// nothing. A reactive value is a subject with a current value that new
// observers receive at once. Observers live exactly as long as their token
// or owner: a subject never keeps an observer alive and never calls one
// whose token has gone. Main thread only: the delivery counts only detect
// publishing from inside a callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <utility>

#include "olib/pre_shared.h"

namespace orvik::OBSERVABLE {

// What a subscriber keeps: dropping its last owner ends the subscription.
using token_t = std::shared_ptr<int>;

// How a screen observes a value without seeing who owns it.
template <typename T>
class observable_i : public virtual virtual_t {
public:
    using value_callback_t = std::function<void(const T&)>;
    using completion_callback_t = std::function<void(const bool&)>;

    // Registers the callbacks for as long as the owner lives; an empty
    // callback, or any callback with an empty owner, is not registered.
    // Returns false only when the subject has completed (the completion
    // callback, when given, has been called with the final value at once);
    // a live subject answers true, also when nothing was registered.
    [[nodiscard]] virtual bool subscribe_for(std::shared_ptr<const void> owner, value_callback_t on_value,
                                             completion_callback_t on_completed) = 0;
    // Registers the callbacks under a new token and returns it (also when
    // both callbacks are empty). When the subject has completed, calls the
    // completion callback with the final value at once and returns an empty
    // token.
    [[nodiscard]] virtual token_t subscribe(value_callback_t on_value, completion_callback_t on_completed) = 0;
};

template <typename T>
class subject_t : public virtual virtual_t, public virtual observable_i<T>, noncopyable {
public:
    using typename observable_i<T>::value_callback_t;
    using typename observable_i<T>::completion_callback_t;

    subject_t() = default;
    // A subject that was never completed completes with true, so every
    // completion observer hears exactly once that it is gone.
    ~subject_t() override;

    bool subscribe_for(std::shared_ptr<const void> owner, value_callback_t on_value,
                       completion_callback_t on_completed) override;
    token_t subscribe(value_callback_t on_value, completion_callback_t on_completed) override;

    // Publishes the value to every live observer, in the order they
    // subscribed; inside a delivery the value is queued and reaches the
    // observers after the value being delivered. An observer added during
    // a delivery receives the current value unless the walk had already
    // passed the end of the list. After completion there is nobody left to
    // call. Always true.
    bool notify(const T& value);
    // Completes the subject: drops every value observer and calls each
    // completion observer once with the final value. False, calling nobody,
    // when the subject had completed already.
    bool set_and_notify(bool final_value);

    bool completed() const noexcept { return completed_; }

private:
    template <typename V>
    struct record_t {
        std::weak_ptr<const void> owner;
        std::function<void(const V&)> callback;
    };
    template <typename V>
    using list_t = std::list<record_t<V>>;

    // One walk: live observers are called, expired ones unlinked. The next
    // record is read before each call, so an observer appended by the last
    // one's callback waits for the next value.
    template <typename V>
    static void deliver(list_t<V>& list, const V& value);
    // Delivers the value to the list, or, while a delivery of the channel
    // runs further up the stack, queues it for that delivery to send next.
    template <typename V>
    static void publish(list_t<V>& list, std::unique_ptr<std::deque<V>>& backlog,
                        std::atomic<std::int32_t>& deliveries, const V& value);

    list_t<T> value_observers_;
    std::unique_ptr<std::deque<T>> value_backlog_;  // made on first need
    std::atomic<std::int32_t> value_deliveries_ {0};
    list_t<bool> completion_observers_;
    std::unique_ptr<std::deque<bool>> completion_backlog_;
    std::atomic<std::int32_t> completion_deliveries_ {0};
    bool final_value_ = false;
    bool completed_ = false;
};

// A subject with a current value, readable at any time. Observers get the
// current value when they subscribe and every later change. While the hold
// flag is set, changes are stored but not delivered.
template <typename T>
class reactive_value_t : public virtual virtual_t, public virtual observable_i<T>, noncopyable {
public:
    using typename observable_i<T>::value_callback_t;
    using typename observable_i<T>::completion_callback_t;

    explicit reactive_value_t(T initial = T {}) : value_(std::move(initial)) {}

    const T& get() const noexcept { return value_; }
    // Stores a value that differs from the current one and, unless held,
    // delivers it. True when the value changed.
    bool set(const T& value);
    // The current value for a caller that changes it in place and then
    // calls notify itself.
    T& value() noexcept { return value_; }
    // Delivers (a copy of) the current value unless held: a value set by an
    // observer during the delivery reaches everyone after this one.
    void notify();

    bool held() const noexcept { return hold_; }
    void set_hold(bool hold) noexcept { hold_ = hold; }

    // As the subject's, and when registered, the value callback is called at
    // once with the current value.
    bool subscribe_for(std::shared_ptr<const void> owner, value_callback_t on_value,
                       completion_callback_t on_completed) override;
    token_t subscribe(value_callback_t on_value, completion_callback_t on_completed) override;

    subject_t<T>& subject() noexcept { return subject_; }

private:
    T value_;
    subject_t<T> subject_;
    bool hold_ = false;
};


// The process-wide serial of observed values: every write of an observed
// value takes the next serial, and a write takes effect only when its
// serial is newer than the one the value holds, so a late write of an
// older state never overwrites a newer one.
// The counter now, without advancing it: values made now hold this serial,
// so that every later write is newer.
std::uint32_t current_serial() noexcept;
// Advances the counter and answers the new serial. The counter never hands
// out 0xFFFFFFFF: at that point it restarts from 0 and hands out 1.
std::uint32_t next_serial() noexcept;
// Whether `candidate` is newer than `stored` (signed difference, so the
// order survives the wrap-around).
constexpr bool serial_is_newer(std::uint32_t candidate, std::uint32_t stored) noexcept {
    return static_cast<std::int32_t>(stored - candidate) < 0;
}
// Sets the counter, for tests near the wrap-around.
void set_serial_for_testing(std::uint32_t serial) noexcept;

// A reactive value with the serial of its last write. Writes carry a serial
// and replace the value (and publish it unless held) only when newer; the
// hold flag is the value's "notifications suspended".
template <typename T>
class reactive_serialed_value_t : public reactive_value_t<T> {
public:
    explicit reactive_serialed_value_t(T initial = T {}, std::uint32_t serial = current_serial())
        : reactive_value_t<T>(std::move(initial)), serial_(serial) {}

    std::uint32_t serial() const noexcept { return serial_; }
    // Stores the value and serial and publishes unless held, when the serial
    // is newer than the stored one; true when it took effect. Equal values
    // are published too: a write is an event, not a change.
    bool write(const T& value, std::uint32_t serial) {
        if (!serial_is_newer(serial, serial_)) return false;
        serial_ = serial;
        this->value() = value;
        this->notify();
        return true;
    }
    // A write with the next serial of the counter.
    bool write(const T& value) { return write(value, next_serial()); }

private:
    std::uint32_t serial_;
};

// ---------------------------------------------------------------------------

template <typename T>
subject_t<T>::~subject_t() {
    if (!completed_) set_and_notify(true);
}

template <typename T>
bool subject_t<T>::subscribe_for(std::shared_ptr<const void> owner, value_callback_t on_value,
                                 completion_callback_t on_completed) {
    if (completed_) {
        if (on_completed) on_completed(final_value_);
        return false;
    }
    if (owner && on_value) value_observers_.push_back({owner, std::move(on_value)});
    if (owner && on_completed) completion_observers_.push_back({owner, std::move(on_completed)});
    return true;
}

template <typename T>
token_t subject_t<T>::subscribe(value_callback_t on_value, completion_callback_t on_completed) {
    if (completed_) {
        if (on_completed) on_completed(final_value_);
        return {};
    }
    auto token = std::make_shared<int>(0);
    (void)subscribe_for(token, std::move(on_value), std::move(on_completed));
    return token;
}

template <typename T>
template <typename V>
void subject_t<T>::deliver(list_t<V>& list, const V& value) {
    for (auto it = list.begin(); it != list.end();) {
        const auto next = std::next(it);
        if (const auto alive = it->owner.lock()) {
            it->callback(value);
        } else {
            list.erase(it);
        }
        it = next;
    }
}

template <typename T>
template <typename V>
void subject_t<T>::publish(list_t<V>& list, std::unique_ptr<std::deque<V>>& backlog,
                           std::atomic<std::int32_t>& deliveries, const V& value) {
    if (deliveries.fetch_add(1) != 0) {
        // A delivery runs further up the stack: it delivers this one next.
        if (!backlog) backlog = std::make_unique<std::deque<V>>();
        backlog->push_back(value);
        deliveries.fetch_sub(1);
        return;
    }
    // A throwing observer must not leave the channel believing a delivery
    // still runs.
    struct count_guard_t {
        std::atomic<std::int32_t>& count;
        ~count_guard_t() { count.fetch_sub(1); }
    } guard {deliveries};
    deliver(list, value);
    while (backlog && !backlog->empty()) {
        const V queued = std::move(backlog->front());
        backlog->pop_front();
        deliver(list, queued);
    }
}

template <typename T>
bool subject_t<T>::notify(const T& value) {
    publish(value_observers_, value_backlog_, value_deliveries_, value);
    return true;
}

template <typename T>
bool subject_t<T>::set_and_notify(bool final_value) {
    // Also what a completion observer that completes again is told: the
    // subject has completed once and for all.
    if (completed_) return false;
    final_value_ = final_value;
    completed_ = true;
    if (value_deliveries_.load() != 0) {
        // Completed from inside a value callback: the running walk holds
        // positions in the list, so the records are expired for it to
        // unlink instead of being freed under it.
        for (auto& record : value_observers_) record.owner.reset();
    } else {
        value_observers_.clear();
    }
    // The observers are taken out first: one added or completing from a
    // callback finds the subject completed and is answered at once.
    list_t<bool> observers = std::move(completion_observers_);
    completion_observers_.clear();
    const bool delivered = final_value_;
    publish(observers, completion_backlog_, completion_deliveries_, delivered);
    return true;
}

template <typename T>
bool reactive_value_t<T>::set(const T& value) {
    if (value_ == value) return false;
    value_ = value;
    notify();
    return true;
}

template <typename T>
void reactive_value_t<T>::notify() {
    if (hold_) return;
    const T current = value_;
    subject_.notify(current);
}

template <typename T>
bool reactive_value_t<T>::subscribe_for(std::shared_ptr<const void> owner, value_callback_t on_value,
                                        completion_callback_t on_completed) {
    value_callback_t first = on_value;
    if (!subject_.subscribe_for(std::move(owner), std::move(on_value), std::move(on_completed))) return false;
    if (first) first(value_);
    return true;
}

template <typename T>
token_t reactive_value_t<T>::subscribe(value_callback_t on_value, completion_callback_t on_completed) {
    value_callback_t first = on_value;
    token_t token = subject_.subscribe(std::move(on_value), std::move(on_completed));
    if (token && first) first(value_);
    return token;
}

extern template class subject_t<int>;
extern template class subject_t<bool>;
extern template class reactive_value_t<int>;

}  // namespace orvik::OBSERVABLE
