/*
 * Carries each node from idle through started to expired in one atomic state word, and hands
 * control down the chain when a node ends. Starting a node calls run: a one-shot node completes
 * inside that call, while an interval node makes a driver that steps it through tick until tick
 * completes it. Completing and cancelling meet in finish, which expires the node first and only
 * then deals with its successors. Interval nodes must come from the make functions, because the
 * driver shares ownership through the node's weak self pointer.
 */
#include "olib/runner.h"

#include <exception>
#include <limits>
#include <stdexcept>

#include "olib/advancer_detach.h"
#include "olib/log_stream.h"

namespace orvik::Runner {

namespace {

void log_error(int line, const char* text) {
    LOG::write_line(source_path, line, LOG::level_t::error, std::string_view(text));
}

}  // namespace

// --- node ---

node_t::~node_t() { cancel(); }

void node_t::on_expired(bool) {}

void node_t::start() {
    std::int32_t expected = idle;
    if (!state_.compare_exchange_strong(expected, started)) return;
    // What the runner does may drop its last other owner.
    const std::shared_ptr<node_t> keep = weak_from_this().lock();
    // A throwing run is logged and goes no further, and the node stays started. For a one-shot
    // node complete is then not reached, so its successors wait until the node is cancelled or
    // destroyed, which cancels them.
    try {
        run();
    } catch (const std::exception& e) {
        log_error(line_start_exception, e.what());
    } catch (...) {
        log_error(line_start_unknown_exception, "Unknown exception.");
    }
}

void node_t::expire(bool cancelled) {
    // Expiring an idle node also counts: a later start finds the state is no longer idle and does
    // nothing.
    if (state_.exchange(expired) == expired) return;
    const std::shared_ptr<node_t> keep = weak_from_this().lock();
    try {
        on_expired(cancelled);
    } catch (const std::exception& e) {
        log_error(line_expire_exception, e.what());
    } catch (...) {
        log_error(line_expire_unknown_exception, "Unknown exception.");
    }
}

void node_t::complete() { finish(false); }

void node_t::cancel() { finish(true); }

void node_t::finish(bool cancelled) {
    // An interval runner's driver owns it and goes in on_expired.
    const std::shared_ptr<node_t> keep = weak_from_this().lock();
    expire(cancelled);
    // The node is already expired here, so then() starts newcomers at once instead of adding to
    // this list. Moving the list out leaves nothing for a nested finish to start or cancel again.
    std::unique_ptr<successors_t> successors = std::move(successors_);
    if (!successors) return;
    for (const auto& next : *successors) {
        if (!next) continue;
        if (cancelled)
            next->cancel();
        else
            next->start();
    }
}

node_ref_t then(const std::shared_ptr<node_t>& predecessor, const std::shared_ptr<node_t>& node) {
    if (!node) throw std::invalid_argument("Runner::then: no node to chain");
    if (!predecessor || predecessor->is_expired()) {
        node->start();
        return node_ref_t(node);
    }
    if (!predecessor->successors_) predecessor->successors_ = std::make_unique<node_t::successors_t>();
    predecessor->successors_->push_back(node);
    return node_ref_t(predecessor.get(), node, predecessor->weak_from_this().lock());
}

node_ref_t then_node(const node_ref_t& chain, const std::shared_ptr<node_t>& node) {
    if (!node) return chain;
    then(chain.last, node);
    // With an empty handle the call above has already started the node, and the node becomes the
    // first of the new handle.
    return node_ref_t(chain.first ? chain.first : node.get(), node, chain.head);
}

// --- one-shot runners ---

void Once::node_t::run() {
    run_once();
    complete();
}

Callback::callback_t::callback_t(const std::shared_ptr<callback_t>& owner, std::function<void()> function)
    : Once::node_t(owner), function_(std::move(function)) {}

void Callback::callback_t::run_once() {
    if (!function_) return;
    // The local copy takes the captures with it when this method returns, before complete starts
    // the successors.
    std::function<void()> call = std::move(function_);
    function_ = nullptr;
    call();
}

Discard::discard_one::discard_one(const std::shared_ptr<discard_one>& owner, std::shared_ptr<void> held)
    : Once::node_t(owner), held_(std::move(held)) {}

void Discard::discard_one::run_once() { held_.reset(); }

Discard::discard_multi::discard_multi(const std::shared_ptr<discard_multi>& owner,
                                      std::vector<std::shared_ptr<void>> held)
    : Once::node_t(owner), held_(std::move(held)) {}

void Discard::discard_multi::run_once() {
    std::vector<std::shared_ptr<void>> taken = std::move(held_);
    held_.clear();
}

// --- interval runners ---

Interval::node_t::~node_t() {
    // Has to run here, while this class's on_expired can still be reached; in the base destructor
    // the call would go to the empty base version.
    cancel();
    if (phase_ == 1) {
        phase_ = -1;
        on_end(true);
    }
}

void Interval::node_t::on_begin() {}

void Interval::node_t::on_end(bool) {}

void Interval::node_t::run() {
    if (driver_.expired()) {
        const std::shared_ptr<Runner::node_t> self = weak_from_this().lock();
        if (!self) throw std::logic_error("An interval runner must be made by its factory.");
        auto driver = pre_shared::make_shared<driver_t>(std::shared_ptr<Interval::node_t>(self, this), priority_);
        driver_ = driver;
        UpdateV2::attach_to_suicider(*driver);
        UpdateV2::attach_to_advancer(*driver);
    }
    if (phase_ == 0) {
        // Set before on_begin, so that a runner completed from inside on_begin still gets its
        // on_end.
        phase_ = 1;
        on_begin();
    }
}

void Interval::node_t::on_expired(bool cancelled) {
    if (std::shared_ptr<driver_t> driver = driver_.lock()) {
        driver_.reset();
        advancer::detach_node(*driver);
        driver->suicide();
    }
    // A runner cancelled before it began is still in phase 0 and gets no on_end, so on_end is
    // paired with on_begin.
    if (phase_ == 1) {
        phase_ = -1;
        on_end(cancelled);
    }
}

Interval::driver_t::driver_t(const std::shared_ptr<driver_t>& owner, std::shared_ptr<Interval::node_t> node,
                             std::int32_t priority)
    : UpdateV2::node_t(owner),
      suicider::node_t(owner),
      advancer::node_t(owner, priority),
      held_(std::move(node)),
      node_(held_.get()) {}

void Interval::driver_t::advance(const inputter::state_t& step) { node_->tick(step); }

Block::block_one::block_one(const std::shared_ptr<block_one>& owner, std::weak_ptr<void> watched)
    : Interval::node_t(owner), watched_(std::move(watched)) {}

void Block::block_one::tick(const inputter::state_t&) {
    if (watched_.expired()) complete();
}

Block::block_multi::block_multi(const std::shared_ptr<block_multi>& owner, std::vector<std::weak_ptr<void>> watched)
    : Interval::node_t(owner), watched_(std::move(watched)) {}

void Block::block_multi::tick(const inputter::state_t&) {
    while (!watched_.empty() && watched_.back().expired()) watched_.pop_back();
    // Gone objects are dropped from the back only: with the first gone and the second alive both
    // entries stay until the second goes. An empty list completes at the first tick.
    if (watched_.empty()) complete();
}

Timer::time_t::time_t(const std::shared_ptr<time_t>& owner, double seconds, bool count_always)
    : Interval::node_t(owner), remaining_(seconds), count_always_(count_always) {}

void Timer::time_t::tick(const inputter::state_t& step) {
    if (count_always_) {
        remaining_ -= step.elapsed;
    } else {
        if (!step.running) return;
        remaining_ -= step.input_elapsed;
    }
    // A wait of 0.05 with steps of 0.02 leaves 0.03, then 0.01, then falls below 0 and completes
    // at the third step.
    if (remaining_ <= 0.0) complete();
}

// --- makers ---

std::shared_ptr<Callback::callback_t> make_callback(std::function<void()> function) {
    return pre_shared::make_shared<Callback::callback_t>(std::move(function));
}

std::shared_ptr<Discard::discard_one> make_discard_one(std::shared_ptr<void> held) {
    return pre_shared::make_shared<Discard::discard_one>(std::move(held));
}

std::shared_ptr<Discard::discard_multi> make_discard_multi(std::vector<std::shared_ptr<void>> held) {
    return pre_shared::make_shared<Discard::discard_multi>(std::move(held));
}

std::shared_ptr<Block::block_one> make_block_one(const std::weak_ptr<void>& watched) {
    return pre_shared::make_shared<Block::block_one>(watched);
}

std::shared_ptr<Block::block_multi> make_block_multi(std::vector<std::weak_ptr<void>> watched) {
    return pre_shared::make_shared<Block::block_multi>(std::move(watched));
}

std::shared_ptr<Timer::time_t> make_timer(double seconds) {
    return pre_shared::make_shared<Timer::time_t>(seconds, false);
}

// The smallest normal positive double outlasts a step of zero elapsed time but not one of its own
// size, which brings it to exactly 0.
std::shared_ptr<Timer::time_t> make_next_frame() { return make_timer(std::numeric_limits<double>::min()); }

}  // namespace orvik::Runner
