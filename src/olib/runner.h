// Runners: small actions chained so that one starts when another has ended:
// call a function, drop objects, wait for objects to go, wait some seconds
// of game time, wait for the next step. A runner is idle until started,
// runs once (one-shot) or once per step (interval), and ends expired. When
// it completes its successors start; when it is cancelled (or destroyed
// before it ended) they are cancelled and never start.
//
// Interval runners are stepped by a driver node that sits in the current
// advancer and suicider containers while the runner runs; the suicider
// container owns the driver and the driver owns the runner.
//
// Main thread only; the state word still changes only by atomic
// compare-exchange and exchange, so each runner runs and expires at most
// once however start, complete and cancel nest.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "olib/expire.h"
#include "olib/pre_shared.h"
#include "olib/update_v2.h"

namespace orvik::Runner {

// Log lines of this unit name this path and these lines.
inline constexpr const char* source_path = "olib\\odlRunner";
inline constexpr int line_expire_exception = 93;
inline constexpr int line_expire_unknown_exception = 95;
inline constexpr int line_start_exception = 165;
inline constexpr int line_start_unknown_exception = 167;

class node_t;
struct node_ref_t;

node_ref_t then(const std::shared_ptr<node_t>& predecessor, const std::shared_ptr<node_t>& node);

class node_t : public expire_t, public noncopyable, public pre_shared::enable_pre_shared_from_this<node_t> {
public:
    enum : std::int32_t { idle = 0, started = 1, expired = 2 };

    // Cancels: a runner dropped before it ended takes its successors along.
    ~node_t() override;

    bool is_expired() const override { return state_.load() == expired; }
    std::int32_t state() const noexcept { return state_.load(); }

    // Idle to started, then run; in any other state nothing happens.
    void start();
    // To expired; on_expired is told only by the first call.
    void expire(bool cancelled);
    // Expires normally and starts the successors in the order they were added.
    void complete();
    // Expires cancelled and cancels the successors, depth first.
    void cancel();

protected:
    // Sets the weak self pointer from the pre-shared owner at once, whatever
    // the class the factory makes.
    template <typename T>
    explicit node_t(const std::shared_ptr<T>& owner) {
        set_weak_this(std::shared_ptr<node_t>(owner, this));
    }

    virtual void run() = 0;
    virtual void on_expired(bool cancelled);

private:
    friend node_ref_t then(const std::shared_ptr<node_t>& predecessor, const std::shared_ptr<node_t>& node);
    using successors_t = std::vector<std::shared_ptr<node_t>>;

    // Expires, then starts (or, cancelled, cancels) the successors.
    void finish(bool cancelled);

    std::atomic<std::int32_t> state_{idle};
    std::unique_ptr<successors_t> successors_;  // made with the first successor
};

// A chain handle: first is the node that starts the chain, last the one the
// next node is chained after, head keeps the front of the chain alive.
struct node_ref_t {
    node_t* first = nullptr;
    std::shared_ptr<node_t> last;
    std::shared_ptr<node_t> head;

    node_ref_t() = default;
    node_ref_t(const std::shared_ptr<node_t>& node) : first(node.get()), last(node), head(node) {}
    node_ref_t(node_t* first, std::shared_ptr<node_t> last, std::shared_ptr<node_t> head)
        : first(first), last(std::move(last)), head(std::move(head)) {}

    // Starts the chain's first node, if any.
    void start() const {
        if (first) first->start();
    }
};

// Chains node after predecessor. Without a predecessor, or after one that
// has already expired, the node starts at once.
node_ref_t then(const std::shared_ptr<node_t>& predecessor, const std::shared_ptr<node_t>& node);
// Chains node after the handle's last node; an empty node leaves the handle.
node_ref_t then_node(const node_ref_t& chain, const std::shared_ptr<node_t>& node);

namespace Once {

// Runs once and completes inside its own start.
class node_t : public Runner::node_t {
protected:
    using Runner::node_t::node_t;
    virtual void run_once() = 0;
    void run() override;
};

}  // namespace Once

namespace Callback {

class callback_t : public Once::node_t {
public:
    callback_t(const std::shared_ptr<callback_t>& owner, std::function<void()> function);

protected:
    // Calls the function at most once; what it captured goes right after.
    void run_once() override;

private:
    std::function<void()> function_;
};

}  // namespace Callback

namespace Discard {

class discard_one : public Once::node_t {
public:
    discard_one(const std::shared_ptr<discard_one>& owner, std::shared_ptr<void> held);

protected:
    void run_once() override;

private:
    std::shared_ptr<void> held_;
};

class discard_multi : public Once::node_t {
public:
    discard_multi(const std::shared_ptr<discard_multi>& owner, std::vector<std::shared_ptr<void>> held);

protected:
    void run_once() override;

private:
    std::vector<std::shared_ptr<void>> held_;
};

}  // namespace Discard

namespace Interval {

class driver_t;

// Stepped once per step by its driver until it completes.
class node_t : public Runner::node_t {
public:
    // Right before the state machines, before every ordinary node.
    static constexpr std::int32_t default_priority = static_cast<std::int32_t>(0x80000001u);

    ~node_t() override;

    // 0 not begun, 1 running, -1 ended.
    std::int32_t phase() const noexcept { return phase_; }
    std::int32_t priority() const noexcept { return priority_; }
    // The driver while the runner runs.
    std::shared_ptr<driver_t> driver() const { return driver_.lock(); }

protected:
    using Runner::node_t::node_t;

    virtual void on_begin();
    virtual void tick(const inputter::state_t& step) = 0;
    virtual void on_end(bool cancelled);

    // Makes and attaches the driver when there is none; begins once.
    void run() override;
    // Drops the driver; ends once.
    void on_expired(bool cancelled) override;

    std::int32_t priority_ = default_priority;

private:
    friend class driver_t;
    std::weak_ptr<driver_t> driver_;
    std::int32_t phase_ = 0;
};

class driver_t : public suicider::node_t, public advancer::node_t {
public:
    driver_t(const std::shared_ptr<driver_t>& owner, std::shared_ptr<Interval::node_t> node, std::int32_t priority);

    void advance(const inputter::state_t& step) override;

private:
    std::shared_ptr<Interval::node_t> held_;  // a running runner lives as long as its driver
    Interval::node_t* node_;
};

}  // namespace Interval

namespace Block {

// Completes once the watched object is gone.
class block_one : public Interval::node_t {
public:
    block_one(const std::shared_ptr<block_one>& owner, std::weak_ptr<void> watched);

protected:
    void tick(const inputter::state_t& step) override;

private:
    std::weak_ptr<void> watched_;
};

// Completes once all watched objects are gone.
class block_multi : public Interval::node_t {
public:
    block_multi(const std::shared_ptr<block_multi>& owner, std::vector<std::weak_ptr<void>> watched);

protected:
    void tick(const inputter::state_t& step) override;

private:
    std::vector<std::weak_ptr<void>> watched_;
};

}  // namespace Block

namespace Timer {

// Waits game time: the input elapsed time of running steps, or with
// count_always the elapsed time of every step.
class time_t : public Interval::node_t {
public:
    time_t(const std::shared_ptr<time_t>& owner, double seconds, bool count_always);

    double remaining() const noexcept { return remaining_; }

protected:
    void tick(const inputter::state_t& step) override;

private:
    double remaining_;
    bool count_always_;
};

}  // namespace Timer

std::shared_ptr<Callback::callback_t> make_callback(std::function<void()> function);
std::shared_ptr<Discard::discard_one> make_discard_one(std::shared_ptr<void> held);
std::shared_ptr<Discard::discard_multi> make_discard_multi(std::vector<std::shared_ptr<void>> held);
std::shared_ptr<Block::block_one> make_block_one(const std::weak_ptr<void>& watched);
std::shared_ptr<Block::block_multi> make_block_multi(std::vector<std::weak_ptr<void>> watched);
std::shared_ptr<Timer::time_t> make_timer(double seconds);
// Completes at the first running step whose input elapsed time is above 0.
std::shared_ptr<Timer::time_t> make_next_frame();

}  // namespace orvik::Runner
